// File ▸ Open of a file of many lines: its text comes into the tab a slice at a time while the
// window turns, the status bar says how far, and the tab is whole, clean and analysed after.
#include "window_fixture.h"

#include "ui/qcf_analysis.h"
#include "ui/qcf_highlighter.h"

#include <QFileSystemWatcher>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QThreadPool>

namespace test_open_in_slices {

using namespace edit_orvel;
using namespace edit_orvel::ui;
using edit_orvel::ui::test_support::read_file;

namespace {

// More lines than a text taken in at once, and more than a megabyte, read on a pool thread.
constexpr int MANY_LINES = LAZY_COLOUR_LINES + 4000;

// A control file of MANY_LINES lines, each ended by `end` (the last one too unless
// `last_end` is false), with `odd` written into one comment near the start.
QByteArray many_lines(const QByteArray& end, const QByteArray& odd = QByteArray(), bool last_end = true)
{
    QByteArray out = "COMM a long refinement" + end + "! " + odd + " noted" + end;
    for (int i = 2; i < MANY_LINES; ++i)
        out += "! notes of the refinement, cycle " + QByteArray::number(i) + " and its shifts" + end;
    if (!last_end)
        out.chop(end.size());
    return out;
}

class OpenInSlices : public test_support::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window->resize(900, 600);
        window->show();
    }

    // File ▸ Open with `path` chosen; answers the new tab's editor once it has its tab.
    QcfEditor* open_chosen(const QString& path)
    {
        const int before = window->tabs->count();
        prompter->chosen_files.push_back({path});
        window->open_dialog();
        if (!wait_for([&] { return window->tabs->count() > before; }))
            return nullptr;
        return qobject_cast<QcfEditor*>(window->tabs->widget(window->tabs->count() - 1));
    }
    static bool whole(const QcfEditor* editor, int ms = 30000)
    {
        return wait_for([editor] { return !editor->is_taking_in(); }, ms);
    }
    bool watched(const QString& path) const { return window->file_watcher->files().contains(path); }
    // A closed tab is gone, and the work it left on the pool is over and handed back.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
};

} // namespace

// Every way a file is written reads back from an unedited save byte for byte, and the tab
// comes in slices, is nobody's document meanwhile and is whole, clean and analysed after.
TEST_F(OpenInSlices, ALargeFileComesInSlicesAndSavesBackByteForByte)
{
    // A line end after the last line gives an empty line after it.
    const struct {
        const char* name;
        QByteArray bytes;
        int lines;
    } cases[] = {
        {"utf8", many_lines("\n", "caf\xC3\xA9 \xE2\x80\xA9 paragraph"), MANY_LINES + 1},
        {"crlf", many_lines("\r\n", "plain", false), MANY_LINES},
        {"cr", many_lines("\r", "plain"), MANY_LINES + 1},
        {"latin1", many_lines("\n", "caf\xE9"), MANY_LINES + 1},
        {"frame marks", many_lines("\n", "\xEF\xB7\x90 and \xEF\xB7\x91"), MANY_LINES + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".qcf"),
                                  c.bytes);
        QcfEditor* editor = open_chosen(path);
        ASSERT_NE(editor, nullptr);
        QSignalSpy progress(editor, &QcfEditor::taking_in_progress);
        ASSERT_TRUE(editor->is_taking_in());
        // Half a file is nothing to save, edit, analyse or list.
        EXPECT_FALSE(editor->isEnabled());
        EXPECT_EQ(window->current_editor(), nullptr);
        EXPECT_FALSE(window->documents().editors().contains(editor));
        EXPECT_FALSE(window->save_current());
        EXPECT_TRUE(status().startsWith(QStringLiteral("Opening %1").arg(QFileInfo(path).fileName()))) << status().toStdString();
        EXPECT_FALSE(editor->highlighter()->colours_when_shown());
        // Nor is it ever an edited tab while it comes in, which closing would ask about.
        bool starred = false;
        ASSERT_TRUE(wait_for([&] {
            starred = starred || editor->document()->isModified()
                      || window->tabs->tabText(window->tabs->indexOf(editor)).contains(QLatin1Char('*'));
            return !editor->is_taking_in();
        }, 30000));
        EXPECT_FALSE(starred);
        EXPECT_GE(progress.count(), 1);
        EXPECT_EQ(window->current_editor(), editor);
        EXPECT_TRUE(editor->isEnabled());
        EXPECT_EQ(editor->blockCount(), c.lines);
        EXPECT_TRUE(editor->analysis_is_current());
        EXPECT_EQ(editor->analysis().lines.size(), c.lines);
        EXPECT_TRUE(editor->highlighter()->colours_when_shown());
        // The tree's nodes, read beside the slices, come with the text.
        EXPECT_TRUE(wait_for([&] { return !editor->tree_pending() && editor->analysis().tree_plans.has_value(); }));
        EXPECT_EQ(editor->textCursor().position(), 0);
        // The view scrolls through every line, from the top.
        EXPECT_GT(editor->verticalScrollBar()->maximum(), c.lines - 200);
        EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
        EXPECT_FALSE(editor->document()->isModified());
        EXPECT_FALSE(window->tabs->tabText(window->tabs->indexOf(editor)).contains(QLatin1Char('*')));
        EXPECT_FALSE(editor->document()->isUndoAvailable());
        EXPECT_FALSE(status().startsWith(QStringLiteral("Opening")));
        EXPECT_TRUE(watched(path));
        EXPECT_TRUE(window->documents().editors().contains(editor));

        ASSERT_TRUE(window->save_current());
        EXPECT_EQ(read_file(path), c.bytes);
        // An edit is one undo step, and undoing it leaves the file's text, not an empty tab.
        const QString text = editor->file_text();
        QTextCursor(editor->document()).insertText(QStringLiteral("x"));
        editor->undo();
        EXPECT_EQ(editor->file_text(), text);
        EXPECT_FALSE(editor->document()->isUndoAvailable());
    }
}

TEST_F(OpenInSlices, KeysTypedWhileItComesInChangeNothing)
{
    const QByteArray bytes = many_lines("\n");
    const QString path = file(QStringLiteral("typed.qcf"), bytes);
    QcfEditor* editor = open_chosen(path);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->is_taking_in());
    QTest::keyClicks(editor, QStringLiteral("abc"));
    QTest::keyClick(editor, Qt::Key_Delete);
    ASSERT_TRUE(whole(editor));
    EXPECT_EQ(editor->file_text().toUtf8(), bytes);
    EXPECT_FALSE(editor->document()->isModified());
}

TEST_F(OpenInSlices, SmallFilesAndFilesOfFewLinesAreTakenInAtOnce)
{
    // A small file is in its tab when the command returns; a large one of few lines once it
    // has been read, whole at once.
    QByteArray long_lines;
    for (int i = 0; i < 200; ++i)
        long_lines += "! " + QByteArray(8000, 'w') + "\n";
    const struct {
        const char* name;
        QByteArray bytes;
        bool at_return;
    } cases[] = {{"small.qcf", "COMM small\n! one note\n", true}, {"wide.qcf", long_lines, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QString::fromLatin1(c.name), c.bytes);
        const int before = window->tabs->count();
        prompter->chosen_files.push_back({path});
        window->open_dialog();
        if (c.at_return) {
            EXPECT_EQ(window->tabs->count(), before + 1);
        }
        ASSERT_TRUE(wait_for([&] { return window->tabs->count() == before + 1; }));
        auto* editor = qobject_cast<QcfEditor*>(window->tabs->widget(before));
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(editor->is_taking_in());
        EXPECT_EQ(window->current_editor(), editor);
        EXPECT_EQ(editor->file_text().toUtf8(), c.bytes);
        EXPECT_TRUE(editor->analysis_is_current());
        EXPECT_FALSE(status().startsWith(QStringLiteral("Opening")));
    }
}

TEST_F(OpenInSlices, ClosingTheTabOrTheWindowWhileItComesInLeavesNothingBehind)
{
    const QString path = file(QStringLiteral("closed.qcf"), many_lines("\n"));
    QcfEditor* editor = open_chosen(path);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->is_taking_in());
    const QPointer<QcfEditor> gone(editor);
    EXPECT_TRUE(window->close_tab(window->tabs->indexOf(editor)));
    EXPECT_TRUE(prompter->messages.isEmpty()); // a clean tab closes without a question
    EXPECT_FALSE(watched(path));
    settle();
    EXPECT_FALSE(gone);
    EXPECT_EQ(window->tabs->count(), 0);
    EXPECT_EQ(window->structure_tree->tree->topLevelItemCount(), 0);

    // The window closes too, and goes, with a file still coming in.
    QcfEditor* again = open_chosen(path);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->is_taking_in());
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(prompter->messages.isEmpty());
    window.reset();
    settle();
}

TEST_F(OpenInSlices, TheSameFileOpenedTwiceComesIntoTwoTabsSharingTheWatch)
{
    const QByteArray bytes = many_lines("\n");
    const QString path = file(QStringLiteral("twice.qcf"), bytes);
    prompter->chosen_files.push_back({path, path});
    window->open_dialog();
    ASSERT_TRUE(wait_for([&] { return window->tabs->count() == 2; }));
    auto* first = qobject_cast<QcfEditor*>(window->tabs->widget(0));
    auto* second = qobject_cast<QcfEditor*>(window->tabs->widget(1));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(whole(first));
    ASSERT_TRUE(whole(second));
    EXPECT_EQ(first->file_text().toUtf8(), bytes);
    EXPECT_EQ(second->file_text().toUtf8(), bytes);
    EXPECT_NE(first->document_key(), second->document_key());
    EXPECT_TRUE(wait_for([&] { return window->structure_tree->tree->topLevelItemCount() == 2; }));
    // The last one opened is the one typed into.
    EXPECT_EQ(window->current_editor(), second);
    EXPECT_TRUE(wait_for([&] { return window->focusWidget() == second; }));
    EXPECT_TRUE(window->close_tab(0));
    EXPECT_TRUE(watched(path));
}

TEST_F(OpenInSlices, AFileChangedOnDiskWhileItComesInIsOfferedOnceWhole)
{
    const QString path = file(QStringLiteral("changed.qcf"), many_lines("\n"));
    QcfEditor* editor = open_chosen(path);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->is_taking_in());
    prompter->buttons.push_back(QMessageBox::Yes);
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("COMM written by another program\n");
    }
    ASSERT_TRUE(whole(editor));
    EXPECT_TRUE(wait_for([&] { return editor->file_text() == QStringLiteral("COMM written by another program\n"); }));
    EXPECT_EQ(message_titles().count(QStringLiteral("File changed on disk")), 1);
    EXPECT_FALSE(editor->document()->isModified());
}

TEST_F(OpenInSlices, TheIrfGuardRunsOnTheWholeText)
{
    // A guard that resets phase 1 in the file's second line, on the lines it is given.
    QList<qsizetype> guarded_sizes;
    window->irf_guard = [&guarded_sizes](const QStringList& lines, const QString&) {
        guarded_sizes << lines.size();
        QStringList out = lines;
        out[1] = QStringLiteral("! reset");
        return IrfGuardResult{out, {{1, 2}}};
    };
    const QString path = file(QStringLiteral("guarded.qcf"), many_lines("\n"));
    QcfEditor* editor = open_chosen(path);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(whole(editor));
    EXPECT_TRUE(wait_for([&] { return editor->document()->isModified(); }));
    EXPECT_EQ(guarded_sizes, QList<qsizetype>{MANY_LINES + 1});
    EXPECT_EQ(editor->document()->findBlockByNumber(1).text(), QStringLiteral("! reset"));
    EXPECT_EQ(editor->blockCount(), MANY_LINES + 1);
    EXPECT_TRUE(window->tabs->tabText(window->tabs->indexOf(editor)).contains(QLatin1Char('*')));
    EXPECT_EQ(status(), QStringLiteral("Phase 1's own Irf was reset to 0 on open: its CODFILn.hkl isn't in this folder"));
}

} // namespace test_open_in_slices
