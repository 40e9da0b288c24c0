// The pattern dock's commands in the main window: background points and excluded regions
// picked on the plot and written back as one undo step, and the settings window.
#include "core/background.h"
#include "core/excluded_regions.h"
#include "core/text.h"
#include "ui/dialogs/background_points_dialog.h"
#include "ui/dialogs/excluded_regions_plot_dialog.h"
#include "ui/dialogs/prf_settings_dialog.h"
#include "ui/panels/prf_panel.h"
#include "window_fixture.h"

#include <QApplication>

namespace edit_orvel::ui {
namespace test_plot_commands {
namespace {

using test_support::read_file;

// A powder pattern file of `n` rows from 10 to 40 degrees, without reflections.
QByteArray wide_prf(int n = 61)
{
    // The header carries the row count, so it has to agree with the number of rows the loop below
    // writes.
    QByteArray out = "Wide test pattern\n   1   " + QByteArray::number(n) + "   1.54060   0.00000\n     0     0     0\n";
    out += "  2Theta     Yobs      Ycal     Yobs-Ycal    Backg   Posr   (hkl)   K\n";
    for (int i = 0; i < n; ++i) {
        // Dividing by n - 1 puts the last row exactly on 40: the default 61 rows are 0.5 degrees
        // apart. The divisor means n has to be at least 2.
        const double x = 10 + 30.0 * i / (n - 1);
        // The ripple stays between 60 and 140, and the middle row alone is raised by 900. With 61
        // rows that is row 30, at 25 degrees.
        const double y = 100 + 40 * std::sin(i * 0.4) + (i == n / 2 ? 900 : 0);
        // The calculated value is always 3 below the observed one, which keeps the fixed
        // difference column of 3.0 consistent.
        out += QByteArray::number(x, 'f', 2) + "  " + QByteArray::number(y, 'f', 1) + "  " +
               QByteArray::number(y - 3, 'f', 1) + "  3.0  90.0\n";
    }
    return out;
}

// Shared setup for tests that run a window command and then check the editor text and the status
// line. A test that expects a modal dialog sets prompter->on_exec first: the handler plays the
// user, and its return value is the dialog's result.
class PlotCommandTest : public test_support::WindowTest {
protected:
    // Writes the pattern file under the same base name before opening the editor, so that the
    // window has a pattern to draw. Callers assert the returned pointer before using it.
    QcfEditor* open_refined()
    {
        qcf = file("ceo2.qcf", read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/patterns/classic_powder.qcf")));
        file("ceo2.prf", wide_prf());
        QcfEditor* editor = window->open_path(qcf);
        return editor;
    }
    // Splits the text as it is at the time of the call, so it must be called again after a command
    // has changed the editor.
    QStringList lines(QcfEditor* editor) const { return core::text::split_lines(editor->file_text()); }

    QString qcf;
};

TEST_F(PlotCommandTest, NothingDrawnOnlySaysSo)
{
    // The same input as in open_refined(), but with no .prf of that name beside it, so no pattern
    // is drawn.
    file("empty.qcf", read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/patterns/classic_powder.qcf")));
    QcfEditor* editor = window->open_path(dir.filePath("empty.qcf"));
    ASSERT_TRUE(editor);
    bool opened = false;
    prompter->on_exec = [&](QDialog&) {
        opened = true;
        return int(QDialog::Rejected);
    };
    window->edit_background_points();
    EXPECT_EQ(status(), QStringLiteral("No pattern shown to determine a background for"));
    window->edit_excluded_regions_graphically();
    EXPECT_EQ(status(), QStringLiteral("No pattern shown to define excluded regions for"));
    EXPECT_FALSE(opened);
}

TEST_F(PlotCommandTest, BackgroundPointsReplaceTheBlockAsOneUndoStep)
{
    QcfEditor* editor = open_refined();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(window->prf_panel->plot()->observed_xy());
    const QString before = editor->file_text();
    QList<core::background_points::XY> picked;
    // Runs inside edit_background_points(), while the dialog exists. The points are copied out
    // here for comparison with the written text afterwards.
    prompter->on_exec = [&](QDialog& dialog) {
        auto* d = dynamic_cast<BackgroundPointsDialog*>(&dialog);
        EXPECT_TRUE(d);
        if (!d)
            return int(QDialog::Rejected);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Determine background"));
        picked = d->result_points();
        return int(QDialog::Accepted);
    };
    window->edit_background_points();
    // Also stops the test when the handler never ran or got another dialog, since picked is then
    // still empty.
    ASSERT_GE(picked.size(), 2);
    const QStringList now = lines(editor);
    // A points table declares its number of points as its kind.
    EXPECT_EQ(core::background::declared_type(now, 1), picked.size());
    QList<core::background::Point> points;
    for (const core::background::Block& block : core::background::blocks_for(now, 1))
        if (block.kind == QLatin1String("points"))
            points = core::background::read_points(now, block);
    ASSERT_EQ(points.size(), picked.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        // The picked values come back through the file's text, so they are compared within a
        // tolerance.
        EXPECT_NEAR(points[i].position, picked[i].first, 1e-3);
        EXPECT_NEAR(points[i].value, picked[i].second, 1e-2);
        EXPECT_EQ(points[i].code, 0.0);
    }
    EXPECT_EQ(status(), QStringLiteral("Set %1 background points for pattern 1").arg(picked.size()));
    // One undo has to bring back both the declared count and the table; written as two steps, one
    // of them would remain.
    editor->undo();
    EXPECT_EQ(editor->file_text(), before);
}

TEST_F(PlotCommandTest, FewerThanTwoPointsIsRefusedAndNothingWritten)
{
    QcfEditor* editor = open_refined();
    ASSERT_TRUE(editor);
    const QString before = editor->file_text();
    prompter->on_exec = [&](QDialog& dialog) {
        auto* d = dynamic_cast<BackgroundPointsDialog*>(&dialog);
        d->show();
        // Showing the dialog and replotting at once lays out the axes, which pixel_of() needs to
        // turn plot coordinates into usable pixels.
        d->canvas()->replot(QCustomPlot::rpImmediateRefresh);
        // A right click exactly on a point removes it. The list is read again on each pass, and
        // the loop ends only because every press shortens it, leaving one point where two are
        // needed.
        while (d->result_points().size() > 1) {
            const auto p = d->result_points().first();
            d->handle_press(d->pixel_of(p.first, p.second), Qt::RightButton);
        }
        return int(QDialog::Accepted);
    };
    window->edit_background_points();
    EXPECT_EQ(message_titles(), QStringList{"Background not set"});
    EXPECT_EQ(editor->file_text(), before);
}

TEST_F(PlotCommandTest, ExcludedRegionsPickedAreWrittenWithTwoDecimals)
{
    QcfEditor* editor = open_refined();
    ASSERT_TRUE(editor);
    QList<std::pair<double, double>> opened_with;
    prompter->on_exec = [&](QDialog& dialog) {
        auto* d = dynamic_cast<ExcludedRegionsPlotDialog*>(&dialog);
        EXPECT_TRUE(d);
        // Read before any click, so this holds the regions taken from the file.
        opened_with = d->result_regions();
        d->show();
        d->canvas()->replot(QCustomPlot::rpImmediateRefresh);
        // The first double click sets one edge and the second completes the region. 31.23456 has
        // more than two decimals, so the rounding to 31.23 shows in the result.
        d->handle_double_click(d->pixel_of(31.23456, 150), Qt::LeftButton);
        d->handle_double_click(d->pixel_of(35.5, 150), Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    window->edit_excluded_regions_graphically();
    EXPECT_EQ(opened_with, (QList<std::pair<double, double>>{{0.0, 20.0}}));
    const QList<core::excluded_regions::Region> regions = core::excluded_regions::read(lines(editor), 1);
    ASSERT_EQ(regions.size(), 2);
    // The region from the file keeps index 0; the new one follows it.
    EXPECT_DOUBLE_EQ(regions[1].low, 31.23);
    EXPECT_DOUBLE_EQ(regions[1].high, 35.5);
    // The trailing space matters: 31.2346 would also contain 31.23, but not followed by a space.
    EXPECT_TRUE(editor->file_text().contains(QStringLiteral("31.23 ")));
    EXPECT_EQ(core::excluded_regions::declared_count(lines(editor), 1), 2);
    EXPECT_EQ(status(), QStringLiteral("Set 2 excluded regions for pattern 1"));
}

TEST_F(PlotCommandTest, RemovingEveryRegionRemovesTheBlock)
{
    QcfEditor* editor = open_refined();
    ASSERT_TRUE(editor);
    prompter->on_exec = [&](QDialog& dialog) {
        auto* d = dynamic_cast<ExcludedRegionsPlotDialog*>(&dialog);
        d->show();
        d->canvas()->replot(QCustomPlot::rpImmediateRefresh);
        // 15 lies inside 0 to 20, the only region the file supplies, so this click empties the
        // list.
        d->handle_press(d->pixel_of(15, 150), Qt::RightButton);
        return int(QDialog::Accepted);
    };
    window->edit_excluded_regions_graphically();
    EXPECT_TRUE(core::excluded_regions::read(lines(editor), 1).isEmpty());
    // An empty read alone would not tell a removed block from one left without rows.
    EXPECT_FALSE(core::excluded_regions::find_block(lines(editor), 1));
    EXPECT_EQ(core::excluded_regions::declared_count(lines(editor), 1), 0);
    EXPECT_EQ(status(), QStringLiteral("Set 0 excluded regions for pattern 1"));
}

TEST_F(PlotCommandTest, SettingsWindowOpensOnTheCurrentPlot)
{
    ASSERT_TRUE(open_refined());
    window->open_prf_settings();
    PrfSettingsDialog* dialog = nullptr;
    // No handler is set here, as the settings window stays open after the command returns; it is
    // looked up among the application's top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<PrfSettingsDialog*>(w))
            dialog = d;
    ASSERT_TRUE(dialog);
    // Comparing pointers shows that the window works on the dock's own plot, not on another
    // instance.
    EXPECT_EQ(dialog->plot(), window->prf_panel->plot());
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
}

} // namespace
} // namespace test_plot_commands
} // namespace edit_orvel::ui
