// The tabular pattern-file readers: one pass over the file's bytes, numbers read in place.
#include "core/prf.h"

#include "core/file_bytes.h"
#include "core/prf_ticks.h"
#include "core/text.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <string>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace edit_orvel::core::prf {

using file_bytes::LineReader;

// Indexed by the reflection type code: 0, 1 and 2 pick the entries in this order, so the order
// must not change. format_powder_reflection_hkl checks the code against this list's size before it
// indexes.
const QStringList SUPERSPACE_REFLECTION_TYPES = {QStringLiteral("nuclear"), QStringLiteral("magnetic"),
                                                 QStringLiteral("nuclear+magnetic")};

namespace {

const QString MSG_EMPTY = QStringLiteral("File is empty.");
const QString MSG_NO_POWDER_HEADER = QStringLiteral("Column header '2Theta Yobs Ycal ...' not found.");
const QString MSG_NO_ROWS = QStringLiteral("No numeric data rows found.");
const QString MSG_NO_MONO_HEADER = QStringLiteral("Monocrystal header not found.");
const QString MSG_NO_MONO_ROWS = QStringLiteral("No data rows found in monocrystal PRF.");

// T.O.F. with optional dots and blanks between the letters.
const QString TOF_PATTERN = QStringLiteral("T\\s*\\.?\\s*O\\s*\\.?\\s*F\\s*\\.?");

// Matches only at the start of a line: leading blanks, then 2THETA or the T.O.F. form, then blanks
// and the whole word YOBS, in either case. "2Theta Yobs Ycal" and " T.O.F. Yobs" both match. The
// expression is built on the first call and reused after that.
const QRegularExpression& powder_header_re()
{
    static const QRegularExpression re(QStringLiteral("^\\s*(?:2THETA|") + TOF_PATTERN + QStringLiteral(")\\s+YOBS\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Not anchored, so it finds T.O.F. anywhere in the text. PowderReader::finish applies it only to a
// line that has already passed as the table header, where its presence decides between the "tof"
// and "cw" axis.
const QRegularExpression& tof_re()
{
    static const QRegularExpression re(TOF_PATTERN, QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A cheap first look before the regular expression: the header's first character.
bool may_be_powder_header(std::string_view line)
{
    const char c = file_bytes::first_char(line);
    return c == '2' || c == 't' || c == 'T';
}

// The byte test runs first because this is called for line after line; only a line that passes it
// pays for the UTF-8 conversion and the regular expression.
bool is_powder_header_bytes(std::string_view line)
{
    return may_be_powder_header(line) && is_powder_prf_table_header(file_bytes::utf8(line));
}

bool is_mono_word_line(std::string_view line)
{
    return file_bytes::contains_nocase(line, "sinthet") || file_bytes::contains_nocase(line, "gobs")
        || file_bytes::contains_nocase(line, "gcal");
}

// Works on a copy, so the caller's order is kept, and returns 0 for no values. nth_element puts
// the upper middle value in its place with nothing larger before it, so for an even count the
// lower middle is the largest of the first half. {4, 1, 3, 2} gives mid = 2, upper 3, lower 2 and
// the result 2.5.
double median_of(const Array& values)
{
    if (values.isEmpty())
        return 0;
    std::vector<double> v(values.cbegin(), values.cend());
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2 == 1)
        return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + std::ptrdiff_t(mid));
    return (lower + upper) / 2;
}

// ---- the table after the header -------------------------------------------------------

// A reflection row as found, its hkl still a span of the file's bytes.
struct RawReflection {
    double position = 0;
    std::size_t hkl_offset = 0;  // into the reflections' text store
    std::uint32_t hkl_length = 0;
    bool has_hkl = false;        // false: no parentheses holding anything
    // Stands when neither the tail nor the tick rows settle the phase.
    int phase = 1;
    int wavelength_index = 1;
    // Zero is a real selector value, so has_selector, not this number, tells whether the row gave
    // one.
    int selector = 0;
    bool has_selector = false;
    bool has_phase = false;      // the tail named the phase after a colon
    double tick_row = 0;         // the row its tick is drawn on (Posr), when the row gives one
    bool has_tick_row = false;
};

// Reads an optionally signed integer at p (p moves past it).
bool read_int(const char*& p, const char* e, int& out, bool allow_sign)
{
    bool negative = false;
    if (allow_sign && p < e && *p == '-') {
        negative = true;
        ++p;
    }
    if (p >= e || unsigned(*p - '0') >= 10)
        return false;
    long long v = 0;
    while (p < e && unsigned(*p - '0') < 10) {
        v = v * 10 + (*p - '0');
        // Checked after each digit so that a long run of digits cannot overflow the accumulator.
        // The limit is 2^31 and not 2^31 - 1 because the magnitude of the lowest int has to get
        // through; the exact range test follows once the sign is applied.
        if (v > (1ll << 31))
            return false;
        ++p;
    }
    v = negative ? -v : v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = int(v);
    return true;
}

void skip_blanks(const char*& p, const char* e)
{
    while (p < e && file_bytes::is_blank(*p))
        ++p;
}

// The reflection row's text after its last ")": "sel wl : phase" or "wl : phase".
void read_reflection_tail(std::string_view tail, RawReflection& r)
{
    const char* p = tail.data();
    const char* e = p + tail.size();
    int a = 0, b = 0, phase = 0;
    skip_blanks(p, e);
    if (!read_int(p, e, a, true))
        return;
    skip_blanks(p, e);
    // Anything other than a colon after the first number must be a second number. Only then is the
    // first one the selector; otherwise it is the wavelength index.
    bool three = false;
    if (p < e && *p != ':') {
        if (!read_int(p, e, b, true))
            return;
        three = true;
        skip_blanks(p, e);
    }
    if (p >= e || *p != ':')
        return;
    ++p;
    skip_blanks(p, e);
    if (!read_int(p, e, phase, false))
        return;
    skip_blanks(p, e);
    // Text left over after the phase rejects the whole tail, including the numbers already read.
    if (p != e)
        return;
    r.phase = phase;
    r.has_phase = true;
    if (three) {
        r.selector = a;
        r.has_selector = true;
        r.wavelength_index = b;
    } else {
        r.wavelength_index = a;
    }
}

// Expects a line holding both "(" and ")", as read_stretch has checked. The indices are appended
// to text and r keeps their offset and length; a pointer would dangle when the string grows.
void read_reflection_row(std::string_view line, double position, RawReflection& r, std::string& text)
{
    r.position = position;
    // The first pair of parentheses that holds anything.
    std::size_t from = 0;
    while (true) {
        const std::size_t open = line.find('(', from);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = line.find(')', open + 1);
        if (close == std::string_view::npos)
            break;
        const std::string_view inside = file_bytes::trimmed(line.substr(open + 1, close - open - 1));
        if (!inside.empty()) {
            r.has_hkl = true;
            r.hkl_offset = text.size();
            // The length is cut at 2^20 bytes so that it fits the 32-bit field, and the append
            // uses the cut length so that the span and the stored text agree.
            r.hkl_length = std::uint32_t(std::min<std::size_t>(inside.size(), 1u << 20));
            text.append(inside.data(), r.hkl_length);
            break;
        }
        // Empty parentheses are stepped over, so "() (1 0 0)" still gives "1 0 0".
        from = close + 1;
    }
    // The tail starts after the last closing parenthesis, which need not be the one that closed
    // the indices.
    const std::size_t last = line.rfind(')');
    read_reflection_tail(line.substr(last + 1), r);
}

// Output slots of one stretch of the table.
struct Columns {
    double* x;
    double* yobs;
    double* ycalc;
    double* diff;
    double* backg;
};

// Each stretch has a result of its own, so the threads share nothing they write to. Offsets in
// reflections refer to this hkl_text until TableReader::feed rebases them.
struct StretchResult {
    qsizetype rows = 0;
    // Starts true and turns false at the first data row without a background, so a stretch with no
    // data rows does not spoil the flag for the whole table.
    bool all_backg = true;
    std::vector<RawReflection> reflections;
    std::string hkl_text;
};

inline bool is_field_end(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads every line of [b, e) (whole lines) into the columns, at most `capacity` rows.
void read_stretch(const char* b, const char* e, Columns out, qsizetype capacity, StretchResult& result)
{
    const char* p = b;
    qsizetype rows = 0;
    bool all_backg = true;
    while (p < e) {
        const char* line_start = p;
        // Seven is the most a row can use: five data columns, then the position and tick row of a
        // reflection written after them.
        double f[7];
        int numeric = 0;      // leading fields read as numbers (at most 7)
        int fields = 0;
        bool leading_ok = true;
        bool open = false, close = false;
        while (true) {
            while (p < e && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f'))
                ++p;
            if (p >= e || *p == '\n' || *p == '\r')
                break;
            const char* s = p;
            // Parentheses are noted while the field is scanned, so ordinary data rows never need a
            // second search of the line.
            while (p < e && !is_field_end(*p)) {
                open |= *p == '(';
                close |= *p == ')';
                ++p;
            }
            if (leading_ok && numeric < 7) {
                if (file_bytes::parse_double(std::string_view(s, std::size_t(p - s)), f[numeric]))
                    ++numeric;
                else
                    leading_ok = false;
            }
            ++fields;
        }
        const char* line_end = p;
        // CR, LF and CR LF each end one line. The order matters: CR LF has to be taken as a pair,
        // or the line count and this loop would see different lines.
        if (p < e && *p == '\r')
            ++p;
        if (p < e && *p == '\n')
            ++p;
        if (fields == 0 || numeric == 0)
            continue;  // blank, or its first field is not a number
        // A reflection row: its position, the row of its tick when a second number follows,
        // then the indices and the tail. A row that opens with the five data columns is a
        // data row whatever follows; a reflection written after them (position, tick row,
        // indices, tail) is read as well.
        const bool reflection = open && close;
        if (reflection && numeric < 5) {
            RawReflection r;
            read_reflection_row(std::string_view(line_start, std::size_t(line_end - line_start)), f[0], r,
                                result.hkl_text);
            if (numeric >= 2) {
                r.tick_row = f[1];
                r.has_tick_row = true;
            }
            result.reflections.push_back(r);
            continue;
        }
        // There is no continue here, because the same line also yields a data row below. "10 5 4 1
        // 0 12.5 -2 (1 0 0) 1 : 1" has numeric = 7: a profile point at x = 10, and a reflection at
        // 12.5 with tick row -2.
        if (reflection && numeric >= 6) {
            RawReflection r;
            read_reflection_row(std::string_view(line_start, std::size_t(line_end - line_start)), f[5], r,
                                result.hkl_text);
            if (numeric >= 7) {
                r.tick_row = f[6];
                r.has_tick_row = true;
            }
            result.reflections.push_back(r);
        }
        // x, Yobs, Ycal, and the difference and background when present, all numbers.
        if (numeric < 3 || numeric < std::min(fields, 5))
            continue;
        if (rows >= capacity)
            break;  // cannot happen: capacity is the stretch's line count
        out.x[rows] = f[0];
        out.yobs[rows] = f[1];
        out.ycalc[rows] = f[2];
        // Without a fourth column the difference is worked out as Yobs - Ycal, so this column is
        // filled for every row.
        out.diff[rows] = numeric >= 4 ? f[3] : f[1] - f[2];
        if (numeric >= 5)
            out.backg[rows] = f[4];
        else
            all_backg = false;
        ++rows;
    }
    result.rows = rows;
    result.all_backg = all_backg;
}

// How many lines [b, e) holds (LF, CR LF and CR ends; a last unterminated line counts).
qsizetype count_lines(const char* b, const char* e)
{
    qsizetype n = 0;
    for (const char* p = b; p < e;) {
        const void* q = std::memchr(p, '\n', std::size_t(e - p));
        if (!q)
            break;
        ++n;
        p = static_cast<const char*>(q) + 1;
    }
    for (const char* p = b; p < e;) {
        const void* q = std::memchr(p, '\r', std::size_t(e - p));
        if (!q)
            break;
        const char* c = static_cast<const char*>(q);
        if (c + 1 >= e || c[1] != '\n')
            ++n;
        p = c + 1;
    }
    if (e > b && e[-1] != '\n' && e[-1] != '\r')
        ++n;
    return n;
}

// The table after the header, fed in pieces of whole lines. A big piece is read in
// stretches, one thread each; every stretch writes its rows into its own slice of the
// columns, and the slices are closed up afterwards. The columns grow by reallocation,
// which for arrays this size moves pages rather than copying them.
class TableReader {
public:
    // Pieces must come in file order and end on line boundaries, since a line cut in two would be
    // read as two rows. Each call counts lines, reserves slices, parses and then closes the gaps,
    // leaving the columns at exactly rows_ entries, ready for the next piece.
    void feed(const char* b, const char* e)
    {
        if (b >= e)
            return;
        constexpr qsizetype MIN_STRETCH_BYTES = qsizetype(2) << 20;
        const qsizetype bytes = e - b;
        // hardware_concurrency may return 0 when the number is unknown, so at least one thread is
        // forced.
        unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        // One thread per full 2 MiB, within the limit above: a 5 MiB piece uses at most two, and
        // anything under 4 MiB runs on the calling thread alone.
        threads = unsigned(std::clamp<qsizetype>(bytes / MIN_STRETCH_BYTES, 1, threads));

        std::vector<const char*> bounds(threads + 1, e);
        bounds[0] = b;
        for (unsigned i = 1; i < threads; ++i) {
            // Starting no earlier than the previous bound keeps the bounds in ascending order even
            // when one very long line covers several guesses; the stretches in between are then
            // empty.
            const char* guess = std::max(bounds[i - 1], b + bytes * qsizetype(i) / threads);
            const void* lf = std::memchr(guess, '\n', std::size_t(e - guess));
            // A stretch begins just after an LF, so no line is shared by two threads and no CR LF
            // pair is split. With no LF left the current stretch takes the rest, which also means
            // that text with CR ends only is read as one stretch.
            bounds[i] = lf ? static_cast<const char*>(lf) + 1 : e;
        }
        // Runs work(i) for every stretch and returns only when all are done; the calling thread
        // takes stretch 0. The next step relies on that join, as it reads what the threads wrote.
        auto run = [threads](auto&& work) {
            if (threads == 1) {
                work(0u);
                return;
            }
            std::vector<std::thread> pool;
            pool.reserve(threads - 1);
            for (unsigned i = 1; i < threads; ++i)
                pool.emplace_back(work, i);
            work(0u);
            for (std::thread& t : pool)
                t.join();
        };
        std::vector<qsizetype> capacity(threads);
        run([&](unsigned i) { capacity[i] = count_lines(bounds[i], bounds[i + 1]); });
        // Running sums of the capacities, starting after the rows of earlier pieces. Capacities
        // 100 and 80 on an empty table give offsets 0, 100 and 180.
        std::vector<qsizetype> offset(threads + 1, rows_);
        for (unsigned i = 0; i < threads; ++i)
            offset[i + 1] = offset[i] + capacity[i];
        // The resize has to come before the parsing threads start: they hold raw pointers into the
        // columns, which a later reallocation would invalidate.
        for (Array* a : columns())
            a->resize(offset[threads]);
        std::vector<StretchResult> results(threads);
        run([&](unsigned i) {
            const qsizetype o = offset[i];
            read_stretch(bounds[i], bounds[i + 1],
                         Columns{x.data() + o, yobs.data() + o, ycalc.data() + o, diff.data() + o, backg.data() + o},
                         capacity[i], results[i]);
        });
        for (unsigned i = 0; i < threads; ++i) {
            StretchResult& r = results[i];
            // Header, blank and reflection lines leave slices partly unused, so later slices move
            // down. With offsets 0 and 100 and 95 rows in the first stretch, the second moves from
            // 100 to 95. Going through the stretches in order means the destination never runs
            // over rows still to be moved, and memmove is needed because source and destination
            // can overlap.
            if (rows_ != offset[i] && r.rows > 0) {
                for (Array* a : columns())
                    std::memmove(a->data() + rows_, a->data() + offset[i], std::size_t(r.rows) * sizeof(double));
            }
            rows_ += r.rows;
            all_backg = all_backg && r.all_backg;
            for (RawReflection& refl : r.reflections) {
                // Rebased before this stretch's text is appended, while hkl_text.size() is still
                // the place where that text will start.
                refl.hkl_offset += hkl_text.size();
                reflections.push_back(refl);
            }
            hkl_text += r.hkl_text;
        }
        // Cuts off the slots reserved for lines that held no data row.
        for (Array* a : columns())
            a->resize(rows_);
    }

    // Spare capacity is left alone: squeezing would copy every column, and the pages
    // never written are not resident anyway.
    void finish()
    {
        // The background is kept only when every data row of every piece had one; a partly filled
        // column would hold values that were never read.
        if (!all_backg || rows_ == 0)
            backg = Array();
    }

    // The five columns stay equal in length through every feed; only finish may empty backg.
    Array x, yobs, ycalc, diff, backg;
    bool all_backg = true;
    std::vector<RawReflection> reflections;
    std::string hkl_text;

private:
    std::array<Array*, 5> columns() { return {&x, &yobs, &ycalc, &diff, &backg}; }
    // Rows filled so far, and therefore the place where the next piece starts writing.
    qsizetype rows_ = 0;
};

// Reflections whose tail names no phase after a colon take it from the row their ticks
// are drawn on: the reflections of one tick row are one phase, phase 1 on the highest row
// and one phase per lower row. Where the header block counts the reflections of each
// phase and the rows' counts agree with the phases that have reflections, in order, the
// rows are those phases (a phase without reflections has no row of its own).
void assign_phases_by_tick_row(std::vector<RawReflection>& reflections, const PrfHeaderMetadata& meta)
{
    std::vector<double> rows;
    for (const RawReflection& r : reflections)
        if (!r.has_phase && r.has_tick_row)
            rows.push_back(r.tick_row);
    if (rows.empty())
        return;
    std::sort(rows.begin(), rows.end(), std::greater<>());
    std::vector<std::pair<double, int>> counted;  // (row, reflections on it), highest first
    for (double row : rows) {
        // Rows are told apart by exact equality, without a tolerance, which suits values parsed
        // from the same printed text.
        if (!counted.empty() && counted.back().first == row)
            ++counted.back().second;
        else
            counted.push_back({row, 1});
    }
    std::vector<int> phase_of_row(counted.size());
    for (std::size_t k = 0; k < counted.size(); ++k)
        phase_of_row[k] = int(k) + 1;
    std::vector<int> declared;  // phases the header gives reflections, with their counts
    for (qsizetype p = 0; p < meta.reflection_counts.size(); ++p)
        if (meta.reflection_counts[p] > 0)
            declared.push_back(int(p));
    bool agree = declared.size() == counted.size();
    for (std::size_t k = 0; agree && k < counted.size(); ++k)
        agree = meta.reflection_counts[declared[k]] == counted[k].second;
    if (agree)
        for (std::size_t k = 0; k < counted.size(); ++k)
            phase_of_row[k] = declared[k] + 1;
    for (RawReflection& r : reflections) {
        if (r.has_phase || !r.has_tick_row)
            continue;
        // The list runs from high to low, hence the reversed comparison. The row is always found,
        // because every reflection reaching this line contributed its tick row to the list.
        const auto at = std::lower_bound(counted.begin(), counted.end(), r.tick_row,
                                         [](const std::pair<double, int>& c, double v) { return c.first > v; });
        r.phase = phase_of_row[std::size_t(at - counted.begin())];
    }
}

// A powder file fed in pieces of whole lines: the lines up to the table header are kept
// as text, everything after it goes to the table.
class PowderReader {
public:
    // The table header may lie in any piece, so the search carries on from call to call until it
    // is found. The piece that holds it is split: lines up to and including the header go to
    // head_, the remainder to the table.
    void feed(std::string_view piece)
    {
        if (!found_) {
            LineReader lines(piece);
            std::string_view line;
            while (lines.next(line)) {
                head_ << file_bytes::utf8(line);
                if (!titled_) {
                    // The title is the first line, even when it is blank.
                    title_ = file_bytes::utf8(file_bytes::trimmed(file_bytes::without_bom(line)));
                    titled_ = true;
                }
                if (is_powder_header_bytes(line)) {
                    found_ = true;
                    break;
                }
            }
            table_.feed(lines.position(), piece.data() + piece.size());
            return;
        }
        table_.feed(piece.data(), piece.data() + piece.size());
    }

    PatternData finish();

private:
    bool found_ = false;
    // Set with the first line, so finish can tell an empty file from one that lacks a header.
    bool titled_ = false;
    QString title_;
    // Once found_ is set, the last entry is the table header itself; finish depends on this for
    // the axis type and the header index.
    QStringList head_;
    TableReader table_;
};

} // namespace

// ---- header and labels ----------------------------------------------------------------

bool is_powder_prf_table_header(QStringView line)
{
    return powder_header_re().match(line).hasMatch();
}

// Reads by position: the second line gives the phase count, wavelength and T.O.F. constants, the
// third the counts. Whatever was read before a failed check is kept, so a bad count line still
// leaves the wavelength and calibration. Fewer than three lines give an empty record.
PrfHeaderMetadata read_prf_header_metadata(const QStringList& lines, qsizetype header_index)
{
    PrfHeaderMetadata meta;
    if (lines.size() < 3)
        return meta;
    const QStringList line2 = text::tokens(lines[1]);
    if (line2.size() >= 3) {
        const auto w = text::parse_number(line2[2]);
        if (w && *w > 0)
            meta.wavelength = *w;
    }
    if (line2.size() >= 7) {
        const auto zero = text::parse_number(line2[4]);
        const auto dtt1 = text::parse_number(line2[5]);
        const auto dtt2 = text::parse_number(line2[6]);
        if (zero && dtt1 && dtt2 && *dtt1 > 0)
            meta.tof_calibration = TofCalibration{*zero, *dtt1, *dtt2};
    }
    const int n = line2.isEmpty() ? 0 : text::parse_int(line2[0]).value_or(0);
    QList<int> counts;
    bool counts_ok = true;
    for (const QString& t : text::tokens(lines[2])) {
        const auto v = text::parse_int(t);
        if (!v) {
            counts_ok = false;
            break;
        }
        counts << *v;
    }
    // For n phases the count line needs n reflection counts, n propagation vector counts and the
    // number of excluded regions. With n = 2, "120 80 0 1 1" means 120 and 80 reflections, no
    // vector for phase 1, one for phase 2, and one region. n is widened before doubling so that a
    // huge value cannot overflow.
    if (!counts_ok || n <= 0 || counts.size() < 2 * qsizetype(n) + 1)
        return meta;
    const int phases = n;
    meta.n_phases = phases;
    meta.reflection_counts = counts.mid(0, phases);
    meta.propagation_vector_counts = counts.mid(phases, phases);
    const int regions = counts[2 * phases];
    // The table header bounds both loops below, so counts that promise more lines than exist
    // cannot run into the table.
    const qsizetype stop = std::min<qsizetype>(header_index, lines.size());
    // The vector lines of all phases come first and the excluded regions follow; i runs on through
    // both loops, so the order of the loops is the order of the file.
    qsizetype i = 3;
    for (int p = 0; p < phases; ++p) {
        QStringList vectors;
        for (int k = 0; k < meta.propagation_vector_counts[p] && i < stop; ++k, ++i) {
            const QString v = lines[i].trimmed();
            if (v.contains(QLatin1String("superspace"), Qt::CaseInsensitive))
                meta.superspace = true;
            vectors << v;
        }
        meta.propagation_vectors << vectors;
    }
    // A region line that cannot be used still consumes its line. The ends are put in ascending
    // order because ranges_to_mask needs the lower one first.
    for (int k = 0; k < regions && i < stop; ++k, ++i) {
        const QStringList f = text::tokens(lines[i]);
        if (f.size() < 2)
            continue;
        const auto a = text::parse_number(f[0]);
        const auto b = text::parse_number(f[1]);
        if (!a || !b || *a == *b)
            continue;
        meta.exclusions << Range{std::min(*a, *b), std::max(*a, *b)};
    }
    return meta;
}

// An explicit reflection type wins and is returned as it stands. Otherwise a propagation vector of
// 0 gives code 0 and any other gives 1, while -1 marks a reflection with neither.
int _reflection_type_code(const BraggReflection& reflection)
{
    if (reflection.reflection_type)
        return *reflection.reflection_type;
    if (!reflection.propagation_vector)
        return -1;
    return *reflection.propagation_vector == 0 ? 0 : 1;
}

// Suffixes go on in a fixed order, wavelength then type, as in "1 0 0 [lambda2] [magnetic k2]".
// Each begins with " [", the mark format_hkl_tooltip_label uses to find the end of the indices.
QString format_powder_reflection_hkl(const BraggReflection& reflection, bool show_wavelength, bool show_k_index)
{
    QString label = reflection.hkl;
    if (show_wavelength)
        label += QStringLiteral(" [lambda%1]").arg(reflection.wavelength_index);
    if (reflection.reflection_type) {
        const int t = *reflection.reflection_type;
        if (t >= 0 && t < SUPERSPACE_REFLECTION_TYPES.size()) {
            label += QStringLiteral(" [") + SUPERSPACE_REFLECTION_TYPES[t] + QLatin1Char(']');
            return label;
        }
    }
    if (reflection.propagation_vector) {
        const int k = *reflection.propagation_vector;
        if (k == 0)
            label += QStringLiteral(" [nuclear]");
        else if (show_k_index)
            label += QStringLiteral(" [magnetic k%1]").arg(k);
        else
            label += QStringLiteral(" [magnetic]");
    }
    return label;
}

// Puts only the indices in parentheses: "1 0 0 [nuclear]" becomes "  (1 0 0) [nuclear]". The split
// is at the first " [", so any further suffixes are carried over unchanged.
QString format_hkl_tooltip_label(const QString& hkl)
{
    const qsizetype at = hkl.indexOf(QLatin1String(" ["));
    if (at < 0)
        return QStringLiteral("  (") + hkl + QLatin1Char(')');
    return QStringLiteral("  (") + hkl.left(at) + QStringLiteral(") [") + hkl.mid(at + 2);
}

// Sorts indices instead of the rows, by position and then label, and returns two lists of equal
// length: one position per group and the labels in it.
std::pair<Array, QList<QStringList>> group_reflections_by_position(const QList<std::pair<double, QString>>& rows,
                                                                   double tolerance)
{
    std::vector<std::uint32_t> order(std::size_t(rows.size()));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::uint32_t(i);
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        const auto& ra = rows[a];
        const auto& rb = rows[b];
        if (ra.first != rb.first)
            return ra.first < rb.first;
        return ra.second < rb.second;
    };
    if (!std::is_sorted(order.begin(), order.end(), less))
        std::sort(order.begin(), order.end(), less);
    Array positions;
    QList<QStringList> labels;
    for (std::uint32_t i : order) {
        const auto& r = rows[i];
        // The distance is taken from the first position of the group, so a chain of close rows
        // cannot stretch it without limit. With a tolerance of 0.00001, rows at 10, 10.000008 and
        // 10.000016 make two groups, as the third is 0.000016 from the first.
        if (!positions.isEmpty() && std::abs(r.first - positions.last()) <= tolerance) {
            labels.last() << r.second;
        } else {
            positions << r.first;
            labels << QStringList{r.second};
        }
    }
    return {positions, labels};
}

// The amplitude view takes square roots. Negative values are raised to 0 first, since their root
// would be NaN: 25 becomes 5 and -3 becomes 0.
std::pair<Array, Array> mono_scatter_series(const Array& gobs, const Array& gcal, bool amplitude_view)
{
    if (!amplitude_view)
        return {gobs, gcal};
    auto amplitudes = [](const Array& v) {
        Array out;
        out.reserve(v.size());
        for (double g : v)
            out << std::sqrt(std::max(0.0, g));
        return out;
    };
    return {amplitudes(gobs), amplitudes(gcal)};
}

// Empties the caller's arrays by moving them. Without a background, data.backg is left as it was.
void take_profile(PatternData& data, Array&& x, Array&& yobs, Array&& ycalc, Array&& diff, std::optional<Array>&& backg)
{
    data.two_theta = std::move(x);
    data.yobs = std::move(yobs);
    data.ycalc = std::move(ycalc);
    data.ydiff = std::move(diff);
    if (backg)
        data.backg = std::move(backg);
}

// Both ends of a range count as inside, and overlapping ranges do no harm. A range whose first
// value is above its second would match nothing.
Mask ranges_to_mask(const Array& x, const QList<Range>& ranges)
{
    Mask mask(x.size(), false);
    if (ranges.isEmpty())
        return mask;
    for (qsizetype i = 0; i < x.size(); ++i) {
        const double v = x[i];
        for (const Range& r : ranges) {
            if (v >= r.first && v <= r.second) {
                mask[i] = true;
                break;
            }
        }
    }
    return mask;
}

// Turns each run of set flags into a range from its first x to its last. With x = 1..5, flags 0 1
// 1 0 1 and min_len 2 the result is the single range 2 to 3; the lone point at 5 is too short. If
// the lengths differ, the surplus is ignored.
QList<Range> mask_to_ranges(const Array& x, const Mask& mask, int min_len)
{
    QList<Range> out;
    const qsizetype n = std::min(x.size(), mask.size());
    qsizetype i = 0;
    while (i < n) {
        if (!mask[i]) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j + 1 < n && mask[j + 1])
            ++j;
        if (j - i + 1 >= min_len)
            out << Range{x[i], x[j]};
        i = j + 1;
    }
    return out;
}

// ---- ticks shared with the snapshot reader --------------------------------------------

namespace ticks {

// Gives the raw selector its meaning, a reflection type or a propagation vector, never both. The
// form it returns depends on all the reflections, so it has to run before any label is made.
LabelForm set_selectors(QList<BraggReflection>& reflections, bool superspace)
{
    LabelForm form;
    QList<int> selectors;
    for (BraggReflection& r : reflections) {
        r.selector_kind = superspace ? SELECTOR_REFLECTION_TYPE : SELECTOR_PROPAGATION_VECTOR;
        // Both meanings are cleared first so that a second call with the other superspace setting
        // leaves nothing behind from the first.
        r.reflection_type.reset();
        r.propagation_vector.reset();
        if (r.selector) {
            if (superspace)
                r.reflection_type = r.selector;
            else
                r.propagation_vector = r.selector;
        }
        form.show_wavelength = form.show_wavelength || r.wavelength_index != 1;
        // Collecting stops at two distinct non-zero selectors, because the only question is
        // whether there is more than one. Zero is the nuclear case and has no k index to show.
        if (r.selector && *r.selector != 0 && !selectors.contains(*r.selector) && selectors.size() < 2)
            selectors << *r.selector;
    }
    form.show_k_index = !superspace && selectors.size() > 1;
    return form;
}

// Sorted as numbers before conversion, so phase 10 comes after phase 2.
QStringList phase_numbers(const QList<BraggReflection>& reflections)
{
    std::vector<int> numbers;
    numbers.reserve(std::size_t(reflections.size()));
    for (const BraggReflection& r : reflections)
        numbers.push_back(r.phase);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList ids;
    for (int p : numbers)
        ids << QString::number(p);
    return ids;
}

// Given phase ids are used as they are, which keeps a place for phases without reflections;
// otherwise only the phases that occur are listed.
void label_and_group(PatternData& data, bool superspace, const std::optional<QStringList>& phase_ids)
{
    QList<BraggReflection>& refl = data.reflections;
    const LabelForm form = set_selectors(refl, superspace);
    const QStringList ids = phase_ids ? *phase_ids : phase_numbers(refl);
    // Labels once per reflection, then one sort per phase of (position, label).
    QStringList labels;
    labels.reserve(refl.size());
    for (const BraggReflection& r : refl)
        labels << format_powder_reflection_hkl(r, form.show_wavelength, form.show_k_index);
    group(data, ids, labels);
}

// Rebuilds the tick lists from data.reflections, one entry per id in the order of ids. labels must
// run parallel to the reflections. A reflection whose phase is not among the ids gets no tick, and
// an id without reflections gets empty lists, so the phase index stays the same across all the
// lists.
void group(PatternData& data, const QStringList& ids, const QStringList& labels, const GroupOptions& options)
{
    const QList<BraggReflection>& refl = data.reflections;
    data.phases = ids;
    data.bragg.clear();
    data.bragg_hkl.clear();
    data.bragg_types.clear();
    // Most ticks hold one reflection: their type code lists are shared, one per code.
    QList<std::pair<int, QList<int>>> code_lists;
    auto code_list = [&](int code) {
        for (const auto& [c, list] : code_lists)
            if (c == code)
                return list;
        code_lists.append({code, QList<int>{code}});
        return code_lists.last().second;
    };
    std::vector<std::uint32_t> order;
    order.reserve(std::size_t(refl.size()));
    for (const QString& id : ids) {
        const int phase = id.toInt();
        order.clear();
        for (qsizetype i = 0; i < refl.size(); ++i)
            if (refl[i].phase == phase)
                order.push_back(std::uint32_t(i));
        auto less = [&](std::uint32_t a, std::uint32_t b) {
            if (refl[a].two_theta != refl[b].two_theta)
                return refl[a].two_theta < refl[b].two_theta;
            return labels[a] < labels[b];
        };
        // Reflections already in order skip the sort.
        if (!std::is_sorted(order.begin(), order.end(), less))
            std::sort(order.begin(), order.end(), less);
        Array positions;
        QList<QStringList> tick_labels;
        QList<QList<int>> tick_types;
        positions.reserve(qsizetype(order.size()));
        tick_labels.reserve(qsizetype(order.size()));
        tick_types.reserve(qsizetype(order.size()));
        // The type codes of a tick in (position, code) order, as grouping them apart would.
        auto close_group = [&](std::size_t first, std::size_t end) {
            if (end - first == 1) {
                tick_types << code_list(_reflection_type_code(refl[order[first]]));
                return;
            }
            // Labels within a tick are ordered by position and label, the codes by position and
            // code, so the two lists have equal length but the k-th code need not belong to the
            // k-th label.
            QList<std::pair<double, int>> codes;
            for (std::size_t k = first; k < end; ++k)
                codes << std::pair{refl[order[k]].two_theta, _reflection_type_code(refl[order[k]])};
            std::sort(codes.begin(), codes.end());
            QList<int> out;
            out.reserve(codes.size());
            for (const auto& c : codes)
                out << c.second;
            tick_types << out;
        };
        std::size_t group_start = 0;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::uint32_t i = order[k];
            const double pos = refl[i].two_theta;
            // Measured from the tick's first position, as in group_reflections_by_position.
            if (!positions.isEmpty() && std::abs(pos - positions.last()) <= 1e-05) {
                tick_labels.last() << labels[i];
            } else {
                if (!positions.isEmpty())
                    close_group(group_start, k);
                group_start = k;
                positions << pos;
                // alone_label, when set, supplies the starting list for the reflection that opens
                // a tick; later reflections at the same tick append their plain labels to it.
                tick_labels << (options.alone_label ? options.alone_label(i) : QStringList{labels[i]});
            }
        }
        // The loop closes a tick only when the next one opens, so the last is closed here. Without
        // this tick_types would be one entry short.
        if (!positions.isEmpty())
            close_group(group_start, order.size());
        data.bragg << positions;
        data.bragg_hkl << tick_labels;
        data.bragg_types << tick_types;
    }
}

// One reflection with four or more indices, such as "1 0 0 1", is enough.
bool has_superspace_indices(const QList<BraggReflection>& reflections)
{
    for (const BraggReflection& r : reflections)
        if (text::token_count(r.hkl) >= 4)
            return true;
    return false;
}

} // namespace ticks

// ---- the readers ----------------------------------------------------------------------

QString detect_prf_type_bytes(const QByteArray& bytes)
{
    LineReader lines(file_bytes::view_of(bytes));
    std::string_view line;
    bool first = true;
    while (lines.next(line)) {
        const bool title = first;
        first = false;
        if (file_bytes::is_blank_line(line))
            continue;
        if (is_powder_header_bytes(line))
            return QStringLiteral("powder");
        // The title is free text that may mention one of these words, so it is not allowed to
        // decide for "mono".
        if (!title && is_mono_word_line(line))
            return QStringLiteral("mono");
    }
    return QStringLiteral("powder");
}

QString detect_prf_type(const QString& path)
{
    return detect_prf_type_bytes(file_bytes::read_file(path));
}

// Call once, after the last piece: it moves the columns out of the table. The order of steps
// matters, as phases must be settled before the reflections are copied, and superspace before they
// are labelled.
PatternData PowderReader::finish()
{
    if (!titled_)
        throw PatternFormatError(MSG_EMPTY);
    if (!found_)
        throw PatternFormatError(MSG_NO_POWDER_HEADER);
    table_.finish();
    PatternData data;
    data.title = title_;
    data.axis_type = tof_re().match(head_.last()).hasMatch() ? QStringLiteral("tof") : QStringLiteral("cw");
    // The index is that of the table header, so the header block ends just before it.
    PrfHeaderMetadata meta = read_prf_header_metadata(head_, head_.size() - 1);
    TableReader& table = table_;
    if (table.x.isEmpty())
        throw PatternFormatError(MSG_NO_ROWS);

    // Removes a constant offset from the difference curve so that it is centred on zero. The
    // median is used because a few large misfits hardly move it, as they would a mean.
    const double median = median_of(table.diff);
    for (double& d : table.diff)
        d -= median;
    take_profile(data, std::move(table.x), std::move(table.yobs), std::move(table.ycalc), std::move(table.diff),
                 table.all_backg ? std::optional<Array>(std::move(table.backg)) : std::nullopt);
    data.exclusions = meta.exclusions;
    data.excluded_mask = ranges_to_mask(data.two_theta, data.exclusions);

    assign_phases_by_tick_row(table.reflections, meta);
    data.reflections.reserve(qsizetype(table.reflections.size()));
    for (const RawReflection& r : table.reflections) {
        BraggReflection b;
        b.two_theta = r.position;
        b.hkl = r.has_hkl ? file_bytes::utf8(std::string_view(table.hkl_text).substr(r.hkl_offset, r.hkl_length))
                          : QStringLiteral("?");
        b.phase = r.phase;
        b.wavelength_index = r.wavelength_index;
        if (r.has_selector)
            b.selector = r.selector;
        data.reflections << std::move(b);
    }
    table.reflections = {};
    table.hkl_text = {};
    // Superspace is also inferred from the indices when no header line mentions it, and stored in
    // meta so that the record agrees with the labels.
    meta.superspace = meta.superspace || ticks::has_superspace_indices(data.reflections);

    std::optional<QStringList> ids;
    // A phase count in the header fixes the ids as 1 to n, so a phase without reflections keeps
    // its own, empty, place. Without one the ids come from the reflections.
    if (meta.n_phases > 0) {
        ids = QStringList();
        for (int p = 1; p <= meta.n_phases; ++p)
            *ids << QString::number(p);
    }
    ticks::label_and_group(data, meta.superspace, ids);

    data.wavelength = meta.wavelength;
    data.tof_calibration = meta.tof_calibration;
    // Moved last, since the exclusions, wavelength and calibration above are copied from it.
    data.prf_header = std::move(meta);
    return data;
}

// Feeds the whole text as a single piece, through the same reader as parse_prf.
PatternData parse_prf_bytes(const QByteArray& bytes)
{
    PowderReader reader;
    reader.feed(file_bytes::view_of(bytes));
    return reader.finish();
}

PatternData parse_prf(const QString& path)
{
    // Read in blocks of whole lines, so that the file's text and the columns it fills are
    // never held in full at the same time.
    PowderReader reader;
    file_bytes::read_in_blocks(path, [&](std::string_view piece) { reader.feed(piece); });
    return reader.finish();
}

// Skips to the column header, then reads rows from the same LineReader, so the rows start right
// after it. All per-reflection lists grow together and share one index.
PatternData parse_mono_prf_bytes(const QByteArray& bytes)
{
    const std::string_view all = file_bytes::view_of(bytes);
    if (all.empty())
        throw PatternFormatError(MSG_EMPTY);
    LineReader reader(all);
    std::string_view line;
    PatternData data;
    bool first = true;
    bool found = false;
    while (reader.next(line)) {
        if (first)
            data.title = file_bytes::utf8(file_bytes::trimmed(file_bytes::without_bom(line)));
        first = false;
        if (file_bytes::contains_nocase(line, "sinthet") || file_bytes::contains_nocase(line, "gobs")) {
            found = true;
            break;
        }
    }
    if (!found)
        throw PatternFormatError(MSG_NO_MONO_HEADER);
    Array sigma;
    QList<std::pair<double, QString>> tick_rows;
    while (reader.next(line)) {
        std::string_view f[8];
        double v[4];
        // A row needs eight fields with numbers in the first four: the abscissa, gobs, gcal and
        // sigma. The fifth field is not used, and the sixth to eighth are the indices, kept as
        // text. Lines that do not fit are skipped.
        if (file_bytes::leading_fields(line, f, 8) < 8 || !file_bytes::parse_doubles(f, 4, v))
            continue;
        // A "<-" anywhere in the row marks it as dubious; the mark goes into the flag list and the
        // tick label, while data.hkl keeps the bare indices.
        const bool dubious = line.find("<-") != std::string_view::npos;
        const QString hkl = file_bytes::utf8(f[5]) + QLatin1Char(' ') + file_bytes::utf8(f[6]) + QLatin1Char(' ')
            + file_bytes::utf8(f[7]);
        data.stl << v[0];
        data.gobs << v[1];
        data.gcal << v[2];
        sigma << v[3];
        data.hkl << hkl;
        data.dubious << dubious;
        tick_rows << std::pair{v[0], dubious ? hkl + QStringLiteral(" [dubious]") : hkl};
    }
    if (data.stl.isEmpty())
        throw PatternFormatError(MSG_NO_MONO_ROWS);
    data.sigma = std::move(sigma);
    // The ticks form a single phase, so bragg and bragg_hkl get exactly one entry each to match
    // it.
    data.phases = QStringList{QStringLiteral("1")};
    auto [positions, labels] = group_reflections_by_position(tick_rows);
    data.bragg << positions;
    data.bragg_hkl << labels;
    return data;
}

PatternData parse_mono_prf(const QString& path)
{
    return parse_mono_prf_bytes(file_bytes::read_file(path));
}

} // namespace edit_orvel::core::prf
