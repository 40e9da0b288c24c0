// The menu bar, the toolbar and the view commands: titles, order, shortcuts and what each reaches.
#include "window_fixture.h"

#include "core/manual.h"
#include "ui/panels/structure_tree.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDockWidget>
#include <QFile>
#include <QPointer>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QToolBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cctype>
#include <functional>
#include <optional>
#include <variant>

namespace test_menus_and_toolbar {

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace {

using Shortcut = std::variant<std::monostate, QKeySequence::StandardKey, const char*>;

// One expected menu line. The title keeps its "&", and a row without a shortcut, such as a
// separator, holds the empty alternative.
struct Entry {
    const char* title; // "--" for a separator, "> title" for a submenu
    Shortcut shortcut = std::monostate{};
};

// Turns a table shortcut into the exact key list the action should report. A standard key depends
// on the desktop the test runs on, so its list is asked of Qt at run time instead of being written
// down.
QList<QKeySequence> expected_keys(const Shortcut& shortcut)
{
    if (const auto* standard = std::get_if<QKeySequence::StandardKey>(&shortcut)) {
        // Replace falls back on Ctrl+H where the desktop has no key for it.
        if (*standard == QKeySequence::Replace && QKeySequence::keyBindings(*standard).isEmpty())
            return {QKeySequence(Qt::CTRL | Qt::Key_H)};
        // Save As and Redo add the keys users' hands know where the desktop lacks them.
        QList<QKeySequence> keys = QKeySequence::keyBindings(*standard);
        // The extra keys go after the desktop's own, and one already there is not repeated. If
        // Redo is bound to Ctrl+Shift+Z alone, the result is Ctrl+Shift+Z, Ctrl+Y. The order
        // matters because the lists are compared element by element.
        QStringList extra;
        if (*standard == QKeySequence::SaveAs)
            extra = {QStringLiteral("Ctrl+Shift+S")};
        else if (*standard == QKeySequence::Redo)
            extra = {QStringLiteral("Ctrl+Shift+Z"), QStringLiteral("Ctrl+Y")};
        for (const QString& key : extra)
            if (!keys.contains(QKeySequence(key)))
                keys.append(QKeySequence(key));
        return keys;
    }
    // A text shortcut is a fixed key, the same on every desktop.
    if (const auto* literal = std::get_if<const char*>(&shortcut))
        return {QKeySequence(QString::fromLatin1(*literal))};
    // No shortcut means an empty list, which is also what a separator's action reports.
    return {};
}

// Writes an action the way the tables spell it, so a whole menu can be compared as text. A submenu
// is shown by its title alone; what it holds is not looked into.
QString describe(QAction* action)
{
    if (action->isSeparator())
        return QStringLiteral("--");
    if (action->menu())
        return QStringLiteral("> ") + action->text();
    return action->text();
}

// One menu of the bar with its full list of lines, separators included.
struct MenuCase {
    const char* menu;
    QList<Entry> entries;
};

// Compared by position, so a new menu entry needs its row at the same place here. Of the submenus
// only the title line stands in this table; the entries of Theme are checked apart.
const QList<MenuCase> MENUS = {
    {"&File",
     {{"&New", QKeySequence::New},
      {"&Open...", QKeySequence::Open},
      {"> Open &Recent"},
      {"--"},
      {"&Save", QKeySequence::Save},
      {"Save &As...", QKeySequence::SaveAs},
      {"--"},
      {"E&xit", QKeySequence::Quit}}},
    {"&Edit",
     {{"&Undo", QKeySequence::Undo},
      {"&Redo", QKeySequence::Redo},
      {"--"},
      {"Cu&t", QKeySequence::Cut},
      {"&Copy", QKeySequence::Copy},
      {"&Paste", QKeySequence::Paste},
      {"--"},
      {"&Find...", QKeySequence::Find},
      {"R&eplace...", QKeySequence::Replace},
      {"Find &Next", QKeySequence::FindNext},
      {"Find Pre&vious", QKeySequence::FindPrevious},
      {"--"},
      {"Co&lumn Selection Mode"}}},
    {"&View",
     {{"&STRUCTURE"},
      {"REFINEMENT &HISTORY"},
      {"&PATTERN"},
      {"--"},
      {"&Move to Other View", "Ctrl+Shift+M"},
      {"--"},
      {"&Fold all sections", "Ctrl+Shift+["},
      {"&Unfold all", "Ctrl+Shift+]"},
      {"--"},
      {"Zoom &in", QKeySequence::ZoomIn},
      {"Zoom &out", QKeySequence::ZoomOut},
      {"&Reset zoom", "Ctrl+0"},
      {"--"},
      {"Show &whole file", "Ctrl+Shift+A"},
      {"--"},
      {"> &Theme"}}},
    {"&Create",
     {{"&From CIF..."},
      {"From &mCIF (magnetic)..."},
      {"--"},
      {"New QCF from &template..."},
      {"--"},
      {"Combine into multi-p&hase..."},
      {"Combine into multi-&pattern..."}}},
    {"&QCF",
     {{"&Check this file"},
      {"Refinement s&ummary"},
      {"&Linear restraints..."},
      {"&Box limits..."},
      {"--"},
      {"&Strategy"},
      {"&Run Tessorak"},
      {"Se&quential refinement..."},
      {"Show refinement &window", "Ctrl+Shift+R"},
      {"Locate &Tessorak installation..."}}},
    {"&Help", {{"&About"}}},
};

// The fixture shared by the tests below. They reach the menus through the window's `menus` table,
// keyed by title without "&", and read the outcome from the status bar, the tabs or what the
// scripted prompter recorded.
class Menus : public test_support::WindowTest {
public:
    // These two are public for the command table further down: its lambdas are not members of the
    // fixture and only hold a pointer to it.
    const QTemporaryDir& scratch() const { return dir; }
    QString shown_status() const { return status(); }

protected:
    // The entry `title` of the menu recorded as `menu` (titles without "&").
    QAction* entry(const QString& menu, const QString& title) const
    {
        // An unknown key gives a null menu, so the caller gets null both for a missing menu and
        // for a missing entry.
        QMenu* found = window->menus.value(menu);
        if (!found)
            return nullptr;
        // The "&" is removed from a copy of the text; the action keeps its own.
        for (QAction* action : found->actions())
            if (QString(action->text()).remove(QLatin1Char('&')) == title)
                return action;
        return nullptr;
    }
    QcfEditor* open(const QString& name, const QByteArray& bytes) { return window->open_path(file(name, bytes)); }
};

TEST_F(Menus, TheMenuBarHoldsEveryEntryInOrderWithItsShortcut)
{
    QStringList bar;
    // Edit Results comes without the "> " mark because it is a plain action on the bar with no
    // menu under it.
    for (QAction* action : window->menuBar()->actions())
        bar << describe(action);
    EXPECT_EQ(bar, (QStringList{QStringLiteral("> &File"), QStringLiteral("> &Edit"), QStringLiteral("> &View"), QStringLiteral("> &Create"),
                                QStringLiteral("> &QCF"), QStringLiteral("Edit &Results"), QStringLiteral("> &Help")}));

    for (const MenuCase& menu : MENUS) {
        // The window's table has no "&" in its keys: "&File" is looked up as "File".
        QMenu* shown = window->menus.value(QString::fromLatin1(menu.menu).remove(QLatin1Char('&')));
        ASSERT_NE(shown, nullptr) << menu.menu;
        const QList<QAction*> actions = shown->actions();
        // The sizes must agree before the loop, which uses the action's index to read the expected
        // entries.
        ASSERT_EQ(actions.size(), menu.entries.size()) << menu.menu;
        for (int i = 0; i < actions.size(); ++i) {
            const Entry& want = menu.entries[i];
            EXPECT_EQ(describe(actions[i]), QString::fromUtf8(want.title)) << menu.menu << " entry " << i;
            // The whole list is compared, so a surplus second key fails just as a missing one
            // does.
            EXPECT_EQ(actions[i]->shortcuts(), expected_keys(want.shortcut)) << want.title;
        }
    }
    // The submenu has its own key in the same table, so it needs no walk through View.
    QStringList themes;
    for (QAction* action : window->menus.value(QStringLiteral("Theme"))->actions())
        themes << action->text();
    EXPECT_EQ(themes, (QStringList{QStringLiteral("Match the &system"), QStringLiteral("&Light"), QStringLiteral("&Dark")}));
}

// The letters of a menu's entries: each entry has one, and no two the same. Empty when so;
// else what is wrong.
QString mnemonic_faults(const QMenu& menu)
{
    QStringList faults;
    QHash<QChar, QString> taken;
    for (QAction* action : menu.actions()) {
        // Separators and hidden entries show no letter, so they neither need one nor take one.
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QString text = action->text();
        // Qt shows "&&" as a plain ampersand, so those pairs go before the marks are counted. "A
        // && &B" then has one mark, not three.
        const QString marks = QString(text).remove(QStringLiteral("&&"));
        if (marks.count(QLatin1Char('&')) != 1) {
            faults << QStringLiteral("'%1' has %2 marks").arg(text).arg(marks.count(QLatin1Char('&')));
            // With no mark, or with several, there is no single letter to compare, so the entry is
            // reported and takes no letter.
            continue;
        }
        const int at = marks.indexOf(QLatin1Char('&'));
        // Lower case makes "&Fold" and "&from" clash, since the key pressed is the same.
        const QChar letter = marks.mid(at + 1, 1).toLower().front();
        if (taken.contains(letter))
            faults << QStringLiteral("'%1' and '%2' share %3").arg(taken.value(letter), text, letter);
        // The later entry takes the letter over, so a third one with the same letter is reported
        // against the second.
        taken.insert(letter, text);
    }
    return faults.join(QStringLiteral("; "));
}

// Every menu, its submenus and the menus that open on the editor, a tree row and a run's
// text: one letter per entry, none taken twice.
TEST_F(Menus, EveryEntryOfEveryMenuHasALetterOfItsOwn)
{
    // A real results file is opened so that the editor and the structure tree have content for
    // their context menus.
    window->open_path(file(QStringLiteral("ceo2.qcf"), test_support::read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"))));
    window->resize(1100, 750);
    window->show();
    // The popups and the rows' positions further down need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (auto it = window->menus.cbegin(); it != window->menus.cend(); ++it) {
        // Emitted by hand so that whatever fills or changes a menu on opening has run, without the
        // menu popping up.
        Q_EMIT it.value()->aboutToShow();
        EXPECT_EQ(mnemonic_faults(*it.value()), QString()) << it.key().toStdString();
    }
    // The context menus, looked at while they are open.
    const auto faults_of_popup = [](const std::function<void()>& open, int wait_ms = 5000) {
        // Has two kinds of empty: no value means no menu came up, while an empty string means a
        // menu came up and had no faults.
        std::optional<QString> faults;
        // A menu run with exec() would hold up the call to open() until it closes. The timer still
        // fires inside the menu's own event loop, so it can inspect the menu and close it, which
        // lets open() return.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Also stops once a result is there, so one call examines one menu.
            if (!menu || !menu->isVisible() || faults)
                return;
            faults = mnemonic_faults(*menu);
            menu->close();
        });
        poll.start();
        open();
        // Covers a menu that appears only after open() has returned. When the time runs out the
        // result stays without a value.
        if (!QTest::qWaitFor([&] { return faults.has_value(); }, wait_ms))
            return faults;
        return faults;
    };
    const QPoint at(20, 10);
    QWidget* viewport = window->current_editor()->viewport();
    // The event goes to the viewport, the part of the editor that gets mouse input, and carries
    // the point in both its own and the screen's coordinates.
    const std::optional<QString> editor = faults_of_popup([&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &event);
    });
    ASSERT_TRUE(editor.has_value()) << "no editor menu opened";
    EXPECT_EQ(*editor, QString()) << "the editor's menu";
    PhaseTree* tree = window->structure_tree->tree;
    QTreeWidgetItem* root = tree->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    // Child rows have a place on screen only while their parent is open.
    root->setExpanded(true);
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* row = root->child(i);
        // The row must be scrolled into view first, because the menu is asked for at the centre of
        // its visible rectangle.
        tree->scrollToItem(row);
        // A row may have no menu at all, and then the full wait passes. That is why it is 500 ms
        // here and not the 5000 used for the editor, whose menu must open.
        const std::optional<QString> faults =
            faults_of_popup([&] { Q_EMIT tree->customContextMenuRequested(tree->visualItemRect(row).center()); }, 500);
        if (faults) {
            EXPECT_EQ(*faults, QString()) << "the menu of tree row '" << row->text(0).toStdString() << "'";
        }
    }
}

TEST_F(Menus, ReplaceAlwaysHasAKeyThatNoOtherEntryTakes)
{
    QAction* replace = entry(QStringLiteral("Edit"), QStringLiteral("Replace..."));
    ASSERT_NE(replace, nullptr);
    // With an empty list the loop below would have nothing to compare and the test would pass
    // without a check.
    ASSERT_FALSE(replace->shortcuts().isEmpty());
    // Looks at every action under the window, not just those in the menus, because a shortcut
    // shared by two enabled actions is ambiguous in Qt and triggers neither.
    for (QAction* other : window->findChildren<QAction*>()) {
        if (other == replace)
            continue;
        for (const QKeySequence& key : replace->shortcuts())
            EXPECT_FALSE(other->shortcuts().contains(key)) << other->text().toStdString();
    }
}

TEST_F(Menus, EntriesStartInTheirStates)
{
    QAction* column = entry(QStringLiteral("Edit"), QStringLiteral("Column Selection Mode"));
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(column->isCheckable());
    EXPECT_FALSE(column->isChecked());
    EXPECT_EQ(column->statusTip(), QStringLiteral("While on, an ordinary drag selects a column - Alt+drag always does, on or off"));
    // Compares pointers: the entry in the menu must be the very action the window keeps, or
    // enabling and checking it through the member would not show in the menu. The same holds for
    // the entries below.
    EXPECT_EQ(column, window->column_mode_action);
    EXPECT_FALSE(window->show_all_action->isEnabled());
    EXPECT_EQ(entry(QStringLiteral("QCF"), QStringLiteral("Check this file")), window->check_action);
    EXPECT_EQ(entry(QStringLiteral("QCF"), QStringLiteral("Run Tessorak")), window->refine_action);
    EXPECT_EQ(entry(QStringLiteral("QCF"), QStringLiteral("Strategy")), window->strategy_action);
    // The dock's own toggle action is used, so its check follows the dock even when the dock is
    // closed by other means.
    EXPECT_EQ(entry(QStringLiteral("View"), QStringLiteral("PATTERN")), window->prf_dock->toggleViewAction());
}

// Entries whose commands are real here: each shows its own effect.
struct CommandCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    const char* menu;
    const char* title;
    // Does the whole job of a row: it triggers the entry and checks the effect. It gets the
    // fixture, the window and the prompter, since it has no access to them otherwise.
    std::function<void(Menus*, MainWindow*, test_support::ScriptedPrompter*)> check;
};

// Joins the menu fixture with a table row, so each row runs as a test of its own with a fresh
// window.
class MenuCommand : public Menus, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(MenuCommand, ReachesItsCommand)
{
    // Shown first because some rows check whether the window or a dock is visible, which is false
    // for the children of a hidden window.
    window->show();
    GetParam().check(this, window.get(), prompter);
}

// Like the fixture's entry(), but usable from the lambdas. A missing title is recorded as a
// failure that doesn't stop the test, and the result is null.
QAction* find_entry(MainWindow* window, const char* menu, const char* title)
{
    for (QAction* action : window->menus.value(QString::fromLatin1(menu))->actions())
        if (QString(action->text()).remove(QLatin1Char('&')) == QString::fromLatin1(title))
            return action;
    ADD_FAILURE() << "no entry " << title;
    return nullptr;
}

// Does nothing more when the entry is missing: find_entry has already reported it.
void trigger(MainWindow* window, const char* menu, const char* title)
{
    if (QAction* action = find_entry(window, menu, title))
        action->trigger();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, MenuCommand,
    ::testing::Values(
        CommandCase{"new_", "File", "New",
                    [](Menus*, MainWindow* w, test_support::ScriptedPrompter*) {
                        trigger(w, "File", "New");
                        // A failed ASSERT returns from the lambda, which keeps the next lines from
                        // reading a tab that isn't there. This works only because the lambda
                        // returns nothing.
                        ASSERT_EQ(w->tabs->count(), 1);
                        EXPECT_EQ(w->tabs->tabText(0), QStringLiteral("untitled"));
                        EXPECT_FALSE(w->current_editor()->treat_as_qcf);
                    }},
        CommandCase{"open", "File", "Open...",
                    [](Menus*, MainWindow* w, test_support::ScriptedPrompter* p) {
                        trigger(w, "File", "Open...");
                        // The file dialog is not shown; the prompter records the request, and its
                        // title tells which command asked.
                        ASSERT_EQ(p->file_requests.size(), 1);
                        EXPECT_EQ(p->file_requests[0].title, QStringLiteral("Open file"));
                    }},
        CommandCase{"save", "File", "Save",
                    [](Menus* test, MainWindow* w, test_support::ScriptedPrompter*) {
                        QcfEditor* editor = w->open_path(test_support::write_file(test->scratch(), QStringLiteral("s.qcf"), "a"));
                        // The cursor stands at the start of a newly opened file, so "b" goes
                        // before "a" and the file must hold "ba" after saving.
                        editor->insertPlainText(QStringLiteral("b"));
                        trigger(w, "File", "Save");
                        EXPECT_EQ(test_support::read_file(*editor->path()), QByteArray("ba"));
                    }},
        CommandCase{"save_as", "File", "Save As...",
                    [](Menus*, MainWindow* w, test_support::ScriptedPrompter* p) {
                        // A new file gives the command a document to save; without one it asks
                        // nothing, as a later test checks.
                        w->new_file();
                        trigger(w, "File", "Save As...");
                        ASSERT_EQ(p->file_requests.size(), 1);
                        EXPECT_EQ(p->file_requests[0].title, QStringLiteral("Save as"));
                    }},
        CommandCase{"exit", "File", "Exit",
                    [](Menus*, MainWindow* w, test_support::ScriptedPrompter*) {
                        ASSERT_TRUE(w->isVisible());
                        trigger(w, "File", "Exit");
                        // Exit closes the window, which hides it. The object still belongs to the
                        // fixture, so it can be asked afterwards.
                        EXPECT_FALSE(w->isVisible());
                    }},
        CommandCase{"undo_redo", "Edit", "Undo",
                    [](Menus*, MainWindow* w, test_support::ScriptedPrompter*) {
                        QcfEditor* editor = w->new_file();
                        // One inserted text is one undo step, so a single Undo empties the
                        // document and a single Redo fills it again.
                        editor->insertPlainText(QStringLiteral("typed"));
                        trigger(w, "Edit", "Undo");
                        EXPECT_EQ(editor->toPlainText(), QString());
                        trigger(w, "Edit", "Redo");
                        EXPECT_EQ(editor->toPlainText(), QStringLiteral("typed"));
                    }},
        CommandCase{"cut_copy_paste", "Edit", "Cut",
                    [](Menus*, MainWindow* w, test_support::ScriptedPrompter*) {
                        QcfEditor* editor = w->new_file();
                        editor->insertPlainText(QStringLiteral("word"));
                        editor->selectAll();
                        // Copy leaves the text selected, so Cut finds the same selection. The
                        // clipboard then holds "word" and pasting twice into the empty document
                        // gives "wordword".
                        trigger(w, "Edit", "Copy");
                        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("word"));
                        trigger(w, "Edit", "Cut");
                        EXPECT_EQ(editor->toPlainText(), QString());
                        trigger(w, "Edit", "Paste");
                        trigger(w, "Edit", "Paste");
                        EXPECT_EQ(editor->toPlainText(), QStringLiteral("wordword"));
                    }},
        CommandCase{"column_mode", "Edit", "Column Selection Mode",
                    [](Menus*, MainWindow* w, test_support::ScriptedPrompter*) {
                        QcfEditor* first = w->new_file();
                        trigger(w, "Edit", "Column Selection Mode");
                        EXPECT_TRUE(first->column_mode_enabled);
                        // Per tab: a new tab starts without it, and the check follows.
                        QcfEditor* second = w->new_file();
                        EXPECT_FALSE(second->column_mode_enabled);
                        EXPECT_FALSE(w->column_mode_action->isChecked());
                        w->tabs->setCurrentWidget(first);
                        EXPECT_TRUE(w->column_mode_action->isChecked());
                        // With the first tab in front again, the second trigger switches its mode
                        // off.
                        trigger(w, "Edit", "Column Selection Mode");
                        EXPECT_FALSE(first->column_mode_enabled);
                    }},
        CommandCase{"dock_toggle", "View", "STRUCTURE",
                    [](Menus*, MainWindow* w, test_support::ScriptedPrompter*) {
                        ASSERT_TRUE(w->tree_dock->isVisible());
                        // The entry is a toggle: the first trigger hides the dock and the second
                        // brings it back.
                        trigger(w, "View", "STRUCTURE");
                        EXPECT_FALSE(w->tree_dock->isVisible());
                        trigger(w, "View", "STRUCTURE");
                        EXPECT_TRUE(w->tree_dock->isVisible());
                    }},
        CommandCase{"move_to_other_view", "View", "Move to Other View",
                    [](Menus*, MainWindow* w, test_support::ScriptedPrompter*) {
                        QcfEditor* editor = w->new_file();
                        trigger(w, "View", "Move to Other View");
                        // The second view doesn't exist until something is moved there, so the
                        // pointer is checked before it is used.
                        ASSERT_TRUE(w->tabs2);
                        EXPECT_EQ(w->tabs2->currentWidget(), editor);
                    }},
        CommandCase{"zoom", "View", "Zoom in",
                    [](Menus*, MainWindow* w, test_support::ScriptedPrompter*) {
                        QcfEditor* editor = w->new_file();
                        const int start = editor->font().pointSize();
                        trigger(w, "View", "Zoom in");
                        trigger(w, "View", "Zoom in");
                        // Each step is one point: two steps in give start + 2, and one step out
                        // leaves start + 1.
                        EXPECT_EQ(editor->font().pointSize(), start + 2);
                        trigger(w, "View", "Zoom out");
                        EXPECT_EQ(editor->font().pointSize(), start + 1);
                        trigger(w, "View", "Reset zoom");
                        // Reset goes to the fixed default size, not to the size the editor had
                        // when the test began.
                        EXPECT_EQ(editor->font().pointSize(), QcfEditor::DEFAULT_POINT_SIZE);
                    }},
        CommandCase{"theme", "Theme", "Dark",
                    [](Menus* test, MainWindow* w, test_support::ScriptedPrompter*) {
                        trigger(w, "Theme", "Dark");
                        // Read through a new QSettings object, so it is the stored value that is
                        // checked and not the window's own state.
                        EXPECT_EQ(QSettings(QStringLiteral("Tessorak"), QStringLiteral("Tessorak Editor")).value(QStringLiteral("theme/preference")),
                                  QStringLiteral("dark"));
                        EXPECT_EQ(test->shown_status(), QStringLiteral("Theme set to dark."));
                        // The themes exclude one another: choosing dark must also take the check
                        // off light.
                        EXPECT_TRUE(w->theme_actions.value(QStringLiteral("dark"))->isChecked());
                        EXPECT_FALSE(w->theme_actions.value(QStringLiteral("light"))->isChecked());
                    }},
        CommandCase{"edit_results", "", "Edit Results",
                    [](Menus*, MainWindow* w, test_support::ScriptedPrompter* p) {
                        // Edit Results sits directly on the menu bar, so there is no menu to look
                        // it up in and the window's member is used.
                        w->edit_results_action->trigger();
                        ASSERT_EQ(p->file_requests.size(), 1);
                        EXPECT_EQ(p->file_requests[0].title, QStringLiteral("Edit results"));
                    }},
        CommandCase{"sequential", "QCF", "Sequential refinement...",
                    [](Menus* m, MainWindow* w, test_support::ScriptedPrompter* p) {
                        w->open_path(test_support::write_file(m->scratch(), QStringLiteral("doc.qcf"), "text\n"));
                        QString title;
                        // Called in place of running the dialog. It notes the title and answers as
                        // if the user had cancelled, so no refinement is set up.
                        p->on_exec = [&title](QDialog& dialog) {
                            title = dialog.windowTitle();
                            return int(QDialog::Rejected);
                        };
                        trigger(w, "QCF", "Sequential refinement...");
                        EXPECT_EQ(title, QStringLiteral("Sequential refinement - doc.qcf"));
                        // The hook refers to the local `title`, so it must be gone before that
                        // variable is.
                        p->on_exec = nullptr;
                    }},
        CommandCase{"about", "Help", "About",
                    [](Menus*, MainWindow* w, test_support::ScriptedPrompter* p) {
                        trigger(w, "Help", "About");
                        ASSERT_EQ(p->messages.size(), 1);
                        EXPECT_EQ(p->messages[0].title, QStringLiteral("About"));
                        EXPECT_TRUE(p->messages[0].text.contains(QStringLiteral("Edit Orvel - Tessorak QCF Editor")));
                        // No manual file in a source checkout: no link to it.
                        ASSERT_FALSE(core::manual::available());
                        EXPECT_FALSE(p->messages[0].text.contains(QStringLiteral("<a ")));
                    }}),
    [](const auto& row) { return std::string(row.param.name); });

// Every entry of the menus and the toolbar reaches a command of its own: none answers that
// it is not there yet, with no file open or with a full control file in front.
TEST_F(Menus, NoEntryAnswersThatItIsNotThereYet)
{
    // QPointer turns null when its action is deleted. Triggering one entry may delete others
    // further on in this list, and a plain pointer would then dangle.
    QList<QPointer<QAction>> actions;
    // A std::function, because the lambda has to call itself for submenus. A submenu's own action
    // is left out and its entries are taken instead.
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu())
                collect(action->menu());
            else if (!action->isSeparator() && !actions.contains(action))
                actions << action;
        }
    };
    // Entries that sit on the bar itself, such as Edit Results, are taken directly.
    for (QAction* top : window->menuBar()->actions()) {
        if (top->menu())
            collect(top->menu());
        else if (!actions.contains(top))
            actions << top;
    }
    // Toolbars share actions with the menus; the `contains` test keeps a shared one from being
    // triggered twice per round.
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
            if (!action->isSeparator() && !action->menu() && !actions.contains(action))
                actions << action;
    // Guards the loops below: with few or no actions gathered they would pass without having
    // tested much.
    ASSERT_GT(actions.size(), 40);

    const QString pending = QStringLiteral("' is not implemented yet");
    QFile source(QStringLiteral(EDIT_ORVEL_TESTDATA "/../templates/joint_xray_neutron.qcf"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // The first round runs with no file opened by the test, the second with the control file
    // opened in front.
    for (const bool with_file : {false, true}) {
        if (with_file) {
            ASSERT_NE(open(QStringLiteral("joint.qcf"), bytes), nullptr);
        }
        // Some entries are made anew by others (the recent files): those are gone then.
        for (const QPointer<QAction>& action : actions) {
            if (!action)
                continue;
            // Copied before the trigger, because the action may be gone by the time the message
            // needs its title.
            const QString title = QString(action->text()).remove(QLatin1Char('&'));
            // Exit would close the window in mid-loop. Disabled entries are skipped because
            // trigger() does nothing on them.
            if (title == QLatin1String("Exit") || !action->isEnabled())
                continue;
            // Empties the status bar, so that a text found there afterwards comes from this action
            // and not from an earlier one.
            window->statusBar()->clearMessage();
            action->trigger();
            // Lets queued work run, so that an answer or a window that comes late is seen in this
            // turn.
            QCoreApplication::processEvents();
            EXPECT_FALSE(status().endsWith(pending)) << title.toStdString() << (with_file ? " with a file" : " without a file");
            // Closes dialogs the entry left open, so they don't pile up or get in the way of the
            // next one.
            for (QWidget* shown : QApplication::topLevelWidgets())
                if (shown != window.get() && shown->isVisible() && qobject_cast<QDialog*>(shown))
                    shown->close();
        }
    }
    // An answer may also come as a message box. The prompter has kept those of both rounds, so one
    // pass at the end covers them.
    for (const MessageRequest& request : prompter->messages)
        EXPECT_FALSE(request.text.endsWith(pending)) << request.title.toStdString();
}

TEST_F(Menus, WithoutADocumentTheEditorEntriesDoNothing)
{
    // The commands here need an open document. None of them may create a tab or a second view, or
    // ask the user anything.
    for (const auto& [menu, title] : QList<QPair<const char*, const char*>>{{"Edit", "Undo"},
                                                                          {"Edit", "Redo"},
                                                                          {"Edit", "Cut"},
                                                                          {"Edit", "Copy"},
                                                                          {"Edit", "Paste"},
                                                                          {"Edit", "Column Selection Mode"},
                                                                          {"View", "Zoom in"},
                                                                          {"View", "Zoom out"},
                                                                          {"View", "Reset zoom"},
                                                                          {"View", "Fold all sections"},
                                                                          {"View", "Unfold all"},
                                                                          {"View", "Show whole file"},
                                                                          {"View", "Move to Other View"},
                                                                          {"File", "Save"},
                                                                          {"File", "Save As..."}}) {
        QAction* action = entry(QString::fromLatin1(menu), QString::fromLatin1(title));
        ASSERT_NE(action, nullptr) << title;
        // trigger() is ignored on a disabled action, and "Show whole file" starts disabled.
        // Enabling the entry first makes sure its command really runs without a document.
        action->setEnabled(true);
        action->trigger();
    }
    EXPECT_EQ(window->tabs->count(), 0);
    EXPECT_FALSE(window->tabs2);
    // The trigger has flipped this check, so the window must have put it back.
    EXPECT_FALSE(window->column_mode_action->isChecked());
    EXPECT_TRUE(prompter->messages.isEmpty());
    EXPECT_TRUE(prompter->file_requests.isEmpty());
}

TEST_F(Menus, TheToolbarOffersItsButtonsInOrder)
{
    QStringList texts;
    QStringList tips;
    for (QAction* action : window->toolbar->actions()) {
        // Separators take a place in both lists, so the indexes agree: 3 is a separator and
        // tips[4] belongs to "CIF to QCF".
        texts << (action->isSeparator() ? QStringLiteral("--") : action->iconText());
        tips << action->toolTip();
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("New"), QStringLiteral("Open"), QStringLiteral("Save"), QStringLiteral("--"),
                                  QStringLiteral("CIF to QCF"), QStringLiteral("mCIF to QCF"), QStringLiteral("Template"), QStringLiteral("--"),
                                  QStringLiteral("Strategy"), QStringLiteral("Run Tessorak"), QStringLiteral("Sequential"), QStringLiteral("--"),
                                  QStringLiteral("Kill tsk9")}));
    EXPECT_EQ(tips[0], QStringLiteral("New .qcf file"));
    EXPECT_EQ(tips[1], QStringLiteral("Open a file"));
    EXPECT_EQ(tips[2], QStringLiteral("Save the current file"));
    EXPECT_EQ(tips[4], QStringLiteral("Builds a starting .qcf refinement file from a crystal structure in CIF format."));
    EXPECT_EQ(tips[5], QStringLiteral("Builds a starting .qcf refinement file from a magnetic structure in mCIF format."));
    EXPECT_EQ(tips[6], QStringLiteral("Start a new .qcf from a template"));
    for (QAction* action : window->toolbar->actions()) {
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
        }
    }
    EXPECT_FALSE(window->toolbar->isMovable());
    EXPECT_EQ(window->toolbar->windowTitle(), QStringLiteral("Main"));

    // The conversion buttons and the menu entries reach the same command.
    window->toolbar->actions()[4]->trigger();
    // Keeps the status text the button left, to compare it with the one the menu entry leaves.
    const QString from_button = status();
    entry(QStringLiteral("Create"), QStringLiteral("From CIF..."))->trigger();
    EXPECT_EQ(status(), from_button);
}

TEST_F(Menus, TheStrategyButtonIsMarkedWhileTheCurrentTabHoldsAStrategy)
{
    // The mark is a property of the button the toolbar made for the action, not of the action, so
    // the button has to be fetched first.
    QWidget* button = window->toolbar->widgetForAction(window->strategy_action);
    ASSERT_NE(button, nullptr);
    QcfEditor* planned = window->new_file();
    // The marker asks only whether a plan is there; an opaque stand-in serves.
    auto owner = std::make_shared<int>(0);
    // The aliasing constructor shares ownership of the int but hands out its address as a
    // Strategy. The pointer is not null, which is all the marker asks; on release the int is
    // deleted and no Strategy destructor runs. Nothing may read through this pointer.
    planned->refinement_strategy = std::shared_ptr<core::refinement_strategy::Strategy>(owner, reinterpret_cast<core::refinement_strategy::Strategy*>(owner.get()));
    // The new tab comes to the front and has no strategy, so the button starts unmarked although
    // another tab holds one.
    QcfEditor* plain = window->new_file();
    EXPECT_FALSE(button->property("hasStrategy").toBool());
    // Switching tabs alone must update the mark, in both directions.
    window->tabs->setCurrentWidget(planned);
    EXPECT_TRUE(button->property("hasStrategy").toBool());
    window->tabs->setCurrentWidget(plain);
    EXPECT_FALSE(button->property("hasStrategy").toBool());
}

} // namespace

} // namespace test_menus_and_toolbar
