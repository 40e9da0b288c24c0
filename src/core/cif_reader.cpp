// Structures out of crystallographic information files: a small lexer for the first data
// block and the reading of cell, space group and atoms from it.
#include "core/cif_reader.h"

#include "core/text.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <numbers>
#include <vector>

namespace edit_orvel::core::cif_reader {

namespace {

struct LineSpan {
    qsizetype start = 0;
    qsizetype length = 0;
};

// The characters of a CIF's text are read either from its QChars or straight from the bytes
// of a file read as Latin-1, where every byte is the character of the same number: a
// published CIF is mostly a reflection loop of many megabytes that the structure never
// needs, and decoding all of it first would cost more than reading it.
inline char16_t unit(char16_t c)
{
    return c;
}
inline char16_t unit(char c)
{
    return char16_t(uchar(c));
}
// Blanks as QChar counts them (a no-break space of a Latin-1 file included).
template <typename Ch>
bool is_space(Ch c)
{
    return QChar(unit(c)).isSpace();
}

// Every line of the text as a span, without its line feed or a carriage return before it.
template <typename Ch>
std::vector<LineSpan> line_spans(const Ch* d, qsizetype n)
{
    std::vector<LineSpan> out;
    qsizetype breaks = 0;
    if constexpr (std::is_same_v<Ch, char>) {
        for (const char* at = d; (at = static_cast<const char*>(std::memchr(at, '\n', size_t(d + n - at)))); ++at)
            ++breaks;
    } else {
        breaks = QStringView(d, n).count(u'\n');
    }
    out.reserve(size_t(breaks) + 1);
    qsizetype start = 0;
    while (start <= n) {
        qsizetype end = start;
        if constexpr (std::is_same_v<Ch, char>) {
            const void* at = start < n ? std::memchr(d + start, '\n', size_t(n - start)) : nullptr;
            end = at ? static_cast<const char*>(at) - d : -1;
        } else {
            end = QStringView(d, n).indexOf(u'\n', start);
        }
        const bool last = end < 0;
        if (last)
            end = n;
        qsizetype len = end - start;
        if (len > 0 && d[start + len - 1] == Ch('\r'))
            --len;
        if (!(last && len == 0 && start == n && start > 0))
            out.push_back({start, len});
        if (last)
            break;
        start = end + 1;
    }
    return out;
}

// Calls fn(start, length) for every value of line d[from, from + length), quotes
// honoured: a value opening with ' or " runs to the next quote of the same kind.
template <typename Ch, typename Fn>
void for_each_value(const Ch* d, qsizetype from, qsizetype length, Fn&& fn)
{
    const qsizetype end = from + length;
    qsizetype i = from;
    while (i < end) {
        while (i < end && is_space(d[i]))
            ++i;
        if (i >= end)
            return;
        const Ch c = d[i];
        if (c == Ch('\'') || c == Ch('"')) {
            qsizetype q = i + 1;
            while (q < end && d[q] != c)
                ++q;
            fn(i + 1, q - i - 1);
            i = q < end ? q + 1 : end;
            continue;
        }
        const qsizetype s = i;
        while (i < end && !is_space(d[i]))
            ++i;
        fn(s, i - s);
    }
}

template <typename Ch>
class Lexer {
public:
    // `source`: the QString the characters are, whose values loops keep as spans; nothing
    // for the bytes of a file, whose kept values are decoded one by one. `keep_values_of`, when not empty: loops none of
    // whose tags it names keep their tags and their number of rows, not their values.
    Lexer(const Ch* d, qsizetype n, const QString* source, const QStringList& keep_values_of = {})
        : d_(d), source_(source), lines_(line_spans(d, n)), keep_values_of_(keep_values_of)
    {
    }

    CifBlock read()
    {
        CifBlock block;
        bool seen_data = false;
        const qsizetype n = count();
        qsizetype i = 0;
        while (i < n) {
            const LineSpan s = stripped(i);
            if (is_skipped(s)) {
                ++i;
            } else if (starts_with(s, ';')) {
                i = text_field_end(i + 1) + 1;
            } else if (is_data_line(s)) {
                if (seen_data)
                    break;
                seen_data = true;
                ++i;
            } else if (is_loop_line(s)) {
                i = read_loop(i + 1, block);
            } else if (starts_with(s, '_')) {
                i = read_pair(i, block);
            } else {
                ++i;
            }
        }
        return block;
    }

private:
    qsizetype count() const { return qsizetype(lines_.size()); }
    QString string(qsizetype start, qsizetype length) const
    {
        if constexpr (std::is_same_v<Ch, char>)
            return QString::fromLatin1(d_ + start, length);
        else
            return source_->mid(start, length);
    }
    QString string(LineSpan s) const { return string(s.start, s.length); }
    LineSpan line(qsizetype i) const { return lines_[size_t(i)]; }
    // The line without its leading blanks.
    LineSpan stripped(qsizetype i) const
    {
        LineSpan s = line(i);
        while (s.length > 0 && is_space(d_[s.start])) {
            ++s.start;
            --s.length;
        }
        return s;
    }
    LineSpan without_trailing_blanks(LineSpan s) const
    {
        while (s.length > 0 && is_space(d_[s.start + s.length - 1]))
            --s.length;
        return s;
    }
    bool starts_with(LineSpan s, char c) const { return s.length > 0 && d_[s.start] == Ch(c); }
    // Whether the span begins with `word` (lower-case ASCII), letters in any case.
    bool starts_with_ci(LineSpan s, const char* word) const
    {
        qsizetype k = 0;
        for (; word[k]; ++k) {
            if (k >= s.length)
                return false;
            const char16_t c = unit(d_[s.start + k]);
            const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
            if (lower != char16_t(word[k]))
                return false;
        }
        return true;
    }
    // `stripped` spans only from here on: their leading blanks are gone.
    bool is_skipped(LineSpan s) const { return without_trailing_blanks(s).length == 0 || starts_with(s, '#'); }
    bool is_loop_line(LineSpan s) const
    {
        const LineSpan t = without_trailing_blanks(s);
        return t.length == 5 && starts_with_ci(t, "loop_");
    }
    bool is_data_line(LineSpan s) const { return starts_with_ci(s, "data_"); }
    // Whether a line ends a loop's values or a tag's search for its value.
    bool is_structural(LineSpan s) const { return starts_with(s, '_') || is_loop_line(s) || is_data_line(s); }
    // The length of the first word of a span.
    qsizetype word_length(LineSpan s) const
    {
        qsizetype w = 0;
        while (w < s.length && !is_space(d_[s.start + w]))
            ++w;
        return w;
    }

    // The index of the line that closes a text field whose content starts at `from`
    // (a line with ";" in its first column), or the line count when it is never closed.
    qsizetype text_field_end(qsizetype from) const
    {
        qsizetype k = from;
        while (k < count() && !starts_with(line(k), ';'))
            ++k;
        return k;
    }
    QString text_field_value(qsizetype from, qsizetype close) const
    {
        QStringList parts;
        for (qsizetype k = from; k < close; ++k)
            parts << string(line(k));
        return parts.join(QLatin1Char('\n'));
    }

    qsizetype read_loop(qsizetype j, CifBlock& block)
    {
        const qsizetype n = count();
        QStringList tags;
        while (j < n) {
            const LineSpan s = stripped(j);
            if (is_skipped(s)) {
                ++j;
                continue;
            }
            if (!starts_with(s, '_'))
                break;
            tags << string(s.start, word_length(s)).toLower();
            ++j;
        }
        CifLoop loop(std::is_same_v<Ch, char> ? QString() : *source_, tags);
        bool keep = keep_values_of_.isEmpty();
        for (const QString& tag : keep_values_of_)
            keep = keep || tags.contains(tag);
        while (j < n) {
            const LineSpan s = stripped(j);
            if (is_skipped(s)) {
                ++j;
                continue;
            }
            if (is_structural(s))
                break;
            if (starts_with(s, ';')) {
                const qsizetype close = text_field_end(j + 1);
                if (!tags.isEmpty() && keep)
                    loop.append(loop.add_extra(text_field_value(j + 1, close)));
                else if (!tags.isEmpty())
                    loop.count(1);
                j = close + 1;
                continue;
            }
            if (!tags.isEmpty()) {
                if (keep) {
                    for_each_value(d_, s.start, s.length, [&](qsizetype start, qsizetype length) {
                        if constexpr (std::is_same_v<Ch, char>)
                            loop.append(loop.add_extra(string(start, length)));
                        else
                            loop.append({start, length});
                    });
                } else {
                    qsizetype here = 0;
                    for_each_value(d_, s.start, s.length, [&](qsizetype, qsizetype) { ++here; });
                    loop.count(here);
                }
            }
            ++j;
        }
        // Values short of a whole row at the end (a truncated loop) are dropped.
        if (!tags.isEmpty())
            loop.drop_partial_row();
        block.loops.append(std::move(loop));
        return j;
    }

    qsizetype read_pair(qsizetype i, CifBlock& block)
    {
        const LineSpan s = stripped(i);
        const qsizetype w = word_length(s);
        const QString tag = string(s.start, w).toLower();
        QStringList values;
        for_each_value(d_, s.start + w, s.length - w, [&](qsizetype start, qsizetype length) {
            values << string(start, length);
        });
        QString value;
        qsizetype next = i + 1;
        if (!values.isEmpty()) {
            value = values.join(QLatin1Char(' '));
        } else {
            // The value stands on a later line; blank and comment lines before it are
            // passed over, and a tag, loop or block line there means the value is empty.
            qsizetype j = i + 1;
            while (j < count() && is_skipped(stripped(j)))
                ++j;
            if (j < count()) {
                const LineSpan t = stripped(j);
                if (starts_with(t, ';')) {
                    const qsizetype close = text_field_end(j + 1);
                    value = text_field_value(j + 1, close);
                    next = close + 1;
                } else if (!is_structural(t)) {
                    value = string(without_trailing_blanks(t));
                    next = j + 1;
                }
            }
        }
        if (!block.pairs.contains(tag))
            block.pairs.insert(tag, value);
        return next;
    }

    const Ch* d_;
    const QString* source_;   // not owned; nothing for a file's bytes
    std::vector<LineSpan> lines_;
    const QStringList keep_values_of_;
};

CifBlock read_text_block(const QString& text, const QStringList& keep_values_of)
{
    return Lexer<char16_t>(reinterpret_cast<const char16_t*>(text.constData()), text.size(), &text, keep_values_of).read();
}

const QStringList MODULATED_PREFIXES = {
    QStringLiteral("_cell_wave_vector_"),       QStringLiteral("_atom_site_displace_fourier"),
    QStringLiteral("_atom_site_displace_special_func"), QStringLiteral("_atom_site_occ_fourier"),
    QStringLiteral("_atom_site_occ_special_func"),
};

bool is_modulated_tag(const QString& tag)
{
    for (const QString& p : MODULATED_PREFIXES)
        if (tag.startsWith(p))
            return true;
    return false;
}

bool is_unknown(const QString& v)
{
    return v.isEmpty() || v == QLatin1String("?") || v == QLatin1String(".");
}

QString f5(double v)
{
    return QString::asprintf("%.5f", v);
}

// A text that stays one token of an atom line: blanks inside become "_", a "-" that
// would split it in two at a digit becomes "_", and an empty text becomes "?".
QString one_token(const QString& raw)
{
    QString out = raw;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isSpace())
            out[i] = QLatin1Char('_');
        else if (out[i] == QLatin1Char('-') && i > 0 && i + 1 < out.size() && out[i + 1].isDigit()
                 && (out[i - 1].isDigit() || out[i - 1] == QLatin1Char('.')))
            out[i] = QLatin1Char('_');
    }
    return out.isEmpty() ? QStringLiteral("?") : out;
}

// The text with a trailing run of digits, "+", "-" and "." removed.
QString without_charge_suffix(const QString& s)
{
    qsizetype end = s.size();
    while (end > 0) {
        const QChar c = s[end - 1];
        if (c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.'))
            --end;
        else
            break;
    }
    QString out = s.left(end);
    while (out.endsWith(QLatin1Char('+')) || out.endsWith(QLatin1Char('-')))
        out.chop(1);
    return out;
}

QString element_type(const std::optional<QString>& type_symbol, const QString& label)
{
    if (type_symbol && !is_unknown(*type_symbol)) {
        const QString t = without_charge_suffix(type_symbol->trimmed());
        if (!t.isEmpty())
            return t;
    }
    const QString t = without_charge_suffix(label).trimmed();
    return t.isEmpty() ? label : t;
}

// A comment fit for a phase's name line: one line, blanks collapsed, no leading "!".
std::optional<QString> one_line(const QString& text)
{
    QString s = text.simplified();
    while (s.startsWith(QLatin1Char('!')))
        s = s.mid(1).trimmed();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

const QStringList U_TAGS = {
    QStringLiteral("_atom_site_aniso_u_11"), QStringLiteral("_atom_site_aniso_u_22"),
    QStringLiteral("_atom_site_aniso_u_33"), QStringLiteral("_atom_site_aniso_u_12"),
    QStringLiteral("_atom_site_aniso_u_13"), QStringLiteral("_atom_site_aniso_u_23"),
};
const QStringList B_TAGS = {
    QStringLiteral("_atom_site_aniso_b_11"), QStringLiteral("_atom_site_aniso_b_22"),
    QStringLiteral("_atom_site_aniso_b_33"), QStringLiteral("_atom_site_aniso_b_12"),
    QStringLiteral("_atom_site_aniso_b_13"), QStringLiteral("_atom_site_aniso_b_23"),
};

std::optional<QStringList> six_values(const CifLoop& loop, qsizetype row, const QStringList& tags)
{
    QStringList out;
    for (const QString& t : tags) {
        const qsizetype c = loop.column_of(t);
        if (c < 0)
            return std::nullopt;
        out << strip_esd(loop.value(row, c));
    }
    return out;
}

QStringList formatted(const std::array<double, 6>& b)
{
    QStringList out;
    for (double v : b)
        out << f5(v);
    return out;
}

} // namespace

// --- CifLoop, CifBlock ---------------------------------------------------------------

qsizetype CifLoop::column_of(QStringView tag) const
{
    for (qsizetype i = 0; i < tags_.size(); ++i)
        if (QStringView(tags_[i]).compare(tag, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString CifLoop::value(qsizetype row, qsizetype column) const
{
    const qsizetype at = row * tags_.size() + column;
    if (at < 0 || at >= refs_.size())
        return QString(); // a loop read for its shape alone
    const ValueRef& r = refs_[at];
    if (r.length < 0)
        return extra_[r.start];
    return source_.mid(r.start, r.length);
}

std::optional<QString> CifLoop::value(qsizetype row, QStringView tag) const
{
    const qsizetype c = column_of(tag);
    if (c < 0)
        return std::nullopt;
    return value(row, c);
}

CifLoop::ValueRef CifLoop::add_extra(const QString& value)
{
    extra_.append(value);
    return {extra_.size() - 1, -1};
}

void CifLoop::drop_partial_row()
{
    if (tags_.isEmpty())
        return;
    if (counted_ > 0)
        counted_ -= (refs_.size() + counted_) % tags_.size();
    else
        refs_.resize(refs_.size() - refs_.size() % tags_.size());
}

std::optional<QString> CifBlock::get(QStringView tag) const
{
    const auto it = pairs.constFind(tag.toString().toLower());
    if (it == pairs.constEnd())
        return std::nullopt;
    QString v = strip_esd(*it);
    qsizetype a = 0;
    qsizetype b = v.size();
    auto junk = [](QChar c) { return c.isSpace() || c == QLatin1Char('\'') || c == QLatin1Char('"'); };
    while (a < b && junk(v[a]))
        ++a;
    while (b > a && junk(v[b - 1]))
        --b;
    return v.mid(a, b - a);
}

CifLoop CifBlock::loop_with(const QStringList& tags) const
{
    for (const CifLoop& loop : loops) {
        if (loop.row_count() == 0)
            continue;
        bool all = true;
        for (const QString& t : tags)
            if (!loop.has_tag(t)) {
                all = false;
                break;
            }
        if (all)
            return loop;
    }
    return {};
}

// --- numbers -------------------------------------------------------------------------

QString strip_esd(QStringView text)
{
    static const QRegularExpression ESD(QStringLiteral("\\(\\d+\\)\\s*$"));
    QString s = text.trimmed().toString();
    const QRegularExpressionMatch m = ESD.match(s);
    if (m.hasMatch())
        s.truncate(m.capturedStart());
    return s.trimmed();
}

std::optional<double> to_float(QStringView text)
{
    return text::parse_number(strip_esd(text));
}

std::optional<std::array<double, 3>> reciprocal_lengths(const QStringList& cell)
{
    if (cell.size() < 6)
        return std::nullopt;
    std::array<double, 6> v{};
    for (int i = 0; i < 6; ++i) {
        const auto x = to_float(cell[i]);
        if (!x)
            return std::nullopt;
        v[size_t(i)] = *x;
    }
    const double deg = std::numbers::pi / 180.0;
    const double ca = std::cos(v[3] * deg), cb = std::cos(v[4] * deg), cg = std::cos(v[5] * deg);
    const double vol = v[0] * v[1] * v[2]
        * std::sqrt(std::max(0.0, 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg));
    if (!(vol > 0.0) || !std::isfinite(vol))
        return std::nullopt;
    return std::array<double, 3>{v[1] * v[2] * std::sin(v[3] * deg) / vol,
                                 v[0] * v[2] * std::sin(v[4] * deg) / vol,
                                 v[0] * v[1] * std::sin(v[5] * deg) / vol};
}

std::optional<std::array<double, 6>> u_to_beta(const QStringList& u, const QStringList& cell)
{
    const auto r = reciprocal_lengths(cell);
    if (!r || u.size() < 6)
        return std::nullopt;
    std::array<double, 6> x{};
    for (int i = 0; i < 6; ++i) {
        const auto v = to_float(u[i]);
        if (!v)
            return std::nullopt;
        x[size_t(i)] = *v;
    }
    const double k = 2.0 * std::numbers::pi * std::numbers::pi;
    const auto& [as, bs, cs] = *r;
    return std::array<double, 6>{k * x[0] * as * as, k * x[1] * bs * bs, k * x[2] * cs * cs,
                                 k * x[3] * as * bs, k * x[4] * as * cs, k * x[5] * bs * cs};
}

std::optional<std::array<double, 6>> b_to_beta(const QStringList& b, const QStringList& cell)
{
    QStringList u;
    const double k = 8.0 * std::numbers::pi * std::numbers::pi;
    for (const QString& t : b) {
        const auto v = to_float(t);
        if (!v)
            return std::nullopt;
        u << QString::number(*v / k, 'g', 17);
    }
    return u_to_beta(u, cell);
}

// --- reading -------------------------------------------------------------------------

CifBlock read_block(const QString& text)
{
    return read_text_block(text, {});
}

namespace {

// Only the atom loops' values are read for a structure; every other loop (reflections,
// often the bulk of the file) is kept as its tags and its number of rows.
const QStringList& structure_loops()
{
    static const QStringList tags{QStringLiteral("_atom_site_label"), QStringLiteral("_atom_site_aniso_label"),
                                  QStringLiteral("_symmetry_equiv_pos_as_xyz"),
                                  QStringLiteral("_space_group_symop_operation_xyz")};
    return tags;
}

// One symmetry operation: a whole-number rotation part and a translation in [0, 1).
struct SymOp {
    std::array<std::array<int, 3>, 3> r{};
    std::array<double, 3> t{};
};

double reduced(double v)
{
    v -= std::floor(v);
    return v >= 1.0 - 1e-9 ? 0.0 : v;
}

// Whether two fractional values are the same modulo a lattice translation.
bool same_mod_one(double a, double b, double tolerance)
{
    const double d = a - b;
    return std::fabs(d - std::round(d)) < tolerance;
}

// "-x+1/2, y, z-0.25" and the like; nothing for a text that is not three such parts.
std::optional<SymOp> parse_symop(const QString& raw)
{
    QString text = raw.toLower();
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('\t'));
    text.remove(QLatin1Char('\''));
    text.remove(QLatin1Char('"'));
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
        return std::nullopt;
    SymOp op;
    for (int row = 0; row < 3; ++row) {
        const QString& part = parts[row];
        if (part.isEmpty())
            return std::nullopt;
        double translation = 0.0;
        qsizetype i = 0;
        while (i < part.size()) {
            int sign = 1;
            if (part[i] == QLatin1Char('+') || part[i] == QLatin1Char('-')) {
                sign = part[i] == QLatin1Char('-') ? -1 : 1;
                ++i;
            }
            const qsizetype start = i;
            while (i < part.size() && part[i] != QLatin1Char('+') && part[i] != QLatin1Char('-'))
                ++i;
            QString term = part.mid(start, i - start);
            if (term.isEmpty())
                return std::nullopt;
            const QChar last = term.back();
            if (last == QLatin1Char('x') || last == QLatin1Char('y') || last == QLatin1Char('z')) {
                term.chop(1);
                if (term.endsWith(QLatin1Char('*')))
                    term.chop(1);
                int coefficient = 1;
                if (!term.isEmpty()) {
                    const std::optional<int> c = text::parse_int(term);
                    if (!c || *c == 0 || std::abs(*c) > 6)
                        return std::nullopt;
                    coefficient = *c;
                }
                op.r[size_t(row)][size_t(last.unicode() - u'x')] += sign * coefficient;
            } else {
                const qsizetype slash = term.indexOf(QLatin1Char('/'));
                std::optional<double> value;
                if (slash < 0) {
                    value = text::parse_number(term);
                } else {
                    const auto num = text::parse_number(QStringView(term).left(slash));
                    const auto den = text::parse_number(QStringView(term).mid(slash + 1));
                    if (num && den && *den != 0.0)
                        value = *num / *den;
                }
                if (!value || std::fabs(*value) > 10.0)
                    return std::nullopt;
                translation += sign * *value;
            }
        }
        op.t[size_t(row)] = reduced(translation);
    }
    return op;
}

bool same_op(const SymOp& a, const SymOp& b)
{
    if (a.r != b.r)
        return false;
    for (size_t k = 0; k < 3; ++k)
        if (!same_mod_one(a.t[k], b.t[k], 1e-4))
            return false;
    return true;
}

// The operations the CIF lists, once each, when they are a whole group (closed under
// composition, the identity among them); nothing otherwise: a list cut short or mistyped
// cannot give a site's multiplicity.
std::optional<QList<SymOp>> symmetry_group(const CifBlock& block)
{
    QStringList texts;
    for (const char* tag : {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz"}) {
        const CifLoop loop = block.loop_with({QString::fromLatin1(tag)});
        if (loop.row_count() > 0) {
            const qsizetype c = loop.column_of(QString::fromLatin1(tag));
            for (qsizetype r = 0; r < loop.row_count(); ++r)
                texts << loop.value(r, c);
            break;
        }
        if (const auto one = block.get(QString::fromLatin1(tag)); one && !one->isEmpty()) {
            texts << *one;
            break;
        }
    }
    if (texts.isEmpty() || texts.size() > 1000)
        return std::nullopt;
    QList<SymOp> ops;
    for (const QString& t : texts) {
        const std::optional<SymOp> op = parse_symop(t);
        if (!op)
            return std::nullopt;
        if (std::none_of(ops.cbegin(), ops.cend(), [&](const SymOp& o) { return same_op(o, *op); }))
            ops.append(*op);
    }
    SymOp identity;
    for (size_t k = 0; k < 3; ++k)
        identity.r[k][k] = 1;
    if (std::none_of(ops.cbegin(), ops.cend(), [&](const SymOp& o) { return same_op(o, identity); }))
        return std::nullopt;
    for (const SymOp& a : ops) {
        for (const SymOp& b : ops) {
            SymOp c;
            for (size_t i = 0; i < 3; ++i) {
                double t = a.t[i];
                for (size_t j = 0; j < 3; ++j) {
                    int sum = 0;
                    for (size_t k = 0; k < 3; ++k)
                        sum += a.r[i][k] * b.r[k][j];
                    c.r[i][j] = sum;
                    t += a.r[i][j] * b.t[j];
                }
                c.t[i] = reduced(t);
            }
            if (std::none_of(ops.cbegin(), ops.cend(), [&](const SymOp& o) { return same_op(o, c); }))
                return std::nullopt;
        }
    }
    return ops;
}

// How many distinct positions the group makes of one point: the site's multiplicity
// within the listed cell.
int site_multiplicity(const QList<SymOp>& ops, const std::array<double, 3>& p)
{
    // Coordinates in a CIF carry four or five decimals (1/3 written 0.3333).
    constexpr double TOLERANCE = 2e-3;
    QList<std::array<double, 3>> images;
    for (const SymOp& op : ops) {
        std::array<double, 3> q{};
        for (size_t i = 0; i < 3; ++i) {
            double v = op.t[i];
            for (size_t j = 0; j < 3; ++j)
                v += op.r[i][j] * p[j];
            q[i] = v;
        }
        const bool seen = std::any_of(images.cbegin(), images.cend(), [&](const std::array<double, 3>& o) {
            return same_mod_one(o[0], q[0], TOLERANCE) && same_mod_one(o[1], q[1], TOLERANCE)
                && same_mod_one(o[2], q[2], TOLERANCE);
        });
        if (!seen)
            images.append(q);
    }
    return int(images.size());
}

// A coordinate, occupancy or displacement of an atom as the number the atom line will
// hold; a refusal naming the atom when the CIF's text is no finite number within `limit`
// ("********", "nan", "0.3E+", "1e308").
double atom_number(const QString& raw, const QString& atom, const char* what, double low, double high)
{
    const std::optional<double> v = to_float(raw);
    if (!v)
        throw UnsupportedCifError(QStringLiteral("Atom %1: its %2 \"%3\" is not a number.")
                                      .arg(atom, QLatin1String(what), strip_esd(raw)));
    if (*v < low || *v > high)
        throw UnsupportedCifError(QStringLiteral("Atom %1: its %2 %3 lies outside %4 to %5.")
                                      .arg(atom, QLatin1String(what), strip_esd(raw))
                                      .arg(low)
                                      .arg(high));
    return *v;
}

Structure structure_of(const CifBlock& block)
{
    for (auto it = block.pairs.constBegin(); it != block.pairs.constEnd(); ++it)
        if (is_modulated_tag(it.key()))
            throw UnsupportedCifError(QStringLiteral(
                "This CIF describes a modulated/incommensurate structure (Jana-style ADP or wave-vector "
                "tags) - not supported yet."));
    for (const CifLoop& loop : block.loops) {
        if (loop.row_count() == 0)
            continue;
        for (const QString& t : loop.tags())
            if (is_modulated_tag(t))
                throw UnsupportedCifError(QStringLiteral(
                    "This CIF describes a modulated/incommensurate structure (Jana-style ADP or "
                    "wave-vector tags) - not supported yet."));
    }

    Structure out;
    static const QRegularExpression SETTING(QStringLiteral("\\s*:\\s*\\S+\\s*$"));
    for (const char* tag : {"_symmetry_space_group_name_h-m", "_space_group_name_h-m_alt",
                            "_space_group_name_h-m"}) {
        const auto v = block.get(QString::fromLatin1(tag));
        // "?" and "." are the file's "unknown", not a symbol the program can look up.
        if (!v || is_unknown(*v))
            continue;
        QString symbol = *v;
        symbol.remove(SETTING);
        symbol = symbol.simplified();
        if (!symbol.isEmpty()) {
            out.space_group = symbol;
            break;
        }
    }
    if (out.space_group.isEmpty())
        throw UnsupportedCifError(QStringLiteral(
            "No usable space-group name found (neither _symmetry_space_group_name_H-M nor "
            "_space_group_name_H-M) - Tessorak needs a name it can look up, not just a list of operators."));

    for (const char* tag : {"_cell_length_a", "_cell_length_b", "_cell_length_c", "_cell_angle_alpha",
                            "_cell_angle_beta", "_cell_angle_gamma"}) {
        const auto v = block.get(QString::fromLatin1(tag));
        if (!v)
            throw UnsupportedCifError(QStringLiteral("No cell parameters found."));
        // A cell written but left "?" is found; what the user needs to hear is which value
        // the file does not know.
        if (v->isEmpty())
            throw UnsupportedCifError(
                QStringLiteral("The cell value %1 is empty in this CIF.").arg(QString::fromLatin1(tag)));
        if (is_unknown(*v))
            throw UnsupportedCifError(QStringLiteral("The cell value %1 is unknown (\"%2\") in this CIF.")
                                          .arg(QString::fromLatin1(tag), *v));
        out.cell << one_token(*v);
    }

    const CifLoop atoms = block.loop_with({QStringLiteral("_atom_site_label"), QStringLiteral("_atom_site_fract_x"),
                                           QStringLiteral("_atom_site_fract_y"),
                                           QStringLiteral("_atom_site_fract_z")});
    if (atoms.row_count() == 0)
        throw UnsupportedCifError(QStringLiteral("No atom_site loop found."));

    const CifLoop aniso = block.loop_with({QStringLiteral("_atom_site_aniso_label")});
    QHash<QString, qsizetype> aniso_row;
    if (aniso.row_count() > 0) {
        const qsizetype c = aniso.column_of(u"_atom_site_aniso_label");
        for (qsizetype r = 0; r < aniso.row_count(); ++r)
            aniso_row.insert(aniso.value(r, c), r);   // a later row with the label wins
    }

    const qsizetype c_label = atoms.column_of(u"_atom_site_label");
    const qsizetype c_x = atoms.column_of(u"_atom_site_fract_x");
    const qsizetype c_y = atoms.column_of(u"_atom_site_fract_y");
    const qsizetype c_z = atoms.column_of(u"_atom_site_fract_z");
    const qsizetype c_type = atoms.column_of(u"_atom_site_type_symbol");
    const qsizetype c_occ = atoms.column_of(u"_atom_site_occupancy");
    const qsizetype c_u = atoms.column_of(u"_atom_site_u_iso_or_equiv");
    const qsizetype c_b = atoms.column_of(u"_atom_site_b_iso_or_equiv");
    const double eight_pi2 = 8.0 * std::numbers::pi * std::numbers::pi;
    const std::optional<QList<SymOp>> group = symmetry_group(block);
    out.general_multiplicity = group ? int(group->size()) : 0;

    for (qsizetype r = 0; r < atoms.row_count(); ++r) {
        CifAtom a;
        const QString label = atoms.value(r, c_label);
        a.name = one_token(label);
        a.typ = one_token(element_type(c_type >= 0 ? std::optional<QString>(atoms.value(r, c_type)) : std::nullopt,
                                       label));
        // Only numbers go into the atom line: the program stops on a field it cannot read.
        const std::array<double, 3> position{atom_number(atoms.value(r, c_x), a.name, "x", -10, 10),
                                             atom_number(atoms.value(r, c_y), a.name, "y", -10, 10),
                                             atom_number(atoms.value(r, c_z), a.name, "z", -10, 10)};
        a.x = f5(position[0]);
        a.y = f5(position[1]);
        a.z = f5(position[2]);
        const QString occ = c_occ >= 0 ? atoms.value(r, c_occ) : QString();
        const double occupancy = is_unknown(occ.trimmed()) ? 1.0 : atom_number(occ, a.name, "occupancy", 0, 100);
        // The program reads Occ as the occupancy times the site's multiplicity over the
        // general position's.
        if (group) {
            a.occ = f5(occupancy * site_multiplicity(*group, position) / double(group->size()));
        } else {
            a.occ = f5(occupancy);
        }
        if (c_u >= 0) {
            if (const auto u = to_float(atoms.value(r, c_u)))
                a.biso = f5(eight_pi2 * *u);
        } else if (c_b >= 0) {
            const QString b = atoms.value(r, c_b).trimmed();
            if (!is_unknown(b))
                a.biso = f5(atom_number(b, a.name, "B_iso", -1e4, 1e4));
        }
        if (const auto it = aniso_row.constFind(label); it != aniso_row.constEnd()) {
            a.aniso_u = six_values(aniso, *it, U_TAGS);
            if (!a.aniso_u)
                a.aniso_b = six_values(aniso, *it, B_TAGS);
        }
        if (!a.biso && !a.aniso_u && !a.aniso_b)
            a.biso = QStringLiteral("1.00000");
        if (a.aniso_u || a.aniso_b) {
            const auto beta = a.aniso_u ? u_to_beta(*a.aniso_u, out.cell) : b_to_beta(*a.aniso_b, out.cell);
            if (!beta) {
                if (!reciprocal_lengths(out.cell))
                    throw UnsupportedCifError(
                        QStringLiteral("The cell of this CIF does not read as numbers with a volume above zero, "
                                       "so the anisotropic displacements of %1 cannot be converted.")
                            .arg(a.name));
                throw UnsupportedCifError(
                    QStringLiteral("The anisotropic displacements of %1 are not all numbers, so they cannot "
                                   "be converted.")
                        .arg(a.name));
            }
            a.beta = formatted(*beta);
        }
        out.atoms.append(a);
    }

    const auto mineral = block.get(u"_chemical_name_mineral");
    if (mineral && !is_unknown(*mineral)) {
        out.comment = one_line(*mineral);
    } else {
        for (const char* tag : {"_chemical_formula_sum", "_chemical_formula_structural"}) {
            const auto v = block.get(QString::fromLatin1(tag));
            if (!v || is_unknown(*v))
                continue;
            QString f = *v;
            f.remove(QRegularExpression(QStringLiteral("\\s+")));
            if (!f.isEmpty())
                out.comment = one_line(f);
            break;
        }
    }
    return out;
}

} // namespace

QString occupancy_note(const Structure& structure)
{
    if (structure.general_multiplicity > 0)
        return QStringLiteral("Occ is the CIF's occupancy x site multiplicity / %1, from the CIF's %1 symmetry "
                              "operations, as Tessorak reads it.")
            .arg(structure.general_multiplicity);
    return QStringLiteral("Occ is the CIF's occupancy as given: the CIF lists no whole set of symmetry operations, "
                          "so atoms on special positions may need it scaled by their site multiplicity.");
}

Structure read_structure(const QString& text)
{
    return structure_of(read_text_block(text, structure_loops()));
}

Structure read_structure_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw UnsupportedCifError(QStringLiteral("Could not read %1: %2.").arg(path, f.errorString()));
    // Read as Latin-1 straight from the bytes: only the values kept are decoded. (Read, not
    // mapped: a mapped file that another program shortens while it is read ends the editor.)
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw UnsupportedCifError(QStringLiteral("Could not read %1: %2.").arg(path, f.errorString()));
    return structure_of(Lexer<char>(bytes.constData(), bytes.size(), nullptr, structure_loops()).read());
}

} // namespace edit_orvel::core::cif_reader
