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
    // A multi-pattern file of time-of-flight banks: each bank's Job, its background and
    // geometry row, its TOF range, its zero-shift and TOF-vs-d row, and its phases' profile
    // blocks (Gaussian and Lorentzian widths, rise and decay constants) as a TOF instrument
    // writes them, instead of constant-wavelength rows.
    bool time_of_flight = false;
};

// A control file with the given shape, as lines.
QStringList generate_qcf(const GeneratorOptions& options);

// A control file of about `target_lines` lines: phases are added until it is reached.
QStringList generate_qcf_of_size(int target_lines, int patterns = 2);

// A control file of about `target_lines` lines made the way large files are made by hand: a
// multi-pattern file of `patterns` banks, each with its background points table and its
// excluded regions, written out again and again, so that every copy brings its own tables,
// regions, declaration rows and phases.
// The banks are time-of-flight ones, as in the real files made that way.
QStringList generate_repeated_banks(int target_lines, int patterns = 5);

// A generated control file of 376 lines of the shape a real five-bank time-of-flight run has:
// one phase of a dozen atoms refined against five banks, each bank with its own background
// table of 33 points, two excluded regions, its range and its TOF-vs-d row; its title says it
// was generated. Its lines carry the real file's trailing blanks, so that it has the real
// file's bytes too: 19,865, its lines joined by line feeds.
QStringList generate_five_bank_tof();

// `copies` copies of generate_five_bank_tof one after the other (133 make 50,008 lines):
// a generated large file made as large files are made by hand, from a real one.
QStringList generate_five_bank_tof_copies(int copies = 133);

// A control file of four phases in which one atom's codes row is a single line of `tokens`
// tokens "0.00" (200,000 make a line of 1 MB); with `comment`, that line is a comment instead.
// Answers the lines and, in `long_line`, the number of that line.
QStringList generate_long_line(int tokens, bool comment, int* long_line = nullptr);

} // namespace edit_orvel::bench
