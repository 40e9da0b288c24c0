// A generator of large synthetic control files for the benchmarks.
#pragma once

#include <QStringList>

namespace edit_orvel::bench {

struct GeneratorOptions {
    int patterns = 1;            // more than one writes the multi-pattern layout
    int phases = 4;
    int atoms_per_phase = 20;
    int background_points = 40;
    int excluded_regions = 2;
};

// A control file with the given shape, as lines.
QStringList generate_qcf(const GeneratorOptions& options);

// A control file of about `target_lines` lines: phases are added until it is reached.
QStringList generate_qcf_of_size(int target_lines, int patterns = 2);

// A control file of about `target_lines` lines made the way large files are made by hand: a
// multi-pattern file of `patterns` banks, each with its background points table and its
// excluded regions, written out again and again, so that every copy brings its own tables,
// regions, declaration rows and phases.
QStringList generate_repeated_banks(int target_lines, int patterns = 5);

} // namespace edit_orvel::bench
