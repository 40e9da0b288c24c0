// Refinements run from the window end to end: the stand-in refinement program runs as a
// real child for every scenario, and the progress window's texts, the control file, the
// tab and the history are checked afterwards.
#include "standin_run_fixture.h"
#include "process_probe.h"
#include "scan_data.h"

#include "core/excluded_regions.h"
#include "core/operations.h"
#include "core/raw_data.h"
#include "core/history.h"
#include "core/prf.h"
#include "core/statistics.h"
#include "core/text.h"
#include "ui/run/live_pattern_view.h"
#include "ui/run/refinement_progress_panel.h"
#include "ui/run/transcript_view.h"
#include "ui/theme.h"
#include "ui/widgets/equalizer.h"
#include "ui/widgets/best_configuration.h"
#include "ui/dialogs/check_result_dialog.h"
#include "ui/panels/prf_panel.h"
#include "ui/panels/structure_tree.h"
#include "ui/theme.h"
#include "ui/widgets/pattern_plot.h"
#include "ui/widgets/pattern_plot_model.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSplitter>
#include <QScrollBar>
#include <QSettings>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

namespace test_refine_run {

using namespace edit_orvel;
using namespace edit_orvel::ui;
using test_support::read_file;

namespace {

QByteArray run_fixture(const char* name)
{
    return read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/") + QString::fromLatin1(name));
}

// The fixture with a stored global Chi2 under its title, as a refined file has it.
QByteArray with_stored_chi2(QByteArray bytes, const char* value)
{
    const qsizetype eol = bytes.indexOf('\n');
    bytes.insert(eol + 1, QByteArray("! Current global Chi2 (Bragg contrib.) =      ") + value + "\n");
    return bytes;
}

class RefineRun : public test_support::StandInRunTest {
protected:

    // Opens "x.qcf" holding `bytes`, with a measured scan "x.dat" beside it unless told not to.
    QcfEditor* open(const QByteArray& bytes, bool with_data = true)
    {
        qcf = file(QStringLiteral("x.qcf"), bytes);
        if (with_data)
            file(QStringLiteral("x.dat"), scan_data::xy_sigma(20.0, 0.05, 120.0));
        return window->open_path(qcf);
    }
    static QStringList chip_texts(const RefinementProgressPanel* panel)
    {
        QStringList texts;
        for (const panel::Chip* chip : panel->chips())
            texts << chip->text();
        return texts;
    }
    QString tab_text() const { return window->current_editor()->file_text(); }
    QString disk_text() const { return QString::fromUtf8(read_file(qcf)); }
    QDockWidget* dock() const { return window->findChild<QDockWidget*>(QStringLiteral("refine_dock")); }

    QString qcf;
};

// --- The ends of a run, one row per scenario of the refinement program ---------------------

struct EndCase {
    const char* name;
    const char* scenario;
    QList<std::pair<const char*, const char*>> env;
    QByteArray qcf;
    QString status;
    QStringList chips;    // each the beginning of a chip, in order
    bool accept_enabled;
    QString cancel_text;
    bool file_refined;    // the file on disk holds a new result
};

class RunEnds : public RefineRun, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RunEnds, ShowTheirVerdictAndLeaveTheFileAsTheProgramDid)
{
    const EndCase& c = GetParam();
    scenario(c.scenario);
    for (const auto& [key, value] : c.env)
        qputenv(key, value);
    open(c.qcf);
    const QByteArray before = read_file(qcf);
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->status_card->value->text(), c.status);
    const QStringList chips = chip_texts(panel);
    ASSERT_EQ(chips.size(), c.chips.size()) << chips.join(QStringLiteral(" | ")).toStdString();
    for (qsizetype i = 0; i < chips.size(); ++i)
        EXPECT_TRUE(chips[i].startsWith(c.chips[i])) << chips[i].toStdString();
    EXPECT_EQ(panel->accept_button->isEnabled(), c.accept_enabled);
    EXPECT_EQ(panel->cancel_button->text(), c.cancel_text);
    EXPECT_TRUE(panel->run_again_button->isEnabled());
    EXPECT_EQ(read_file(qcf) != before, c.file_refined);
    // The tab keeps its own text until the window is answered.
    EXPECT_EQ(tab_text().toUtf8(), before);
    EXPECT_FALSE(window->refine_action->isEnabled());
}

const QString NO_END = QStringLiteral("Tessorak never printed its \"Normal end\" or \"END Date\" line");

INSTANTIATE_TEST_SUITE_P(
    Scenarios, RunEnds,
    ::testing::Values(
        EndCase{"converge", "converge", {{"TSK9_CONVERGE_AT", "4"}}, run_fixture("ceo2.qcf"), QStringLiteral("Converged"),
                {QStringLiteral("Convergence reached at cycle 4")}, true, QStringLiteral("Discard"), true},
        EndCase{"ncy", "ncy", {}, run_fixture("ceo2.qcf"), QStringLiteral("Finished"),
                {QStringLiteral("No convergence: the refinement stopped after 15 cycles at Tessorak's own limit (NCY), not because it settled.")},
                true, QStringLiteral("Discard"), true},
        EndCase{"singular", "singular", {{"TSK9_SINGULAR_PARAM", "12"}, {"TSK9_SINGULAR_NAME", "Biso_Ce"}}, run_fixture("ceo2.qcf"),
                QStringLiteral("Singular matrix"),
                {QStringLiteral("Tessorak stopped: singular matrix, problem with Biso_Ce (refined parameter no. 12). Check refinement code 12 "
                                "(codewords 121.00, 122.00, ...)")},
                false, QStringLiteral("Close"), false},
        EndCase{"not_saved", "not_saved", {}, with_stored_chi2(run_fixture("ceo2.qcf"), "2.50"), QStringLiteral("Converged"),
                {QStringLiteral("Convergence reached at cycle 3"),
                 QStringLiteral("Tessorak did NOT overwrite this .qcf: final Chi2 above 1.2 x stored Chi2 - the refined parameters went to a "
                                "file of extension NEW instead.")},
                true, QStringLiteral("Keep the file as it is"), false},
        EndCase{"no_normal_end", "no_normal_end", {}, run_fixture("ceo2.qcf"), QStringLiteral("Converged"),
                {QStringLiteral("Convergence reached at cycle 3"), NO_END}, true, QStringLiteral("Discard"), true},
        EndCase{"two_part", "two_part", {{"TSK9_PAUSE_MS", "200"}}, run_fixture("two_phases.qcf"), QStringLiteral("Converged"),
                {QStringLiteral("Convergence reached at cycle 3")}, true, QStringLiteral("Discard"), true},
        EndCase{"calculation", "converge", {}, run_fixture("calculation.qcf"), QStringLiteral("Calculated"),
                {QStringLiteral("Pattern calculated in one pass. There is nothing to fit, so there are no cycles and no statistics."),
                 QStringLiteral("Written beside the .qcf: x.prf (observed and calculated profile, for the plotting programs); "
                                "x.sim (the calculated pattern; rename it to a data file to refine against it)")},
                true, QStringLiteral("Discard"), false},
        // A crash after one cycle stopped at no limit of the program's own.
        EndCase{"fail", "fail", {{"TSK9_EXIT_CODE", "5"}}, run_fixture("ceo2.qcf"), QStringLiteral("Failed"), {NO_END}, false,
                QStringLiteral("Close"), false},
        EndCase{"silent", "silent", {{"TSK9_EXIT_CODE", "3"}}, run_fixture("ceo2.qcf"), QStringLiteral("Failed"), {NO_END}, false,
                QStringLiteral("Close"), false}),
    [](const ::testing::TestParamInfo<EndCase>& row) { return std::string(row.param.name); });

TEST_F(RefineRun, NonZeroExitShowsTheOutputOnceAndTheCodeLast)
{
    scenario("fail", {{"TSK9_EXIT_CODE", "2"}});
    open(run_fixture("ceo2.qcf"));
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    const QString shown = panel->text_view->plain_text();
    EXPECT_EQ(shown.count(QStringLiteral("Stand-in refinement of x.qcf")), 1) << shown.toStdString();
    EXPECT_EQ(shown.count(QStringLiteral("CYCLE:")), 1) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" => Error: the stand-in was told to fail\n\ntsk9 exited with code 2."))) << shown.toStdString();
    EXPECT_EQ(panel->mode_button->text(), QStringLiteral("Graphical view"));
    // Ctrl+End lands on the exit line.
    panel->text_view->verticalScrollBar()->setValue(0);
    QTest::keyClick(panel->text_view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(panel->text_view->at_bottom());
    panel->reject();

    scenario("silent", {{"TSK9_EXIT_CODE", "3"}});
    panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text_view->plain_text(), QStringLiteral("(no output)\n\ntsk9 exited with code 3."));
}

TEST_F(RefineRun, FailedRunPutsBackTheFileAsItWasBeforeTheRun)
{
    // The stand-in fails after its first cycle, having written its snapshot but not the
    // control file; a program that did write it half is covered by the same restore.
    scenario("fail");
    open(run_fixture("ceo2.qcf"));
    const QByteArray before = read_file(qcf);
    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    // Simulate a crash that left the file cut short while the child was still going.
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    EXPECT_EQ(read_file(qcf), before);
    panel->reject();
    EXPECT_EQ(read_file(qcf), before);
    EXPECT_TRUE(window->refine_action->isEnabled());
    EXPECT_TRUE(window->file_watcher->files().contains(qcf));
}

TEST_F(RefineRun, HangingChildIsKilledAfterTheTimeOutAndTheEditorGoesOn)
{
    scenario("hang", {{"TSK9_HANG_SECONDS", "30"}});
    window->refine_timeout_seconds = 1;
    open(run_fixture("ceo2.qcf"));
    const QByteArray before = read_file(qcf);
    RefinementProgressPanel* panel = run_to_end(15000);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Failed"));
    EXPECT_TRUE(panel->text_view->plain_text().contains(QStringLiteral("Could not run Tessorak: "))) << panel->text_view->plain_text().toStdString();
    EXPECT_EQ(read_file(qcf), before);
}

// --- Accept, Discard and the tab -----------------------------------------------------------

TEST_F(RefineRun, AcceptLoadsTheResultArchivesItAndWatchesTheFileAgain)
{
    open(run_fixture("ceo2.qcf"));
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(window->file_watcher->files().contains(qcf));
    const QString refined = disk_text();
    panel->accept_button->click();
    EXPECT_EQ(window->refinement_window(), nullptr);
    EXPECT_EQ(tab_text(), refined);
    EXPECT_FALSE(window->current_editor()->document()->isModified());
    EXPECT_EQ(status(), QStringLiteral("Archived refinement state 1 of x.qcf"));
    const QList<core::history::Entry> entries = core::history::entries(qcf);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(read_file(entries[0].path), read_file(qcf));
    EXPECT_TRUE(window->file_watcher->files().contains(qcf));
    EXPECT_TRUE(window->refine_action->isEnabled());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dock(), nullptr);
}

TEST_F(RefineRun, DiscardWritesTheTabsTextBackOverTheResult)
{
    open(run_fixture("ceo2.qcf"));
    const QByteArray before = read_file(qcf);
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(read_file(qcf), before);
    panel->cancel_button->click(); // reads "Discard"
    EXPECT_EQ(read_file(qcf), before);
    EXPECT_EQ(status(), QStringLiteral("Discarded refinement result for x.qcf"));
    EXPECT_TRUE(core::history::entries(qcf).isEmpty());
    EXPECT_TRUE(window->file_watcher->files().contains(qcf));
}

TEST_F(RefineRun, WorseResultMakesDiscardTheDefault)
{
    // A stored Chi2 below what the stand-in reaches: the run is no improvement.
    open(with_stored_chi2(run_fixture("ceo2.qcf"), "0.50"));
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->cancel_button->isDefault());
    EXPECT_FALSE(panel->accept_button->isDefault());
}

TEST_F(RefineRun, UnsavedTabIsSavedBeforeTheRunAndEditsDuringTheRunAreNotDroppedSilently)
{
    scenario("slow", {{"TSK9_CYCLE_MS", "200"}});
    QcfEditor* editor = open(run_fixture("ceo2.qcf"));
    editor->appendPlainText(QStringLiteral("! a note"));
    ASSERT_TRUE(editor->document()->isModified());
    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(disk_text().contains(QStringLiteral("! a note")));
    // An edit while the program runs.
    editor->appendPlainText(QStringLiteral("! while running"));
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    EXPECT_FALSE(panel->warning_label->isHidden());
    // The program refined what the tab showed when it started: the edit came after.
    EXPECT_TRUE(panel->warning_label->text().startsWith(
        QStringLiteral("This tab has changes made while Tessorak ran. Tessorak refined the version saved when the run started, without them.")))
        << panel->warning_label->text().toStdString();
    EXPECT_FALSE(panel->warning_label->text().contains(QStringLiteral("earlier saved version")));
    const QString refined = disk_text();
    prompter->buttons.push_back(QMessageBox::No);
    panel->accept_button->click();
    ASSERT_EQ(message_titles(), QStringList{QStringLiteral("Accept refinement")});
    // Nothing lost: the edit stays in the tab, the result on disk, and No goes back to the
    // window, where the result can still be accepted or discarded.
    EXPECT_TRUE(editor->file_text().contains(QStringLiteral("! while running")));
    EXPECT_EQ(disk_text(), refined);
    ASSERT_EQ(window->refinement_window(), panel);
    EXPECT_FALSE(panel->resolved());
    EXPECT_FALSE(dock()->isHidden());
    EXPECT_TRUE(panel->accept_button->isEnabled());
    EXPECT_EQ(panel->cancel_button->text(), QStringLiteral("Discard"));
    EXPECT_TRUE(core::history::entries(qcf).isEmpty());
    EXPECT_FALSE(window->refine_action->isEnabled());
    panel->cancel_button->click();
    EXPECT_EQ(window->refinement_window(), nullptr);
    EXPECT_EQ(disk_text(), editor->file_text());
    EXPECT_TRUE(window->file_watcher->files().contains(qcf));
}

TEST_F(RefineRun, AcceptOverEditsMadeDuringTheRunLoadsTheResultWhenAnsweredYes)
{
    scenario("slow", {{"TSK9_CYCLE_MS", "200"}});
    QcfEditor* editor = open(run_fixture("ceo2.qcf"));
    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    editor->appendPlainText(QStringLiteral("! while running"));
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    const QString refined = disk_text();
    prompter->buttons.push_back(QMessageBox::Yes);
    panel->accept_button->click();
    EXPECT_EQ(message_titles(), QStringList{QStringLiteral("Accept refinement")});
    EXPECT_EQ(window->refinement_window(), nullptr);
    EXPECT_EQ(editor->file_text(), refined);
    EXPECT_EQ(core::history::entries(qcf).size(), 1);
}

// The Accept question says when the unsaved edits were made: while the program ran, or
// after it had finished.
TEST_F(RefineRun, AcceptSaysWhetherTheEditsCameDuringOrAfterTheRun)
{
    const struct {
        const char* name;
        bool during;
        const char* when;
    } cases[] = {
        {"during", true, "has changes made while Tessorak ran."},
        {"after", false, "has changes made after Tessorak finished."},
    };
    QcfEditor* editor = open(run_fixture("ceo2.qcf"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter->messages.clear();
        scenario("slow", {{"TSK9_CYCLE_MS", "200"}});
        RefinementProgressPanel* panel = start();
        ASSERT_NE(panel, nullptr);
        if (c.during)
            editor->appendPlainText(QStringLiteral("! while running"));
        ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
        if (!c.during)
            editor->appendPlainText(QStringLiteral("! after the run"));
        prompter->buttons.push_back(QMessageBox::No);
        panel->accept_button->click();
        ASSERT_EQ(message_titles(), QStringList{QStringLiteral("Accept refinement")});
        EXPECT_TRUE(prompter->messages[0].text.startsWith(QStringLiteral("x.qcf ") + QLatin1String(c.when)))
            << prompter->messages[0].text.toStdString();
        // No goes back to the window; Discard then writes the tab back.
        ASSERT_NE(window->refinement_window(), nullptr);
        panel->cancel_button->click();
        ASSERT_TRUE(wait_for([&] { return window->refinement_window() == nullptr; }, 5000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(RefineRun, RunAgainAcceptsAFinishedResultFirstButNeverAFailedOne)
{
    open(run_fixture("ceo2.qcf"));
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    const QString first = disk_text();
    panel->run_again_button->click();
    EXPECT_EQ(tab_text(), first);
    EXPECT_EQ(core::history::entries(qcf).size(), 1);
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Converged"));

    // A failed run leaves nothing to take over: the tab's text is run again as it is.
    qputenv("TSK9_SCENARIO", "fail");
    panel->run_again_button->click(); // accepts the second result (entry 2) and fails
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    ASSERT_EQ(panel->status_card->value->text(), QStringLiteral("Failed"));
    const QString tab_before = tab_text();
    qputenv("TSK9_SCENARIO", "converge");
    panel->run_again_button->click();
    EXPECT_EQ(core::history::entries(qcf).size(), 2);
    EXPECT_EQ(tab_text(), tab_before);
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    EXPECT_TRUE(panel->accept_button->isEnabled());
}

TEST_F(RefineRun, RunAgainWithAnEditedTabRefinesTheEditsAndArchivesNothing)
{
    QcfEditor* editor = open(run_fixture("ceo2.qcf"));
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    editor->appendPlainText(QStringLiteral("! edited"));
    panel->run_again_button->click();
    EXPECT_EQ(status(), QStringLiteral("Refining your edited x.qcf"));
    EXPECT_TRUE(core::history::entries(qcf).isEmpty());
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    EXPECT_TRUE(disk_text().contains(QStringLiteral("! edited")));
}

TEST_F(RefineRun, ResetTheStoredChi2RemovesTheLineAndTheNextRunIsWritten)
{
    scenario("not_saved");
    open(with_stored_chi2(run_fixture("ceo2.qcf"), "2.50"));
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->reset_button, nullptr);
    qputenv("TSK9_SCENARIO", "converge");
    panel->reset_button->click();
    EXPECT_FALSE(tab_text().contains(QStringLiteral("! Current global Chi2")));
    EXPECT_EQ(panel->reset_button, nullptr);
    EXPECT_TRUE(chip_texts(panel).isEmpty());
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    EXPECT_FALSE(panel->outcome()->parameters_not_saved);
    EXPECT_TRUE(disk_text().contains(QStringLiteral("! Current global Chi2")));
}

// --- A result the program did not write over the file --------------------------------------

// Past 1.2 x the stored Chi2 the program leaves the control file as it was and writes its
// parameters to x.new: the window offers that file's result or the file as it is, and the
// history never holds the unrefined file under the Chi2 it was not refined to.
TEST_F(RefineRun, ANotSavedResultIsTakenFromTheNewFileOrTheFileIsKept)
{
    scenario("not_saved");
    QcfEditor* editor = open(with_stored_chi2(run_fixture("ceo2.qcf"), "2.50"));
    const QString before = tab_text();
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    const QString new_file = QFileInfo(qcf).absoluteDir().filePath(QStringLiteral("x.new"));
    ASSERT_TRUE(QFileInfo(new_file).isFile());
    EXPECT_EQ(disk_text(), before);
    EXPECT_EQ(panel->accept_button->text(), QStringLiteral("Take the .NEW result"));
    EXPECT_EQ(panel->cancel_button->text(), QStringLiteral("Keep the file as it is"));
    EXPECT_TRUE(panel->cancel_button->isDefault());

    // Kept: nothing archived, the file as it was.
    panel->cancel_button->click();
    EXPECT_EQ(disk_text(), before);
    EXPECT_TRUE(core::history::entries(qcf).isEmpty());

    // Run again over a result not written: nothing is archived before the new run either.
    panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    panel->run_again_button->click();
    EXPECT_TRUE(core::history::entries(qcf).isEmpty());
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    ASSERT_TRUE(panel->outcome()->parameters_not_saved);

    // Taken: the tab holds x.new's text as one undo step, saved, and the state archived is
    // the refined one, under the Chi2 it was refined to.
    const QString refined = QString::fromUtf8(read_file(new_file));
    const std::optional<double> refined_chi2 = core::statistics::read(core::text::split_lines(refined)).global_chi2;
    ASSERT_TRUE(refined_chi2.has_value());
    ASSERT_NE(*refined_chi2, 2.50);
    panel->accept_button->click();
    EXPECT_EQ(window->refinement_window(), nullptr);
    EXPECT_EQ(tab_text(), refined);
    EXPECT_EQ(disk_text(), refined);
    EXPECT_FALSE(editor->document()->isModified());
    const QList<core::history::Entry> entries = core::history::entries(qcf);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(QString::fromUtf8(read_file(entries[0].path)), refined);
    EXPECT_EQ(core::statistics::read(core::text::split_lines(QString::fromUtf8(read_file(entries[0].path)))).global_chi2, refined_chi2);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Took the refined result from x.new and archived it as state 1 of x.qcf"))) << status().toStdString();
    EXPECT_TRUE(window->file_watcher->files().contains(qcf));
    editor->undo();
    EXPECT_EQ(tab_text(), before);
}

// After Discard the dock shows what the restored file has: its raw data, not the fit of a
// result that belongs to no state of the file.
TEST_F(RefineRun, DiscardLeavesThePatternDockOnTheRestoredFilesOwnData)
{
    // The data file the control file names, which the dock draws before any run.
    file(QStringLiteral("ceo2.dat"), scan_data::xy_sigma(20.0, 0.05, 120.0));
    open(run_fixture("ceo2.qcf"));
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    auto kinds = [&] {
        QStringList out;
        for (const PatternSource& source : window->prf_panel->sources())
            out << source.kind;
        return out;
    };
    ASSERT_TRUE(wait_for([&] { return kinds() == QStringList{QStringLiteral("prf")}; }, 5000)) << kinds().join(QLatin1Char(',')).toStdString();
    panel->cancel_button->click(); // Discard
    ASSERT_EQ(kinds(), QStringList{QStringLiteral("raw")}) << kinds().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(QFileInfo(window->prf_panel->sources().first().path).fileName(), QStringLiteral("ceo2.dat"));
    // A later run's pattern file is the file's own again once accepted.
    panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    panel->accept_button->click();
    ASSERT_TRUE(wait_for([&] { return kinds() == QStringList{QStringLiteral("prf")}; }, 5000)) << kinds().join(QLatin1Char(',')).toStdString();
}

// --- What the window says at its end ------------------------------------------------------

TEST_F(RefineRun, AFailedRunsCycleCardIsNoSuccessAndItsVerdictFitsTheTextView)
{
    // The first cycle converges, then the program fails.
    scenario("fail", {{"TSK9_CONVERGE_AT", "1"}});
    open(run_fixture("ceo2.qcf"));
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Failed"));
    const QString ok = theme::color(QStringLiteral("panel.ok")).value();
    EXPECT_FALSE(panel->cycle_card->value->styleSheet().contains(ok)) << panel->cycle_card->value->styleSheet().toStdString();
    // The window shows the transcript already: its verdicts do not ask to switch to it.
    EXPECT_EQ(panel->mode_button->text(), QStringLiteral("Graphical view"));
    for (const QString& chip : chip_texts(panel))
        EXPECT_FALSE(chip.contains(QStringLiteral("Switch to Text output"))) << chip.toStdString();
    EXPECT_TRUE(chip_texts(panel).join(QLatin1Char(' ')).contains(QStringLiteral("Read the end of the transcript below.")));
}

TEST_F(RefineRun, AHangCancelledBeforeItsFirstCycleSaysSo)
{
    // The program prints a cycle's header and then nothing.
    scenario("hang", {{"TSK9_HANG_SECONDS", "30"}});
    open(run_fixture("ceo2.qcf"));
    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    const QString limit = QString::number(*panel->max_cycles());
    ASSERT_TRUE(wait_for([&] { return panel->transcript().contains(QStringLiteral("CYCLE:")); }, 10000));
    panel->flush_pending();
    EXPECT_EQ(panel->cycle_card->value->text(), QStringLiteral("0 / ") + limit);
    panel->cancel_button->click();
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 10000));
    EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Cancelled"));
    EXPECT_EQ(panel->cycle_card->value->text(), QStringLiteral("0 / ") + limit);
    EXPECT_EQ(panel->fed_count(), 0);
    EXPECT_EQ(panel->strip->placeholder_text(), QStringLiteral("The run ended before its first cycle."));
}

TEST_F(RefineRun, TheStatusCardFollowsTheRunFromItsFirstLine)
{
    scenario("slow", {{"TSK9_CYCLE_MS", "300"}, {"TSK9_CONVERGE_AT", "6"}});
    open(run_fixture("ceo2.qcf"));
    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(wait_for([&] { return panel->transcript().contains(QStringLiteral("CYCLE:")); }, 10000));
    EXPECT_TRUE(panel->status_card->value->text().startsWith(QStringLiteral("Running"))) << panel->status_card->value->text().toStdString();
    panel->cancel_button->click();
    // A cancel on its way is said until the end, whatever the clock does meanwhile.
    EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Cancelling..."));
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 10000));
    EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Cancelled"));
}

// --- Cancel and closing while the child runs -----------------------------------------------

TEST_F(RefineRun, CancelEndsTheChildAndTheFileIsAsBefore)
{
    scenario("slow", {{"TSK9_CYCLE_MS", "300"}, {"TSK9_CONVERGE_AT", "15"}});
    open(run_fixture("ceo2.qcf"));
    const QByteArray before = read_file(qcf);
    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(wait_for([&] { return panel->transcript().contains(QStringLiteral("CYCLE:")); }, 10000));
    panel->cancel_button->click();
    EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Cancelling..."));
    EXPECT_FALSE(panel->cancel_button->isEnabled());
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 10000));
    // A cancel is no failure: no exit code the program never returned, no crash advice.
    EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Cancelled"));
    EXPECT_EQ(panel->cancel_button->text(), QStringLiteral("Close"));
    EXPECT_TRUE(panel->cancel_button->isEnabled());
    EXPECT_FALSE(panel->accept_button->isEnabled());
    EXPECT_TRUE(panel->text_view->plain_text().endsWith(QStringLiteral("Run cancelled.")));
    EXPECT_FALSE(panel->text_view->plain_text().contains(QStringLiteral("exited with code")));
    ASSERT_FALSE(chip_texts(panel).isEmpty());
    EXPECT_TRUE(chip_texts(panel).first().startsWith(QStringLiteral("Cancelled: the run was stopped at your request")));
    for (const QString& chip : chip_texts(panel))
        EXPECT_FALSE(chip.contains(QStringLiteral("Normal end"))) << chip.toStdString();
    // Cut short at its own request, not at the cycle limit.
    EXPECT_GT(panel->fed_count(), 0);
    for (const QString& chip : chip_texts(panel))
        EXPECT_FALSE(chip.startsWith(QStringLiteral("No convergence"))) << chip.toStdString();
    EXPECT_EQ(read_file(qcf), before);
    panel->cancel_button->click();
    EXPECT_EQ(window->refinement_window(), nullptr);
    EXPECT_TRUE(window->refine_action->isEnabled());
}

TEST_F(RefineRun, ClosingTheDockWhileRunningEndsTheChildAndWritesTheTabBack)
{
    scenario("slow", {{"TSK9_CYCLE_MS", "300"}, {"TSK9_CONVERGE_AT", "15"}});
    open(run_fixture("ceo2.qcf"));
    const QByteArray before = read_file(qcf);
    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    QSignalSpy closed(panel, &RefinementProgressPanel::closed);
    ASSERT_TRUE(wait_for([&] { return panel->transcript().contains(QStringLiteral("CYCLE:   2")); }, 10000));
    dock()->close();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_FALSE(closed[0][0].toBool());
    EXPECT_EQ(read_file(qcf), before);
    EXPECT_TRUE(window->refine_action->isEnabled());
    EXPECT_EQ(window->refinement_window(), nullptr);
    // No later message reaches the closed window, and nothing writes the file again.
    EXPECT_FALSE(wait_for([&] { return read_file(qcf) != before; }, 600));
}

TEST_F(RefineRun, ClosingTheMainWindowWhileRunningLeavesNoChildAndTheFileWhole)
{
    scenario("slow", {{"TSK9_CYCLE_MS", "300"}, {"TSK9_CONVERGE_AT", "15"}});
    open(run_fixture("ceo2.qcf"));
    const QByteArray before = read_file(qcf);
    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(wait_for([&] { return panel->transcript().contains(QStringLiteral("CYCLE:")); }, 10000));
    window.reset();
    EXPECT_EQ(read_file(qcf), before);
}

// --- Starting: what stops a run before its window ------------------------------------------

TEST_F(RefineRun, MissingProgramOrDataFileStopsBeforeTheWindow)
{
    window->settings->setValue(QStringLiteral("tessorak/root"), dir.filePath(QStringLiteral("nowhere")));
    const QByteArray path_before = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()));
    open(run_fixture("ceo2.qcf"));
    window->refine_current();
    qputenv("PATH", path_before);
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].title, QStringLiteral("Tessorak not found"));
    EXPECT_EQ(prompter->messages[0].text,
              QStringLiteral("Could not find 'tsk9' on this computer.\n\nSet your Tessorak installation folder from QCF > Locate Tessorak "
                             "installation..., or make sure Tessorak is on your PATH."));
    EXPECT_EQ(window->refinement_window(), nullptr);
    EXPECT_TRUE(window->refine_action->isEnabled());

    window->settings->setValue(QStringLiteral("tessorak/root"), install.path());
    QFile::remove(dir.filePath(QStringLiteral("x.dat")));
    window->refine_current();
    ASSERT_EQ(prompter->messages.size(), 2);
    EXPECT_EQ(prompter->messages[1].title, QStringLiteral("No data file for this refinement"));
    EXPECT_EQ(prompter->messages[1].text, QStringLiteral("This .qcf says its data file is 'ceo2.dat', but there is no such file next to it."));
    EXPECT_EQ(window->refinement_window(), nullptr);
    EXPECT_TRUE(window->refine_action->isEnabled());
}

TEST_F(RefineRun, OutputFormatFixIsOneUndoStepSavedBeforeTheRun)
{
    QByteArray bytes = run_fixture("ceo2.qcf");
    // Prf is the tenth value under "!Ipr ...".
    bytes.replace("   0   0   1   0   1   0   4   0   0   3  10", "   0   0   1   0   1   0   4   0   0  -3  10");
    QcfEditor* editor = open(bytes);
    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(read_file(qcf).contains("   0   0   1   0   1   0   4   0   0   3  10"));
    EXPECT_TRUE(editor->document()->isUndoAvailable());
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
}

TEST_F(RefineRun, AnnealingRunSizesTheStripByNumTempsAndShowsTheBestConfiguration)
{
    open(run_fixture("annealing.qcf"));
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->annealing());
    ASSERT_TRUE(panel->max_cycles().has_value());
    const QStringList keys = panel->strip->row_keys();
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_EQ(keys.first(), QStringLiteral("chi_square"));
    EXPECT_EQ(panel->strip->cells_of(QStringLiteral("chi_square")).size(), *panel->max_cycles());
    EXPECT_EQ(panel->cycle_card->caption->text(), QStringLiteral("TEMP. STEP"));
    EXPECT_EQ(panel->chi2_card->caption->text(), QStringLiteral("CHI-SQUARE"));
    EXPECT_FALSE(panel->best_configs->isHidden());
    EXPECT_EQ(panel->best_configs->cards().size(), 1);
    EXPECT_EQ(chip_texts(panel).value(0),
              QStringLiteral("Simulated Annealing search for a starting configuration: %1 of %1 temperature steps run.").arg(*panel->max_cycles()));
}

// A run that writes no snapshot of its own shows none: what an earlier run left beside the
// file waits like a snapshot not written yet, while the run goes and after it has ended.
struct EarlierFilesCase {
    const char* name;
    const char* scenario;
    QList<std::pair<const char*, const char*>> env;
    const char* qcf;
    bool watch_while_running;
};

class EarlierFiles : public RefineRun, public ::testing::WithParamInterface<EarlierFilesCase> {};

TEST_P(EarlierFiles, AreNotShownAsThisRunsOwn)
{
    const EarlierFilesCase& c = GetParam();
    scenario(c.scenario);
    for (const auto& [key, value] : c.env)
        qputenv(key, value);
    open(run_fixture(c.qcf));
    // Left by an earlier run of the same file.
    file(QStringLiteral("x_01.plt"), QByteArray(" OBS-CALC  Pattern#  1  at  CYCLE:  15\n10 100 98 2 50\n20 120 118 2 50\n"
                                                 "30 110 108 2 50\n40 105 104 1 50\nREFLECTION LIST\n   28.5  1  ( 1 1 1)  0  1\n"));
    if (!c.watch_while_running)
        file(QStringLiteral("x.prf"), QByteArray(" the pattern file of an earlier run\n"));
    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    if (c.watch_while_running) {
        ASSERT_TRUE(wait_for([&] { return panel->fed_count() >= 2; }, 10000));
        EXPECT_TRUE(panel->live_view->isHidden());
        EXPECT_EQ(panel->live_view->pattern_count(), 0);
    }
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    if (c.watch_while_running) {
        // The pattern file the run wrote at its end is its own.
        EXPECT_EQ(panel->live_view->pattern_count(), 1);
        EXPECT_FALSE(panel->live_view->isHidden());
    } else {
        EXPECT_TRUE(panel->live_view->isHidden());
        EXPECT_EQ(panel->live_view->pattern_count(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EarlierFiles,
    ::testing::Values(EarlierFilesCase{"annealing_writes_no_snapshot", "slow", {{"TSK9_CYCLE_MS", "150"}}, "annealing.qcf", true},
                      EarlierFilesCase{"silent_failure_writes_nothing", "silent", {{"TSK9_EXIT_CODE", "3"}}, "ceo2.qcf", false}),
    [](const ::testing::TestParamInfo<EarlierFilesCase>& row) { return std::string(row.param.name); });

// The height a widget shows whole at its width.
int natural_height(const QWidget* widget)
{
    return widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : widget->sizeHint().height();
}

// The splitter's part sizes, for a failure's message.
std::string splitter_sizes(const QSplitter* splitter)
{
    QStringList out;
    for (int size : splitter->sizes())
        out << QString::number(size);
    return out.join(QLatin1Char(' ')).toStdString();
}

// The annealing fixture with two phases, one best-configuration card each.
QByteArray two_phase_search()
{
    QByteArray bytes = run_fixture("annealing.qcf");
    bytes.replace("   0   7   1   4   1", "   0   7   2   4   1");
    return bytes;
}

// Two phases of an annealing search, one card each: the strip's four rows ("%Acc" and
// "<Step>" the last) stay whole above the cards, in both themes, and every scroll bar of
// the window wears the theme's palette.
TEST_F(RefineRun, AnnealingWindowShowsTheStripWholeAboveTheCardsWithThemedBars)
{
    window->show();
    open(two_phase_search());
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        window->set_theme(QString::fromLatin1(scheme));
        RefinementProgressPanel* panel = start();
        ASSERT_NE(panel, nullptr);
        // Tall enough for the strip, both cards and the least of the live pattern.
        ASSERT_NE(qobject_cast<QDockWidget*>(panel->parentWidget()), nullptr);
        panel->parentWidget()->resize(820, 880);
        ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
        ASSERT_EQ(panel->best_configs->cards().size(), 2);
        EXPECT_EQ(panel->strip->row_keys().size(), 4);
        auto* area = qobject_cast<QScrollArea*>(panel->splitter->widget(0));
        ASSERT_NE(area, nullptr);
        const auto sizes = [&] { return splitter_sizes(panel->splitter); };
        EXPECT_TRUE(wait_for([&] { return area->verticalScrollBar()->maximum() == 0 && area->height() > 96; }, 3000)) << sizes();
        // The cards are given what they show, not room left empty below them.
        EXPECT_LE(panel->best_configs->height(), natural_height(panel->best_configs)) << sizes();
        const QPalette themed = theme::view_palette(QPalette());
        for (const QScrollBar* bar : panel->findChildren<QScrollBar*>()) {
            SCOPED_TRACE(bar->parentWidget()->parentWidget()->metaObject()->className());
            EXPECT_EQ(bar->palette().color(QPalette::Button), themed.color(QPalette::Button));
            EXPECT_EQ(bar->palette().color(QPalette::Window), themed.color(QPalette::Window));
        }
        // Discarded, so that the second run starts from the same file.
        panel->cancel_button->click();
        ASSERT_EQ(window->refinement_window(), nullptr);
    }
}

// The same search at the window's own size, with the pattern of the finished run shown below
// the cards: there is not room for everything whole, and the cards give way rather than the
// strip. Its rows all show, "%Acc" and "<Step>" the last, without a scroll bar; the cards
// scroll inside their panel with no height left empty, and the pattern keeps its least.
TEST_F(RefineRun, AnnealingWindowAtItsOwnSizeKeepsTheStripRowsWholeAndScrollsTheCards)
{
    window->show();
    open(two_phase_search());
    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    ASSERT_EQ(panel->parentWidget()->size(), QSize(820, 760));
    ASSERT_EQ(panel->best_configs->cards().size(), 2);
    ASSERT_FALSE(panel->live_view->isHidden());
    auto* area = qobject_cast<QScrollArea*>(panel->splitter->widget(0));
    ASSERT_NE(area, nullptr);
    const auto row_shows_whole = [&](const QString& label) {
        for (const QString& key : panel->strip->row_keys()) {
            if (panel->strip->row_label(key) != label)
                continue;
            const QWidget* row = panel->strip->strip_area_of(key);
            return area->viewport()->rect().contains(QRect(row->mapTo(area->viewport(), QPoint(0, 0)), row->size()));
        }
        return false;
    };
    const auto sizes = [&] { return splitter_sizes(panel->splitter); };
    // Sized on a pass of the event loop after the run's end: waited for as a whole.
    const auto cards = panel->best_configs;
    QScrollBar* cards_bar = cards->area()->verticalScrollBar();
    EXPECT_TRUE(wait_for(
        [&] {
            return area->verticalScrollBar()->maximum() == 0 && !area->verticalScrollBar()->isVisible()
                && row_shows_whole(QStringLiteral("%Acc")) && row_shows_whole(QStringLiteral("<Step>")) && cards_bar->isVisible()
                && panel->live_view->height() >= LivePatternView::MINIMUM_HEIGHT && !cards->cards().isEmpty()
                && cards->height() >= cards->cards().first()->height();
        },
        3000))
        << sizes();
    EXPECT_EQ(panel->strip->row_keys().size(), 4);
    // Both cards do not fit beside the whole strip and the pattern: they scroll, the first
    // showing whole, and every pixel the panel is given shows a card.
    EXPECT_LT(cards->height(), natural_height(cards)) << sizes();
    EXPECT_GE(cards->height(), cards->cards().first()->height()) << sizes();
    EXPECT_EQ(cards_bar->maximum(), natural_height(cards) - cards->height()) << sizes();

    // At the least height the window allows, the strip still shows every row whole; the
    // cards give way and scroll.
    QWidget* dock_widget = panel->parentWidget();
    dock_widget->resize(820, 598);
    EXPECT_TRUE(wait_for(
        [&] {
            return area->verticalScrollBar()->maximum() == 0 && row_shows_whole(QStringLiteral("%Acc"))
                && row_shows_whole(QStringLiteral("<Step>")) && cards_bar->isVisible();
        },
        3000))
        << sizes();
}

TEST_F(RefineRun, CalculationIsTitledSoAndRunsWithoutADataFile)
{
    open(run_fixture("calculation.qcf"), false);
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Calculating x.qcf"));
    EXPECT_EQ(dock()->windowTitle(), QStringLiteral("Calculating x.qcf"));
    EXPECT_TRUE(panel->strip->placeholder_visible());
    EXPECT_EQ(panel->strip->placeholder_text(), QStringLiteral("A calculation has nothing to fit, so there are no cycles to plot here."));
}

TEST_F(RefineRun, StoredThresholdsAreLoadedWithTheDefaultsForTheRest)
{
    window->settings->setValue(QStringLiteral("refine/chi2_green"), 5.0);
    window->settings->setValue(QStringLiteral("refine/r_factor_green"), QStringLiteral("not a number"));
    const core::refine_thresholds::Thresholds loaded = window->_load_refine_thresholds();
    EXPECT_EQ(loaded.value(QStringLiteral("chi2")), (core::refine_thresholds::Threshold{1.0, 5.0}));
    EXPECT_EQ(loaded.value(QStringLiteral("r_factor")), (core::refine_thresholds::Threshold{std::nullopt, 7.0}));
    EXPECT_EQ(loaded.value(QStringLiteral("weighted_r_factor")), (core::refine_thresholds::Threshold{std::nullopt, 15.0}));
    window->_save_refine_thresholds({{QStringLiteral("r_factor"), {std::nullopt, 3.0}}});
    EXPECT_EQ(window->_load_refine_thresholds().value(QStringLiteral("r_factor")).green_at, 3.0);
    EXPECT_FALSE(window->settings->contains(QStringLiteral("refine/r_factor_ideal")));
}

// --- Check this file and Kill tsk9 --------------------------------------------------------

TEST_F(RefineRun, CheckRunsOnAFreeCopyAndLeavesNothingBehind)
{
    open(run_fixture("ceo2.qcf"));
    const QString taken = file(QStringLiteral("x__check.qcf"), "someone else's\n");
    const QByteArray before = read_file(qcf);
    const QStringList names_before = QDir(dir.path()).entryList(QDir::Files);
    window->_check_current_file();
    EXPECT_FALSE(window->check_action->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("Checking x.qcf..."));
    CheckResultDialog* result = nullptr;
    ASSERT_TRUE(wait_for([&] { return (result = window->findChild<CheckResultDialog*>()) != nullptr; }, 20000));
    EXPECT_EQ(result->windowTitle(), QStringLiteral("Check this file — x.qcf"));
    EXPECT_EQ(result->banner->text(), QStringLiteral("Tessorak ran this file to completion (“Normal end” or “END Date”)."));
    EXPECT_TRUE(result->transcript_view->toPlainText().contains(QStringLiteral("x__check2.qcf")));
    EXPECT_TRUE(window->check_action->isEnabled());
    EXPECT_EQ(read_file(qcf), before);
    EXPECT_EQ(read_file(taken), "someone else's\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), names_before);
}

TEST_F(RefineRun, CheckVerdictIsTheNormalEndAlone)
{
    scenario("no_normal_end");
    open(run_fixture("ceo2.qcf"));
    window->_check_current_file();
    CheckResultDialog* result = nullptr;
    ASSERT_TRUE(wait_for([&] { return (result = window->findChild<CheckResultDialog*>()) != nullptr; }, 20000));
    EXPECT_EQ(result->banner->text(), QStringLiteral("Tessorak did NOT finish normally - see the transcript below for what it printed."));
}

TEST_F(RefineRun, CheckOfAFileWithoutItsDataFileWarnsAndMakesNoCopy)
{
    open(run_fixture("ceo2.qcf"), false);
    window->_check_current_file();
    EXPECT_EQ(message_titles(), QStringList{QStringLiteral("No data file for this refinement")});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x__check.qcf"))));
    EXPECT_TRUE(window->check_action->isEnabled());
}

TEST_F(RefineRun, CheckWhoseChildDoesNotExitIsReportedAndCleanedUp)
{
    scenario("hang", {{"TSK9_HANG_SECONDS", "30"}});
    window->check_timeout_seconds = 1;
    open(run_fixture("ceo2.qcf"));
    const QStringList names_before = QDir(dir.path()).entryList(QDir::Files);
    window->_check_current_file();
    ASSERT_TRUE(wait_for([&] { return window->check_action->isEnabled(); }, 15000));
    EXPECT_EQ(message_titles(), QStringList{QStringLiteral("Could not check this file")});
    EXPECT_EQ(window->findChild<CheckResultDialog*>(), nullptr);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), names_before);
}

TEST_F(RefineRun, KillTsk9AsksFirstAndSaysWhatHappened)
{
    window->kill_stray_tsk9(); // answered No
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].title, QStringLiteral("Force-close tsk9.exe"));
    EXPECT_EQ(prompter->messages[0].default_button, QMessageBox::No);
    prompter->buttons.push_back(QMessageBox::Yes);
    window->kill_stray_tsk9();
    ASSERT_EQ(prompter->messages.size(), 3);
#ifndef Q_OS_WIN
    EXPECT_EQ(prompter->messages[2].icon, QMessageBox::Warning);
    EXPECT_EQ(prompter->messages[2].text, QStringLiteral("Not supported on this platform."));
#endif
}

} // namespace

namespace {

// The transcript is drawn in the panel's card colours and its scroll bars in the theme's view
// palette, through the re-polish that the window's style sheets give them at every change
// of theme (which handed the bars their earlier palette back).
TEST_F(RefineRun, TheTranscriptAndItsBarsFollowTheTheme)
{
    window->show();
    open(run_fixture("ceo2.qcf"));
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        window->set_theme(QString::fromLatin1(scheme));
        scenario("slow", {{"TSK9_CYCLE_MS", "100"}, {"TSK9_CONVERGE_AT", "8"}});
        RefinementProgressPanel* panel = start();
        ASSERT_NE(panel, nullptr);
        // The transcript shown while the program runs.
        wait_for([&] { return panel->text_view->line_count() > 20; }, 5000);
        panel->mode_button->click();
        QCoreApplication::processEvents();
        const QColor background = theme::color(QStringLiteral("panel.card")).qcolor();
        const QScrollBar* bar = panel->text_view->verticalScrollBar();
        EXPECT_EQ(panel->text_view->palette().color(QPalette::Base), background);
        EXPECT_EQ(bar->palette().color(QPalette::Base), background);
        EXPECT_EQ(bar->palette().color(QPalette::Button), theme::view_palette(QPalette()).color(QPalette::Button));
        ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
        panel->mode_button->click();
        panel->accept_button->click();
    }
}

} // namespace

// --- End to end through what the program writes ---------------------------------------------

namespace {

using process_probe::process_alive;

} // namespace

// The program rewrote the control file and then failed: the file holds again what it held
// before the run, at the failure and whichever way the failed window is closed.
TEST_F(RefineRun, ARunThatRewroteTheFileAndFailedIsUndone)
{
    const char* roads[] = {"close_button", "dock_closed"};
    open(run_fixture("ceo2.qcf"));
    const QByteArray before = read_file(qcf);
    for (const char* road : roads) {
        SCOPED_TRACE(road);
        scenario("writes_then_fails", {{"TSK9_EXIT_CODE", "3"}, {"TSK9_PAUSE_MS", "400"}});
        RefinementProgressPanel* panel = start();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(wait_for([&] { return disk_text().contains(QStringLiteral("! Current global Chi2 (Bragg contrib.) =")); }, 20000))
            << "the program did not rewrite the file";
        ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
        EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Failed"));
        EXPECT_TRUE(panel->text_view->plain_text().contains(QStringLiteral("tsk9 exited with code 3.")));
        EXPECT_FALSE(panel->accept_button->isEnabled());
        EXPECT_EQ(read_file(qcf), before);
        // The window says the file was put back; the convergence it printed before failing
        // is not shown as a good sign; no advice about keeping a result there is none of.
        bool converged_chip = false;
        for (const panel::Chip* chip : panel->chips()) {
            if (chip->text().startsWith(QStringLiteral("Convergence reached"))) {
                converged_chip = true;
                EXPECT_NE(chip->colour.role(), QStringLiteral("panel.ok"));
            }
            EXPECT_FALSE(chip->text().contains(QStringLiteral("before keeping this result"))) << chip->text().toStdString();
        }
        EXPECT_TRUE(converged_chip);
        EXPECT_TRUE(chip_texts(panel).contains(QStringLiteral("The control file was restored to its state before the run.")))
            << chip_texts(panel).join(QLatin1Char('|')).toStdString();
        if (QLatin1String(road) == QLatin1String("close_button")) {
            EXPECT_EQ(panel->cancel_button->text(), QStringLiteral("Close"));
            panel->cancel_button->click();
        } else {
            dock()->close();
        }
        EXPECT_EQ(window->refinement_window(), nullptr);
        EXPECT_EQ(read_file(qcf), before);
        EXPECT_EQ(tab_text().toUtf8(), before);
        EXPECT_TRUE(window->refine_action->isEnabled());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// An installation whose tsk9 is a launcher script that starts the real program: Cancel ends
// both, at once, and leaves the file as it was.
TEST_F(RefineRun, CancelEndsTheRealProgramUnderALauncherScript)
{
    const QString launcher = QDir(install.path()).filePath(QStringLiteral("bin/tsk9"));
    ASSERT_TRUE(QFile::remove(launcher));
    // Not exec: the shell stays the direct child, the real program runs under it.
    ASSERT_FALSE(test_support::write_file(install, QStringLiteral("bin/tsk9"),
                                          "#!/bin/sh\n\"" EDIT_ORVEL_TSK9 "\" \"$@\"\nstatus=$?\necho launcher-done\nexit $status\n")
                     .isEmpty());
    QFile::setPermissions(launcher, QFile::permissions(launcher) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    const QString pid_file = dir.filePath(QStringLiteral("real.pid"));
    // Fifteen cycles of a second each: a cancel that reached the script alone would wait
    // for all of them.
    scenario("slow", {{"TSK9_CYCLE_MS", "1000"}, {"TSK9_CONVERGE_AT", "15"}});
    qputenv("TSK9_PID_FILE", pid_file.toLocal8Bit());
    open(run_fixture("ceo2.qcf"));
    const QByteArray before = read_file(qcf);
    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(wait_for([&] { return panel->transcript().contains(QStringLiteral("CYCLE:")); }, 10000));
    const qint64 real_pid = read_file(pid_file).trimmed().toLongLong();
    ASSERT_GT(real_pid, 0);
    ASSERT_TRUE(process_alive(real_pid));

    QElapsedTimer clock;
    clock.start();
    panel->cancel_button->click();
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    EXPECT_LT(clock.elapsed(), 5000) << "the run went on until the real program ended";
    EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(panel->text_view->plain_text().contains(QStringLiteral("exited with code")))
        << panel->text_view->plain_text().toStdString();
    EXPECT_FALSE(panel->transcript().contains(QStringLiteral("launcher-done")));
    EXPECT_FALSE(panel->transcript().contains(QStringLiteral("Normal end")));
    EXPECT_TRUE(wait_for([&] { return !process_alive(real_pid); }, 5000)) << "the real program is still running";
    EXPECT_EQ(read_file(qcf), before);
    panel->cancel_button->click();
    EXPECT_TRUE(window->refine_action->isEnabled());
}

// A two-phase run with an excluded region, read back through the pattern dock and the plot
// in both shapes the program writes (reflections after the data, or on the data rows): the
// pattern file carries both phases' reflections, the region, and the observed data of a
// free-format file (a start/step/end line, then ten intensities a line) read by its Ins.
TEST_F(RefineRun, ThePatternFileOfATwoPhaseRunShowsBothPhasesTheRegionAndTheData)
{
    QStringList lines = core::text::split_lines(QString::fromUtf8(run_fixture("two_phases.qcf")));
    lines = core::excluded_regions::write(lines, 1, {core::excluded_regions::Region{-1, 10.0, 20.0}});
    ASSERT_EQ(core::excluded_regions::read(lines, 1).size(), 1);
    const qsizetype output_row = lines.indexOf(QRegularExpression(QStringLiteral("!Ipr Ppl Ioc Mat.*"))) + 1;
    ASSERT_GT(output_row, 0);
    lines[output_row] = core::operations::replace_token_in_place(lines[output_row], 10, QStringLiteral("0"));
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8() + "\n";
    QByteArray data = "Two-phase scan\n   10.000   0.250  155.000\n";
    for (int i = 0; i < 581; ++i)
        data += QByteArray::number(200 + (i % 25 == 0 ? 900 : i % 7)) + (i % 10 == 9 || i == 580 ? "\n" : "  ");
    for (const char* shape : {"after", "inline"}) {
        SCOPED_TRACE(shape);
        scenario("converge", {{"TSK9_PRF_SHAPE", shape}});
        qcf = file(QStringLiteral("x.qcf"), bytes);
        file(QStringLiteral("x.dat"), data);
        window->open_path(qcf);
        RefinementProgressPanel* panel = run_to_end();
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(panel->status_card->value->text(), QStringLiteral("Converged"));
        // The end of the run shows the new pattern file in the dock.
        ASSERT_TRUE(wait_for([&] { return window->prf_panel->path().has_value(); }, 5000));
        EXPECT_EQ(*window->prf_panel->path(), dir.filePath(QStringLiteral("x.prf")));
        const core::prf::PatternData written = core::prf::parse_prf(dir.filePath(QStringLiteral("x.prf")));
        ASSERT_TRUE(wait_for([&] {
            const auto& d = window->prf_panel->plot()->data();
            return d && d->reflections.size() == written.reflections.size() && d->two_theta.size() == 581;
        }, 5000));
        const auto& shown = window->prf_panel->plot()->data();
        ASSERT_TRUE(shown);
        EXPECT_EQ(window->prf_panel->plot()->view(), QStringLiteral("powder"));
        EXPECT_EQ(shown->phases, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        ASSERT_EQ(shown->bragg.size(), 2);
        // Every reflection is drawn with its phase, as many per phase as the header counts.
        ASSERT_TRUE(shown->prf_header);
        QList<int> per_phase{0, 0};
        for (const core::prf::BraggReflection& r : shown->reflections)
            ++per_phase[std::clamp(r.phase, 1, 2) - 1];
        EXPECT_EQ(per_phase, shown->prf_header->reflection_counts);
        EXPECT_GT(per_phase[0], 0);
        EXPECT_GT(per_phase[1], 0);
        EXPECT_FALSE(shown->bragg[0].isEmpty());
        EXPECT_FALSE(shown->bragg[1].isEmpty());
        EXPECT_EQ(shown->exclusions, (QList<core::prf::Range>{{10.0, 20.0}}));
        EXPECT_EQ(pattern_plot::shade_ranges(*shown).value(0), (core::prf::Range{10.0, 20.0}));
        ASSERT_TRUE(shown->excluded_mask);
        EXPECT_TRUE(shown->excluded_mask->first());
        EXPECT_FALSE(shown->excluded_mask->last());
        // The observed curve is the data file's, point for point, from its own scan line.
        ASSERT_EQ(shown->two_theta.size(), 581);
        EXPECT_DOUBLE_EQ(shown->two_theta.first(), 10.0);
        EXPECT_DOUBLE_EQ(shown->two_theta.last(), 155.0);
        EXPECT_DOUBLE_EQ(shown->yobs[0], 1100.0);
        EXPECT_DOUBLE_EQ(shown->yobs[1], 201.0);
        EXPECT_DOUBLE_EQ(shown->yobs[25], 1100.0);
        panel->accept_button->click();
        ASSERT_TRUE(wait_for([&] { return window->refinement_window() == nullptr; }, 5000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace test_refine_run

namespace test_refine_run_banks {

using namespace edit_orvel;
using namespace edit_orvel::ui;
using test_support::read_file;

// One time-of-flight bank's scan: from `from` to three times that, by 8 microseconds.
QByteArray bank_scan(int bank)
{
    const double from = 3000.0 + 600.0 * (bank - 1);
    return scan_data::xy_sigma(from, 8.0, 3.0 * from, "One bank of a time-of-flight run");
}

class BankRun : public test_support::StandInRunTest {
protected:
    // The item of a tab's tree that reads `text`, or nothing.
    QTreeWidgetItem* tree_item(const QcfEditor* editor, const QString& text) const
    {
        for (QTreeWidgetItem* item : window->structure_tree->tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive))
            if (node_data(item).document == MainWindow::document_key(editor))
                return item;
        return nullptr;
    }
    // The items of a tab's tree of one kind, in tree order.
    QList<QTreeWidgetItem*> items_of(const QcfEditor* editor, const QString& kind) const
    {
        QList<QTreeWidgetItem*> out;
        for (QTreeWidgetItem* item : window->structure_tree->tree->findItems(QString(), Qt::MatchContains | Qt::MatchRecursive))
            if (node_data(item).document == MainWindow::document_key(editor) && node_data(item).kind == kind)
                out << item;
        return out;
    }
    static QColor danger() { return theme::color(QStringLiteral("danger")).qcolor(); }
};

// A five-bank file with four of its data files missing: the tree marks them as it marks a
// pattern without one, and the run is refused with a box that names them. With every file
// there each bank is refined against its own data; a bank its NPATT flag excludes needs no
// file and is shown as excluded.
TEST_F(BankRun, AMultiPatternRunNeedsTheDataFileOfEveryRefinedPattern)
{
    const QByteArray bytes = read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/five_banks_tof.qcf"));
    const QString qcf = file(QStringLiteral("x.qcf"), bytes);
    file(QStringLiteral("bank1.dat"), bank_scan(1));
    QcfEditor* editor = window->open_path(qcf);
    ASSERT_TRUE(wait_for([&] { return tree_item(editor, QStringLiteral("Data file: bank5.dat (no such file)")) != nullptr; }, 5000));
    for (int bank = 2; bank <= 5; ++bank) {
        SCOPED_TRACE(bank);
        QTreeWidgetItem* row = tree_item(editor, QStringLiteral("Data file: bank%1.dat (no such file)").arg(bank));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->foreground(0).color(), danger());
        EXPECT_EQ(row->toolTip(0), QStringLiteral("There is no file 'bank%1.dat' next to this .qcf.").arg(bank));
    }
    QTreeWidgetItem* first = tree_item(editor, QStringLiteral("Data file: bank1.dat"));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->foreground(0).color(), danger());
    EXPECT_TRUE(first->toolTip(0).isEmpty());

    EXPECT_EQ(start(), nullptr);
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].title, QStringLiteral("No data file for this refinement"));
    EXPECT_EQ(prompter->messages[0].text,
              QStringLiteral("Tessorak reads the data file of every refined pattern, and these are not next to this .qcf:\n\n"
                             "Pattern 2: 'bank2.dat'\nPattern 3: 'bank3.dat'\nPattern 4: 'bank4.dat'\nPattern 5: 'bank5.dat'\n\n"
                             "Set a pattern's data file from the tree (right-click the pattern under Experiments and choose "
                             "'Set data file...'), or exclude the pattern with its NPATT flag."));
    EXPECT_TRUE(window->refine_action->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x_1.prf"))));

    // Every bank's file there: the rows read plainly, and each bank's pattern file holds its
    // own data file's points.
    for (int bank = 2; bank <= 5; ++bank)
        file(QStringLiteral("bank%1.dat").arg(bank), bank_scan(bank));
    window->_refresh_tree();
    for (int bank = 1; bank <= 5; ++bank) {
        QTreeWidgetItem* row = tree_item(editor, QStringLiteral("Data file: bank%1.dat").arg(bank));
        ASSERT_NE(row, nullptr) << bank;
        EXPECT_NE(row->foreground(0).color(), danger()) << bank;
    }
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Converged"));
    for (int bank = 1; bank <= 5; ++bank) {
        SCOPED_TRACE(bank);
        const core::prf::PatternData written = core::prf::parse_prf(dir.filePath(QStringLiteral("x_%1.prf").arg(bank)));
        const core::raw_data::RawPattern raw = core::raw_data::read(dir.filePath(QStringLiteral("bank%1.dat").arg(bank)), 10, 1, true);
        EXPECT_EQ(written.two_theta, raw.x);
        EXPECT_EQ(written.yobs, raw.y);
        EXPECT_EQ(written.axis_type, QStringLiteral("tof"));
    }
    ASSERT_TRUE(wait_for([&] { return window->prf_panel->tab_patterns() == (QList<int>{1, 2, 3, 4, 5}); }, 5000));
    panel->accept_button->click();
    ASSERT_TRUE(wait_for([&] { return window->refinement_window() == nullptr; }, 5000));

    // Banks 2 to 5 left out by their flags: shown as excluded, and the run needs bank 1 alone.
    QByteArray flagged = bytes;
    flagged.replace("NPATT   5   1   1   1   1   1", "NPATT   5   1   0   0   0   0");
    for (int bank = 2; bank <= 5; ++bank)
        QFile::remove(dir.filePath(QStringLiteral("bank%1.dat").arg(bank)));
    QcfEditor* excluded = window->open_path(file(QStringLiteral("y.qcf"), flagged));
    ASSERT_TRUE(wait_for([&] { return items_of(excluded, QStringLiteral("instrument")).size() == 5; }, 5000));
    const QList<QTreeWidgetItem*> patterns = items_of(excluded, QStringLiteral("instrument"));
    EXPECT_FALSE(patterns[0]->text(0).endsWith(QLatin1String("(excluded)"))) << patterns[0]->text(0).toStdString();
    for (int n = 1; n < 5; ++n) {
        EXPECT_TRUE(patterns[n]->text(0).startsWith(QStringLiteral("Pattern %1 - ").arg(n + 1))) << patterns[n]->text(0).toStdString();
        EXPECT_TRUE(patterns[n]->text(0).endsWith(QLatin1String(" (excluded)"))) << patterns[n]->text(0).toStdString();
        EXPECT_EQ(patterns[n]->foreground(0).color(), theme::color(QStringLiteral("text.disabled")).qcolor());
    }
    QStringList contributions;
    for (QTreeWidgetItem* row : items_of(excluded, QStringLiteral("contribution")))
        contributions << row->text(0);
    const QStringList one_phase{QStringLiteral("Pattern 1 - refined"), QStringLiteral("Pattern 2 - excluded"),
                                QStringLiteral("Pattern 3 - excluded"), QStringLiteral("Pattern 4 - excluded"),
                                QStringLiteral("Pattern 5 - excluded")};
    EXPECT_EQ(contributions, one_phase + one_phase);
    panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Converged"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("y_1.prf"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("y_2.prf"))));
    panel->accept_button->click();
    ASSERT_TRUE(wait_for([&] { return window->refinement_window() == nullptr; }, 5000));
}

// A data file that its pattern's Ins cannot read (an xye file under Ins 8): the tree and the
// dock say so with the reader's own reason, and the run fails with it instead of
// converging on made-up points.
TEST_F(BankRun, ADataFileItsInsCannotReadIsSaidSoInTheTreeTheDockAndTheRun)
{
    QByteArray bytes = read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"));
    bytes.replace("DAT-file: ceo2.dat", "DAT-file: x.xye");
    bytes.replace("   0   0   1   0   1   0   4   0   0   3  10", "   0   0   1   0   1   0   4   0   0   3   8");
    QByteArray xye;
    for (int i = 0; i < 400; ++i)
        xye += QByteArray::number(20.0 + 0.05 * i, 'f', 2) + " " + QByteArray::number(100 + i % 9) + " 10.0\n";
    file(QStringLiteral("x.xye"), xye);
    QString reason;
    try {
        core::raw_data::read_bytes(xye, 8);
    } catch (const core::raw_data::UnsupportedFormat& e) {
        reason = e.message();
    }
    ASSERT_FALSE(reason.isEmpty());
    const QString qcf = file(QStringLiteral("x.qcf"), bytes);
    QcfEditor* editor = window->open_path(qcf);

    ASSERT_TRUE(wait_for([&] { return tree_item(editor, QStringLiteral("Data file: x.xye (cannot be read as Ins 8)")) != nullptr; }, 5000));
    QTreeWidgetItem* row = tree_item(editor, QStringLiteral("Data file: x.xye (cannot be read as Ins 8)"));
    EXPECT_EQ(row->foreground(0).color(), danger());
    EXPECT_EQ(row->toolTip(0), QStringLiteral("'x.xye' cannot be read as Ins 8 (DMC at Paul Scherrer Institute): ") + reason);

    const QString notice = QStringLiteral("x.xye cannot be read as Ins 8 (DMC at Paul Scherrer Institute): ") + reason;
    ASSERT_TRUE(wait_for([&] { return window->prf_panel->data_notice() == notice; }, 5000));
    EXPECT_FALSE(window->prf_dock->isHidden());
    auto* label = window->prf_panel->findChild<QLabel*>(QStringLiteral("prf_data_notice"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), notice);
    EXPECT_FALSE(label->isHidden());

    const QByteArray before = read_file(qcf);
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->status_card->value->text(), QStringLiteral("Failed"));
    EXPECT_TRUE(panel->text_view->plain_text().contains(QStringLiteral("Error reading the data file x.xye as Ins=8: ") + reason))
        << panel->text_view->plain_text().toStdString();
    EXPECT_EQ(read_file(qcf), before);
    panel->reject();

    // A file that reads: the row and the dock say nothing more.
    file(QStringLiteral("x.xye"), scan_data::xy_sigma(20.0, 0.05, 120.0));
    bytes.replace("   0   0   1   0   1   0   4   0   0   3   8", "   0   0   1   0   1   0   4   0   0   3  10");
    editor->selectAll();
    editor->insertPlainText(QString::fromLatin1(bytes));
    ASSERT_TRUE(wait_for([&] { return tree_item(editor, QStringLiteral("Data file: x.xye")) != nullptr; }, 5000));
    EXPECT_NE(tree_item(editor, QStringLiteral("Data file: x.xye"))->foreground(0).color(), danger());
    // The dock follows the text at its next refresh, as a tab switch or an edit gives it.
    ASSERT_TRUE(window->prf_panel->update_for(editor->absolute_path(), core::text::split_lines(editor->file_text())));
    EXPECT_TRUE(window->prf_panel->data_notice().isEmpty());
    EXPECT_TRUE(label->isHidden());
    ASSERT_NE(window->prf_panel->plot()->data(), std::nullopt);
    EXPECT_EQ(window->prf_panel->plot()->data()->x.size(), 2001);
}

} // namespace test_refine_run_banks

