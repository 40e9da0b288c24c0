// Saving, quitting and a second editor around a refinement run from the window: a run holds
// its file from its start until its window is answered, a run that cannot start touches
// nothing, and Accept takes only what the run itself wrote.
#include "standin_run_fixture.h"
#include "scan_data.h"

#include "core/history.h"
#include "ui/dialogs/refinement_result_dialog.h"
#include "ui/run/refinement_progress_panel.h"

#include <QDockWidget>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

namespace saves_around_a_run {

using namespace edit_orvel;
using namespace edit_orvel::ui;
using test_support::read_file;

namespace {

QByteArray ceria_with_stored_chi2()
{
    // A file refined before: its statistics make a later rewrite look like a refinement.
    QByteArray bytes = read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"));
    bytes.insert(bytes.indexOf('\n') + 1, QByteArray("! Current global Chi2 (Bragg contrib.) =      9.75\n"));
    return bytes;
}

const QString HELD = QStringLiteral("x.qcf was not saved: a refinement holds the file until its window is answered. Your edits stay in the tab.");

class AroundARun : public test_support::StandInRunTest {
protected:
    QcfEditor* open(const QByteArray& bytes, bool with_data = true)
    {
        qcf = file(QStringLiteral("x.qcf"), bytes);
        if (with_data)
            file(QStringLiteral("x.dat"), scan_data::xy_sigma(20.0, 0.05, 120.0));
        return window->open_path(qcf);
    }
    RefinementProgressPanel* start_slow()
    {
        scenario("slow", {{"TSK9_CYCLE_MS", "250"}, {"TSK9_CONVERGE_AT", "6"}});
        RefinementProgressPanel* panel = start();
        EXPECT_NE(panel, nullptr);
        if (panel) {
            EXPECT_TRUE(wait_for([&] { return panel->transcript().contains(QStringLiteral("CYCLE:")); }, 10000));
        }
        return panel;
    }
    static void type_at_end(QcfEditor* editor, const QString& text)
    {
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, text);
    }
    // As another program writes the file: in place, in one go.
    static void rewrite(const QString& path, const QByteArray& bytes)
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    QDockWidget* dock() const { return window->findChild<QDockWidget*>(QStringLiteral("refine_dock")); }
    int questions(const test_support::ScriptedPrompter* asked, const QString& title) const
    {
        int n = 0;
        for (const MessageRequest& request : asked->messages)
            n += request.title == title;
        return n;
    }

    QString qcf;
};

TEST_F(AroundARun, SaveWhileTheRunHoldsTheFileWritesNothingAndAcceptKeepsTheEditsOneUndoAway)
{
    QcfEditor* editor = open(ceria_with_stored_chi2());
    RefinementProgressPanel* panel = start_slow();
    ASSERT_NE(panel, nullptr);
    type_at_end(editor, QStringLiteral("! typed while it ran"));
    const QString typed = editor->file_text();

    // During the run, and after its end until the window is answered.
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "after the end" : "while running");
        if (ended) {
            ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
        }
        const QByteArray on_disk = read_file(qcf);
        EXPECT_FALSE(window->save_current());
        EXPECT_EQ(status(), HELD);
        EXPECT_TRUE(editor->document()->isModified());
        EXPECT_EQ(editor->file_text(), typed);
        EXPECT_EQ(read_file(qcf), on_disk);
    }
    const QByteArray result = read_file(qcf);
    ASSERT_FALSE(result.contains("typed while it ran"));

    // Accept over the edits (answered Yes) loads the result and archives it, the run's own.
    prompter->buttons.push_back(QMessageBox::Yes);
    panel->accept_button->click();
    ASSERT_EQ(window->refinement_window(), nullptr);
    ASSERT_EQ(prompter->messages.last().title, QStringLiteral("Accept refinement"));
    EXPECT_EQ(prompter->messages.last().text,
              QStringLiteral("x.qcf has changes made while Tessorak ran. Accepting loads the refined file into the tab; one Undo there "
                             "brings those changes back, unsaved.\n\nLoad the refined file anyway? No keeps your changes in the tab "
                             "and the refined file on disk."));
    EXPECT_EQ(editor->file_text().toUtf8(), result);
    EXPECT_FALSE(editor->document()->isModified());
    const QList<core::history::Entry> entries = core::history::entries(qcf);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(read_file(entries[0].path), result);
    // One Undo brings the edits back, unsaved; the file is the run's again to save over.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->file_text(), typed);
    EXPECT_TRUE(editor->document()->isModified());
    EXPECT_TRUE(window->save_current());
    EXPECT_EQ(QString::fromUtf8(read_file(qcf)), typed);
}

// Ctrl+Q, or the tab's ×, answered Discard while the program runs: the discarded edits are
// never written, and the file is as it was before the run.
TEST_F(AroundARun, DiscardAtQuitOrCloseLeavesTheFileAsItWasBeforeTheRun)
{
    for (const char* road : {"close_tab", "quit"}) {
        SCOPED_TRACE(road);
        make_window();
        window->settings->setValue(QStringLiteral("tessorak/root"), install.path());
        QcfEditor* editor = open(ceria_with_stored_chi2());
        const QByteArray before = read_file(qcf);
        RefinementProgressPanel* panel = start_slow();
        ASSERT_NE(panel, nullptr);
        type_at_end(editor, QStringLiteral("! thrown away"));
        prompter->buttons.push_back(QMessageBox::Discard);
        if (QLatin1String(road) == QLatin1String("quit")) {
            ASSERT_TRUE(window->close());
        } else {
            ASSERT_TRUE(window->close_tab(0));
            EXPECT_EQ(window->refinement_window(), panel); // the run goes on
            dock()->close();
        }
        EXPECT_EQ(prompter->messages.size(), 1);
        EXPECT_EQ(window->refinement_window(), nullptr);
        EXPECT_EQ(read_file(qcf), before);
        EXPECT_FALSE(wait_for([&] { return read_file(qcf) != before; }, 600));
    }
}

// A run that cannot start for want of its program or of a data file leaves the file on disk,
// and the tab, as they were: the output-format fix and the save come after those looks.
TEST_F(AroundARun, ARunThatCannotStartLeavesTheFileAndTheTabAsTheyWere)
{
    struct Case {
        const char* name;
        bool program;
        bool data;
        const char* title;
    } cases[] = {
        {"no_data_file", true, false, "No data file for this refinement"},
        {"no_program", false, true, "Tessorak not found"},
    };
    QByteArray bytes = read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"));
    // Prf -3: the fix before a run would make it 3.
    bytes.replace("   0   0   1   0   1   0   4   0   0   3  10", "   0   0   1   0   1   0   4   0   0  -3  10");
    ASSERT_TRUE(bytes.contains("  -3  10"));
    const QByteArray path_before = qgetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter->messages.clear();
        QFile::remove(dir.filePath(QStringLiteral("x.dat")));
        QcfEditor* editor = open(bytes, c.data);
        // An edit typed before Run: with the run refused it stays unsaved, as typed.
        type_at_end(editor, QStringLiteral("! mine"));
        const QString typed = editor->file_text();
        if (!c.program) {
            window->settings->setValue(QStringLiteral("tessorak/root"), dir.filePath(QStringLiteral("nowhere")));
            qputenv("PATH", QFile::encodeName(dir.path()));
        }
        window->refine_current();
        qputenv("PATH", path_before);
        window->settings->setValue(QStringLiteral("tessorak/root"), install.path());
        ASSERT_EQ(prompter->messages.size(), 1);
        EXPECT_EQ(prompter->messages[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(window->refinement_window(), nullptr);
        EXPECT_EQ(read_file(qcf), bytes);
        EXPECT_EQ(editor->file_text(), typed);
        EXPECT_TRUE(editor->document()->isModified());
        editor->document()->setModified(false);
        ASSERT_TRUE(window->close_tab(0));
    }
}

TEST_F(AroundARun, AcceptOfAResultAnotherProgramOverwroteArchivesNothing)
{
    QcfEditor* editor = open(ceria_with_stored_chi2());
    const QString before = editor->file_text();
    int result_dialogs = 0;
    prompter->on_exec = [&](QDialog&) {
        ++result_dialogs;
        return int(QDialog::Rejected);
    };
    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    rewrite(qcf, "COMM saved over by another program\n");
    prompter->buttons.push_back(QMessageBox::No); // the reload question that follows
    panel->accept_button->click();
    ASSERT_EQ(window->refinement_window(), nullptr);
    ASSERT_FALSE(prompter->messages.isEmpty());
    EXPECT_EQ(prompter->messages[0].title, QStringLiteral("Accept refinement"));
    EXPECT_EQ(prompter->messages[0].text,
              QStringLiteral("x.qcf changed on disk after Tessorak finished, so it no longer holds this run's result.\n\n"
                             "Nothing was archived, and the tab keeps its text."));
    EXPECT_TRUE(core::history::entries(qcf).isEmpty());
    EXPECT_EQ(editor->file_text(), before);
    // The other program's write is an outside change like any other: the plain question, once.
    EXPECT_TRUE(wait_for([&] { return questions(prompter, QStringLiteral("File changed on disk")) == 1; }));
    EXPECT_FALSE(wait_for([&] { return questions(prompter, QStringLiteral("File changed on disk")) > 1; }, 500));
    EXPECT_EQ(result_dialogs, 0);
    EXPECT_EQ(read_file(qcf), QByteArray("COMM saved over by another program\n"));
    EXPECT_TRUE(window->file_watcher->files().contains(qcf));
}

// Two editors on one file: the second is offered the first one's run as a refinement; the
// first one's Discard then writes back a state the second has seen, which is a plain save of
// another program to it, asked about once, with no result window and no write in return.
TEST_F(AroundARun, TwoEditorsOnOneFileDoNotAnswerEachOthersWrites)
{
    open(ceria_with_stored_chi2());
    const QByteArray before = read_file(qcf);
    int first_results = 0;
    prompter->on_exec = [&](QDialog&) {
        ++first_results;
        return int(QDialog::Rejected);
    };
    test_support::TestWindow other;
    auto scripted = std::make_unique<test_support::ScriptedPrompter>();
    test_support::ScriptedPrompter* other_asked = scripted.get();
    other.set_prompter(std::move(scripted));
    int other_results = 0;
    other_asked->on_exec = [&](QDialog& dialog) {
        if (qobject_cast<RefinementResultDialog*>(&dialog))
            ++other_results;
        return int(QDialog::Accepted);
    };
    QcfEditor* other_tab = other.open_path(qcf);
    ASSERT_NE(other_tab, nullptr);

    RefinementProgressPanel* panel = run_to_end();
    ASSERT_NE(panel, nullptr);
    const QByteArray result = read_file(qcf);
    // The other editor is offered the run's result and accepts it.
    ASSERT_TRUE(wait_for([&] { return other_results == 1 && other_tab->file_text().toUtf8() == result; }, 10000));

    other_asked->buttons.push_back(QMessageBox::Yes);
    panel->cancel_button->click(); // Discard: the first editor's text goes back
    EXPECT_EQ(read_file(qcf), before);
    ASSERT_TRUE(wait_for([&] { return questions(other_asked, QStringLiteral("File changed on disk")) == 1; }, 5000));
    EXPECT_TRUE(wait_for([&] { return other_tab->file_text().toUtf8() == before; }));
    // Nothing goes back and forth: no result window on either side, no further write.
    EXPECT_FALSE(wait_for([&] { return read_file(qcf) != before || first_results > 0 || other_results > 1
                                       || !prompter->messages.isEmpty(); },
                          800));
    EXPECT_EQ(questions(other_asked, QStringLiteral("File changed on disk")), 1);
    // Undo in the other editor brings back the result it had accepted.
    other_tab->undo();
    EXPECT_EQ(other_tab->file_text().toUtf8(), result);
    other_tab->document()->setModified(false);
}

} // namespace

} // namespace saves_around_a_run
