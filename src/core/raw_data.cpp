// The raw data readers. Fixed-width formats are cut by column, never split at blanks, and
// every count a header declares must be matched by the numbers found.
#include "core/raw_data.h"

#include "core/file_bytes.h"
#include "core/text.h"

#include <cmath>
#include <string_view>
#include <vector>

namespace edit_orvel::core::raw_data {

namespace fb = file_bytes;
using Lines = std::vector<std::string_view>;

namespace {

// Being noreturn, this lets a reader use a checked value straight after the test, as with the
// optional counts below, without an else branch.
[[noreturn]] void refuse(const QString& message)
{
    throw UnsupportedFormat(message);
}

// The lines are views into the memory of bytes, not copies, so the byte array must outlive them
// and whatever fields are cut from them.
Lines split(const QByteArray& bytes)
{
    Lines lines;
    fb::LineReader reader(fb::view_of(bytes));
    std::string_view line;
    while (reader.next(line))
        lines.push_back(line);
    // A byte-order mark is no part of the first line: neither of a title nor of a number.
    if (!lines.empty())
        lines.front() = fb::without_bom(lines.front());
    return lines;
}

// The first k blank-separated fields of a line as numbers, or false.
bool leading_numbers(std::string_view line, int k, double* out)
{
    int n = 0;
    bool ok = true;
    fb::for_each_field(line, [&](std::string_view f) {
        if (!fb::parse_double(f, out[n])) {
            ok = false;
            return false;
        }
        return ++n < k;
    });
    return ok && n == k;
}

// The count of a T_i, step, T_f range, or nothing when it is not a range.
std::optional<qsizetype> range_count(double ti, double step, double tf, double rounding = 1.5)
{
    if (step == 0)
        return std::nullopt;
    // The 1.5 is one for counting both end points and a half for rounding to the nearest step: 10,
    // 0.05, 110 gives 2000 + 1.5, so 2001 points. A step whose sign runs away from T_f gives a
    // count below 2 and is refused, and the upper limit comes before the cast to an integer.
    const double c = std::floor((tf - ti) / step + rounding);
    if (!std::isfinite(c) || c < 2 || c > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return qsizetype(c);
}

// A number of a fixed-width field; blanks around it allowed, an all-blank field is not one.
bool field_number(std::string_view field, double& out)
{
    return fb::parse_double(fb::trimmed(field), out);
}

// Reads consecutive fixed-width groups (widths[0], widths[1], ...) from lines[from...],
// only whole groups of whole fields per line, until `wanted` groups are read or a part
// is not a number. Each group's values go to out (group-major).
qsizetype fixed_groups(const Lines& lines, std::size_t from, std::initializer_list<int> widths, qsizetype wanted,
                       std::vector<double>& out)
{
    int group_width = 0;
    for (int w : widths)
        group_width += w;
    const std::size_t parts = widths.size();
    qsizetype got = 0;
    // A declared count is the file's own text: never reserve more than the bytes allow.
    qsizetype bytes = 0;
    for (std::size_t i = from; i < lines.size(); ++i)
        bytes += qsizetype(lines[i].size());
    // With groups of 8 characters, a 1 MB file reserves room for at most 131073 groups, whatever
    // count its header declares. This also lets a caller pass the largest qsizetype to mean "until
    // the data ends".
    out.reserve(std::size_t(std::min(wanted, bytes / std::max(group_width, 1) + 1)) * parts);
    for (std::size_t i = from; i < lines.size() && got < wanted; ++i) {
        const std::string_view line = lines[i];
        std::size_t at = 0;
        // A rest shorter than one group is passed over: with widths 2 and 6, a line of 80
        // characters gives ten groups, one of 75 gives nine and its last three characters are
        // ignored.
        while (at + std::size_t(group_width) <= line.size() && got < wanted) {
            // Room for three fields, so widths may not name more than three.
            double values[3];
            std::size_t k = 0;
            std::size_t col = at;
            for (int w : widths) {
                // A blank or unreadable field ends the whole read, not just this line. The group
                // is stored after its last field has parsed, so out holds whole groups and the
                // returned count matches it.
                if (!field_number(line.substr(col, std::size_t(w)), values[k]))
                    return got;
                col += std::size_t(w);
                ++k;
            }
            out.insert(out.end(), values, values + parts);
            ++got;
            at += std::size_t(group_width);
        }
    }
    return got;
}

QList<double> stepped(double ti, double step, qsizetype n)
{
    QList<double> x(n);
    double* p = x.data();
    // Each x is computed from its index; adding the step again and again would let rounding errors
    // pile up over thousands of points.
    for (qsizetype i = 0; i < n; ++i)
        p[i] = ti + double(i) * step;
    return x;
}

// Rows of up to three numbers collected into columns, written in place: appending one
// value at a time costs more than the reading.
struct Columns3 {
    // The lists are created at full size and filled through n. There is no bounds check in add, so
    // the capacity must cover every row that can come; callers pass a line or channel count.
    explicit Columns3(qsizetype capacity) : x(capacity), y(capacity), sigma(capacity) {}
    void add(double a, double b, double c)
    {
        x.data()[n] = a;
        y.data()[n] = b;
        sigma.data()[n] = c;
        ++n;
    }
    // Cuts the unused tail before handing the columns over. The lists are moved out, so this is
    // the last call on the object.
    void into(RawPattern& out)
    {
        x.resize(n);
        y.resize(n);
        sigma.resize(n);
        out.x = std::move(x);
        out.y = std::move(y);
        out.sigma = std::move(sigma);
    }
    QList<double> x, y, sigma;
    qsizetype n = 0;
};

// Looks at the half-open range from..to, so passing the header's index keeps the header out of the
// title. With nothing but blank lines there the title is empty.
QString title_of(const Lines& lines, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to && i < lines.size(); ++i)
        if (!fb::is_blank_line(lines[i]))
            return fb::latin1(fb::trimmed(lines[i]));
    return {};
}

QList<double> sqrt_abs(const QList<double>& y)
{
    QList<double> s(y.size());
    double* p = s.data();
    // The absolute value keeps sigma a number for intensities below zero, as background-subtracted
    // data may hold: -4 gives 2, not NaN.
    for (qsizetype i = 0; i < y.size(); ++i)
        p[i] = std::sqrt(std::abs(y[i]));
    return s;
}

bool is_comment_start(char c)
{
    return c == '!' || c == '#';
}

// Every field of the line a number, at least `min` of them; up to three kept.
bool numeric_row(std::string_view line, int min, double* out, int& count)
{
    count = 0;
    bool ok = true;
    fb::for_each_field(line, [&](std::string_view f) {
        double v;
        if (!fb::parse_double(f, v)) {
            ok = false;
            return false;
        }
        if (count < 3)
            out[count] = v;
        ++count;
        return true;
    });
    return ok && count >= min;
}

// ---- Ins 0 ----------------------------------------------------------------------------

RawPattern read_free(const Lines& lines)
{
    // The line count stands for "no header found" until the loop sets a real index.
    std::size_t header = lines.size();
    int seen = 0;
    double ti = 0, step = 0;
    qsizetype n = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!line.empty() && is_comment_start(line[0]))
            continue;
        // Comment lines are skipped before this count and so do not use up the seven lines; blank
        // and title lines do.
        if (++seen > 7)
            break;
        if (fb::starts_with_nocase(line, "bank")) {
            // The Argonne variant: the count among characters 5-41, T_i and step in 47-90.
            std::vector<double> a, b;
            fb::for_each_field(fb::columns(line, 5, 41), [&](std::string_view f) {
                double v;
                if (a.size() < 2 && fb::parse_double(f, v))
                    a.push_back(v);
            });
            fb::for_each_field(fb::columns(line, 47, 90), [&](std::string_view f) {
                double v;
                if (b.size() < 2 && fb::parse_double(f, v))
                    b.push_back(v);
            });
            // The second number is the count; the first is collected just to be stepped over. In
            // "BANK 1 2000 ..." a holds 1 and 2000, so 2000 points are read.
            const auto count = a.size() == 2 ? text::checked_int(a[1]) : std::nullopt;
            if (!count || *count < 1 || b.size() < 2)
                refuse(QStringLiteral("This file's BANK line does not hold the point count and range Ins=0's "
                                      "Argonne variant expects."));
            n = *count;
            ti = b[0];
            step = b[1];
            header = i;
            break;
        }
        double r[3];
        if (leading_numbers(line, 3, r)) {
            // Three numbers that make no range, for example with a step of 0, do not end the
            // search, so a title that happens to begin with numbers can be passed over.
            if (const auto count = range_count(r[0], r[1], r[2])) {
                ti = r[0];
                step = r[1];
                n = *count;
                header = i;
                break;
            }
        }
    }
    if (header == lines.size())
        refuse(QStringLiteral("Could not find a T_i/step/T_f line in the first 7 lines of this file."));
    RawPattern out;
    out.title = title_of(lines, 0, header);
    // The count is the file's own claim, so the reservation is capped at about a million values; a
    // longer pattern simply grows the list.
    out.y.reserve(std::min<qsizetype>(n, 1 << 20));
    for (std::size_t i = header + 1; i < lines.size() && out.y.size() < n; ++i) {
        bool bad = false;
        fb::for_each_field(lines[i], [&](std::string_view f) {
            double v;
            if (!fb::parse_double(f, v)) {
                bad = true;
                return false;
            }
            out.y << v;
            // Stops in the middle of a line once n values are in, so whatever follows the last
            // expected intensity is not looked at. Before that point any text is refused, comment
            // lines included.
            return out.y.size() < n;
        });
        if (bad)
            refuse(QStringLiteral("Line %1 holds text where Ins=0 expects an intensity.").arg(i + 1));
    }
    if (out.y.size() < n)
        refuse(QStringLiteral("This file has fewer intensities than its own T_i/step/T_f line calls for."));
    out.x = stepped(ti, step, n);
    out.sigma = sqrt_abs(out.y);
    return out;
}

// ---- Ins 1, 3 and 6: (weight, intensity) pairs ------------------------------------------

void weighted(RawPattern& out, const std::vector<double>& pairs, qsizetype n)
{
    out.y = QList<double>(n);
    out.sigma = QList<double>(n);
    double* py = out.y.data();
    double* ps = out.sigma.data();
    for (qsizetype i = 0; i < n; ++i) {
        double w = pairs[std::size_t(2 * i)];
        double y = pairs[std::size_t(2 * i + 1)];
        // A weight of 0 is read as a single measurement, which also keeps the division below from
        // dividing by zero.
        if (w == 0)
            w = 1;
        // A weight counts the measurements summed into a point; one below zero has no
        // reading, and sigma = sqrt(y / w) would be no number.
        if (w < 0)
            refuse(QStringLiteral("Point %1 has a negative weight (%2), which gives no standard deviation.")
                       .arg(i + 1)
                       .arg(w));
        // An intensity at or near zero, or below it, is stored as 1, so the point gets a sigma
        // above zero instead of 0 or NaN.
        if (y <= 1e-5)
            y = 1;
        py[i] = y;
        ps[i] = std::sqrt(y / w);
    }
}

RawPattern read_ins1(const Lines& lines)
{
    double r[3];
    if (lines.empty() || !leading_numbers(lines[0], 3, r))
        refuse(QStringLiteral("Ins=1 expects T_i, step, T_f on the first line."));
    const auto n = range_count(r[0], r[1], r[2]);
    if (!n)
        refuse(QStringLiteral("Ins=1's first line does not describe a real range."));
    std::vector<double> pairs;
    // Each pair takes 2 + 6 characters, ten to a line of 80. A weight left blank is not a number
    // and stops the read, which then falls short of the count and is refused.
    if (fixed_groups(lines, 1, {2, 6}, *n, pairs) < *n)
        refuse(QStringLiteral("This file has fewer (weight, intensity) pairs than its own T_i/step/T_f line calls for."));
    RawPattern out;
    out.x = stepped(r[0], r[1], *n);
    weighted(out, pairs, *n);
    return out;
}

RawPattern read_ins3(const Lines& lines)
{
    if (lines.size() < 5)
        refuse(QStringLiteral("Ins=3 file is too short to hold its header."));
    RawPattern out;
    out.title = fb::latin1(fb::trimmed(fb::columns(lines[1], 2, 19)));
    if (out.title.isEmpty())
        out.title = fb::latin1(fb::trimmed(lines[1]));
    double numbers[10];
    for (int k = 0; k < 10; ++k) {
        // The ten fields are 8 characters wide with one character between them: 24-31, 33-40 and
        // so on to 105-112. All ten must be numbers, though just the first (T_i) and the seventh
        // at 78-85 (the step) are used below.
        const int first = 24 + 9 * k;
        if (!field_number(fb::columns(lines[3], first, first + 7), numbers[k]))
            refuse(QStringLiteral("Ins=3's 4th line does not hold the 12 instrument numbers this format expects."));
    }
    const auto count = fb::truncated_int(fb::trimmed(fb::columns(lines[4], 1, 4)));
    if (!count || *count < 1)
        refuse(QStringLiteral("Ins=3's 5th line does not give a point count."));
    const qsizetype n = *count;
    std::vector<double> pairs;
    // Here the intensity takes 8 characters, not the 6 of Ins 1 and 6, and the data begins on the
    // sixth line.
    if (fixed_groups(lines, 5, {2, 8}, n, pairs) < n)
        refuse(QStringLiteral("This file has fewer (weight, intensity) pairs than its own point-count line calls for."));
    out.x = stepped(numbers[0], numbers[6], n);
    weighted(out, pairs, n);
    return out;
}

RawPattern read_ins6(const Lines& lines)
{
    if (lines.size() < 4)
        refuse(QStringLiteral("Ins=6 file is too short to hold its header."));
    double step = 0, ti = 0;
    if (!field_number(fb::columns(lines[1], 17, 24), step) || !field_number(fb::columns(lines[2], 1, 8), ti))
        refuse(QStringLiteral("Ins=6's step/thmin columns (line 2 chars 17-24, line 3 chars 1-8) do not hold numbers."));
    std::vector<double> pairs;
    // This format declares no count, so pairs are read until the data ends or a field is no
    // number, and the loop below looks for the end marker.
    const qsizetype got = fixed_groups(lines, 4, {2, 6}, std::numeric_limits<qsizetype>::max(), pairs);
    RawPattern out;
    out.title = fb::latin1(fb::trimmed(lines[0]));
    for (qsizetype i = 0; i < got; ++i) {
        // The weight of the pair is read but not used: sigma comes from the intensity alone,
        // unlike Ins 1 and 3.
        double y = pairs[std::size_t(2 * i + 1)];
        // The marker is compared with a small tolerance and tested before the replacement of low
        // intensities, which would otherwise turn -1000 into a valid point of 1.
        if (std::abs(y + 1000) <= 0.001)
            break;  // the end marker
        if (y <= 1e-5)
            y = 1;
        out.y << y;
    }
    if (out.y.size() < 4)
        refuse(QStringLiteral("Found fewer than four intensities before Ins=6's end marker (or none at all)."));
    out.x = stepped(ti, step, out.y.size());
    out.sigma = sqrt_abs(out.y);
    return out;
}

// ---- Ins 8 ----------------------------------------------------------------------------

RawPattern read_ins8(const Lines& lines)
{
    if (lines.size() < 3)
        refuse(QStringLiteral("Ins=8 file is too short to hold its header."));
    double r[3];
    if (!leading_numbers(lines[2], 3, r))
        refuse(QStringLiteral("Ins=8 expects T_i, step, T_f on its third line."));
    if (r[1] == 0)
        refuse(QStringLiteral("Ins=8's third line gives a step of 0."));
    // The margin is 0.005 of a step, not the half step of range_count: a range of 10.6 steps gives
    // 11 points here and would give 12 there. The small margin still catches a quotient that
    // rounding left just under a whole number.
    const double c = std::floor((r[2] - r[0]) / r[1] + 1.005);
    // Written as a negated comparison so that a NaN from the division is refused too; an infinite
    // count is caught by the next test, before the cast.
    if (!(c >= 20))
        refuse(QStringLiteral("Ins=8 refuses a pattern with fewer than 20 points, the same floor Tessorak's own reader uses."));
    if (c > double(std::numeric_limits<int>::max()))
        refuse(QStringLiteral("This file has fewer intensity values than its own T_i/step/T_f line calls for."));
    const qsizetype n = qsizetype(c);
    std::vector<double> y;
    if (fixed_groups(lines, 3, {8}, n, y) < n)
        refuse(QStringLiteral("This file has fewer intensity values than its own T_i/step/T_f line calls for."));
    RawPattern out;
    out.title = fb::latin1(fb::trimmed(lines[0]));
    out.x = stepped(r[0], r[1], n);
    out.y = QList<double>(y.begin(), y.end());
    out.sigma = sqrt_abs(out.y);
    return out;
}

// ---- Ins 10 ---------------------------------------------------------------------------

RawPattern read_ins10(const Lines& lines)
{
    double fac_x = 1, fac_y = 1;
    const std::size_t header_end = std::min<std::size_t>(6, lines.size());
    for (std::size_t i = 0; i < header_end; ++i) {
        const std::string_view t = fb::trimmed(lines[i]);
        // The word must stand alone: "INTER 1.0 0.01" is taken, "Interval" is not. INTER with
        // nothing after it gets past this test and is refused for its lack of factors.
        if (!fb::starts_with_nocase(t, "inter") || (t.size() > 5 && !fb::is_blank(t[5])))
            continue;
        double f[2];
        if (!leading_numbers(t.substr(5), 2, f))
            refuse(QStringLiteral("Ins=10's INTER line does not give its two scale factors as numbers."));
        fac_x = f[0];
        fac_y = f[1];
    }
    RawPattern out;
    out.title = title_of(lines, 0, header_end);
    // A line gives at most one row, so the line count is enough capacity.
    Columns3 rows(qsizetype(lines.size()));
    for (std::size_t i = 6; i < lines.size(); ++i) {
        const char c = fb::first_char(lines[i]);
        if (c == 0 || is_comment_start(c))
            continue;
        double v[3];
        int count = 0;
        // Rows that are not plain numbers are passed over here, whereas Ins 14 refuses them.
        if (!numeric_row(lines[i], 2, v, count))
            continue;
        const double x = v[0] * fac_x;
        const double y = v[1] * fac_y;
        // Without a third column the counts' own deviation, of the intensity as scaled.
        const double s = count >= 3 ? v[2] * fac_y : (y > 0 ? std::sqrt(y) : 0.0);
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(s))
            refuse(QStringLiteral("Line %1 holds a value too large to be a number once scaled by the INTER factors.")
                       .arg(i + 1));
        // Drops filler rows of zeros. The test uses the scaled values, and a point at x = 0 stays
        // when its intensity or sigma reaches 1e-5.
        if (std::abs(x) < 1e-5 && y < 1e-5 && s < 1e-5)
            continue;
        rows.add(x, y, s);
    }
    rows.into(out);
    if (out.x.size() < 2)
        refuse(QStringLiteral("Found fewer than two X/Y rows after Ins=10's six header lines."));
    return out;
}

// ---- Ins 12 ---------------------------------------------------------------------------

RawPattern read_ins12(const Lines& lines, int bank, bool tof)
{
    RawPattern out;
    const std::size_t head = std::min<std::size_t>(7, lines.size());
    out.title = title_of(lines, 0, head);
    std::size_t at = lines.size();
    for (std::size_t i = 0; i < head; ++i) {
        if (fb::starts_with_nocase(fb::trimmed(lines[i]), "bank")) {
            at = i;
            break;
        }
    }
    if (at == lines.size())
        refuse(QStringLiteral("No BANK line found in the first 7 lines of this file."));
    // Another bank number is refused, since the search above stops at the first BANK line and
    // would otherwise return that bank under the wrong number.
    if (bank != 1)
        refuse(QStringLiteral("Reading a specific bank of a multi-bank GSAS Ins=12 file is not grounded against a "
                              "real example yet - only bank 1 is read."));
    std::vector<std::string_view> items;
    // Fields are counted from after the word BANK. In "BANK 1 2000 200 CONST 1000 5 0 0 ESD", item
    // 1 is the channel count, item 3 the binning, items 4 to 7 the coefficients and item 8 the
    // data type.
    fb::for_each_field(fb::columns(lines[at], 5, 80), [&](std::string_view f) { items.push_back(f); });
    if (items.size() < 5)
        refuse(QStringLiteral("This BANK line does not hold enough fields."));
    const auto nchan = fb::truncated_int(items[1]);
    if (!nchan || *nchan < 1)
        refuse(QStringLiteral("This BANK line's channel count is not a positive number."));
    const QString bintyp = fb::latin1(items[3]).toUpper();
    double bcoef[4] = {0, 0, 0, 0};
    // Coefficients missing at the end of the line stay 0. The type is found by position, so "CONST
    // 1000 5 ESD" is refused with ESD as coefficient 3, not read as a type.
    for (std::size_t k = 0; k < 4 && 4 + k < items.size(); ++k)
        if (!fb::parse_double(items[4 + k], bcoef[k]))
            refuse(QStringLiteral("BANK coefficient %1 ('%2') is not a number.").arg(k + 1).arg(fb::latin1(items[4 + k])));
    const QString type = items.size() > 8 ? fb::latin1(items[8]).toUpper() : QStringLiteral("STD");
    if (bintyp != QLatin1String("CONST") && bintyp != QLatin1String("RALF"))
        refuse(QStringLiteral("BANK binning type '%1' is not one Tessorak itself reads for a GSAS file.").arg(bintyp));
    if (type != QLatin1String("STD") && type != QLatin1String("ESD") && type != QLatin1String("ALT"))
        refuse(QStringLiteral("BANK data type '%1' is not one Tessorak itself reads for a GSAS file.").arg(type));
    const qsizetype n = *nchan;
    const std::size_t data = at + 1;

    if (type == QLatin1String("STD") || type == QLatin1String("ESD")) {
        if (bintyp != QLatin1String("CONST"))
            refuse(QStringLiteral("Tessorak only reads BINTYP=CONST for a %1 GSAS file.").arg(type));
        // Constant-wavelength files give start and step in hundredths of a degree: 1000 and 5
        // become 10 and 0.05. Time-of-flight values are taken as they are.
        const double divisor = tof ? 1 : 100;
        std::vector<double> values;
        if (type == QLatin1String("STD")) {
            if (fixed_groups(lines, data, {8}, n, values) < n)
                refuse(QStringLiteral("Fewer intensity values than this BANK's own channel count."));
            out.y = QList<double>(values.begin(), values.end());
            out.sigma = sqrt_abs(out.y);
        } else {
            // Intensity and esd are read as 2n single fields of 8 characters, not as n pairs, so a
            // pair may begin on one line and end on the next.
            if (fixed_groups(lines, data, {8}, 2 * n, values) < 2 * n)
                refuse(QStringLiteral("Fewer (intensity, esd) values than this BANK's own channel count."));
            out.y = QList<double>(n);
            out.sigma = QList<double>(n);
            for (qsizetype i = 0; i < n; ++i) {
                out.y.data()[i] = values[std::size_t(2 * i)];
                out.sigma.data()[i] = values[std::size_t(2 * i + 1)];
            }
        }
        out.x = stepped(bcoef[0] / divisor, bcoef[1] / divisor, n);
        return out;
    }

    std::vector<double> triples;
    // An ALT record is 20 characters: 8 for x, 7 for y and 5 for the esd. The x is stored in units
    // of 1/32, so 32000 stands for 1000. The coefficients of the BANK line play no part here.
    if (fixed_groups(lines, data, {8, 7, 5}, n, triples) < n)
        refuse(QStringLiteral("Fewer x/y/esd triples than this BANK's own channel count."));
    Columns3 rows(n);
    for (qsizetype i = 0; i < n; ++i)
        rows.add(triples[std::size_t(3 * i)] / 32, triples[std::size_t(3 * i + 1)], triples[std::size_t(3 * i + 2)]);
    rows.into(out);
    if (bintyp == QLatin1String("RALF")) {
        // Counts per unit time: each channel divided by its width (the last has none).
        const double* x = out.x.constData();
        for (qsizetype i = 0; i + 1 < n; ++i)
            if (x[i + 1] - x[i] == 0)
                refuse(QStringLiteral("This BANK's scattering-variable column repeats a value, so RALF's "
                                      "counts-per-unit-time rescale cannot divide by its spacing."));
        double* y = out.y.data();
        double* sigma = out.sigma.data();
        for (qsizetype i = 0; i + 1 < n; ++i) {
            const double dx = x[i + 1] - x[i];
            // The spacing comes from x, which this loop leaves untouched: 50 counts in a channel
            // 10 wide give 5000. The loop before it has already ruled out a spacing of zero.
            y[i] = 1000 * y[i] / dx;
            sigma[i] = 1000 * sigma[i] / dx;
            if (!std::isfinite(y[i]) || !std::isfinite(sigma[i]))
                refuse(QStringLiteral("Channel %1's counts per unit time are too large to be a number.").arg(i + 1));
        }
        // The last channel was not rescaled and would stand on another scale than its neighbours.
        // All three columns must lose it together to stay the same length.
        out.x.removeLast();
        out.y.removeLast();
        out.sigma.removeLast();
    }
    return out;
}

// ---- Ins 14 ---------------------------------------------------------------------------

RawPattern read_ins14(const Lines& lines, int bank)
{
    static const QRegularExpression FAC_Y_RE(QStringLiteral("fac_y\\s+(\\S+)"), QRegularExpression::CaseInsensitiveOption);
    RawPattern out;
    // The factor used when no comment line gives one.
    double fac_y = 1000;
    bool titled = false;
    std::size_t open = lines.size();
    std::size_t close = lines.size();
    int banks = 0;
    // A bank binned RALF whose header says its y holds counts multiplied by the bin widths
    // (as data reduction writes time-of-flight banks) is read as counts per unit time.
    bool bin_width_counts = false;
    // The whole file is read even after the wanted bank is found, so a fac_y or bin-width comment
    // counts wherever it stands, and the last fac_y given applies.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view t = fb::trimmed(lines[i]);
        if (!t.empty() && t[0] == '#') {
            if (fb::contains_nocase(t, "multiplied by the bin width"))
                bin_width_counts = true;
            if (fb::contains_nocase(t, "fac_y")) {
                const auto m = FAC_Y_RE.match(fb::latin1(t));
                if (m.hasMatch()) {
                    const auto v = text::parse_number(m.capturedView(1));
                    if (!v)
                        refuse(QStringLiteral("The fac_y value '%1' is not a number.").arg(m.captured(1)));
                    fac_y = *v;
                }
            }
            // Comment lines end here, so they become neither the title nor a BANK line, even when
            // they mention a bank.
            continue;
        }
        if (!titled && !t.empty()) {
            out.title = fb::latin1(t);
            titled = true;
        }
        if (fb::starts_with_nocase(t, "bank")) {
            ++banks;
            // Banks are counted by their order in the file; the number written on the BANK line is
            // not read. With bank = 2 the section runs from the second BANK line to the third, or
            // to the end of the file if there is none.
            if (banks == bank)
                open = i;
            else if (banks == bank + 1 && open < lines.size() && close == lines.size())
                close = i;
        }
    }
    if (open == lines.size())
        refuse(QStringLiteral("Could not find BANK section %1.").arg(bank));
    // A bank written in fixed-width columns (FXYE) can run a wide y into its x with no blank
    // between: such a row is cut at the columns the bank's other rows show, where every
    // separated row ends its first three fields at the same places.
    std::optional<std::array<std::size_t, 3>> column_ends;
    bool columns_agree = true;
    for (std::size_t i = open + 1; i < close && columns_agree; ++i) {
        const char c = fb::first_char(lines[i]);
        if (c == 0 || is_comment_start(c))
            continue;
        std::array<std::size_t, 3> ends{};
        int k = 0;
        fb::for_each_field(lines[i], [&](std::string_view f) {
            // A field is a view into its line, so the pointer difference gives the offset just
            // past the field's last character.
            ends[std::size_t(k)] = std::size_t(f.data() + f.size() - lines[i].data());
            return ++k < 3;
        });
        // A row whose numbers have run together shows fewer than three fields and says nothing
        // about the columns, so it neither sets the ends nor upsets them.
        if (k < 3)
            continue;
        if (!column_ends)
            column_ends = ends;
        else if (*column_ends != ends)
            columns_agree = false;
    }
    // Rows that end at different places mean free-format data, where cutting by column could split
    // a number in two and give plausible but false values.
    if (!columns_agree)
        column_ends.reset();
    const auto by_columns = [&](std::string_view line, double* v) {
        if (!column_ends)
            return false;
        std::size_t from = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // The third field runs to the end of the line.
            const std::size_t to = k == 2 ? line.size() : (*column_ends)[k];
            // With ends at 10, 20 and 30, x is cut from characters 0-9, y from 10-19 and the esd
            // from 20 on. A line too short for this, or a piece that is no number, makes the whole
            // cut fail.
            if (from >= to || to > line.size() || !fb::parse_double(fb::trimmed(line.substr(from, to - from)), v[k]))
                return false;
            from = to;
        }
        return true;
    };
    Columns3 rows(qsizetype(close - open));
    for (std::size_t i = open + 1; i < close; ++i) {
        const char c = fb::first_char(lines[i]);
        if (c == 0 || is_comment_start(c))
            continue;
        double v[3];
        int count = 0;
        // A row that is neither x, y and esd nor cut so by the columns is named: passing over
        // it would take the points on either side of it for neighbours.
        if (!numeric_row(lines[i], 3, v, count) && !by_columns(lines[i], v))
            refuse(QStringLiteral("Line %1, inside BANK section %2, cannot be read as x, y and esd: '%3'.")
                       .arg(i + 1)
                       .arg(bank)
                       .arg(fb::latin1(fb::trimmed(lines[i]))));
        // Numbers near 1.5E+308 read well but do not survive the scale: an infinite
        // intensity would leave the plot with no range to draw.
        const double y = v[1] * fac_y;
        const double sigma = v[2] * fac_y;
        if (!std::isfinite(y) || !std::isfinite(sigma))
            refuse(QStringLiteral("Line %1 holds an intensity or esd too large to be a number once scaled by fac_y.")
                       .arg(i + 1));
        rows.add(v[0], y, sigma);
    }
    rows.into(out);
    if (out.x.size() < 2)
        refuse(QStringLiteral("BANK section %1 does not hold enough x/y/esd triples.").arg(bank));
    bool ralf = false;
    fb::for_each_field(lines[open], [&](std::string_view f) { ralf = ralf || fb::latin1(f).toUpper() == QLatin1String("RALF"); });
    // Both signs are needed. A RALF bank without the bin-width comment is taken to hold rates
    // already, and dividing it again would distort the intensities.
    if (ralf && bin_width_counts) {
        // As Ins 12's RALF banks: each channel's counts divided by its width, the step to the
        // next channel; the last channel has none and is dropped.
        const qsizetype n = out.x.size();
        const double* x = out.x.constData();
        double* y = out.y.data();
        double* sigma = out.sigma.data();
        for (qsizetype i = 0; i + 1 < n; ++i) {
            const double dx = x[i + 1] - x[i];
            if (dx == 0)
                refuse(QStringLiteral("This BANK's scattering-variable column repeats a value, so RALF's "
                                      "counts-per-unit-time rescale cannot divide by its spacing."));
            // No factor of 1000 appears here, unlike in Ins 12, because fac_y has been applied
            // already: 0.5 with the default factor is 500, and a width of 5 gives 100.
            y[i] /= dx;
            sigma[i] /= dx;
        }
        out.x.removeLast();
        out.y.removeLast();
        out.sigma.removeLast();
        // Checked a second time because the dropped channel can leave a bank of two rows with a
        // single point.
        if (out.x.size() < 2)
            refuse(QStringLiteral("BANK section %1 does not hold enough x/y/esd triples.").arg(bank));
    }
    return out;
}

} // namespace

// The names also appear in refusals, so a number without a name of its own gets a text that shows
// the number.
QString describe(int ins)
{
    switch (ins) {
    case 0: return QStringLiteral("Free format");
    case 1: return QStringLiteral("K4M/K7N (original Rietveld-Hewat format)");
    case 3: return QStringLiteral("QRN K4R/K90");
    case 6: return QStringLiteral("K4M/K7N standard (K4MSUM/K7NSUM)");
    case 8: return QStringLiteral("DMC at Paul Scherrer Institute");
    case 10: return QStringLiteral("X, Y, Sigma with header lines");
    case 12: return QStringLiteral("GSAS standard data file");
    case 14: return QStringLiteral("ISIS multi-bank (GSAS-style .gss)");
    default: return QStringLiteral("Unknown (Ins=%1)").arg(ins);
    }
}

// The bank matters to Ins 12 and 14 and tof to Ins 12; the other readers ignore them. The line
// views point into bytes, which the caller keeps alive during the call.
RawPattern read_bytes(const QByteArray& bytes, int ins, int bank, bool tof)
{
    if (!SUPPORTED.contains(ins))
        refuse(QStringLiteral("%1 is not a data format this editor can read yet.").arg(describe(ins)));
    const Lines lines = split(bytes);
    RawPattern out;
    switch (ins) {
    case 0: out = read_free(lines); break;
    case 1: out = read_ins1(lines); break;
    case 3: out = read_ins3(lines); break;
    case 6: out = read_ins6(lines); break;
    case 8: out = read_ins8(lines); break;
    case 10: out = read_ins10(lines); break;
    case 12: out = read_ins12(lines, bank, tof); break;
    // Ins 14 is the default branch, so a number added to SUPPORTED without a case of its own would
    // be read as Ins 14.
    default: out = read_ins14(lines, bank); break;
    }
    // Every value read is finite, but a stepped x or a scaled value can still run past the
    // largest number, or a quotient be none; whatever reads the pattern assumes finite points.
    for (const QList<double>* values : {&out.x, &out.y, &out.sigma})
        for (qsizetype i = 0; i < values->size(); ++i)
            if (!std::isfinite((*values)[i]))
                refuse(QStringLiteral("Point %1 of this file does not give a finite number.").arg(i + 1));
    out.ins = ins;
    return out;
}

RawPattern read(const QString& path, int ins, int bank, bool tof)
{
    // Tested before the file is opened, so an unsupported format is reported as such even when the
    // path cannot be read.
    if (!SUPPORTED.contains(ins))
        refuse(QStringLiteral("%1 is not a data format this editor can read yet.").arg(describe(ins)));
    QByteArray bytes;
    try {
        bytes = fb::read_file(path);
    } catch (const fb::FileError& e) {
        // Turned into the same exception as a format error, so a caller handles an unreadable file
        // and unreadable contents in one place.
        refuse(QStringLiteral("Could not read %1: %2").arg(path, e.message()));
    }
    return read_bytes(bytes, ins, bank, tof);
}

} // namespace edit_orvel::core::raw_data
