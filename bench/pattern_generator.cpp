// Deterministic pattern files: row i and reflection j depend on i and j alone.
#include "pattern_generator.h"

#include <cstdio>
#include <string>

namespace edit_orvel::bench {

namespace {

// Row x runs from 5 to 155, both ends included. Reflection positions are laid out from the same
// two values, so they stay inside the range of the rows.
constexpr double X_FIRST = 5.0;
constexpr double X_SPAN = 150.0;

// Without the background the fifth column is left out altogether, not written as zero. The widths
// are minimums: a full row is 11 + 4 * 12 characters and a newline, the 60 bytes a row that the
// callers reserve.
void append_row(std::string& out, const GeneratedRow& r, bool background)
{
    char buf[128];
    const int n = background
        ? std::snprintf(buf, sizeof buf, "%11.5f%12.2f%12.2f%12.2f%12.2f\n", r.x, r.yobs, r.ycalc, r.diff, r.backg)
        : std::snprintf(buf, sizeof buf, "%11.5f%12.2f%12.2f%12.2f\n", r.x, r.yobs, r.ycalc, r.diff);
    out.append(buf, std::size_t(n));
}

} // namespace

GeneratedRow generated_row(long long i, long long rows)
{
    GeneratedRow r{};
    // Rounded to the five decimals written, so that a reader's value can be compared.
    char buf[64];
    // The last row lands on 155, hence rows - 1: with 4 rows, row 1 is at 5 + 150 / 3 = 55. A
    // single row divides by 1 and sits at 5.
    std::snprintf(buf, sizeof buf, "%.5f", X_FIRST + X_SPAN * double(i) / double(rows > 1 ? rows - 1 : 1));
    r.x = std::strtod(buf, nullptr);
    // The values are multiples of 0.25, so the two decimals written lose nothing. Row 10 gives
    // yobs 1010.5, ycalc 1008, diff 2.5 and backg 105.
    r.yobs = 1000.0 + double(i % 977) + 0.25 * double(i % 4);
    r.ycalc = r.yobs - double(i % 7) + 0.5;
    r.diff = r.yobs - r.ycalc;
    r.backg = 100.0 + 0.5 * double(i % 13);
    return r;
}

double generated_reflection_position(long long j, long long reflections)
{
    char buf[64];
    // Dividing by the full count keeps the positions from 5.5 up to at most 154.5. With 100
    // reflections the step is 1.49, so reflection 1 is at 6.99.
    std::snprintf(buf, sizeof buf, "%.4f", X_FIRST + 0.5 + (X_SPAN - 1.0) * double(j) / double(reflections > 0 ? reflections : 1));
    return std::strtod(buf, nullptr);
}

QByteArray generate_prf(const PatternFileOptions& o)
{
    std::string out;
    out.reserve(std::size_t(o.rows * 60 + o.reflections * 50 + 1024));
    out += "Generated pattern for benchmarks\n";
    char buf[256];
    std::snprintf(buf, sizeof buf, "%4d%8lld%10.5f%10.5f\n", o.phases, o.rows, 1.5406, 0.0);
    out += buf;
    for (int p = 0; p < o.phases; ++p) {
        std::snprintf(buf, sizeof buf, "%6lld", o.reflections / o.phases);
        out += buf;
    }
    for (int p = 0; p < o.phases; ++p)
        out += "     0";
    std::snprintf(buf, sizeof buf, "%6d\n", o.excluded_regions);
    out += buf;
    for (int e = 0; e < o.excluded_regions; ++e) {
        std::snprintf(buf, sizeof buf, "%10.2f%10.2f\n", X_FIRST + 10.0 * e, X_FIRST + 10.0 * e + 1.0);
        out += buf;
    }
    out += "  2Theta     Yobs      Ycal     Yobs-Ycal    Backg   Posr   (hkl)   K\n";
    for (long long i = 0; i < o.rows; ++i)
        append_row(out, generated_row(i, o.rows), o.background);
    for (long long j = 0; j < o.reflections; ++j) {
        // Reflections are dealt to the phases in turn, which needs at least one phase. The indices
        // are the decimal digits of j, lowest first: j = 123 gives 3 2 1, and they repeat after
        // 1000.
        const int phase = int(j % o.phases) + 1;
        std::snprintf(buf, sizeof buf, "%11.4f        (%3lld%3lld%3lld)  %3d%3d :%3d\n",
                      generated_reflection_position(j, o.reflections), j % 10, (j / 10) % 10, (j / 100) % 10, 0, 1, phase);
        out += buf;
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray generate_plt(const PatternFileOptions& o)
{
    std::string out;
    out.reserve(std::size_t(o.rows * 60 + o.reflections * 50 + 1024));
    out += " Input control file: generated.qcf\n";
    out += " OBS-CALC Pattern #  1 at CYCLE:    3\n";
    for (long long i = 0; i < o.rows; ++i) {
        // The cut row keeps only a shortened x and its newline; the reflection list still follows
        // it.
        if (o.truncate_last_row && i == o.rows - 1) {
            out += "  154.99\n";
            break;
        }
        append_row(out, generated_row(i, o.rows), o.background);
    }
    out += " REFLECTION LIST\n";
    char buf[128];
    for (long long j = 0; j < o.reflections; ++j) {
        std::snprintf(buf, sizeof buf, "%10.4f%4lld  (%3lld%3lld%3lld)%4d%4d\n",
                      generated_reflection_position(j, o.reflections), j % o.phases + 1, j % 10, (j / 10) % 10,
                      (j / 100) % 10, 0, 1);
        out += buf;
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

} // namespace edit_orvel::bench
