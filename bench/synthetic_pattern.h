// Synthetic refined powder patterns as records, for the plot's benchmarks, tests and
// pictures: peaks of three phases over a curved background, with counting noise.
#pragma once

#include "core/prf.h"

namespace edit_orvel::bench {

struct SyntheticPatternOptions {
    long long points = 4000;
    long long ticks_per_phase = 40;  // reflections of each phase
    int phases = 3;
    int peaks_per_phase = 40;        // of those, how many get a peak in the profile
    double x_first = 5.0;
    double x_last = 120.0;
    bool background = true;
    bool excluded = true;            // (x_first - 2, 8), (58, 60) and (117, x_last + 2)
    bool tof = false;
};

// A powder record as the pattern-file reader makes it: two_theta, yobs, ycalc, ydiff,
// backg, bragg and bragg_hkl per phase, phases "1".., exclusions and the excluded mask.
core::prf::PatternData synthetic_powder(const SyntheticPatternOptions& options = {});

// A single-crystal record of `reflections` reflections with sigma and hkl texts.
core::prf::PatternData synthetic_mono(long long reflections = 300);

} // namespace edit_orvel::bench
