// A control file refined outside the editor: the before/after comparison and what Accept and
// Discard do, with the stand-in refinement program run as another program would run it.
#include "window_fixture.h"
#include "scan_data.h"

#include "core/history.h"
#include "core/statistics.h"
#include "core/text.h"
#include "ui/dialogs/refinement_result_dialog.h"
#include "ui/panels/history_panel.h"
#include "ui/widgets/bar_chart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace test_outside_refinement {

using namespace edit_orvel;
using namespace edit_orvel::ui;
namespace statistics = edit_orvel::core::statistics;
using test_support::read_file;

namespace {

// --- The comparison grid ------------------------------------------------------------------

statistics::Statistics stats(std::optional<double> global, QList<statistics::PhaseStatistic> phases = {}, bool complete = true)
{
    // Fields not set here keep the defaults of the structure. Passing nullopt and no phases gives
    // the statistics of a text that was never refined, which the cases below use as an empty
    // before side.
    statistics::Statistics s;
    s.global_chi2 = global;
    s.phases = std::move(phases);
    s.complete = complete;
    return s;
}

// Builds one phase row. The grid test gives phases 1 and 2 on both sides and phase 3 on the after
// side alone, so the number is what tells the rows apart.
statistics::PhaseStatistic r_bragg(int phase, double value)
{
    statistics::PhaseStatistic p;
    p.phase_number = phase;
    p.r_bragg = value;
    return p;
}

// Grid cells are read by position, so a test sees what is laid out and not what the widget was
// given. A cell with no label yields a visible placeholder, so a missing label cannot pass for a
// label without text.
QString cell_text(ComparisonWidget* widget, int row, int column)
{
    QLayoutItem* item = widget->grid->itemAtPosition(row, column);
    auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

// The colour of a mark is set through its style sheet, so the tests look for the colour code in
// that text. An unfilled cell gives an empty string and not a null access.
QString cell_style(ComparisonWidget* widget, int row, int column)
{
    QLayoutItem* item = widget->grid->itemAtPosition(row, column);
    return item && item->widget() ? item->widget()->styleSheet() : QString();
}

// One row of the table that drives both dialog tests. For example, 10.0 before and 12.0 after is
// no improvement, so Discard must be the default button.
struct DefaultCase {
    const char* name;
    std::optional<double> before;
    std::optional<double> after;
    // Three states: true when the figure fell, false when it rose or stayed equal, and no value
    // when there is nothing to compare with. The test compares the optional itself, so no value
    // and false are not interchangeable.
    std::optional<bool> improved;
    bool discard_default;
};

class ResultDefaults : public ::testing::TestWithParam<DefaultCase> {};

// The dialog is never shown here: the title, the verdict and the default button must be settled by
// the constructor alone.
TEST_P(ResultDefaults, DefaultButtonFollowsTheComparison)
{
    const DefaultCase& c = GetParam();
    // A before side without any statistic stands for a tab never refined.
    const statistics::Statistics before = c.before ? stats(c.before) : stats(std::nullopt);
    RefinementResultDialog dialog(QStringLiteral("x.qcf"), before, stats(c.after));
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Refinement result \u2014 x.qcf"));
    EXPECT_EQ(dialog.improved, c.improved);
    EXPECT_EQ(dialog.discard_button->isDefault(), c.discard_default);
    // Checked as the exact opposite of the Discard button, so a dialog with two default buttons,
    // or with none, fails.
    EXPECT_EQ(dialog.accept_button->isDefault(), !c.discard_default);
}

// Being the default and having the focus are separate properties in Qt. If they differed, Return
// would go to the focused button while the other one was highlighted, so this test shows the
// dialog and presses the key for real.
TEST_P(ResultDefaults, FocusSitsOnTheDefaultSoEnterDoesWhatIsHighlighted)
{
    const DefaultCase& c = GetParam();
    const statistics::Statistics before = c.before ? stats(c.before) : stats(std::nullopt);
    RefinementResultDialog dialog(QStringLiteral("x.qcf"), before, stats(c.after));
    QPushButton* expected = c.discard_default ? dialog.discard_button : dialog.accept_button;
    QPushButton* other = c.discard_default ? dialog.accept_button : dialog.discard_button;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The focus may settle a little after the window is exposed, so it is polled for up to five
    // seconds. The assertion also keeps the null widget away from the key click below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.focusWidget() != nullptr; }, 5000));
    EXPECT_EQ(dialog.focusWidget(), expected);
    EXPECT_TRUE(expected->isDefault());
    EXPECT_FALSE(other->isDefault());

    // Enter where the focus is, as a person presses it.
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    // The dialog must be closed as soon as the key click returns, and its result then tells which
    // of the two buttons acted.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), c.discard_default ? int(QDialog::Rejected) : int(QDialog::Accepted));
}

// The equal case, 11.02 on both sides, counts as not improved and so defaults to Discard. With
// nothing before, there is no verdict and Accept is the default. The lambda turns each name into a
// part of the test's name, so names must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, ResultDefaults,
                         ::testing::Values(DefaultCase{"equal", 11.02, 11.02, false, true}, DefaultCase{"worse", 10.0, 12.0, false, true},
                                           DefaultCase{"better", 12.0, 10.0, true, false},
                                           DefaultCase{"nothing_before", std::nullopt, 11.02, std::nullopt, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ComparisonGrid, RowsValuesAndMarks)
{
    const statistics::Statistics before = stats(12.5, {r_bragg(1, 4.0), r_bragg(2, 6.0)});
    const statistics::Statistics after = stats(150.25, {r_bragg(1, 3.25), r_bragg(2, 6.0), r_bragg(3, 0.5)});
    auto [widget, improved] = build_comparison_widget(QStringLiteral("x.qcf"), before, after);
    // The widget comes back as a plain pointer with no parent to delete it, so the test takes
    // ownership and its labels go with it.
    std::unique_ptr<ComparisonWidget> owner(widget);
    // The verdict follows the global figure even where a phase got better: phase 1 falls from 4.0
    // to 3.25, yet 12.5 to 150.25 makes the whole result worse.
    EXPECT_EQ(improved, false); // the global Chi2 went up
    // One row for the global figure and one for each of phases 1, 2 and 3, the phases of both
    // sides taken together. This must hold before the loop below indexes the rows.
    ASSERT_EQ(widget->rows().size(), 4);

    // Grid row 0 is the header. In the rows under it, column 0 holds the label, 1 the before
    // value, 2 an arrow, 3 the after value and 4 the mark.
    EXPECT_EQ(cell_text(widget, 0, 1), QStringLiteral("Before"));
    EXPECT_EQ(cell_text(widget, 0, 3), QStringLiteral("After"));
    struct Row {
        const char* before;
        const char* after;
        const char* mark;
        const char* colour;
    };
    // The mark shows better or worse, not up or down: the global figure rises from 12.50 to 150
    // and gets the downward triangle, while phase 1 falls and gets the upward one. Equal values
    // get a dash in grey.
    const QList<Row> rows{{"12.50", "150", "\u25BC", "#A61B1B"},
                          {"4.0000", "3.2500", "\u25B2", "#0B7A3B"},
                          {"6.0000", "6.0000", "\u2013", "#B0B0B0"},
                          {"\u2014", "0.5000", "", ""}}; // a phase present only after
    // Data row i sits in grid row i + 1 because of the header, so the global figure is at grid row
    // 1 and phase 3 at grid row 4.
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cell_text(widget, i + 1, 0), widget->rows()[i].label);
        EXPECT_EQ(cell_text(widget, i + 1, 1), QString::fromUtf8(rows[i].before));
        EXPECT_EQ(cell_text(widget, i + 1, 2), QString::fromUtf8("\u2192"));
        EXPECT_EQ(cell_text(widget, i + 1, 3), QString::fromUtf8(rows[i].after));
        EXPECT_EQ(cell_text(widget, i + 1, 4), QString::fromUtf8(rows[i].mark));
        EXPECT_TRUE(cell_style(widget, i + 1, 4).contains(QString::fromLatin1(rows[i].colour)));
    }
    // Both sides are complete and no unsaved edits were announced, so neither notice may be
    // created at all.
    EXPECT_FALSE(widget->findChild<QLabel*>(QStringLiteral("unsaved_warning")));
    EXPECT_FALSE(widget->findChild<QLabel*>(QStringLiteral("mid_write_note")));
}

TEST(ComparisonGrid, WarnsOfUnsavedEditsAndOfAFileStillBeingWritten)
{
    // The after side is marked incomplete and the last argument announces unsaved edits. The two
    // notices are independent, so both must appear together, even though 3.0 to 2.0 is an
    // improvement.
    auto [widget, improved] = build_comparison_widget(QStringLiteral("x.qcf"), stats(3.0), stats(2.0, {}, false), true);
    std::unique_ptr<ComparisonWidget> owner(widget);
    auto* warning = widget->findChild<QLabel*>(QStringLiteral("unsaved_warning"));
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->text(), QStringLiteral("This tab has unsaved changes, so Tessorak refined from an earlier saved version, not from "
                                              "what is shown here.\n\nDiscard will write THIS tab's current text to disk - not the "
                                              "version Tessorak actually started from."));
    ASSERT_TRUE(widget->findChild<QLabel*>(QStringLiteral("mid_write_note")));
}

// Made larger, the window keeps the question, the warning and the rows together at the top.
TEST(ComparisonGrid, RowsStayTogetherInALargerWindow)
{
    RefinementResultDialog dialog(QStringLiteral("x.qcf"), stats(3.0), stats(2.0), nullptr, true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Lets the first layout pass finish, since the positions measured next are the reference for
    // the comparison after the resize.
    QCoreApplication::processEvents();
    auto* warning = dialog.findChild<QLabel*>(QStringLiteral("unsaved_warning"));
    ASSERT_TRUE(warning);
    // Row 1 is the first row of values, under the header in row 0.
    QLayoutItem* first_row = dialog.comparison->grid->itemAtPosition(1, 0);
    ASSERT_TRUE(first_row && first_row->widget());
    // From the question to the warning, and from the warning's last line to the first row (a
    // wider window wraps the warning into fewer lines).
    const auto gaps = [&] {
        const int warning_top = warning->mapTo(&dialog, QPoint()).y();
        // The warning's own height is taken out of the second distance. With the warning at 40 and
        // 60 high, and the row at 110, the pair is 40 and 10; rewrapped to a height of 45 with the
        // row at 95, it is still 40 and 10.
        return std::make_pair(warning_top, first_row->widget()->mapTo(&dialog, QPoint()).y() - (warning_top + warning->height()));
    };
    const auto at_start = gaps();
    dialog.resize(1200, 800);
    QElapsedTimer clock;
    clock.start();
    // A window system may apply a resize some time after the call, so events are handled until the
    // new height arrives or three seconds have gone by.
    while (dialog.height() != 800 && clock.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    // All the extra height must end up below the rows. A layout that shared it out would widen one
    // of the two gaps.
    EXPECT_EQ(gaps(), at_start);
}

TEST(ComparisonGrid, ValueTexts)
{
    // The number of decimals depends on the size: none from 100 on, two for 11.02, four for 3.8249
    // and for the negative value. The choice is made before rounding, so 99.999 still gets two
    // decimals and reads 100.00, while 100.0 reads 100.
    const QList<QPair<std::optional<double>, const char*>> cases{
        {std::nullopt, "\u2014"}, {1564.75, "1565"}, {100.0, "100"}, {99.999, "100.00"}, {11.02, "11.02"}, {3.8249, "3.8249"}, {-0.5, "-0.5000"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(comparison_value_text(value), QString::fromUtf8(text));
}

// --- The window over a real outside run ---------------------------------------------------

struct Answer {
    QString title;
    // Stays empty when the dialog that was shown is not a refinement result dialog, as well as
    // when that dialog had no verdict.
    std::optional<bool> improved;
    bool unsaved_warning = false;
    bool mid_write_note = false;
};

// Gives each test its own copy of a control file and its data in a temporary folder. A test sets
// the answer it wants, lets a separate process rewrite the file, and waits until the window has
// noticed the change and asked through the prompter, whose hook records what was shown.
class Outside : public test_support::WindowTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the lines below use its folder and its prompter.
        WindowTest::SetUp();
        path = QDir(dir.path()).filePath(QStringLiteral("x.qcf"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/two_phases.qcf"), path));
        // A copy made by QFile takes over the permissions of its source. If the test data is
        // read-only, the copy would be too, and neither the program nor the editor could write it.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QFile data(QDir(dir.path()).filePath(QStringLiteral("x.dat")));
        EXPECT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(scan_data::xy_sigma(20.0, 0.05, 120.0));
        // Stands in for running a dialog modally. It reads the fixture's members when a question
        // comes up, not when it is installed, so a test can change its answer at any time before
        // the run that raises the question.
        prompter->on_exec = [this](QDialog& dialog) {
            Answer seen;
            seen.title = dialog.windowTitle();
            if (auto* result = qobject_cast<RefinementResultDialog*>(&dialog))
                seen.improved = result->improved;
            seen.unsaved_warning = dialog.findChild<QLabel*>(QStringLiteral("unsaved_warning")) != nullptr;
            seen.mid_write_note = dialog.findChild<QLabel*>(QStringLiteral("mid_write_note")) != nullptr;
            // Recorded before the test's own hook runs, since that hook may close the tab the
            // dialog belongs to.
            answers << seen;
            if (during_question)
                during_question();
            return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }

    // Runs the stand-in in the file's folder while the window's event loop goes on.
    bool run_outside(const QString& scenario = QStringLiteral("converge"))
    {
        QProcess process;
        process.setProgram(QStringLiteral(EDIT_ORVEL_TSK9));
        process.setArguments({QStringLiteral("x.qcf"), QStringLiteral("x.dat")});
        process.setWorkingDirectory(dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Starts from the environment of the test process and adds one variable, so the program
        // still finds whatever it needs from the system to start.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TSK9_SCENARIO"), scenario);
        process.setProcessEnvironment(env);
        process.start();
        // The process is polled while events go on being handled, so the window can react while
        // the file is still being written. A question may therefore already be answered when this
        // method returns.
        const bool ended = wait_for([&] { return process.state() == QProcess::NotRunning; }, 20000);
        // The exit status is looked at only if the process ended within 20 seconds; a crash or a
        // non-zero exit code counts as a failure too.
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // The file refined once before it is opened, so the tab holds statistics.
    QcfEditor* open_refined()
    {
        // No tab holds the file during this run, so it raises no question and archives nothing.
        // The counts of answers and history entries in the tests thus start at zero. A plain
        // expectation is used because a fatal assertion cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(run_outside());
        return window->open_path(path);
    }

    // The watcher lists files by the path they were added under, so the absolute path is what has
    // to match.
    bool watched() const { return window->file_watcher->files().contains(QFileInfo(path).absoluteFilePath()); }
    // Counts the plain message boxes; the comparison dialogs are recorded in the answers list
    // instead.
    int reload_questions() const { return int(message_titles().count(QStringLiteral("File changed on disk"))); }

    QString path;
    // Read each time a question is answered; true stands for Accept and false for Discard.
    bool accept = true;
    // If set, runs inside the question, after it has been recorded and before the answer is
    // returned.
    std::function<void()> during_question;
    QList<Answer> answers;
};

TEST_F(Outside, AcceptLoadsTheResultArchivesItAndWatchesAgain)
{
    QcfEditor* editor = open_refined();
    // A tab without statistics would get the plain reload question instead, so this has to hold
    // for the rest of the test to mean anything.
    ASSERT_FALSE(statistics::read(core::text::split_lines(editor->toPlainText())).is_empty());
    ASSERT_TRUE(run_outside());

    ASSERT_TRUE(wait_for([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0].title, QString::fromUtf8("Refinement result \u2014 x.qcf"));
    EXPECT_FALSE(answers[0].unsaved_warning);
    EXPECT_FALSE(answers[0].mid_write_note);
    EXPECT_EQ(reload_questions(), 0);

    EXPECT_EQ(editor->toPlainText(), QString::fromLatin1(read_file(path)));
    EXPECT_FALSE(editor->document()->isModified());
    const QList<core::history::Entry> entries = core::history::entries(path);
    // One entry for two runs: the run made before the file was opened left no state behind.
    ASSERT_EQ(entries.size(), 1);
    // The archive must hold the accepted file byte for byte.
    EXPECT_EQ(read_file(entries[0].path), read_file(path));
    EXPECT_EQ(status(), QStringLiteral("Archived refinement state 1 of x.qcf"));
    EXPECT_EQ(window->history_panel->chart()->categories(), QStringList{QStringLiteral("1")});
    // QFileSystemWatcher drops a path when its file is removed or replaced, so a program that
    // saves by replacing the file would end the watch unless the path is added again.
    EXPECT_TRUE(watched());
    // The program's later write notices find the tab holding the file: nothing more is asked.
    EXPECT_FALSE(wait_for([&] { return answers.size() > 1 || !prompter->messages.isEmpty(); }, 500));

    // Still watched: the next outside run is offered too.
    ASSERT_TRUE(run_outside());
    EXPECT_TRUE(wait_for([&] { return answers.size() == 2; }));
    EXPECT_TRUE(wait_for([&] { return core::history::entries(path).size() == 2; }));
}

TEST_F(Outside, DiscardWritesTheTabsTextBackOverTheResult)
{
    QcfEditor* editor = open_refined();
    const QByteArray before = read_file(path);
    // Must be set before the run, as the question can be answered while the process is still
    // going.
    accept = false;
    ASSERT_TRUE(run_outside());
    ASSERT_TRUE(wait_for([&] { return answers.size() == 1; }));
    // Compared as bytes, so encoding and line ends must survive the way through the tab and back
    // to the disk.
    EXPECT_TRUE(wait_for([&] { return read_file(path) == before; }));
    EXPECT_EQ(status(), QStringLiteral("Discarded refinement result for x.qcf"));
    EXPECT_TRUE(core::history::entries(path).isEmpty());
    EXPECT_FALSE(editor->document()->isModified());
    // Writing the tab back is no outside change of its own.
    EXPECT_FALSE(wait_for([&] { return answers.size() > 1 || !prompter->messages.isEmpty(); }, 500));
    EXPECT_TRUE(watched());
}

TEST_F(Outside, AnEditedTabIsWarnedOfAndDiscardKeepsTheEdits)
{
    QcfEditor* editor = open_refined();
    editor->moveCursor(QTextCursor::Start);
    // The edit makes the tab differ from the file the program starts from, which is the state the
    // warning is about.
    editor->insertPlainText(QStringLiteral("COMM typed while it ran\n"));
    const QString typed = editor->toPlainText();
    accept = false;
    ASSERT_TRUE(run_outside());
    ASSERT_TRUE(wait_for([&] { return answers.size() == 1; }));
    EXPECT_TRUE(answers[0].unsaved_warning);
    // Discard writes the text now in the tab, typed line included, and not the text that was
    // opened.
    EXPECT_TRUE(wait_for([&] { return QString::fromLatin1(read_file(path)) == typed; }));
    EXPECT_EQ(editor->toPlainText(), typed);
}

TEST_F(Outside, ATabNeverRefinedGetsThePlainReloadQuestion)
{
    QByteArray bare = read_file(path);
    // Both figures are cut out by their exact bytes. If the test data no longer held these lines,
    // nothing would be replaced, and the check on empty statistics below would stop the test.
    bare.replace(QByteArray("  ==> Current R_Bragg for Pattern#  1:     5.02"), QByteArray());
    bare.replace(QByteArray("  ==> Current R_Bragg for Pattern#  1:     7.40"), QByteArray());
    test_support::write_file(dir, QStringLiteral("x.qcf"), bare);
    QcfEditor* editor = window->open_path(path);
    ASSERT_TRUE(statistics::read(core::text::split_lines(editor->toPlainText())).is_empty());
    // The button is queued before the run, since the message box takes its answer while the run is
    // still being waited for.
    prompter->buttons.push_back(QMessageBox::Yes);
    ASSERT_TRUE(run_outside());
    ASSERT_TRUE(wait_for([&] { return reload_questions() == 1; }));
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_TRUE(wait_for([&] { return editor->toPlainText() == QString::fromLatin1(read_file(path)); }));
    // Reloading through the plain question archives nothing, even though the file now holds a
    // refinement result.
    EXPECT_TRUE(core::history::entries(path).isEmpty());
}

struct AppendCase {
    const char* name;
    QMessageBox::StandardButton answer;
    bool reloaded;
};

// The base fixture is already a test class, so the parameter comes in through the interface alone;
// deriving from TestWithParam as well would bring in a second test base.
class OutsideEdit : public Outside, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(OutsideEdit, WithUnchangedStatisticsAsksThePlainQuestionAndKeepsTheLine)
{
    QcfEditor* editor = open_refined();
    ASSERT_FALSE(statistics::read(core::text::split_lines(editor->toPlainText())).is_empty());
    const QString tab_text = editor->toPlainText();
    prompter->buttons.push_back(GetParam().answer);

    // Another program appends a line; the statistics stay as they were.
    {
        // The inner block closes the file at its end, so the line is on the disk before the wait
        // for the question begins.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("COMM appended by another program\n");
    }
    ASSERT_TRUE(wait_for([&] { return reload_questions() == 1; }));
    EXPECT_TRUE(answers.isEmpty()); // no result window: nothing was refined
    const MessageRequest& asked = prompter->messages.first();
    EXPECT_EQ(asked.text, QStringLiteral("x.qcf has been changed by another program.\n\nReload it from disk?"));
    EXPECT_EQ(asked.default_button, QMessageBox::Yes);

    // Nothing the editor does afterwards writes the tab over the other program's line.
    EXPECT_FALSE(wait_for([&] { return !read_file(path).contains("COMM appended by another program"); }, 500));
    // Yes must bring the appended line into the tab; No must leave the tab exactly as it was. The
    // line stays in the file in both cases.
    if (GetParam().reloaded)
        EXPECT_TRUE(editor->toPlainText().contains(QStringLiteral("COMM appended by another program")));
    else
        EXPECT_EQ(editor->toPlainText(), tab_text);
    EXPECT_TRUE(core::history::entries(path).isEmpty());
    // Whatever the answer was, later changes to the file must still be noticed.
    EXPECT_TRUE(watched());
}

INSTANTIATE_TEST_SUITE_P(Answers, OutsideEdit,
                         ::testing::Values(AppendCase{"reload", QMessageBox::Yes, true}, AppendCase{"keep_the_tab", QMessageBox::No, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Outside, AResultWrittenInTwoPartsIsOfferedOnceWhole)
{
    open_refined();
    ASSERT_TRUE(run_outside(QStringLiteral("two_part")));
    // Given longer than usual, because the question has to wait for the second part.
    ASSERT_TRUE(wait_for([&] { return answers.size() == 1; }, 6000));
    // The absence of the note shows that the window held the question back until the text was
    // complete, and did not ask about the first part.
    EXPECT_FALSE(answers[0].mid_write_note);
    EXPECT_TRUE(statistics::is_complete(core::text::split_lines(QString::fromLatin1(read_file(path)))));
    EXPECT_FALSE(wait_for([&] { return answers.size() > 1; }, 600));
    ASSERT_EQ(core::history::entries(path).size(), 1);
    // The archived state must have both phases; an entry made from the first part alone could not
    // be relied on to hold them.
    EXPECT_EQ(core::history::entries(path)[0].statistics.phases.size(), 2);
}

TEST_F(Outside, AnArchiveThatFailsIsReportedAndTheFileStaysWatched)
{
    QcfEditor* editor = open_refined();
    // A plain file where the history folder belongs: the archive cannot be made.
    test_support::write_file(dir, QStringLiteral("x_history"), "in the way\n");
    ASSERT_TRUE(run_outside());
    ASSERT_TRUE(wait_for([&] { return answers.size() == 1; }));
    ASSERT_TRUE(wait_for([&] { return message_titles().contains(QStringLiteral("Could not archive refinement state")); }));
    // Accept still loads the result into the tab, although its archive could not be made.
    EXPECT_EQ(editor->toPlainText(), QString::fromLatin1(read_file(path)));
    EXPECT_TRUE(watched());
    ASSERT_TRUE(run_outside());
    EXPECT_TRUE(wait_for([&] { return answers.size() == 2; }));
}

TEST_F(Outside, ATabClosedWhileTheQuestionIsOpenIsLeftAlone)
{
    open_refined();
    during_question = [this] {
        // With the modified mark cleared, closing the tab has no unsaved changes to ask about, so
        // no second question opens inside the first.
        window->current_editor()->document()->setModified(false);
        window->close_tab(0, window->tabs);
    };
    accept = false; // Discard would write the closed tab's text back
    ASSERT_TRUE(run_outside());
    ASSERT_TRUE(wait_for([&] { return answers.size() == 1; }));
    // The file's content once the question is over is the reference. Handling the remaining events
    // must not write the text of the closed tab over it.
    const QByteArray result = read_file(path);
    QCoreApplication::processEvents();
    EXPECT_EQ(read_file(path), result);
    EXPECT_EQ(window->tabs->count(), 0);
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST_F(Outside, AChangedFileThatCannotBeReadIsReported)
{
    QcfEditor* editor = open_refined();
    const QString text = editor->toPlainText();
    // A folder under the file's name exists but cannot be read as a file.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    // Called directly and not through the watcher, so the failure to read is met at once and does
    // not depend on how the system reports a file turning into a folder.
    window->_handle_external_change(editor, *editor->path(), 0);
    ASSERT_TRUE(message_titles().contains(QStringLiteral("Could not read changed file")));
    // A failed read must leave the tab's text alone, and not empty it.
    EXPECT_EQ(editor->toPlainText(), text);
    EXPECT_TRUE(answers.isEmpty());
    QDir().rmdir(path);
}

} // namespace

} // namespace test_outside_refinement
