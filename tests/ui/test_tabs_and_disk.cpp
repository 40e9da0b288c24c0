// What the disk holds and what the tabs hold stay true to each other: reloads that can be
// undone, restored and deleted files, empty files, and two tabs of one file, also while a
// staged run writes it. A second writer is always a plain write, removal or copy.
#include "window_fixture.h"
#include "scan_data.h"

#include "core/text.h"
#include "ui/dialogs/refinement_strategy_dialog.h"
#include "ui/run/refinement_progress_panel.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

using namespace edit_orvel;
using namespace edit_orvel::ui;
using test_support::read_file;

namespace tabs_and_disk {
namespace {

// Drives one editor window against files that the test itself rewrites, empties, deletes, renames
// or copies, and checks the text, modified mark, tab title and questions that follow. A test opens
// a file through the fixture's window, queues the answer a message box will get, changes the disk,
// then waits for the window to notice. Answers have to be queued before the change, since the
// question comes up while the test is waiting. Counting and finding questions goes by the title
// held here, so boxes with other titles, such as the one about unsaved changes, are left out. The
// last group repeats this with a stepwise run writing the file that two tabs show.
const QString CHANGED = QStringLiteral("File changed on disk");

class TabsAndDisk : public test_support::WindowTest {
protected:
    // As another program writes a file in place (and as `cp` copies one over it).
    static void rewrite(const QString& path, const QByteArray& bytes)
    {
        // Truncating comes first and the bytes follow, so for a moment the file is empty. The
        // destructor flushes and closes it, which means the new content is complete once this
        // helper returns.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    // The overwrite question of a save bears the same title as the reload question, so both are
    // counted here.
    int questions() const { return int(message_titles().count(CHANGED)); }
    const MessageRequest* last_question() const
    {
        // Searches backwards so that the newest question is found even when boxes with other
        // titles came later. The pointer leads into the prompter's own list, so use it before more
        // messages arrive. It is null when nothing was asked, which is why the tests wait for a
        // count first.
        for (qsizetype i = prompter->messages.size() - 1; i >= 0; --i)
            if (prompter->messages[i].title == CHANGED)
                return &prompter->messages[i];
        return nullptr;
    }
    static void type_at_end(QcfEditor* editor, const QString& text)
    {
        // Real key events are sent rather than text being set, so the document becomes modified
        // and gains undo steps as it would for a user.
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, text);
    }
    static void undo(QcfEditor* editor) { QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier); }
    QString title_of(QcfEditor* editor) const { return window->_tab_title_of(editor); }
    bool save(QcfEditor* editor)
    {
        // Saving acts on the current tab, so the editor is brought to the front first. This moves
        // the view, which matters to tests that check which tab is current. The result is false
        // when the user declines to overwrite.
        window->_owning_tabs(editor)->setCurrentWidget(editor);
        return window->save_current();
    }
};

// --- Reloading never destroys unsaved work ---------------------------------------------------

struct FileKind {
    // Becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    const char* file_name;
};

// Runs each test once for a control file and once for another file, because both kinds have to ask
// and undo alike.
class ReloadOverEdits : public TabsAndDisk, public ::testing::WithParamInterface<FileKind> {};

TEST_P(ReloadOverEdits, DefaultsToKeepingTheEditsAndYesCanBeUndone)
{
    // The bare name is kept because the tab title is compared with it, with and without the star.
    const QString name = QString::fromLatin1(GetParam().file_name);
    const QString path = file(name, "before\n");
    QcfEditor* editor = window->open_path(path);
    type_at_end(editor, QStringLiteral("typed"));
    prompter->buttons.push_back(QMessageBox::Yes);

    rewrite(path, "after\n");
    ASSERT_TRUE(wait_for([&] { return questions() == 1; }));
    // Enter keeps the edits.
    EXPECT_EQ(last_question()->default_button, QMessageBox::No);
    EXPECT_EQ(last_question()->buttons, QMessageBox::Yes | QMessageBox::No);
    // The question is recorded before the answer takes effect, so the new text needs a wait of its
    // own.
    ASSERT_TRUE(wait_for([&] { return editor->toPlainText() == QStringLiteral("after\n"); }));
    EXPECT_FALSE(editor->document()->isModified());
    EXPECT_EQ(title_of(editor), name);

    // One Undo brings the edits back, marked unsaved again; Redo takes the file once more.
    undo(editor);
    // The typed word follows the newline that ended the file, giving "before\ntyped". Getting it
    // back in one step shows that the reload went on the undo stack as a single edit instead of
    // clearing the stack.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("before\ntyped"));
    EXPECT_TRUE(editor->document()->isModified());
    EXPECT_EQ(title_of(editor), name + QStringLiteral("*"));
    editor->redo();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("after\n"));
    // The unmodified state now belongs to the reloaded text, so stepping back to the edits sets
    // the mark and stepping forward clears it.
    EXPECT_FALSE(editor->document()->isModified());
}

// Nothing is typed and no answer is queued: only the default button is of interest, and it has to
// differ from that of a tab with edits.
TEST_P(ReloadOverEdits, ACleanTabKeepsYesTheDefault)
{
    const QString path = file(QString::fromLatin1(GetParam().file_name), "before\n");
    window->open_path(path);
    rewrite(path, "after\n");
    ASSERT_TRUE(wait_for([&] { return questions() == 1; }));
    EXPECT_EQ(last_question()->default_button, QMessageBox::Yes);
}

// The parameters also reach the test below, since GoogleTest expands a suite when it starts up and
// not at this line.
INSTANTIATE_TEST_SUITE_P(Kinds, ReloadOverEdits,
                         ::testing::Values(FileKind{"control_file", "job.qcf"}, FileKind{"other_file", "job.out"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_P(ReloadOverEdits, AReloadThatWouldEmptyTheTabDefaultsToNoAndYesCanBeUndone)
{
    const QString name = QString::fromLatin1(GetParam().file_name);
    const QString path = file(name, "before\n");
    QcfEditor* editor = window->open_path(path);
    prompter->buttons.push_back(QMessageBox::Yes);
    rewrite(path, QByteArray());
    // A control file emptied is read again for a while first: a rewrite in place begins so.
    ASSERT_TRUE(wait_for([&] { return questions() == 1; }, 8000));
    // Another program emptied the file: Enter keeps the text, though the tab is clean.
    EXPECT_EQ(last_question()->default_button, QMessageBox::No);
    EXPECT_EQ(last_question()->text, QStringLiteral("%1 has been changed by another program.\n\nThe file is empty now: reloading "
                                                    "empties the tab.\n\nReload it from disk?")
                                         .arg(name));
    ASSERT_TRUE(wait_for([&] { return editor->toPlainText().isEmpty(); }));
    EXPECT_FALSE(editor->document()->isModified());
    // The tab was clean before the reload, yet the restored text counts as unsaved, because the
    // file on disk is now empty and no longer matches it.
    undo(editor);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("before\n"));
    EXPECT_TRUE(editor->document()->isModified());
}

// --- Save never overwrites what it has not seen ----------------------------------------------

struct OverwriteCase {
    const char* name;
    QMessageBox::StandardButton answer;
};

// Both answers go through the same steps up to the second question. Only the state of the file and
// the tab afterwards differs.
class SaveOverAChangedFile : public TabsAndDisk, public ::testing::WithParamInterface<OverwriteCase> {};

// The tab was asked to reload and said No; another editor's save is on disk. Save asks first,
// and only Yes writes over it.
TEST_P(SaveOverAChangedFile, AsksFirstWithNoTheDefault)
{
    const QString path = file(QStringLiteral("job.qcf"), "COMM job\n");
    QcfEditor* editor = window->open_path(path);
    type_at_end(editor, QStringLiteral("! mine"));
    // Answers the reload question. The answer for the save is queued only after this one has been
    // used, so the two cannot be mixed up.
    prompter->buttons.push_back(QMessageBox::No);
    rewrite(path, "COMM job\n! the other editor's\n");
    ASSERT_TRUE(wait_for([&] { return questions() == 1; }));

    prompter->buttons.push_back(GetParam().answer);
    // The save reports success only if it wrote the file, so answering No has to give false.
    EXPECT_EQ(save(editor), GetParam().answer == QMessageBox::Yes);
    ASSERT_EQ(questions(), 2);
    EXPECT_EQ(last_question()->text, QStringLiteral("job.qcf changed on disk since this tab loaded or saved it; overwrite it?\n\n"
                                                    "No keeps both: the file as the other program left it, and your text unsaved in the tab."));
    EXPECT_EQ(last_question()->buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(last_question()->default_button, QMessageBox::No);
    if (GetParam().answer == QMessageBox::Yes) {
        // The tab's text replaces the file as a whole. Nothing is merged, so the other editor's
        // line is gone.
        EXPECT_EQ(read_file(path), QByteArray("COMM job\n! mine"));
        EXPECT_FALSE(editor->document()->isModified());
        // Saved over once, the file is the tab's again: the next save asks nothing.
        type_at_end(editor, QStringLiteral("!"));
        EXPECT_TRUE(save(editor));
        EXPECT_EQ(questions(), 2);
    } else {
        // Declining leaves both versions untouched, and the tab stays modified so that its text is
        // still guarded when it is closed.
        EXPECT_EQ(read_file(path), QByteArray("COMM job\n! the other editor's\n"));
        EXPECT_TRUE(editor->document()->isModified());
        EXPECT_EQ(editor->toPlainText(), QStringLiteral("COMM job\n! mine"));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SaveOverAChangedFile,
                         ::testing::Values(OverwriteCase{"overwrite", QMessageBox::Yes}, OverwriteCase{"keep", QMessageBox::No}),
                         [](const auto& row) { return std::string(row.param.name); });

// A rename leaves the content on disk under another name, but the tab follows the path and not the
// file, so it is treated like a deletion.
TEST_F(TabsAndDisk, AFileRenamedAwayIsNoLongerAtItsPath)
{
    const QString path = file(QStringLiteral("moved.qcf"), "COMM moved\n");
    QcfEditor* editor = window->open_path(path);
    ASSERT_TRUE(QFile::rename(path, dir.filePath(QStringLiteral("elsewhere.qcf"))));
    // The star comes along with the gone mark although nothing was typed, because the tab now
    // holds text that its path no longer has.
    ASSERT_TRUE(wait_for([&] { return title_of(editor) == QStringLiteral("moved.qcf (gone)*"); }));
    EXPECT_EQ(status(), QStringLiteral("moved.qcf is no longer at %1: another program deleted, renamed or moved it. Its text is only "
                                       "in its tab now: save it to keep it.")
                            .arg(QDir::toNativeSeparators(dir.path())));
    EXPECT_FALSE(status().contains(QStringLiteral("deleted by")));
    // Saved again, it is back at its path, and nothing asks about the copy elsewhere.
    EXPECT_TRUE(save(editor));
    // The save brings the file back without the overwrite question, since there is nothing at the
    // path to lose.
    EXPECT_EQ(read_file(path), QByteArray("COMM moved\n"));
    EXPECT_TRUE(prompter->messages.isEmpty());
}

// --- Every change on disk is seen ------------------------------------------------------------

TEST_F(TabsAndDisk, AFileCopiedBackToWhatTheEditorSavedIsAChangeAndTheNextSaveKeepsIt)
{
    const QString path = file(QStringLiteral("job.qcf"), "COMM job\n");
    QcfEditor* editor = window->open_path(path);
    type_at_end(editor, QStringLiteral(" S"));
    ASSERT_TRUE(save(editor));
    // Read back from disk instead of spelled out, so the later comparisons use exactly the bytes
    // that the editor wrote.
    const QByteArray saved = read_file(path);
    const QString copy = file(QStringLiteral("saved-copy.qcf"), saved);

    prompter->buttons.push_back(QMessageBox::Yes);
    // The text differs from the saved one in its last letter only, T for S, so the length gives no
    // hint of the change.
    rewrite(path, "COMM job\n T");
    ASSERT_TRUE(wait_for([&] { return editor->toPlainText() == QStringLiteral("COMM job\n T"); }));
    ASSERT_EQ(questions(), 1);

    // Another program copies the saved file back: the bytes the editor last wrote.
    prompter->buttons.push_back(QMessageBox::Yes);
    // These bytes equal the editor's own last save. If the window knew its own writes by content
    // alone, it would take this for one of them and miss the change.
    rewrite(path, read_file(copy));
    ASSERT_TRUE(wait_for([&] { return questions() == 2; }));
    ASSERT_TRUE(wait_for([&] { return editor->toPlainText() == QString::fromUtf8(saved); }));
    EXPECT_FALSE(editor->document()->isModified());
    // The tab now shows the copied text, so saving it must neither ask again nor bring back the T.
    ASSERT_TRUE(save(editor));
    EXPECT_EQ(read_file(path), saved);
}

TEST_F(TabsAndDisk, AZeroByteFileOpensClean)
{
    for (const char* name : {"empty.qcf", "empty.out"}) {
        SCOPED_TRACE(name);
        QcfEditor* editor = window->open_path(file(QString::fromLatin1(name), QByteArray()));
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->toPlainText().isEmpty());
        EXPECT_FALSE(editor->document()->isModified());
        EXPECT_EQ(title_of(editor), QString::fromLatin1(name));
    }
    // Closing them asks nothing.
    EXPECT_TRUE(window->close_tab(1));
    EXPECT_TRUE(window->close_tab(0));
    EXPECT_TRUE(prompter->messages.isEmpty());
}

// A file deleted by another program: the tab says so and holds unsaved work.
class DeletedFile : public TabsAndDisk {
protected:
    // Returns only after the window has noticed the deletion, so tests start from a marked tab. It
    // uses EXPECT because GoogleTest's ASSERT macros need a function that returns void.
    QcfEditor* open_and_delete()
    {
        path = file(QStringLiteral("gone.qcf"), "only copy\n");
        QcfEditor* editor = window->open_path(path);
        EXPECT_TRUE(QFile::remove(path));
        EXPECT_TRUE(wait_for([&] { return title_of(editor) == QStringLiteral("gone.qcf (gone)*"); }));
        return editor;
    }
    // Empty until open_and_delete has run, so call that before using it.
    QString path;
};

TEST_F(DeletedFile, TheTabIsMarkedAndCountsAsUnsaved)
{
    QcfEditor* editor = open_and_delete();
    EXPECT_TRUE(editor->document()->isModified());
    EXPECT_EQ(status(), QStringLiteral("gone.qcf is no longer at %1: another program deleted, renamed or moved it. Its text is only "
                                       "in its tab now: save it to keep it.")
                            .arg(QDir::toNativeSeparators(dir.path())));
    EXPECT_TRUE(window->path_label->text().endsWith(QStringLiteral("(file gone: deleted, renamed or moved)")));
    EXPECT_TRUE(prompter->messages.isEmpty()); // no question while it is gone
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("only copy\n"));
}

// The tab was never edited, so the question on closing comes from the deletion alone. Answering
// Save has to create the file anew before the tab goes.
TEST_F(DeletedFile, ClosingTheTabAsksAndSaveWritesItBack)
{
    open_and_delete();
    prompter->buttons.push_back(QMessageBox::Save);
    ASSERT_TRUE(window->close_tab(0));
    ASSERT_EQ(message_titles(), QStringList{QStringLiteral("Unsaved changes")});
    EXPECT_EQ(read_file(path), QByteArray("only copy\n"));
    EXPECT_EQ(window->tabs->count(), 0);
}

TEST_F(DeletedFile, QuittingAsksAndCancelKeepsTheWindowAndTheTab)
{
    open_and_delete();
    prompter->buttons.push_back(QMessageBox::Cancel);
    // The close call returns false when the window refuses to close, which is how Cancel shows
    // here.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(message_titles(), QStringList{QStringLiteral("Unsaved changes")});
    EXPECT_EQ(window->tabs->count(), 1);
    // Cancel must not write anything either, so the file is still absent.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(DeletedFile, AFileThatComesBackAsItWasLeavesTheTabCleanAgain)
{
    QcfEditor* editor = open_and_delete();
    rewrite(path, "only copy\n");
    // Both the gone mark and the star have to go: the content matches what the tab loaded, so
    // nothing is unsaved any more.
    ASSERT_TRUE(wait_for([&] { return title_of(editor) == QStringLiteral("gone.qcf"); }));
    EXPECT_FALSE(editor->document()->isModified());
    // This wait is meant to run out. The full 400 milliseconds pass, giving a late question time
    // to show up before its absence is accepted.
    EXPECT_FALSE(wait_for([&] { return !prompter->messages.isEmpty(); }, 400));
    EXPECT_FALSE(window->path_label->text().contains(QStringLiteral("deleted")));
    // And it is watched again: a later change is seen.
    rewrite(path, "changed later\n");
    EXPECT_TRUE(wait_for([&] { return questions() == 1; }));
}

// The star on a tab whose file is gone must not pass for typed edits, or the question would
// default to No here.
TEST_F(DeletedFile, AFileThatComesBackChangedIsAskedAboutAsAnyChange)
{
    QcfEditor* editor = open_and_delete();
    prompter->buttons.push_back(QMessageBox::Yes);
    rewrite(path, "someone else's\n");
    ASSERT_TRUE(wait_for([&] { return questions() == 1; }));
    // The tab was clean before the file went: the question of a clean tab.
    EXPECT_EQ(last_question()->default_button, QMessageBox::Yes);
    EXPECT_TRUE(wait_for([&] { return editor->toPlainText() == QStringLiteral("someone else's\n"); }));
    EXPECT_EQ(title_of(editor), QStringLiteral("gone.qcf"));
}

TEST_F(DeletedFile, EditsMadeWhileTheFileWasGoneStayUnsavedWhenItComesBack)
{
    QcfEditor* editor = open_and_delete();
    type_at_end(editor, QStringLiteral("more"));
    rewrite(path, "only copy\n");
    // The gone mark is dropped but the star stays, because "more" was typed and is not on disk.
    // The file itself is as the tab loaded it, so there is nothing to ask about.
    ASSERT_TRUE(wait_for([&] { return title_of(editor) == QStringLiteral("gone.qcf*"); }));
    EXPECT_TRUE(editor->document()->isModified());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("only copy\nmore"));
    EXPECT_FALSE(wait_for([&] { return !prompter->messages.isEmpty(); }, 400));
}

// --- Two tabs of one file stay true to each other --------------------------------------------

const QByteArray BOX_LIMITS_BEFORE = "COMM two tabs\n"
                                     "!Nre\n"
                                     "   2\n"
                                     "a 1 2\n"
                                     "b 3 4\n";

TEST_F(TabsAndDisk, ASaveFromOneTabReloadsTheOtherCleanTabSoItsNextSaveKeepsTheEdit)
{
    const QString path = file(QStringLiteral("twice.qcf"), BOX_LIMITS_BEFORE);
    QcfEditor* first = window->open_path(path);
    // Opening the same path again gives a second tab with a document of its own, so each tab has
    // its own text and modified state.
    QcfEditor* second = window->open_path(path);
    // A box limit added and saved in the second tab.
    QStringList lines = core::text::split_lines(second->file_text());
    // Row 2 is the count below "!Nre". It goes from 2 to 3 to match the row added next.
    lines[2] = QStringLiteral("   3");
    // Rows 3 and 4 are "a 1 2" and "b 3 4", so index 5 puts the new row straight after them.
    lines.insert(5, QStringLiteral("c 5 6"));
    window->_replace_text(second, lines);
    ASSERT_TRUE(save(second));
    const QByteArray saved = read_file(path);

    // Without this reload the first tab would still hold the count of 2, and its next save would
    // wipe out the added row.
    ASSERT_TRUE(wait_for([&] { return first->file_text() == QString::fromUtf8(saved); }));
    EXPECT_FALSE(first->document()->isModified());
    EXPECT_TRUE(prompter->messages.isEmpty()); // silently
    EXPECT_EQ(window->tabs->currentWidget(), second); // the view stays where the user is

    // One character typed in the first tab and saved keeps the second tab's box limit.
    window->tabs->setCurrentWidget(first);
    // The character goes in at the very start, away from the rows the other tab changed, so both
    // edits can be told apart in the saved file.
    first->moveCursor(QTextCursor::Start);
    QTest::keyClicks(first, QStringLiteral("!"));
    ASSERT_TRUE(save(first));
    const QString on_disk = QString::fromUtf8(read_file(path));
    EXPECT_TRUE(on_disk.contains(QStringLiteral("c 5 6")));
    // The count is checked along with the row, since one without the other would leave the block
    // inconsistent.
    EXPECT_TRUE(on_disk.contains(QStringLiteral("!Nre\n   3\n")));
    // And the second tab, clean, follows that save in turn.
    EXPECT_TRUE(wait_for([&] { return second->file_text() == on_disk; }));
    EXPECT_TRUE(prompter->messages.isEmpty());
}

struct OtherTabCase {
    const char* name;
    QMessageBox::StandardButton answer;
};

// The parameter is the answer given in the first tab, which holds edits while the second tab
// saves.
class SaveWhileTheOtherTabHoldsEdits : public TabsAndDisk, public ::testing::WithParamInterface<OtherTabCase> {};

TEST_P(SaveWhileTheOtherTabHoldsEdits, AsksTheQuestionOfATabWithEdits)
{
    const QString path = file(QStringLiteral("twice.qcf"), "one\n");
    QcfEditor* first = window->open_path(path);
    QcfEditor* second = window->open_path(path);
    window->tabs->setCurrentWidget(first);
    type_at_end(first, QStringLiteral("mine"));
    // Queued before the save, since the question can come up as soon as the file has been written.
    prompter->buttons.push_back(GetParam().answer);

    window->tabs->setCurrentWidget(second);
    second->setPlainText(QStringLiteral("saved by the second tab\n"));
    ASSERT_TRUE(save(second));
    ASSERT_TRUE(wait_for([&] { return questions() == 1; }));
    EXPECT_EQ(last_question()->default_button, QMessageBox::No);
    // The wording shows that the question is about the first tab. The second has just been saved
    // and has no unsaved changes.
    EXPECT_TRUE(last_question()->text.contains(QStringLiteral("This tab has unsaved changes")));
    // Only the tab with edits is asked, and only once, whatever notices follow.
    EXPECT_FALSE(wait_for([&] { return questions() > 1; }, 500));
    // Whatever the first tab answers, the file keeps what the second tab saved: keeping edits must
    // not write them out.
    EXPECT_EQ(read_file(path), QByteArray("saved by the second tab\n"));

    if (GetParam().answer == QMessageBox::Yes) {
        EXPECT_EQ(first->toPlainText(), QStringLiteral("saved by the second tab\n"));
        EXPECT_FALSE(first->document()->isModified());
        // A reload caused by another tab has to be undoable just like one caused by another
        // program.
        undo(first);
        EXPECT_EQ(first->toPlainText(), QStringLiteral("one\nmine"));
        EXPECT_TRUE(first->document()->isModified());
    } else {
        EXPECT_EQ(first->toPlainText(), QStringLiteral("one\nmine"));
        EXPECT_TRUE(first->document()->isModified());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SaveWhileTheOtherTabHoldsEdits,
                         ::testing::Values(OtherTabCase{"reload", QMessageBox::Yes}, OtherTabCase{"keep", QMessageBox::No}),
                         [](const auto& row) { return std::string(row.param.name); });

// A staged run while a second tab shows the same file.
const QString ZERO = QStringLiteral("Background & global (Pattern 1)/Zero");
// These paths have to match the dialog's tree labels letter for letter, joined as leaf_path joins
// them, or the lookup fails.
const QString SCALE = QStringLiteral("Phase 1/Profile (Pattern 1)/Scale");
const QString CELL_A = QStringLiteral("Phase 1/Profile (Pattern 1)/a");

// Climbs from the leaf to the top of the tree and puts each label in front, so "Scale" under
// "Profile (Pattern 1)" under "Phase 1" gives "Phase 1/Profile (Pattern 1)/Scale". The climb ends
// at the invalid parent of a top row.
QString leaf_path(const RefinementStrategyDialog& dialog, int group)
{
    QStringList parts;
    for (QModelIndex i = dialog.leaf_index(group); i.isValid(); i = i.parent())
        parts.prepend(i.data().toString());
    return parts.join(QLatin1Char('/'));
}

// Finds the group number by comparing full paths, because a label alone, such as "a", need not be
// unique in the tree.
int leaf(const RefinementStrategyDialog& dialog, const QString& path)
{
    for (int g = 0; g < dialog.groups().size(); ++g)
        if (leaf_path(dialog, g) == path)
            return g;
    // Records the failure with the missing path but does not stop the test, so the caller goes on
    // with -1.
    ADD_FAILURE() << "no leaf " << path.toStdString();
    return -1;
}

struct DuplicateCase {
    const char* name;
    bool duplicate_edited;
};

// Sets up a small install folder whose program is a link to the one named at build time, then
// points the window's settings at it. The parameter says whether the second tab holds edits while
// the run goes on.
class StagedRunWithADuplicateTab : public TabsAndDisk, public ::testing::WithParamInterface<DuplicateCase> {
protected:
    void SetUp() override
    {
        // The base has to go first, since the window and its settings are used below.
        TabsAndDisk::SetUp();
        // The folder has to exist before the link, because creating a link does not create its
        // parent folders.
        ASSERT_TRUE(QDir(install.path()).mkpath(QStringLiteral("bin")));
        ASSERT_TRUE(QFile::link(QStringLiteral(EDIT_ORVEL_TSK9), QDir(install.path()).filePath(QStringLiteral("bin/tsk9"))));
        window->settings->setValue(QStringLiteral("tessorak/root"), install.path());
        // Slow enough that every step writes the file while the other tab watches it.
        qputenv("TSK9_SCENARIO", "slow");
        qputenv("TSK9_CYCLE_MS", "120");
    }
    void TearDown() override
    {
        // Environment variables belong to the whole process, so without this later tests would run
        // with the slow scenario too.
        qunsetenv("TSK9_SCENARIO");
        qunsetenv("TSK9_CYCLE_MS");
        TabsAndDisk::TearDown();
    }
    // Removed from disk along with the fixture object, which happens after TearDown has finished.
    QTemporaryDir install;
};

TEST_P(StagedRunWithADuplicateTab, HearsOfTheRunOnceWhenItEndsAndNeverTakesTheView)
{
    const QString qcf = file(QStringLiteral("x.qcf"), read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf")));
    // Written beside the control file under the same base name. The path it returns is not needed.
    file(QStringLiteral("x.dat"), scan_data::xy_sigma(20.0, 0.05, 120.0));
    QcfEditor* running = window->open_path(qcf);
    QcfEditor* duplicate = window->open_path(qcf);
    if (GetParam().duplicate_edited)
        type_at_end(duplicate, QStringLiteral("! a note"));
    // Taken after the optional note is typed, so it holds the exact text the tab must still show
    // at the end of the run.
    const QString duplicate_text = duplicate->file_text();
    window->tabs->setCurrentWidget(running);
    // Called while the strategy dialog is being executed, in place of a user. The cast to a
    // reference throws if any other dialog turns up.
    prompter->on_exec = [&](QDialog& d) {
        auto& dialog = dynamic_cast<RefinementStrategyDialog&>(d);
        // Builds three steps: Scale and Zero first, then the cell length "a" as well, then the
        // same without Zero. This is where the "3 / 3" awaited below comes from.
        dialog.add_groups({leaf(dialog, SCALE), leaf(dialog, ZERO)});
        dialog.new_step();
        dialog.add_groups({leaf(dialog, CELL_A)});
        dialog.new_step();
        dialog.remove_groups({leaf(dialog, ZERO)});
        return int(QDialog::Accepted);
    };
    window->edit_refinement_strategy();
    ASSERT_TRUE(running->refinement_strategy);
    prompter->on_exec = nullptr;
    // Created only after the run's tab was made current, so that switch is not counted and the
    // expected number is zero.
    QSignalSpy switched(window->tabs, &QTabWidget::currentChanged);

    window->refine_current();
    RefinementProgressPanel* panel = window->refinement_window();
    ASSERT_NE(panel, nullptr);
    // Finishing also ends this wait, because the last step may be over before its label is ever
    // seen.
    ASSERT_TRUE(wait_for([&] { return panel->step_card->value->text() == QStringLiteral("3 / 3") || panel->finished(); }, 20000));
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    EXPECT_TRUE(panel->accept_button->isEnabled());
    // Through every step: no question, the view stays on the run's tab, the other tab as it was.
    EXPECT_FALSE(wait_for([&] { return !prompter->messages.isEmpty(); }, 300));
    EXPECT_EQ(switched.count(), 0);
    EXPECT_EQ(window->tabs->currentWidget(), running);
    // The run has written the file by now, but the result is not accepted yet, so even the clean
    // tab must not have followed it.
    EXPECT_EQ(duplicate->file_text(), duplicate_text);

    // Counts the dialogs opened from here on and turns them down, so an unwanted offer shows up as
    // a number instead of blocking the test.
    int dialogs = 0;
    prompter->on_exec = [&](QDialog&) {
        ++dialogs;
        return int(QDialog::Rejected);
    };
    // Only a tab with edits gets a question, so an answer is queued only for that case.
    if (GetParam().duplicate_edited)
        prompter->buttons.push_back(QMessageBox::No);
    panel->accept_button->click();
    // Read as soon as the click returns. This is the accepted result that both tabs are compared
    // with.
    const QString refined = QString::fromUtf8(read_file(qcf));
    ASSERT_TRUE(wait_for([&] { return running->file_text() == refined; }));
    if (GetParam().duplicate_edited) {
        // Once, with the question of a tab holding edits, which keeps them.
        ASSERT_TRUE(wait_for([&] { return questions() == 1; }));
        EXPECT_EQ(last_question()->default_button, QMessageBox::No);
        EXPECT_FALSE(wait_for([&] { return questions() > 1; }, 500));
        EXPECT_EQ(duplicate->file_text(), duplicate_text);
        EXPECT_TRUE(duplicate->document()->isModified());
    } else {
        // Silently: the clean tab holds the accepted result.
        ASSERT_TRUE(wait_for([&] { return duplicate->file_text() == refined; }));
        EXPECT_FALSE(duplicate->document()->isModified());
        EXPECT_FALSE(wait_for([&] { return questions() > 0; }, 500));
        EXPECT_EQ(window->tabs->currentWidget(), running);
    }
    // The other tab is never offered the run's result as a refinement of its own.
    EXPECT_EQ(dialogs, 0);
    // Checked last, after the waits, to show that no late reaction of either tab has written over
    // the accepted result.
    EXPECT_EQ(QString::fromUtf8(read_file(qcf)), refined);
}

INSTANTIATE_TEST_SUITE_P(OtherTab, StagedRunWithADuplicateTab,
                         ::testing::Values(DuplicateCase{"clean", false}, DuplicateCase{"with_edits", true}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tabs_and_disk
