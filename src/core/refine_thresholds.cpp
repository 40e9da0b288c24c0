// The quality score of a refinement figure.
#include "core/refine_thresholds.h"

#include <algorithm>
#include <cmath>

namespace edit_orvel::core::refine_thresholds {

// Scores a figure from 0 (good) to 1 (bad) on a log scale, and turns the score into a hue. badness
// picks the route: a metric whose group is in the table goes to badness_absolute, the rest to
// badness_relative.
const QList<QPair<QString, Threshold>>& DEFAULT_THRESHOLDS()
{
    static const QList<QPair<QString, Threshold>> table = {
        {QStringLiteral("chi2"), Threshold{1.0, 7.0}},
        {QStringLiteral("r_factor"), Threshold{std::nullopt, 7.0}},
        {QStringLiteral("weighted_r_factor"), Threshold{std::nullopt, 15.0}},
    };
    return table;
}

const QMap<QString, QString>& METRIC_GROUPS()
{
    // Each pair is one physical quantity in two variants.
    static const QMap<QString, QString> groups = {
        {QStringLiteral("global_chi2"), QStringLiteral("chi2")},
        {QStringLiteral("chi2_intens"), QStringLiteral("chi2")},
        {QStringLiteral("r_bragg"), QStringLiteral("r_factor")},
        {QStringLiteral("rf_factor"), QStringLiteral("r_factor")},
        {QStringLiteral("rwp"), QStringLiteral("weighted_r_factor")},
        {QStringLiteral("rf2w"), QStringLiteral("weighted_r_factor")},
    };
    return groups;
}

Thresholds default_thresholds()
{
    Thresholds table;
    for (const auto& [group, threshold] : DEFAULT_THRESHOLDS())
        table.insert(group, threshold);
    return table;
}

std::optional<double> badness_absolute(std::optional<double> value, const Threshold& threshold)
{
    // Written as !(x > 0) so that NaN is turned away along with zero and negatives, before the
    // division and the logarithm.
    if (!value || !(*value > 0) || !(threshold.green_at > 0))
        return std::nullopt;
    const double ratio = *value / threshold.green_at;
    if (ratio <= 1.0)
        return 0.0;
    // With green_at 7, a value of 21 scores log10(3), about 0.48, and 70 or more scores 1.
    return std::min(1.0, std::log10(ratio) / DECADE_WIDTH);
}

std::optional<double> badness_relative(std::optional<double> value, std::optional<double> reference)
{
    if (!value || !reference || !(*value > 0) || !(*reference > 0))
        return std::nullopt;
    // A value equal to the reference scores 0.5, ten times it 1, a tenth of it 0.
    return std::clamp(0.5 + 0.5 * std::log10(*value / *reference) / DECADE_WIDTH, 0.0, 1.0);
}

std::optional<double> badness(const QString& metric_key, std::optional<double> value, std::optional<double> reference,
                              const std::optional<Thresholds>& thresholds)
{
    // A given table replaces the defaults whole; a group it lacks is scored relatively.
    const Thresholds table = thresholds ? *thresholds : default_thresholds();
    const auto group = METRIC_GROUPS().constFind(metric_key);
    // Once a group matches, a missing value yields nothing, even when a reference exists.
    if (group != METRIC_GROUPS().cend() && table.contains(*group))
        return badness_absolute(value, table.value(*group));
    return badness_relative(value, reference);
}

double hue(std::optional<double> badness, double fallback)
{
    if (!badness)
        return fallback;
    // Linear and unclamped, so it relies on a score within 0 to 1.
    return 120.0 * (1.0 - *badness);
}

} // namespace edit_orvel::core::refine_thresholds
