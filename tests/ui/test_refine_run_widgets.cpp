// The parts of the refinement window on their own: the metric strip, the best-configuration
// cards, the thresholds dialog and the progress window fed by hand.
#include "core/codes.h"
#include "core/refine_console.h"
#include "core/text.h"
#include "ui/dialogs/refine_thresholds_dialog.h"
#include "ui/run/live_pattern_view.h"
#include "ui/run/refine_thread.h"
#include "ui/run/refinement_progress_panel.h"
#include "ui/run/transcript_view.h"
#include "ui/widgets/pattern_plot.h"
#include "ui/theme.h"
#include "ui/widgets/best_configuration.h"
#include "ui/widgets/equalizer.h"
#include "ui_support.h"

#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <gtest/gtest.h>

namespace test_refine_run_widgets {

using namespace edit_orvel;
using namespace edit_orvel::ui;
namespace rc = core::refine_console;
namespace eq = ui::equalizer;

namespace {

// Fills in just the cycle number, the global Chi2 and the Rwp of each pattern. The default map
// gives pattern 1 an Rwp of 20.0, so a test that only cares about Chi2 still gets an Rwp row; an
// empty `chi2` makes a cycle that printed none.
rc::ConsoleCycle cycle(int number, std::optional<double> chi2, QMap<int, rc::Figure> rwp = {{1, 20.0}})
{
    rc::ConsoleCycle c;
    c.cycle_number = number;
    c.global_chi2 = chi2;
    c.rwp = rwp;
    return c;
}

// Hands the text over line by line, each with its newline put back, then flushes so that labels
// and cards can be read without running the event loop. Blank lines are dropped by the split, so
// text that contains them does not reach the panel unchanged.
void feed(RefinementProgressPanel& panel, const QString& text)
{
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        panel.append_line(line + QLatin1Char('\n'));
    panel.flush_pending();
}

// Each test starts in the light palette, since the theme preference outlives a single test and the
// colour test below switches it.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override { theme::set_preference(QStringLiteral("light")); }
};

// --- The metric strip ------------------------------------------------------------------

TEST_F(Widgets, StripRowsComeFromTheFirstCycleAndStayFixed)
{
    eq::Equalizer strip;
    EXPECT_TRUE(strip.placeholder_visible());
    // Two patterns in the first cycle, so the strip numbers its Rwp rows: "Rwp (2)" for pattern 2.
    rc::ConsoleCycle first = cycle(1, 12.0, {{1, 20.0}, {2, 25.0}});
    strip.add_cycle(first);
    rc::ConsoleCycle third = cycle(3, 9.0, {{1, 18.0}, {2, 22.0}});
    // This figure turns up for the first time in the second cycle fed. The rows were settled by
    // the first one, so the key list checked below has no entry for it.
    third.chi2_intens.insert({1, 1}, 2.1);
    strip.add_cycle(third);
    EXPECT_FALSE(strip.placeholder_visible());
    EXPECT_EQ(strip.row_keys(), (QStringList{QStringLiteral("global_chi2"), QStringLiteral("rwp:1"), QStringLiteral("rwp:2")}));
    EXPECT_EQ(strip.row_label(QStringLiteral("global_chi2")), QStringLiteral("Chi2 global"));
    EXPECT_EQ(strip.row_label(QStringLiteral("rwp:2")), QStringLiteral("Rwp (2)"));
    // The text shown is the latest cycle's, with decimals by size: 9.0 gets four and 18.0 gets
    // two.
    EXPECT_EQ(strip.value_text_of(QStringLiteral("global_chi2")), QStringLiteral("9.0000"));
    EXPECT_EQ(strip.value_text_of(QStringLiteral("rwp:1")), QStringLiteral("18.00"));
    // Counts the cycles fed, not their numbers: cycles 1 and 3 make two.
    EXPECT_EQ(strip.cycle_count(), 2);

    // With one pattern the Rwp label carries no number, and a first cycle without a Chi2 gives no
    // Chi2 row at all.
    eq::Equalizer single;
    single.add_cycle(cycle(1, std::nullopt));
    EXPECT_EQ(single.row_keys(), QStringList{QStringLiteral("rwp:1")});
    EXPECT_EQ(single.row_label(QStringLiteral("rwp:1")), QStringLiteral("Rwp"));
}

TEST_F(Widgets, StripCellsFollowTheCycleLimit)
{
    struct Case {
        const char* name;
        std::optional<int> limit;
        QList<int> cycles;
        qsizetype cells;
        QList<int> lit; // indices of lit cells
    };
    // The strip has as many cells as the limit or the cycles fed, whichever is more. A limit of 10
    // with two cycles gives 10 cells, the first two lit; the same limit with twelve cycles grows
    // to 12. A missing limit, or one of 0, leaves just the cells of the cycles fed.
    const QList<Case> cases{
        {"limit of ten, two cycles", 10, {1, 2}, 10, {0, 1}},
        {"under-declared limit", 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"no limit", std::nullopt, {1, 2, 3}, 3, {0, 1, 2}},
        {"limit of zero is none", 0, {1}, 1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eq::Equalizer strip(nullptr, c.limit);
        for (int n : c.cycles)
            strip.add_cycle(cycle(n, 10.0));
        // A cell is an optional inside an optional: the outer one is set once a cycle has reached
        // the cell, the inner one holds the score if the figure has one. Only the outer one is
        // tested here.
        const auto cells = strip.cells_of(QStringLiteral("global_chi2"));
        ASSERT_EQ(cells.size(), c.cells);
        for (qsizetype i = 0; i < cells.size(); ++i)
            EXPECT_EQ(cells[i].has_value(), c.lit.contains(int(i))) << i;
    }
}

TEST_F(Widgets, StripCellTooltipShowsItsCyclesValue)
{
    // Four cells for three cycles: 0 and 1 have a value, 2 was reached by a cycle without a Chi2,
    // and 3 was not reached.
    eq::Equalizer strip(nullptr, 4);
    strip.add_cycle(cycle(1, 30.0));
    strip.add_cycle(cycle(2, 12.5));
    strip.add_cycle(cycle(3, std::nullopt));
    strip.resize(600, 200);
    strip.show();
    // Rows are otherwise built over passes of the event loop. The cell widget is fetched on the
    // next line with no pass in between, so the rows have to exist by now.
    strip.show_now();
    QWidget* cells = strip.strip_area_of(eq::HEADLINE_KEY)->widget();
    ASSERT_NE(cells, nullptr);
    const auto tip_at = [&](int index) {
        // Aims at the middle of a cell: a left margin of 3 pixels, one cell and one gap for each
        // cell before it, then half a cell. For index 2 that skips two cells and two gaps. It must
        // match how the strip lays out its cells, or the wrong value is asked for.
        const QPoint at(3 + index * (eq::CELL_WIDTH + eq::CELL_GAP) + eq::CELL_WIDTH / 2, eq::STRIP_HEIGHT / 2);
        QHelpEvent help(QEvent::ToolTip, at, cells->mapToGlobal(at));
        // The event is delivered before this call returns, so the tooltip can be read straight
        // afterwards; no visible tooltip is reported as an empty string.
        QCoreApplication::sendEvent(cells, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // A cycle without the figure, and a cell no cycle has reached yet, have no tooltip
    // (asked first: a tooltip once shown fades out only after a while).
    EXPECT_EQ(tip_at(2), QString());
    EXPECT_EQ(tip_at(3), QString());
    EXPECT_EQ(tip_at(0), eq::value_text(30.0));
    EXPECT_EQ(tip_at(1), eq::value_text(12.5));
    // The tooltip belongs to the application, not to the strip, so it would otherwise still be up
    // when the next test starts.
    QToolTip::hideText();
}

TEST_F(Widgets, StripScoresAgainstThresholdsOrTheFirstValue)
{
    // Chi2 has thresholds by default, so 7.0 lands at the good end (0.0) and 70.0 at the bad end
    // (1.0). Against its own first value the 7.0 would have scored 0.5 instead, as the cases below
    // do.
    eq::Equalizer strip;
    strip.add_cycle(cycle(1, 7.0));
    strip.add_cycle(cycle(2, 70.0));
    const auto cells = strip.cells_of(QStringLiteral("global_chi2"));
    EXPECT_EQ(*cells[0], 0.0);
    EXPECT_EQ(*cells[1], 1.0);

    // Annealing figures have no group: each is scored against its own first value.
    eq::Equalizer search;
    rc::AnnealingStep a;
    a.nt = 1;
    a.temp = 50.0;
    // The second step is a copy, so only the step number and the temperature differ.
    rc::AnnealingStep b = a;
    b.nt = 2;
    b.temp = 5.0;
    search.add_cycle(a);
    search.add_cycle(b);
    const auto temps = search.cells_of(QStringLiteral("temp"));
    // A first value scores 0.5 against itself, and a fall to a tenth of it, 50.0 to 5.0, reaches
    // 0.0. The double dereference goes through "reached" and then "has a score".
    EXPECT_DOUBLE_EQ(**temps[0], 0.5);
    EXPECT_DOUBLE_EQ(**temps[1], 0.0);

    // A table without the group scores its metrics relatively.
    eq::Equalizer relative;
    // The table names only the R factor, which leaves Chi2 without a group. The 70.0 that scored
    // 1.0 under the default table is now a first value and scores 0.5.
    relative.set_thresholds(core::refine_thresholds::Thresholds{{QStringLiteral("r_factor"), {std::nullopt, 7.0}}});
    relative.add_cycle(cycle(1, 70.0));
    EXPECT_DOUBLE_EQ(**relative.cells_of(QStringLiteral("global_chi2"))[0], 0.5);
}

TEST_F(Widgets, StripClearedAndFedAgainGivesTheSameCells)
{
    eq::Equalizer strip(nullptr, 5);
    // The third cycle covers two kinds of figure without a score: a Chi2 of 0, and an Rwp whose
    // pattern is listed but has no value.
    const QList<rc::ConsoleCycle> cycles{cycle(1, 30.0, {{1, 40.0}}), cycle(2, 12.0, {{1, 22.0}}), cycle(3, 0.0, {{1, std::nullopt}})};
    for (const auto& c : cycles)
        strip.add_cycle(c);
    // Copied before the clear, to compare with the second feeding.
    const auto first = strip.cells_of(QStringLiteral("rwp:1"));
    const auto chi2 = strip.cells_of(QStringLiteral("global_chi2"));
    EXPECT_EQ(*chi2[2], std::nullopt); // a Chi2 of 0 has no score
    // The latest cycle has no Rwp, so the row shows a dash rather than keeping the 22.0 of the
    // cycle before.
    EXPECT_EQ(strip.value_text_of(QStringLiteral("rwp:1")), QStringLiteral("—"));
    strip.clear();
    EXPECT_TRUE(strip.placeholder_visible());
    EXPECT_TRUE(strip.row_keys().isEmpty());
    for (const auto& c : cycles)
        strip.add_cycle(c);
    // Equality covers the number of cells as well as their scores, so the limit of 5 given to the
    // constructor has to survive the clear, and nothing of the first feeding may leak into the
    // second.
    EXPECT_EQ(strip.cells_of(QStringLiteral("rwp:1")), first);
}

TEST_F(Widgets, CellColourAndItsHexAgreeInBothPalettes)
{
    // The hue runs from green (120) for a score of 0 to red (0) for a score of 1, and a missing
    // score takes the middle hue, 60. Saturation stays at 178; only the lightness depends on the
    // palette, 115 in light and 128 in dark.
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        theme::set_preference(QString::fromLatin1(scheme));
        const int lightness = std::string(scheme) == "light" ? 115 : 128;
        // The hex text has no leading "#", hence the `mid(1)` on the colour's name.
        EXPECT_EQ(eq::badness_hex(0.0), eq::cell_colour(0.0).name().mid(1));
        EXPECT_EQ(eq::cell_colour(0.0), QColor::fromHsl(120, 178, lightness));
        EXPECT_EQ(eq::badness_hex(std::nullopt), QColor::fromHsl(60, 178, lightness).name().mid(1));
        EXPECT_EQ(eq::badness_hex(1.0), QColor::fromHsl(0, 178, lightness).name().mid(1));
    }
    theme::set_preference(QStringLiteral("light"));
}

TEST_F(Widgets, ValueTextsOfTheStrip)
{
    // The larger the number, the fewer the decimals: 1234.6 is rounded to a whole number, 12.345
    // gets two decimals and 3.14159 four. The size is taken without the sign, so -20.0 gets two
    // decimals like 20.0 and not four as a small number would.
    EXPECT_EQ(eq::value_text(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(eq::value_text(1234.6), QStringLiteral("1235"));
    EXPECT_EQ(eq::value_text(12.345), QStringLiteral("12.35"));
    EXPECT_EQ(eq::value_text(3.14159), QStringLiteral("3.1416"));
    EXPECT_EQ(eq::value_text(-20.0), QStringLiteral("-20.00"));
}

// --- Best configurations ---------------------------------------------------------------

const QString BLOCK = QStringLiteral(" => BEST CONFIGURATIONS FOUND BY Simulated Annealing FOR PHASE:  %1\n"
                                     " => Configuration parameters ( 345 reflections)\n"
                                     " => Sol#:  3  <Chi-square>:  %2 ::\n"
                                     " => x_Fe1 y_Fe1 z_Fe1\n"
                                     " =>  1  2  3\n"
                                     " =>  4.476085  2000.5  ****\n");

TEST_F(Widgets, BestConfigurationCardsAppearOncePerPhaseAndRebuildOnlyOnChange)
{
    // The panel stays hidden until it has a card to show, and `became_visible` marks that change
    // rather than each update.
    best_configuration::BestConfigurationsPanel cards;
    QSignalSpy appeared(&cards, &best_configuration::BestConfigurationsPanel::became_visible);
    // Console text without a configuration block parses to nothing to show, so neither a card nor
    // the signal follows.
    cards.update_configurations(rc::parse_best_configurations(QStringLiteral(" => CYCLE: 1\n")));
    EXPECT_TRUE(cards.isHidden());
    EXPECT_EQ(appeared.size(), 0);

    // The first `arg` fills the phase and the second the cost. The cost goes in as text, so its
    // digits stand in the block just as written.
    const QString one = BLOCK.arg(1).arg(QStringLiteral("12.0"));
    cards.update_configurations(rc::parse_best_configurations(one));
    // The same configurations a second time must leave the card alone: `builds` stays at 1.
    cards.update_configurations(rc::parse_best_configurations(one));
    ASSERT_EQ(cards.cards().size(), 1);
    // This pointer is used again after the next update, which works only because the phase's card
    // is rebuilt in place and not replaced by a new one.
    best_configuration::_PhaseCard* card = cards.cards().value(1);
    EXPECT_EQ(card->builds, 1);
    EXPECT_EQ(card->caption->text(), QStringLiteral("BEST CONFIGURATION (SIMULATED ANNEALING - PHASE 1)"));
    QStringList chips;
    for (QLabel* chip : card->chips)
        chips << chip->text();
    // The cost chip reads "12.0": a whole number keeps one decimal.
    EXPECT_EQ(chips, (QStringList{QStringLiteral("Sol#: 3"), QStringLiteral("<Chi-square>: 12.0"), QStringLiteral("345 reflections")}));
    QStringList values;
    // Row 2 of the grid holds the values. 4.476085 keeps its six decimals, 2000.5 is shown with
    // three, and a field of stars holds no number and becomes a dash.
    for (int column = 0; column < 3; ++column)
        values << qobject_cast<QLabel*>(card->grid->itemAtPosition(2, column)->widget())->text();
    EXPECT_EQ(values, (QStringList{QStringLiteral("4.476085"), QStringLiteral("2000.500"), QStringLiteral("—")}));
    EXPECT_EQ(appeared.size(), 1);

    // A later block for the phase replaces it; a new phase adds a card.
    cards.update_configurations(rc::parse_best_configurations(one + BLOCK.arg(1).arg(QStringLiteral("9.5")) + BLOCK.arg(2).arg(QStringLiteral("8"))));
    EXPECT_EQ(cards.cards().size(), 2);
    // The text held two blocks for phase 1, costs 12.0 and 9.5, yet the card was built only once
    // more: the last block wins before the cards are touched.
    EXPECT_EQ(card->builds, 2);
    EXPECT_EQ(card->chips.value(1)->text(), QStringLiteral("<Chi-square>: 9.5"));
    // The panel was already in view, so the card added for phase 2 does not signal again.
    EXPECT_EQ(appeared.size(), 1);
    // Clearing drops the cards and hides the panel, so `card` is not used from here on.
    cards.clear();
    EXPECT_TRUE(cards.isHidden());
    EXPECT_TRUE(cards.cards().isEmpty());
}

TEST_F(Widgets, ShortestCostTexts)
{
    // A whole number keeps one decimal, other numbers get just the digits they need, and a very
    // small one switches to an exponent. For that last case only the "e" is checked, not the exact
    // digits.
    EXPECT_EQ(best_configuration::shortest_text(12.0), QStringLiteral("12.0"));
    EXPECT_EQ(best_configuration::shortest_text(12.345), QStringLiteral("12.345"));
    EXPECT_TRUE(best_configuration::shortest_text(0.00001).contains(QLatin1Char('e')));
}

// --- Thresholds dialog -------------------------------------------------------------------

TEST_F(Widgets, ThresholdsDialogShowsDefaultsForMissingGroupsAndGivesAllThree)
{
    // Only the Chi2 group is passed in; the boxes of the other two start from the defaults, such
    // as 15.0 for the weighted R factor. The dialog is never run: the test reads and sets its
    // boxes directly.
    RefineThresholdsDialog dialog({{QStringLiteral("chi2"), {2.0, 5.0}}});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Refinement quality thresholds"));
    // Only Chi2 has an ideal value to edit; the R factor groups have a green limit alone.
    ASSERT_EQ(dialog.ideal_boxes.keys(), QStringList{QStringLiteral("chi2")});
    EXPECT_EQ(dialog.ideal_boxes.value(QStringLiteral("chi2"))->value(), 2.0);
    EXPECT_EQ(dialog.green_boxes.value(QStringLiteral("weighted_r_factor"))->value(), 15.0);
    dialog.green_boxes.value(QStringLiteral("r_factor"))->setValue(4.5);
    const core::refine_thresholds::Thresholds result = dialog.result_thresholds();
    // All three groups come back, edited or not, so the caller gets a whole table even from a
    // partial one.
    EXPECT_EQ(result.size(), 3);
    EXPECT_EQ(result.value(QStringLiteral("chi2")), (core::refine_thresholds::Threshold{2.0, 5.0}));
    // The ideal value stays empty for a group without an ideal box, rather than turning into 0.
    EXPECT_EQ(result.value(QStringLiteral("r_factor")), (core::refine_thresholds::Threshold{std::nullopt, 4.5}));
}

// --- The progress window fed by hand -------------------------------------------------------

TEST_F(Widgets, ProgressWindowFeedsOnlyFinishedCyclesWhileRunning)
{
    RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, 15);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Refining x.qcf"));
    EXPECT_EQ(panel.cycle_card->value->text(), QStringLiteral("0 / 15"));
    // A cycle counts as finished once the next one starts. Cycle 2 has nothing after it and could
    // still gain figures, so only cycle 1 goes to the strip and the cards.
    feed(panel, test_support::cycle_block(1, 12.5) + test_support::cycle_block(2, 9.25));
    EXPECT_EQ(panel.fed_count(), 1);
    EXPECT_EQ(panel.cycle_card->value->text(), QStringLiteral("1 / 15"));
    EXPECT_EQ(panel.chi2_card->value->text(), QStringLiteral("12.50"));
    // The view holds the text without its last newline, so it does not end in an empty line.
    EXPECT_FALSE(panel.text_view->plain_text().endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(panel.text_view->plain_text().startsWith(QStringLiteral(" => CYCLE:   1\n")));
    // The end of the run closes the cycle still open, which takes the count from 1 to 2 and brings
    // its Chi2 of 9.25 to the card.
    panel.mark_finished({}, {});
    EXPECT_EQ(panel.fed_count(), 2);
    EXPECT_EQ(panel.chi2_card->value->text(), QStringLiteral("9.2500"));
    EXPECT_EQ(panel.status_card->value->text(), QStringLiteral("Finished"));
    ASSERT_EQ(panel.chips().size(), 2);
    // Compared as standard strings so that a failure prints readable text.
    EXPECT_EQ(panel.chips()[0]->text().toStdString(),
              "No convergence: the refinement stopped after 2 cycles, before its cycle limit of 15, without reporting convergence.");
}

// The cycle limit is named only when the cycles reached it.
TEST_F(Widgets, NoConvergenceNamesTheLimitOnlyWhenTheCyclesReachedIt)
{
    struct Case {
        std::optional<int> limit;
        int cycles;
        QString chip;
    };
    // Three outcomes: 3 cycles of 3 name the limit as the cause, 3 of 111112 say the run stopped
    // before its limit, and without a limit neither is claimed. The last case also checks the
    // singular "1 cycle".
    const QList<Case> cases{
        {3, 3, QStringLiteral("No convergence: the refinement stopped after 3 cycles at Tessorak's own limit (NCY), not because it settled.")},
        {111112, 3, QStringLiteral("No convergence: the refinement stopped after 3 cycles, before its cycle limit of 111112, without reporting convergence.")},
        {std::nullopt, 1, QStringLiteral("No convergence: the refinement stopped after 1 cycle without reporting convergence.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip.toStdString());
        RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, c.limit);
        QString text;
        // Chi2 falls by one with each cycle (9, 8, 7), and the text has no line that reports
        // convergence.
        for (int n = 1; n <= c.cycles; ++n)
            text += test_support::cycle_block(n, 10.0 - n);
        feed(panel, text + QStringLiteral(" => Normal end, final calculations and writing\n"));
        panel.mark_finished({}, {});
        // Stops the test here if there is no chip, since the next line takes the first one.
        ASSERT_FALSE(panel.chips().isEmpty());
        EXPECT_EQ(panel.chips()[0]->text().toStdString(), c.chip.toStdString());
    }
}

TEST_F(Widgets, ProgressWindowFeedsAnnealingStepsAtOnce)
{
    // Set up this way the panel expects temperature steps instead of cycles, which shows first in
    // the placeholder.
    RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, 3, nullptr, false, true);
    EXPECT_EQ(panel.strip->placeholder_text(), QStringLiteral("Waiting for the first temperature step…"));
    feed(panel, QStringLiteral(" => NT:   1  Temp:  10.0000  (%Acc):  45.20  <Step>:  0.2500  <Cost>:  1234.56\n"));
    // A step has all its figures on one line, so it is complete as soon as it is read. It is fed
    // at once, where a cycle would wait for the next to start.
    EXPECT_EQ(panel.fed_count(), 1);
    EXPECT_EQ(panel.cycle_card->value->text(), QStringLiteral("1 / 3"));
    // The Chi2 card is reused for the cost: the caption changes and the value follows the strip's
    // rules, 1234.56 becoming "1235". The strip row likewise keeps the key `chi_square` under the
    // label "<Cost>".
    EXPECT_EQ(panel.chi2_card->caption->text(), QStringLiteral("COST"));
    EXPECT_EQ(panel.chi2_card->value->text(), QStringLiteral("1235"));
    EXPECT_EQ(panel.strip->row_label(QStringLiteral("chi_square")), QStringLiteral("<Cost>"));
}

TEST_F(Widgets, SingularHintNamesTheLinesThatUseTheParameter)
{
    const QStringList lines = core::text::split_any_line_end(
        QString::fromLatin1(test_support::read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"))));
    // The expected line numbers are worked out from the sample file rather than typed in. The list
    // must not be empty, or there would be no line for the hint to name.
    const QList<int> used = core::codes::lines_using_parameter(lines, 1);
    ASSERT_FALSE(used.isEmpty());
    RefinementProgressPanel panel(QStringLiteral("x.qcf"));
    // The panel asks for the control file's lines through this callback. The lambda holds its own
    // copy of the list and so does not depend on the local variable.
    panel.set_qcf_lines_provider([lines] { return std::optional<QStringList>(lines); });
    feed(panel, QStringLiteral(" => Singular matrix!!, problem with parameter no.:   1 -> Zero\n"));
    panel.mark_finished({}, {});
    EXPECT_EQ(panel.status_card->value->text(), QStringLiteral("Singular matrix"));
    ASSERT_EQ(panel.chips().size(), 1);
    const QString hint = panel.chips()[0]->text();
    // The codewords in the hint begin with the parameter's number: 11.00 and 12.00 for parameter
    // 1.
    EXPECT_TRUE(hint.contains(QStringLiteral("(codewords 11.00, 12.00, ...)"))) << hint.toStdString();
    QStringList numbers;
    for (int n : used)
        numbers << QString::number(n);
    // The wording follows the count, "line" for one and "lines" for more, with the numbers joined
    // by commas.
    EXPECT_TRUE(hint.endsWith(QStringLiteral(" Used on line%1 %2.").arg(used.size() > 1 ? "s" : "", numbers.join(QStringLiteral(", ")))))
        << hint.toStdString();
    // A run that ended in a singular matrix has no result to accept, so Accept stays off and the
    // other button turns into Close and becomes the default.
    EXPECT_FALSE(panel.accept_button->isEnabled());
    EXPECT_EQ(panel.cancel_button->text(), QStringLiteral("Close"));
    EXPECT_TRUE(panel.cancel_button->isDefault());
}

TEST_F(Widgets, NewThresholdsRecolourWhatWasFedAndNothingMore)
{
    RefinementProgressPanel panel(QStringLiteral("x.qcf"));
    // Three cycles, of which the third is still open: two are fed.
    feed(panel, test_support::cycle_block(1, 20.0) + test_support::cycle_block(2, 20.0) + test_support::cycle_block(3, 20.0));
    ASSERT_EQ(panel.fed_count(), 2);
    // Makes sure that 20.0 is not already at the good end under the starting thresholds; otherwise
    // the zeros checked below would prove nothing.
    ASSERT_GT(**panel.strip->cells_of(QStringLiteral("global_chi2"))[0], 0.0);
    // Takes the place of showing the dialog: it edits the box and answers as if OK had been
    // pressed. The cast relies on `open_settings` passing a thresholds dialog, which is the only
    // dialog this test opens.
    panel.set_dialog_runner([](QDialog& dialog) {
        static_cast<RefineThresholdsDialog&>(dialog).green_boxes.value(QStringLiteral("chi2"))->setValue(100.0);
        return int(QDialog::Accepted);
    });
    panel.open_settings();
    const auto cells = panel.strip->cells_of(QStringLiteral("global_chi2"));
    // The two cells are scored anew in place. The change neither feeds the cycles a second time
    // nor lets the open third one in.
    ASSERT_EQ(cells.size(), 2);
    // With the green limit at 100, a Chi2 of 20 is fully good.
    EXPECT_EQ(*cells[0], 0.0);
    EXPECT_EQ(*cells[1], 0.0);
    EXPECT_EQ(panel.thresholds()->value(QStringLiteral("chi2")).green_at, 100.0);
}

TEST_F(Widgets, CancelThenCloseAndAcceptThenDockCloseAnswerOnce)
{
    RefinementProgressPanel running(QStringLiteral("x.qcf"));
    QSignalSpy cancel(&running, &RefinementProgressPanel::cancel_requested);
    QSignalSpy closed(&running, &RefinementProgressPanel::closed);
    // While the run is going, this button only asks for a cancel and the window stays open. Once
    // the run has ended, the same button reads Close, and the second click closes.
    running.cancel_button->click();
    EXPECT_EQ(cancel.size(), 1);
    EXPECT_EQ(running.status_card->value->text(), QStringLiteral("Cancelling..."));
    EXPECT_EQ(closed.size(), 0);
    running.mark_failed(QStringLiteral("tsk9 exited with code -15.\n\n(no output)"));
    EXPECT_EQ(running.cancel_button->text(), QStringLiteral("Close"));
    running.cancel_button->click();
    ASSERT_EQ(closed.size(), 1);
    // The signal's argument tells whether the result was accepted; closing after a failed run
    // answers false.
    EXPECT_FALSE(closed[0][0].toBool());

    // Allocated with `new` and not deleted here, since the panel is handed to the dock on the next
    // line.
    auto* panel = new RefinementProgressPanel(QStringLiteral("y.qcf"));
    RefinementDock dock(panel->windowTitle(), panel);
    QSignalSpy answered(panel, &RefinementProgressPanel::closed);
    panel->mark_finished({}, {});
    panel->accept_button->click();
    // The panel has already answered through Accept. Closing the dock afterwards must not send a
    // second answer, least of all a false one over the true one.
    dock.close();
    ASSERT_EQ(answered.size(), 1);
    EXPECT_TRUE(answered[0][0].toBool());
}

TEST_F(Widgets, ResetForANewRunClearsTheVerdictsAndKeepsTheKind)
{
    RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, 5);
    // The line about parameters not being saved leads to the reset button that the test clicks
    // after the run has finished.
    feed(panel, test_support::cycle_block(1, 20.0) +
                    QStringLiteral(" => Current parameters not saved to the current QCF file: worse\n"));
    panel.mark_finished({}, {});
    ASSERT_NE(panel.reset_button, nullptr);
    QSignalSpy reset(&panel, &RefinementProgressPanel::reset_chi2_requested);
    panel.reset_button->click();
    EXPECT_EQ(reset.size(), 1);
    // Set before the reset to show that the place in a series of runs is kept, while the figures,
    // chips and text of the last run go.
    panel.set_step_progress(2, 3);
    panel.reset_for_new_run(8);
    // The pointer goes back to null together with the button, so it has to be tested before each
    // use.
    EXPECT_EQ(panel.reset_button, nullptr);
    EXPECT_TRUE(panel.chips().isEmpty());
    EXPECT_TRUE(panel.transcript().isEmpty());
    EXPECT_TRUE(panel.text_view->plain_text().isEmpty());
    EXPECT_EQ(panel.status_card->value->text(), QStringLiteral("Starting..."));
    // The new limit of 8 replaces the 5 from the constructor.
    EXPECT_EQ(panel.cycle_card->value->text(), QStringLiteral("0 / 8"));
    EXPECT_EQ(panel.cancel_button->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(panel.accept_button->isEnabled());
    EXPECT_FALSE(panel.step_card->isHidden());
    EXPECT_EQ(panel.step_card->value->text(), QStringLiteral("2 / 3"));
}

} // namespace

// --- The live pattern view -------------------------------------------------------------

namespace live {

// A snapshot of `pattern` over 5..175 in steps of 5, complete or cut before its marker.
QByteArray snapshot(int pattern, int cycle, bool complete = true, double scale = 1.0)
{
    QByteArray out = QStringLiteral(" OBS-CALC  Pattern#%1  at  CYCLE:%2\n").arg(pattern, 3).arg(cycle, 4).toLatin1();
    // Each row has the position, two intensities, their difference and a constant. At x = 10 with
    // a scale of 1 that is 10, 110, 108, 2 and 50. The loop gives 35 points, and a larger `scale`
    // changes the bytes without moving the points.
    for (int x = 5; x <= 175; x += 5)
        out += QStringLiteral("%1 %2 %3 %4 %5\n").arg(x).arg(100 * scale + x).arg(98 * scale + x).arg(2 * scale).arg(50).toLatin1();
    // The reflection list comes after the last point. A snapshot without it counts as still being
    // written and is not drawn.
    if (complete)
        out += "REFLECTION LIST\n   28.5  1  ( 1 1 1)  0  1\n";
    return out;
}

// The stand-in's ceria file with the given excluded regions and Job.
QByteArray control_file(const QByteArray& regions, int count, const char* job = "   0")
{
    QByteArray bytes = test_support::read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"));
    // Puts the Job and the number of excluded regions into the flags line. `job` keeps the
    // four-character width of the field, and `count` has to agree with the region lines given. A
    // replace that finds no match changes nothing and gives no error, so both patterns must stay
    // in step with the sample file.
    bytes.replace("   0   7   1   4   1", QByteArray(job) + "   7   1   4   " + QByteArray::number(count));
    bytes.replace("        0.00       20.00\n", regions);
    return bytes;
}

} // namespace live

// Gives each test a new folder and a new view, with the file stem "x" throughout. The view is
// declared after the folder and so is destroyed before the folder is removed.
class LiveView : public Widgets {
protected:
    void write(const QString& name, const QByteArray& bytes) { test_support::write_file(dir, name, bytes); }
    void refresh() { view.refresh(dir.path(), QStringLiteral("x")); }
    QTemporaryDir dir;
    LivePatternView view;
};

TEST_F(LiveView, ShowsAsSoonAsASnapshotExistsAndDrawsItOnceComplete)
{
    write(QStringLiteral("x.qcf"), live::control_file("        0.00       20.00\n", 1));
    refresh();
    EXPECT_TRUE(view.isHidden());
    // A snapshot cut before its marker is enough to bring the view up, but gives no pattern yet.
    write(QStringLiteral("x_01.plt"), live::snapshot(1, 1, false));
    refresh();
    EXPECT_FALSE(view.isHidden());
    EXPECT_EQ(view.pattern_count(), 0);
    write(QStringLiteral("x_01.plt"), live::snapshot(1, 1));
    refresh();
    ASSERT_EQ(view.pattern_count(), 1);
    // A single pattern needs no tabs.
    EXPECT_TRUE(view.tab_bar()->isHidden());
    // Three looks at the folder so far, but one read: the cut snapshot was not counted.
    EXPECT_EQ(view.reads(), 1);
    refresh(); // unchanged: not read again
    EXPECT_EQ(view.reads(), 1);
    view.clear();
    EXPECT_TRUE(view.isHidden());
    refresh();
    // Clearing forgets which files were seen, so the unchanged snapshot is read again. The counter
    // itself carries on from 1 to 2.
    EXPECT_EQ(view.reads(), 2);
}

TEST_F(LiveView, TwoPatternsGetTwoTabsAndTheWatchedOneStaysCurrent)
{
    write(QStringLiteral("x.qcf"), live::control_file("        0.00       20.00\n", 1));
    write(QStringLiteral("x_01.plt"), live::snapshot(1, 1));
    // The tabs follow the numbered snapshot files found in the folder, one for each.
    write(QStringLiteral("x_02.plt"), live::snapshot(2, 1));
    refresh();
    ASSERT_EQ(view.pattern_count(), 2);
    EXPECT_FALSE(view.tab_bar()->isHidden());
    EXPECT_EQ(view.tab_bar()->tabText(1), QStringLiteral("Pattern 2"));
    // The second tab is chosen by hand; after the clear and a new look, pattern 2 must be current
    // again and not the first.
    view.tab_bar()->setCurrentIndex(1);
    view.clear();
    refresh();
    EXPECT_EQ(view.current_pattern(), 2);
}

TEST_F(LiveView, SnapshotAgreesWithTheDeclaredRegionsAndJob)
{
    struct Case {
        const char* name;
        QByteArray regions;
        int count;
        const char* job;
        double first_x, last_x;
        QList<double> excluded;
        QString x_label;
    };
    // With two regions, points before the first one's start or after the last one's end are
    // dropped: 10 to 12 and 150 to 160 leave 10 to 160. Regions that reach past the data, such as
    // 0 to 10 and 170 to 180, drop nothing. A single region only marks points. Both ends of a
    // region count as excluded, so 150 and 160 are marked, while 10 to 12 marks only 10 because
    // the points are 5 apart.
    const QList<Case> cases{
        {"two regions cut the scan", "       10.00       12.00\n      150.00      160.00\n", 2, "   0", 10, 160, {10, 150, 155, 160},
         QStringLiteral("2Theta (degrees)")},
        {"regions at both ends cut nothing", "        0.00       10.00\n      170.00      180.00\n", 2, "   0", 5, 175, {5, 10, 170, 175},
         QStringLiteral("2Theta (degrees)")},
        {"one region marks only", "       10.00       12.00\n", 1, "   0", 5, 175, {10}, QStringLiteral("2Theta (degrees)")},
        {"negative job is time of flight", "       10.00       12.00\n", 1, "  -1", 5, 175, {10}, QStringLiteral("Time of flight (microseconds)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The files are rewritten for each case, often within the same second, so what the view
        // remembers of the last ones is dropped first.
        view.clear();
        write(QStringLiteral("x.qcf"), live::control_file(c.regions, c.count, c.job));
        write(QStringLiteral("x_01.plt"), live::snapshot(1, 1));
        refresh();
        PrfPlot* plot = view.plot_of(1);
        ASSERT_NE(plot, nullptr);
        ASSERT_TRUE(plot->data().has_value());
        const core::prf::PatternData& data = *plot->data();
        EXPECT_EQ(data.two_theta.first(), c.first_x);
        EXPECT_EQ(data.two_theta.last(), c.last_x);
        ASSERT_TRUE(data.excluded_mask.has_value());
        QList<double> excluded;
        // The mask runs parallel to the positions: entry i tells whether point i is excluded.
        for (qsizetype i = 0; i < data.two_theta.size(); ++i)
            if ((*data.excluded_mask)[i])
                excluded << data.two_theta[i];
        EXPECT_EQ(excluded, c.excluded);
        EXPECT_EQ(plot->x_label(), c.x_label);
    }
}

// Files an earlier run left are not this run's: a snapshot or pattern file waits until it
// is written again, even within the second (a coarse file system keeps the same time) or
// with the same bytes at a later time.
TEST_F(LiveView, FilesLeftByAnEarlierRunWaitUntilWrittenAgain)
{
    struct Case {
        const char* name;
        bool rewrite;      // written again with other bytes
        int later_seconds; // then its time moved on by so much
        bool shown;
    };
    // Either sign is enough to count as written again: other bytes, or the same bytes with a later
    // time.
    const QList<Case> cases{
        {"untouched", false, 0, false},
        {"written again", true, 0, true},
        {"same bytes at a later time", false, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.clear();
        write(QStringLiteral("x.qcf"), live::control_file("        0.00       20.00\n", 1));
        write(QStringLiteral("x_01.plt"), live::snapshot(1, 1));
        // Has to come after the files are written: what is in the folder at this moment is taken
        // as left over from before.
        view.begin_run(dir.path(), QStringLiteral("x"));
        refresh();
        EXPECT_TRUE(view.isHidden());
        EXPECT_EQ(view.pattern_count(), 0);
        // A scale of 20 makes the numbers longer, 105 becoming 2005 at x = 5, so the file differs
        // in size as well as content even if its time stays the same.
        if (c.rewrite)
            write(QStringLiteral("x_01.plt"), live::snapshot(1, 2, true, 20.0));
        if (c.later_seconds > 0) {
            QFile file(dir.filePath(QStringLiteral("x_01.plt")));
            // The file has to be open for its time to be set, and opening it for reading and
            // writing leaves the bytes as they are.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            const QDateTime was = QFileInfo(file).lastModified();
            // Counted from the file's own time rather than the clock, so the new time is later by
            // the same amount however fast the test runs.
            ASSERT_TRUE(file.setFileTime(was.addSecs(c.later_seconds), QFileDevice::FileModificationTime));
        }
        refresh();
        EXPECT_EQ(!view.isHidden(), c.shown);
        EXPECT_EQ(view.pattern_count(), c.shown ? 1 : 0);
    }
}

TEST_F(LiveView, FinishedPatternFileLeftByAnEarlierRunIsNotShown)
{
    write(QStringLiteral("x.qcf"), live::control_file("        0.00       20.00\n", 1));
    // Written before `begin_run`, so it belongs to the earlier run and the finished view must pass
    // it over.
    write(QStringLiteral("x.prf"), QByteArray(" the pattern file of an earlier run\n"));
    view.begin_run(dir.path(), QStringLiteral("x"));
    view.show_finished_patterns(dir.path(), QStringLiteral("x"));
    EXPECT_EQ(view.pattern_count(), 0);
    EXPECT_TRUE(view.isHidden());
}

// One pattern in the multi-pattern layout: the run leaves "<stem>.prf", and the finished
// tab shows it as it shows a classic file's.
TEST_F(LiveView, ASinglePatternInTheMultiPatternLayoutShowsItsFinishedPatternFile)
{
    write(QStringLiteral("x.qcf"), test_support::read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/multipattern/classic_cw-multi.qcf")));
    view.begin_run(dir.path(), QStringLiteral("x"));
    // Written after `begin_run`, which makes it this run's file; in the other order it would be
    // passed over as in the test above.
    write(QStringLiteral("x.prf"), test_support::read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/pattern_files/powder.prf")));
    view.show_finished_patterns(dir.path(), QStringLiteral("x"));
    EXPECT_EQ(view.pattern_count(), 1);
    EXPECT_FALSE(view.isHidden());
}

// The progress window looks at the run's folder a few times a second, not at every frame of
// a flood of lines; a snapshot written between two looks still shows a moment later, with
// no line after it to bring another frame.
TEST_F(LiveView, TheProgressWindowShowsASnapshotWrittenBetweenLooksWithoutAnotherLine)
{
    write(QStringLiteral("x.qcf"), live::control_file("        0.00       20.00\n", 1));
    RefinementProgressPanel panel(QStringLiteral("x.qcf"));
    panel.set_output_folder(dir.path());
    panel.show();
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    // Keeps the panel busy with lines for 300 ms so that it is in its steady rhythm of looks when
    // the snapshot appears. The events are handled in short turns of up to 2 ms.
    while (clock.elapsed() < 300) {
        panel.append_line(QStringLiteral(" => a line of the run %1\n").arg(++sent));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    write(QStringLiteral("x_01.plt"), live::snapshot(1, 1));
    // The last line, right after the snapshot: its frame comes before the next look is due.
    panel.append_line(QStringLiteral(" => the last line\n"));
    // Two frames are enough for the last line to be shown. From here on no line arrives, so only
    // the panel's own timing can lead to another look.
    QTest::qWait(2 * RefinementProgressPanel::FRAME_MS);
    QElapsedTimer shown;
    shown.start();
    // The wait is far longer than the limit checked next, so a slow panel fails with the time it
    // took rather than just a timeout. The 200 ms on top allow for a busy machine.
    ASSERT_TRUE(QTest::qWaitFor([&panel] { return panel.live_view->pattern_count() == 1; }, 5000));
    EXPECT_LE(shown.elapsed(), RefinementProgressPanel::SIDE_VIEWS_MS + 200);
    EXPECT_FALSE(panel.live_view->isHidden());
}

// --- Long runs ----------------------------------------------------------------------------

// Runs the event loop until `done` holds or `ms` have passed; answers `done`.
template <class Fn>
bool wait_until(Fn done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition that came true in the last pass still counts.
    return done();
}

// Cycle c has a Chi2 of 1000 / c, so neighbouring cycles differ and the value on show tells which
// cycle was shown last.
QString cycle_blocks(int count)
{
    QString sent;
    for (int c = 1; c <= count; ++c)
        sent += test_support::cycle_block(c, 1000.0 / c);
    return sent;
}

// Whether the strip shows a value label with `text` (its rows are built one a pass).
bool strip_shows_value(const RefinementProgressPanel& panel, const QString& text)
{
    for (const QLabel* label : panel.strip->findChildren<QLabel*>())
        if (label->text() == text && !label->isHidden())
            return true;
    return false;
}

TEST_F(Widgets, ProgressWindowShowsAFloodOfLinesWithinAFrame)
{
    RefinementProgressPanel panel(QStringLiteral("x.qcf"));
    panel.show();
    const QString sent = cycle_blocks(500);
    const QStringList lines = sent.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(sent.size(), 65536); // more than one piece of the kept transcript
    // No pass of the event loop in between: every line is kept, in order, and every ended
    // cycle is in the strip's figures; the views follow on their own.
    for (const QString& line : lines)
        panel.append_line(line + QLatin1Char('\n'));
    EXPECT_EQ(panel.transcript(), sent);
    // The 500th cycle is still open, so 499 are fed.
    EXPECT_EQ(panel.fed_count(), 499);
    EXPECT_EQ(panel.strip->cells_of(eq::HEADLINE_KEY).size(), 499);
    // 1000 / 499 is shown as "2.0040", the figure of the last cycle that ended.
    const QString last = eq::value_text(1000.0 / 499);
    // The view leaves out the last newline, hence one character less than what was sent.
    EXPECT_TRUE(wait_until([&] { return panel.text_view->plain_text() == sent.chopped(1); }));
    EXPECT_TRUE(wait_until([&] { return panel.chi2_card->value->text() == last; })) << panel.chi2_card->value->text().toStdString();
    EXPECT_TRUE(wait_until([&] { return strip_shows_value(panel, last); }));
    EXPECT_EQ(panel.strip->value_text_of(eq::HEADLINE_KEY), last);

    // Shown at once on request, the strip's rows all built.
    panel.reset_for_new_run();
    EXPECT_TRUE(panel.transcript().isEmpty());
    for (const QString& line : lines.mid(0, 40))
        panel.append_line(line + QLatin1Char('\n'));
    panel.flush_pending();
    EXPECT_EQ(panel.text_view->line_count(), 40);
    // Forty lines are ten blocks of four lines. The tenth is still open, which leaves nine cycles
    // fed.
    EXPECT_EQ(panel.fed_count(), 9);
    for (const QString& key : panel.strip->row_keys())
        EXPECT_NE(panel.strip->strip_area_of(key), nullptr) << key.toStdString();
    EXPECT_TRUE(strip_shows_value(panel, eq::value_text(1000.0 / 9)));
    // The reset was given no limit, so the card shows the count alone, without a "/ limit".
    EXPECT_EQ(panel.cycle_card->value->text(), QStringLiteral("9"));
}

TEST_F(Widgets, StripFedOutOfSightShowsEveryRowWhenBroughtBack)
{
    RefinementProgressPanel panel(QStringLiteral("x.qcf"));
    panel.show();
    panel.mode_button->click(); // the transcript in view
    // The spy is set up before the lines go in, so a signal sent early is not missed.
    QSignalSpy built(panel.strip, &eq::Equalizer::rows_built);
    for (const QString& line : cycle_blocks(20).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        panel.append_line(line + QLatin1Char('\n'));
    // The rows are built even while the transcript covers the strip, and the end is signalled
    // once. After that each key has its area, which the visibility check below uses without
    // testing for null.
    ASSERT_TRUE(wait_until([&] { return built.size() == 1; }));
    panel.mode_button->click();
    const QStringList keys = panel.strip->row_keys();
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_TRUE(wait_until([&] {
        return std::all_of(keys.begin(), keys.end(), [&](const QString& key) { return panel.strip->strip_area_of(key)->isVisible(); });
    }));
    // Of 20 cycles the last is still open, so the latest value is that of cycle 19.
    EXPECT_TRUE(strip_shows_value(panel, eq::value_text(1000.0 / 19)));
    EXPECT_EQ(panel.strip->cells_of(eq::HEADLINE_KEY).size(), 19);
}

// A child that prints faster than the window shows: its lines come in slices between
// passes of the event loop, and the window ends up with every one, in order, and with every
// cycle in the strip.
TEST_F(Widgets, RunStreamedInSlicesReachesTheWindowWholeAndInOrder)
{
    QTemporaryDir dir;
    const QString sent = cycle_blocks(3000);
    QFile output(dir.filePath(QStringLiteral("output.txt")));
    ASSERT_TRUE(output.open(QIODevice::WriteOnly));
    output.write(sent.toLatin1());
    output.close();
    QFile printer(dir.filePath(QStringLiteral("printer.sh")));
    ASSERT_TRUE(printer.open(QIODevice::WriteOnly));
    // The script ignores its arguments and prints the prepared file. With `exec`, `cat` takes the
    // place of the shell, so the process that was started is the one that prints.
    printer.write(QStringLiteral("#!/bin/sh\nexec cat '%1'\n").arg(output.fileName()).toLocal8Bit());
    printer.close();
    printer.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The control file only has to exist; the script does not read it.
    QFile control(dir.filePath(QStringLiteral("x.qcf")));
    ASSERT_TRUE(control.open(QIODevice::WriteOnly));
    control.close();

    // The limit of 100 is far below the 3000 cycles sent, so the strip has to grow past it.
    RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, 100);
    panel.show();
    run::RefineThread worker(printer.fileName(), control.fileName(), 60, nullptr);
    QObject::connect(&worker, &run::RefineThread::line_received, &panel, &RefinementProgressPanel::append_line);
    // The turns of the event loop, and how many of them handed out lines.
    int turns = 0;
    QTimer turn;
    // A timer with an interval of 0 fires once for each pass of the event loop, which makes
    // `turns` a count of passes.
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] { ++turns; });
    turn.start();
    int handing_turns = 0;
    // Counts the passes in which at least one line arrived. `last` lives on between calls and
    // starts at -1, so the first line counts. Lines arriving in turns 4, 4 and 5 add two.
    QObject::connect(&worker, &run::RefineThread::line_received, &panel, [&, last = -1](const QString&) mutable {
        if (std::exchange(last, turns) != turns)
            ++handing_turns;
    });
    bool ended = false;
    QObject::connect(&worker, &run::RefineThread::finished_with, &panel, [&](const run::RunEnd& end) {
        EXPECT_TRUE(end.result.has_value()) << end.error.toStdString();
        // The run's end closes the last open cycle, which is why all 3000 are fed below and not
        // 2999.
        panel.mark_finished({}, {});
        ended = true;
    });
    // Started only after the connections are made, so no line or end signal can be missed.
    worker.start();
    ASSERT_TRUE(wait_until([&] { return ended; }, 30000));
    // If the lines had come in one or two passes, the slicing would not have been put to the test.
    ASSERT_GT(handing_turns, 2);
    EXPECT_EQ(panel.transcript(), sent);
    EXPECT_EQ(panel.text_view->plain_text(), sent.chopped(1));
    EXPECT_EQ(panel.fed_count(), 3000);
    const auto cells = panel.strip->cells_of(eq::HEADLINE_KEY);
    ASSERT_EQ(cells.size(), 3000);
    EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](const auto& cell) { return cell.has_value(); }));
    for (const QString& key : panel.strip->row_keys())
        EXPECT_NE(panel.strip->strip_area_of(key), nullptr) << key.toStdString();
    EXPECT_EQ(panel.chi2_card->value->text(), eq::value_text(1000.0 / 3000));
    // The count is shown as it is, even past the limit.
    EXPECT_EQ(panel.cycle_card->value->text(), QStringLiteral("3000 / 100"));
    EXPECT_TRUE(strip_shows_value(panel, eq::value_text(1000.0 / 3000)));
}

TEST_F(Widgets, BestConfigurationCaptionWrapsRatherThanBeingCut)
{
    best_configuration::BestConfigurationsPanel cards;
    // Narrow on purpose, so that the caption does not fit on one line next to the chips.
    cards.resize(420, 200);
    cards.update_configurations(rc::parse_best_configurations(BLOCK.arg(1).arg(QStringLiteral("255.884"))));
    cards.show();
    // Lets the layout settle, since the sizes are read right after.
    QCoreApplication::processEvents();
    best_configuration::_PhaseCard* card = cards.cards().value(1);
    ASSERT_NE(card, nullptr);
    QLabel* caption = card->caption;
    const int whole = caption->fontMetrics().horizontalAdvance(caption->text());
    ASSERT_LT(caption->width(), whole); // too narrow for one line beside the chips
    // The label is at least as tall as its wrapped text needs at this width, so no line is cut
    // off.
    EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()));
    // More than one and a half line heights, which a single line would not reach: the caption
    // really does wrap.
    EXPECT_GT(caption->height(), caption->fontMetrics().height() * 3 / 2);
}

} // namespace test_refine_run_widgets
