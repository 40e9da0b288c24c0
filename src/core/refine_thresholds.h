// The quality score of a refinement figure: 0 is fully good, 1 fully bad.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <optional>

namespace edit_orvel::core::refine_thresholds {

// At or below green_at a value is fully green; ideal is only shown and stored.
struct Threshold {
    std::optional<double> ideal;
    double green_at = 0.0;
    bool operator==(const Threshold&) const = default;
};

using Thresholds = QMap<QString, Threshold>;

inline constexpr double DECADE_WIDTH = 1.0;
// The calibrated groups in their order: "chi2", "r_factor", "weighted_r_factor".
const QList<QPair<QString, Threshold>>& DEFAULT_THRESHOLDS();
// Metric key -> group; metrics without a group are scored against their first value.
const QMap<QString, QString>& METRIC_GROUPS();
// DEFAULT_THRESHOLDS as a mapping.
Thresholds default_thresholds();

std::optional<double> badness_absolute(std::optional<double> value, const Threshold& threshold);
std::optional<double> badness_relative(std::optional<double> value, std::optional<double> reference);
// Absolute against the metric's group when the table has it, otherwise relative to the
// reference; `thresholds` nothing means the defaults.
std::optional<double> badness(const QString& metric_key, std::optional<double> value,
                              std::optional<double> reference = std::nullopt,
                              const std::optional<Thresholds>& thresholds = std::nullopt);
// Degrees: 120 green, 60 amber, 0 red; `fallback` for nothing.
double hue(std::optional<double> badness, double fallback = 60.0);

} // namespace edit_orvel::core::refine_thresholds
