// The pattern plot widget: loading, views, settings, zoom kept across redraws, and the
// mouse (wheel, drag rectangle, right click, legend double clicks, position signal).
#include "synthetic_pattern.h"
#include "ui/theme.h"
#include "ui/widgets/pattern_plot.h"
#include "ui/widgets/pattern_plot_items.h"
#include "ui_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace edit_orvel::ui {
namespace test_pattern_plot {
namespace {

namespace pp = pattern_plot;
using core::prf::Array;
using core::prf::PatternData;

QString fixture(const char* name)
{
    return QStringLiteral(EDIT_ORVEL_TESTDATA "/pattern_files/") + QString::fromLatin1(name);
}

// A hand-checkable record of 101 samples at x 0 to 100: y is 10 up to x 50, then climbs 4 per unit
// to 210. Tests work out expected limits from this shape, for instance y 162 at x 88, so a change
// here moves their numbers.
PatternData raw_record()
{
    PatternData d;
    for (int i = 0; i <= 100; ++i) {
        d.x.append(i);
        // At x 50 both branches give 10, so the ramp joins the flat part without a step.
        d.y.append(i < 50 ? 10.0 : 10.0 + (i - 50) * 4);
    }
    d.title = QStringLiteral("Raw");
    d.axis_type = QStringLiteral("cw");
    return d;
}

// Asks for x from 0 to 100, so limits such as 20 to 30 that the tests set fall within the data.
// Excluded ranges are switched off; a test about clipping must set its own options instead.
PatternData powder_record()
{
    bench::SyntheticPatternOptions o;
    o.points = 1001;
    o.x_first = 0;
    o.x_last = 100;
    o.ticks_per_phase = 30;
    o.excluded = false;
    return bench::synthetic_powder(o);
}

// A plot with a laid-out canvas, so that pixels and data positions map onto each other.
struct ShownPlot {
    PrfPlot plot;
    // Size and show come before the first drawing, since a pixel position means something only on
    // a canvas that has its final size.
    ShownPlot()
    {
        plot.resize(800, 320);
        plot.show();
        layout();
    }
    // The immediate refresh draws before it returns, whereas a queued one would wait for the event
    // loop. Call it after a change of data or view and before the next pixel position is worked
    // out.
    void layout() { plot.canvas()->replot(QCustomPlot::rpImmediateRefresh); }
    // The result holds for the limits in force at the call. After a zoom the same data position
    // lies on another pixel, so tests ask again instead of keeping a point.
    QPointF at(double x, double y) const { return plot.pixel_of(x, y); }
};

class PatternPlotTest : public ::testing::Test {
protected:
    // A new plot starts from the stored settings, so anything one test stores would otherwise
    // become the starting state of the next.
    void SetUp() override { test_support::reset_settings(); }
};

TEST_F(PatternPlotTest, StartsFromStoredSettingsIgnoringUnknownView)
{
    {
        // The plot lives in its own block because the settings are read at construction: each
        // later change to the store needs a new plot to be seen.
        PrfPlot plot;
        EXPECT_FALSE(plot.option("legend"));
        EXPECT_TRUE(plot.option("points"));
        EXPECT_TRUE(plot.option("clip_excluded"));
        EXPECT_FALSE(plot.log_scale());
        EXPECT_EQ(plot.mono_view(), QStringLiteral("stl"));
        EXPECT_FALSE(plot.series_visible("background"));
        EXPECT_TRUE(plot.series_visible("ticks"));
        EXPECT_EQ(plot.appearance(), pp::Appearance());
    }
    // Load, change and save, so that the settings not named here keep their stored values.
    pp::PlotSettings s = pp::load_settings();
    s.appearance.marker_size = 4.0;
    s.mono_view = QStringLiteral("scatter");
    s.options["legend"] = true;
    pp::save_settings(s);
    {
        PrfPlot plot;
        EXPECT_DOUBLE_EQ(plot.appearance().marker_size, 4.0);
        EXPECT_EQ(plot.mono_view(), QStringLiteral("scatter"));
        EXPECT_TRUE(plot.option("legend"));
    }
    // Written straight into the store, past the typed settings, to plant a name that is no view.
    // The plot must then fall back to "stl", not to the "scatter" stored a moment ago.
    pp::settings_store()->setValue("pattern/mono_view", "table");
    PrfPlot plot;
    EXPECT_EQ(plot.mono_view(), QStringLiteral("stl"));
}

TEST_F(PatternPlotTest, ShowFileReadsBothKindsAndFailsToEmpty)
{
    PrfPlot plot;
    ASSERT_TRUE(plot.show_file(fixture("powder.prf")));
    EXPECT_EQ(plot.view(), QStringLiteral("powder"));
    EXPECT_EQ(plot.path(), fixture("powder.prf"));
    EXPECT_EQ(plot.title(), QStringLiteral("Ceria at room temperature"));
    ASSERT_TRUE(plot.observed_xy());
    EXPECT_EQ(plot.observed_xy()->second, plot.data()->yobs);

    // Shown in the same widget as the powder file, so the view, the labels and the observed curve
    // must all change over. The "stl" view offers no observed curve.
    ASSERT_TRUE(plot.show_file(fixture("mono.prf")));
    EXPECT_EQ(plot.view(), QStringLiteral("stl"));
    EXPECT_FALSE(plot.observed_xy());
    EXPECT_EQ(plot.x_label(), QStringLiteral("sin(theta) / lambda"));
    EXPECT_EQ(plot.y_label(), QStringLiteral("F squared"));

    // The failed read follows a successful one on purpose: the crystal's data, path, home view and
    // view name must all go, not stay on show under a file that was not read.
    EXPECT_FALSE(plot.show_file(fixture("missing.prf")));
    EXPECT_FALSE(plot.data());
    EXPECT_FALSE(plot.path());
    EXPECT_FALSE(plot.home_view());
    EXPECT_EQ(plot.view(), QString());
}

TEST_F(PatternPlotTest, AppliesAndLabelsFollowTheView)
{
    PrfPlot plot;
    EXPECT_FALSE(plot.applies("legend"));
    plot.show_data(raw_record(), "raw");
    EXPECT_EQ(plot.view(), QStringLiteral("raw"));
    for (const char* key : {"legend", "title", "points", "excluded", "amplitude", "observed"})
        EXPECT_FALSE(plot.applies(key)) << key;
    EXPECT_EQ(plot.observed_xy()->first, raw_record().x);

    plot.show_data(powder_record(), "powder");
    EXPECT_TRUE(plot.applies("background"));
    EXPECT_FALSE(plot.applies("amplitude"));
    EXPECT_FALSE(plot.applies("no such key"));

    PatternData mono = bench::synthetic_mono(20);
    // Set while a powder pattern is shown, where the option does not apply. It is kept all the
    // same and takes effect with the next crystal record, whose y label is then "F" and not "F
    // squared".
    plot.set_option("amplitude", true);
    plot.show_data(mono, "mono");
    EXPECT_TRUE(plot.applies("amplitude"));
    EXPECT_FALSE(plot.applies("background"));
    EXPECT_EQ(plot.y_label(), QStringLiteral("F"));
    plot.set_mono_view("scatter");
    EXPECT_EQ(plot.x_label(), QStringLiteral("Fobs"));
    EXPECT_EQ(plot.y_label(), QStringLiteral("Fcal"));
    EXPECT_TRUE(plot.applies("legend"));
    EXPECT_FALSE(plot.applies("ticks"));
    // An unknown view name is ignored and leaves the current view, unlike an unknown stored name,
    // which falls back to "stl" at start.
    plot.set_mono_view("table");
    EXPECT_EQ(plot.mono_view(), QStringLiteral("scatter"));

    PatternData tof = powder_record();
    // Only the axis type changes, which shows that the x label follows the record's axis type and
    // not the kind it is shown as.
    tof.axis_type = QStringLiteral("tof");
    plot.show_data(tof, "powder");
    EXPECT_EQ(plot.x_label(), QStringLiteral("Time of flight (microseconds)"));
}

TEST_F(PatternPlotTest, ZoomSurvivesRedrawsAndThemeChangesHomeFollowsNewData)
{
    PrfPlot plot;
    plot.show_data(powder_record(), "powder");
    const auto home = plot.home_view();
    ASSERT_TRUE(home);
    // Moves the view only. The home view stays as it was, which the comparison with the saved copy
    // checks after all the redraws.
    plot.set_limits({20, 30}, {0, 500});
    plot.set_option("legend", true);
    plot.set_series_visible("calculated", false);
    // Dark and back to light gives two redraws through the theme, and leaves the theme, which all
    // plots share, in light.
    theme::set_preference("dark");
    theme::refresh();
    theme::set_preference("light");
    theme::refresh();
    EXPECT_NEAR(plot.x_limits().first, 20, 1e-9);
    EXPECT_NEAR(plot.x_limits().second, 30, 1e-9);
    EXPECT_NEAR(plot.y_limits().second, 500, 1e-9);
    EXPECT_EQ(plot.home_view(), home);

    // A new record while zoomed keeps the zoom; one while at home shows the new whole.
    PatternData wider = powder_record();
    // Doubling the observed values gives this record a taller range than the plain one, so that
    // the two can be told apart by their y limits.
    for (double& y : wider.yobs)
        y *= 2;
    plot.show_data(wider, "powder");
    EXPECT_NEAR(plot.x_limits().first, 20, 1e-9);
    // Being at home is what decides: from here on each new record brings its own limits, first the
    // doubled one's and then the plain one's.
    plot.reset_view();
    plot.show_data(wider, "powder");
    plot.show_data(powder_record(), "powder");
    // Had the view stuck to the doubled record, its upper limit would lie above the home view of
    // the record now shown.
    EXPECT_LT(plot.y_limits().second, plot.home_view()->second.second + 1e-9);
    EXPECT_TRUE(pp::lims_equal(plot.y_limits(), plot.home_view()->second));
}

TEST_F(PatternPlotTest, AnEmptyPlotClearedAgainIsNotDrawnAgain)
{
    // Every refresh of a document without patterns clears the plot: only a change shows.
    ShownPlot s;
    // Counts drawings that really took place, not requests for one.
    QSignalSpy drawn(s.plot.canvas(), &QCustomPlot::afterReplot);
    // Runs one step and returns how many drawings it caused. Events are processed before counting,
    // because a queued replot happens only once the event loop runs; without that a needless one
    // would go unnoticed.
    const auto drawings_after = [&](const std::function<void()>& step) {
        drawn.clear();
        step();
        QCoreApplication::processEvents();
        return drawn.count();
    };
    EXPECT_GT(drawings_after([&] { s.plot.show_data(raw_record(), "raw"); }), 0);
    EXPECT_GT(drawings_after([&] { s.plot.clear(); }), 0);
    EXPECT_FALSE(s.plot.data());
    // Nothing changed since the last clear, so not even a queued drawing may follow.
    EXPECT_EQ(drawings_after([&] { s.plot.clear(); }), 0);
    // In other colours the empty figure is drawn anew.
    for (const char* name : {"dark", "light"}) {
        // The plot is empty already, so a clear that looked only at whether data are present would
        // skip the drawing and leave the old ground colour. Light comes last so that the shared
        // theme ends there.
        theme::set_preference(name);
        theme::refresh();
        s.plot.clear();
        QCoreApplication::processEvents();
        EXPECT_EQ(s.plot.canvas()->axisRect()->backgroundBrush().color(), pp::palette().ground) << name;
    }
}

TEST_F(PatternPlotTest, LogScaleKeepsDataLimitsAndTransformsAxes)
{
    PrfPlot plot;
    plot.show_data(powder_record(), "powder");
    // The lower limit is negative on purpose: the transform has to carry values below zero, where
    // a plain logarithm has none.
    plot.set_limits({10, 40}, {-50, 3000});
    plot.set_log_scale(true);
    // The limits are given in data units whatever the scale, so callers never have to know that
    // the axis holds transformed values.
    EXPECT_NEAR(plot.y_limits().first, -50, 1e-6);
    EXPECT_NEAR(plot.y_limits().second, 3000, 1e-6);
    // The axis itself runs in transformed coordinates.
    EXPECT_NEAR(plot.canvas()->yAxis->range().upper, pp::symlog(3000), 1e-9);
    EXPECT_TRUE(plot.canvas()->yAxis->ticker().dynamicCast<pp::SymlogTicker>());
    plot.set_log_scale(false);
    EXPECT_NEAR(plot.y_limits().second, 3000, 1e-6);
}

TEST_F(PatternPlotTest, TicksAreOnePlottablePerColourAndClippedByExcludedRanges)
{
    PrfPlot plot;
    // Excluded ranges stay at their default here, not switched off as in the shared powder record,
    // since clipping by them is what is tested.
    bench::SyntheticPatternOptions o;
    o.points = 2000;
    o.ticks_per_phase = 400;
    PatternData d = bench::synthetic_powder(o);
    plot.show_data(d, "powder");
    int bands = 0;
    qsizetype segments = 0;
    // Goes through all plottables and picks out the tick bands by type, as curves and other items
    // sit in the same list. The sum of their segments must equal the drawn ticks, so none is lost
    // or held twice.
    for (int i = 0; i < plot.canvas()->plottableCount(); ++i)
        if (auto* b = qobject_cast<pp::TickBands*>(plot.canvas()->plottable(i))) {
            ++bands;
            segments += b->segments().size();
        }
    EXPECT_EQ(bands, 3);
    const qsizetype clipped = plot.drawn_ticks().size();
    EXPECT_EQ(segments, clipped);
    // Three phases of 400 ticks make 1200 in all. Fewer must be left, which also proves that some
    // ranges exist; with none, the loop that follows would pass without checking anything.
    EXPECT_LT(clipped, 1200);
    // Both ends of a range belong to it: a tick exactly on a boundary counts as excluded.
    for (const pp::DrawnTick& t : plot.drawn_ticks())
        for (const core::prf::Range& r : plot.shade_ranges())
            EXPECT_FALSE(t.position >= r.first && t.position <= r.second);
    plot.set_option("clip_excluded", false);
    EXPECT_EQ(plot.drawn_ticks().size(), 1200);
}

TEST_F(PatternPlotTest, ExcludedPointsAreRemovedOnlyWhenSomeButNotAllAreMarked)
{
    PrfPlot plot;
    PatternData d = raw_record();
    // Turns the raw record into a powder one whose observed and calculated curves are the same, as
    // only the number of points left matters here.
    d.two_theta = d.x;
    d.yobs = d.y;
    d.ycalc = d.y;
    d.ydiff = Array(d.x.size(), 0.0);
    // True marks a point as excluded. With all 101 marked, removal would leave an empty curve, so
    // the plot is expected to keep them all.
    d.excluded_mask = core::prf::Mask(d.x.size(), true);
    plot.show_data(d, "powder");
    EXPECT_EQ(plot.plotted().x.size(), d.x.size());
    // Unmarks points 0 to 9, after which point 0 is marked again. The kept stretch thus has
    // excluded points on both sides, and its first and last x show an error by one at either end.
    for (int i = 0; i < 10; ++i)
        (*d.excluded_mask)[i] = false;
    (*d.excluded_mask)[0] = true;
    plot.show_data(d, "powder");
    // Points 1..9 are kept, point 0 and the last 91 go.
    EXPECT_EQ(plot.plotted().x.first(), 1);
    EXPECT_EQ(plot.plotted().x.last(), 9);
    plot.set_option("clip_excluded", false);
    EXPECT_EQ(plot.plotted().x.size(), d.x.size());
}

TEST_F(PatternPlotTest, LegendListsSeriesFadesHiddenAndRawHasNone)
{
    PrfPlot plot;
    plot.set_option("legend", true);
    plot.show_data(powder_record(), "powder");
    QStringList labels;
    for (const auto& e : plot.legend_entries())
        labels.append(e.label);
    EXPECT_EQ(labels, (QStringList{"Observed", "Calculated", "Background", "Difference", "Bragg ticks"}));
    plot.set_series_visible("calculated", false);
    // A hidden series keeps its place in the legend and is only faded, so that a double click on
    // the entry can bring it back.
    EXPECT_DOUBLE_EQ(plot.legend_entries()[1].opacity, pp::HIDDEN_ALPHA);
    EXPECT_DOUBLE_EQ(plot.legend_entries()[0].opacity, 1.0);

    PatternData no_background = powder_record();
    // A record without a background gets four entries: the series is left out, not listed as
    // hidden.
    no_background.backg.reset();
    plot.show_data(no_background, "powder");
    EXPECT_EQ(plot.legend_entries().size(), 4);

    plot.show_data(bench::synthetic_mono(10), "mono");
    plot.set_mono_view("scatter");
    labels.clear();
    // Label and key are joined so that one comparison covers both. Nothing after the bar means an
    // empty key: these entries stand for no series that could be toggled.
    for (const auto& e : plot.legend_entries())
        labels.append(e.label + "|" + e.key);
    EXPECT_EQ(labels, (QStringList{"Gobs = Gcal|", "Reflections|"}));

    // The legend option is still on from the top of the test, so the empty list comes from the raw
    // view and not from the setting.
    plot.show_data(raw_record(), "raw");
    EXPECT_TRUE(plot.legend_entries().isEmpty());
}

TEST_F(PatternPlotTest, LayoutPassOnlyForFilesAndTheFirstDrawing)
{
    PrfPlot plot;
    // The counter is compared with its value at the start, so passes made during construction do
    // not matter.
    const int start = plot.layout_passes();
    plot.show_data(powder_record(), "powder");
    plot.show_data(powder_record(), "powder");
    plot.set_option("legend", true);
    // Two records and an option change cost one pass between them, the first drawing's.
    EXPECT_EQ(plot.layout_passes(), start + 1);
    plot.show_file(fixture("powder.prf"));
    plot.redraw();
    // Loading the file and the explicit redraw add two passes together.
    EXPECT_EQ(plot.layout_passes(), start + 3);
}

TEST_F(PatternPlotTest, WheelZoomsAboutCursorAndRefitsRawButNotScatter)
{
    ShownPlot s;
    s.plot.show_data(raw_record(), "raw");
    s.layout();
    const auto before_y = s.plot.y_limits();
    // One step in scales the distance from the cursor to each edge by 0.85. About x 25 in 0 to 100
    // that gives 25 - 21.25 = 3.75 and 25 + 63.75 = 88.75.
    s.plot.handle_wheel(s.at(25, 100), 1);
    EXPECT_NEAR(s.plot.x_limits().first, 25 - 25 * 0.85, 1e-6);
    EXPECT_NEAR(s.plot.x_limits().second, 25 + 75 * 0.85, 1e-6);
    // The y axis follows the samples that stay visible (x 4 to 88: y 10 to 162).
    EXPECT_NEAR(s.plot.y_limits().second, 162 + 0.08 * 152, 1e-6);
    // The visible y values run from 10 to 162, a span of 152, and 8 % of it is added at each end:
    // 12.16, so the limits are -2.16 and 174.16.
    EXPECT_NEAR(s.plot.y_limits().first, 10 - 0.08 * 152, 1e-6);
    EXPECT_NE(s.plot.y_limits(), before_y);
    // A step out undoes a step in only when both use the same x, since that is the point that
    // stays fixed. The pixel is worked out anew because the y limits have moved.
    s.plot.handle_wheel(s.at(25, 100), -1);
    EXPECT_NEAR(s.plot.x_limits().first, 0, 1e-6);
    EXPECT_NEAR(s.plot.x_limits().second, 100, 1e-6);

    // Outside the axes nothing happens.
    const auto x = s.plot.x_limits();
    // This point lies in the margin by the canvas's corner, outside the axes.
    s.plot.handle_wheel(QPointF(2, 2), 1);
    EXPECT_EQ(s.plot.x_limits(), x);

    s.plot.show_data(bench::synthetic_mono(30), "mono");
    s.plot.set_mono_view("scatter");
    s.layout();
    const auto scatter_y = s.plot.y_limits();
    const auto centre = s.plot.home_view()->first;
    // The cursor is put at the middle of the home range and halfway up, well inside the square
    // figure. In this view the wheel narrows x and leaves y alone.
    s.plot.handle_wheel(s.at((centre.first + centre.second) / 2, scatter_y.second / 2), 1);
    EXPECT_LT(s.plot.x_limits().second - s.plot.x_limits().first, centre.second - centre.first);
    EXPECT_EQ(s.plot.y_limits(), scatter_y);
}

TEST_F(PatternPlotTest, DragZoomsPastThresholdAndClampsAtTheEdge)
{
    ShownPlot s;
    s.plot.show_data(raw_record(), "raw");
    s.layout();
    const auto home = *s.plot.home_view();
    // 0.4 % of the home span is a click.
    s.plot.handle_press(s.at(50, 100), Qt::LeftButton);
    // The drag begins with the press itself, before any motion.
    EXPECT_TRUE(s.plot.dragging());
    // The pointer travels 50 units in y but only 0.4 in x. The short x span alone makes this a
    // click, so the limits stay at home.
    s.plot.handle_motion(s.at(50.4, 50));
    s.plot.handle_release(s.at(50.4, 50));
    EXPECT_FALSE(s.plot.dragging());
    EXPECT_EQ(s.plot.x_limits(), home.first);

    // A wider drag zooms to both spans.
    s.plot.handle_press(s.at(40, 150), Qt::LeftButton);
    // The release lies below the press, so the y span arrives upside down, from 150 to 50, and the
    // new limits must come out in ascending order.
    s.plot.handle_release(s.at(60, 50));
    // The tolerances leave room for about one pixel: 100 units over fewer than 800 pixels is more
    // than 0.125 units each.
    EXPECT_NEAR(s.plot.x_limits().first, 40, 0.2);
    EXPECT_NEAR(s.plot.x_limits().second, 60, 0.2);
    EXPECT_NEAR(s.plot.y_limits().first, 50, 1.0);
    EXPECT_NEAR(s.plot.y_limits().second, 150, 1.0);

    // Released beyond the canvas's right edge: up to the right edge of the view.
    s.layout();
    // The view is about 40 to 60 after the last drag. A release at pixel 5000 would map far beyond
    // it, so the right limit must stop at this view's edge.
    const auto view = s.plot.x_limits();
    s.plot.handle_press(s.at(50, 100), Qt::LeftButton);
    s.plot.handle_release(QPointF(5000, s.at(50, 80).y()));
    EXPECT_NEAR(s.plot.x_limits().second, view.second, 1e-9);
    EXPECT_NEAR(s.plot.x_limits().first, 50, 0.2);

    // A drag along one pixel row does not collapse the y axis.
    s.plot.reset_view();
    s.layout();
    // Press and release share one y, so the drag's y span is zero. Taken as it is, it would leave
    // an axis with no height.
    s.plot.handle_press(s.at(20, 100), Qt::LeftButton);
    s.plot.handle_release(s.at(80, 100));
    EXPECT_GT(s.plot.y_limits().second - s.plot.y_limits().first, 1.0);

    // Right click: back home.
    s.plot.handle_press(s.at(50, 100), Qt::RightButton);
    // The press alone goes home; no release is needed.
    EXPECT_EQ(s.plot.x_limits(), home.first);
    EXPECT_TRUE(pp::lims_equal(s.plot.y_limits(), home.second));
}

TEST_F(PatternPlotTest, RightClickOnEmptyPlotDoesNothing)
{
    ShownPlot s;
    // Without data there is no home view to go back to. Both ways home, the right click and the
    // direct call, must cope with that and leave the limits alone.
    const auto x = s.plot.x_limits();
    s.plot.handle_press(QPointF(400, 150), Qt::RightButton);
    s.plot.reset_view();
    EXPECT_EQ(s.plot.x_limits(), x);
    EXPECT_FALSE(s.plot.dragging());
}

TEST_F(PatternPlotTest, PositionSignalAndHoverOverTicks)
{
    ShownPlot s;
    s.plot.show_data(powder_record(), "powder");
    s.layout();
    QSignalSpy spy(&s.plot, &PrfPlot::cursor_position_changed);
    s.plot.handle_motion(s.at(30, 500));
    ASSERT_EQ(spy.count(), 1);
    // The signal carries an optional position: a value inside the axes, none outside them.
    const auto first = spy.at(0).at(0).value<std::optional<PlotPosition>>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->x_label, QStringLiteral("2Theta (degrees)"));
    EXPECT_NEAR(first->x, 30, 0.2);
    s.plot.handle_motion(QPointF(1, 1));
    // A second motion outside is announced again, so a receiver must expect several empty
    // positions in a row.
    s.plot.handle_motion(QPointF(1, 2));
    ASSERT_EQ(spy.count(), 3);
    EXPECT_FALSE(spy.at(1).at(0).value<std::optional<PlotPosition>>());
    EXPECT_FALSE(spy.at(2).at(0).value<std::optional<PlotPosition>>());

    // Over the middle of a drawn tick: its phase and labels.
    const pp::DrawnTick t = s.plot.drawn_ticks().at(3);
    // Takes data coordinates and limits instead of a pixel, so the tick's own middle can be asked
    // for without a mouse event.
    const auto text = s.plot.hover_text(t.position, (t.bottom + t.top) / 2, s.plot.x_limits(), s.plot.y_limits());
    ASSERT_TRUE(text);
    // Phases count from 0 in the drawn ticks and from 1 in the text.
    EXPECT_TRUE(text->startsWith(QStringLiteral("Phase %1   2Theta = ").arg(t.phase + 1)));
    EXPECT_TRUE(text->contains(QStringLiteral("  (")));
    // 1000 data units above the tick's top is too far away, although the x matches exactly.
    EXPECT_FALSE(s.plot.hover_text(t.position, t.top + 1000, s.plot.x_limits(), s.plot.y_limits()));
}

TEST_F(PatternPlotTest, DoubleClickOnLegendEntryTogglesItsSeriesKeepingZoom)
{
    ShownPlot s;
    s.plot.set_option("legend", true);
    s.plot.show_data(powder_record(), "powder");
    s.plot.set_limits({20, 40}, {0, 2000});
    s.layout();
    s.layout();
    QPointF entry;
    auto* legend = s.plot.canvas()->legend;
    // The entry is looked up by its series key, not its place, so the test does not depend on the
    // legend's order.
    for (int i = 0; i < legend->itemCount(); ++i)
        if (auto* item = qobject_cast<pp::SwatchLegendItem*>(legend->item(i)); item && item->series_key() == "difference")
            entry = QRectF(item->outerRect()).center();
    // Stops the test if the entry was not found: the point would still be the canvas's corner and
    // the clicks after it would prove nothing.
    ASSERT_EQ(s.plot.legend_key_at(entry), QStringLiteral("difference"));
    // A single click on the entry must not toggle it; only the double click does.
    s.plot.handle_press(entry, Qt::LeftButton);
    s.plot.handle_release(entry);
    EXPECT_TRUE(s.plot.series_visible("difference"));
    s.plot.handle_double_click(entry, Qt::LeftButton);
    EXPECT_FALSE(s.plot.series_visible("difference"));
    s.layout();
    // The same point is used again, so the faded entry must still be where it was.
    s.plot.handle_double_click(entry, Qt::LeftButton);
    EXPECT_TRUE(s.plot.series_visible("difference"));
    EXPECT_NEAR(s.plot.x_limits().first, 20, 1e-9);
    EXPECT_NEAR(s.plot.x_limits().second, 40, 1e-9);
}

TEST_F(PatternPlotTest, ScatterViewIsSquareAndStartsAtZero)
{
    ShownPlot s;
    PatternData mono = bench::synthetic_mono(40);
    // With the observed values negated and the calculated ones zero, the view has no positive
    // range to fit. It is then expected to show 0 to 1 on both axes instead of an axis without
    // extent.
    for (double& v : mono.gobs)
        v = -v;
    for (double& v : mono.gcal)
        v = 0;
    s.plot.set_mono_view("scatter");
    s.plot.show_data(mono, "mono");
    s.layout();
    EXPECT_EQ(s.plot.x_limits(), (pp::Limits{0, 1.0}));
    EXPECT_EQ(s.plot.y_limits(), (pp::Limits{0, 1.0}));
    const QRect box = s.plot.canvas()->axisRect()->rect();
    // One pixel of difference is allowed, as the box has whole-pixel sides.
    EXPECT_LE(std::abs(box.width() - box.height()), 1);
    EXPECT_FALSE(s.plot.observed_xy());
}

TEST_F(PatternPlotTest, MonoWithoutSigmaDrawsNoErrorBars)
{
    PrfPlot plot;
    PatternData mono = bench::synthetic_mono(10);
    // Counts the error bar plottables by type; each comparison adds 0 or 1.
    auto bars = [&plot] {
        int n = 0;
        for (int i = 0; i < plot.canvas()->plottableCount(); ++i)
            n += qobject_cast<QCPErrorBars*>(plot.canvas()->plottable(i)) != nullptr;
        return n;
    };
    plot.show_data(mono, "mono");
    EXPECT_EQ(bars(), 1);
    plot.set_option("amplitude", true);
    // Sigma is still in the record here: the amplitude view alone drops the bars. The last case
    // turns that option off again, so that only the missing sigma can be the cause.
    EXPECT_EQ(bars(), 0);
    plot.set_option("amplitude", false);
    mono.sigma.reset();
    plot.show_data(mono, "mono");
    EXPECT_EQ(bars(), 0);
}


// A bare canvas with no margins: x 0..100 over 400 pixels (4 per unit), y 0..10 over 200.
struct BareCanvas {
    QCustomPlot canvas;
    BareCanvas()
    {
        canvas.resize(400, 200);
        canvas.setAntialiasedElements(QCP::aePlottables);
        // Automatic margins would make room for tick labels and shift the axes. Without them the
        // pixel sums are exact: column 4 * x and row 200 - 20 * y, so y 4.5 is row 110.
        canvas.axisRect()->setAutoMargins(QCP::msNone);
        canvas.axisRect()->setMargins(QMargins(0, 0, 0, 0));
        canvas.xAxis->setRange(0, 100);
        canvas.yAxis->setRange(0, 10);
        canvas.setBackground(Qt::white);
    }
    // Draws anew at the canvas's own size, so image pixels and canvas pixels are the same.
    QImage render() { return canvas.toPixmap(400, 200).toImage(); }
};

// Whether the pixel, or one of the two above or below it, is mostly ink (a thin
// antialiased line shares its coverage between neighbouring rows).
bool inked(const QImage& image, double x, double y)
{
    // The tolerance is vertical only. The column is taken as given, so the probes tell
    // neighbouring ticks apart in x.
    for (int dy = -2; dy <= 2; ++dy) {
        const int row = int(y) + dy;
        // Rows beyond the image are skipped, so a probe near the top or bottom edge is allowed.
        // The canvas is white, and a grey value under 128 means more than half covered.
        if (row >= 0 && row < image.height() && qGray(image.pixel(int(x), row)) < 128)
            return true;
    }
    return false;
}

struct TickBandCase {
    const char* name;
    QList<pp::TickSegment> segments;
    std::pair<double, double> x_range;
    qsizetype strokes;  // single segments and filled runs drawn
    qsizetype runs;     // of those, filled runs
    QList<QPointF> inked_at;   // pixels the drawing covers
    QList<QPointF> blank_at;   // pixels it leaves alone
};

// Ticks of equal height at a fixed step. Each x is computed from the start, not added up, so
// rounding errors do not grow along a long row.
QList<pp::TickSegment> row(double from, double step, int count, double y0, double y1)
{
    QList<pp::TickSegment> out;
    for (int i = 0; i < count; ++i)
        out.append({from + step * i, y0, y1});
    return out;
}

class TickBandsDraw : public ::testing::TestWithParam<TickBandCase> {};

// Sparse ticks are single strokes; a dense run of one row is one bar over its extent and
// no further; interleaved rows are merged row by row; ticks off the visible range are not
// drawn; the order the segments come in does not matter.
TEST_P(TickBandsDraw, DrawsVisibleTicksAndFillsDenseRunsRowByRow)
{
    const TickBandCase& c = GetParam();
    BareCanvas b;
    b.canvas.xAxis->setRange(c.x_range.first, c.x_range.second);
    // The canvas takes ownership of the plottable through its axes, so it is not deleted here.
    auto* bands = new pp::TickBands(b.canvas.xAxis, b.canvas.yAxis);
    // Flat caps end each stroke exactly at its y ends. Other caps would run past them, towards
    // pixels that the cases expect to stay blank.
    bands->setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::FlatCap));
    bands->set_segments(c.segments);
    EXPECT_EQ(bands->segments(), c.segments);  // kept as given
    // The two counters describe the last drawing, so the image has to be made before they are
    // read.
    const QImage image = b.render();
    EXPECT_EQ(bands->drawn_count(), c.strokes);
    EXPECT_EQ(bands->drawn_runs(), c.runs);
    for (const QPointF& p : c.inked_at)
        EXPECT_TRUE(inked(image, p.x(), p.y())) << p.x() << "," << p.y();
    for (const QPointF& p : c.blank_at)
        EXPECT_FALSE(inked(image, p.x(), p.y())) << p.x() << "," << p.y();
}

// In order of x the two rows take turns, 0.04 pixels apart, so each tick's neighbour belongs to
// the other row. Merging neighbours by x alone would find no run, or would join both rows over the
// blank between them.
QList<pp::TickSegment> interleaved()
{
    QList<pp::TickSegment> out;
    for (int i = 0; i < 100; ++i) {
        out.append({20 + 0.05 * i, 8, 9});  // the upper row, x pixels 80..100
        out.append({20.01 + 0.05 * i, 2, 3});  // the lower row, pixels 80..100
    }
    return out;
}

QList<pp::TickSegment> shuffled(QList<pp::TickSegment> s)
{
    std::reverse(s.begin(), s.end());
    // Leaves the list neither ascending nor descending. For the 204 segments of its case this puts
    // the single tick at x 60 in the middle of the dense run, and one of the run's ticks among the
    // single ones. The list needs at least four segments.
    std::swap(s[3], s[s.size() / 2]);
    return s;
}

// The probes follow from the scale: tick 12.5 is column 50, and y 4 to 5 is rows 120 to 100, so
// row 110 is mid-stroke. In "OffScreen" 20 units fill 400 pixels, so ticks 10 and 12.5 move to
// columns 200 and 250. "Unsorted" counts five strokes: one run and the four single ticks at 60,
// 62.5, 65 and 67.5.
INSTANTIATE_TEST_SUITE_P(
    Bands, TickBandsDraw,
    ::testing::Values(
        // Ten ticks 10 px apart, y 5..6 (pixels 80..100).
        TickBandCase{"Sparse", row(10, 2.5, 10, 4, 5), {0, 100}, 10, 0,
                     {{40, 110}, {50, 110}}, {{45, 110}, {40, 70}}},
        // 200 ticks 0.2 px apart from x 25 to 34.95 (pixels 100..139.8): one bar.
        TickBandCase{"DenseRun", row(25, 0.05, 200, 4, 5), {0, 100}, 1, 1,
                     {{100.5, 110}, {120, 110}, {139.5, 110}}, {{142, 110}, {97, 110}, {120, 80}}},
        // Two rows whose ticks alternate: one bar each.
        TickBandCase{"InterleavedRows", interleaved(), {0, 100}, 2, 2,
                     {{90, 30}, {90, 150}}, {{90, 90}, {105, 30}}},
        // Zoomed to x 0..20, the dense run beyond it is not drawn at all.
        TickBandCase{"OffScreen", row(10, 2.5, 2, 4, 5) + row(60, 0.05, 200, 4, 5), {0, 20}, 2, 0,
                     {{200, 110}, {250, 110}}, {}},
        // Ticks on one pixel column are drawn once.
        TickBandCase{"SameColumn", row(50, 0.01, 5, 4, 5), {0, 100}, 1, 0, {{200, 110}}, {{204, 110}}},
        TickBandCase{"Unsorted", shuffled(row(25, 0.05, 200, 4, 5) + row(60, 2.5, 4, 4, 5)), {0, 100}, 5, 1,
                     {{120, 110}, {240, 110}, {250, 110}}, {{245, 110}}}),
    [](const ::testing::TestParamInfo<TickBandCase>& row_info) { return std::string(row_info.param.name); });

// The curves' solid lines break at points that are not numbers, and a dashed pen is still
// drawn.
TEST(CurveGraphDraw, GapsBreakTheLineAndDashedPensStillDraw)
{
    BareCanvas b;
    auto* g = new pp::CurveGraph(b.canvas.xAxis, b.canvas.yAxis);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The missing value at x 30 takes both lines that touch it, so the gap runs from x 20 to 50,
    // columns 80 to 200. The last argument promises that the keys are already sorted.
    g->setData({0, 20, 30, 50, 70, 100}, {5, 5, nan, 5, 5, 5}, true);
    g->setPen(QPen(Qt::black, 1.25, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    QImage image = b.render();
    EXPECT_TRUE(inked(image, 40, 99));    // x 10
    EXPECT_FALSE(inked(image, 140, 99));  // x 35, inside the gap
    EXPECT_TRUE(inked(image, 240, 99));   // x 60
    // Row 60 is y 7, well above the curve: nothing may be drawn there.
    EXPECT_FALSE(inked(image, 40, 60));

    g->setPen(QPen(Qt::black, 1.25, Qt::DashLine, Qt::FlatCap, Qt::BevelJoin));
    image = b.render();
    int dark = 0;
    // Counts the dark columns of the unbroken part, x 50 to 100, which is 200 columns. A missing
    // line would give 0 and a solid one nearly 200, so both bounds are needed.
    for (int x = 200; x < 400; ++x)
        dark += inked(image, x, 99);
    EXPECT_GT(dark, 40);
    EXPECT_LT(dark, 190);  // dashes, not a solid line
}

// Zoomed out over a long pattern, lines are drawn from the coarsest copy, markers from the
// finer one (a coarse copy keeps only each run's extremes, which a line covers and markers
// do not); zoomed in, every point is drawn.
TEST_F(PatternPlotTest, ZoomedOutLinesUseTheCoarsestCopyMarkersTheFiner)
{
    ShownPlot s;
    bench::SyntheticPatternOptions o;
    o.points = 400000;
    o.ticks_per_phase = 100;
    o.excluded = false;
    // Without a background there is one graph less, which gives the three counted below.
    o.background = false;
    s.plot.set_option("points", true);
    s.plot.show_data(bench::synthetic_powder(o), "powder");
    s.layout();
    // The size of each graph's data tells which copy it was given, and the line style tells lines
    // from markers.
    auto sizes = [&s] {
        QList<std::pair<bool, int>> out;  // (line, points drawn from)
        for (int i = 0; i < s.plot.canvas()->graphCount(); ++i) {
            QCPGraph* g = s.plot.canvas()->graph(i);
            out.append({g->lineStyle() != QCPGraph::lsNone, g->data()->size()});
        }
        return out;
    };
    const auto home = sizes();
    ASSERT_EQ(home.size(), 3);  // difference, observed markers, calculated
    // The bounds allow two extremes per run: for runs of 256 points 2 * 400000 / 256 + 2 = 3127,
    // for runs of 16 points 50002. Lines must stay within the first, markers lie between the two.
    for (const auto& [line, n] : home) {
        if (line)
            EXPECT_LE(n, 2 * o.points / 256 + 2);
        else
            EXPECT_GT(n, 2 * o.points / 256 + 2);
        EXPECT_LE(n, 2 * o.points / 16 + 2);
    }
    // Two units of 115 over some 700 pixels: every point is drawn.
    s.plot.set_limits({50, 52}, s.plot.y_limits());
    s.layout();
    // The graphs hold the whole record here, not only the 7000 or so points within the two visible
    // units.
    for (const auto& [line, n] : sizes())
        EXPECT_EQ(n, o.points);
}

// Values up to about 150, calculated close to observed: the points lie along the identity line.
PatternData crystal_along_the_diagonal()
{
    PatternData d;
    d.title = QStringLiteral("Crystal");
    for (int i = 0; i < 40; ++i) {
        const double g = 4.0 * i;
        d.stl.append(0.05 + 0.01 * i);
        d.gobs.append(g);
        // Odd reflections lie 4 % above the identity line and even ones 3 % below it, so there are
        // points on both sides. The largest is 156 observed and 162.24 calculated.
        d.gcal.append(g * (i % 2 ? 1.04 : 0.97));
        d.hkl.append(QStringLiteral("%1 0 0").arg(i));
        d.dubious.append(false);
    }
    return d;
}

// Whether the axis's neighbouring tick labels stand a blank apart at least.
::testing::AssertionResult tick_labels_apart(QCPAxis* axis)
{
    const QFontMetrics metrics(axis->tickLabelFont());
    const QVector<double> ticks = axis->tickVector();
    const QVector<QString> labels = axis->tickVectorLabels();
    // With fewer than two ticks there is nothing to compare, and the check would pass on an axis
    // that has lost its labels. That counts as a failure.
    if (ticks.size() < 2)
        return ::testing::AssertionFailure() << ticks.size() << " ticks";
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));
    for (int i = 1; i < ticks.size(); ++i) {
        // The tick list can hold ticks beyond the visible range; a pair with such a tick is left
        // out.
        if (!axis->range().contains(ticks[i - 1]) || !axis->range().contains(ticks[i]))
            continue;
        const double apart = std::abs(axis->coordToPixel(ticks[i]) - axis->coordToPixel(ticks[i - 1]));
        // Labels are centred on their ticks, so along x two neighbours need half of each width: 24
        // and 30 pixels wide, they need 27 plus the blank. Up the y axis one line height is
        // enough, whatever the text.
        const double needed = axis->orientation() == Qt::Horizontal
                                  ? (metrics.horizontalAdvance(labels[i - 1]) + metrics.horizontalAdvance(labels[i])) / 2.0
                                  : metrics.height();
        if (apart < needed + space)
            return ::testing::AssertionFailure() << labels[i - 1].toStdString() << " and " << labels[i].toStdString() << " "
                                                 << apart << " px apart";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(PatternPlotTest, ScatterInALowDockKeepsItsTickLabelsApart)
{
    const PatternData d = crystal_along_the_diagonal();
    const struct {
        const char* name;
        QSize size;
    } cases[] = {{"dock height", {700, 230}}, {"narrow and low", {360, 200}}, {"large", {1200, 800}}};
    for (const auto& c : cases) {
        // A new plot for each case, so that nothing from the previous size carries over.
        PrfPlot plot;
        plot.set_option("legend", true);
        plot.resize(c.size);
        plot.show();
        plot.show_data(d, "mono");
        plot.set_mono_view("scatter");
        plot.canvas()->replot(QCustomPlot::rpImmediateRefresh);
        plot.canvas()->replot(QCustomPlot::rpImmediateRefresh);
        EXPECT_TRUE(tick_labels_apart(plot.canvas()->xAxis)) << c.name;
    }
}

// The powder view in a narrow, low dock, at the usual font and a user's large one: the
// labels of both axes keep apart ("90", "100" and "110" do not run together).
TEST_F(PatternPlotTest, PowderInANarrowDockKeepsItsTickLabelsApart)
{
    const struct {
        const char* name;
        QSize size;
        // 0 keeps the application's own font.
        int points;
    } cases[] = {{"narrow", {200, 200}, 0}, {"narrow, 16 pt", {320, 260}, 16}, {"dock", {700, 260}, 16}, {"large", {1200, 800}, 0}};
    for (const auto& c : cases) {
        // The font belongs to the whole application, so it is saved here and put back at the end
        // of each round. The checks in between must go on after a failure: one that left the test
        // early would leave the large font to the tests that follow.
        const QFont before = QApplication::font();
        if (c.points > 0) {
            QFont font = before;
            font.setPointSize(c.points);
            QApplication::setFont(font);
        }
        {
            // The plot is created after the font is set and destroyed before it is put back, so it
            // sees one font for its whole life.
            PrfPlot plot;
            plot.resize(c.size);
            plot.show();
            plot.show_data(powder_record(), "powder");
            plot.canvas()->replot(QCustomPlot::rpImmediateRefresh);
            plot.canvas()->replot(QCustomPlot::rpImmediateRefresh);
            EXPECT_TRUE(tick_labels_apart(plot.canvas()->xAxis)) << c.name;
            EXPECT_TRUE(tick_labels_apart(plot.canvas()->yAxis)) << c.name;
        }
        QApplication::setFont(before);
    }
}

// The legend of the scatter view covers neither a reflection nor the identity line they are
// judged against, at the dock's height, in a narrow dock and in a large window, also when
// the plot was drawn at another size before (a resized dock is drawn once, at its new size).
TEST_F(PatternPlotTest, ScatterLegendHidesNoReflectionNorTheIdentityLine)
{
    const PatternData d = crystal_along_the_diagonal();
    const struct {
        const char* name;
        QSize first;
        QSize size;
    } cases[] = {{"dock height", {700, 230}, {700, 230}},
                 {"narrow and low", {360, 200}, {360, 200}},
                 {"large", {1200, 800}, {1200, 800}},
                 {"grown from the dock", {360, 200}, {1400, 800}},
                 {"shrunk from a window", {1400, 800}, {420, 220}}};
    for (const auto& c : cases) {
        PrfPlot plot;
        plot.set_option("legend", true);
        plot.resize(c.first);
        plot.show();
        plot.show_data(d, "mono");
        plot.set_mono_view("scatter");
        // Drawn once at the first size, so that a legend position kept from then would show up as
        // wrong after the resize.
        plot.canvas()->replot(QCustomPlot::rpImmediateRefresh);
        plot.resize(c.size);
        // Lets anything the resize has queued run before the figure is measured.
        QCoreApplication::processEvents();
        plot.canvas()->replot(QCustomPlot::rpImmediateRefresh);

        QCPLegend* legend = plot.canvas()->legend;
        // A hidden legend covers nothing and would pass all the checks below, and so would one
        // outside the canvas, which the next check rules out.
        ASSERT_TRUE(legend->visible()) << c.name;
        const QRect area = legend->outerRect();
        EXPECT_TRUE(plot.canvas()->rect().contains(area)) << c.name;
        QCPAxis* x = plot.canvas()->xAxis;
        QCPAxis* y = plot.canvas()->yAxis;
        for (qsizetype i = 0; i < d.gobs.size(); ++i) {
            // Observed values run along x and calculated ones along y, as in the view itself.
            const QPointF point(x->coordToPixel(d.gobs[i]), y->coordToPixel(d.gcal[i]));
            EXPECT_FALSE(QRectF(area).contains(point)) << c.name << ": reflection " << i;
        }
        // Samples the line at 101 places across the x range. The figure is square and no window is
        // higher than 800 pixels, so neighbouring samples are at most 8 pixels apart in each
        // direction.
        for (int k = 0; k <= 100; ++k) {
            const double v = x->range().lower + x->range().size() * k / 100.0;
            const QPointF point(x->coordToPixel(v), y->coordToPixel(v));
            EXPECT_FALSE(QRectF(area).contains(point)) << c.name << ": identity line at " << v;
        }
    }
}

} // namespace
} // namespace test_pattern_plot
} // namespace edit_orvel::ui
