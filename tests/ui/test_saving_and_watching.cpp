// Saving, the watch over open files, the reload question, reloading and the recent files.
#include "window_fixture.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTest>
#include <QTextCursor>
#include <csignal>
#include <filesystem>
#include <utility>
#include <sys/resource.h>

namespace test_saving_and_watching {

using namespace edit_orvel;
using namespace edit_orvel::ui;
using edit_orvel::ui::test_support::read_file;

namespace {

// The line under "!Nph" gives the number of phases, 2 here, and one "Data for PHASE" line with its
// R_Bragg figure stands for each. Cut just before the second such line, the text still announces 2
// phases but holds 1, which is how the tests below make a half-written file.
const QByteArray TWO_PHASES = "COMM two phases\n"
                              "!Nph\n"
                              "   2\n"
                              "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     3.82\n"
                              "Corundum\n"
                              "!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1:     5.10\n"
                              "Silicon\n";

// The two ways of changing a file differ for the watch. rewrite() keeps the same file under the
// path, while replace_by_rename() puts another file in its place, so a watch tied to the old file
// has to be set up anew.
class Files : public test_support::WindowTest {
protected:
    // Rewrites the file in place, as most programs do.
    static void rewrite(const QString& path, const QByteArray& bytes)
    {
        // Closed by its destructor on return, which flushes it, so the bytes are in the file
        // before the caller goes on.
        QFile out(path);
        // ASSERT_TRUE works here because the helper returns void. A failure leaves only the
        // helper: it is reported, but the calling test runs on.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    // Writes a new file beside and renames it over the old one.
    static void replace_by_rename(const QString& path, const QByteArray& bytes)
    {
        const QString beside = path + QStringLiteral(".new");
        rewrite(beside, bytes);
        // std::filesystem::rename replaces an existing target, which QFile::rename refuses to do.
        std::filesystem::rename(beside.toStdString(), path.toStdString());
    }
    // A running total over the recorded messages, so a test that goes through two questions has to
    // expect 2 after the second.
    int reload_questions() const { return int(message_titles().count(QStringLiteral("File changed on disk"))); }
    // Compares strings, not files: the path must be spelled the way the window gave it to the
    // watcher.
    bool watched(const QString& path) const { return window->file_watcher->files().contains(path); }
};

// --- Saving --------------------------------------------------------------------------------

struct SaveCase {
    // Becomes the last part of the test's name, so only letters, digits and underscores will do.
    const char* name;
    // Lines are parted by "\n" on every platform, as in the editor's document; only the written
    // bytes differ.
    QString text;       // the tab's text
    QByteArray written; // what lands on disk on this platform
};

class SaveBytes : public Files, public ::testing::WithParamInterface<SaveCase> {};

// A new tab has no path, so save_current() has to ask for one and takes the answer queued below.
// The bytes are then compared as read, without any line-end translation.
TEST_P(SaveBytes, ANewTabIsWrittenAsUtf8WithThePlatformLineEndAndNothingAddedOrTaken)
{
    QcfEditor* editor = window->new_file();
    editor->setPlainText(GetParam().text);
    // Qt's setPlainText() leaves the document unmodified, so the flag is set by hand. The last
    // check then shows that the save cleared it.
    editor->document()->setModified(true);
    prompter->chosen_files.push_back({dir.filePath(QStringLiteral("doc.qcf"))});
    ASSERT_TRUE(window->save_current());
    EXPECT_EQ(read_file(*editor->absolute_path()), GetParam().written);
    EXPECT_FALSE(editor->document()->isModified());
}

#ifdef Q_OS_WIN
// A macro rather than a constant, so that it joins the literals beside it: "a" EOL "b" is one
// literal, "a\r\nb" here and "a\nb" in the other branch.
#define EOL "\r\n"
#else
#define EOL "\n"
#endif

// A text without a final line feed gets none, and three line ends stay three. In the non-ASCII
// case U+00B2 must become C2 B2, U+207A E2 81 BA and U+2713 E2 9C 93. U+FFFD is an ordinary
// character here and is written as EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Texts, SaveBytes,
    ::testing::Values(SaveCase{"no_final_line_feed", QStringLiteral("a\nb"), QByteArray("a" EOL "b")},
                      SaveCase{"final_line_feed", QStringLiteral("a\nb\n"), QByteArray("a" EOL "b" EOL)},
                      SaveCase{"blank_lines_at_the_end", QStringLiteral("a\n\n\n"), QByteArray("a" EOL EOL EOL)},
                      SaveCase{"empty", QString(), QByteArray()},
                      SaveCase{"non_ascii", QStringLiteral("Fe\u00b2\u207a \u00c5\n\u2713"),
                               QByteArray("Fe\xc2\xb2\xe2\x81\xba \xc3\x85" EOL "\xe2\x9c\x93")},
                      SaveCase{"replacement_character_written_back", QStringLiteral("x\ufffdy"), QByteArray("x\xef\xbf\xbdy")}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Files, ASaveThatFailsHalfWayLeavesTheOldFileWhole)
{
    const QByteArray original = "original text that must survive\n";
    const QString path = file(QStringLiteral("big.qcf"), original);
    QcfEditor* editor = window->open_path(path);
    // 200000 characters against the limit of 4096 bytes set below: the write is bound to hit the
    // limit before the text is out.
    editor->setPlainText(QString(200000, QLatin1Char('x')));
    editor->document()->setModified(true);

    // A file-size limit makes the write fail part of the way through, as a full disk does.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error instead, and that is the failure the save has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays as it was, so an ordinary user may raise
    // the soft limit back afterwards.
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit is back, so the checks and whatever the
    // test run writes next are not cut off at 4096 bytes.
    const bool written = window->save_current();
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_FALSE(written);
    EXPECT_EQ(read_file(path), original);
    EXPECT_EQ(message_titles(), QStringList{QStringLiteral("Could not save file")});
    // The tab stays modified and the path watched, so the user can try the save again and outside
    // changes are still noticed.
    EXPECT_TRUE(editor->document()->isModified());
    EXPECT_TRUE(watched(path));
    // Nothing half-written is left beside it either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("big.qcf")});
}

// The key is read before the save and must be the same after it: whoever holds a key still reaches
// the tab through editor_for_key() although its path has changed. The watch goes the other way and
// follows the path.
TEST_F(Files, SaveAsKeepsTheDocumentKeyAndMovesTheWatch)
{
    const QString first = file(QStringLiteral("first.qcf"), "one\n");
    QcfEditor* editor = window->open_path(first);
    const QString key = MainWindow::document_key(editor);
    const QString second = dir.filePath(QStringLiteral("second.qcf"));
    prompter->chosen_files.push_back({second});

    ASSERT_TRUE(window->save_current_as());
    ASSERT_EQ(prompter->file_requests.size(), 1);
    EXPECT_EQ(prompter->file_requests[0].title, QStringLiteral("Save as"));
    // The dialog starts from the tab's present file, given as a full path, not just from its
    // folder.
    EXPECT_EQ(prompter->file_requests[0].directory, first);
    EXPECT_EQ(prompter->file_requests[0].filter, QStringLiteral("Tessorak QCF (*.qcf);;All files (*)"));
    EXPECT_EQ(MainWindow::document_key(editor), key);
    EXPECT_EQ(window->editor_for_key(key), editor);
    EXPECT_EQ(editor->path(), second);
    EXPECT_EQ(window->tabs->tabText(0), QStringLiteral("second.qcf"));
    EXPECT_EQ(window->tabs->tabToolTip(0), second);
    // No other tab has the first file, so its watch ends with the move. The next test has the
    // opposite case.
    EXPECT_FALSE(watched(first));
    EXPECT_TRUE(watched(second));
    EXPECT_EQ(read_file(second), QByteArray("one\n"));
    // Saving changes nothing in the recent files.
    EXPECT_EQ(window->_recent_files(), QStringList{first});
}

// Opening a path twice gives two tabs, and Save as moves only the current one, the second. A path
// is watched once for all its tabs, so it may be dropped only when the last tab on it goes.
TEST_F(Files, SaveAsAwayFromAFileAnotherTabHasKeepsItsWatch)
{
    const QString shared = file(QStringLiteral("shared.qcf"), "one\n");
    window->open_path(shared);
    window->open_path(shared);
    prompter->chosen_files.push_back({dir.filePath(QStringLiteral("mine.qcf"))});
    ASSERT_TRUE(window->save_current_as());
    EXPECT_TRUE(watched(shared));
    EXPECT_TRUE(watched(dir.filePath(QStringLiteral("mine.qcf"))));
}

TEST_F(Files, AnUntitledTabIsOfferedUntitledQcfAndWatchedOnceSaved)
{
    window->new_file();
    window->current_editor()->setPlainText(QStringLiteral("text"));
    const QString target = dir.filePath(QStringLiteral("named.qcf"));
    prompter->chosen_files.push_back({target});
    ASSERT_TRUE(window->save_current());
    ASSERT_EQ(prompter->file_requests.size(), 1);
    // Without a path there is no folder to offer, only a bare file name.
    EXPECT_EQ(prompter->file_requests[0].directory, QStringLiteral("untitled.qcf"));
    EXPECT_TRUE(watched(target));
    EXPECT_EQ(window->path_label->text(), QDir::toNativeSeparators(dir.path()));
}

// --- Outside changes -----------------------------------------------------------------------

struct OutsideCase {
    const char* name;
    const char* file_name;
};

// Both kinds of file get the plain reload question here, since their texts hold no refinement
// statistics. A control file with statistics on both sides takes another road, shown further down.
class OutsideChange : public Files, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(OutsideChange, AsksToReloadAndYesReplacesTheText)
{
    const QString path = file(QString::fromLatin1(GetParam().file_name), "before\n");
    QcfEditor* editor = window->open_path(path);
    // Queued before the rewrite, because the question is asked and answered while wait_for() lets
    // events run, not at a point the test can step in.
    prompter->buttons.push_back(QMessageBox::Yes);

    // One line ends in "\r\n" and the other in "\n"; both must arrive in the tab as a plain "\n".
    rewrite(path, "after\r\nmore\n");
    ASSERT_TRUE(wait_for([&] { return reload_questions() == 1; }));
    const MessageRequest& asked = prompter->messages.last();
    EXPECT_EQ(asked.text, QStringLiteral("%1 has been changed by another program.\n\nReload it from disk?").arg(QString::fromLatin1(GetParam().file_name)));
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked.default_button, QMessageBox::Yes);
    // Waited for apart from the question: the message is counted when it is asked, while the text
    // is replaced only after the answer.
    EXPECT_TRUE(wait_for([&] { return editor->toPlainText() == QStringLiteral("after\nmore\n"); }));
    EXPECT_FALSE(editor->document()->isModified());
    EXPECT_EQ(status(), QStringLiteral("Reloaded %1 from disk").arg(QString::fromLatin1(GetParam().file_name)));
    // Still watched: the next change is noticed too.
    EXPECT_TRUE(watched(path));
    // The reload of a clean tab is one undo step too: the text it held comes back, unsaved.
    editor->undo();
    // The reload must go in as an edit. Were the text set afresh with setPlainText(), the undo
    // history would be gone and this step would find nothing.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("before\n"));
    EXPECT_TRUE(editor->document()->isModified());
}

TEST_P(OutsideChange, NoKeepsTheTabAsItWasAndTheQuestionNamesUnsavedChanges)
{
    const QString path = file(QString::fromLatin1(GetParam().file_name), "before\n");
    QcfEditor* editor = window->open_path(path);
    // The caret of a freshly opened text is at its start; without this move "typed" would land
    // before "before".
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral("typed"));
    prompter->buttons.push_back(QMessageBox::No);

    rewrite(path, "after\n");
    ASSERT_TRUE(wait_for([&] { return reload_questions() == 1; }));
    EXPECT_EQ(prompter->messages.last().text,
              QStringLiteral("%1 has been changed by another program.\n\nThis tab has unsaved changes, which reloading will "
                             "discard.\n\nReload it from disk?")
                  .arg(QString::fromLatin1(GetParam().file_name)));
    // Gives a reload queued by the answer the chance to run, so the checks below would catch one
    // that comes late.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("before\ntyped"));
    EXPECT_TRUE(editor->document()->isModified());
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutsideChange,
                         ::testing::Values(OutsideCase{"control_file", "job.qcf"}, OutsideCase{"other_file", "job.out"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A control file with fewer phases than it announces is taken as still being written and is read
// again later. Only the complete text is offered, once, and through a result dialog instead of the
// reload question.
TEST_F(Files, AHalfWrittenControlFileIsReadAgainUntilEveryPhaseIsThere)
{
    const QString path = file(QStringLiteral("run.qcf"), TWO_PHASES);
    QcfEditor* editor = window->open_path(path);
    // Both the tab and the file carry statistics: the change is offered as a result.
    int results = 0;
    prompter->on_exec = [&](QDialog&) {
        ++results;
        return int(QDialog::Accepted);
    };

    // The first phase is written, the second follows a moment later.
    const QByteArray half = TWO_PHASES.left(TWO_PHASES.indexOf("!  Data for PHASE number:   2"));
    // Set up before the write, since a spy sees only signals sent after it was made. Waiting for
    // this signal keeps the two writes apart: without it they could merge into one notice and the
    // half file would never be read.
    QSignalSpy changed(window->file_watcher, &QFileSystemWatcher::fileChanged);
    rewrite(path, half);
    ASSERT_TRUE(changed.wait(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(reload_questions(), 0);
    // Built from the full text, not from the half, so both phases are there. The figure goes from
    // 5.10 to 4.75, which makes the file differ from the tab in its statistics too.
    QByteArray whole = TWO_PHASES;
    whole.replace("Silicon", "Silicon refined");
    whole.replace("5.10", "4.75"); // a refinement moves its figures
    rewrite(path, whole);

    ASSERT_TRUE(wait_for([&] { return results == 1; }));
    EXPECT_TRUE(wait_for([&] { return editor->toPlainText() == QString::fromUtf8(whole); }));
    // A wait that is expected to fail runs for its whole time, here 400 ms, in which a second
    // offer from a leftover re-read would show up.
    EXPECT_FALSE(wait_for([&] { return results > 1; }, 400));
    EXPECT_EQ(reload_questions(), 0);
}

TEST_F(Files, ControlFileThatStaysIncompleteIsStillOfferedAfterTheLastReRead)
{
    const QString path = file(QStringLiteral("stuck.qcf"), TWO_PHASES);
    window->open_path(path);
    int results = 0;
    bool noted = false;
    prompter->on_exec = [&](QDialog& dialog) {
        ++results;
        // Looked up by object name while the dialog is being run; after this call it may no longer
        // exist.
        noted = dialog.findChild<QLabel*>(QStringLiteral("mid_write_note")) != nullptr;
        return int(QDialog::Rejected);
    };
    rewrite(path, TWO_PHASES.left(TWO_PHASES.indexOf("!  Data for PHASE number:   2")));
    // 20 re-reads 150 ms apart: no question while they last, one after the last, which
    // says the file may still be mid-write.
    EXPECT_FALSE(wait_for([&] { return results > 0; }, 1500));
    // 20 times 150 ms makes 3000 ms. The 1500 ms above therefore end about half way through the
    // re-reads, and 10 s leave ample room for the offer after the last one.
    EXPECT_TRUE(wait_for([&] { return results == 1; }, 10000));
    EXPECT_TRUE(noted);
}

TEST_F(Files, TheWindowsOwnSaveNeverAsks)
{
    const QString path = file(QStringLiteral("own.qcf"), "one\n");
    QcfEditor* editor = window->open_path(path);
    editor->setPlainText(QStringLiteral("two\n"));
    ASSERT_TRUE(window->save_current());
    // The save changes the file on disk just as another program would. The 600 ms give the watcher
    // time to report it, so the silence shows that the window knew its own write.
    EXPECT_FALSE(wait_for([&] { return !prompter->messages.isEmpty(); }, 600));
    EXPECT_TRUE(watched(path));
}

TEST_F(Files, ASaveFromOneOfTwoTabsOnAFileReloadsTheOtherCleanTabWithoutAQuestion)
{
    const QString path = file(QStringLiteral("twice.qcf"), "one\n");
    QcfEditor* first = window->open_path(path);
    QcfEditor* second = window->open_path(path);
    // save_current() works on the current tab, and the tab opened last is the second one.
    window->tabs->setCurrentWidget(first);
    first->setPlainText(QStringLiteral("saved by the first tab\n"));
    ASSERT_TRUE(window->save_current());

    // The clean second tab follows the save, so its next save cannot write the older text back.
    EXPECT_TRUE(wait_for([&] { return second->toPlainText() == QStringLiteral("saved by the first tab\n"); }));
    EXPECT_FALSE(second->document()->isModified());
    EXPECT_FALSE(wait_for([&] { return !prompter->messages.isEmpty(); }, 800));
    EXPECT_EQ(read_file(path), QByteArray("saved by the first tab\n"));
    EXPECT_TRUE(watched(path));

    // A real outside change afterwards still reaches both tabs.
    rewrite(path, "outside\n");
    // One question for each tab, the hidden one included: the earlier save must not leave either
    // tab taking later changes for the window's own.
    EXPECT_TRUE(wait_for([&] { return reload_questions() == 2; }));
}

TEST_F(Files, AFileReplacedByARenameIsStillWatched)
{
    const QString path = file(QStringLiteral("renamed.out"), "one\n");
    QcfEditor* editor = window->open_path(path);
    prompter->buttons.push_back(QMessageBox::Yes);
    replace_by_rename(path, "two\n");
    ASSERT_TRUE(wait_for([&] { return editor->toPlainText() == QStringLiteral("two\n"); }));
    // The new watch may come a moment after the reload, so it is waited for rather than checked at
    // once.
    EXPECT_TRUE(wait_for([&] { return watched(path); }));

    // A second round, because a path in the watcher's list proves little by itself: only another
    // change that arrives shows that the new file is the one being watched.
    prompter->buttons.push_back(QMessageBox::Yes);
    replace_by_rename(path, "three\n");
    EXPECT_TRUE(wait_for([&] { return editor->toPlainText() == QStringLiteral("three\n"); }));
}

TEST_F(Files, AFileDeletedAndWrittenAnewIsWatchedAgainWhenItReappears)
{
    const QString path = file(QStringLiteral("gone.out"), "one\n");
    QcfEditor* editor = window->open_path(path);
    ASSERT_TRUE(QFile::remove(path));
    // Waits until the watcher has let go of the path. Written earlier, the file could pass for one
    // changed in place, and its coming back would not be tested.
    ASSERT_TRUE(wait_for([&] { return !watched(path); }));
    EXPECT_FALSE(wait_for([&] { return !prompter->messages.isEmpty(); }, 300)); // no question while it is gone
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("one\n"));

    prompter->buttons.push_back(QMessageBox::Yes);
    rewrite(path, "two\n");
    ASSERT_TRUE(wait_for([&] { return watched(path); }));
    EXPECT_TRUE(wait_for([&] { return editor->toPlainText() == QStringLiteral("two\n"); }));
    // Deletion and new file together make one question, not one for each.
    EXPECT_EQ(reload_questions(), 1);

    // And it goes on being watched.
    prompter->buttons.push_back(QMessageBox::Yes);
    rewrite(path, "three\n");
    EXPECT_TRUE(wait_for([&] { return editor->toPlainText() == QStringLiteral("three\n"); }));
}

// A change to a file whose tab is hidden only leaves a mark on that tab, and the question comes
// when the tab is shown. Five writes leave one mark, and the reload reads the file as it is then,
// "5", not as it was at the first notice.
TEST_F(Files, AHiddenTabRewrittenManyTimesAsksOnceWhenShown)
{
    const QString out = file(QStringLiteral("job.out"), "0\n");
    QcfEditor* hidden = window->open_path(out);
    window->open_path(file(QStringLiteral("front.qcf"), "front\n"));
    QSignalSpy changed(window->file_watcher, &QFileSystemWatcher::fileChanged);
    for (int i = 1; i <= 5; ++i) {
        rewrite(out, QByteArray::number(i) + "\n");
        changed.wait(1000); // each write its own notice, as far as the watcher tells them apart
    }
    EXPECT_FALSE(wait_for([&] { return reload_questions() > 0; }, 300));

    prompter->buttons.push_back(QMessageBox::Yes);
    window->tabs->setCurrentWidget(hidden);
    ASSERT_TRUE(wait_for([&] { return reload_questions() == 1; }));
    EXPECT_TRUE(wait_for([&] { return hidden->toPlainText() == QStringLiteral("5\n"); }));
    // Away to front.qcf and back: the mark was used up by the first question, so showing the tab
    // again asks nothing.
    window->tabs->setCurrentIndex(1);
    window->tabs->setCurrentWidget(hidden);
    EXPECT_FALSE(wait_for([&] { return reload_questions() > 1; }, 200));
}

TEST_F(Files, ClosingAHiddenTabForgetsItsDeferredQuestion)
{
    const QString out = file(QStringLiteral("job.out"), "0\n");
    window->open_path(out);
    window->open_path(file(QStringLiteral("front.qcf"), "front\n"));
    QSignalSpy changed(window->file_watcher, &QFileSystemWatcher::fileChanged);
    rewrite(out, "1\n");
    // The notice has to arrive while the tab still exists; otherwise there would be no deferred
    // question for close_tab() to forget.
    ASSERT_TRUE(changed.wait(5000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->close_tab(0));
    EXPECT_FALSE(wait_for([&] { return !prompter->messages.isEmpty(); }, 200));
}

// A prompter whose reload question stays open for a while, as a real box does, while the
// file keeps being rewritten.
class SlowPrompter : public test_support::ScriptedPrompter {
public:
    // Run inside message(), before it answers. It may let events run, which is what could bring up
    // a second question on top of the first.
    std::function<void()> while_open;
    int open = 0;
    // The deepest nesting seen. It stays 1 when questions come one after another and reaches 2 if
    // one is asked before the one before it has returned.
    int most_open = 0;

    QMessageBox::StandardButton message(QWidget* parent, const MessageRequest& request) override
    {
        ++open;
        most_open = std::max(most_open, open);
        // Runs once, for the first question only.
        if (std::function<void()> run = std::exchange(while_open, nullptr))
            run();
        // The base class records the request and takes the next queued answer only now, after the
        // rewrites, so a question still open is not yet in the list of messages.
        const QMessageBox::StandardButton answer = ScriptedPrompter::message(parent, request);
        --open;
        return answer;
    }
};

TEST_F(Files, RewritesWhileTheQuestionIsOpenStackNoFurtherQuestion)
{
    // The raw pointer is taken before the move, as the window owns the prompter afterwards. The
    // fixture's own pointer is then set to the new one, so that its helpers do not read the
    // prompter that was replaced.
    auto slow = std::make_unique<SlowPrompter>();
    SlowPrompter* asker = slow.get();
    window->set_prompter(std::move(slow));
    prompter = asker;

    const QString path = file(QStringLiteral("busy.qcf"), "0\n");
    window->open_path(path);
    QcfEditor* second = window->open_path(path); // two tabs on the file: one question each, in turn
    int round = 0;
    asker->while_open = [&] {
        QSignalSpy changed(window->file_watcher, &QFileSystemWatcher::fileChanged);
        for (int i = 0; i < 3; ++i) {
            // The rounds count 1, 2, 3 and each write replaces the one before, so "3" is what the
            // file holds when the first question is answered.
            rewrite(path, QByteArray::number(++round) + "\n");
            changed.wait(1000); // delivered while the question is open
        }
    };
    // Answers in the order of asking: No for the first tab, Yes for the second. Only the second
    // reloads, which is why its text is the one checked.
    asker->buttons = {QMessageBox::No, QMessageBox::Yes};
    rewrite(path, "first\n");

    ASSERT_TRUE(wait_for([&] { return asker->messages.size() >= 2; }));
    // The three rewrites reached a window with a question open. Any of them kept for later as a
    // question of its own would come up within these 800 ms.
    EXPECT_FALSE(wait_for([&] { return asker->messages.size() > 2; }, 800));
    EXPECT_EQ(asker->most_open, 1);
    EXPECT_EQ(asker->messages.size(), 2);
    // The second question was answered Yes: its tab holds the newest text.
    EXPECT_EQ(second->toPlainText(), QStringLiteral("3\n"));
}

TEST_F(Files, ReloadingPutsTheCaretBackOrAtTheEndOfAShorterText)
{
    const QString path = file(QStringLiteral("caret.out"), "0123456789\n0123456789\n");
    QcfEditor* editor = window->open_path(path);
    QTextCursor cursor = editor->textCursor();
    // The first line takes 11 positions, ten digits and the line end, so 15 is four characters
    // into the second line. The longer text still has that place, and the caret must be there
    // again.
    cursor.setPosition(15);
    editor->setTextCursor(cursor);
    rewrite(path, "0123456789\n0123456789\n0123456789\n");
    window->_reload_from_disk(editor, path);
    EXPECT_EQ(editor->textCursor().position(), 15);

    rewrite(path, "abc");
    window->_reload_from_disk(editor, path);
    // Position 15 is past the end of "abc", whose last caret position is 3, so the caret is held
    // to 3.
    EXPECT_EQ(editor->textCursor().position(), 3);
    EXPECT_TRUE(editor->document()->isUndoAvailable());
}

TEST_F(Files, AFailedReloadWarnsAndLeavesTheTab)
{
    const QString path = file(QStringLiteral("vanish.out"), "kept\n");
    QcfEditor* editor = window->open_path(path);
    editor->insertPlainText(QStringLiteral("edit "));
    // Reloads from a path that does not exist, while the tab's own file stays in place: the read
    // has to succeed before the tab's text is touched.
    window->_reload_from_disk(editor, dir.filePath(QStringLiteral("no-such-file.out")));
    EXPECT_EQ(message_titles(), QStringList{QStringLiteral("Could not reload file")});
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("edit kept\n"));
    EXPECT_TRUE(editor->document()->isModified());
}

// --- Recent files --------------------------------------------------------------------------

// An entry's title as shown: its mnemonic mark dropped, a doubled "&" read as one.
QString shown_title(const QAction* action)
{
    QString text = action->text();
    // The doubled marks are set aside under a character no title holds, since removing every
    // single "&" first would take them as well. "R&&D.qcf" becomes "R", the placeholder, "D.qcf",
    // passes the removal untouched and ends as "R&D.qcf".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

QStringList recent_titles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("--") : shown_title(action));
    return titles;
}

// What the settings file holds on disk, read past the process's own copy of it.
QByteArray settings_on_disk(const QSettings& settings)
{
    // QSettings objects on the same file share their values within a process, so a second one
    // would show a change before it is written. Reading the file itself does not.
    QFile f(settings.fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(Files, TheRecentListReachesTheSettingsFileAndLaterSettingsStillDo)
{
    const QString first = file(QStringLiteral("first_on_disk.qcf"), "x\n");
    const QString second = file(QStringLiteral("second_on_disk.qcf"), "x\n");
    window->open_path(first);
    window->open_path(second);
    EXPECT_EQ(window->_recent_files(), (QStringList{second, first}));
    // QSettings writes its changes out later, from the event loop. qWaitFor() keeps events running
    // while it looks at the file again and again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray on_disk = settings_on_disk(*window->settings);
            return on_disk.contains("second_on_disk.qcf") && on_disk.contains("first_on_disk.qcf");
        },
        10000));
    // A setting of any other kind is written as it always was.
    window->settings->setValue(QStringLiteral("test/later"), QStringLiteral("written-later"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings_on_disk(*window->settings).contains("written-later"); }, 10000));
    window->recent_menu->actions().last()->trigger(); // Clear Recent Files
    EXPECT_TRUE(QTest::qWaitFor([&] { return !settings_on_disk(*window->settings).contains("first_on_disk.qcf"); }, 10000));
    EXPECT_TRUE(window->_recent_files().isEmpty());
}

TEST_F(Files, RecentFilesKeepTheTenNewestWithoutRepeats)
{
    QStringList opened;
    for (int i = 1; i <= 11; ++i)
        opened << file(QStringLiteral("f%1.qcf").arg(i), "x\n");
    for (const QString& path : opened)
        window->open_path(path);
    QStringList expected;
    // Newest first: f11 down to f2. The eleventh file pushed out f1, which is opened[0].
    for (int i = 10; i >= 1; --i)
        expected << opened[i];
    EXPECT_EQ(window->_recent_files(), expected);
    // A separate settings object with the same names finds the list, so it is stored under
    // "recent/files" and not just held by the window.
    EXPECT_EQ(QSettings(QStringLiteral("Tessorak"), QStringLiteral("Tessorak Editor")).value(QStringLiteral("recent/files")).toStringList(),
              expected);

    // opened[5] is f6.qcf, already in the list. Opening it again moves it to the front, and the
    // list stays at ten.
    window->open_path(opened[5]);
    expected.removeAll(opened[5]);
    expected.prepend(opened[5]);
    EXPECT_EQ(window->_recent_files(), expected);

    const QStringList titles = recent_titles(window->recent_menu);
    // Ten files, a separator and the clearing entry.
    ASSERT_EQ(titles.size(), 12);
    EXPECT_EQ(titles.first(), QStringLiteral("f6.qcf"));
    // The title shows only the file name; the full path, which tells two files of one name apart,
    // is in the status tip.
    EXPECT_EQ(window->recent_menu->actions().first()->statusTip(), opened[5]);
    EXPECT_EQ(titles.mid(10), (QStringList{QStringLiteral("--"), QStringLiteral("Clear Recent Files")}));
}

TEST_F(Files, RecentMenuOpensEntriesAndClears)
{
    EXPECT_EQ(recent_titles(window->recent_menu), QStringList{QStringLiteral("(No recent files)")});
    EXPECT_FALSE(window->recent_menu->actions().first()->isEnabled());

    const QString path = file(QStringLiteral("again.qcf"), "x\n");
    window->open_path(path);
    // With no tab left, the one counted below can only come from the menu entry.
    ASSERT_TRUE(window->close_tab(0));
    window->recent_menu->actions().first()->trigger();
    ASSERT_TRUE(wait_for([&] { return window->tabs->count() == 1; }));
    EXPECT_EQ(window->current_editor()->path(), path);

    window->recent_menu->actions().last()->trigger(); // Clear Recent Files
    ASSERT_TRUE(wait_for([&] { return window->_recent_files().isEmpty(); }));
    EXPECT_TRUE(window->_recent_files().isEmpty());
    EXPECT_EQ(recent_titles(window->recent_menu), QStringList{QStringLiteral("(No recent files)")});
}

TEST_F(Files, AMissingRecentFileWarnsAndStaysListed)
{
    const QString path = file(QStringLiteral("soon-gone.qcf"), "x\n");
    window->open_path(path);
    window->close_tab(0);
    QFile::remove(path);
    window->recent_menu->actions().first()->trigger();
    ASSERT_TRUE(wait_for([&] { return !prompter->messages.isEmpty(); }));
    EXPECT_EQ(message_titles(), QStringList{QStringLiteral("Could not open file")});
    // A failed open does not drop the entry, so a file that is only away for a while can still be
    // opened from the menu later.
    EXPECT_EQ(window->_recent_files(), QStringList{path});
}

TEST(RecentFilesStore, OnePlainPathIsOneEntry)
{
    // No fixture here: the setting has to be in place before the window is made, and the reset
    // keeps the entries of earlier tests out of it.
    test_support::reset_settings();
    const QString stored = QDir::temp().filePath(QStringLiteral("one.qcf"));
    // Stored as one string, not as a list. It must be read as a list of one path.
    QSettings(QStringLiteral("Tessorak"), QStringLiteral("Tessorak Editor")).setValue(QStringLiteral("recent/files"), stored);
    test_support::TestWindow window;
    EXPECT_EQ(window._recent_files(), QStringList{stored});
    // The one file, the separator and the clearing entry.
    ASSERT_EQ(recent_titles(window.recent_menu).size(), 3);
    EXPECT_EQ(shown_title(window.recent_menu->actions().first()), QStringLiteral("one.qcf"));

    // Set while the window is already open: _recent_files() has to follow the stored value, and an
    // empty one means no files rather than one entry without a name.
    QSettings(QStringLiteral("Tessorak"), QStringLiteral("Tessorak Editor")).setValue(QStringLiteral("recent/files"), QString());
    EXPECT_TRUE(window._recent_files().isEmpty());
}

} // namespace

} // namespace test_saving_and_watching
