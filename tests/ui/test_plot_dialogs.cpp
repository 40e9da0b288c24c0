// The pattern settings window and the two picking dialogs (background points, excluded
// regions), driven through their mouse handlers on a laid-out canvas.
#include "core/background_points.h"
#include "synthetic_pattern.h"
#include "ui/dialogs/background_points_dialog.h"
#include "ui/dialogs/excluded_regions_plot_dialog.h"
#include "ui/dialogs/prf_settings_dialog.h"
#include "ui/theme.h"
#include "ui_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

namespace edit_orvel::ui {
namespace test_plot_dialogs {
namespace {

namespace pp = pattern_plot;
using core::prf::Array;

class PlotDialogTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::reset_settings(); }
};

core::prf::PatternData raw_record()
{
    core::prf::PatternData d;
    for (int i = 0; i <= 100; ++i) {
        d.x.append(i);
        d.y.append(100 + 50 * std::sin(i / 7.0));
    }
    return d;
}

TEST_F(PlotDialogTest, SettingsOnRawTabGreysOptionsButNotLogScale)
{
    PrfPlot plot;
    plot.show_data(raw_record(), "raw");
    PrfSettingsDialog dialog(&plot);
    for (const QString& key : pp::PERSISTED_OPTION_SETTINGS)
        EXPECT_FALSE(dialog.option_box(key)->isEnabled()) << key.toStdString();
    EXPECT_TRUE(dialog.log_box()->isEnabled());
    EXPECT_FALSE(dialog.view_choice()->isEnabled());
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pattern settings"));

    PrfPlot mono;
    mono.show_data(bench::synthetic_mono(10), "mono");
    PrfSettingsDialog on_mono(&mono);
    EXPECT_TRUE(on_mono.view_choice()->isEnabled());
    EXPECT_TRUE(on_mono.option_box("amplitude")->isEnabled());
    EXPECT_FALSE(on_mono.option_box("points")->isEnabled());
}

// The settings window is a window of its own: opened in the dark theme, its scroll bar is
// drawn in the dark view colours, not in the desktop's light ones, and follows a switch.
TEST_F(PlotDialogTest, SettingsWindowScrollBarFollowsTheTheme)
{
    PrfPlot plot;
    plot.show_data(raw_record(), "raw");
    for (const char* scheme : {"dark", "light"}) {
        theme::set_preference(QString::fromLatin1(scheme));
        theme::refresh();
        PrfSettingsDialog dialog(&plot);
        auto* scroll = dialog.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const QPalette bar = scroll->verticalScrollBar()->palette();
        EXPECT_EQ(bar.color(QPalette::Button), theme::color(QStringLiteral("view.button")).qcolor()) << scheme;
        EXPECT_EQ(bar.color(QPalette::Window), theme::color(QStringLiteral("view.window")).qcolor()) << scheme;
    }
}

// On a raw tab the greyed options read as greyed in their labels as well; the log-scale box,
// which applies, keeps the text colour.
TEST_F(PlotDialogTest, GreyedOptionsShowTheirLabelsGreyed)
{
    PrfPlot plot;
    plot.show_data(raw_record(), "raw");
    PrfSettingsDialog dialog(&plot);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QColor text = theme::color(QStringLiteral("panel.text")).qcolor();
    // Pixels of the label drawn in the full text colour (the indicator's 10 pixels and its
    // gap are left out).
    const auto in_text_colour = [&](QCheckBox* box) {
        const QImage image = box->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 18; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) + std::abs(c.blue() - text.blue()) < 40)
                    ++count;
            }
        return count;
    };
    ASSERT_FALSE(dialog.option_box("legend")->isEnabled());
    EXPECT_EQ(in_text_colour(dialog.option_box("legend")), 0);
    EXPECT_GT(in_text_colour(dialog.log_box()), 0);
}

TEST_F(PlotDialogTest, ChangesApplyAtOnceResetLeavesOptionsEscapeStillSaves)
{
    PrfPlot plot;
    plot.show_data(bench::synthetic_powder({}), "powder");
    auto* dialog = new PrfSettingsDialog(&plot);
    dialog->option_box("legend")->setChecked(true);
    EXPECT_TRUE(plot.option("legend"));
    dialog->value_box("marker_size")->setValue(4.0);
    EXPECT_DOUBLE_EQ(plot.appearance().marker_size, 4.0);
    dialog->value_box("bragg_shift_k")->setValue(0.5);
    EXPECT_DOUBLE_EQ(plot.appearance().bragg_shift_k, 0.5);
    dialog->log_box()->setChecked(true);
    EXPECT_TRUE(plot.log_scale());

    dialog->reset_button()->click();
    EXPECT_EQ(plot.appearance(), pp::Appearance());
    EXPECT_DOUBLE_EQ(dialog->value_box("marker_size")->value(), 2.0);
    EXPECT_TRUE(plot.option("legend"));
    EXPECT_TRUE(plot.log_scale());

    dialog->value_box("font_size")->setValue(11.0);
    dialog->show();
    QTest::keyClick(dialog, Qt::Key_Escape);
    const pp::PlotSettings stored = pp::load_settings();
    EXPECT_DOUBLE_EQ(stored.appearance.font_size, 11.0);
    EXPECT_TRUE(stored.options["legend"]);
    EXPECT_TRUE(stored.log_scale);
    delete dialog;
    PrfPlot later;
    EXPECT_DOUBLE_EQ(later.appearance().font_size, 11.0);
}

TEST_F(PlotDialogTest, SettingsWindowOutlivingItsPlotStoresItsLastValues)
{
    auto* plot = new PrfPlot;
    PrfSettingsDialog dialog(plot);
    dialog.value_box("line_width")->setValue(2.5);
    delete plot;
    dialog.value_box("tick_height")->setValue(0.5);
    dialog.reject();
    const pp::PlotSettings stored = pp::load_settings();
    EXPECT_DOUBLE_EQ(stored.appearance.line_width, 2.5);
    EXPECT_DOUBLE_EQ(stored.appearance.tick_height, 0.5);
}

// A curve of n samples over 0..100 with a hump in the middle.
std::pair<Array, Array> curve(int n = 2400)
{
    Array x, y;
    for (int i = 0; i < n; ++i) {
        x.append(100.0 * i / (n - 1));
        y.append(200 + 20 * std::sin(i * 0.37) + 500 * std::exp(-std::pow((x.last() - 50) / 4, 2)));
    }
    return {x, y};
}

template <class Dialog>
void lay_out(Dialog& dialog)
{
    dialog.show();
    dialog.canvas()->replot(QCustomPlot::rpImmediateRefresh);
}

TEST_F(PlotDialogTest, BackgroundPointsStartAutomaticAndSearchAgainRestoresThem)
{
    const auto [x, y] = curve();
    BackgroundPointsDialog dialog(x, y, "Pattern 1");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Determine background"));
    const auto start = dialog.result_points();
    EXPECT_LE(start.size(), 26);
    EXPECT_EQ(start, core::background_points::auto_points(x, y));
    lay_out(dialog);
    const QPointF first = dialog.pixel_of(start[3].first, start[3].second);
    dialog.handle_press(first, Qt::RightButton);
    EXPECT_EQ(dialog.result_points().size(), start.size() - 1);
    dialog.search_button()->click();
    EXPECT_EQ(dialog.result_points(), start);
}

TEST_F(PlotDialogTest, BackgroundClickAddsDragZoomsRightClickRemovesOrResets)
{
    const auto [x, y] = curve();
    BackgroundPointsDialog dialog(x, y);
    lay_out(dialog);
    const auto home = *dialog.zoom().home();
    const qsizetype n = dialog.result_points().size();

    // A click: press and release at one place adds a point there.
    const QPointF at = dialog.pixel_of(37.0, 400);
    dialog.handle_press(at, Qt::LeftButton);
    dialog.handle_release(at, Qt::LeftButton);
    ASSERT_EQ(dialog.result_points().size(), n + 1);
    bool found = false;
    for (const auto& [px, py] : dialog.result_points())
        found = found || (std::abs(px - 37.0) < 0.2 && std::abs(py - 400) < 5);
    EXPECT_TRUE(found);
    // A purely vertical drag is too narrow to zoom: another point.
    dialog.handle_press(dialog.pixel_of(61.0, 300), Qt::LeftButton);
    dialog.handle_motion(dialog.pixel_of(61.0, 450));
    dialog.handle_release(dialog.pixel_of(61.0, 450), Qt::LeftButton);
    EXPECT_EQ(dialog.result_points().size(), n + 2);
    EXPECT_EQ(dialog.zoom().x_limits(), home.first);

    // A wide drag zooms and adds nothing; the zoom survives the redraw of a new point.
    dialog.handle_press(dialog.pixel_of(20, 600), Qt::LeftButton);
    dialog.handle_release(dialog.pixel_of(80, 150), Qt::LeftButton);
    EXPECT_EQ(dialog.result_points().size(), n + 2);
    EXPECT_NEAR(dialog.zoom().x_limits().first, 20, 0.5);
    EXPECT_NEAR(dialog.zoom().x_limits().second, 80, 0.5);
    dialog.canvas()->replot(QCustomPlot::rpImmediateRefresh);
    const QPointF inside = dialog.pixel_of(45, 300);
    dialog.handle_press(inside, Qt::LeftButton);
    dialog.handle_release(inside, Qt::LeftButton);
    EXPECT_EQ(dialog.result_points().size(), n + 3);
    EXPECT_NEAR(dialog.zoom().x_limits().first, 20, 0.5);

    // Right click near a point (under 8 pixels) removes it; elsewhere goes home.
    dialog.canvas()->replot(QCustomPlot::rpImmediateRefresh);
    const QPointF near = dialog.pixel_of(45, 300) + QPointF(5, 0);
    dialog.handle_press(near, Qt::RightButton);
    EXPECT_EQ(dialog.result_points().size(), n + 2);
    dialog.handle_press(dialog.pixel_of(70, 550), Qt::RightButton);
    EXPECT_EQ(dialog.zoom().x_limits(), home.first);
}

TEST_F(PlotDialogTest, RegionsByTwoDoubleClicksRightClickRemovesOrCancels)
{
    const auto [x, y] = curve(500);
    ExcludedRegionsPlotDialog dialog(x, y, {{70, 80}}, "Pattern 1");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Excluded regions"));
    lay_out(dialog);
    // Double-click at 30, then right-click on an empty spot: nothing added.
    dialog.handle_double_click(dialog.pixel_of(30, 300), Qt::LeftButton);
    ASSERT_TRUE(dialog.pending());
    EXPECT_NEAR(*dialog.pending(), 30, 0.3);
    dialog.handle_press(dialog.pixel_of(10, 300), Qt::RightButton);
    EXPECT_FALSE(dialog.pending());
    EXPECT_EQ(dialog.result_regions().size(), 1);

    // At 30 and then 25: the region 25..30, after the one it opened with.
    dialog.handle_double_click(dialog.pixel_of(30, 300), Qt::LeftButton);
    dialog.handle_double_click(dialog.pixel_of(25, 300), Qt::LeftButton);
    ASSERT_EQ(dialog.result_regions().size(), 2);
    EXPECT_NEAR(dialog.result_regions()[1].first, 25, 0.3);
    EXPECT_NEAR(dialog.result_regions()[1].second, 30, 0.3);

    // A right click on a region removes it, also while a start is pending.
    dialog.handle_double_click(dialog.pixel_of(50, 300), Qt::LeftButton);
    dialog.handle_press(dialog.pixel_of(75, 300), Qt::RightButton);
    EXPECT_TRUE(dialog.pending());
    ASSERT_EQ(dialog.result_regions().size(), 1);
    EXPECT_NEAR(dialog.result_regions()[0].first, 25, 0.3);
    // The first press of a double click starts a drag its release drops as too small.
    const auto view = dialog.zoom().x_limits();
    dialog.handle_press(dialog.pixel_of(60, 300), Qt::LeftButton);
    dialog.handle_release(dialog.pixel_of(60, 300), Qt::LeftButton);
    EXPECT_EQ(dialog.zoom().x_limits(), view);
}

} // namespace
} // namespace test_plot_dialogs
} // namespace edit_orvel::ui
