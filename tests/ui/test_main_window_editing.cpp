// The main window's editing entries: find and replace, folding, focus mode and column mode.
#include "ui/main_window.h"

#include "ui/dialogs/find_replace_dialog.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"
#include "test_window.h"
#include "ui_support.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace test_main_window_editing {

using namespace edit_orvel::ui;

namespace {

const QByteArray QCF = "COMM test\n"
                       "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     3.82\n"
                       "Corundum\n"
                       "Biso Biso\n"
                       "!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1:     5.10\n"
                       "Silicon\n"
                       "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot\n"
                       "     15.000     110.000       1\n";

// Gives each test its own window and scratch folder. A test opens files through open(), drives the
// window by its methods or by the entries action() finds, then reads the editors, the status bar
// or the find dialog.
class EditingWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings and theme are settled before the window is constructed, so whatever it reads of
        // them while being built is the same for each test.
        test_support::reset_settings();
        theme::set_preference(QStringLiteral("light"));
        window = std::make_unique<test_support::TestWindow>();
        window->set_prompter(std::make_unique<test_support::ScriptedPrompter>());
        window->show();
    }
    void TearDown() override
    {
        // Clears the modified mark in the tabs of both views, so no editor counts as holding
        // unsaved edits when the window goes. The cast skips tabs that are not editors.
        for (QTabWidget* view : window->_all_tab_widgets())
            for (int i = 0; i < view->count(); ++i)
                if (auto* editor = qobject_cast<QcfEditor*>(view->widget(i)))
                    editor->document()->setModified(false);
        window.reset();
    }
    // Writes the sample text under the given name and opens it. Different names give separate
    // files, hence separate tabs.
    QcfEditor* open(const QString& name)
    {
        return window->open_path(test_support::write_file(dir, name, QCF));
    }
    // The title must match with its "&" in place, as in "Show &whole file". The result is null
    // when no action carries that text.
    QAction* action(const QString& title) const
    {
        for (QAction* a : window->findChildren<QAction*>())
            if (a->text() == title)
                return a;
        return nullptr;
    }

    // Declared before the window, so the folder outlives it: members are destroyed in reverse
    // order.
    QTemporaryDir dir;
    std::unique_ptr<test_support::TestWindow> window;
};

TEST_F(EditingWindow, FindNextBeforeAnySearchOpensTheWindow)
{
    QcfEditor* editor = open("a.qcf");
    ASSERT_TRUE(editor);
    // The dialog is made on first need; until then the pointer is null.
    EXPECT_FALSE(window->find_dialog());
    window->_find_next_or_open(false);
    ASSERT_TRUE(window->find_dialog());
    EXPECT_TRUE(window->find_dialog()->isVisible());
    EXPECT_EQ(window->find_dialog()->windowTitle(), "Find and Replace");
    EXPECT_EQ(editor->textCursor().position(), 0); // nothing was searched
}

TEST_F(EditingWindow, AOneLineSelectionBecomesTheFindTextAndFindNextSearchesAgain)
{
    QcfEditor* editor = open("a.qcf");
    // A cursor made from a block stands at its start, so moving to the end of the word with the
    // anchor kept selects the first "Biso".
    QTextCursor c(editor->document()->findBlockByNumber(3));
    c.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
    window->_open_find_dialog();
    EXPECT_EQ(window->find_dialog()->find_edit->text(), "Biso");
    window->_find_next_or_open(false);
    // The search starts from the selected word and finds the next one on the same line: four
    // letters and a space give column 5.
    EXPECT_EQ(editor->textCursor().selectionStart(), editor->document()->findBlockByNumber(3).position() + 5);

    // A selection over two lines leaves the find text as it was.
    c.setPosition(0);
    // The anchor stays at the file's start and the cursor goes three letters into "Corundum", so
    // the selection crosses line ends.
    c.setPosition(editor->document()->findBlockByNumber(2).position() + 3, QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
    window->_open_replace_dialog();
    EXPECT_EQ(window->find_dialog()->find_edit->text(), "Biso");
}

TEST_F(EditingWindow, ShowOnlyFocusesTheRangeAndShowWholeFileLeavesIt)
{
    QcfEditor* editor = open("a.qcf");
    QAction* whole = action("Show &whole file");
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->isEnabled());
    // Built by hand in place of a row of the structure tree; the document key ties it to this
    // editor.
    auto phase = TreeNodeData::of(SECTION_ROLE, MainWindow::document_key(editor));
    phase.first_line = 1;
    phase.last_line = 3;
    phase.title = QStringLiteral("Phase 1 - Corundum");
    window->show_only(phase);
    EXPECT_TRUE(editor->is_focused());
    EXPECT_TRUE(whole->isEnabled());
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("Showing only 'Phase 1 - Corundum'"));
    whole->trigger();
    EXPECT_FALSE(editor->is_focused());
    EXPECT_FALSE(whole->isEnabled());
    EXPECT_EQ(window->statusBar()->currentMessage(), "Showing the whole file");

    // This node gets no line range, so show_only must leave the editor unfocused and say why in
    // the status bar.
    auto pattern = TreeNodeData::of(INSTRUMENT_ROLE, MainWindow::document_key(editor));
    pattern.title = QStringLiteral("x");
    window->show_only(pattern);
    EXPECT_FALSE(editor->is_focused());
    EXPECT_EQ(window->statusBar()->currentMessage(), "That item doesn't have a line range to show");
}

TEST_F(EditingWindow, FoldEntriesAndColumnModeActOnTheCurrentTab)
{
    // Without a tab nothing happens and nothing fails.
    window->fold_all();
    window->unfold_all();
    window->show_whole_file();
    // Triggering a checkable action flips its check by itself, so the window has to take the check
    // back when there is no tab to switch.
    action("Co&lumn Selection Mode")->trigger();
    EXPECT_FALSE(action("Co&lumn Selection Mode")->isChecked());

    QcfEditor* a = open("a.qcf");
    action("&Fold all sections")->trigger();
    EXPECT_EQ(a->fold_set(), QSet<int>({1, 4}));
    action("&Unfold all")->trigger();
    EXPECT_TRUE(a->fold_set().isEmpty());

    action("Co&lumn Selection Mode")->trigger();
    // The mode belongs to the editor, while the menu's check follows whichever tab is current: off
    // for the new b, on again back at a.
    EXPECT_TRUE(a->column_mode_enabled);
    QcfEditor* b = open("b.qcf");
    EXPECT_EQ(window->current_editor(), b);
    EXPECT_FALSE(action("Co&lumn Selection Mode")->isChecked());
    window->tabs->setCurrentWidget(a);
    EXPECT_TRUE(action("Co&lumn Selection Mode")->isChecked());
}

TEST_F(EditingWindow, TheFindWindowActsOnTheTabCurrentWhenPressed)
{
    QcfEditor* a = open("a.qcf");
    QcfEditor* b = open("b.qcf");
    // Opened while b is current; the switch to a comes later, so the replacement shows which tab
    // is looked up at the press.
    window->_open_replace_dialog();
    FindReplaceDialog* d = window->find_dialog();
    d->find_edit->setText("Biso");
    d->replace_edit->setText("B");
    window->tabs->setCurrentWidget(a);
    d->replace_all_button->click();
    EXPECT_TRUE(a->toPlainText().contains("B B\n"));
    EXPECT_FALSE(b->toPlainText().contains("B B\n"));
    EXPECT_EQ(d->status(), "2 replacements made.");
    // A single undo brings back both words, so the replacements form one undo step.
    a->undo();
    EXPECT_TRUE(a->toPlainText().contains("Biso Biso\n"));

    // With no tab left the buttons do nothing, and the status stays as it was.
    a->document()->setModified(false);
    b->document()->setModified(false);
    // Closing tab 0 moves the others down, so the index stays 0. The assertion also ends the loop
    // if a tab refuses to close.
    while (window->tabs->count() > 0)
        ASSERT_TRUE(window->close_tab(0));
    d->find_next_button->click();
    d->replace_button->click();
    d->replace_all_button->click();
    EXPECT_EQ(d->status(), "2 replacements made.");
}

} // namespace

} // namespace test_main_window_editing
