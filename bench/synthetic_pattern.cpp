// Synthetic refined powder patterns: deterministic, with nothing read from disk.
#include "synthetic_pattern.h"

#include <algorithm>
#include <cmath>

namespace edit_orvel::bench {

namespace {

// A small deterministic generator of uniform numbers in [0, 1).
struct Lcg {
    // The whole sequence follows from this value, so a fixed seed gives the same pattern on every
    // run.
    unsigned long long state;
    double next()
    {
        // The product wraps modulo 2^64, which unsigned arithmetic defines. The top 53 bits are
        // then scaled by 2^-53, so the result fits a double exactly and stays below 1.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double normal()
    {
        // Box-Muller: two uniform draws make one normal value. The floor keeps log() away from
        // zero and limits the result to about 7.4 in size.
        const double u = std::max(next(), 1e-12);
        const double v = next();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

} // namespace

core::prf::PatternData synthetic_powder(const SyntheticPatternOptions& o)
{
    core::prf::PatternData d;
    d.title = QStringLiteral("Synthetic pattern, %1 phases").arg(o.phases);
    // The option changes only this label; grid, peak widths and noise are computed the same way
    // for both.
    d.axis_type = o.tof ? QStringLiteral("tof") : QStringLiteral("cw");
    // At least two points, since the step divides by n - 1.
    const long long n = std::max(2LL, o.points);
    const double step = (o.x_last - o.x_first) / double(n - 1);
    d.two_theta.resize(n);
    d.ycalc.resize(n);
    QList<double> bg(n);
    for (long long i = 0; i < n; ++i) {
        const double x = o.x_first + step * double(i);
        d.two_theta[i] = x;
        const double t = (x - o.x_first) / (o.x_last - o.x_first);
        // With the default range this falls from 1080 at the first point to about 222 at the last.
        bg[i] = 180.0 + 900.0 / (1.0 + 0.35 * (x - o.x_first)) + 60.0 * t - 40.0 * t * t;
        d.ycalc[i] = bg[i];
    }
    // One stream serves positions, heights and noise in turn, so changing the phases or ticks also
    // changes the noise.
    Lcg rng{12345};
    const double span = o.x_last - o.x_first;
    for (int p = 0; p < o.phases; ++p) {
        core::prf::Array positions;
        QList<QStringList> labels;
        const long long count = std::max(0LL, o.ticks_per_phase);
        positions.reserve(count);
        for (long long j = 0; j < count; ++j) {
            // Denser towards high angles, like the reflections of a real cell.
            const double u = (double(j) + 0.3 + 0.4 * rng.next()) / double(std::max(1LL, count));
            // Positions stay between x_first + 3 + 1.7p and x_last - 3; with the defaults, phase 0
            // lies within 8 to 117.
            positions.append(o.x_first + 3.0 + p * 1.7 + (span - 6.0 - p * 1.7) * std::sqrt(u));
        }
        std::sort(positions.begin(), positions.end());
        for (long long j = 0; j < count; ++j)
            labels.append({QStringLiteral("%1 %2 %3").arg(j % 5).arg((j / 5) % 5).arg(p)});
        // Peaks for the first reflections of each phase, spread over the whole range.
        const long long peaks = std::min<long long>(o.peaks_per_phase, count);
        const double scale = p == 0 ? 1.0 : (p == 1 ? 0.35 : 0.12);
        for (long long k = 0; k < peaks; ++k) {
            // Spreads k evenly from the first reflection to the last: with 300 reflections and 40
            // peaks, k = 1 gives 7 and k = 39 gives 299. A single peak takes index 0, avoiding a
            // division by zero.
            const long long j = peaks > 1 ? k * (count - 1) / (peaks - 1) : 0;
            const double centre = positions[j];
            const double theta = centre * 3.141592653589793 / 360.0;
            // The quadratic in tan(theta) has no real root, its minimum being 0.0116, so the
            // square root is always defined.
            const double fwhm = std::sqrt(0.01 * std::tan(theta) * std::tan(theta) - 0.004 * std::tan(theta) + 0.012);
            const double height = scale * (800.0 + 9000.0 * rng.next() * rng.next()) * std::exp(-0.012 * (centre - o.x_first));
            // Only points within 12 widths are touched, where the Lorentzian part has dropped to
            // about 0.07% of the height.
            const long long from = std::max(0LL, static_cast<long long>((centre - 12 * fwhm - o.x_first) / step));
            const long long to = std::min(n - 1, static_cast<long long>((centre + 12 * fwhm - o.x_first) / step) + 1);
            const double eta = 0.4;
            for (long long i = from; i <= to; ++i) {
                const double z = (d.two_theta[i] - centre) / fwhm;
                const double gauss = std::exp(-4.0 * 0.6931471805599453 * z * z);
                const double lorentz = 1.0 / (1.0 + 4.0 * z * z);
                // Both shapes equal one half at z = 0.5, so fwhm holds for any mix. Overlapping
                // peaks add up on the background already there.
                d.ycalc[i] += height * (eta * lorentz + (1 - eta) * gauss);
            }
        }
        d.bragg.append(positions);
        d.bragg_hkl.append(labels);
        d.bragg_types.append(QList<QList<int>>(count));
        d.phases.append(QString::number(p + 1));
    }
    d.yobs.resize(n);
    d.ydiff.resize(n);
    for (long long i = 0; i < n; ++i) {
        // Counting noise, and a model that misses a little of the peaks' tops.
        const double obs = d.ycalc[i] + std::sqrt(std::max(d.ycalc[i], 1.0)) * rng.normal();
        d.yobs[i] = obs;
        d.ydiff[i] = obs - d.ycalc[i];
    }
    // Without this option the curve is still part of ycalc; only the separate array is left out.
    if (o.background)
        d.backg = bg;
    if (o.excluded) {
        d.exclusions = {{o.x_first - 2.0, 8.0}, {58.0, 60.0}, {o.x_last - 3.0, o.x_last + 2.0}};
        d.excluded_mask = core::prf::ranges_to_mask(d.two_theta, d.exclusions);
    }
    return d;
}

core::prf::PatternData synthetic_mono(long long reflections)
{
    core::prf::PatternData d;
    d.title = QStringLiteral("Synthetic single-crystal pattern");
    Lcg rng{777};
    // Must hold an array before the loop appends through it.
    d.sigma = core::prf::Array();
    for (long long j = 0; j < reflections; ++j) {
        const double stl = 0.05 + 0.65 * double(j) / double(std::max(1LL, reflections));
        const double gcal = 4000.0 * std::exp(-6.0 * stl * stl) * (0.05 + rng.next());
        const double sigma = 2.0 + 0.03 * gcal;
        d.stl.append(stl);
        d.gcal.append(gcal);
        d.gobs.append(std::max(0.0, gcal + sigma * rng.normal()));
        d.sigma->append(sigma);
        // Base-7 digits of j keep the labels distinct: 100 gives "2 0 2".
        d.hkl.append(QStringLiteral("%1 %2 %3").arg(j % 7).arg((j / 7) % 7).arg(j / 49));
        d.dubious.append(false);
    }
    d.phases = {QStringLiteral("1")};
    d.bragg = {d.stl};
    QList<QStringList> labels;
    for (const QString& h : d.hkl)
        labels.append({h});
    d.bragg_hkl = {labels};
    d.bragg_types = {QList<QList<int>>(reflections)};
    return d;
}

} // namespace edit_orvel::bench
