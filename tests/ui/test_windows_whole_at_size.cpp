// Windows at the sizes a user meets them: the opening size and the least the window allows.
// What must hold there is what a user needs to read: every text whole, and the room going
// to what the window is for.
#include "core/text.h"
#include "core/irf_catalogue.h"
#include "ui/dialogs/instrument_dialogs.h"
#include "ui/dialogs/box_limits_dialog.h"
#include "ui/dialogs/link_editor_dialog.h"
#include "ui/dialogs/restraints_dialog.h"
#include "ui/panels/history_panel.h"
#include "ui/run/live_pattern_view.h"
#include "ui/run/refinement_progress_panel.h"
#include "ui/run/transcript_view.h"
#include "ui/theme.h"
#include "ui/widgets/equalizer.h"
#include "ui_support.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QCheckBox>
#include <QDockWidget>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTest>
#include <QScrollArea>
#include <QSplitter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace windows_whole_at_size {

QByteArray snapshot_of(int cycle)
{
    QByteArray out = QStringLiteral(" OBS-CALC  Pattern#  1  at  CYCLE:%1\n").arg(cycle, 4).toLatin1();
    for (int x = 5; x <= 175; x += 5)
        out += QStringLiteral("%1 %2 %3 %4 %5\n").arg(x).arg(100 + x).arg(98 + x).arg(2).arg(50).toLatin1();
    out += "REFLECTION LIST\n   28.5  1  ( 1 1 1)  0  1\n";
    return out;
}

void save_png(QWidget& widget, const QString& name)
{
    if (qEnvironmentVariableIsSet("EDIT_ORVEL_SHOTS"))
        widget.grab().save(qEnvironmentVariable("EDIT_ORVEL_SHOTS") + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Three cycles fed line by line, then the run's end: its verdicts follow.
void finish_three_cycles(RefinementProgressPanel& panel)
{
    for (int i = 1; i <= 3; ++i)
        for (const QString& line : test_support::cycle_block(i, 20.0 - i).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            panel.append_line(line + QLatin1Char('\n'));
    panel.flush_pending();
    panel.mark_finished({}, {});
}

class WindowsWhole : public ::testing::Test {
protected:
    void SetUp() override { theme::set_preference(QStringLiteral("light")); }
};

TEST_F(WindowsWhole, ProgressWindowGivesItsPlotTheRoomAtItsOpeningSize)
{
    QTemporaryDir dir;
    QByteArray bytes = test_support::read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"));
    test_support::write_file(dir, QStringLiteral("x.qcf"), bytes);
    RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, 15);
    panel.set_output_folder(dir.path());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Before any pattern: the strip's card holds its placeholder, not the whole window.
    QTest::qWait(0);
    QWidget* waiting = qobject_cast<QScrollArea*>(panel.splitter->widget(0))->widget();
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting->height() < panel.height() / 3; })) << waiting->height();
    save_png(panel, QStringLiteral("progress_empty"));
    for (int i = 1; i <= 4; ++i) {
        test_support::write_file(dir, QStringLiteral("x_01.plt"), snapshot_of(i));
        for (const QString& line : test_support::cycle_block(i, 20.0 - i).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            panel.append_line(line + QLatin1Char('\n'));
        panel.flush_pending();
    }
    ASSERT_FALSE(panel.live_view->isHidden());
    EXPECT_EQ(panel.size(), QSize(820, 760));
    // The plot gets what the strip leaves: more than half of the window, and the strip's
    // card ends below its rows (no empty band inside it).
    QWidget* card = qobject_cast<QScrollArea*>(panel.splitter->widget(0))->widget();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.live_view->height() > panel.height() / 2; })) << panel.live_view->height();
    EXPECT_LE(card->height() - panel.strip->geometry().bottom(), 40) << card->height();
    EXPECT_GE(panel.strip->height(), panel.strip->sizeHint().height());
    save_png(panel, QStringLiteral("progress_running"));
    // The transcript shares the room with the plot; back in the strip the plot has it again.
    panel.mode_button->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.text_view->height() > panel.height() / 4; })) << panel.text_view->height();
    EXPECT_GT(panel.live_view->height(), panel.height() / 4);
    panel.mode_button->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.live_view->height() > panel.height() / 2; })) << panel.live_view->height();
}

// Whether every row of the strip is whole: as tall as it asks, each wrapped name as tall as
// its text, and the row inside the part of the strip's card on screen.
::testing::AssertionResult strip_rows_whole(RefinementProgressPanel& panel)
{
    const QStringList keys = panel.strip->row_keys();
    if (keys.isEmpty())
        return ::testing::AssertionFailure() << "no rows";
    auto* scroll = qobject_cast<QScrollArea*>(panel.splitter->widget(0));
    for (const QString& key : keys) {
        QScrollArea* area = panel.strip->strip_area_of(key);
        if (!area || !area->parentWidget() || !area->parentWidget()->isVisible())
            return ::testing::AssertionFailure() << key.toStdString() << ": not shown yet";
        QWidget* line = area->parentWidget();
        if (line->height() < line->minimumSizeHint().height())
            return ::testing::AssertionFailure() << key.toStdString() << ": " << line->height() << " px of "
                                                 << line->minimumSizeHint().height();
        for (const QLabel* label : line->findChildren<QLabel*>()) {
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            if (label->height() < needed)
                return ::testing::AssertionFailure() << key.toStdString() << ": '" << label->text().toStdString() << "' "
                                                     << label->height() << " px of " << needed;
        }
        const int bottom = line->mapTo(scroll->viewport(), QPoint(0, line->height())).y();
        if (bottom > scroll->viewport()->height())
            return ::testing::AssertionFailure() << key.toStdString() << ": ends at " << bottom << " below the strip's "
                                                 << scroll->viewport()->height();
    }
    return ::testing::AssertionSuccess();
}

// From its first cycle on, before any resize or the run's end, at the window's opening size
// and at its least, the strip's rows are whole, in the refinement and the annealing window.
TEST_F(WindowsWhole, ProgressWindowShowsItsStripWholeFromTheFirstCycle)
{
    for (const bool annealing : {false, true})
        for (const bool least : {false, true}) {
            SCOPED_TRACE(std::string(annealing ? "annealing" : "refinement") + (least ? ", least size" : ", opening size"));
            QTemporaryDir dir;
            RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, 15, nullptr, false, annealing);
            panel.set_output_folder(dir.path());
            panel.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
            QTest::qWait(0);
            if (annealing)
                panel.append_line(QStringLiteral(" => NT:   1  Temp:  10.0000  (%Acc):  45.20  <Step>:  0.2500  <Chi-square>:  1234.56\n"));
            else
                for (int cycle : {1, 2})
                    for (const QString& line : test_support::cycle_block(cycle, 20.0 - cycle).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                        panel.append_line(line + QLatin1Char('\n'));
            if (least) {
                // Made as small as it goes once the rows are in, as a user would.
                EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.strip->row_keys().isEmpty(); }, 3000));
                for (int round = 0; round < 2; ++round) {
                    QTest::qWait(50);
                    panel.resize(panel.minimumSize());
                }
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return bool(strip_rows_whole(panel)); }, 3000)) << strip_rows_whole(panel).message()
                                                                                              << " at " << panel.width() << " x " << panel.height();
            save_png(panel, QStringLiteral("strip_first_%1_%2").arg(annealing ? "annealing" : "refinement", least ? "least" : "opening"));
        }
}

// A user's large font reaches the strip: its rows grow with the font, and with them the
// names and the values beside the cells, which stay whole from the first cycle; the live
// pattern's least height, which holds the axes' labels, grows too.
TEST_F(WindowsWhole, ProgressWindowStripFollowsTheFontInForce)
{
    struct Heights {
        int row = 0;
        int live_least = 0;
    };
    const auto strip_of = [](int points) {
        const QFont before = QApplication::font();
        if (points > 0) {
            QFont font = before;
            font.setPointSize(points);
            QApplication::setFont(font);
        }
        QTemporaryDir dir;
        auto panel = std::make_unique<RefinementProgressPanel>(QStringLiteral("x.qcf"), std::nullopt, 15);
        panel->set_output_folder(dir.path());
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        for (int cycle : {1, 2})
            for (const QString& line : test_support::cycle_block(cycle, 20.0 - cycle).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                panel->append_line(line + QLatin1Char('\n'));
        EXPECT_TRUE(QTest::qWaitFor([&] { return bool(strip_rows_whole(*panel)); }, 3000)) << strip_rows_whole(*panel).message();
        Heights heights;
        if (QScrollArea* area = panel->strip->strip_area_of(equalizer::HEADLINE_KEY))
            heights.row = area->height();
        heights.live_least = panel->live_view->minimumHeight();
        // Every value as wide as its text in the font it is drawn in.
        for (const QString& key : panel->strip->row_keys()) {
            QScrollArea* area = panel->strip->strip_area_of(key);
            if (!area)
                continue;
            for (const QLabel* label : area->parentWidget()->findChildren<QLabel*>())
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text().split(QLatin1Char(' ')).first()))
                    << key.toStdString() << ": '" << label->text().toStdString() << "' at " << points << " pt";
        }
        save_png(*panel, QStringLiteral("strip_font_%1").arg(points));
        panel.reset();
        QApplication::setFont(before);
        return heights;
    };
    const Heights usual = strip_of(0);
    EXPECT_EQ(usual.row, equalizer::STRIP_HEIGHT);
    EXPECT_EQ(usual.live_least, LivePatternView::MINIMUM_HEIGHT);
    const Heights large = strip_of(16);
    EXPECT_GT(large.row, usual.row * 3 / 2);
    EXPECT_GT(large.live_least, usual.live_least * 3 / 2);
}

// At the least size the progress window allows, in either theme, every verdict of a finished
// run is whole: each chip is as tall as its text wrapped at its width.
TEST_F(WindowsWhole, ProgressWindowShowsEveryVerdictWholeAtItsLeastSize)
{
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        theme::set_preference(QString::fromLatin1(scheme));
        QTemporaryDir dir;
        RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, 2);
        panel.set_output_folder(dir.path());
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        finish_three_cycles(panel);
        ASSERT_GE(panel.chips().size(), 2);
        const auto whole = [&] {
            for (const panel::Chip* chip : panel.chips())
                if (chip->isVisible() && chip->height() < chip->heightForWidth(chip->width()))
                    return false;
            return true;
        };
        // Made as small as it goes, twice: the least height follows the verdicts' wrapping.
        for (int round = 0; round < 2; ++round) {
            panel.resize(panel.minimumSize());
            QTest::qWait(50);
        }
        save_png(panel, QStringLiteral("progress_least_") + QLatin1String(scheme));
        EXPECT_TRUE(QTest::qWaitFor(whole, 2000)) << panel.width() << " x " << panel.height();
    }
}

// A run's verdicts come into the window at its opening size, in either view: the window keeps
// its size, gives them their room from its views, and shows each of them whole. (Laid out at
// a narrow width first, long verdicts would ask for a far taller window than they need.)
TEST_F(WindowsWhole, ProgressWindowKeepsItsOpeningSizeWhenTheVerdictsCome)
{
    for (const bool text_output : {false, true}) {
        SCOPED_TRACE(text_output ? "text output" : "strip");
        QTemporaryDir dir;
        RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, 100);
        panel.set_output_folder(dir.path());
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        if (text_output)
            panel.mode_button->click();
        QTest::qWait(50);
        const QSize opened = panel.size();
        finish_three_cycles(panel);
        ASSERT_GE(panel.chips().size(), 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.chips().first()->isVisible(); }));
        QTest::qWait(50);
        EXPECT_EQ(panel.size(), opened);
        for (const panel::Chip* chip : panel.chips()) {
            EXPECT_TRUE(chip->isVisible());
            EXPECT_GE(chip->height(), chip->heightForWidth(chip->width())) << chip->text().toStdString();
            EXPECT_GT(chip->width(), panel.width() / 2);
        }
    }
}

// The library at its opening width says in full why an entry cannot be loaded: the reason
// wraps within its column, and no row of it is cut.
TEST_F(WindowsWhole, IrfLibraryShowsTheReasonAnEntryIsDisabledWhole)
{
    QTemporaryDir dir;
    const QString lab = dir.filePath(QStringLiteral("IRF_Files/Laboratory diffractometer"));
    ASSERT_TRUE(QDir().mkpath(lab));
    ASSERT_TRUE(QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/instrument/si.irf"), lab + QStringLiteral("/si_lab_bragg_brentano.irf")));
    QFile table(lab + QStringLiteral("/tabulated_resolution_of_the_long_instrument.irf"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("a tabulated table\n 1 2 3\n");
    table.close();
    QFile odd(lab + QStringLiteral("/prof12.irf"));
    ASSERT_TRUE(odd.open(QIODevice::WriteOnly));
    odd.write("PROF 12\n");
    odd.close();
    const auto entries = core::irf_catalogue::read_folder(dir.filePath(QStringLiteral("IRF_Files")));
    ASSERT_EQ(entries.size(), 3);
    IrfLibraryDialog dialog(entries, dir.filePath(QStringLiteral("IRF_Files")));
    EXPECT_EQ(dialog.width(), 720);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(0);
    save_png(dialog, QStringLiteral("irf_library"));
    QTreeWidget* tree = dialog.tree;
    const QTreeWidgetItem* top = tree->topLevelItem(0);
    int disabled = 0;
    for (int k = 0; k < top->childCount(); ++k) {
        const QTreeWidgetItem* item = top->child(k);
        if (!item->isDisabled())
            continue;
        ++disabled;
        const QString reason = item->text(2);
        const QRect cell = tree->visualItemRect(item).intersected(QRect(tree->header()->sectionViewportPosition(2), 0, tree->columnWidth(2), 1 << 20));
        const QFontMetrics metrics(tree->font());
        const QRect needed = metrics.boundingRect(QRect(0, 0, cell.width() - 12, 1 << 20), Qt::TextWordWrap, reason);
        EXPECT_GE(cell.height(), needed.height()) << reason.toStdString();
        EXPECT_LE(cell.right(), tree->viewport()->width()) << reason.toStdString();
    }
    EXPECT_EQ(disabled, 2);
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
    // At its opening width the file names are whole, not shortened.
    for (int k = 0; k < top->childCount(); ++k) {
        const QString name = top->child(k)->text(0);
        EXPECT_GE(tree->columnWidth(0), tree->indentation() + tree->fontMetrics().horizontalAdvance(name))
            << name.toStdString() << " in a view " << tree->viewport()->width() << " wide";
    }
}

class MainWindowWhole : public test_support::WindowTest {};

// At the least size the window allows, the side panels' buttons and boxes read whole.
TEST_F(MainWindowWhole, HistoryPanelKeepsItsButtonsWholeAtTheWindowsMinimum)
{
    window->open_path(file(QStringLiteral("ceo2.qcf"), test_support::read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"))));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->resize(window->minimumSizeHint());
    QTest::qWait(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == window->minimumSizeHint(); }));
    QTest::qWait(20);
    save_png(*window, QStringLiteral("main_minimum"));
    for (QAbstractButton* button : window->history_dock->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString() << " at " << window->width();
        EXPECT_TRUE(window->history_dock->rect().contains(button->mapTo(window->history_dock, button->rect().bottomRight())))
            << button->text().toStdString();
    }
    // With room, the box and the buttons share one line again.
    window->resize(1400, 900);
    HistoryPanel* panel = window->history_panel;
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->width() >= panel->sizeHint().width(); })) << panel->width();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->load_button()->y() == panel->clear_button()->y(); }));
    EXPECT_LE(std::abs(panel->log_scale_box()->geometry().center().y() - panel->load_button()->geometry().center().y()), 2);
}

// The parameter pickers of the three constraint editors show every parameter's name whole
// at the editor's opening size, beside the scroll bar of a long list.
TEST_F(MainWindowWhole, ConstraintPickersShowWholeNamesAtTheirOpeningSize)
{
    window->open_path(file(QStringLiteral("two.qcf"), test_support::read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/two_phases.qcf"))));
    window->resize(1100, 750);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const auto check = [&](QDialog* dialog, QListView* picker, const QString& name) {
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QTest::qWait(0);
        save_png(*dialog, name);
        const QAbstractItemModel* model = picker->model();
        ASSERT_GT(model->rowCount(), 0) << name.toStdString();
        int widest = 0;
        for (int row = 0; row < model->rowCount(); ++row)
            widest = std::max(widest, picker->fontMetrics().horizontalAdvance(model->index(row, 0).data().toString()));
        EXPECT_GE(picker->viewport()->width(), widest) << name.toStdString() << " at " << dialog->width();
        EXPECT_FALSE(picker->horizontalScrollBar()->isVisible()) << name.toStdString();
        dialog->close();
    };
    window->edit_box_limits();
    check(window->box_limits_dialog(), window->box_limits_dialog()->picker, QStringLiteral("box_limits"));
    window->edit_restraints();
    check(window->restraints_dialog(), window->restraints_dialog()->picker, QStringLiteral("restraints"));
    window->edit_links();
    check(window->link_editor_dialog(), window->link_editor_dialog()->parameter_list, QStringLiteral("links"));
}

} // namespace windows_whole_at_size
