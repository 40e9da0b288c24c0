// The arithmetic of the pattern plot, apart from any drawing: the vertical layout of a
// powder pattern, the excluded ranges, the tick rows, the y refit after a zoom, the hover
// texts, the symmetric-logarithmic transform, the free corner for the legend and the
// margins that keep a square box. Everything here is tested without rendering.
#pragma once

#include "core/prf.h"

#include <QList>
#include <QMargins>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

namespace edit_orvel::ui::pattern_plot {

using core::prf::Array;
using core::prf::PatternData;
using core::prf::Range;
// (low, high) of one axis.
using Limits = std::pair<double, double>;

inline constexpr double LINE_WIDTH = 0.9;
inline constexpr double MARKER_SIZE = 2.0;
inline constexpr double FONT_SIZE = 8.0;
inline constexpr double DIFF_SHIFT_K = 0.0;
inline constexpr double BRAGG_SHIFT_K = 0.05;
inline constexpr double BRAGG_HEIGHT_K = 0.035;
inline constexpr double TICK_HEIGHT = 0.9;
inline constexpr double HIDDEN_ALPHA = 0.35;
inline constexpr double ZOOM_FACTOR = 0.85;
inline constexpr double MIN_ZOOM_FRACTION = 0.005;
inline constexpr double HOVER_TOLERANCE = 0.01;
// The linear range of the symmetric-logarithmic y axis.
inline constexpr double SYMLOG_LINEAR = 1.0;

// The seven appearance values of a plot (sizes in typographic points).
struct Appearance {
    double diff_shift_k = DIFF_SHIFT_K;
    double bragg_shift_k = BRAGG_SHIFT_K;
    double bragg_height_k = BRAGG_HEIGHT_K;
    double tick_height = TICK_HEIGHT;
    double line_width = LINE_WIDTH;
    double marker_size = MARKER_SIZE;
    double font_size = FONT_SIZE;
    bool operator==(const Appearance&) const = default;
};

// Where the curves, the difference and the tick band sit (all in data units).
struct VerticalGeometry {
    int n = 1;
    double ymin = 0, ymax = 0, yrange = 1;
    double diff_amp = 0.05;
    double base = 0;
    double diff_offset = 0;
    double bragg_bottom = 0, bragg_top = 0;
    double yshift = 0;
    double row_height = 0;
    double half = 0.45;
};

VerticalGeometry vertical_geometry(const Array& observed, const Array& difference, int phases,
                                   const Appearance& appearance);

// The y limits of the whole pattern: from the lower of the shifted difference and the
// band's bottom, less a margin, up to the top curves plus 8 % of the pattern's height.
Limits home_y_limits(const Array& shifted_difference, const Array& shifted_observed,
                     const Array& shifted_calculated, const VerticalGeometry& g);

// The extremes of a plotted series by blocks of REFIT_BLOCK points, so that a refit over a
// long visible stretch reads one entry per block instead of every point.
inline constexpr qsizetype REFIT_BLOCK = 256;
struct RefitIndex {
    Array top_lo, top_hi, second_hi, difference_lo;  // one entry per block
};

// What was drawn, remembered for the y refit after a zoom.
struct PlottedSeries {
    Array x;
    Array top;
    Array second;
    Array difference;
    std::optional<VerticalGeometry> geometry;  // nothing for raw data
    bool sorted = true;                        // x ascending
    // Built by index_for_refit from the arrays above as they stand; nothing reads every point.
    std::shared_ptr<const RefitIndex> index;
};

// Gives a sorted series the block extremes that refit_y uses (left without for a short or
// an unsorted one).
void index_for_refit(PlottedSeries& series);

// The new y limits for the visible x range [low, high]; nothing when no point is visible.
std::optional<Limits> refit_y(const PlottedSeries& series, double low, double high);

// Whether two limit pairs are the same view, relative to the span of `b`.
bool lims_equal(const std::optional<Limits>& a, const std::optional<Limits>& b, double tol = 1e-6);

// The x limits after one wheel zoom by `factor` about `x`.
Limits zoomed_about(const Limits& limits, double x, double factor);

// The data point under a pixel, clamped into the view, as a drag rectangle follows the mouse:
// `axis_x` and `axis_y` are what the axes read at the pixel and `x_view`, `y_view` their
// ranges, the y axis on the symmetric-logarithmic scale when `log_y`. Nothing where a
// coordinate is not finite.
std::optional<QPointF> clamped_to_view(double axis_x, double axis_y, const Limits& x_view, const Limits& y_view, bool log_y);

// The record's declared exclusions followed by the runs of its excluded mask that repeat
// none of them and lie inside none of them.
QList<Range> shade_ranges(const PatternData& data);
// All but the outermost two ranges (all of them when there are fewer than two).
QList<Range> interior_ranges(const QList<Range>& ranges);

// One drawn tick, for hovering.
struct DrawnTick {
    double position = 0;
    double bottom = 0;
    double top = 0;
    int phase = 0;
    int tick = 0;
};

// One vertical piece of a tick, in one colour.
struct TickSegment {
    double x, y0, y1;
    bool operator==(const TickSegment&) const = default;
};

// The theme roles of the tick colours.
extern const QStringList PHASE_COLOURS;
// The role of reflection type code 0, 1 or 2.
QString type_colour(int code);

// The ticks of every phase in its row, each split by its reflection types, grouped by
// colour role (in first-use order); with `skip` non-empty, ticks inside those ranges
// (bounds inclusive) are left out.
struct TickLayout {
    QList<DrawnTick> ticks;
    QList<std::pair<QString, QList<TickSegment>>> segments;
};
TickLayout layout_ticks(const PatternData& data, const VerticalGeometry& g, const QList<Range>& skip);

// The tooltip over a tick at (x, y), given the visible x limits; nothing off every tick.
// `view` is "powder" or "stl".
std::optional<QString> tick_hover_text(const PatternData& data, const QList<DrawnTick>& ticks,
                                       const QString& view, double x, double y, const Limits& x_limits);

// The tooltip over the scatter view's nearest reflection, or nothing.
struct ScatterPoints {
    Array x;
    Array y;
    QStringList hkl;
};
std::optional<QString> scatter_hover_text(const ScatterPoints& points, bool amplitude, double x,
                                          std::optional<double> y, const Limits& x_limits, const Limits& y_limits);

// The symmetric-logarithmic transform: linear within ±linear, logarithmic (one decade per
// `linear` of axis length) beyond it; and its inverse.
double symlog(double value, double linear = SYMLOG_LINEAR);
double symlog_inverse(double value, double linear = SYMLOG_LINEAR);

// The places a legend can take, in the order they are preferred on a tie: the four
// corners, then halfway up the left and the right edge.
enum class Corner { TopRight, TopLeft, BottomLeft, BottomRight, CenterLeft, CenterRight };
// The corner where a legend of `legend` size (pixels) inside `box` covers the fewest of
// `points` (pixels); `pad` is the legend's distance from the box's edges.
Corner free_corner(const QSizeF& legend, const QRectF& box, const QList<QPointF>& points, double pad = 6.0);
// Where a legend of `legend` size stands in `box` at `corner`, `pad` from the edges.
QRectF corner_rect(Corner corner, const QSizeF& legend, const QRectF& box, double pad = 6.0);
// How many of `points` lie inside `area`.
qsizetype points_inside(const QRectF& area, const QList<QPointF>& points);

// Margins that keep the axes' box square inside `outer`: the base margins, widened on the
// longer side.
QMargins square_box_margins(const QSize& outer, const QMargins& base);

} // namespace edit_orvel::ui::pattern_plot
