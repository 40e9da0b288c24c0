// The keyboard through real widgets: the table editors' Space, Add, Return and Tab, the
// template picker's arrows, the window's shortcuts and focus order, and the tree's whole texts.
#include "core/background.h"
#include "core/templates.h"
#include "core/text.h"
#include "ui/dialogs/background_dialogs.h"
#include "ui/dialogs/find_replace_dialog.h"
#include "ui/dialogs/import_structure_dialog.h"
#include "ui/dialogs/template_dialog.h"
#include "ui/panels/structure_tree.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

namespace edit_orvel::ui {
namespace window_keys {

namespace bg = core::background;

QByteArray testdata(const QString& name)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList classic_lines()
{
    return core::text::split_lines(QString::fromLatin1(testdata(QStringLiteral("instrument/classic_cw7.qcf"))));
}

// The widget that holds the keyboard now, or nothing.
QWidget* focused()
{
    return QApplication::focusWidget();
}

// Whether a cell's editor is open in the table and holds the focus.
bool editing_in(const QTableWidget* table)
{
    QWidget* w = focused();
    return w && w != table->viewport() && table->viewport()->isAncestorOf(w);
}

QCheckBox* refine_box(QTableWidget* table, int row)
{
    return table->cellWidget(row, 2)->findChild<QCheckBox*>();
}

// A dialog shown and active, so that keys reach its widgets.
bool show_active(QWidget& d)
{
    d.show();
    d.activateWindow();
    return QTest::qWaitForWindowActive(&d);
}

TEST(TableEditorKeys, SpaceTicksAndUnticksTheFocusedRefineCell)
{
    const QStringList lines = classic_lines();
    BackgroundDialog d(lines, bg::blocks_for(lines, 1).first(), 1);
    ASSERT_TRUE(show_active(d));
    ASSERT_GE(d.table->rowCount(), 2);
    d.table->setFocus();
    d.table->setCurrentCell(1, 2);
    const bool before = refine_box(d.table, 1)->isChecked();
    QTest::keyClick(d.table, Qt::Key_Space);
    EXPECT_EQ(refine_box(d.table, 1)->isChecked(), !before);
    QTest::keyClick(d.table, Qt::Key_Space);
    EXPECT_EQ(refine_box(d.table, 1)->isChecked(), before);
    EXPECT_EQ(d.result_refined()[1], before);
    // Space on a value cell ticks nothing.
    d.table->setCurrentCell(1, 1);
    QTest::keyClick(d.table, Qt::Key_Space);
    EXPECT_EQ(refine_box(d.table, 1)->isChecked(), before);
}

// Add opens the new row's first cell; typed text lands there and Return commits it alone:
// the row stays, the dialog stays open, and a "Remove selected" that held the focus before
// is not pressed.
TEST(TableEditorKeys, AddPutsTheCaretInTheNewRowAndReturnCommitsOnlyTheCell)
{
    const QStringList lines = classic_lines();
    BackgroundDialog points(lines, bg::blocks_for(lines, 1).first(), 1);
    ExcludedRegionsDialog regions(lines, 1);
    const struct {
        const char* label;
        ValueTableDialog* dialog;
    } cases[] = {{"background points", &points}, {"excluded regions", &regions}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ValueTableDialog& d = *c.dialog;
        ASSERT_TRUE(show_active(d));
        const int rows = d.table->rowCount();
        d.remove_button->setFocus();
        QTRY_VERIFY(d.remove_button->hasFocus());
        d.add_button->setFocus();
        QTest::keyClick(d.add_button, Qt::Key_Space);   // pressed from the keyboard
        ASSERT_EQ(d.table->rowCount(), rows + 1);
        QTRY_VERIFY(editing_in(d.table));
        EXPECT_EQ(d.table->currentRow(), rows);
        EXPECT_EQ(d.table->currentColumn(), 0);
        QTest::keyClicks(focused(), QStringLiteral("42.5"));
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_COMPARE(d.table->item(rows, 0)->text(), QStringLiteral("42.5"));
        EXPECT_EQ(d.table->rowCount(), rows + 1);
        EXPECT_TRUE(d.isVisible());
        EXPECT_NE(d.result(), QDialog::Accepted);
        QTRY_VERIFY(!editing_in(d.table));
        d.hide();
    }
}

TEST(TableEditorKeys, TabFromTheLastCellLeavesTheTableAndShiftTabFromTheFirst)
{
    const QStringList lines = classic_lines();
    ExcludedRegionsDialog d(lines, 1);
    ASSERT_TRUE(show_active(d));
    d.start_new();
    QTRY_VERIFY(editing_in(d.table));
    const int last = d.table->rowCount() - 1;
    // Tab within the row moves to its next cell, still editing.
    QTest::keyClick(focused(), Qt::Key_Tab);
    QTRY_COMPARE(d.table->currentColumn(), 1);
    EXPECT_EQ(d.table->currentRow(), last);
    QTRY_VERIFY(editing_in(d.table));
    QTest::keyClicks(focused(), QStringLiteral("7"));
    // From the last cell Tab leaves the table, the typed value kept, nothing wrapped.
    QTest::keyClick(focused(), Qt::Key_Tab);
    QTRY_VERIFY(focused() && focused() != d.table && !d.table->isAncestorOf(focused()));
    EXPECT_EQ(d.table->currentRow(), last);
    EXPECT_EQ(d.table->item(last, 1)->text(), QStringLiteral("7"));
    EXPECT_EQ(focused(), d.add_button);

    // Not editing: Tab from the last cell, and Shift+Tab from the first, leave as well.
    d.table->setFocus();
    d.table->setCurrentCell(last, 1);
    QTest::keyClick(d.table, Qt::Key_Tab);
    QTRY_VERIFY(!d.table->hasFocus());
    EXPECT_EQ(d.table->currentRow(), last);
    d.table->setFocus();
    d.table->setCurrentCell(0, 0);
    QTest::keyClick(d.table, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(!d.table->hasFocus());
    EXPECT_EQ(d.table->currentRow(), 0);
    // Between them Tab walks the cells.
    d.table->setFocus();
    d.table->setCurrentCell(0, 1);
    QTest::keyClick(d.table, Qt::Key_Tab);
    EXPECT_EQ(d.table->currentRow(), 1);
    EXPECT_EQ(d.table->currentColumn(), 0);
}

// Coming into the table from the button after it, Shift+Tab lands on the table's current
// cell, scrolled into view, and not on the last row's own box, where Space would untick a
// point the user cannot see.
TEST(TableEditorKeys, FocusComingIntoATableLandsOnItsCurrentVisibleCell)
{
    const QStringList lines = classic_lines();
    BackgroundDialog d(lines, bg::blocks_for(lines, 1).first(), 1);
    ASSERT_TRUE(show_active(d));
    ASSERT_GE(d.table->rowCount(), 2);
    d.table->setCurrentCell(0, 1);
    d.table->scrollToBottom();
    d.add_button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(d.add_button->hasFocus());
    QTest::keyClick(d.add_button, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE(focused(), static_cast<QWidget*>(d.table));
    EXPECT_EQ(d.table->currentRow(), 0);
    EXPECT_TRUE(d.table->viewport()->rect().contains(d.table->visualRect(d.table->currentIndex())));
    const bool before = refine_box(d.table, d.table->rowCount() - 1)->isChecked();
    QTest::keyClick(focused(), Qt::Key_Space);
    EXPECT_EQ(refine_box(d.table, d.table->rowCount() - 1)->isChecked(), before);
}

// Return (or F2) on a cell that is not being edited opens it: it never presses OK and writes
// the file. OK is pressed from the table only with Ctrl+Return.
TEST(TableEditorKeys, ReturnEditsTheCellAndOnlyCtrlReturnPressesOk)
{
    const QStringList lines = classic_lines();
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_F2)}) {
        SCOPED_TRACE(key);
        ExcludedRegionsDialog d(lines, 1);
        ASSERT_TRUE(show_active(d));
        ASSERT_GE(d.table->rowCount(), 1);
        d.table->setFocus(Qt::TabFocusReason);
        d.table->setCurrentCell(0, 0);
        QTest::keyClick(d.table, Qt::Key(key));
        QTRY_VERIFY(editing_in(d.table));
        EXPECT_TRUE(d.isVisible());
        EXPECT_NE(d.result(), QDialog::Accepted);
        QTest::keyClick(focused(), Qt::Key_Escape);
        QTRY_VERIFY(!editing_in(d.table));
        EXPECT_TRUE(d.isVisible());
        d.table->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d.table, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(d.result(), int(QDialog::Accepted));
    }
}

// Ctrl+Tab leaves the table from any cell, forwards, and Ctrl+Shift+Tab backwards, instead
// of one Tab per cell.
TEST(TableEditorKeys, CtrlTabLeavesTheTableFromAnyCell)
{
    const QStringList lines = classic_lines();
    BackgroundDialog d(lines, bg::blocks_for(lines, 1).first(), 1);
    ASSERT_TRUE(show_active(d));
    for (const bool forward : {true, false}) {
        d.table->setFocus(Qt::TabFocusReason);
        d.table->setCurrentCell(1, 1);
        QTRY_VERIFY(d.table->hasFocus());
        QTest::keyClick(d.table, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        forward ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(focused() && focused() != d.table && !d.table->isAncestorOf(focused()));
        EXPECT_EQ(d.table->currentRow(), 1) << forward;
    }
}

// Return in the path field reads the file and shows what it holds, with its warning: the
// phase is replaced only by OK, not by the same Return.
TEST(IncludeStructureKeys, ReturnInThePathShowsThePreviewAndOkApplies)
{
    const QStringList lines = core::text::split_lines(QString::fromLatin1(testdata(QStringLiteral("phase/two_phases.qcf"))));
    ImportStructureDialog d(lines, 1, QStringLiteral("Phase 1"));
    ASSERT_TRUE(show_active(d));
    d.path->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(d.path, QStringLiteral(EDIT_ORVEL_TESTDATA "/cif/CeO2.cif"));
    QTest::keyClick(d.path, Qt::Key_Return);
    QTRY_VERIFY(d.result_structure().has_value());
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.atoms_value->text().isEmpty());
    d.ok_button->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(TemplatePickerKeys, DownDownReturnFromTheSearchOpensTheThirdTemplate)
{
    using core::templates::TemplateEntry;
    const QList<TemplateEntry> entries{
        {"first", "a.qcf", "First", {"X-ray"}, "", ""},
        {"second", "b.qcf", "Second", {"X-ray"}, "", ""},
        {"third", "c.qcf", "Third", {"X-ray"}, "", ""},
        {"fourth", "d.qcf", "Fourth", {"X-ray"}, "", ""},
    };
    TemplateDialog d(entries);
    ASSERT_TRUE(show_active(d));
    d.search->setFocus();
    QTRY_VERIFY(d.search->hasFocus());
    QTest::keyClick(d.search, Qt::Key_Down);
    QTest::keyClick(d.search, Qt::Key_Down);
    EXPECT_TRUE(d.search->hasFocus());
    QTest::keyClick(d.search, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_TRUE(d.selected_template().has_value());
    EXPECT_EQ(d.selected_template()->name, QStringLiteral("third"));
    // Up walks back; typing still filters.
    ASSERT_TRUE(show_active(d));
    d.search->setFocus();
    QTRY_VERIFY(d.search->hasFocus());
    QTest::keyClick(d.search, Qt::Key_Up);
    EXPECT_EQ(d.selected_template()->name, QStringLiteral("second"));
    QTest::keyClicks(d.search, QStringLiteral("four"));
    EXPECT_EQ(d.selected_template()->name, QStringLiteral("fourth"));
}

class WindowKeys : public test_support::WindowTest {
protected:
    QAction* action(const QString& menu, const QString& title)
    {
        for (QAction* a : window->menus.value(menu)->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }
    QcfEditor* open_shown(const QByteArray& text)
    {
        QcfEditor* editor = window->open_path(file(QStringLiteral("ceo2.qcf"), text));
        window->resize(1100, 750);
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get()) ? editor : nullptr;
    }
    QByteArray ceo2() { return testdata(QStringLiteral("../templates/xray_cw_rietveld.qcf")); }
};

// After Open the keys go into the file opened, not to the tab bar; Ctrl+H opens the find
// window with the caret in "Find".
TEST_F(WindowKeys, OpenPutsTheCaretInTheFileAndReplaceOpensInFind)
{
    ASSERT_NE(open_shown(ceo2()), nullptr);
    prompter->chosen_files.push_back({file(QStringLiteral("second.qcf"), ceo2())});
    QAction* open = action(QStringLiteral("File"), QStringLiteral("&Open..."));
    ASSERT_NE(open, nullptr);
    open->trigger();
    QcfEditor* editor = window->current_editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->absolute_path() && editor->absolute_path()->endsWith(QStringLiteral("second.qcf")));
    QTRY_COMPARE(focused(), static_cast<QWidget*>(editor));

    QAction* replace = action(QStringLiteral("Edit"), QStringLiteral("R&eplace..."));
    ASSERT_NE(replace, nullptr);
    replace->trigger();
    QTRY_VERIFY(focused() && focused()->window() != window.get());
    auto* field = qobject_cast<QLineEdit*>(focused());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field, window->findChild<FindReplaceDialog*>()->find_edit);
}

// The run window is reached from the main window's menu, by its key: it comes to the front
// with the focus; with none open the status bar says so.
TEST_F(WindowKeys, TheRefinementWindowIsReachedFromTheMenuByItsKey)
{
    ASSERT_NE(open_shown(ceo2()), nullptr);
    QAction* show = action(QStringLiteral("QCF"), QStringLiteral("Show refinement &window"));
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    show->trigger();
    EXPECT_EQ(status(), QStringLiteral("No refinement window is open."));
}

TEST_F(WindowKeys, SaveAsAndBothRedoKeysAreBound)
{
    QAction* save_as = action(QStringLiteral("File"), QStringLiteral("Save &As..."));
    ASSERT_NE(save_as, nullptr);
    EXPECT_TRUE(save_as->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Shift+S"))));
    QAction* redo = action(QStringLiteral("Edit"), QStringLiteral("&Redo"));
    ASSERT_NE(redo, nullptr);
    EXPECT_TRUE(redo->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Y"))));
    EXPECT_TRUE(redo->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Shift+Z"))));

    // Pressed in the editor: each Redo key brings back what Undo took.
    QcfEditor* editor = open_shown("COMM one\n");
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    for (const char* key : {"Ctrl+Y", "Ctrl+Shift+Z"}) {
        SCOPED_TRACE(key);
        QTest::keyClicks(editor, QStringLiteral("x"));
        const QString typed = editor->toPlainText();
        QTest::keySequence(editor, QKeySequence::Undo);
        ASSERT_NE(editor->toPlainText(), typed);
        QTest::keySequence(editor, QKeySequence(QString::fromLatin1(key)));
        EXPECT_EQ(editor->toPlainText(), typed);
    }
    // Ctrl+Shift+S asks where to save.
    const qsizetype asked = prompter->file_requests.size();
    QTest::keySequence(editor, QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    EXPECT_EQ(prompter->file_requests.size(), asked + 1);
}

TEST_F(WindowKeys, TabAndShiftTabReachTheTreeTheEditorAndTheDocks)
{
    QcfEditor* editor = open_shown(ceo2());
    ASSERT_NE(editor, nullptr);
    QTreeWidget* tree = window->structure_tree->tree;
    const auto in = [](QWidget* area) { return focused() && (focused() == area || area->isAncestorOf(focused())); };
    // Tab inside the editor types, as it must in a text; Shift+Tab leaves it. So the round
    // forwards starts in the tree and ends in the editor, the round backwards starts in the
    // editor and comes back to it.
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
        QWidget* start = forward ? static_cast<QWidget*>(tree) : editor;
        start->setFocus();
        QTRY_VERIFY(start->hasFocus());
        bool tree_reached = false, history_reached = false, editor_reached = false, back = false;
        for (int i = 0; i < 60 && !back; ++i) {
            QTest::keyClick(focused(), forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            tree_reached = tree_reached || focused() == tree;
            history_reached = history_reached || in(window->history_dock);
            editor_reached = editor_reached || focused() == editor;
            back = forward ? editor_reached : focused() == start;
        }
        EXPECT_TRUE(history_reached);
        EXPECT_TRUE(editor_reached);
        EXPECT_TRUE(back);
        if (!forward) {
            EXPECT_TRUE(tree_reached);
        }
    }
}

TEST_F(WindowKeys, ATreeNodeShowsItsWholeTextInItsTooltipAndInTheStatusBarWhenCurrent)
{
    ASSERT_NE(open_shown(ceo2()), nullptr);
    QTreeWidget* tree = window->structure_tree->tree;
    QTRY_VERIFY(tree->topLevelItemCount() > 0);
    tree->expandAll();
    window->resizeDocks({window->tree_dock}, {150}, Qt::Horizontal);
    QTRY_VERIFY(window->tree_dock->width() < 200);
    // The row with the longest text, cut at this width.
    QTreeWidgetItem* longest = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (!longest || (*it)->text(0).size() > longest->text(0).size())
            longest = *it;
    ASSERT_NE(longest, nullptr);
    tree->scrollToItem(longest);
    QCoreApplication::processEvents();
    const QRect rect = tree->visualItemRect(longest);
    ASSERT_TRUE(rect.isValid());
    ASSERT_GT(tree->fontMetrics().horizontalAdvance(longest->text(0)), tree->viewport()->width() - rect.left())
        << "the row is not cut";

    QHelpEvent help(QEvent::ToolTip, rect.center(), tree->viewport()->mapToGlobal(rect.center()));
    QCoreApplication::sendEvent(tree->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains(longest->text(0))) << QToolTip::text().toStdString();
    QToolTip::hideText();

    // Moved to by the user, the node's text is the status bar's message.
    tree->setFocus();
    QTRY_VERIFY(tree->hasFocus());
    tree->setCurrentItem(tree->topLevelItem(0));
    tree->setCurrentItem(longest);
    EXPECT_EQ(status(), longest->text(0));
}

TEST_F(WindowKeys, TheSidePanelsGetTheirWidthBackWhenTheWindowGrows)
{
    ASSERT_NE(open_shown(ceo2()), nullptr);
    QTRY_VERIFY(window->tree_dock->width() > 100);
    const int wide = window->tree_dock->width();
    window->resize(window->minimumSizeHint());
    QTRY_VERIFY(window->tree_dock->width() < wide);
    window->resize(1100, 750);
    QTRY_VERIFY(window->tree_dock->width() >= wide - 2);
    // Every history button reads whole again.
    for (QPushButton* button : window->history_dock->findChildren<QPushButton*>()) {
        if (button->isVisible()) {
            EXPECT_GE(button->width(), button->minimumSizeHint().width()) << button->text().toStdString();
        }
    }
}

} // namespace window_keys
} // namespace edit_orvel::ui
