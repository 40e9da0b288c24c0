// The live snapshot reader: a bulk numeric pass over a complete data block, row by row
// otherwise, and reflection rows of one strict form.
#include "core/plt.h"

#include "core/file_bytes.h"
#include "core/prf_ticks.h"
#include "core/text.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace edit_orvel::core::plt {

using file_bytes::LineReader;
using prf::Array;
using prf::BraggReflection;
using prf::PatternData;

const QRegularExpression FILENAME_RE(QStringLiteral("_(\\d+)\\.plt$"), QRegularExpression::CaseInsensitiveOption);
const QRegularExpression HEADER_RE(QStringLiteral("OBS-CALC\\s+Pattern\\s*#\\s*(\\d+)\\s+at\\s+CYCLE\\s*:\\s*(\\d+)"),
                                   QRegularExpression::CaseInsensitiveOption);
const QRegularExpression REFLECTION_LIST_RE(QStringLiteral("^REFLECTION\\s+LIST"),
                                            QRegularExpression::CaseInsensitiveOption);
const QRegularExpression REFLECTION_ROW_RE(
    QStringLiteral("^\\s*(-?[\\d.]+)\\s+(\\d+)\\s+\\(([^)]*)\\)\\s+(-?\\d+)\\s+(\\d+)\\s*$"));
const QRegularExpression MONO_HEADER_RE(QStringLiteral("Sin\\(Theta\\)/Lambda"),
                                        QRegularExpression::CaseInsensitiveOption);

namespace {

const QString MSG_NO_HEADER = QStringLiteral("No \"OBS-CALC Pattern # ... CYCLE\" header found.");
const QString MSG_NO_MARKER =
    QStringLiteral("No \"REFLECTION LIST\" marker found - Tessorak is still writing this pattern.");
const QString MSG_NO_ROWS = QStringLiteral("No numeric data rows found.");

bool is_marker(std::string_view line)
{
    // Most lines are data rows: their first character settles it.
    std::size_t first = 0;
    while (first < line.size() && file_bytes::is_blank(line[first]))
        ++first;
    if (first == line.size() || (line[first] != 'r' && line[first] != 'R'))
        return false;
    const std::string_view t = file_bytes::trimmed(line);
    if (!file_bytes::starts_with_nocase(t, "reflection"))
        return false;
    std::size_t i = 10;
    if (i >= t.size() || !file_bytes::is_blank(t[i]))
        return false;
    while (i < t.size() && file_bytes::is_blank(t[i]))
        ++i;
    return file_bytes::starts_with_nocase(t.substr(i), "list");
}

bool is_caption(std::string_view line)
{
    return file_bytes::contains_nocase(line, "sin(theta)/lambda");
}

bool is_digit(char c)
{
    return unsigned(c - '0') < 10;
}

// The distinct index texts of a snapshot's reflections, each decoded once: a snapshot
// lists the same indices again for every phase, wavelength and propagation vector, and one
// shared string per text keeps both the reading and the record small.
class IndexTexts {
public:
    // The id of the indices written as `raw` (the text between the parentheses, a view of
    // the file's bytes that outlives this table), decoded from `collapsed` when new.
    std::uint32_t id(std::string_view raw, std::string_view collapsed)
    {
        const auto [it, added] = ids_.try_emplace(raw, std::uint32_t(texts_.size()));
        if (added)
            texts_.push_back(file_bytes::utf8(collapsed));
        return it->second;
    }
    const QString& text(std::uint32_t id) const { return texts_[id]; }
    const std::vector<QString>& texts() const { return texts_; }

private:
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::vector<QString> texts_;
};

// The reflection row of REFLECTION_ROW_RE, matched by hand: a snapshot holds thousands.
// `hkl_id` receives the id of its indices in `texts`.
std::optional<BraggReflection> read_reflection_row(std::string_view line, IndexTexts& texts, std::uint32_t& hkl_id)
{
    const char* p = line.data();
    const char* const e = p + line.size();
    auto blanks = [&](bool required) {
        const char* s = p;
        while (p < e && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f' || *p == '\r'))
            ++p;
        return !required || p > s;
    };
    auto digits = [&](std::string_view& out) {
        const char* s = p;
        while (p < e && is_digit(*p))
            ++p;
        out = std::string_view(s, std::size_t(p - s));
        return p > s;
    };
    blanks(false);
    const char* s = p;
    if (p < e && *p == '-')
        ++p;
    const char* body = p;
    while (p < e && (is_digit(*p) || *p == '.'))
        ++p;
    if (p == body)
        return std::nullopt;
    const std::string_view position(s, std::size_t(p - s));
    std::string_view phase, wavelength;
    if (!blanks(true) || !digits(phase) || !blanks(true) || p >= e || *p != '(')
        return std::nullopt;
    const char* open = ++p;
    while (p < e && *p != ')')
        ++p;
    if (p >= e)
        return std::nullopt;
    const std::string_view indices(open, std::size_t(p - open));
    ++p;
    if (!blanks(true))
        return std::nullopt;
    const char* sel_start = p;
    if (p < e && *p == '-')
        ++p;
    std::string_view sel_digits;
    if (!digits(sel_digits))
        return std::nullopt;
    const std::string_view selector(sel_start, std::size_t(p - sel_start));
    if (!blanks(true) || !digits(wavelength))
        return std::nullopt;
    blanks(false);
    if (p != e)
        return std::nullopt;

    BraggReflection r;
    const auto pos = file_bytes::number(position);
    const auto ph = file_bytes::integer(phase);
    const auto sel = file_bytes::integer(selector);
    const auto wl = file_bytes::integer(wavelength);
    if (!pos || !ph || !sel || !wl)
        return std::nullopt;  // "1.2.3", or a number beyond the int range
    r.two_theta = *pos;
    // The indices with their blanks collapsed, built in one buffer.
    char buffer[256];
    std::size_t used = 0;
    bool fits = true;
    file_bytes::for_each_field(indices, [&](std::string_view part) {
        if (used + part.size() + 1 > sizeof buffer) {
            fits = false;
            return false;
        }
        if (used > 0)
            buffer[used++] = ' ';
        std::memcpy(buffer + used, part.data(), part.size());
        used += part.size();
        return true;
    });
    if (!fits)
        return std::nullopt;
    hkl_id = texts.id(indices, std::string_view(buffer, used));
    r.hkl = texts.text(hkl_id);
    r.phase = *ph;
    r.selector = *sel;
    r.wavelength_index = *wl;
    return r;
}

// The ticks of a snapshot's reflections, the records prf::ticks::label_and_group gives
// (no phase identifiers: one entry per phase number, ascending), with every distinct label
// built once and shared by the reflections that carry it.
void label_and_group(PatternData& data, const std::vector<std::uint32_t>& hkl_ids, const IndexTexts& texts)
{
    QList<BraggReflection>& refl = data.reflections;
    bool superspace = false;
    for (const QString& t : texts.texts())
        superspace = superspace || text::token_count(t) >= 4;
    const prf::ticks::LabelForm form = prf::ticks::set_selectors(refl, superspace);

    // A label depends on the indices, the wavelength and the selector alone: the first
    // reflection of each indices text keeps its label for the others that match it.
    // A tick of that label alone shares its one-label list the same way (a tick that gains
    // a second label gets a list of its own on the append).
    struct Shared {
        int wavelength = 0;
        std::optional<int> selector;
        QString label;
        QStringList alone;
        bool set = false;
    };
    std::vector<Shared> shared(texts.texts().size());
    QStringList labels(refl.size());
    std::vector<Shared*> shared_of(std::size_t(refl.size()), nullptr);
    for (qsizetype i = 0; i < refl.size(); ++i) {
        const BraggReflection& r = refl[i];
        Shared& s = shared[hkl_ids[std::size_t(i)]];
        if (s.set && s.wavelength == r.wavelength_index && s.selector == r.selector) {
            labels[i] = s.label;
            shared_of[std::size_t(i)] = &s;
            continue;
        }
        labels[i] = prf::format_powder_reflection_hkl(r, form.show_wavelength, form.show_k_index);
        if (!s.set) {
            s = Shared{r.wavelength_index, r.selector, labels[i], {}, true};
            shared_of[std::size_t(i)] = &s;
        }
    }
    prf::ticks::GroupOptions options;
    options.alone_label = [&](std::uint32_t i) {
        Shared* s = shared_of[i];
        if (!s)
            return QStringList{labels[i]};
        if (s->alone.isEmpty())
            s->alone = QStringList{labels[i]};
        return s->alone;
    };
    prf::ticks::group(data, prf::ticks::phase_numbers(refl), labels, options);
}

// The next blank-separated field at or after p read as a number (p moves past it): 1 for
// a number, 0 at the end of the line, -1 for a field that is none. The same as
// file_bytes::next_field and file_bytes::parse_double, with a plain decimal read while it
// is walked rather than walked twice.
int next_number(const char*& p, const char* e, double& out)
{
    static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    while (p < e && file_bytes::is_blank(*p))
        ++p;
    if (p >= e)
        return 0;
    const char* const s = p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    unsigned long long mantissa = 0;
    int digits = 0;
    int decimals = 0;
    while (p < e && is_digit(*p)) {
        mantissa = mantissa * 10 + unsigned(*p - '0');
        ++digits;
        ++p;
    }
    if (p < e && *p == '.') {
        ++p;
        while (p < e && is_digit(*p)) {
            mantissa = mantissa * 10 + unsigned(*p - '0');
            ++digits;
            ++decimals;
            ++p;
        }
    }
    if ((p == e || file_bytes::is_blank(*p)) && digits > 0 && digits <= 19 && mantissa <= (1ull << 53)
        && decimals <= 22) {
        const double v = double(mantissa) / POW10[decimals];
        out = negative ? -v : v;
        return 1;
    }
    while (p < e && !file_bytes::is_blank(*p))
        ++p;
    return file_bytes::parse_double(std::string_view(s, std::size_t(p - s)), out) ? 1 : -1;
}

struct DataBlock {
    Array x, yobs, ycalc, diff, backg;
    bool has_backg = false;
};

// Every non-blank line a complete row of one width, every field a number; false sends
// the block to the row-by-row reader.
bool read_block_bulk(const std::vector<std::string_view>& lines, DataBlock& out)
{
    int width = -1;
    DataBlock b;
    const qsizetype n = qsizetype(lines.size());
    for (Array* a : {&b.x, &b.yobs, &b.ycalc, &b.diff, &b.backg})
        a->resize(n);
    double* col[5] = {b.x.data(), b.yobs.data(), b.ycalc.data(), b.diff.data(), b.backg.data()};
    qsizetype rows = 0;
    for (std::string_view line : lines) {
        const char* p = line.data();
        const char* const e = p + line.size();
        double f[5];
        int count = 0;
        while (true) {
            double v;
            const int read = next_number(p, e, v);
            if (read == 0)
                break;
            if (read < 0) {
                if (count == 0)
                    break;  // a caption or other text line: no row either way
                return false;
            }
            if (count < 5)
                f[count] = v;
            ++count;
        }
        if (count == 0)
            continue;
        if (width < 0)
            width = count;
        if (count != width || count < 4)
            return false;
        for (int k = 0; k < std::min(count, 5); ++k)
            col[k][rows] = f[k];
        ++rows;
    }
    if (width < 0)
        return false;
    for (Array* a : {&b.x, &b.yobs, &b.ycalc, &b.diff, &b.backg})
        a->resize(rows);
    b.has_backg = width >= 5;
    if (!b.has_backg)
        b.backg.clear();
    out = std::move(b);
    return true;
}

void read_block_rows(const std::vector<std::string_view>& lines, DataBlock& out)
{
    DataBlock b;
    bool all_five = true;
    for (std::string_view line : lines) {
        std::string_view f[5];
        const int count = file_bytes::leading_fields(line, f, 5);
        double v[5];
        if (count < 4 || !file_bytes::parse_doubles(f, count, v))
            continue;
        b.x << v[0];
        b.yobs << v[1];
        b.ycalc << v[2];
        b.diff << v[3];
        b.backg << (count >= 5 ? v[4] : 0.0);
        all_five = all_five && count >= 5;
    }
    b.has_backg = all_five && !b.x.isEmpty();
    if (!b.has_backg)
        b.backg.clear();
    out = std::move(b);
}

PatternData read_mono(LineReader& reader, int pattern, int cycle)
{
    PatternData d;
    d.kind = QStringLiteral("mono");
    d.title = QStringLiteral("Pattern %1, cycle %2").arg(pattern).arg(cycle);
    std::string_view line;
    while (reader.next(line)) {
        if (file_bytes::is_blank_line(line) || is_caption(line))
            continue;
        if (is_marker(line))
            break;
        std::string_view f[4];
        double v[4];
        if (file_bytes::leading_fields(line, f, 4) < 4 || !file_bytes::parse_doubles(f, 4, v))
            continue;
        d.stl << v[0];
        d.gobs << v[1];
        d.gcal << v[2];
    }
    if (d.stl.isEmpty())
        throw PatternFormatError(MSG_NO_ROWS);
    d.phases = QStringList{QStringLiteral("1")};
    d.bragg = {Array()};
    d.bragg_hkl = {QList<QStringList>()};
    d.pattern = pattern;
    d.cycle = cycle;
    return d;
}

} // namespace

std::optional<int> pattern_number(const QString& path)
{
    const auto m = FILENAME_RE.match(QFileInfo(path).fileName());
    if (!m.hasMatch())
        return std::nullopt;
    return file_bytes::integer(m.captured(1).toStdString());
}

namespace detail {

PatternData parse_plt_bytes(const QByteArray& bytes, bool bulk)
{
    LineReader reader(file_bytes::view_of(bytes));
    std::string_view line;
    int pattern = 0, cycle = 0;
    bool found = false;
    while (reader.next(line)) {
        if (!file_bytes::contains_nocase(line, "obs-calc"))
            continue;
        const auto m = HEADER_RE.match(file_bytes::utf8(line));
        if (!m.hasMatch())
            continue;
        const auto p = file_bytes::integer(m.captured(1).toStdString());
        const auto c = file_bytes::integer(m.captured(2).toStdString());
        if (!p || !c)
            continue;
        pattern = *p;
        cycle = *c;
        found = true;
        break;
    }
    if (!found)
        throw PatternFormatError(MSG_NO_HEADER);

    {
        LineReader look = reader;
        while (look.next(line)) {
            if (file_bytes::is_blank_line(line))
                continue;
            if (is_caption(line))
                return read_mono(reader, pattern, cycle);
            break;
        }
    }

    std::vector<std::string_view> block;
    bool marker = false;
    while (reader.next(line)) {
        if (is_marker(line)) {
            marker = true;
            break;
        }
        block.push_back(line);
    }
    if (!marker)
        throw PatternFormatError(MSG_NO_MARKER);

    DataBlock data;
    if (!bulk || !read_block_bulk(block, data))
        read_block_rows(block, data);
    if (data.x.isEmpty())
        throw PatternFormatError(MSG_NO_ROWS);

    PatternData d;
    d.kind = QStringLiteral("powder");
    d.title = QStringLiteral("Pattern %1, cycle %2").arg(pattern).arg(cycle);
    d.pattern = pattern;
    d.cycle = cycle;

    // An excluded point is written with every column but x equal to 0.
    prf::Mask mask(data.x.size(), false);
    bool any = false;
    for (qsizetype i = 0; i < data.x.size(); ++i) {
        const bool zero = data.yobs[i] == 0 && data.ycalc[i] == 0 && data.diff[i] == 0
            && (!data.has_backg || data.backg[i] == 0);
        if (zero && data.x[i] != 0) {
            mask[i] = true;
            any = true;
        }
    }
    if (any)
        d.excluded_mask = std::move(mask);
    prf::take_profile(d, std::move(data.x), std::move(data.yobs), std::move(data.ycalc), std::move(data.diff),
                      data.has_backg ? std::optional<Array>(std::move(data.backg)) : std::nullopt);

    {
        const std::string_view rest(reader.position(), std::size_t(bytes.constData() + bytes.size() - reader.position()));
        qsizetype rows = 1;
        for (const char* q = rest.data(), *const e = q + rest.size();
             (q = static_cast<const char*>(std::memchr(q, '\n', std::size_t(e - q)))) != nullptr; ++q)
            ++rows;
        d.reflections.reserve(rows);
    }
    IndexTexts texts;
    std::vector<std::uint32_t> hkl_ids;
    hkl_ids.reserve(std::size_t(d.reflections.capacity()));
    while (reader.next(line)) {
        std::uint32_t id = 0;
        if (auto r = read_reflection_row(line, texts, id)) {
            d.reflections << std::move(*r);
            hkl_ids.push_back(id);
        }
    }
    label_and_group(d, hkl_ids, texts);
    if (d.reflections.isEmpty()) {
        d.phases = QStringList{QStringLiteral("1")};
        d.bragg = {Array()};
        d.bragg_hkl = {QList<QStringList>()};
        d.bragg_types = {QList<QList<int>>()};
    }
    return d;
}

} // namespace detail

PatternData parse_plt_bytes(const QByteArray& bytes)
{
    return detail::parse_plt_bytes(bytes, true);
}

PatternData parse_plt(const QString& path)
{
    return parse_plt_bytes(file_bytes::read_file(path));
}

} // namespace edit_orvel::core::plt
