// Candidate background points on a measured curve and plain edits of a point list.
#include "core/background_points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace edit_orvel::core::background_points {

// Proposes background points from a measured curve and offers small edits on a point list, each
// returning a new list and leaving its input alone. auto_points cuts the samples into windows,
// picks one low sample from each, adds the first and last sample, and returns the picks in sample
// order without repeats. The other functions add, remove or locate a single point.
QList<XY> auto_points(const QList<double>& x, const QList<double>& y, int n_anchors, double decile)
{
    const qsizetype n = std::min(x.size(), y.size());
    QList<XY> out;
    if (n == 0)
        return out;
    const qsizetype anchors = std::max(1, n_anchors);
    // 1000 samples and 20 anchors give windows of 50; 1003 samples leave an extra window of 3. The
    // minimum of 3 also keeps the loop's step above zero.
    const qsizetype window = std::max<qsizetype>(3, n / anchors);
    std::vector<qsizetype> order;
    order.reserve(size_t(window));
    std::vector<qsizetype> picked;
    picked.reserve(size_t(n / window + 3));
    picked.push_back(0);
    for (qsizetype start = 0; start < n; start += window) {
        const qsizetype length = std::min(window, n - start);
        // A rank above the minimum, so that a single noise dip does not become a point.
        qsizetype rank = 0;
        // A decile of 0.1 in a window of 50 gives rank 5, the sixth lowest sample. Windows under
        // 10 samples use their minimum.
        if (length >= 10 && std::isfinite(decile))
            rank = std::clamp<qsizetype>(qsizetype(decile * double(length)), 0, length - 1);
        order.resize(size_t(length));
        for (qsizetype i = 0; i < length; ++i)
            order[size_t(i)] = start + i;
        // Equal intensities are ordered by sample index, so the pick is always the same.
        std::nth_element(order.begin(), order.begin() + rank, order.end(), [&y](qsizetype a, qsizetype b) {
            return y[a] < y[b] || (!(y[b] < y[a]) && a < b);
        });
        picked.push_back(order[size_t(rank)]);
    }
    picked.push_back(n - 1);
    std::sort(picked.begin(), picked.end());
    // Drops an end sample that its window also picked; unique compares neighbours, so the sort
    // must come first.
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    out.reserve(qsizetype(picked.size()));
    for (qsizetype i : picked)
        out.append({x[i], y[i]});
    return out;
}

QList<XY> add_point(const QList<XY>& points, double x, double y)
{
    QList<XY> out;
    out.reserve(points.size() + 1);
    for (const XY& p : points)
        if (p.first != x)
            out.append(p);
    out.append({x, y});
    std::stable_sort(out.begin(), out.end(), [](const XY& a, const XY& b) { return a.first < b.first; });
    return out;
}

QList<XY> remove_point(const QList<XY>& points, qsizetype index)
{
    QList<XY> out = points;
    // An index outside the list returns the points unchanged.
    if (index >= 0 && index < out.size())
        out.removeAt(index);
    return out;
}

std::optional<qsizetype> nearest_index(const QList<XY>& points, double x, double y, double x_scale, double y_scale)
{
    std::optional<qsizetype> best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < points.size(); ++i) {
        // The scales bring both axes to a common measure before distances are compared: 0.5 * 100
        // and 200 * 0.1 give 50 and 20, so d is 2900.
        const double dx = (points[i].first - x) * x_scale;
        const double dy = (points[i].second - y) * y_scale;
        const double d = dx * dx + dy * dy;
        // The first point is accepted whatever its distance, so a non-empty list always yields an
        // index; on a tie the earlier point stays.
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

} // namespace edit_orvel::core::background_points
