// A generator of large synthetic pattern files (".prf" tables and ".plt" snapshots) for
// the benchmarks and the large-file tests.
#pragma once

#include <QByteArray>

namespace edit_orvel::bench {

struct PatternFileOptions {
    long long rows = 1000;        // data rows
    long long reflections = 100;  // reflection rows, spread over the phases
    int phases = 2;
    bool background = true;       // a fifth (background) column on every row
    int excluded_regions = 1;
    bool truncate_last_row = false;  // snapshots: the last data row cut short
};

// The values of data row i as the generator writes them (x to five decimals, the
// intensities exact in binary).
struct GeneratedRow {
    double x, yobs, ycalc, diff, backg;
};
GeneratedRow generated_row(long long i, long long rows);
// Position and phase of reflection j (each phase's positions ascending).
double generated_reflection_position(long long j, long long reflections);

// A tabular powder pattern file; the reflections follow the data rows.
QByteArray generate_prf(const PatternFileOptions& options);
// A live snapshot of pattern 1 at cycle 3.
QByteArray generate_plt(const PatternFileOptions& options);

} // namespace edit_orvel::bench
