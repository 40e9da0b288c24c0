// The arithmetic of the pattern plot, apart from any drawing.
#include "ui/widgets/pattern_plot_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace edit_orvel::ui::pattern_plot {

namespace prf = core::prf;

namespace {

// Works out the numbers behind the plot: where the curves and ticks stand, which limits to show,
// what a hover says and where the legend goes. vertical_geometry comes first for a powder pattern,
// since home_y_limits, layout_ticks and refit_y all build on the levels it sets. index_for_refit
// prepares block extremes that refit_y then uses to answer wheel zooms over long series. The
// functions keep no state between calls; what they share travels in the records passed to them,
// and symlog with its inverse links data values to log-axis coordinates.
constexpr double INF = std::numeric_limits<double>::infinity();

// Smallest and largest finite value of [begin, end); (inf, -inf) when there is none.
std::pair<double, double> min_max(const Array& values, qsizetype begin = 0, qsizetype end = -1)
{
    // A negative end stands for the whole array.
    if (end < 0)
        end = values.size();
    // Starting from the opposite infinities leaves lo above hi when nothing counted, which is how
    // callers detect an empty array. NaN fails both comparisons below and drops out.
    double lo = INF;
    double hi = -INF;
    const double* data = values.constData();
    for (qsizetype i = begin; i < end; ++i) {
        const double v = data[i];
        if (v < lo)
            lo = v;
        if (v > hi)
            hi = v;
    }
    return {lo, hi};
}

bool near(double a, double b)
{
    // The tolerance is absolute, in the units of the x axis, and does not grow with the values.
    return std::abs(a - b) <= 1e-6;
}

} // namespace

// layout_ticks takes these in rotation, so the sixth phase has the first one's colour again.
const QStringList PHASE_COLOURS = {QStringLiteral("panel.ok"), QStringLiteral("panel.warn"),
                                   QStringLiteral("panel.bad"), QStringLiteral("view.selection"),
                                   QStringLiteral("panel.text_dim")};

// Each of these roles also occurs in PHASE_COLOURS, so a typed tick can share its colour group
// with a whole phase.
QString type_colour(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("panel.ok");
    case 1:
        return QStringLiteral("view.selection");
    default:
        return QStringLiteral("panel.bad");
    }
}

VerticalGeometry vertical_geometry(const Array& observed, const Array& difference, int phases,
                                   const Appearance& a)
{
    VerticalGeometry g;
    // At least one row, even without phases, so that the row height below is never divided by
    // zero.
    g.n = std::max(phases, 1);
    auto [ymin, ymax] = min_max(observed);
    // An empty or all-NaN pattern is treated as a flat one at zero.
    if (ymin > ymax)
        ymin = ymax = 0;
    g.ymin = ymin;
    g.ymax = ymax;
    // The floor of 1 gives a flat pattern some height, from which the margins and the band are
    // then measured.
    g.yrange = std::max(ymax - ymin, 1.0);
    auto [dmin, dmax] = min_max(difference);
    if (dmin > dmax)
        dmin = dmax = 0;
    // A difference of almost nothing still gets 5% of the pattern's height. For a pattern of 0 to
    // 1000 and a difference within 40 of zero, diff_amp is 50 and base is -50.
    g.diff_amp = std::max({std::abs(dmin), std::abs(dmax), 0.05 * g.yrange});
    g.base = ymin - 0.05 * g.yrange;
    g.diff_offset = g.base - a.diff_shift_k * g.diff_amp;
    // The band is measured against the pattern's height, or against the difference's whole
    // swing where that is the larger: a difference far deeper than the pattern is tall
    // stretches the axis, and ticks sized by the pattern alone would shrink to a pixel.
    const double band_unit = std::max(g.yrange, 2.0 * g.diff_amp);
    g.bragg_bottom = g.base - (a.bragg_shift_k + a.bragg_height_k * (g.n - 1)) * band_unit;
    // Substituting bragg_bottom shows that the top does not depend on the number of phases:
    // further phases extend the band downwards. With a shift of 0, a height of 0.05, one phase and
    // the numbers above, the band runs from -50 to 0.
    g.bragg_top = g.bragg_bottom + a.bragg_height_k * g.n * band_unit;
    // The pattern is raised only as far as needed for its lowest point to clear the band by 1.5%
    // of its height; in that example by 15. A band that already lies low enough leaves it in
    // place.
    g.yshift = std::max(0.0, g.bragg_top + 0.015 * g.yrange - ymin);
    g.row_height = (g.bragg_top - g.bragg_bottom) / g.n;
    // Half the tick's length as a fraction of its row, not in data units.
    g.half = 0.5 * a.tick_height;
    return g;
}

// Expects the arrays as drawn, with their offsets already added, because they are compared
// directly with the band's level in g.
Limits home_y_limits(const Array& shifted_difference, const Array& shifted_observed,
                     const Array& shifted_calculated, const VerticalGeometry& g)
{
    double dmin = min_max(shifted_difference).first;
    // Without a difference curve dmin is infinite and the band's bottom decides. The margin has
    // two floors, so it stays visible when the difference is small beside the pattern: amplitudes
    // of 50 and 1000 give 20, not 2.5.
    const double low = std::min(dmin, g.bragg_bottom) - std::max(0.05 * g.diff_amp, 0.02 * g.yrange);
    double top = std::max(min_max(shifted_observed).second, min_max(shifted_calculated).second);
    // With neither curve holding a number, the top falls back on the pattern's own maximum, raised
    // by the same shift.
    if (!std::isfinite(top))
        top = g.ymax + g.yshift;
    return {low, top + 0.08 * g.yrange};
}

namespace {

// The extremes over [begin, end) of the four series, point by point; points past the end
// of a shorter series count for the others only. Values that are not numbers are passed over.
struct Extremes {
    // Each field starts at the value that any number replaces, so a series without points leaves
    // its field infinite.
    double top_lo = INF, top_hi = -INF, second_hi = -INF, diff_lo = INF;

    void add_points(const PlottedSeries& s, qsizetype begin, qsizetype end)
    {
        const qsizetype top_end = std::min(end, s.top.size());
        for (qsizetype i = begin; i < top_end; ++i) {
            // The running value has to be the first argument: std::min and std::max return the
            // first one when the comparison with NaN fails, which is what passes NaN over.
            top_lo = std::min(top_lo, s.top[i]);
            top_hi = std::max(top_hi, s.top[i]);
        }
        for (qsizetype i = begin, e = std::min(end, s.second.size()); i < e; ++i)
            second_hi = std::max(second_hi, s.second[i]);
        for (qsizetype i = begin, e = std::min(end, s.difference.size()); i < e; ++i)
            diff_lo = std::min(diff_lo, s.difference[i]);
    }

    // Merges stored extremes in place of the points they summarise; the caller keeps first and
    // last within the index.
    void add_blocks(const RefitIndex& index, qsizetype first, qsizetype last)
    {
        for (qsizetype b = first; b < last; ++b) {
            top_lo = std::min(top_lo, index.top_lo[b]);
            top_hi = std::max(top_hi, index.top_hi[b]);
            second_hi = std::max(second_hi, index.second_hi[b]);
            diff_lo = std::min(diff_lo, index.difference_lo[b]);
        }
    }
};

} // namespace

// Has to run again whenever the series changes, since refit_y trusts the stored extremes without
// comparing them with the points.
void index_for_refit(PlottedSeries& s)
{
    // Dropped before the early return, so a series that is now short or unsorted does not keep an
    // index made for other data.
    s.index.reset();
    if (!s.sorted || s.x.size() < 4 * REFIT_BLOCK)
        return;
    auto index = std::make_shared<RefitIndex>();
    // If a block held 100 points, 1050 points would give 10 blocks, and refit_y would read the
    // last 50 directly.
    const qsizetype blocks = s.x.size() / REFIT_BLOCK;  // whole blocks only
    for (Array* a : {&index->top_lo, &index->top_hi, &index->second_hi, &index->difference_lo})
        a->reserve(blocks);
    for (qsizetype b = 0; b < blocks; ++b) {
        Extremes e;
        e.add_points(s, b * REFIT_BLOCK, (b + 1) * REFIT_BLOCK);
        index->top_lo.append(e.top_lo);
        index->top_hi.append(e.top_hi);
        index->second_hi.append(e.second_hi);
        index->difference_lo.append(e.diff_lo);
    }
    s.index = std::move(index);
}

std::optional<Limits> refit_y(const PlottedSeries& s, double low, double high)
{
    if (s.x.isEmpty())
        return std::nullopt;
    qsizetype begin = 0;
    qsizetype end = s.x.size();
    if (s.sorted) {
        // Both limits are inclusive: the first search finds the first x not below low, the second
        // the first x above high.
        begin = std::lower_bound(s.x.cbegin(), s.x.cend(), low) - s.x.cbegin();
        end = std::upper_bound(s.x.cbegin(), s.x.cend(), high) - s.x.cbegin();
        // A window lying between two samples, or beyond the data, gives no answer, and the caller
        // then leaves y alone.
        if (begin >= end)
            return std::nullopt;
    }
    Extremes e;
    bool any = false;
    if (s.sorted) {
        any = true;
        const qsizetype blocks = s.index ? s.index->top_lo.size() : 0;
        // Whole blocks inside [begin, end) come from the index, the ragged ends point by point.
        const qsizetype first = std::min(blocks, (begin + REFIT_BLOCK - 1) / REFIT_BLOCK);
        // Rounding begin up and end down keeps only blocks wholly inside. With blocks of 100,
        // begin 250 and end 1030 give blocks 3 to 9, with points 250 to 299 and 1000 to 1029 added
        // singly. The outer max covers a window too narrow for a whole block.
        const qsizetype last = std::max(first, std::min(blocks, end / REFIT_BLOCK));
        if (last > first) {
            e.add_points(s, begin, first * REFIT_BLOCK);
            e.add_blocks(*s.index, first, last);
            e.add_points(s, last * REFIT_BLOCK, end);
        } else {
            e.add_points(s, begin, end);
        }
    } else {
        // Without order in x there is no single stretch to search for, so each point is tested and
        // the index is not used.
        const double* x = s.x.constData();
        for (qsizetype i = begin; i < end; ++i) {
            if (x[i] < low || x[i] > high)
                continue;
            any = true;
            e.add_points(s, i, i + 1);
        }
    }
    if (!any)
        return std::nullopt;
    const double top_lo = e.top_lo, top_hi = e.top_hi, second_hi = e.second_hi, diff_lo = e.diff_lo;
    if (s.geometry) {
        const VerticalGeometry& g = *s.geometry;
        // The band's bottom is always included, so the ticks stay in view even where the
        // difference curve is far above them.
        return Limits{std::min(diff_lo, g.bragg_bottom) - 0.08 * g.diff_amp,
                      std::max(top_hi, second_hi) + 0.08 * g.yrange};
    }
    // Values of 200 to 700 get a margin of 40 and limits of 160 to 740; a flat stretch is padded
    // by 0.08.
    const double m = 0.08 * std::max(top_hi - top_lo, 1.0);
    return Limits{top_lo - m, top_hi + m};
}

bool lims_equal(const std::optional<Limits>& a, const std::optional<Limits>& b, double tol)
{
    // A missing view equals nothing, not even another missing one.
    if (!a || !b)
        return false;
    // The tolerance is a fraction of b's span, so swapping the arguments can change the answer
    // when the spans differ. The floor covers a span of zero.
    const double span = std::max(std::abs(b->second - b->first), 1e-12);
    return std::abs(a->first - b->first) <= tol * span && std::abs(a->second - b->second) <= tol * span;
}

// The point x keeps its relative place in the view, and a factor below 1 zooms in: limits 0 and
// 100 about 25 with 0.5 become 12.5 and 62.5.
Limits zoomed_about(const Limits& limits, double x, double factor)
{
    return {x - (x - limits.first) * factor, x + (limits.second - x) * factor};
}

std::optional<QPointF> clamped_to_view(double axis_x, double axis_y, const Limits& x_view, const Limits& y_view, bool log_y)
{
    if (!std::isfinite(axis_x) || !std::isfinite(axis_y))
        return std::nullopt;
    // std::clamp needs its bounds in order, so limits given high to low are swapped here.
    const auto clamp = [](double v, const Limits& l) { return std::clamp(v, std::min(l.first, l.second), std::max(l.first, l.second)); };
    // Clamped on the axis's own scale, where the view's edges are, then turned into data.
    const double y = clamp(axis_y, y_view);
    return QPointF(clamp(axis_x, x_view), log_y ? symlog_inverse(y) : y);
}

QList<Range> shade_ranges(const PatternData& data)
{
    // Declared ranges come first and are all kept; runs of the mask are only appended to them.
    QList<Range> out = data.exclusions;
    if (!data.excluded_mask)
        return out;
    const QList<Range> runs = prf::mask_to_ranges(data.two_theta, *data.excluded_mask, 2);
    for (const Range& run : runs) {
        bool known = false;
        // Compares with the growing list, so a run already appended is not added twice.
        for (const Range& r : std::as_const(out))
            known = known || (near(r.first, run.first) && near(r.second, run.second));
        // A run of points inside a declared range is that range over again, bounded by
        // the sample positions rather than by the declared bounds.
        for (const Range& d : data.exclusions)
            known = known || (run.first >= d.first - 1e-6 && run.second <= d.second + 1e-6);
        // With 20 to 25 declared, a run from 20.02 to 24.98 is dropped, while one reaching on to
        // 26 is added whole.
        if (!known)
            out.append(run);
    }
    return out;
}

// Leaves out the range that starts lowest and the one that ends highest: of 0 to 10, 30 to 35 and
// 140 to 160 only the middle one remains. A single range is returned as it is, and one that is
// both lowest and highest is the only one removed.
QList<Range> interior_ranges(const QList<Range>& ranges)
{
    if (ranges.size() <= 1)
        return ranges;
    qsizetype lowest = 0;
    qsizetype highest = 0;
    for (qsizetype i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[lowest].first)
            lowest = i;
        if (ranges[i].second > ranges[highest].second)
            highest = i;
    }
    QList<Range> out;
    for (qsizetype i = 0; i < ranges.size(); ++i)
        if (i != lowest && i != highest)
            out.append(ranges[i]);
    return out;
}

TickLayout layout_ticks(const PatternData& data, const VerticalGeometry& g, const QList<Range>& skip)
{
    TickLayout out;
    // Gives an index and not a reference, because a later append may move the list's elements. The
    // groups stand in the order in which their roles are first asked for.
    auto role_index = [&out](const QString& role) {
        for (qsizetype i = 0; i < out.segments.size(); ++i)
            if (out.segments[i].first == role)
                return i;
        out.segments.append({role, {}});
        return out.segments.size() - 1;
    };
    const int n = std::max<int>(int(data.bragg.size()), 1);
    qsizetype total = 0;
    for (const Array& ticks : data.bragg)
        total += ticks.size();
    out.ticks.reserve(total);
    for (int p = 0; p < data.bragg.size(); ++p) {
        // Rows are counted from the bottom, so the first phase gets the top row. The geometry must
        // have been made for the same number of phases, or the rows would miss the band.
        const int row = n - 1 - p;
        const double row_base = g.bragg_bottom + row * g.row_height;
        // The tick is centred in its row: with half at 0.4 it runs from 10% to 90% of the row's
        // height.
        const double y0 = row_base + (0.5 - g.half) * g.row_height;
        const double y1 = row_base + (0.5 + g.half) * g.row_height;
        const qsizetype phase_role = role_index(PHASE_COLOURS[p % PHASE_COLOURS.size()]);
        const qsizetype type_roles[3] = {role_index(type_colour(0)), role_index(type_colour(1)),
                                         role_index(type_colour(2))};
        const Array& positions = data.bragg[p];
        // A phase without type lists gets its ticks in the phase's own colour.
        const QList<QList<int>>* types = p < data.bragg_types.size() ? &data.bragg_types[p] : nullptr;
        out.segments[phase_role].second.reserve(out.segments[phase_role].second.size() + positions.size());
        for (int i = 0; i < positions.size(); ++i) {
            const double x = positions[i];
            bool skipped = false;
            for (const Range& r : skip)
                if (x >= r.first && x <= r.second) {
                    skipped = true;
                    break;
                }
            if (skipped)
                continue;
            bool present[3] = {false, false, false};
            int count = 0;
            if (types && i < types->size())
                for (int code : (*types)[i])
                    if (code >= 0 && code <= 2 && !present[code]) {
                        present[code] = true;
                        ++count;
                    }
            if (count == 0) {
                out.segments[phase_role].second.append({x, y0, y1});
            } else {
                // Types 0 and 2 together split the tick in half, with type 0 in the lower part and
                // type 2 in the upper.
                const double step = (y1 - y0) / count;
                int k = 0;
                for (int code = 0; code < 3; ++code)
                    if (present[code]) {
                        out.segments[type_roles[code]].second.append({x, y0 + k * step, y0 + (k + 1) * step});
                        ++k;
                    }
            }
            // One full-height entry for each tick, however many coloured pieces it has. It stores
            // the index i in the unfiltered list, so tick_hover_text finds the right labels after
            // some ticks were skipped.
            out.ticks.append({x, y0, y1, p, i});
        }
    }
    // Roles registered for a phase but never used are not drawn.
    out.segments.removeIf([](const std::pair<QString, QList<TickSegment>>& s) { return s.second.isEmpty(); });
    return out;
}

std::optional<QString> tick_hover_text(const PatternData& data, const QList<DrawnTick>& ticks,
                                       const QString& view, double x, double y, const Limits& x_limits)
{
    // A fraction of the visible width, so the pointer's reach on screen stays the same at any
    // zoom.
    const double tolerance = HOVER_TOLERANCE * std::abs(x_limits.second - x_limits.first);
    const DrawnTick* hit = nullptr;
    // The first match wins, not the nearest, so among crowded ticks the order of the list decides.
    for (const DrawnTick& t : ticks)
        if (std::abs(t.position - x) < tolerance && y >= t.bottom && y <= t.top) {
            hit = &t;
            break;
        }
    if (!hit)
        return std::nullopt;
    // An unnamed phase is shown by its number, counted from 1.
    const QString phase = hit->phase < data.phases.size() ? data.phases[hit->phase] : QString::number(hit->phase + 1);
    QString where;
    if (view == QLatin1String("stl"))
        where = QString::asprintf("sin(theta)/lambda = %.5f", hit->position);
    else if (data.axis_type == QStringLiteral("tof"))
        where = QString::asprintf("TOF = %.4f us", hit->position);
    else
        where = QString::asprintf("2Theta = %.4f deg", hit->position);
    QStringList lines{QStringLiteral("Phase %1   %2").arg(phase, where)};
    if (hit->phase < data.bragg_hkl.size() && hit->tick < data.bragg_hkl[hit->phase].size())
        for (const QString& label : data.bragg_hkl[hit->phase][hit->tick])
            lines.append(prf::format_hkl_tooltip_label(label));
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> scatter_hover_text(const ScatterPoints& points, bool amplitude, double x,
                                          std::optional<double> y, const Limits& x_limits, const Limits& y_limits)
{
    const double tolerance = HOVER_TOLERANCE * std::max(std::abs(x_limits.second - x_limits.first),
                                                        std::abs(y_limits.second - y_limits.first));
    // Without a y the search measures from the zero line.
    const double yy = y.value_or(0.0);
    qsizetype best = -1;
    double best_d2 = INF;
    const qsizetype count = std::min(points.x.size(), points.y.size());
    for (qsizetype i = 0; i < count; ++i) {
        const double dx = points.x[i] - x;
        const double dy = points.y[i] - yy;
        // Distances are compared as squares, which saves the root; a point with a NaN coordinate
        // never passes the comparison and cannot be chosen.
        const double d2 = dx * dx + dy * dy;
        if (d2 < best_d2) {
            best_d2 = d2;
            best = i;
        }
    }
    if (best < 0 || !(best_d2 < tolerance * tolerance))
        return std::nullopt;
    const QString label = best < points.hkl.size() ? points.hkl[best] : QString();
    // The flag changes only the two captions; the values are printed as stored.
    const QString obs = amplitude ? QStringLiteral("Fobs") : QStringLiteral("Gobs");
    const QString cal = amplitude ? QStringLiteral("Fcal") : QStringLiteral("Gcal");
    return QStringList{prf::format_hkl_tooltip_label(label),
                       QStringLiteral("%1 = %2").arg(obs, QString::asprintf("%.2f", points.x[best])),
                       QStringLiteral("%1 = %2").arg(cal, QString::asprintf("%.2f", points.y[best]))}
        .join(QLatin1Char('\n'));
}

double symlog(double value, double linear)
{
    const double a = std::abs(value);
    if (a <= linear)
        return value;
    // Beyond the linear zone each decade adds one more linear, and both branches meet at a ==
    // linear. With linear at 1, 1000 maps to 4 and -1000 to -4.
    return std::copysign(linear * (1.0 + std::log10(a / linear)), value);
}

double symlog_inverse(double value, double linear)
{
    const double a = std::abs(value);
    if (a <= linear)
        return value;
    // Undoes symlog only when given the same linear: with 1, a coordinate of 4 returns 1000.
    return std::copysign(linear * std::pow(10.0, a / linear - 1.0), value);
}

QRectF corner_rect(Corner corner, const QSizeF& legend, const QRectF& box, double pad)
{
    const double w = legend.width();
    const double h = legend.height();
    // Pixel y grows downwards, so the top corners add the pad to box.top() and the bottom ones
    // subtract pad and height from box.bottom().
    const double middle = box.center().y() - h / 2;
    switch (corner) {
    case Corner::TopRight:
        return {box.right() - pad - w, box.top() + pad, w, h};
    case Corner::TopLeft:
        return {box.left() + pad, box.top() + pad, w, h};
    case Corner::BottomLeft:
        return {box.left() + pad, box.bottom() - pad - h, w, h};
    case Corner::BottomRight:
        return {box.right() - pad - w, box.bottom() - pad - h, w, h};
    case Corner::CenterLeft:
        return {box.left() + pad, middle, w, h};
    case Corner::CenterRight:
        return {box.right() - pad - w, middle, w, h};
    }
    return {};
}

qsizetype points_inside(const QRectF& area, const QList<QPointF>& points)
{
    qsizetype count = 0;
    for (const QPointF& p : points)
        if (area.contains(p))
            ++count;
    return count;
}

Corner free_corner(const QSizeF& legend, const QRectF& box, const QList<QPointF>& points, double pad)
{
    int best = 0;
    qsizetype best_count = -1;
    for (int c = 0; c < 6; ++c) {
        const qsizetype count = points_inside(corner_rect(static_cast<Corner>(c), legend, box, pad), points);
        // Only a strictly smaller count replaces the choice, so ties go to the corner with the
        // lower number; without points that is the first one.
        if (best_count < 0 || count < best_count) {
            best = c;
            best_count = count;
        }
    }
    return static_cast<Corner>(best);
}

QMargins square_box_margins(const QSize& outer, const QMargins& base)
{
    const int w = outer.width() - base.left() - base.right();
    const int h = outer.height() - base.top() - base.bottom();
    // The side is at least 1 even when the margins leave no room; the extra amounts are then 0 and
    // the base margins stay as they are.
    const int side = std::max(1, std::min(w, h));
    const int extra_w = std::max(0, w - side);
    const int extra_h = std::max(0, h - side);
    // The right and bottom take the remainder, so no pixel is lost to an odd excess: 201 is split
    // into 100 and 101. An outer size of 800 by 600 with margins 50, 20, 10 and 40 gives a side of
    // 540, with 150 on the left and 110 on the right.
    return {base.left() + extra_w / 2, base.top() + extra_h / 2, base.right() + extra_w - extra_w / 2,
            base.bottom() + extra_h - extra_h / 2};
}

} // namespace edit_orvel::ui::pattern_plot
