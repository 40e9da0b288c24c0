// Candidate background points picked on a measured curve, and plain edits of a point list.
#pragma once

#include <QList>
#include <optional>
#include <utility>

namespace edit_orvel::core::background_points {

// (x, y) of one point.
using XY = std::pair<double, double>;

// Windowed low-decile picking: in each window of max(3, n / n_anchors) samples the sample
// at rank decile x window length by intensity (rank 0 in windows under 10 samples), plus the
// first and the last sample, in sample order.
QList<XY> auto_points(const QList<double>& x, const QList<double>& y, int n_anchors = 24, double decile = 0.1);
// A new list with (x, y) added, every point at exactly that x removed first, sorted by x
// (points of equal x otherwise keep their order).
QList<XY> add_point(const QList<XY>& points, double x, double y);
// A new list without the point at `index` (the list unchanged for an index out of range).
QList<XY> remove_point(const QList<XY>& points, qsizetype index);
// The index of the point nearest (x, y) with each axis difference scaled by its factor (the
// first of equal distances), or nothing for an empty list.
std::optional<qsizetype> nearest_index(const QList<XY>& points, double x, double y, double x_scale = 1.0,
                                       double y_scale = 1.0);

} // namespace edit_orvel::core::background_points
