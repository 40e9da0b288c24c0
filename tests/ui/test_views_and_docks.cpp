// The two views, moving tabs between them, the docks and loading archived states.
#include "window_fixture.h"

#include "ui/panels/prf_panel.h"
#include "ui/widgets/panel_kit.h"
#include "ui/widgets/tab_bar.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTextCursor>
#include <QTest>
#include <QToolButton>
#include <QFileInfo>

namespace test_views_and_docks {

using namespace edit_orvel;
using namespace edit_orvel::ui;
using edit_orvel::ui::test_support::read_file;

namespace {

// Opens files in a real window and looks at where their tabs end up. The window keeps its first
// view in `tabs` and a second in `tabs2`, which is null while there is only one; `_active_tabs` is
// the view that commands act on. Tests that pick a tab with setCurrentWidget therefore set
// `_active_tabs` by hand as well. Docks and Archive build on this fixture and use the same window.
class Views : public test_support::WindowTest {
protected:
    QcfEditor* open(const QString& name, const QByteArray& bytes = "text\n") { return window->open_path(file(name, bytes)); }
    static ItalicTabBar* bar_of(QTabWidget* view) { return qobject_cast<ItalicTabBar*>(view->tabBar()); }
    QStringList titles(QTabWidget* view) const
    {
        QStringList out;
        for (int i = 0; i < view->count(); ++i)
            out << view->tabText(i);
        return out;
    }
};

TEST_F(Views, MovingTheOnlyTabSplitsAndClosingItJoinsAgain)
{
    QcfEditor* editor = open(QStringLiteral("a.qcf"));
    // Taken before the move, to show later that the key still finds the editor in its new view.
    const QString key = MainWindow::document_key(editor);
    window->move_current_tab_to_other_view();

    ASSERT_TRUE(window->tabs2);
    EXPECT_EQ(window->view_splitter->count(), 2);
    EXPECT_EQ(window->view_splitter->widget(1), window->tabs2.data());
    EXPECT_EQ(window->tabs->count(), 0); // left empty, still on screen for dropped files
    EXPECT_EQ(window->tabs2->currentWidget(), editor);
    EXPECT_EQ(window->_active_tabs, window->tabs2.data());
    EXPECT_EQ(window->current_editor(), editor);
    EXPECT_EQ(window->editor_for_key(key), editor);
    // Qt keeps a tooltip with the tab and not with the page, so it has to be set again when the
    // page enters another view.
    EXPECT_EQ(window->tabs2->tabToolTip(0), *editor->path());

    ASSERT_TRUE(window->close_tab(0, window->tabs2));
    // No event loop runs between these lines, so deletions put off with deleteLater are carried
    // out here before the views are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->tabs2);
    EXPECT_EQ(window->view_splitter->count(), 1);
    EXPECT_EQ(window->_active_tabs, window->tabs);
}

TEST_F(Views, EmptyingTheLeftViewMakesTheRightOneThePrimary)
{
    QcfEditor* a = open(QStringLiteral("a.qcf"));
    open(QStringLiteral("b.qcf"));
    window->move_current_tab_to_other_view(); // b to the right
    // Kept as a plain pointer, because `tabs2` is cleared once this view takes over as the first.
    QTabWidget* right = window->tabs2;
    window->tabs->setCurrentWidget(a);
    window->_active_tabs = window->tabs;
    ASSERT_TRUE(window->close_tab(0, window->tabs));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The same widget takes over; its tabs are not carried into the old left view.
    EXPECT_EQ(window->tabs, right);
    EXPECT_FALSE(window->tabs2);
    EXPECT_EQ(titles(window->tabs), QStringList{QStringLiteral("b.qcf")});
    // The next move makes a fresh right view.
    window->_active_tabs = window->tabs;
    // Moving the only tab out leaves the left view in place and empty, while closing its last tab
    // above removed it.
    window->move_current_tab_to_other_view();
    ASSERT_TRUE(window->tabs2);
    // The former right view now serves as the first, so the second must be another widget.
    EXPECT_NE(window->tabs2.data(), right);
}

TEST_F(Views, MovingBackFromTheSecondViewCollapsesIt)
{
    open(QStringLiteral("a.qcf"));
    QcfEditor* b = open(QStringLiteral("b.qcf"));
    // The moved tab's view becomes the active one, so the same command called again sends b back.
    window->move_current_tab_to_other_view();
    window->move_current_tab_to_other_view(); // and back
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->tabs2);
    // The returning tab goes to the end, after a.
    EXPECT_EQ(titles(window->tabs), (QStringList{QStringLiteral("a.qcf"), QStringLiteral("b.qcf")}));
    EXPECT_EQ(window->current_editor(), b);
}

TEST_F(Views, AnUnsavedTabKeepsItsStarAndItalicsAndOnlyItsOwn)
{
    QcfEditor* clean = open(QStringLiteral("clean.qcf"));
    QcfEditor* dirty = open(QStringLiteral("dirty.qcf"));
    open(QStringLiteral("other.qcf"));
    window->move_current_tab_to_other_view(); // other.qcf makes the second view
    // With other.qcf gone to the right, clean is at 0 and dirty at 1. Dirty has to be current in
    // the active view, since the move takes that tab.
    window->tabs->setCurrentWidget(dirty);
    window->_active_tabs = window->tabs;
    dirty->insertPlainText(QStringLiteral("x"));
    ASSERT_EQ(window->tabs->tabText(1), QStringLiteral("dirty.qcf*"));

    window->move_current_tab_to_other_view();
    // Looked up by widget, as the position in the new view is not what this test is about.
    const int at = window->tabs2->indexOf(dirty);
    EXPECT_EQ(window->tabs2->tabText(at), QStringLiteral("dirty.qcf*"));
    EXPECT_TRUE(bar_of(window->tabs2)->is_italic(at));
    // Italics belong to a position in the bar. A tab put in beside others must not pass its
    // italics on to them.
    EXPECT_FALSE(bar_of(window->tabs2)->is_italic(window->tabs2->indexOf(window->tabs2->widget(0))));
    // Nor may the tab that stayed behind take over the italics of the one that left.
    EXPECT_FALSE(bar_of(window->tabs)->is_italic(window->tabs->indexOf(clean)));
}

TEST_F(Views, ATabDraggedOntoTheOtherBarMovesThere)
{
    QcfEditor* a = open(QStringLiteral("a.qcf"));
    open(QStringLiteral("b.qcf"));
    // Puts b on the right, so that both bars exist before the drag is reported.
    window->move_current_tab_to_other_view();
    // The drag reports the index the tab had when pressed.
    Q_EMIT bar_of(window->tabs)->tab_moved_to_other_bar(bar_of(window->tabs), window->tabs->indexOf(a), bar_of(window->tabs2));
    EXPECT_EQ(window->tabs2->count(), 2);
    EXPECT_EQ(window->tabs2->currentWidget(), a);
    // The drop also makes the receiving view active, so the next command acts on the dragged tab.
    EXPECT_EQ(window->_active_tabs, window->tabs2.data());

    // Released on its own bar: nothing.
    Q_EMIT bar_of(window->tabs2)->tab_moved_to_other_bar(bar_of(window->tabs2), 0, bar_of(window->tabs2));
    EXPECT_EQ(window->tabs2->count(), 2);
}

// With no tab to move, no empty second view may be made.
TEST_F(Views, WithoutADocumentMovingDoesNothing)
{
    window->move_current_tab_to_other_view();
    EXPECT_FALSE(window->tabs2);
}

TEST_F(Views, ActivatingAndGoingToALineLeadBackIntoTheDocument)
{
    QcfEditor* a = open(QStringLiteral("a.qcf"), "l1\nl2\nl3\n");
    open(QStringLiteral("b.qcf"));
    window->move_current_tab_to_other_view();
    QTextCursor caret = a->textCursor();
    // Position 4 is inside "l2": the first line and its line break take 0 to 2. A caret away from
    // the start shows whether activating moves it.
    caret.setPosition(4);
    a->setTextCursor(caret);

    window->activate_document(MainWindow::document_key(a));
    EXPECT_EQ(window->_active_tabs, window->tabs);
    EXPECT_EQ(window->current_editor(), a);
    EXPECT_EQ(a->textCursor().position(), 4);

    // Lines count from 0, so 2 is the third line, "l3", and the caret goes to its start.
    window->goto_line(MainWindow::document_key(a), 2);
    EXPECT_EQ(a->textCursor().blockNumber(), 2);
    EXPECT_EQ(a->textCursor().positionInBlock(), 0);
    window->goto_line(MainWindow::document_key(a), 40); // past the end: only brought forward
    EXPECT_EQ(a->textCursor().blockNumber(), 2);
}

// --- Docks -----------------------------------------------------------------------------------

class Docks : public Views {
protected:
    // Widgets in a window that is not shown report isVisible() as false, so the window is shown
    // before docks are checked. The base goes first, because the window is used right after it.
    void SetUp() override
    {
        Views::SetUp();
        window->show();
        QCoreApplication::processEvents();
    }
    static panel::DockTitleBar* title_bar(QDockWidget* dock) { return qobject_cast<panel::DockTitleBar*>(dock->titleBarWidget()); }
    QStringList row_buttons() const
    {
        QStringList out;
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->parentWidget() && button->parentWidget()->parentWidget() == window->statusBar() && button->isVisibleTo(window.get()))
                out << button->text();
        return out;
    }
    // Finds the row through a button whose tooltip starts with "Show ". Without such a button the
    // result is null, even if an empty row still exists.
    QWidget* row() const
    {
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->toolTip().startsWith(QStringLiteral("Show ")))
                return button->parentWidget();
        return nullptr;
    }
    // Both text and tooltip must match, so another button with the same caption is not taken for
    // the one in the row.
    QPushButton* row_button(const QString& text) const
    {
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->text() == text && button->toolTip() == QStringLiteral("Show %1").arg(text))
                return button;
        return nullptr;
    }
};

TEST_F(Docks, MinimisedDocksWaitAsButtonsInOrder)
{
    title_bar(window->tree_dock)->minimize_button->click();
    title_bar(window->history_dock)->minimize_button->click();
    EXPECT_TRUE(window->tree_dock->isHidden());
    EXPECT_TRUE(window->history_dock->isHidden());
    // Fetched while there are buttons to find it by, and kept, since the checks below go on until
    // the row is empty.
    QWidget* minimized_row = row();
    ASSERT_NE(minimized_row, nullptr);
    EXPECT_TRUE(minimized_row->isVisible());
    // The buttons stand in the order the docks were minimised, not in the order of the docks in
    // the window.
    ASSERT_EQ(minimized_row->layout()->count(), 2);
    EXPECT_EQ(qobject_cast<QPushButton*>(minimized_row->layout()->itemAt(0)->widget())->text(), QStringLiteral("STRUCTURE"));
    EXPECT_EQ(qobject_cast<QPushButton*>(minimized_row->layout()->itemAt(1)->widget())->text(), QStringLiteral("REFINEMENT HISTORY"));

    // Minimising twice adds no second button.
    title_bar(window->tree_dock)->minimize_button->click();
    EXPECT_EQ(minimized_row->layout()->count(), 2);

    // The click brings the dock back and takes its button away at once; the row stays for the one
    // still waiting.
    row_button(QStringLiteral("STRUCTURE"))->click();
    EXPECT_TRUE(window->tree_dock->isVisible());
    EXPECT_EQ(minimized_row->layout()->count(), 1);
    EXPECT_TRUE(minimized_row->isVisible());

    // Shown from the View menu: its button goes too, and the row with it.
    window->history_dock->toggleViewAction()->trigger();
    EXPECT_TRUE(window->history_dock->isVisible());
    // Checked on the layout, so an emptied row must also have given up the item that held the
    // button.
    EXPECT_EQ(minimized_row->layout()->count(), 0);
    EXPECT_FALSE(minimized_row->isVisible());
}

TEST_F(Docks, ClosingADockLeavesNoButtonAndTheViewMenuBringsItBack)
{
    title_bar(window->tree_dock)->close_button->click();
    EXPECT_TRUE(window->tree_dock->isHidden());
    // The entry has to be unchecked after closing: trigger() toggles it, and from a checked state
    // would hide the dock again.
    EXPECT_FALSE(window->tree_dock->toggleViewAction()->isChecked());
    // Closing differs from minimising here: nothing is left in the status bar to bring the dock
    // back.
    EXPECT_EQ(row(), nullptr);
    window->tree_dock->toggleViewAction()->trigger();
    EXPECT_TRUE(window->tree_dock->isVisible());
}

TEST_F(Docks, MaximiseFillsTheScreenAndRestoresTheDock)
{
    QDockWidget* dock = window->history_dock;
    // Starting docked matters, because Restore returns the dock to the state it had before it was
    // maximised.
    ASSERT_FALSE(dock->isFloating());
    QToolButton* maximize = title_bar(dock)->maximize_button;
    EXPECT_EQ(maximize->toolTip(), QStringLiteral("Maximize"));

    maximize->click();
    EXPECT_TRUE(dock->isFloating());
    EXPECT_EQ(maximize->toolTip(), QStringLiteral("Restore"));
    // A widget may report no screen of its own; the window's screen then stands in.
    QScreen* screen = dock->screen() ? dock->screen() : window->screen();
    ASSERT_NE(screen, nullptr);
    // A new size may reach a floating window only after some turns of the event loop, so the
    // geometry is waited for, up to ten seconds.
    EXPECT_TRUE(wait_for([&] { return dock->geometry() == screen->availableGeometry(); }, 10000));

    maximize->click();
    EXPECT_FALSE(dock->isFloating());
    // It returns to the area it came from and does not stay floating at a smaller size.
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    EXPECT_EQ(maximize->toolTip(), QStringLiteral("Maximize"));
}

TEST_F(Docks, AMaximisedFloatingDockDocksOnADoubleClickAndOffersMaximiseAgain)
{
    QDockWidget* dock = window->history_dock;
    // Floats the dock beforehand, so that maximising starts from a floating dock, unlike in the
    // test above.
    dock->setFloating(true);
    title_bar(dock)->maximize_button->click();
    // One turn later the floating dock fills its screen.
    ASSERT_TRUE(wait_for([&] { return dock->screen() && dock->geometry() == dock->screen()->availableGeometry(); }));
    // Docking this way does not go through the maximise button, yet the button must still drop its
    // "Restore" state.
    QTest::mouseDClick(title_bar(dock), Qt::LeftButton);
    EXPECT_FALSE(dock->isFloating());
    EXPECT_EQ(title_bar(dock)->maximize_button->toolTip(), QStringLiteral("Maximize"));
    // Double-clicking again floats it, and back.
    QTest::mouseDClick(title_bar(dock), Qt::LeftButton);
    EXPECT_TRUE(dock->isFloating());
}

TEST_F(Docks, APatternDockWithNothingToDrawStaysHiddenAndItsEntryOff)
{
    open(QStringLiteral("nothing.qcf"));
    EXPECT_TRUE(window->prf_dock->isHidden());
    // Hiding alone would let the View menu open an empty dock, so the entry is disabled too.
    EXPECT_FALSE(window->prf_dock->toggleViewAction()->isEnabled());
}

// --- Archived states -----------------------------------------------------------------------

class Archive : public Views {
protected:
    // An archive beside `qcf_path` holding `states` as 0001.qcf, 0002.qcf, ...
    void archive(const QString& qcf_path, const QList<QByteArray>& states)
    {
        // For job.qcf the base name is "job" and the folder "job_history". completeBaseName drops
        // only the last suffix, so a.b.qcf would give "a.b_history".
        const QFileInfo info(qcf_path);
        QDir(info.absolutePath()).mkdir(info.completeBaseName() + QStringLiteral("_history"));
        // States count from 1, padded to four digits: index 0 is written as 0001.qcf. That is the
        // number the tests pass to load_history_entry.
        for (int i = 0; i < states.size(); ++i)
            test_support::write_file(dir, QStringLiteral("%1_history/%2.qcf").arg(info.completeBaseName()).arg(i + 1, 4, 10, QLatin1Char('0')),
                                     states[i]);
    }
    int unsaved_questions() const { return int(message_titles().count(QStringLiteral("Unsaved changes"))); }
};

TEST_F(Archive, LoadingADifferentStateMarksTheTabAndLeavesTheFile)
{
    const QString path = file(QStringLiteral("job.qcf"), "now\n");
    archive(path, {"first\n", "second\n"});
    QcfEditor* editor = window->open_path(path);

    window->load_history_entry(*editor->absolute_path(), 1);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("first\n"));
    EXPECT_TRUE(editor->document()->isModified());
    // The tab still belongs to job.qcf and not to the archived file, so a later save writes
    // job.qcf.
    EXPECT_EQ(editor->path(), path);
    EXPECT_EQ(read_file(path), QByteArray("now\n"));
    EXPECT_EQ(status(), QStringLiteral("Loaded state 1 of job.qcf"));
    EXPECT_EQ(window->tabs->tabText(0), QStringLiteral("job.qcf*"));
    // Loading is one step of the tab's undo history.
    editor->undo();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("now\n"));
    // Undo leads back to the text as it was read from disk, which Qt counts as unmodified again.
    EXPECT_FALSE(editor->document()->isModified());
}

TEST_F(Archive, TypedWorkComesBackWithOneUndoAfterLoading)
{
    const QString path = file(QStringLiteral("work.qcf"), "COMM disk\n");
    archive(path, {"COMM archived\n"});
    QcfEditor* editor = window->open_path(path);
    editor->setFocus();
    // The typed words must follow the text from disk, as the check on the end of the text expects.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("COMM typed"));
    const QString typed = editor->toPlainText();
    ASSERT_TRUE(typed.endsWith(QStringLiteral("COMM typed")));
    // The question comes up inside load_history_entry, so its answer is queued before the call.
    prompter->buttons.push_back(QMessageBox::Discard); // not saved first

    window->load_history_entry(path, 1);
    ASSERT_EQ(editor->toPlainText(), QStringLiteral("COMM archived\n"));
    EXPECT_EQ(read_file(path), QByteArray("COMM disk\n"));
    // Sent as a key press, so the editor's own handling of Ctrl+Z is tested and not just undo().
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    // Discard gives up saving, not the typing: loading is added to the undo history and does not
    // clear it.
    EXPECT_EQ(editor->toPlainText(), typed);
    // The typed text still differs from the file, so it must not pass as saved.
    EXPECT_TRUE(editor->document()->isModified());
}

TEST_F(Archive, LoadingAStateEqualToTheTextLeavesItUnmodified)
{
    const QString path = file(QStringLiteral("same.qcf"), "same\n");
    archive(path, {"same\n"});
    QcfEditor* editor = window->open_path(path);
    // The archived text equals the tab's, so there is nothing to change and the tab gets no star.
    window->load_history_entry(path, 1);
    EXPECT_FALSE(editor->document()->isModified());
    EXPECT_TRUE(prompter->messages.isEmpty());
}

// Only state 1 exists. Asking for 7 must leave the text alone and open no message box.
TEST_F(Archive, AnUnknownNumberDoesNothingAndSaysNothing)
{
    const QString path = file(QStringLiteral("few.qcf"), "now\n");
    archive(path, {"one\n"});
    QcfEditor* editor = window->open_path(path);
    window->load_history_entry(path, 7);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("now\n"));
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST_F(Archive, AFileNotOpenIsOpenedFirst)
{
    const QString path = file(QStringLiteral("closed.qcf"), "now\n");
    archive(path, {"then\n"});
    window->load_history_entry(path, 1);
    // One tab means the state went into the tab of closed.qcf, with no extra tab for the archived
    // file.
    ASSERT_EQ(window->tabs->count(), 1);
    EXPECT_EQ(window->current_editor()->toPlainText(), QStringLiteral("then\n"));
}

// One answer to the question and what follows from it: the text in the tab, the bytes on disk, and
// whether the status bar reports a loaded state.
struct UnsavedCase {
    const char* name;
    QMessageBox::StandardButton answer;
    const char* text_after;
    const char* file_after;
    bool loaded;
};

class UnsavedBeforeLoading : public Archive, public ::testing::WithParamInterface<UnsavedCase> {};

TEST_P(UnsavedBeforeLoading, AsksSaveDiscardOrCancelFirst)
{
    const QString path = file(QStringLiteral("edited.qcf"), "disk\n");
    archive(path, {"archived\n"});
    QcfEditor* editor = window->open_path(path);
    editor->setPlainText(QStringLiteral("typed\n"));
    // setPlainText clears the modified flag, so it is set by hand; without it no question would be
    // asked.
    editor->document()->setModified(true);
    prompter->buttons.push_back(GetParam().answer);

    window->load_history_entry(path, 1);
    ASSERT_EQ(unsaved_questions(), 1);
    const MessageRequest& asked = prompter->messages.first();
    EXPECT_EQ(asked.text, QStringLiteral("edited.qcf has unsaved changes.\n\nSave them before loading archived state 1?"));
    EXPECT_EQ(asked.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    // Save is the default, so pressing Enter without reading loses no work.
    EXPECT_EQ(asked.default_button, QMessageBox::Save);
    EXPECT_EQ(editor->toPlainText(), QString::fromLatin1(GetParam().text_after));
    EXPECT_EQ(read_file(path), QByteArray(GetParam().file_after));
    EXPECT_EQ(status().startsWith(QStringLiteral("Loaded state 1")), GetParam().loaded);
}

// Save writes "typed" to disk before the tab takes "archived". Discard loads as well but leaves
// "disk" in the file. Cancel changes neither and loads nothing.
INSTANTIATE_TEST_SUITE_P(Answers, UnsavedBeforeLoading,
                         ::testing::Values(UnsavedCase{"save", QMessageBox::Save, "archived\n", "typed\n", true},
                                           UnsavedCase{"discard", QMessageBox::Discard, "archived\n", "disk\n", true},
                                           UnsavedCase{"cancel", QMessageBox::Cancel, "typed\n", "disk\n", false}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace

} // namespace test_views_and_docks
