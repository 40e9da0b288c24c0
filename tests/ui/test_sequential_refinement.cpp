// Sequential refinements run from the window end to end: the stand-in refinement program
// runs as a real child over a series of data files with gaps in their numbering, in its own
// sequential mode and file by file through a staged strategy; the rows, the results table,
// the verdicts, the control file and the tab are checked afterwards.
#include "standin_run_fixture.h"

#include "core/links.h"
#include "core/refinement_strategy.h"
#include "core/sequential_refinement.h"
#include "core/statistics.h"
#include "core/text.h"
#include "tools/runner.h"
#include "ui/dialogs/sequential_dialog.h"
#include "ui/run/sequential_progress_dialog.h"
#include "ui/run/sequential_workers.h"
#include "ui/run/transcript_view.h"
#include "ui/widgets/equalizer.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSpinBox>
#include <QTableWidget>

namespace test_sequential_refinement {

using namespace edit_orvel;
using namespace edit_orvel::ui;
using test_support::read_file;
namespace rs = core::refinement_strategy;
namespace seq = core::sequential_refinement;

namespace {

// Reads a file from the results folder of the test data. `open_series` takes both its default
// control file and the contents of each numbered data file from here, so the files of a series
// differ in name alone.
QByteArray fixture(const char* name)
{
    return read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/") + QString::fromLatin1(name));
}

// Gives the texts in the window's own order. Tests compare the whole list, so a verdict that
// leaves one chip too many fails just as a wrong text does.
QStringList chip_texts(const SequentialRefinementProgressDialog* window)
{
    QStringList texts;
    for (const panel::Chip* chip : window->chips())
        texts << chip->text();
    return texts;
}

// The index in the list is the place in the series, not the number in the file name: over x1, x2,
// x4 and x7, index 2 is x4.dat.
QStringList row_states(const SequentialRefinementProgressDialog* window)
{
    QStringList states;
    for (const SequentialFileRow* row : window->rows())
        states << row->state_text();
    return states;
}

// Needs an item in that column of each row, since `item()` gives null for a cell that was never
// set. A table without rows gives an empty list, which is how tests ask for "no results".
QStringList table_column(const QTableWidget* table, int column)
{
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        cells << table->item(row, column)->text();
    return cells;
}

// The refinable group of the lines whose parameter number is `number`.
core::links::LinkGroup group_numbered(const QStringList& lines, int number)
{
    for (const core::links::LinkGroup& group : core::links::list_refinable_slots(lines))
        if (group.number == number)
            return group;
    // ADD_FAILURE records the failure without leaving the function, so an empty group still goes
    // back and the caller builds its strategy with it.
    ADD_FAILURE() << "no group numbered " << number;
    return {};
}

// Three steps over the cerium dioxide file: the scale (41), then the cell (71, three
// linked codes), then the zero shift (11).
rs::Strategy three_step_strategy(const QStringList& lines)
{
    const QList<core::links::LinkGroup> groups = core::links::list_refinable_slots(lines);
    // The groups are looked up by their numbers in the fixture, 4, 7 and 1. The strategy numbers
    // them afresh in the order of the steps, so that after the last step the codes start with 1
    // for the scale, 2 for the cell and 3 for the zero shift, and three parameters are refined at
    // once.
    return rs::build_strategy(groups, {{{group_numbered(lines, 4)}, {}}, {{group_numbered(lines, 7)}, {}}, {{group_numbered(lines, 1)}, {}}});
}

// Drives a series through the real command. The order of calls matters: `open_series` writes the
// files and opens the tab, a strategy may then be put on the editor, `answer_setup` installs the
// answer to the dialog, and `start_series` or `run_series` gives the command, which asks that
// dialog before it opens the progress window.
class SequentialRun : public test_support::StandInRunTest {
protected:

    // "x.qcf" with the data files "x<n>.dat" for each number, and "x.dat" for single runs.
    QcfEditor* open_series(std::initializer_list<int> numbers, const QByteArray& bytes = fixture("ceo2.qcf"))
    {
        // The path is kept in the member because `disk_text` and `watched` read it later; before
        // this call they have no file to look at.
        qcf = file(QStringLiteral("x.qcf"), bytes);
        for (int n : numbers)
            file(QStringLiteral("x%1.dat").arg(n), fixture("ceo2.dat"));
        return window->open_path(qcf);
    }

    // Answers the set-up dialog: detects the files (or takes the given range) and accepts.
    void answer_setup(std::optional<std::pair<int, int>> range = std::nullopt, std::function<void(SequentialRefinementDialog&)> more = {})
    {
        // Range and callback are captured by value because the handler stays in the prompter after
        // this function has returned. What `more` itself captured by reference must live until the
        // command has run.
        prompter->on_exec = [range, more](QDialog& dialog) {
            auto* setup = qobject_cast<SequentialRefinementDialog*>(&dialog);
            // A dialog of another type is turned down, so an unexpected question cannot pass as
            // the set-up.
            if (!setup)
                return int(QDialog::Rejected);
            if (range) {
                // The first number may be the larger one: {8, 3} asks for a series that walks
                // downward.
                setup->from_spin->setValue(range->first);
                setup->to_spin->setValue(range->second);
            } else {
                setup->detect_files();
            }
            // Runs after the range is set and before the dialog is accepted, so its changes can
            // override the range and still become part of the accepted set-up.
            if (more)
                more(*setup);
            // The dialog may refuse to be accepted, for example for a folder other than the
            // control file's. Its own result is therefore returned instead of a fixed Accepted,
            // and a refused set-up reaches the command as one.
            setup->accept();
            return setup->result();
        };
    }

    SequentialRefinementProgressDialog* start_series()
    {
        // The set-up dialog is answered inside this call. When the command stops before a progress
        // window exists, the window returned here is null, which the tests of the refusals rely
        // on.
        window->sequential_refinement();
        return window->sequential_window();
    }

    SequentialRefinementProgressDialog* run_series(int ms = 30000)
    {
        SequentialRefinementProgressDialog* w = start_series();
        // An ASSERT cannot stand in a function that returns a value, so the failure is recorded
        // with EXPECT and null is returned; callers assert on the pointer again before they use
        // it.
        EXPECT_NE(w, nullptr);
        if (!w)
            return nullptr;
        // A timeout is recorded as a failure, but the window is still returned and its series may
        // then still be running.
        EXPECT_TRUE(wait_for([&] { return w->ended(); }, ms));
        return w;
    }

    QString tab_text() const { return window->current_editor()->file_text(); }
    QString disk_text() const { return QString::fromUtf8(read_file(qcf)); }
    // The watcher lists its files under the paths they were added with, so this holds only if the
    // window added the absolute path.
    bool watched() const { return window->file_watcher->files().contains(QFileInfo(qcf).absoluteFilePath()); }

    QString qcf;
};

// --- Plain mode: the program's own sequential mode --------------------------------------

TEST_F(SequentialRun, PlainSeriesOverGappedNumbersFillsRowsAndTableFromTheSeqFile)
{
    // The numbers 3, 5 and 6 have no file. The count in the chip below is of files present, 4, and
    // not of the 7 numbers between first and last.
    open_series({1, 2, 4, 7});
    answer_setup();
    SequentialRefinementProgressDialog* w = run_series();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->strategy_mode());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Sequential refinement - x"));
    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Finished"));
    EXPECT_EQ(chip_texts(w), QStringList{QStringLiteral("4 of 4 files refined")});

    // One row per file present, in the series' order, each done with its end-of-file Chi2.
    QStringList names;
    for (const SequentialFileRow* row : w->rows()) {
        names << row->file_name;
        EXPECT_TRUE(row->chi2.has_value()) << row->file_name.toStdString();
        EXPECT_EQ(row->state_role(), QStringLiteral("panel.ok"));
        EXPECT_TRUE(row->state_text().startsWith(QStringLiteral("Chi2 = "))) << row->state_text().toStdString();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("x1.dat"), QStringLiteral("x2.dat"), QStringLiteral("x4.dat"), QStringLiteral("x7.dat")}));

    // The table says what the ".seq" on disk says, in "%.4g".
    QFile seq_file(w->seq_path());
    ASSERT_TRUE(seq_file.open(QIODevice::ReadOnly));
    const QList<seq::SeqEntry> entries = seq::parse_seq(QString::fromLatin1(seq_file.readAll()));
    // Asserted because the loop below indexes four entries; with fewer it would read past the end
    // of the list.
    ASSERT_EQ(entries.size(), 4);
    ASSERT_FALSE(w->results_table->isHidden());
    EXPECT_EQ(table_column(w->results_table, 0), names);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(w->results_table->item(row, 1)->text(), QString::asprintf("%.4g", *entries[row].temperatures.first()));
        EXPECT_EQ(w->results_table->item(row, 2)->text(), QString::asprintf("%.4g", *entries[row].global_chi2));
        EXPECT_EQ(w->results_table->item(row, 3)->text(), QString::asprintf("%.4g", *entries[row].phases.first().r_bragg));
    }

    // The end-of-file lines stay out of the transcript; the transcript is the last file's.
    EXPECT_FALSE(w->text_view->plain_text().contains(QLatin1String("## Tessorak processing")));
    EXPECT_FALSE(w->transcript().contains(QLatin1String("Stand-in sequential refinement")));

    // Rpa -3 was written before the run, the tab was reloaded from the file, and the file
    // is watched again.
    const QStringList lines = core::text::split_lines(disk_text());
    // Looks the flags up by their header, because a line number would shift when the program adds
    // lines. The values stand on the next line, and Rpa is token 11 counted from zero.
    const qsizetype flags = lines.indexOf(QStringLiteral("!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana"));
    ASSERT_GE(flags, 0);
    EXPECT_EQ(core::text::tokens(lines[flags + 1]).value(11), QStringLiteral("-3"));
    EXPECT_EQ(tab_text(), disk_text());
    EXPECT_FALSE(window->current_editor()->document()->isModified());
    EXPECT_TRUE(watched());
    EXPECT_TRUE(window->refine_action->isEnabled());
    EXPECT_TRUE(window->sequential_refinement_action->isEnabled());
}

TEST_F(SequentialRun, PlainSeriesWalksDownwardAndHandsTheProgramTheRangeAndFlags)
{
    open_series({3, 5, 8});
    // The range is given from high to low, and the extension with a dot and in capitals. The rows
    // checked at the end show that the lower-case .dat files are found all the same.
    answer_setup(std::pair{8, 3}, [](SequentialRefinementDialog& d) {
        d.extension_edit->setText(QStringLiteral(".DAT"));
        d.hkl_box->setChecked(true);
    });
    SequentialRefinementProgressDialog* w = run_series();
    ASSERT_NE(w, nullptr);
    // The cast succeeds only for the worker of the plain mode, so it also proves which of the two
    // ways the series took.
    auto* worker = qobject_cast<run::SequentialRefineThread*>(w->worker());
    ASSERT_NE(worker, nullptr);
    // The program is handed the two numbers as they were given, 8 before 3, and not a list of
    // files, although 7, 6 and 4 have none.
    EXPECT_EQ(worker->arguments, (QStringList{QStringLiteral("seq"), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("8"),
                                              QStringLiteral("3"), QStringLiteral("y"), QStringLiteral("y"), QStringLiteral("n"),
                                              QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("n")}));
    EXPECT_EQ(worker->working_folder, QFileInfo(qcf).absolutePath());
    EXPECT_EQ(table_column(w->results_table, 0), (QStringList{QStringLiteral("x8.dat"), QStringLiteral("x5.dat"), QStringLiteral("x3.dat")}));
}

TEST_F(SequentialRun, CancelEndsThePlainSeriesWithTheFileInFlight)
{
    // Slow cycles keep the second file running long enough for the cancel to meet it in flight.
    scenario("slow", {{"TSK9_CYCLE_MS", "150"}});
    open_series({1, 2, 3, 4});
    answer_setup();
    SequentialRefinementProgressDialog* w = start_series();
    ASSERT_NE(w, nullptr);
    // `current_file` counts from zero, so 1 means that the first file has ended and the second has
    // begun.
    ASSERT_TRUE(wait_for([&] { return w->current_file() == 1; }, 20000));
    w->cancel_button->click();
    // Read right after the click, before the program has ended: the request shows at once, and the
    // disabled button takes no second one.
    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Cancelling..."));
    EXPECT_FALSE(w->cancel_button->isEnabled());
    ASSERT_TRUE(wait_for([&] { return w->ended(); }, 20000));
    // A cancel is no failure of the program: no exit code it never returned.
    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Cancelled"));
    EXPECT_EQ(chip_texts(w), QStringList{QStringLiteral("Cancelled: the series was stopped at your request before its end "
                                                        "(1 of 4 files refined before the cancel).")});
    // The first file was done, the second was in flight and says it was cancelled, nothing
    // after it began.
    const QStringList states = row_states(w);
    EXPECT_TRUE(states[0].startsWith(QStringLiteral("Chi2 = ")));
    EXPECT_EQ(states.mid(1), (QStringList{QStringLiteral("cancelled"), QStringLiteral("waiting"), QStringLiteral("waiting")}));
    // One "Close" is left, not two.
    EXPECT_TRUE(w->cancel_button->isHidden());
    EXPECT_TRUE(w->close_button->isEnabled());
    EXPECT_TRUE(watched());
}

// --- Strategy mode: every step on every file ---------------------------------------------

TEST_F(SequentialRun, StagedSeriesRunsEveryStepOnEveryFileInOrder)
{
    QcfEditor* editor = open_series({2, 5});
    const QStringList lines = core::text::split_lines(editor->file_text());
    // The strategy has to be on the editor before the command is given, since its presence is what
    // makes the series run file by file instead of in the program's own mode.
    editor->refinement_strategy = std::make_shared<rs::Strategy>(three_step_strategy(lines));
    // The set-up names the road that will run, and the save options it does not take.
    QString road;
    bool prf_offered = true;
    // The callback writes into locals of this test by reference; it runs inside `start_series`
    // below, while they are in scope.
    answer_setup(std::nullopt, [&](SequentialRefinementDialog& d) {
        road = d.intro_label->text();
        prf_offered = d.prf_box->isEnabled();
    });
    SequentialRefinementProgressDialog* w = start_series();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->strategy_mode());
    EXPECT_TRUE(road.contains(QStringLiteral("through this tab's 3-step refinement strategy"))) << road.toStdString();
    EXPECT_FALSE(prf_offered);
    // No step has been reported yet, hence the dash. The total is already known, as it comes from
    // the strategy.
    EXPECT_EQ(w->step_card->value->text(), QStringLiteral("- / 3"));
    QList<QList<int>> starts;
    QStringList step_cards;
    QList<int> table_rows_at_step;
    QStringList order;
    // With `w` as the context object, Qt runs the lambda in the window's thread even when the
    // signal comes from the worker's, so the lists need no lock; the connection also ends with the
    // window.
    QObject::connect(w->worker(), &run::SeriesThread::step_started, w, [&](int f, int s, int n) {
        starts << QList<int>{f, s, n};
        order << QStringLiteral("start");
    });
    // Read after the window has handled the signal (connected later, so called later).
    QObject::connect(w->worker(), &run::SeriesThread::step_started, w, [&] { step_cards << w->step_card->value->text(); });
    // Connected after the window's own handler, like the one above, so the row count is the one
    // left by the window's handling of this step.
    QObject::connect(w->worker(), &run::SeriesThread::step_finished, w, [&] {
        table_rows_at_step << w->results_table->rowCount();
        order << QStringLiteral("end");
    });
    // Shares the `order` list with the step handlers, so that the check below can show the end of
    // the series arriving after the last step has been reported.
    QObject::connect(w->worker(), &run::SeriesThread::finished_with, w, [&] { order << QStringLiteral("finished"); });
    ASSERT_TRUE(wait_for([&] { return w->ended(); }, 30000));

    // Each entry is file index, step index and number of steps, the indexes counted from zero. A
    // file passes through its three steps before the next file begins.
    EXPECT_EQ(starts, (QList<QList<int>>{{0, 0, 3}, {0, 1, 3}, {0, 2, 3}, {1, 0, 3}, {1, 1, 3}, {1, 2, 3}}));
    EXPECT_EQ(step_cards, (QStringList{QStringLiteral("1 / 3"), QStringLiteral("2 / 3"), QStringLiteral("3 / 3"), QStringLiteral("1 / 3"),
                                       QStringLiteral("2 / 3"), QStringLiteral("3 / 3")}));
    // A table row after each file's third step only.
    EXPECT_EQ(table_rows_at_step, (QList<int>{0, 0, 1, 1, 1, 2}));
    EXPECT_EQ(order.last(), QStringLiteral("finished"));
    EXPECT_EQ(order.count(QStringLiteral("end")), 6);

    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Finished"));
    EXPECT_EQ(chip_texts(w), QStringList{QStringLiteral("2 of 2 files refined")});
    EXPECT_EQ(table_column(w->results_table, 0), (QStringList{QStringLiteral("x2.dat"), QStringLiteral("x5.dat")}));
    // In the plain mode this column takes its temperatures from the .seq file; a staged series
    // shows a dash there instead.
    EXPECT_EQ(table_column(w->results_table, 1), (QStringList{QStringLiteral("-"), QStringLiteral("-")}));
    // The numbers are those the program stamped into the control file.
    const core::statistics::Statistics stats = core::statistics::read(core::text::split_lines(disk_text()));
    ASSERT_TRUE(stats.global_chi2);
    EXPECT_EQ(w->results_table->item(1, 2)->text(), QString::asprintf("%.4g", *stats.global_chi2));
    EXPECT_EQ(w->results_table->item(1, 3)->text(), QString::asprintf("%.4g", *stats.phases.first().r_bragg));
    for (const SequentialFileRow* row : w->rows()) {
        EXPECT_TRUE(row->state_text().startsWith(QStringLiteral("Chi2 = "))) << row->state_text().toStdString();
        EXPECT_EQ(row->state_role(), QStringLiteral("panel.ok"));
    }

    // The file keeps the codes of the last step: scale 1, cell 2, zero 3, the rest fixed,
    // each at its own place although the program put its Chi2 line under the title after
    // the first run; no fresh-summary switch is written in this mode.
    const QStringList after = core::text::split_lines(disk_text());
    EXPECT_TRUE(core::statistics::GLOBAL_CHI2_RE.match(core::text::trimmed(after[1])).hasMatch()) << after[1].toStdString();
    // Finds a header by its full text and splits the line `down` places under it, so the Chi2 line
    // added near the top shifts nothing. A missing header is recorded as a failure and the search
    // goes on; `value` returns an empty line for a position past the end.
    auto below = [&](const char* header, int down = 1) {
        const qsizetype at = after.indexOf(QString::fromLatin1(header));
        EXPECT_GE(at, 0) << header;
        return core::text::tokens(after.value(at + down));
    };
    // Takes the first line that holds the text. If none does, the empty list makes `value(0)` an
    // empty string and the comparison fails without a read out of range.
    auto line_with = [&](const char* text) {
        for (const QString& line : after)
            if (line.contains(QLatin1String(text)))
                return core::text::tokens(line);
        return QStringList{};
    };
    // Three parameters, although five codes are set: the three cell lengths share number 2 and
    // count once.
    EXPECT_EQ(line_with("Number of refined parameters").value(0), QStringLiteral("3"));
    EXPECT_EQ(below("!  Zero    Code    SyCos    Code   SySin    Code  Lambda     Code MORE ->Patt# 1").value(1), QStringLiteral("31.00"));
    // Two lines down, because the line right under the header holds the values and the one after
    // it the codes.
    EXPECT_EQ(below("!  Scale        Shape1      Bov      Str1      Str2      Str3   Strain-Model", 2).value(0), QStringLiteral("11.00000"));
    EXPECT_EQ(below("!     a          b         c        alpha      beta       gamma      #Cell Info", 2).mid(0, 3),
              (QStringList{QStringLiteral("21.00000"), QStringLiteral("21.00000"), QStringLiteral("21.00000")}));
    // Searches for the atom's line of values and reads the codes below it. Token 3 is the code of
    // the fourth value, 0.31000; no step frees it, so it is zero.
    EXPECT_EQ(below("Ce     CE     0.00000  0.00000  0.00000  0.31000  0.02083   0   0   0    0").value(3), QStringLiteral("0.00"));
    // Stays 1 here, whereas the plain mode writes -3 into the same place before its run.
    EXPECT_EQ(below("!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana").value(11), QStringLiteral("1"));
    EXPECT_EQ(tab_text(), disk_text());
    EXPECT_TRUE(watched());
}

TEST_F(SequentialRun, StopActsAfterTheStagedFileInFlight)
{
    scenario("slow", {{"TSK9_CYCLE_MS", "150"}});
    QcfEditor* editor = open_series({1, 2, 3});
    editor->refinement_strategy = std::make_shared<rs::Strategy>(three_step_strategy(core::text::split_lines(editor->file_text())));
    answer_setup();
    SequentialRefinementProgressDialog* w = start_series();
    ASSERT_NE(w, nullptr);
    QList<int> started_files;
    // Collects the index of the file at each step start; the test needs to know only whether index
    // 2, the third file, ever turns up.
    QObject::connect(w->worker(), &run::SeriesThread::step_started, w, [&](int f, int, int) { started_files << f; });
    ASSERT_TRUE(wait_for([&] { return w->current_file() == 1; }, 30000));
    w->cancel_button->click();
    ASSERT_TRUE(wait_for([&] { return w->ended(); }, 20000));
    // Nothing of the third file ever began.
    EXPECT_FALSE(started_files.contains(2));
    // `value` gives an empty string for a row that does not exist, so a short list fails the
    // comparison instead of ending the test program.
    EXPECT_EQ(row_states(w).value(2), QStringLiteral("waiting"));
    EXPECT_TRUE(row_states(w).value(0).startsWith(QStringLiteral("Chi2 = ")));
    // Cut during a run: the file in flight was cancelled, as the series was.
    EXPECT_EQ(row_states(w).value(1), QStringLiteral("cancelled"));
    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Cancelled"));
    // One row for the first file alone: the second was cut off before its last step had finished.
    EXPECT_EQ(w->results_table->rowCount(), 1);
    EXPECT_TRUE(watched());
}

TEST_F(SequentialRun, AFailingStepEndsTheStagedSeries)
{
    scenario("fail");
    QcfEditor* editor = open_series({1, 2});
    editor->refinement_strategy = std::make_shared<rs::Strategy>(three_step_strategy(core::text::split_lines(editor->file_text())));
    answer_setup();
    SequentialRefinementProgressDialog* w = start_series();
    ASSERT_NE(w, nullptr);
    // Counts the steps that began. Two files with three steps would make six; a count of 1 shows
    // that a failure skips both the remaining steps and the remaining files.
    QSignalSpy starts(w->worker(), &run::SeriesThread::step_started);
    ASSERT_TRUE(wait_for([&] { return w->ended(); }, 20000));
    EXPECT_EQ(starts.size(), 1);
    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Failed"));
    EXPECT_EQ(chip_texts(w), QStringList{QStringLiteral("tsk9 exited with an error (code 2). Switch to Text output and read the end of the transcript.")});
    EXPECT_EQ(row_states(w), (QStringList{QStringLiteral("failed"), QStringLiteral("waiting")}));
    EXPECT_EQ(w->results_table->rowCount(), 0);
}

// A file whose last step did not finish is not refined: no Chi2 of an earlier step on its
// row, no results row, whether the step failed or was cancelled.
TEST_F(SequentialRun, AStagedFileWhoseLastStepDidNotFinishIsNotListedAsRefined)
{
    // The third step refines three parameters: from three on, the stand-in fails.
    scenario("converge", {{"TSK9_FAIL_FROM", "3"}});
    QcfEditor* editor = open_series({1, 2});
    editor->refinement_strategy = std::make_shared<rs::Strategy>(three_step_strategy(core::text::split_lines(editor->file_text())));
    answer_setup();
    SequentialRefinementProgressDialog* w = run_series();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Failed"));
    EXPECT_EQ(row_states(w), (QStringList{QStringLiteral("failed"), QStringLiteral("waiting")}));
    // Two steps of this file did succeed and had a Chi2, yet none is kept, since a file counts as
    // refined only with its last step.
    EXPECT_FALSE(w->rows()[0]->chi2.has_value());
    EXPECT_EQ(w->results_table->rowCount(), 0);
    EXPECT_TRUE(w->results_table->isHidden());
    // The first window is closed so that the second series opens its own. The editor's strategy
    // and the answer to the set-up dialog stay in place and serve again.
    w->close();

    // Cancelled in its last step, after a cycle of it arrived.
    qunsetenv("TSK9_FAIL_FROM");
    scenario("slow", {{"TSK9_CYCLE_MS", "250"}, {"TSK9_CONVERGE_AT", "8"}});
    w = start_series();
    ASSERT_NE(w, nullptr);
    // Both conditions are needed: the card can reach step 3 before that step has printed anything,
    // and a cycle in the transcript alone could belong to an earlier step.
    ASSERT_TRUE(wait_for([&] { return w->step_card->value->text() == QStringLiteral("3 / 3") && w->transcript().contains(QStringLiteral("CYCLE:")); },
                         30000));
    // The Status card follows the run while its cycles arrive.
    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Running"));
    w->cancel_button->click();
    ASSERT_TRUE(wait_for([&] { return w->ended(); }, 20000));
    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Cancelled"));
    EXPECT_EQ(row_states(w), (QStringList{QStringLiteral("cancelled"), QStringLiteral("waiting")}));
    EXPECT_FALSE(w->rows()[0]->chi2.has_value());
    EXPECT_EQ(w->results_table->rowCount(), 0);
    // Counts finished files and not finished steps, so two completed steps of the first file still
    // make 0 of 2.
    EXPECT_EQ(chip_texts(w), QStringList{QStringLiteral("Cancelled: the series was stopped at your request before its end "
                                                        "(0 of 2 files refined before the cancel).")});
}

TEST_F(SequentialRun, ThePlainSeriesStatusFollowsTheRun)
{
    scenario("slow", {{"TSK9_CYCLE_MS", "150"}});
    open_series({1, 2});
    answer_setup();
    SequentialRefinementProgressDialog* w = start_series();
    ASSERT_NE(w, nullptr);
    // Waits for the first cycle, so that the card is read while the program is known to be
    // running.
    ASSERT_TRUE(wait_for([&] { return w->transcript().contains(QStringLiteral("CYCLE:")); }, 20000));
    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Running"));
    ASSERT_TRUE(wait_for([&] { return w->ended(); }, 30000));
    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Finished"));
}

// --- The command's refusals and its end --------------------------------------------------

TEST_F(SequentialRun, CommandStopsWithoutFilesOrProgram)
{
    open_series({1, 2});
    // The files are numbered 1 and 2, so the range 5 to 9 matches none of them; the command stops
    // with a message and opens no progress window.
    answer_setup(std::pair{5, 9});
    EXPECT_EQ(start_series(), nullptr);
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].title, QStringLiteral("No data files found"));
    EXPECT_EQ(prompter->messages[0].text, QStringLiteral("No \"x*.dat\" files were found numbered between 5 and 9 in that folder."));

    const QString nowhere = dir.filePath(QStringLiteral("nowhere"));
    window->settings->setValue(QStringLiteral("tessorak/root"), nowhere);
    const QByteArray path = qgetenv("PATH");
    // The settings point to a folder that does not exist, and the empty PATH closes the other way
    // to the program. The old value is put back right after the start, before a skip or a failed
    // assertion can leave the test and pass the empty one on to later tests.
    qputenv("PATH", "");
    // Asked while PATH is empty, so a hit means a program found in some other place; the refusal
    // cannot be brought about on such a machine and the test is skipped.
    const bool installed_elsewhere = tools::runner::find_tool(QStringLiteral("tsk9"), {nowhere}).has_value();
    // Installed anew because the earlier answer would ask for 5 to 9 again and the command would
    // stop before it looked for the program.
    answer_setup();
    SequentialRefinementProgressDialog* w = start_series();
    qputenv("PATH", path);
    if (installed_elsewhere)
        GTEST_SKIP() << "a tsk9 is installed on this machine";
    EXPECT_EQ(w, nullptr);
    ASSERT_EQ(prompter->messages.size(), 2);
    EXPECT_EQ(prompter->messages[1].title, QStringLiteral("Tessorak not found"));
    EXPECT_TRUE(prompter->messages[1].text.startsWith(QStringLiteral("Could not find 'tsk9' on this computer.\n\n")));
    // Nothing was started, so nothing stays unwatched.
    EXPECT_TRUE(watched());
}

TEST_F(SequentialRun, SetupInAnotherFolderIsRefusedInTheDialog)
{
    open_series({1});
    QTemporaryDir other;
    file(QStringLiteral("unused"), QByteArray());
    bool refused_inline = false;
    prompter->on_exec = [&](QDialog& dialog) {
        auto* setup = qobject_cast<SequentialRefinementDialog*>(&dialog);
        setup->folder_edit->setText(other.path());
        setup->accept();
        // Read inside the handler, while the dialog still exists. The refusal has to show in the
        // dialog's own label and leave it unaccepted; the empty message list below confirms that
        // no box was opened for it.
        refused_inline = !setup->error_label->isHidden() && setup->result() != QDialog::Accepted;
        return int(QDialog::Rejected);
    };
    EXPECT_EQ(start_series(), nullptr);
    EXPECT_TRUE(refused_inline);
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST_F(SequentialRun, OneProgramWritesTheFileAtATime)
{
    scenario("slow", {{"TSK9_CYCLE_MS", "100"}});
    open_series({1, 2});
    answer_setup();
    SequentialRefinementProgressDialog* w = start_series();
    ASSERT_NE(w, nullptr);
    // Neither a run nor a second series while this one runs.
    EXPECT_FALSE(window->refine_action->isEnabled());
    EXPECT_FALSE(window->sequential_refinement_action->isEnabled());
    // Given while the first series runs: the window must remain the same object, so the running
    // series is neither replaced nor lost from view.
    window->sequential_refinement();
    EXPECT_EQ(window->sequential_window(), w);
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].text, QStringLiteral("A sequential refinement is already running."));
    ASSERT_TRUE(wait_for([&] { return w->ended(); }, 30000));
    EXPECT_TRUE(window->refine_action->isEnabled());
    EXPECT_TRUE(window->sequential_refinement_action->isEnabled());
}

// Edits typed into the tab while the series ran are not dropped without asking.
struct TypedCase {
    const char* name;
    QMessageBox::StandardButton answer;
    // Whether the tab then shows the file from disk; otherwise it keeps the typed text.
    bool reloaded;
};

class TypedDuringSeries : public SequentialRun, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedDuringSeries, AsksBeforeTheResultReplacesThem)
{
    const TypedCase& c = GetParam();
    scenario("slow", {{"TSK9_CYCLE_MS", "100"}});
    QcfEditor* editor = open_series({1, 2});
    answer_setup();
    SequentialRefinementProgressDialog* w = start_series();
    ASSERT_NE(w, nullptr);
    // Edits through a cursor on the document, so the tab needs neither focus nor key events to
    // hold unsaved text while the series runs.
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\n! typed during the series"));
    // Queued before the wait, because the question is asked as the series ends, which happens
    // while `wait_for` is running.
    prompter->buttons.push_back(c.answer);
    ASSERT_TRUE(wait_for([&] { return w->ended(); }, 30000));
    ASSERT_EQ(prompter->messages.size(), 1);
    // No is the default, so a hasty Enter keeps the typed text.
    EXPECT_EQ(prompter->messages[0].default_button, QMessageBox::No);
    EXPECT_EQ(tab_text().contains(QLatin1String("typed during the series")), !c.reloaded);
    if (c.reloaded) {
        EXPECT_EQ(tab_text(), disk_text());
    }
    // Holds for both answers: Yes discards the typed line, and No keeps it in the tab without
    // writing it to the file.
    EXPECT_FALSE(disk_text().contains(QLatin1String("typed during the series")));
    EXPECT_TRUE(watched());
}

INSTANTIATE_TEST_SUITE_P(Answers, TypedDuringSeries,
                         ::testing::Values(TypedCase{"Yes", QMessageBox::Yes, true}, TypedCase{"No", QMessageBox::No, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SequentialRun, ClosingTheWindowMidSeriesEndsItAndReloadsTheTab)
{
    scenario("slow", {{"TSK9_CYCLE_MS", "200"}});
    open_series({1, 2, 3});
    answer_setup();
    SequentialRefinementProgressDialog* w = start_series();
    ASSERT_NE(w, nullptr);
    QSignalSpy finished(w, &SequentialRefinementProgressDialog::run_finished);
    ASSERT_TRUE(wait_for([&] { return !w->transcript().isEmpty(); }, 20000));
    // Turns null by itself when the window is deleted, which lets the test watch for that without
    // touching `w` again.
    QPointer<SequentialRefinementProgressDialog> weak(w);
    w->close();
    // Checked straight after `close`, with no wait between: closing must bring the series to its
    // end, and report it once, before it returns. The deletion may follow later, which is why the
    // next check waits.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(wait_for([&] { return weak.isNull(); }, 3000));
    EXPECT_TRUE(watched());
    EXPECT_TRUE(window->sequential_refinement_action->isEnabled());
}

// --- The window fed by hand: plain-mode boundaries and the verdicts ---------------------

template <class Fn>
bool wait_until(Fn done, int ms)
{
    // The worker's signals reach the window through the event loop, so a plain sleep would never
    // see them; events are processed in passes of up to 10 ms instead. The condition is tested
    // once more at the end, so one met during the last pass still counts.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Builds the progress window alone, without the editor's main window, and mostly without a
// program: tests call the handlers a worker would call and feed the output line by line. This
// makes the order of events exact, which a real child cannot promise.
class SequentialWindow : public ::testing::Test {
protected:
    std::unique_ptr<SequentialRefinementProgressDialog> make(int files, std::shared_ptr<const rs::Strategy> strategy = nullptr)
    {
        QStringList names;
        for (int i = 1; i <= files; ++i)
            names << QStringLiteral("x%1.dat").arg(i);
        // The argument list decides the mode: without a strategy it is present though empty, which
        // is the plain mode; with one it is absent. The temporary folder is the working folder, so
        // a .seq file written there is the one the window finds.
        return std::make_unique<SequentialRefinementProgressDialog>(QStringLiteral("x"), names, QStringLiteral("tsk9"),
                                                                    strategy ? std::nullopt : std::optional<QStringList>(QStringList{}),
                                                                    dir.path(), 60, nullptr, std::move(strategy));
    }
    // Feeds one cycle as two lines. The number is padded to four places, so cycle 2 reads "CYCLE:
    // 2", the form one of the tests looks for.
    static void cycle(SequentialRefinementProgressDialog& w, int n, double chi2)
    {
        w.append_line(QStringLiteral(" => CYCLE:%1\n").arg(n, 4));
        w.append_line(QStringLiteral(" => Global user-weigthed Chi2 (Bragg contrib.): %1\n").arg(chi2));
    }
    static run::RunEnd success()
    {
        tools::runner::ToolResult result;
        result.returncode = 0;
        return run::RunEnd{result, QString()};
    }
    // Named after the control file "x" that `make` passes on. It has to be on disk before
    // `on_finished`, when the table is filled.
    void write_seq(const QByteArray& text) const { test_support::write_file(dir, QStringLiteral("x.seq"), text); }

    QTemporaryDir dir;
};

TEST_F(SequentialWindow, BoundariesEndFilesInTurnAndStayOutOfTheTranscript)
{
    auto w = make(3);
    // A boundary first of all starts and ends the first file at once.
    w->append_line(QStringLiteral("## Tessorak processing x1.dat : Chi2 = ******\n"));
    // The asterisks hold no number, so the row says "done" without a Chi2. The same line moves the
    // second row on to "running", before any output of that file.
    EXPECT_EQ(row_states(w.get()), (QStringList{QStringLiteral("done"), QStringLiteral("running"), QStringLiteral("waiting")}));
    EXPECT_EQ(w->file_card->value->text(), QStringLiteral("x2.dat"));
    cycle(*w, 1, 9.5);
    cycle(*w, 2, 4.25);
    // Only complete cycles are fed while the file runs: the last may still be growing.
    EXPECT_EQ(w->strip->cycle_count(), 1);
    EXPECT_EQ(w->chi2_card->value->text(), equalizer::value_text(9.5));
    // Indented, in other capitals and without spaces around the colon and equals sign: the line
    // must still be taken as a boundary. It also completes cycle 2, which is why the strip then
    // counts two cycles and the card shows 4.25.
    w->append_line(QStringLiteral("  ## tessorak PROCESSING x2.dat:Chi2=4.25\n"));
    EXPECT_EQ(row_states(w.get()).value(1), QStringLiteral("Chi2 = 4.25"));
    // The strip keeps the finished file's cycles until the next file's first one.
    EXPECT_EQ(w->strip->cycle_count(), 2);
    EXPECT_EQ(w->chi2_card->value->text(), equalizer::value_text(4.25));
    // The end of a file empties the transcript, and the boundary line itself is not put into it.
    EXPECT_TRUE(w->transcript().isEmpty());
    cycle(*w, 1, 8.0);
    cycle(*w, 2, 6.0);
    EXPECT_EQ(w->strip->cycle_count(), 1); // the third file's own
    // More boundaries than rows run past the last row without harm.
    w->append_line(QStringLiteral("## Tessorak processing x3.dat : Chi2 = 3.0\n"));
    w->append_line(QStringLiteral("## Tessorak processing x4.dat : Chi2 = 2.0\n"));
    EXPECT_EQ(row_states(w.get()).value(2), QStringLiteral("Chi2 = 3"));
    // After the last file the strip shows the last cycles it had, never the empty state.
    EXPECT_EQ(w->strip->cycle_count(), 2);
    w->on_finished(success());
    EXPECT_EQ(w->strip->cycle_count(), 2);
    // Lines may still be held back from the text view, so they are written out before its text is
    // read.
    w->flush_pending();
    EXPECT_FALSE(w->text_view->plain_text().contains(QLatin1String("processing")));
    EXPECT_TRUE(w->text_view->plain_text().contains(QLatin1String("CYCLE:   2")));
}

TEST_F(SequentialWindow, ProgramStoppingEarlyLeavesLaterRowsAsTheyWere)
{
    auto w = make(3);
    cycle(*w, 1, 5.0);
    w->append_line(QStringLiteral("## Tessorak processing x1.dat : Chi2 = 5.0\n"));
    write_seq("NEW_REFINEMENT x1.dat\nPARVAL 1 295.5 1001\nGLOBAL_CHI_2 5.0\n1 R_Bragg(%): 3.25 0.1\n");
    w->on_finished(success());
    // The end of the first file had already set the second row to "running". A successful exit of
    // the program does not turn that into a result: the row stays as it is and the chip counts one
    // file.
    EXPECT_EQ(row_states(w.get()), (QStringList{QStringLiteral("Chi2 = 5"), QStringLiteral("running"), QStringLiteral("waiting")}));
    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Finished"));
    EXPECT_EQ(chip_texts(w.get()), QStringList{QStringLiteral("1 of 3 files refined")});
    EXPECT_EQ(w->results_table->item(0, 1)->text(), QStringLiteral("295.5"));
    EXPECT_EQ(w->results_table->item(0, 3)->text(), QStringLiteral("3.25"));
}

// One way for a series to end, and what the window has to show for it.
struct EndCase {
    const char* name;
    int files;
    bool strategy;
    std::optional<QByteArray> seq; // nothing: no ".seq" on disk
    run::RunEnd end;
    QString status;
    QString chip;
    QString chip_role;
    // The texts of the table's Chi2 column; an empty list also means that the table must be
    // hidden.
    QStringList chi2_column;
};

// The error text stays empty, as the program did run and return this code. A program that could
// not be run is described the other way round, by an error text and no result.
run::RunEnd exit_with(int code)
{
    tools::runner::ToolResult result;
    result.returncode = code;
    return run::RunEnd{result, QString()};
}

class SequentialEnds : public SequentialWindow, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SequentialEnds, ShowTheirVerdict)
{
    const EndCase& c = GetParam();
    std::shared_ptr<const rs::Strategy> strategy;
    if (c.strategy) {
        auto s = std::make_shared<rs::Strategy>();
        // A single empty step is enough: it is both the first and the last step of its file, so
        // each finished step completes a file.
        s->steps << rs::Step{};
        strategy = s;
    }
    auto w = make(c.files, strategy);
    if (c.seq)
        write_seq(*c.seq);
    if (c.strategy) {
        for (int f = 0; f < c.files; ++f) {
            w->on_step_started(f, 0, 1);
            // No statistics are passed, so the file counts as refined but its row in the table
            // shows a dash.
            run::StepEnd step{f, 0, exit_with(0).result.value(), std::nullopt};
            w->on_step_finished(step);
        }
    }
    QSignalSpy finished(w.get(), &SequentialRefinementProgressDialog::run_finished);
    w->on_finished(c.end);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(w->status_card->value->text(), c.status);
    ASSERT_EQ(w->chips().size(), 1);
    EXPECT_EQ(w->chips()[0]->text(), c.chip);
    EXPECT_EQ(w->chips()[0]->colour, theme::color(c.chip_role));
    EXPECT_EQ(table_column(w->results_table, 2), c.chi2_column);
    EXPECT_EQ(w->results_table->isHidden(), c.chi2_column.isEmpty());
    // One "Close" is left, not two.
    EXPECT_TRUE(w->cancel_button->isHidden());
    EXPECT_TRUE(w->close_button->isEnabled());
    // A second end changes nothing.
    w->on_finished(exit_with(9));
    EXPECT_EQ(finished.size(), 1);
}

// Covers both kinds of value: 1.23456 is rounded by "%.4g" to 1.235, and the asterisks cannot be
// read and become a dash. Both blocks count as refined files.
const QByteArray TWO_BLOCKS = "NEW_REFINEMENT a1.dat\nGLOBAL_CHI_2 1.23456\n"
                              "NEW_REFINEMENT a2.dat\nGLOBAL_CHI_2 ****\n";

// "ExitCode" and "NotRun" also have a readable .seq file on disk, yet expect an empty column:
// results of a failed run are not listed, as the file may be left from an earlier one. The
// strategy cases have no .seq file and no warning, since their rows come from the steps.
INSTANTIATE_TEST_SUITE_P(
    Cases, SequentialEnds,
    ::testing::Values(
        EndCase{"SeqWithTwoBlocksOfFive", 5, false, TWO_BLOCKS, exit_with(0), QStringLiteral("Finished"), QStringLiteral("2 of 5 files refined"),
                QStringLiteral("panel.ok"), {QStringLiteral("1.235"), QStringLiteral("-")}},
        EndCase{"NoSeqFile", 2, false, std::nullopt, exit_with(0), QStringLiteral("Finished"),
                QStringLiteral("No .seq file was produced (x.seq) - nothing to summarise."), QStringLiteral("panel.warn"), {}},
        EndCase{"SeqWithoutBlocks", 2, false, QByteArray("GLOBAL_CHI_2 1.0\n"), exit_with(0), QStringLiteral("Finished"),
                QStringLiteral("The .seq file has no readable results in it."), QStringLiteral("panel.warn"), {}},
        EndCase{"ExitCode", 2, false, TWO_BLOCKS, exit_with(3), QStringLiteral("Failed"),
                QStringLiteral("tsk9 exited with an error (code 3). Switch to Text output and read the end of the transcript."),
                QStringLiteral("panel.bad"), {}},
        EndCase{"NotRun", 2, false, TWO_BLOCKS, run::RunEnd{std::nullopt, QStringLiteral("Executable not found: 'tsk9'")},
                QStringLiteral("Failed"), QStringLiteral("Could not run tsk9: Executable not found: 'tsk9'"), QStringLiteral("panel.bad"), {}},
        EndCase{"StrategyOneFile", 1, true, std::nullopt, exit_with(0), QStringLiteral("Finished"), QStringLiteral("1 of 1 file refined"),
                QStringLiteral("panel.ok"), {QStringLiteral("-")}},
        EndCase{"StrategyFourFiles", 4, true, std::nullopt, exit_with(0), QStringLiteral("Finished"), QStringLiteral("4 of 4 files refined"),
                QStringLiteral("panel.ok"), {QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SequentialWindow, StrategyRowTakesItsColourFromTheLastStepOnly)
{
    auto s = std::make_shared<rs::Strategy>();
    // Two steps, so that a middle step can be told from the last one.
    s->steps << rs::Step{} << rs::Step{};
    auto w = make(2, s);
    core::statistics::Statistics stats;
    stats.global_chi2 = 2.5;
    core::statistics::PhaseStatistic phase;
    phase.r_bragg = 6.125;
    stats.phases << phase;
    const tools::runner::ToolResult ok = exit_with(0).result.value();
    // File 1: the middle step does not converge, the last does.
    w->on_step_started(0, 0, 2);
    w->append_line(QStringLiteral(" => CYCLE:   1\n"));
    w->on_step_finished(run::StepEnd{0, 0, ok, std::nullopt});
    // The step ended well but another follows, so the row neither shows a result nor takes a
    // colour for the missing convergence.
    EXPECT_EQ(row_states(w.get()).value(0), QStringLiteral("running"));
    w->on_step_started(0, 1, 2);
    w->append_line(QStringLiteral(" => CYCLE:   1\n"));
    w->append_line(QStringLiteral(" => Convergence reached at this CYCLE !!!! : CYCLE No.   1\n"));
    w->on_step_finished(run::StepEnd{0, 1, ok, stats});
    EXPECT_EQ(row_states(w.get()).value(0), QStringLiteral("Chi2 = 2.5"));
    EXPECT_EQ(w->rows()[0]->state_role(), QStringLiteral("panel.ok"));
    // File 2: the last step stops without converging; its statistics could not be read.
    w->on_step_started(1, 0, 2);
    // The reverse of file 1: here the first step converges and the last does not, so a window that
    // remembered any convergence would wrongly show the row as good.
    w->append_line(QStringLiteral(" => Convergence reached at this CYCLE !!!! : CYCLE No.   1\n"));
    w->on_step_finished(run::StepEnd{1, 0, ok, std::nullopt});
    w->on_step_started(1, 1, 2);
    w->append_line(QStringLiteral(" => CYCLE:   1\n"));
    w->on_step_finished(run::StepEnd{1, 1, ok, std::nullopt});
    // Without statistics there is no Chi2 to show, so the text is "done", while the warning colour
    // still comes from the last step's missing convergence.
    EXPECT_EQ(row_states(w.get()).value(1), QStringLiteral("done"));
    EXPECT_EQ(w->rows()[1]->state_role(), QStringLiteral("panel.warn"));
    EXPECT_EQ(table_column(w->results_table, 2), (QStringList{QStringLiteral("2.5"), QStringLiteral("-")}));
    EXPECT_EQ(table_column(w->results_table, 3), (QStringList{QStringLiteral("6.125"), QStringLiteral("-")}));
}

// A window that shows the transcript already is not asked to switch to it.
TEST_F(SequentialWindow, AFailureSeenInTheTextViewIsNotToldToSwitchToIt)
{
    auto w = make(2);
    w->mode_button->click();
    // The button names the view it leads to, so "Graphical view" on it means that the text is
    // shown now.
    ASSERT_EQ(w->mode_button->text(), QStringLiteral("Graphical view"));
    w->on_finished(exit_with(3));
    EXPECT_EQ(chip_texts(w.get()), QStringList{QStringLiteral("tsk9 exited with an error (code 3). Read the end of the transcript below.")});
}

TEST_F(SequentialWindow, MissingExecutableEndsWithTheRunnersMessage)
{
    // The program's path lies in a folder that does not exist, and the window is built directly
    // because `make` always names a program to be searched for. `start` runs the real worker,
    // whose error arrives through the event loop.
    auto w = std::make_unique<SequentialRefinementProgressDialog>(QStringLiteral("x"), QStringList{QStringLiteral("x1.dat")},
                                                                  dir.filePath(QStringLiteral("gone/tsk9")), QStringList{}, dir.path(), 60);
    w->start();
    ASSERT_TRUE(wait_until([&] { return w->ended(); }, 10000));
    ASSERT_EQ(w->chips().size(), 1);
    // Only the beginning is compared, as the path that follows depends on the temporary folder.
    EXPECT_TRUE(w->chips()[0]->text().startsWith(QStringLiteral("Could not run tsk9: Executable not found"))) << w->chips()[0]->text().toStdString();
    EXPECT_EQ(w->status_card->value->text(), QStringLiteral("Failed"));
}

TEST_F(SequentialWindow, TextOutputSwitchesTheViewBackAndForth)
{
    auto w = make(1);
    EXPECT_EQ(w->stack->currentWidget(), w->strip);
    w->mode_button->click();
    EXPECT_EQ(w->stack->currentWidget(), w->text_view);
    EXPECT_EQ(w->mode_button->text(), QStringLiteral("Graphical view"));
    w->mode_button->click();
    EXPECT_EQ(w->stack->currentWidget(), w->strip);
    EXPECT_EQ(w->mode_button->text(), QStringLiteral("Text output"));
    // The plain mode has no steps, so the card for them is hidden.
    EXPECT_TRUE(w->step_card->isHidden());
}

// --- The set-up dialog ------------------------------------------------------------------

TEST(SequentialRefinementDialog, StartsFromTheControlFileAndDetectsTheNumberedFiles)
{
    QTemporaryDir dir;
    const QString qcf = test_support::write_file(dir, QStringLiteral("run.qcf"), QByteArray());
    // The number in run010.dat counts as 10 despite its leading zero, running.dat has none after
    // the code, and run4.xy is found only when its extension is asked for.
    for (const char* name : {"run3.dat", "run010.dat", "run_b7.DAT", "running.dat", "run4.xy"})
        test_support::write_file(dir, QString::fromLatin1(name), QByteArray());
    SequentialRefinementDialog dialog(qcf);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sequential refinement - run.qcf"));
    seq::SequentialConfig expected;
    expected.folder = QFileInfo(qcf).absolutePath();
    expected.data_code = QStringLiteral("run");
    expected.extension = QStringLiteral("dat");
    // Compares the whole set-up, so each field not set in `expected` must come out of a fresh
    // dialog with its default value.
    EXPECT_EQ(dialog.result_config(), expected);
    EXPECT_TRUE(dialog.status_label->text().isEmpty());

    struct Case {
        const char* extension;
        QString status;
        int from;
        int to;
    };
    // The rows share one dialog and depend on their order: .hkl finds nothing and keeps the 3 to
    // 10 set by the row before it. " .XY" shows that the space, the dot and the capitals are
    // dropped, and "..." that an extension of dots alone falls back to dat.
    for (const Case& c : {Case{"dat", QStringLiteral("Found files numbered 3 to 10."), 3, 10},
                          Case{" .XY", QStringLiteral("Found files numbered 4 to 4."), 4, 4},
                          Case{"...", QStringLiteral("Found files numbered 3 to 10."), 3, 10},
                          Case{".hkl", QStringLiteral("No \u201crun*.hkl\u201d files found in that folder."), 3, 10}}) {
        dialog.extension_edit->setText(QString::fromLatin1(c.extension));
        dialog.detect_files();
        EXPECT_EQ(dialog.status_label->text(), c.status) << c.extension;
        // Nothing found leaves the range as it was.
        EXPECT_EQ(dialog.from_spin->value(), c.from) << c.extension;
        EXPECT_EQ(dialog.to_spin->value(), c.to) << c.extension;
    }
    dialog.code_edit->setText(QStringLiteral("scan"));
    dialog.extension_edit->clear();
    dialog.detect_files();
    EXPECT_EQ(dialog.status_label->text(), QStringLiteral("No \u201cscan*.dat\u201d files found in that folder."));

    dialog.calc_box->setChecked(true);
    dialog.prf_box->setChecked(false);
    const seq::SequentialConfig chosen = dialog.result_config();
    EXPECT_FALSE(chosen.save_prf);
    EXPECT_TRUE(chosen.save_calc);
    // Still the range found earlier, since the search for "scan" files above found nothing and
    // left it alone.
    EXPECT_EQ(chosen.n1, 3);
    EXPECT_EQ(chosen.n2, 10);
}

// The set-up dialog says which road the series takes: tsk9's built-in sequential mode, or the
// editor's own runs through the tab's strategy, where the per-file save options do not apply.
TEST(SequentialRefinementDialog, SaysWhichRoadWillRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString qcf = dir.filePath(QStringLiteral("x.qcf"));
    test_support::write_file(dir, QStringLiteral("x.qcf"), "COMM x\n");
    SequentialRefinementDialog builtin(qcf);
    EXPECT_TRUE(builtin.intro_label->text().endsWith(QStringLiteral("tsk9's own built-in sequential mode.")));
    EXPECT_TRUE(builtin.prf_box->isEnabled());
    EXPECT_TRUE(builtin.prf_box->isChecked());
    EXPECT_EQ(builtin.save_note, nullptr);

    // The third argument is the number of steps; giving it is what turns the dialog to the staged
    // series.
    SequentialRefinementDialog staged(qcf, nullptr, 3);
    EXPECT_TRUE(staged.intro_label->text().contains(QStringLiteral("run by the editor through this tab's 3-step refinement strategy")))
        << staged.intro_label->text().toStdString();
    EXPECT_FALSE(staged.intro_label->text().endsWith(QStringLiteral("tsk9's own built-in sequential mode.")));
    // Each box is unticked as well as disabled, so an option that cannot apply does not end up in
    // the chosen set-up either.
    for (QCheckBox* box : {staged.prf_box, staged.hkl_box, staged.extra_box, staged.dis_box, staged.calc_box}) {
        EXPECT_FALSE(box->isEnabled()) << box->text().toStdString();
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    }
    // Asserted because the next line reads through the pointer; in the built-in mode the note does
    // not exist and the pointer is null.
    ASSERT_NE(staged.save_note, nullptr);
    EXPECT_TRUE(staged.save_note->text().contains(QStringLiteral("do not apply to a strategy's series")));
    EXPECT_FALSE(staged.result_config().save_prf);
}

TEST(SequentialRefinementDialog, BrowseTakesThePickedFolderOnly)
{
    QTemporaryDir dir;
    const QString qcf = test_support::write_file(dir, QStringLiteral("run.qcf"), QByteArray());
    SequentialRefinementDialog dialog(qcf);
    // One answer for each call of `browse`, the empty one standing for a cancelled picker. A third
    // call would find the list empty.
    QStringList answers{QStringLiteral("/data/elsewhere"), QString()};
    QStringList asked;
    dialog.set_folder_picker([&](const QString& title, const QString& start) {
        asked << title + QStringLiteral(" @ ") + start;
        return answers.takeFirst();
    });
    dialog.browse();
    EXPECT_EQ(dialog.folder_edit->text(), QStringLiteral("/data/elsewhere"));
    dialog.browse(); // cancelled
    EXPECT_EQ(dialog.folder_edit->text(), QStringLiteral("/data/elsewhere"));
    // The second picker opens at the folder taken by the first, not at the control file's.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Data folder @ ") + QFileInfo(qcf).absolutePath(), QStringLiteral("Data folder @ /data/elsewhere")}));
    // The program would refine some other file there: OK refuses it and the dialog stays.
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.error_label->isHidden());
    // The same folder spelled with a trailing "/.", which must be accepted: the check has to
    // compare the folders and not their texts.
    dialog.folder_edit->setText(QFileInfo(qcf).absolutePath() + QStringLiteral("/."));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// --- The staged worker alone: what it writes into the control file ---------------------

TEST(StagedRefineThread, RewritesOnlyTheCodesAndKeepsEveryOtherByte)
{
    QTemporaryDir dir;
    QByteArray bytes = fixture("ceo2.qcf");
    // A Latin-1 byte in the title, which a UTF-8 round trip would mangle.
    bytes.replace("Cerium dioxide", "Cerium dioxide \xe9t\xe9");
    const QString path = test_support::write_file(dir, QStringLiteral("x.qcf"), bytes);
    // Read as Latin-1, one character for each byte, so that `toLatin1` below gives back the same
    // bytes when the expected file is built.
    const QStringList lines = core::text::split_any_line_end(QString::fromLatin1(bytes));
    const rs::Strategy strategy = three_step_strategy(lines);
    // A program that refines nothing: the file is what the worker last wrote.
    run::StagedRefineThread worker(QStringLiteral("/bin/true"), path, {QStringLiteral("x1.dat")}, strategy, 60);
    // The spies are in place before the thread starts, so no signal can be sent ahead of them.
    QSignalSpy ends(&worker, &run::SeriesThread::finished_with);
    QSignalSpy steps(&worker, &run::SeriesThread::step_finished);
    worker.start();
    ASSERT_TRUE(ends.wait(10000));
    const auto end = ends.at(0).at(0).value<run::RunEnd>();
    // A missing result means that the program could not be run, and then the error text says why;
    // the next line reads through the result.
    ASSERT_TRUE(end.result) << end.error.toStdString();
    EXPECT_TRUE(end.result->ok());
    ASSERT_EQ(steps.size(), 3);
    // Statistics only after the file's last step, read by the worker itself.
    EXPECT_FALSE(steps.at(1).at(0).value<run::StepEnd>().statistics);
    EXPECT_TRUE(steps.at(2).at(0).value<run::StepEnd>().statistics);
    // The last step, index 2, is applied to the original lines and not to the outcome of step 1,
    // so the file must end up as if the earlier steps had left no trace.
    const QByteArray expected = core::text::join_lines(rs::apply_step(lines, strategy, 2)).toLatin1();
    EXPECT_EQ(read_file(path), expected);
    EXPECT_TRUE(read_file(path).contains("\xe9t\xe9"));
}

} // namespace

} // namespace test_sequential_refinement
