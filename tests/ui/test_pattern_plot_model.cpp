// The pattern plot's arithmetic: layout, excluded ranges, ticks, refit, zoom, hover texts,
// the symmetric-log transform, the legend's corner and the square box.
#include "ui/widgets/pattern_plot_items.h"
#include "ui/widgets/pattern_plot_model.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace edit_orvel::ui::pattern_plot {
namespace test_pattern_plot_model {
namespace {

using core::prf::Array;

Array ramp(double from, double to, int n)
{
    Array out;
    for (int i = 0; i < n; ++i)
        out.append(from + (to - from) * i / (n - 1));
    return out;
}

struct GeometryCase {
    const char* name;
    Array observed;
    Array difference;
    int phases;
    double bragg_shift_k;
    double yrange, diff_amp, bragg_bottom, bragg_top, yshift;
};

class PlotGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(PlotGeometry, PlacesBandAndShift)
{
    const GeometryCase& c = GetParam();
    Appearance a;
    a.bragg_shift_k = c.bragg_shift_k;
    const VerticalGeometry g = vertical_geometry(c.observed, c.difference, c.phases, a);
    EXPECT_DOUBLE_EQ(g.yrange, c.yrange);
    EXPECT_DOUBLE_EQ(g.diff_amp, c.diff_amp);
    EXPECT_NEAR(g.bragg_bottom, c.bragg_bottom, 1e-9);
    EXPECT_NEAR(g.bragg_top, c.bragg_top, 1e-9);
    EXPECT_NEAR(g.yshift, c.yshift, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PlotGeometry,
    ::testing::Values(
        // All values equal: the height counts as 1 and the difference swing as 5 % of it.
        GeometryCase{"Flat", {7, 7, 7}, {0, 0, 0}, 1, 0.05, 1.0, 0.05, 7 - 0.05 - 0.05, 7 - 0.1 + 0.035, 0.0},
        GeometryCase{"OnePhase", {100, 600, 1100}, {-30, 0, 40}, 1, 0.05, 1000, 50, 0, 35, 0},
        // A further phase adds a row below; the band's top stays where it was.
        GeometryCase{"TwoPhases", {100, 600, 1100}, {-30, 0, 40}, 2, 0.05, 1000, 50, -35, 35, 0},
        GeometryCase{"FivePhases", {100, 600, 1100}, {-30, 0, 40}, 5, 0.05, 1000, 50, -140, 35, 0},
        // The band lifted into the pattern: the curves are raised to clear it by 1.5 %.
        GeometryCase{"BandRaised", {100, 600, 1100}, {-30, 0, 40}, 1, -0.2, 1000, 50, 250, 285, 200}),
    [](const ::testing::TestParamInfo<GeometryCase>& row) { return std::string(row.param.name); });

// A difference that falls far deeper than the pattern is tall (a two-phase pattern whose
// counts span 2,141 while the difference reaches -15,735): the tick rows keep a share of
// the whole height drawn that a plot shows as lines, not as dots.
TEST(PlotVerticalGeometry, TicksKeepTheirShareOfTheHeightWhateverTheDifferencesSpread)
{
    const Array obs{300, 1200, 2441};
    const Array diff{-15735, 0, 900};
    const VerticalGeometry g = vertical_geometry(obs, diff, 2, {});
    Array shifted_diff;
    for (double d : diff)
        shifted_diff.append(d + g.diff_offset);
    Array shifted_obs;
    for (double o : obs)
        shifted_obs.append(o + g.yshift);
    const Limits y = home_y_limits(shifted_diff, shifted_obs, shifted_obs, g);
    const double share = g.row_height * 2 * g.half / (y.second - y.first);
    // On a plot 400 pixels high a tick is then at least 6 pixels long.
    EXPECT_GE(share * 400, 6.0) << share;
    // And the band stays below the pattern.
    EXPECT_LE(g.bragg_top, g.ymin + g.yshift);
}

TEST(PlotVerticalGeometry, HomeLimitsOfOnePhasePattern)
{
    const Array obs{100, 600, 1100};
    const Array diff{-30, 0, 40};
    const VerticalGeometry g = vertical_geometry(obs, diff, 1, {});
    Array shifted_diff;
    for (double d : diff)
        shifted_diff.append(d + g.diff_offset);
    const Limits y = home_y_limits(shifted_diff, obs, {90, 600, 1090}, g);
    EXPECT_DOUBLE_EQ(y.first, -20);
    EXPECT_DOUBLE_EQ(y.second, 1180);
}

TEST(PlotTickLayout, RowsTypesAndColours)
{
    PatternData d;
    d.bragg = {{10, 20}, {15}, {1}, {2}, {3}, {4}};
    d.bragg_hkl = {{{"1 0 0"}, {"1 1 0"}}, {{"2 0 0"}}, {{}}, {{}}, {{}}, {{}}};
    d.bragg_types = {{{0, 1}, {}}, {{}}, {{}}, {{}}, {{}}, {{}}};
    Appearance a;
    a.tick_height = 1.0;
    const VerticalGeometry g = vertical_geometry({0, 100}, {0}, 6, a);
    const TickLayout layout = layout_ticks(d, g, {});
    ASSERT_EQ(layout.ticks.size(), 7);
    // Phase 1 in the top row, phase 2 just below it.
    EXPECT_NEAR(layout.ticks[0].top, g.bragg_top, 1e-9);
    EXPECT_NEAR(layout.ticks[2].top, g.bragg_top - g.row_height, 1e-9);
    EXPECT_NEAR(layout.ticks[6].bottom, g.bragg_bottom, 1e-9);

    auto segments_of = [&layout](const QString& role) {
        for (const auto& [r, s] : layout.segments)
            if (r == role)
                return s;
        return QList<TickSegment>();
    };
    // Types 0 and 1: lower half nuclear, upper half magnetic.
    const QList<TickSegment> magnetic = segments_of(QStringLiteral("view.selection"));
    const QList<TickSegment> nuclear = segments_of(QStringLiteral("panel.ok"));
    ASSERT_FALSE(magnetic.isEmpty());
    EXPECT_DOUBLE_EQ(magnetic[0].x, 10);
    EXPECT_NEAR(magnetic[0].y0, (layout.ticks[0].bottom + layout.ticks[0].top) / 2, 1e-9);
    EXPECT_NEAR(magnetic[0].y1, layout.ticks[0].top, 1e-9);
    EXPECT_DOUBLE_EQ(nuclear[0].x, 10);
    EXPECT_NEAR(nuclear[0].y1, magnetic[0].y0, 1e-9);
    // Phase 6 takes the first phase colour again: panel.ok holds phase 1's untyped tick
    // at 20, the nuclear half at 10 and phase 6's tick at 4.
    QList<double> ok_x;
    for (const TickSegment& s : nuclear)
        ok_x.append(s.x);
    EXPECT_EQ(ok_x, (QList<double>{10, 20, 4}));
    // One group per colour, never one per tick.
    EXPECT_EQ(layout.segments.size(), 5);
}

TEST(PlotTickLayout, SkipsTicksInsideRangesBoundsIncluded)
{
    PatternData d;
    d.bragg = {{5, 10, 12, 20, 30}};
    const VerticalGeometry g = vertical_geometry({0, 1}, {0}, 1, {});
    const TickLayout layout = layout_ticks(d, g, {{10, 12}, {29, 40}});
    QList<double> drawn;
    QList<int> index;
    for (const DrawnTick& t : layout.ticks) {
        drawn.append(t.position);
        index.append(t.tick);
    }
    EXPECT_EQ(drawn, (QList<double>{5, 20}));
    EXPECT_EQ(index, (QList<int>{0, 3}));
}

TEST(PlotShadeRanges, InteriorOnlyAndMaskRunsThatRepeatNothing)
{
    PatternData d;
    d.two_theta = ramp(5, 175, 171);  // one point per degree
    d.exclusions = {{0, 10}, {50, 55}, {170, 180}};
    // The reader marks the points of the declared ranges; a run of its own stands at 100..102.
    core::prf::Mask mask = core::prf::ranges_to_mask(d.two_theta, d.exclusions);
    mask[95] = mask[96] = mask[97] = true;
    d.excluded_mask = mask;
    const QList<Range> all = shade_ranges(d);
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[3], (Range{100, 102}));
    // Only the two inner ones are shaded; the edge zones are not.
    EXPECT_EQ(interior_ranges(all), (QList<Range>{{50, 55}, {100, 102}}));
    EXPECT_EQ(interior_ranges({{1, 2}}), (QList<Range>{{1, 2}}));
    // One range that is both lowest and highest: only it is left out.
    EXPECT_EQ(interior_ranges({{0, 100}, {10, 20}}), (QList<Range>{{10, 20}}));
}

TEST(PlotRefitY, PowderUsesGeometryRawUsesMargins)
{
    PlottedSeries powder;
    powder.x = {0, 1, 2, 3};
    powder.top = {100, 500, 300, 900};
    powder.second = {110, 520, 290, 880};
    powder.difference = {-5, -40, 10, 0};
    VerticalGeometry g;
    g.bragg_bottom = -20;
    g.diff_amp = 50;
    g.yrange = 1000;
    powder.geometry = g;
    const auto y = refit_y(powder, 0.5, 2.0);
    ASSERT_TRUE(y);
    EXPECT_DOUBLE_EQ(y->first, -40 - 4);
    EXPECT_DOUBLE_EQ(y->second, 520 + 80);
    EXPECT_FALSE(refit_y(powder, 3.5, 4.0));

    PlottedSeries raw;
    raw.x = {0, 1, 2};
    raw.top = raw.second = raw.difference = {10, 10.5, 30};
    const auto r = refit_y(raw, 0, 1);
    ASSERT_TRUE(r);
    // A span below 1 counts as 1.
    EXPECT_DOUBLE_EQ(r->first, 10 - 0.08);
    EXPECT_DOUBLE_EQ(r->second, 10.5 + 0.08);
}

// The block extremes give the same refit as reading every point: ranges inside one block,
// across block edges, over the ragged tail, off the ends, with gaps (not-a-number values)
// and with series of unequal length.
TEST(PlotRefitY, IndexedSeriesRefitsLikeThePointByPointScan)
{
    PlottedSeries s;
    const qsizetype n = 9 * REFIT_BLOCK + 37;
    for (qsizetype i = 0; i < n; ++i) {
        const double x = 0.01 * double(i);
        s.x.append(x);
        // A sharp peak in one block, a deep dip in another, a gap over a whole block.
        double top = 100 + 50 * std::sin(0.05 * double(i));
        if (i == 3 * REFIT_BLOCK + 17)
            top = 5000;
        if (i >= 5 * REFIT_BLOCK && i < 6 * REFIT_BLOCK)
            top = std::numeric_limits<double>::quiet_NaN();
        s.top.append(top);
        s.second.append(top + 3 * std::cos(0.3 * double(i)));
        s.difference.append(i == 7 * REFIT_BLOCK + 1 ? -900.0 : -10 + std::sin(double(i)));
    }
    s.second.resize(n - 100);  // shorter series: points past their end count for the others only
    s.difference.resize(n - REFIT_BLOCK - 5);
    VerticalGeometry g;
    g.bragg_bottom = -20;
    g.diff_amp = 50;
    g.yrange = 1000;

    const double last = s.x.last();
    const QList<std::pair<double, double>> ranges = {
        {0, last},                                   // everything
        {-5, last + 5},                              // beyond both ends
        {0.3, 0.9},                                  // inside the first block
        {2.55, 2.57},                                // astride a block edge
        {0.01 * (3 * REFIT_BLOCK + 17), 0.01 * (3 * REFIT_BLOCK + 17)},  // the peak alone
        {0.01 * (3 * REFIT_BLOCK + 18), last},       // just past the peak
        {0.01 * REFIT_BLOCK, 0.01 * (8 * REFIT_BLOCK) - 0.001},  // whole blocks exactly
        {0.01 * (5 * REFIT_BLOCK), 0.01 * (6 * REFIT_BLOCK - 1)},  // the gap alone
        {0.01 * (9 * REFIT_BLOCK + 2), last},        // the tail past the last whole block
        {0.01 * (7 * REFIT_BLOCK - 3), 0.01 * (7 * REFIT_BLOCK + 1)},  // ends on the dip
        {last + 1, last + 2},                        // nothing visible
    };
    for (const bool powder : {true, false}) {
        PlottedSeries plain = s;
        if (powder)
            plain.geometry = g;
        PlottedSeries indexed = plain;
        index_for_refit(indexed);
        ASSERT_TRUE(indexed.index);
        for (const auto& [low, high] : ranges) {
            SCOPED_TRACE(QStringLiteral("powder %1, %2..%3").arg(int(powder)).arg(low).arg(high).toStdString());
            const auto want = refit_y(plain, low, high);
            const auto got = refit_y(indexed, low, high);
            ASSERT_EQ(got.has_value(), want.has_value());
            if (want) {
                EXPECT_EQ(got->first, want->first);
                EXPECT_EQ(got->second, want->second);
            }
        }
    }
    // The peak and the dip are found through the blocks that hold them.
    PlottedSeries indexed = s;
    indexed.geometry = g;
    index_for_refit(indexed);
    const auto all = refit_y(indexed, 0, last);
    ASSERT_TRUE(all);
    EXPECT_DOUBLE_EQ(all->second, std::max(5000.0, 5000 + 3 * std::cos(0.3 * double(3 * REFIT_BLOCK + 17))) + 80);
    EXPECT_DOUBLE_EQ(all->first, -900 - 4);

    // Unsorted and short series carry no index and are scanned.
    PlottedSeries unsorted = s;
    unsorted.sorted = false;
    index_for_refit(unsorted);
    EXPECT_FALSE(unsorted.index);
}

TEST(PlotZoom, WheelStepsAndSameView)
{
    const Limits in = zoomed_about({0, 100}, 50, ZOOM_FACTOR);
    EXPECT_DOUBLE_EQ(in.first, 7.5);
    EXPECT_DOUBLE_EQ(in.second, 92.5);
    const Limits back = zoomed_about(zoomed_about({3, 97}, 21, ZOOM_FACTOR), 21, 1 / ZOOM_FACTOR);
    EXPECT_NEAR(back.first, 3, 1e-12);
    EXPECT_NEAR(back.second, 97, 1e-12);

    EXPECT_TRUE(lims_equal(Limits{0, 100.00005}, Limits{0, 100}));
    EXPECT_FALSE(lims_equal(Limits{0, 100.001}, Limits{0, 100}));
    EXPECT_FALSE(lims_equal(std::nullopt, Limits{0, 1}));
    EXPECT_TRUE(lims_equal(Limits{5, 5}, Limits{5, 5}));
}

TEST(PlotZoom, APixelIsClampedIntoTheViewOnALinearOrASymmetricLogAxis)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double axis_x, axis_y;
        Limits x_view, y_view;
        bool log_y;
        std::optional<QPointF> expected;
    };
    const Case cases[] = {
        {"linear, inside", 5, 3, {0, 10}, {0, 5}, false, QPointF(5, 3)},
        {"linear, left of and above the view", -2, 9, {0, 10}, {0, 5}, false, QPointF(0, 5)},
        {"linear, limits given high to low", 12, -1, {10, 0}, {5, 0}, false, QPointF(10, 0)},
        // The axis reads symlog(y): 2 is 10 counts, 3 is 100, -2 is -10.
        {"log, inside the logarithmic part", 5, 2, {0, 10}, {0, 3}, true, QPointF(5, 10)},
        {"log, inside the linear part", 5, 0.5, {0, 10}, {-2, 3}, true, QPointF(5, 0.5)},
        {"log, above: the view's top in counts", 5, 7, {0, 10}, {0, 3}, true, QPointF(5, 100)},
        {"log, below: the view's bottom in counts", 5, -5, {0, 10}, {-2, 3}, true, QPointF(5, -10)},
        {"x not a number", nan, 1, {0, 10}, {0, 5}, false, std::nullopt},
        {"y infinite", 1, inf, {0, 10}, {0, 3}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QPointF> got = clamped_to_view(c.axis_x, c.axis_y, c.x_view, c.y_view, c.log_y);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(got->x(), c.expected->x(), 1e-9);
            EXPECT_NEAR(got->y(), c.expected->y(), 1e-9);
        }
    }
}

TEST(PlotHoverText, TicksByPositionAndBand)
{
    PatternData d;
    d.phases = {"1", "2"};
    d.bragg_hkl = {{{"1 1 0", "2 0 0 [nuclear]"}}, {{"1 0 0"}}};
    const QList<DrawnTick> ticks = {{50.8, 0, 10, 0, 0}, {50.0, -10, -1, 1, 0}};
    const Limits view{0, 100};
    EXPECT_EQ(tick_hover_text(d, ticks, "powder", 50.0, 5, view),
              QStringLiteral("Phase 1   2Theta = 50.8000 deg\n  (1 1 0)\n  (2 0 0) [nuclear]"));
    // Above the band: nothing, however close in x.
    EXPECT_FALSE(tick_hover_text(d, ticks, "powder", 50.8, 10.5, view));
    // The tolerance is strict: exactly 1 % away is off the tick.
    EXPECT_FALSE(tick_hover_text(d, ticks, "powder", 51.0, -5, view));
    EXPECT_TRUE(tick_hover_text(d, ticks, "powder", 50.9375, -5, view));
    EXPECT_EQ(tick_hover_text(d, ticks, "stl", 50.1, -5, view),
              QStringLiteral("Phase 2   sin(theta)/lambda = 50.00000\n  (1 0 0)"));
    d.axis_type = QStringLiteral("tof");
    d.phases.clear();
    EXPECT_EQ(tick_hover_text(d, ticks, "powder", 50.1, -5, view)->section('\n', 0, 0),
              QStringLiteral("Phase 2   TOF = 50.0000 us"));
}

TEST(PlotHoverText, ScatterNearestPoint)
{
    ScatterPoints points{{10, 20, 30}, {11, 19, 31}, {"1 0 0", "1 1 0"}};
    const Limits view{0, 100};
    EXPECT_EQ(scatter_hover_text(points, false, 20.3, 19.2, view, view),
              QStringLiteral("  (1 1 0)\nGobs = 20.00\nGcal = 19.00"));
    EXPECT_FALSE(scatter_hover_text(points, false, 60, 60, view, view));
    // A point without an hkl text (a live snapshot) still answers, with an empty label.
    EXPECT_EQ(scatter_hover_text(points, true, 30, 31, view, view),
              QStringLiteral("  ()\nFobs = 30.00\nFcal = 31.00"));
}

TEST(PlotSymlog, LinearInsideLogarithmicOutsideAndInverse)
{
    EXPECT_DOUBLE_EQ(symlog(0.5), 0.5);
    EXPECT_DOUBLE_EQ(symlog(1.0), 1.0);
    EXPECT_DOUBLE_EQ(symlog(10.0), 2.0);
    EXPECT_DOUBLE_EQ(symlog(-1000.0), -4.0);
    for (double v : {-12345.6, -3.0, -0.2, 0.0, 0.7, 1.0001, 99.0, 1e6})
        EXPECT_NEAR(symlog_inverse(symlog(v)), v, 1e-9 * std::max(1.0, std::abs(v)));
    // Monotonic across the joins.
    EXPECT_LT(symlog(0.999), symlog(1.001));
    EXPECT_LT(symlog(-1.001), symlog(-0.999));
}

TEST(PlotSymlog, TickLabels)
{
    EXPECT_EQ(SymlogTicker::label_for(0), QStringLiteral("0"));
    EXPECT_EQ(SymlogTicker::label_for(1000), QStringLiteral("1000"));
    EXPECT_EQ(SymlogTicker::label_for(-10), QStringLiteral("-10"));
    EXPECT_EQ(SymlogTicker::label_for(1e6), QStringLiteral("1e6"));
    EXPECT_EQ(SymlogTicker::label_for(-1e7), QStringLiteral("-1e7"));
}

TEST(PlotLegendCorner, FewestPointsWinsTopRightOnTie)
{
    const QRectF box(0, 0, 400, 200);
    const QSizeF legend(100, 50);
    EXPECT_EQ(free_corner(legend, box, {}), Corner::TopRight);
    // A peak in the top-right corner sends the legend to the top left.
    EXPECT_EQ(free_corner(legend, box, {{380, 20}, {370, 30}}), Corner::TopLeft);
    // Both top corners taken: bottom left.
    EXPECT_EQ(free_corner(legend, box, {{380, 20}, {20, 20}, {380, 190}, {381, 190}}), Corner::BottomLeft);
    // Every corner taken, the middle of the left edge free.
    EXPECT_EQ(free_corner(legend, box, {{380, 20}, {20, 20}, {20, 190}, {380, 190}}), Corner::CenterLeft);
}

TEST(PlotSquareBox, WidensTheLongerSide)
{
    const QMargins base(50, 10, 10, 40);
    const QMargins wide = square_box_margins({800, 350}, base);
    EXPECT_EQ(800 - wide.left() - wide.right(), 350 - wide.top() - wide.bottom());
    EXPECT_EQ(wide.top(), 10);
    EXPECT_EQ(wide.left() - 50, wide.right() - 10);
    const QMargins tall = square_box_margins({300, 900}, base);
    EXPECT_EQ(300 - tall.left() - tall.right(), 900 - tall.top() - tall.bottom());
    EXPECT_EQ(tall.left(), 50);
}

} // namespace
} // namespace test_pattern_plot_model
} // namespace edit_orvel::ui::pattern_plot
