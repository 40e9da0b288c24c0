// The history panel over archived states written on disk, and its bar chart.
#include "ui/panels/history_panel.h"
#include "ui/theme.h"
#include "ui/widgets/bar_chart.h"
#include "ui_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace test_history_panel {

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace {

// One archived state: its global Chi2 and one line per (phase, pattern) statistic.
struct State {
    // Written into the control line's Nph column, apart from how many phase_lines there are. A
    // state can thus claim two phases and carry statistics for one, which is how a gap in a series
    // is made.
    int phases = 1;
    // Without a value the Chi2 line is left out altogether, so the state has no global figure.
    std::optional<double> chi2;
    // The position in the list gives the phase number: the first text is written for phase 1.
    QList<QString> phase_lines; // the text after "==> "
};

QByteArray control_text(const State& state)
{
    QByteArray out = "COMM archived\n";
    if (state.chi2)
        out += QStringLiteral("! Current global Chi2 (Bragg contrib.) =      %1\n").arg(*state.chi2).toLatin1();
    out += "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut\n";
    // The phase count is the third number, under Nph in the header line above. It decides which
    // states share a shape and so which group of the panel they fall into.
    out += QStringLiteral("   0   7   %1   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1\n").arg(state.phases).toLatin1();
    for (int i = 0; i < state.phase_lines.size(); ++i)
        out += QStringLiteral("!  Data for PHASE number:   %1  ==> %2\n").arg(i + 1).arg(state.phase_lines[i]).toLatin1();
    return out;
}

QString r_bragg(double value, int pattern = 1)
{
    // The pattern number is part of this text, while the phase number comes from the line that
    // control_text wraps around it.
    return QStringLiteral("Current R_Bragg for Pattern#  %1:   %2").arg(pattern).arg(value);
}

class HistoryPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are reset and the theme fixed before the panel is built, so no test starts from
        // what an earlier one left behind.
        test_support::reset_settings();
        theme::set_preference(QStringLiteral("light"));
        theme::refresh();
        panel = std::make_unique<HistoryPanel>();
        panel->resize(360, 260);
        // The panel gets a function that yields the fixture's prompter, so its questions are
        // answered from the scripted list and no dialog waits for a user.
        panel->set_prompter_source([this] { return &prompter; });
    }

    // Writes the control file and its history folder; `index` is the body of "entries".
    QString archive(const QString& name, const QList<State>& states, const QByteArray& index = "{}")
    {
        const QString path = test_support::write_file(dir, name, "COMM now\n");
        // The folder is named after the file without its extension: shapes.qcf keeps its states in
        // shapes_history.
        const QString stem = QFileInfo(path).completeBaseName();
        QDir(dir.path()).mkdir(stem + QStringLiteral("_history"));
        // States are numbered from 1 and padded to four digits, giving 0001.qcf, 0002.qcf and so
        // on. Index entries passed by the tests use the same four digits as keys, and the list
        // runs from oldest to newest.
        for (int i = 0; i < states.size(); ++i)
            test_support::write_file(dir, QStringLiteral("%1_history/%2.qcf").arg(stem).arg(i + 1, 4, 10, QLatin1Char('0')),
                                     control_text(states[i]));
        // The body is inserted as given, so it must be a complete JSON object. The default gives
        // an index with no entries, leaving the archived files to speak for themselves.
        test_support::write_file(dir, stem + QStringLiteral("_history/history.json"), "{\"entries\": " + index + "}\n");
        return path;
    }

    QStringList visible_tabs() const
    {
        // Hidden tabs keep their index in the bar, so count() includes them and each one has to be
        // asked.
        QStringList labels;
        for (int i = 0; i < panel->metric_tabs()->count(); ++i)
            if (panel->metric_tabs()->isTabVisible(i))
                labels << panel->metric_tabs()->tabText(i);
        return labels;
    }

    void show_tab(const QString& label)
    {
        // Tabs are found by label because their indexes also count the hidden ones. A label that
        // matches none leaves the current tab as it is.
        for (int i = 0; i < panel->metric_tabs()->count(); ++i)
            if (panel->metric_tabs()->tabText(i) == label)
                panel->metric_tabs()->setCurrentIndex(i);
    }

    QStringList series_keys() const
    {
        // For the phase metrics a key reads phase/pattern, so "2/1" is phase 2 in pattern 1.
        // Hidden series do not appear here, since the chart is given only those to be drawn.
        QStringList keys;
        for (const Series& s : panel->chart()->series())
            keys << s.key;
        return keys;
    }

    QTemporaryDir dir;
    test_support::ScriptedPrompter prompter;
    // Declared last and so destroyed first: the panel holds a function that points to the prompter
    // above, which has to outlive it.
    std::unique_ptr<HistoryPanel> panel;
};

TEST_F(HistoryPanelTest, WithoutPathOrArchiveEveryControlIsOff)
{
    // Two ways of having no history: no document at all, and a file on disk with no archive folder
    // beside it.
    for (const std::optional<QString>& path : {std::optional<QString>(), std::optional<QString>(test_support::write_file(dir, "bare.qcf", "x\n"))}) {
        panel->set_document(path);
        EXPECT_FALSE(panel->metric_tabs()->isEnabled());
        EXPECT_FALSE(panel->chart()->isEnabled());
        EXPECT_FALSE(panel->log_scale_box()->isEnabled());
        EXPECT_FALSE(panel->load_button()->isEnabled());
        EXPECT_FALSE(panel->chart()->has_values());
        EXPECT_TRUE(panel->segment_label()->text().isEmpty());
    }
}

TEST_F(HistoryPanelTest, NewestShapeShownFirstAndOlderShapesReachable)
{
    const State one{1, 12.5, {r_bragg(4.1)}};
    const State two{2, 9.75, {r_bragg(3.9), r_bragg(6.2)}};
    // Entries 1 to 3 have one phase and 4 to 5 have two, so they form two groups, of which the
    // newer is shown first.
    panel->set_document(archive("shapes.qcf", {one, one, one, two, two}));
    panel->show();

    ASSERT_EQ(panel->segment_count(), 2);
    // isHidden() tells whether the widget itself was hidden, without regard to whether its window
    // is on screen.
    EXPECT_FALSE(panel->segment_label()->isHidden());
    EXPECT_EQ(panel->segment_label()->text(), QString::fromUtf8("2 phase(s), 1 pattern(s)  \u2014  group 2 of 2"));
    EXPECT_TRUE(panel->older_button()->isEnabled());
    EXPECT_FALSE(panel->newer_button()->isEnabled());
    // The categories are the entry numbers, not positions within the group, so the newer group
    // starts at "4".
    EXPECT_EQ(panel->chart()->categories(), (QStringList{"4", "5"}));

    QTest::mouseClick(panel->older_button(), Qt::LeftButton);
    EXPECT_EQ(panel->segment_label()->text(), QString::fromUtf8("1 phase(s), 1 pattern(s) (earlier shape)  \u2014  group 1 of 2"));
    EXPECT_FALSE(panel->older_button()->isEnabled());
    EXPECT_TRUE(panel->newer_button()->isEnabled());
    EXPECT_EQ(panel->chart()->categories(), (QStringList{"1", "2", "3"}));
}

TEST_F(HistoryPanelTest, OneShapeHidesTheSegmentRow)
{
    // The Chi2 values differ but the phase count does not, so both states belong to one group and
    // there is nothing to page through.
    panel->set_document(archive("flat.qcf", {State{1, 5.0, {}}, State{1, 4.0, {}}}));
    panel->show();
    EXPECT_TRUE(panel->segment_label()->isHidden());
    EXPECT_TRUE(panel->older_button()->isHidden());
    EXPECT_TRUE(panel->newer_button()->isHidden());
}

TEST_F(HistoryPanelTest, OnlyTabsWithValuesInTheShownSegmentAreShown)
{
    // One Chi2 and one R_Bragg value: two metrics have data, and the tabs of the other two stay
    // hidden.
    panel->set_document(archive("plain.qcf", {State{1, 5.0, {r_bragg(3.0)}}}));
    EXPECT_EQ(visible_tabs(), (QStringList{"Global Chi2", "R_Bragg"}));

    // Magnetic R on the phase line and per-pattern Chi2 from the index bring their tabs.
    const State magnetic{1, std::nullopt, {r_bragg(3.0) + QStringLiteral("  Magnetic R-Factor:  9.25")}};
    // The index key "0001" matches the archived file's number, and the inner key "1" is the
    // pattern that the Chi2 belongs to.
    panel->set_document(archive("rich.qcf", {magnetic}, R"({"0001": {"timestamp": "", "label": "", "pattern_chi2": {"1": 2.5}}})"));
    EXPECT_EQ(visible_tabs(), (QStringList{"R_Bragg", "Magnetic R-Factor", "Chi2 (per pattern)"}));
    // The global tab is hidden, so the current tab moved to a shown one.
    EXPECT_TRUE(panel->metric_tabs()->isTabVisible(panel->metric_tabs()->currentIndex()));
    EXPECT_EQ(series_keys(), (QStringList{"1/1"}));
}

TEST_F(HistoryPanelTest, AllFourTabsFitTheFirstWidthOfTheDock)
{
    const State magnetic{2, 6.0, {r_bragg(3.0) + QStringLiteral("  Magnetic R-Factor:  9.25"), r_bragg(4.0) + QStringLiteral("  Magnetic R-Factor:  7.5")}};
    panel->set_document(archive("all.qcf", {magnetic}, R"({"0001": {"timestamp": "", "label": "", "pattern_chi2": {"1": 2.5}}})"));
    ASSERT_EQ(visible_tabs().size(), 4);
    // The width is the one the panel itself asks for, so the check follows the size hint and holds
    // no pixel count of its own.
    panel->resize(panel->sizeHint().width(), 260);
    panel->show();
    // Pending layout events have to be handled before the tab rectangles can be trusted.
    QCoreApplication::processEvents();
    QTabBar* tabs = panel->metric_tabs();
    // QRect::right() is the last pixel inside the rectangle, so a tab that just fits ends at width
    // - 1.
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_LE(tabs->tabRect(i).right(), tabs->width() - 1) << tabs->tabText(i).toStdString();
}

TEST_F(HistoryPanelTest, HiddenTabsLeaveNoGapInTheStrip)
{
    const State magnetic{2, 6.0, {r_bragg(3.0) + QStringLiteral("  Magnetic R-Factor:  9.25"), r_bragg(4.0) + QStringLiteral("  Magnetic R-Factor:  7.5")}};
    const QString all = archive("all.qcf", {magnetic}, R"({"0001": {"timestamp": "", "label": "", "pattern_chi2": {"1": 2.5}}})");
    const State no_global{1, std::nullopt, {r_bragg(3.0) + QStringLiteral("  Magnetic R-Factor:  9.25")}};
    const QString rich = archive("rich.qcf", {no_global}, R"({"0001": {"timestamp": "", "label": "", "pattern_chi2": {"1": 2.5}}})");
    const QString plain = archive("plain.qcf", {State{1, 5.0, {r_bragg(3.0)}}});
    panel->resize(520, 260);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    QTabBar* tabs = panel->metric_tabs();
    // Each file has fewer or other metric tabs than the one before it.
    const struct {
        const char* name;
        QString path;
        int shown;
    } steps[] = {{"all four", all, 4}, {"no global", rich, 3}, {"two", plain, 2}, {"all again", all, 4}, {"no global again", rich, 3}};
    // The order matters: the strip is checked both when tabs vanish and when they return, on one
    // panel that keeps its state between files.
    for (const auto& step : steps) {
        panel->set_document(step.path);
        QCoreApplication::processEvents();
        ASSERT_EQ(visible_tabs().size(), step.shown) << step.name;
        // Starting at -1 treats the strip's left edge as the end of an earlier tab, so a first tab
        // at 0 gives a distance of 1.
        int previous_right = -1;
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            // right() is inclusive, so tabs that touch differ by 1, and the limit of 4 leaves room
            // for three pixels between them. A hidden tab that still took up its width would
            // exceed that.
            const QRect r = tabs->tabRect(i);
            // Shown tabs sit side by side from the left, with no more than the style's margin between them.
            EXPECT_LE(r.left() - previous_right, 4) << step.name << ": " << tabs->tabText(i).toStdString();
            previous_right = r.right();
        }
    }
}

TEST_F(HistoryPanelTest, SeriesOrderedByPhaseTextThenPattern)
{
    QList<QString> lines;
    for (int phase = 1; phase <= 10; ++phase)
        lines << r_bragg(phase);
    // Moving phase 2 to another pattern makes its key "2/2", which shows that both numbers go into
    // the key.
    lines[1] = r_bragg(2.0, 2); // phase 2 in pattern 2
    panel->set_document(archive("ten.qcf", {State{10, 3.0, lines}}));
    show_tab("R_Bragg");
    const QStringList keys = series_keys();
    ASSERT_EQ(keys.size(), 10);
    // Phases are ordered as text, which puts "10" before "2". A numeric order would have "2/2"
    // second.
    EXPECT_EQ(keys.mid(0, 3), (QStringList{"1/1", "10/1", "2/2"}));
    EXPECT_EQ(panel->chart()->series()[1].label, QStringLiteral("Phase 10 / Pattern 1"));
    // Colours by position, repeating after six.
    EXPECT_EQ(panel->chart()->series()[6].color, panel->chart()->series()[0].color);
    // This metric has no colour for each bar: the series colour applies to them all, unlike the
    // Chi2 bars.
    EXPECT_TRUE(panel->chart()->series()[0].colors.isEmpty());
}

// The chart's states are reached by keys: the arrows, Home and End choose one as a click
// does, and "Load this state" is then a Tab away.
TEST_F(HistoryPanelTest, TheArrowsChooseAStateAndLoadIsReachedByTab)
{
    const State one{1, 12.5, {r_bragg(4.1)}};
    const QString path = archive("keys.qcf", {one, one, one});
    panel->set_document(path);
    panel->show();
    panel->activateWindow();
    // Key focus needs an active window. Without this wait hasFocus() below could still be false.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    ASSERT_EQ(panel->chart()->categories().size(), 3);
    panel->chart()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(panel->chart()->hasFocus());
    QTest::keyClick(panel->chart(), Qt::Key_Right);
    // With nothing chosen, Right starts at the first state. chosen() counts positions from 0 and
    // selected_entry() gives the archive number, so position 0 is entry 1 here.
    EXPECT_EQ(panel->chart()->chosen(), 0);
    EXPECT_EQ(panel->selected_entry(), 1);
    QTest::keyClick(panel->chart(), Qt::Key_End);
    EXPECT_EQ(panel->selected_entry(), 3);
    QTest::keyClick(panel->chart(), Qt::Key_Left);
    EXPECT_EQ(panel->selected_entry(), 2);
    QTest::keyClick(panel->chart(), Qt::Key_Home);
    EXPECT_EQ(panel->selected_entry(), 1);
    EXPECT_TRUE(panel->load_button()->isEnabled());
    QSignalSpy activated(panel.get(), &HistoryPanel::entry_activated);
    // How many stops lie between the chart and the button is left open. Each Tab goes to whatever
    // has the focus, and the limit of six keeps a missing button from looping for ever.
    for (int i = 0; i < 6 && !panel->load_button()->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(panel->load_button()->hasFocus());
    // Space presses a focused push button, so the state is loaded without the mouse.
    QTest::keyClick(panel->load_button(), Qt::Key_Space);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.first().at(1).toInt(), 1);
}

TEST_F(HistoryPanelTest, AGapIsNoBarButClickingItSelectsTheEntry)
{
    // Both states have two phases and so share a group, but the second has a line for phase 1
    // only. Series "2/1" therefore has a value for entry 1 and none for entry 2.
    const QString path = archive("gap.qcf", {State{2, 8.0, {r_bragg(4.0), r_bragg(5.0)}}, State{2, 7.0, {r_bragg(3.5)}}},
                                 R"({"0002": {"timestamp": "2024-03-01T10:22:33", "label": ""}})");
    panel->set_document(path);
    show_tab("R_Bragg");
    ASSERT_EQ(series_keys(), (QStringList{"1/1", "2/1"}));
    // The missing value keeps its place as nullopt. Dropping it would shift later values under the
    // wrong entry.
    EXPECT_EQ(panel->chart()->series()[1].values, (QList<std::optional<double>>{5.0, std::nullopt}));

    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    panel->chart()->grab(); // a painting records the targets
    const QRect plot = panel->chart()->plot_rect();
    // Two categories share the plot's width. Within one, two series take half each, so three
    // quarters along is the middle of the second series' slot.
    const int category_width = plot.width() / 2;
    // The second series' slot of the second category, on the plot's bottom row.
    const QPoint gap(plot.left() + category_width + category_width * 3 / 4, plot.bottom());
    // The pair is category index, then series index: the second entry and the second series.
    ASSERT_EQ(panel->chart()->bar_at(gap), (std::optional<QPair<int, int>>(QPair<int, int>(1, 1))));
    // Above the gap's 2-pixel target there is nothing.
    EXPECT_FALSE(panel->chart()->bar_at(gap - QPoint(0, 4)));

    QSignalSpy status(panel.get(), &HistoryPanel::status_message);
    QSignalSpy activated(panel.get(), &HistoryPanel::entry_activated);
    QTest::mouseClick(panel->chart(), Qt::RightButton, {}, gap);
    // A right click must leave the selection alone; the left click after it is the one that
    // selects.
    EXPECT_FALSE(panel->selected_entry());
    QTest::mouseClick(panel->chart(), Qt::LeftButton, {}, gap);
    EXPECT_EQ(panel->selected_entry(), 2);
    EXPECT_TRUE(panel->load_button()->isEnabled());
    ASSERT_EQ(status.count(), 1);
    // The status line shows the index's timestamp with a space in place of the "T".
    EXPECT_EQ(status.first().first().toString(), QString::fromUtf8("State 2  \u2014  2024-03-01 10:22:33"));

    QTest::mouseClick(panel->load_button(), Qt::LeftButton);
    ASSERT_EQ(activated.count(), 1);
    // The signal carries the document's path and the entry number, so a receiver need not ask the
    // panel which state was meant.
    EXPECT_EQ(activated.first().at(0).toString(), path);
    EXPECT_EQ(activated.first().at(1).toInt(), 2);
}

TEST_F(HistoryPanelTest, StatusLineCarriesTheLabelInCurlyQuotes)
{
    panel->set_document(archive("label.qcf", {State{1, 3.0, {}}}, R"({"0001": {"timestamp": "", "label": "before Biso"}})"));
    QSignalSpy status(panel.get(), &HistoryPanel::status_message);
    // Chooses by position among the shown states, as a click on the chart would, and needs no
    // painted chart.
    panel->select_category(0);
    ASSERT_EQ(status.count(), 1);
    // The timestamp falls back to the copy's time when the index has none.
    EXPECT_TRUE(status.first().first().toString().startsWith(QString::fromUtf8("State 1  \u2014  \u201cbefore Biso\u201d  \u2014  20")));
}

TEST_F(HistoryPanelTest, SelectionDroppedWhenItsSegmentIsLeft)
{
    // The states differ in phase count, so each forms its own group. The newer one is shown, and
    // its position 0 is entry 2.
    panel->set_document(archive("leave.qcf", {State{1, 5.0, {}}, State{2, 4.0, {}}}));
    panel->select_category(0);
    EXPECT_EQ(panel->selected_entry(), 2);
    // Entry 2 is not among the states now shown. Keeping it selected would let the load button act
    // on a state the user cannot see.
    panel->show_older();
    EXPECT_FALSE(panel->selected_entry());
    EXPECT_FALSE(panel->load_button()->isEnabled());
}

TEST_F(HistoryPanelTest, HiddenSeriesHoldAcrossTabsAndFiles)
{
    const State magnetic{2, 6.0, {r_bragg(3.0) + QStringLiteral("  Magnetic R-Factor:  9.25"), r_bragg(4.0) + QStringLiteral("  Magnetic R-Factor:  7.5")}};
    // Two phases in one pattern give the keys "1/1" and "2/1" under both phase metrics, which is
    // what lets a hidden key carry over from tab to tab.
    panel->set_document(archive("a.qcf", {magnetic}));
    show_tab("R_Bragg");
    std::unique_ptr<QMenu> menu = panel->make_series_menu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Phase 1 / Pattern 1"));
    // toggle() acts as the user's click on a ticked entry, and the chart follows at once.
    menu->actions()[0]->toggle(); // untick: hide
    EXPECT_EQ(series_keys(), (QStringList{"2/1"}));

    show_tab("Magnetic R-Factor");
    EXPECT_EQ(series_keys(), (QStringList{"2/1"}));
    // The second file has the same keys. The panel remembers hidden series by key and not by file,
    // so phase 1 stays hidden here as well.
    panel->set_document(archive("b.qcf", {magnetic}));
    show_tab("R_Bragg");
    EXPECT_EQ(series_keys(), (QStringList{"2/1"}));
    // The menu is a temporary that owns its actions. It lives to the end of this statement, so the
    // action may be asked here but not kept.
    EXPECT_FALSE(panel->make_series_menu()->actions()[0]->isChecked());

    // Every series hidden: the empty text, and the menu still offers both.
    panel->set_series_hidden(QStringLiteral("2/1"), true);
    EXPECT_FALSE(panel->chart()->has_values());
    ASSERT_TRUE(panel->make_series_menu());
    EXPECT_EQ(panel->make_series_menu()->actions().size(), 2);
    // One series only: no menu.
    show_tab("Global Chi2");
    EXPECT_FALSE(panel->make_series_menu());
}

TEST_F(HistoryPanelTest, Chi2BarsColouredByTheirOwnQuality)
{
    // One value for each outcome: 7 is good, 70 is bad, and the third state has no global Chi2 at
    // all.
    panel->set_document(archive("quality.qcf", {State{1, 7.0, {r_bragg(3.0)}}, State{1, 70.0, {r_bragg(3.0)}}, State{1, std::nullopt, {r_bragg(2.0)}}}));
    show_tab("Global Chi2");
    ASSERT_EQ(panel->chart()->series().size(), 1);
    const Series& global = panel->chart()->series().first();
    EXPECT_EQ(global.label, QStringLiteral("Global"));
    // One colour for each category, the gap included, so colours and values share their indexes.
    ASSERT_EQ(global.colors.size(), 3);
    // The colours are stored without the leading "#", which QColor needs to read them. Hue 120 is
    // green and hue 0 is red.
    EXPECT_EQ(QColor(QLatin1Char('#') + global.colors[0]).hslHue(), 120); // 7 scores fully good
    EXPECT_EQ(QColor(QLatin1Char('#') + global.colors[1]).hslHue(), 0);   // 70 fully bad
    EXPECT_TRUE(global.colors[2].isEmpty());                              // a gap
    EXPECT_EQ(global.colors[0], global.colors[0].toLower());
    EXPECT_FALSE(panel->log_scale_box()->isHidden());

    show_tab("R_Bragg");
    // The box belongs to the Chi2 view and goes away under R_Bragg.
    EXPECT_TRUE(panel->log_scale_box()->isHidden());
}

TEST_F(HistoryPanelTest, LogScaleBoxSwitchesTheChart)
{
    panel->set_document(archive("log.qcf", {State{1, 15.7, {}}, State{1, 1564.75, {}}}));
    panel->show();
    // Setting the box from code signals its change just as a click does, and the chart is expected
    // to follow through that signal.
    panel->log_scale_box()->setChecked(true);
    EXPECT_TRUE(panel->chart()->log_scale());
}

TEST_F(HistoryPanelTest, ClearAsksAndOnlyYesDeletes)
{
    const QString path = archive("clear.qcf", {State{1, 5.0, {}}});
    panel->set_document(path);
    // The answers are used in order: No for the first call and Yes for the second.
    prompter.buttons = {QMessageBox::No, QMessageBox::Yes};

    panel->clear_history();
    ASSERT_EQ(prompter.messages.size(), 1);
    // A reference into the prompter's list. The next question may move the list's contents, so
    // everything is read before clear_history runs again.
    const MessageRequest& asked = prompter.messages.first();
    EXPECT_EQ(asked.title, QStringLiteral("Clear history"));
    EXPECT_EQ(asked.text, QStringLiteral("This permanently deletes every archived state of clear.qcf.\n\nContinue?"));
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked.default_button, QMessageBox::No);
    EXPECT_TRUE(QFileInfo::exists(core::history::history_dir(path)));

    panel->clear_history();
    EXPECT_FALSE(QFileInfo::exists(core::history::history_dir(path)));
    EXPECT_FALSE(panel->chart()->has_values());
    EXPECT_FALSE(panel->metric_tabs()->isEnabled());

    // Nothing archived any more: nothing is asked.
    panel->clear_history();
    // Still two after three calls: with no archive left, the last one returned without a question.
    EXPECT_EQ(prompter.messages.size(), 2);
}

// The chart on its own.

Series values(const QString& key, QList<std::optional<double>> v)
{
    // The key doubles as the label, and the list of colours for single bars stays empty, so the
    // chart falls back on the one series colour.
    return Series{key, key, QStringLiteral("1F6FB4"), std::move(v), {}};
}

TEST(BarChartAxis, LinearAndLogarithmicRanges)
{
    const QPair<double, double> linear = BarChart::value_axis({values("a", {50.0, 20.0})}, false);
    EXPECT_EQ(linear.first, 0.0);
    // The axis starts at 0 and leaves 12 percent above the largest value: 50 * 1.12 = 56.
    EXPECT_DOUBLE_EQ(linear.second, 56.0);
    // With no value above zero the top would be 0 as well. The range 0 to 1 keeps the axis from
    // collapsing to no height.
    EXPECT_EQ(BarChart::value_axis({values("a", {0.0, std::nullopt})}, false), (QPair<double, double>(0.0, 1.0)));
    const QPair<double, double> log = BarChart::value_axis({values("a", {15.7}), values("b", {1564.75, std::nullopt})}, true);
    // The lower end is a tenth of the smallest value, 15.7 / 10, and the upper end three times the
    // largest, taken over both series with the missing value skipped.
    EXPECT_DOUBLE_EQ(log.first, 1.57);
    EXPECT_DOUBLE_EQ(log.second, 3 * 1564.75);
    // No positive value: the axis still rises.
    const QPair<double, double> none = BarChart::value_axis({values("a", {0.0})}, true);
    EXPECT_GT(none.second, none.first);
    // The logarithm of zero does not exist, so the lower end must stay positive even when the data
    // offer nothing positive.
    EXPECT_GT(none.first, 0.0);
}

TEST(BarChartAxis, TickCountFollowsThePlotHeight)
{
    // A plot 40 pixels high has room for three ticks. The two heights below give 2 for a very low
    // plot, so both ends stay marked, and 4 for a tall one.
    const QList<double> ticks = BarChart::tick_values({0.0, 56.0}, 40, false);
    ASSERT_EQ(ticks.size(), 3);
    QStringList texts;
    for (double t : ticks)
        texts << BarChart::value_text(t);
    EXPECT_EQ(texts, (QStringList{"0", "28.0", "56.0"}));
    EXPECT_EQ(BarChart::tick_values({0.0, 1.0}, 10, false).size(), 2);
    EXPECT_EQ(BarChart::tick_values({0.0, 1.0}, 500, false).size(), 4);
    const QList<double> log = BarChart::tick_values({1.0, 1000.0}, 40, true);
    ASSERT_EQ(log.size(), 3);
    // Logarithmic ticks are spaced by ratio: halfway between 1 and 1000 is the square root of
    // 1000, about 31.6, and not 500.5.
    EXPECT_NEAR(log[1], std::sqrt(1000.0), 1e-9);
}

TEST(BarChartAxis, ValueTexts)
{
    // Two decimals are used below 10, one below 100 and none from there on, with a bare 0 for
    // zero. The format follows the value before rounding, so 9.999 gives "10.00" and not "10.0". A
    // negative number goes by its size, as -3 shows.
    const QList<QPair<double, const char*>> cases{{0.0, "0"}, {0.5, "0.50"}, {9.999, "10.00"}, {12.34, "12.3"}, {100.0, "100"}, {1564.75, "1565"}, {-3.0, "-3.00"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(BarChart::value_text(value), QString::fromLatin1(text)) << value;
}

TEST(BarChartLabels, ThinnedToWhatFitsTheWidth)
{
    // These tests do not use the panel's fixture, so they set up the theme themselves before
    // building a chart.
    theme::refresh();
    QStringList many;
    for (int i = 1; i <= 25; ++i)
        many << QString::number(i);
    const struct {
        const char* name;
        QStringList categories;
        int width;
        bool all_labelled;
    } cases[] = {
        {"25 states in the dock's first width", many, 300, false},
        {"25 states in a narrow dock", many, 140, false},
        {"25 states on a wide screen", many, 1400, true},
        {"three states", {"1", "2", "3"}, 300, true},
    };
    for (const auto& c : cases) {
        BarChart chart;
        chart.resize(c.width, 160);
        QList<std::optional<double>> v;
        for (int i = 0; i < c.categories.size(); ++i)
            v << double(i + 1);
        chart.set_data(c.categories, {values("x", v)});
        const int step = chart.label_step();
        // A step of 1 means that every category is labelled; a larger step writes only every
        // step-th one.
        EXPECT_EQ(step == 1, c.all_labelled) << c.name << ": step " << step;
        // Neighbouring labels written, centred on their categories, leave space between them.
        const QFontMetrics metrics(chart.font());
        const QRect plot = chart.plot_rect();
        const double share = double(plot.width()) / double(c.categories.size());
        // Starts at the second label written and compares each with the one before it, so the list
        // with three states is checked at every neighbour.
        for (int i = step; i < c.categories.size(); i += step) {
            // Labels are centred, so the space between two is the distance of their centres less
            // half of each width. With 10 pixels a category and a step of 5, two labels 12 pixels
            // wide leave 50 - 12 = 38.
            const double gap = share * step - (metrics.horizontalAdvance(c.categories[i - step]) +
                                                metrics.horizontalAdvance(c.categories[i])) / 2.0;
            EXPECT_GE(gap, metrics.horizontalAdvance(QLatin1Char(' '))) << c.name << " at " << i;
        }
    }
}

TEST(BarChartMouse, ClicksReportCategoryAndSeriesKey)
{
    theme::refresh();
    BarChart chart;
    chart.resize(250, 140);
    chart.set_data({"1", "2"}, {values("x", {4.0, 8.0}), values("y", {2.0, 6.0})});
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    // Painting records the areas that the mouse is matched against, so the chart is drawn once
    // before any position is tried.
    chart.grab();
    QSignalSpy clicked(&chart, &BarChart::bar_clicked);
    // Category 2 starts at half the width, and each of its two series takes a quarter of the plot,
    // so an eighth further on is the middle of "x". Its value 8 on an axis reaching 8.96 fills
    // about nine tenths of the height, which puts the point well inside the bar.
    const QRect plot = chart.plot_rect();
    // The taller bar of category 2, series "x", halfway up.
    const QPoint bar(plot.left() + plot.width() / 2 + plot.width() / 8, plot.bottom() - plot.height() / 3);
    QTest::mouseMove(&chart, bar);
    // Both indexes count from 0: the second category and the first series.
    EXPECT_EQ(chart.hovered(), (std::optional<QPair<int, int>>(QPair<int, int>(1, 0))));
    QTest::mouseClick(&chart, Qt::LeftButton, {}, bar);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().at(0).toInt(), 1);
    // The click reports the series by its key and not its index, so it still names the right
    // series when others are hidden.
    EXPECT_EQ(clicked.first().at(1).toString(), QStringLiteral("x"));

    // New data clears the hover.
    chart.set_data({"1"}, {values("x", {4.0})});
    // The old hover pointed at category index 1, which the new data no longer have. Keeping it
    // would leave an index beyond the end of the list.
    EXPECT_FALSE(chart.hovered());
}

} // namespace

} // namespace test_history_panel
