// The main window: start-up, opening and closing documents, tab titles, status labels and the theme.
#include "ui/main_window.h"

#include "core/app_version.h"
#include "ui/background_pool.h"
#include "ui/icons.h"
#include "ui/panels/prf_panel.h"
#include "ui/panels/structure_tree.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"
#include "ui/widgets/tab_bar.h"
#include "test_window.h"
#include "ui_support.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QDockWidget>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

namespace test_main_window {

using namespace edit_orvel;
using namespace edit_orvel::ui;
using edit_orvel::ui::test_support::ScriptedPrompter;

namespace {

// Drives a real main window and compares what it shows and writes: tabs, docks, labels, tree,
// watched files and bytes on disk. The Window fixture supplies the window, a folder for files and
// a scripted prompter; a test queues the answers before the step that asks, then checks the
// requests recorded. Much of the work is put off by the window, so deferred deletes, pool readings
// and repaints are let through by hand before their outcome is checked. Theme, palette and working
// folder belong to the whole process, and tests that change the palette or the folder put them
// back.
const QByteArray SMALL_QCF = "COMM test\n"
                             "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     3.82\n"
                             "Corundum\n"
                             "!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1:     5.10\n"
                             "Silicon\n"
                             "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot\n"
                             "     15.000     110.000       1\n";

// Hands every event of one type that reaches an editor's viewport to `seen`, while it is
// installed on the application.
struct EditorViewportWatch : QObject {
    EditorViewportWatch(QEvent::Type watched, std::function<void(QcfEditor*, QEvent*)> handler)
        : type(watched), seen(std::move(handler))
    {
    }
    // An application-wide filter sees the events of every object in the main thread, so the target
    // is narrowed step by step: the right type, a widget, a child of an editor, and that editor's
    // viewport. The last test leaves out the editor's other children, such as its scroll bars.
    // Returning false lets the event go on, so watching changes nothing.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == type)
            if (auto* view = qobject_cast<QWidget*>(object))
                if (auto* editor = qobject_cast<QcfEditor*>(view->parentWidget()))
                    if (editor->viewport() == view)
                        seen(editor, event);
        return false;
    }
    QEvent::Type type;
    std::function<void(QcfEditor*, QEvent*)> seen;
};

// The shared window fixture, with a small file by default.
class Window : public test_support::WindowTest {
protected:
    // Hides the fixture's own file() to give the contents a default. Calling it again with the
    // same name rewrites the file, which some tests use to change it on disk behind the window.
    QString file(const QString& name, const QByteArray& bytes = SMALL_QCF) { return WindowTest::file(name, bytes); }
    ItalicTabBar* bar() const { return qobject_cast<ItalicTabBar*>(window->tabs->tabBar()); }
};

TEST_F(Window, ChangesNothingApplicationWide)
{
    // The fixture's window goes first, so the palette, font and style are recorded with no main
    // window from the fixture alive. The one made next must leave them as they were.
    window.reset();
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    const QString style = QApplication::style()->name();
    make_window();
    window->open_path(file(QStringLiteral("look.qcf")));
    window->set_theme(QStringLiteral("dark"));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(QApplication::palette(), palette);
    EXPECT_EQ(QApplication::font(), font);
    EXPECT_EQ(QApplication::style()->name(), style);
}

TEST_F(Window, MinimisedDocksWaitAsButtonsInTheStatusBar)
{
    // isVisible() is true just when the ancestors are shown as well, so the checks on the button
    // row need the window on screen.
    window->show();
    auto* structure_bar = qobject_cast<panel::DockTitleBar*>(window->tree_dock->titleBarWidget());
    auto* history_bar = qobject_cast<panel::DockTitleBar*>(window->history_dock->titleBarWidget());
    ASSERT_TRUE(structure_bar && history_bar);
    // The order of these two clicks is the order in which the buttons are expected in the status
    // bar: STRUCTURE, then REFINEMENT HISTORY.
    structure_bar->minimize_button->click();
    history_bar->minimize_button->click();
    EXPECT_TRUE(window->tree_dock->isHidden());
    EXPECT_TRUE(window->history_dock->isHidden());
    QList<QPushButton*> buttons = window->statusBar()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("STRUCTURE"));
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Show STRUCTURE"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("REFINEMENT HISTORY"));
    QWidget* row = buttons[0]->parentWidget();
    EXPECT_TRUE(row->isVisible());

    buttons[0]->click();
    EXPECT_FALSE(window->tree_dock->isHidden());
    // The button is taken away by a deferred delete, which waits for the event loop. Sending those
    // events here makes the count of children right at once; without it the old button could still
    // be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(row->findChildren<QPushButton*>().size(), 1);
    // Showing a dock by any other means takes its button away too.
    window->history_dock->toggleViewAction()->trigger();
    EXPECT_FALSE(window->history_dock->isHidden());
    // With its last button gone the row itself hides, so it takes no space in the status bar.
    EXPECT_FALSE(row->isVisible());
}

TEST_F(Window, BuiltWhileTheStartsLookupsRunAsideItHasTheirAnswers)
{
    // As the start does: the commit and the icon's images are asked for on pool threads,
    // and the window is built at once, before either has answered.
    MainWindow::prepare_first_window();
    make_window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Edit Orvel - Tessorak QCF Editor ") + core::app_version::display_version());
    const QIcon icon = window->windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes().size(), 7);
    const QImage drawn = icon.pixmap(256).toImage();
    ASSERT_FALSE(drawn.isNull());
    const QString light = QDir(icons::icons_dir()).filePath(QStringLiteral("app-256.png"));
    const QString dark = QDir(icons::icons_dir()).filePath(QStringLiteral("app-dark-256.png"));
    // The machine running the test may have a light or a dark desktop, so the expected file is
    // picked by the same scheme. The format is converted because QImage equality compares it too.
    const QImage expected = QImage(theme::system_scheme() == QLatin1String("dark") ? dark : light).convertToFormat(drawn.format());
    EXPECT_EQ(drawn, expected);
}

// The tree's nodes of a large file are read on a pool thread from the moment its analysis is
// made; a tab closed, and its editor gone, before they are in takes nothing with it.
TEST_F(Window, ALargeFileClosedWhileItsTreeIsReadLeavesNoTree)
{
    QByteArray bytes;
    // Each round adds the seven lines of SMALL_QCF until the count of line feeds has passed
    // LAZY_COLOUR_LINES, so the file is just long enough to count as large whatever the limit is
    // set to.
    while (bytes.count('\n') <= LAZY_COLOUR_LINES)
        bytes += SMALL_QCF;
    QcfEditor* editor = window->open_path(file(QStringLiteral("large.qcf"), bytes));
    ASSERT_NE(editor, nullptr);
    // Were the tree already read at this point, closing the tab would no longer race with the
    // reading and the rest would prove nothing.
    ASSERT_TRUE(editor->tree_pending());
    // A QPointer turns null when its object is destroyed, which shows further down that the editor
    // is really gone and not just out of the tabs.
    QPointer<QcfEditor> gone(editor);
    ASSERT_TRUE(window->close_tab(0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    // The order matters: first the pool finishes its reading, then the event loop delivers what it
    // posted. The other way round, a late result could arrive after the checks and go unnoticed.
    background_pool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->structure_tree->tree->topLevelItemCount(), 0);
    EXPECT_FALSE(window->structure_tree->reading_elsewhere());
}

// The pattern dock, hidden at the start, gets its plot and its title bar the first time it is
// shown, whichever way: they are there as it shows, and the plot is never drawn loose over
// the window before.
TEST_F(Window, ThePatternDockHasItsPlotAndTitleBarWhenFirstShown)
{
    // One way of bringing the dock up. The function takes the window as an argument because a new
    // one is made for each case.
    struct ShowCase {
        const char* name;
        std::function<void(MainWindow*)> show;
    };
    for (const ShowCase& c : {ShowCase{"shown", [](MainWindow* w) { w->prf_dock->show(); }},
                              ShowCase{"from the View menu", [](MainWindow* w) {
                                           // The entry is off while there is no pattern to draw,
                                           // and triggering a disabled action does nothing, so it
                                           // is switched on first.
                                           w->prf_dock->toggleViewAction()->setEnabled(true);
                                           w->prf_dock->toggleViewAction()->trigger();
                                       }},
                              ShowCase{"floating", [](MainWindow* w) {
                                           w->prf_dock->setFloating(true);
                                           w->prf_dock->show();
                                       }}}) {
        SCOPED_TRACE(c.name);
        // The first showing happens once in the life of a window, so each case needs a fresh one.
        make_window();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(window->prf_dock->isHidden());
        // A panel without a parent would be a window of its own, and one parented to the main
        // window but not laid out would be drawn across it. Either would be visible here.
        EXPECT_FALSE(window->prf_panel->isVisible());
        c.show(window.get());
        EXPECT_FALSE(window->prf_dock->isHidden());
        EXPECT_EQ(window->prf_dock->widget(), window->prf_panel);
        EXPECT_TRUE(window->prf_panel->isVisible());
        auto* bar = qobject_cast<panel::DockTitleBar*>(window->prf_dock->titleBarWidget());
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->caption->text(), QStringLiteral("PATTERN"));
        // Its buttons work, and showing it again dresses nothing twice.
        bar->close_button->click();
        EXPECT_TRUE(window->prf_dock->isHidden());
        window->prf_dock->show();
        EXPECT_EQ(window->prf_dock->widget(), window->prf_panel);
        // The same pointer as before: the second showing kept the first title bar and did not
        // build another.
        EXPECT_EQ(window->prf_dock->titleBarWidget(), bar);
    }
}

TEST_F(Window, StartsWithTitleSizeDocksAndReady)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Edit Orvel - Tessorak QCF Editor ") + core::app_version::display_version());
    // The line above would pass whatever display_version() returned, so this one pins the start of
    // the version as text. More may follow it, hence startsWith.
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Edit Orvel - Tessorak QCF Editor v0.4.0")));
    EXPECT_EQ(window->size(), QSize(1100, 750));
    EXPECT_EQ(status(), QStringLiteral("Ready"));
    EXPECT_TRUE(window->path_label->text().isEmpty());
    EXPECT_TRUE(window->position_label->text().isEmpty());

    struct DockCase {
        QDockWidget* dock;
        const char* title;
        const char* object_name;
        Qt::DockWidgetArea area;
        bool hidden;
    };
    for (const DockCase& d : {DockCase{window->tree_dock, "STRUCTURE", "structure_dock", Qt::LeftDockWidgetArea, false},
                              DockCase{window->history_dock, "REFINEMENT HISTORY", "history_dock", Qt::LeftDockWidgetArea, false},
                              DockCase{window->prf_dock, "PATTERN", "prf_dock", Qt::BottomDockWidgetArea, true}}) {
        EXPECT_EQ(d.dock->windowTitle(), QString::fromLatin1(d.title));
        EXPECT_EQ(d.dock->objectName(), QString::fromLatin1(d.object_name));
        EXPECT_EQ(window->dockWidgetArea(d.dock), d.area) << d.title;
        // isHidden() tells the dock's own state, whether or not the window around it is on screen;
        // isVisible() would be false for docks of a window not shown.
        EXPECT_EQ(d.dock->isHidden(), d.hidden) << d.title;
    }
    // Nothing to draw: the pattern entry of the View menu stays off.
    EXPECT_FALSE(window->prf_dock->toggleViewAction()->isEnabled());
    EXPECT_EQ(window->toolbar->objectName(), QStringLiteral("main_toolbar"));
    // The toolbar makes its own button for an action, and the style is set on that button, so it
    // has to be looked up through the action.
    auto* kill = qobject_cast<QToolButton*>(window->toolbar->widgetForAction(window->kill_tsk9_action));
    ASSERT_NE(kill, nullptr);
    EXPECT_EQ(kill->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(window->refine_action->text(), QStringLiteral("&Run Tessorak"));
}

// The name becomes the end of the test's name, so it may hold only letters, digits and
// underscores. The bytes go to disk untouched, and the text is what the editor must then show.
struct LineEndCase {
    const char* name;
    QByteArray bytes;
    QString text;
};

class OpenLineEnds : public Window, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(OpenLineEnds, AreReadAsLineFeeds)
{
    const QString path = file(QStringLiteral("ends.qcf"), GetParam().bytes);
    QcfEditor* editor = window->open_path(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), GetParam().text);
    // Turning the line ends into line feeds is part of reading and must not count as an edit, or a
    // file would ask to be saved right after opening.
    EXPECT_FALSE(editor->document()->isModified());
}

// In "mixed", a CR LF pair is one break and the lone CR after it a second, so a\r\n\rb gives a, an
// empty line, then b. The bytes ff fe are not valid UTF-8, so that file is read as Latin-1, where
// each byte becomes the character of the same number: U+00FF and U+00FE.
INSTANTIATE_TEST_SUITE_P(Files, OpenLineEnds,
                         ::testing::Values(LineEndCase{"crlf", "a\r\nb\r\n", QStringLiteral("a\nb\n")},
                                           LineEndCase{"cr", "a\rb\r", QStringLiteral("a\nb\n")},
                                           LineEndCase{"lf", "a\nb", QStringLiteral("a\nb")},
                                           LineEndCase{"mixed", "a\r\n\rb\nc\r", QStringLiteral("a\n\nb\nc\n")},
                                           LineEndCase{"not_utf8_read_as_latin1", "ok \xff\xfe end", QStringLiteral("ok \u00ff\u00fe end")}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Window, OpeningMakesTheCurrentTabWatchedAndRecent)
{
    const QString path = file(QStringLiteral("first.qcf"));
    QcfEditor* editor = window->open_path(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(window->current_editor(), editor);
    EXPECT_EQ(window->tabs->tabText(0), QStringLiteral("first.qcf"));
    EXPECT_EQ(window->tabs->tabToolTip(0), path);
    EXPECT_EQ(editor->path(), path);
    EXPECT_TRUE(window->file_watcher->files().contains(path));
    EXPECT_EQ(window->_recent_files(), QStringList{path});
    // The label shows the folder alone; the file's name is on the tab and the full path in its
    // tool tip.
    EXPECT_EQ(window->path_label->text(), QDir::toNativeSeparators(dir.path()));
    EXPECT_EQ(window->position_label->text(), QStringLiteral("Ln 1, Col 1"));
    // The tree lists the document with the sections of its text.
    QTreeWidget* tree = window->structure_tree->tree;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("first.qcf"));
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
}

// The first file named at the start is read while the window is built: it opens as it was
// read, a reading is taken once and only for its own path, and a file that could not be read
// ahead is read, and refused, at opening as any other.
TEST_F(Window, AFileReadAheadOpensAsItWasRead)
{
    const QString path = file(QStringLiteral("ahead.qcf"), "COMM read ahead\r\n   1   0\r\n");
    FileReadAhead ahead(path);
    // A request for another path gets nothing and does not use the reading up: the next call still
    // receives it.
    EXPECT_FALSE(ahead.take(file(QStringLiteral("other.qcf"))).has_value()) << "another file's reading";
    std::optional<DiskDocument> read = ahead.take(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(ahead.take(path).has_value()) << "taken once";
    // The new contents differ in text and in line ends, so the checks below can tell which of the
    // two the editor was given. Reading the disk again at opening would show "COMM written since".
    file(QStringLiteral("ahead.qcf"), "COMM written since\n"); // after the reading, before the opening

    QcfEditor* editor = window->open_path(path, std::move(read));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("COMM read ahead\n   1   0\n"));
    // The line ending travels with the reading too: CR LF, although the file on disk now has line
    // feeds.
    EXPECT_EQ(editor->file_format.line_ending, core::document_file::LineEnding::CrLf);
    EXPECT_EQ(editor->path(), path);
    EXPECT_TRUE(window->file_watcher->files().contains(path));
    EXPECT_EQ(window->structure_tree->tree->topLevelItem(0)->text(0), QStringLiteral("ahead.qcf"));

    const QString missing = dir.filePath(QStringLiteral("missing.qcf"));
    FileReadAhead none(missing);
    EXPECT_FALSE(none.take(missing).has_value());
    // Without a reading, open_path goes to the disk itself and reports the failure. The single
    // message shows that the failed reading ahead stayed silent.
    EXPECT_EQ(window->open_path(missing, std::nullopt), nullptr);
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].title, QStringLiteral("Could not open file"));
}

TEST_F(Window, ALongFileIsTakenInWithoutItsViewChangingWidthUnderItsLines)
{
    // The toolkit lays every line of a document out again at each change of its view's
    // width: an editor opened in a shown window is sized, with its gutter and the scroll
    // bar its text brings, while it is still empty.
    int changes = 0;
    EditorViewportWatch watch(QEvent::Resize, [&changes](QcfEditor* editor, QEvent* event) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // An empty document has one block, so a higher count means the text is already in. Resizes
        // before that cost nothing and are left out; later ones add 1 when the width differs,
        // while a change of height alone adds 0.
        if (editor->blockCount() > 1)
            changes += resize->oldSize().width() != resize->size().width();
    });
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QByteArray text = SMALL_QCF;
    for (int i = 0; i < 12000; ++i) // past 9,999 lines: one more digit in the gutter
        text += "     0.0100   1.0000   0.0000\n";
    // The watch covers the opening alone. It comes off before the shorter text is put in, because
    // the scroll bar going away then changes the width, as it should.
    qApp->installEventFilter(&watch);
    QcfEditor* editor = window->open_path(file(QStringLiteral("long.qcf"), text));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(wait_for([&] { return editor->verticalScrollBar()->isVisible(); }, 20000));
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(changes, 0);
    // The bar has to be back on its normal policy once the text is in, or it would stay beside a
    // text too short to need it.
    EXPECT_EQ(editor->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    // A short text taken in later lets the bar go again, as it comes and goes for typing.
    editor->setPlainText(QStringLiteral("COMM short\n"));
    EXPECT_TRUE(wait_for([&] { return !editor->verticalScrollBar()->isVisible(); }, 20000));
    editor->setPlainText(QString::fromLatin1(text));
    EXPECT_TRUE(wait_for([&] { return editor->verticalScrollBar()->isVisible(); }, 20000));
}

// An open or a reload from disk, of a file long enough to hold the event loop past a frame.
class LongTakeIn : public Window, public ::testing::WithParamInterface<bool> {};

// Runs twice, with false for an open and true for a reload. Both take the text in within one call
// and are held to the same rule: no viewport paint until the event loop has turned.
TEST_P(LongTakeIn, LetsTheEventLoopTurnBeforeTheWindowPaintsIt)
{
    // The repaint it asks for would come on the same pass, before any input or timer, and a
    // large file's first paint lengthens the block by as much again as a frame.
    int paints = 0;
    // The editor is not looked at, so a paint of an editor's viewport counts wherever it is; this
    // test has one editor.
    EditorViewportWatch watch(QEvent::Paint, [&paints](QcfEditor*, QEvent*) { ++paints; });
    const bool reload = GetParam();
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QByteArray text = SMALL_QCF;
    for (int i = 0; i < 60000; ++i)
        text += "     0.0100   1.0000   0.0000\n";
    // For a reload the file starts short and is made long on disk later, so that the long text
    // comes in through the reload and not through the opening.
    const QString path = file(QStringLiteral("long.qcf"), reload ? QByteArray(SMALL_QCF) : text);
    QcfEditor* editor = nullptr;
    if (reload) {
        editor = window->open_path(path);
        ASSERT_NE(editor, nullptr);
        // The short file's analysis and paints have to be over before the watch is installed, or
        // they would be counted against the reload. The short wait after it lets repaints still
        // due go through.
        ASSERT_TRUE(wait_for([&] { return editor->analysis_is_current(); }, 20000));
        QTest::qWait(50);
        file(QStringLiteral("long.qcf"), text);
    }
    qApp->installEventFilter(&watch);
    if (reload)
        window->_reload_from_disk(editor, path, false);
    else
        editor = window->open_path(path);
    ASSERT_NE(editor, nullptr);
    // Shows that the text is in by the time the call returns: 7 lines, 60000 rows and the empty
    // block after the last line feed make 60008 blocks. A text still to come would make the paint
    // count of 0 meaningless.
    ASSERT_GT(editor->blockCount(), 60000);
    // Every event it left waiting is taken, but no timer yet.
    QCoreApplication::sendPostedEvents();
    // sendPostedEvents() hands out what is already queued without running the event loop, so
    // timers do not fire. A repaint posted by the opening would have been counted by now.
    EXPECT_EQ(paints, 0);
    // Once the loop has turned, the window paints, and later changes are painted as ever.
    EXPECT_TRUE(wait_for([&] { return paints > 0; }, 5000));
    // A further paint after typing shows that the hold on painting was lifted for good and did not
    // let just one paint through.
    const int painted = paints;
    editor->insertPlainText(QStringLiteral("x"));
    EXPECT_TRUE(wait_for([&] { return paints > painted; }, 5000));
    qApp->removeEventFilter(&watch);
}

INSTANTIATE_TEST_SUITE_P(OpenAndReload, LongTakeIn, ::testing::Values(false, true),
                         [](const auto& row) { return std::string(row.param ? "Reload" : "Open"); });

TEST_F(Window, AStartGoesOnPastAFileThatCannotBeRead)
{
    const QString good = file(QStringLiteral("good.qcf"));
    const QString missing = dir.filePath(QStringLiteral("missing.qcf"));
    // The unreadable file comes first on purpose: its failure must return null and leave the
    // window able to open the next one.
    EXPECT_EQ(window->open_path(missing), nullptr);
    EXPECT_NE(window->open_path(good), nullptr);
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].title, QStringLiteral("Could not open file"));
    EXPECT_EQ(prompter->messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(prompter->messages[0].text.contains(QStringLiteral("missing.qcf")));
    EXPECT_EQ(window->tabs->count(), 1);
    // A file that failed to open must leave no trace: no tab, no entry among the recent files and
    // no watch.
    EXPECT_EQ(window->_recent_files(), QStringList{good});
    EXPECT_FALSE(window->file_watcher->files().contains(missing));
}

TEST_F(Window, TheSameFileTwiceGivesTwoDocumentsWithTheirOwnKeys)
{
    const QString path = file(QStringLiteral("twice.qcf"));
    QcfEditor* first = window->open_path(path);
    QcfEditor* second = window->open_path(path);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(window->tabs->count(), 2);
    // Both tabs bear the same title and path, so neither can tell the documents apart; that is
    // what the document keys are for.
    EXPECT_EQ(window->tabs->tabText(0), window->tabs->tabText(1));
    EXPECT_NE(MainWindow::document_key(first), MainWindow::document_key(second));
    EXPECT_EQ(window->editor_for_key(MainWindow::document_key(second)), second);
    // The watcher holds a path once, however many tabs show it. The watch therefore has to last
    // until the last of them is closed, which the end of this test checks.
    EXPECT_EQ(window->file_watcher->files(), QStringList{path});

    QTreeWidget* tree = window->structure_tree->tree;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // The tree's items carry the document key, so with two items of the same name each still leads
    // to its own editor.
    const QString key0 = node_data(tree->topLevelItem(0)).document;
    const QString key1 = node_data(tree->topLevelItem(1)).document;
    EXPECT_EQ(key0, MainWindow::document_key(first));
    EXPECT_EQ(key1, MainWindow::document_key(second));

    // Closing one keeps the watch for the other.
    EXPECT_TRUE(window->close_tab(1));
    EXPECT_EQ(window->file_watcher->files(), QStringList{path});
    EXPECT_TRUE(window->close_tab(0));
    EXPECT_TRUE(window->file_watcher->files().isEmpty());
}

TEST_F(Window, AClosedDocumentsKeyNeverNamesALaterOne)
{
    const QString path = file(QStringLiteral("keys.qcf"));
    QStringList keys;
    for (int i = 0; i < 5; ++i) {
        QcfEditor* editor = window->open_path(path);
        keys << MainWindow::document_key(editor);
        ASSERT_TRUE(window->close_tab(0));
        // Frees the editor for real before the next is made, which may then get the same address.
        // A key built from the address could repeat here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // removeDuplicates() returns how many entries it took out, so 0 means five different keys. It
    // changes the list in place, hence the copy.
    EXPECT_EQ(QStringList(keys).removeDuplicates(), 0);
    for (const QString& key : keys)
        EXPECT_EQ(window->editor_for_key(key), nullptr);
}

TEST_F(Window, UnsavedTabsShowTheStarAndItalicsTogether)
{
    window->open_path(file(QStringLiteral("a.qcf")));
    QcfEditor* b = window->open_path(file(QStringLiteral("b.qcf")));
    b->insertPlainText(QStringLiteral("x"));
    EXPECT_EQ(window->tabs->tabText(1), QStringLiteral("b.qcf*"));
    EXPECT_TRUE(bar()->is_italic(1));
    EXPECT_EQ(window->tabs->tabText(0), QStringLiteral("a.qcf"));
    EXPECT_FALSE(bar()->is_italic(0));
    EXPECT_EQ(window->_tab_title_of(b), QStringLiteral("b.qcf*"));
    EXPECT_EQ(window->structure_tree->tree->topLevelItem(1)->text(0), QStringLiteral("b.qcf*"));
    // Undo leads back to the state last saved, where the document no longer counts as modified;
    // the star and the italics must go with it, in the tab and in the tree.
    b->undo();
    EXPECT_EQ(window->tabs->tabText(1), QStringLiteral("b.qcf"));
    EXPECT_FALSE(bar()->is_italic(1));
    EXPECT_EQ(window->structure_tree->tree->topLevelItem(1)->text(0), QStringLiteral("b.qcf"));
}

TEST_F(Window, ReplaceTextIsOneUndoStepThatLeavesTheRestAlone)
{
    QcfEditor* editor = window->open_path(file(QStringLiteral("edit.qcf")));
    QStringList lines = editor->toPlainText().split(QLatin1Char('\n'));
    const QString before = editor->toPlainText();
    // Index 2 is the third line, "Corundum". The caret is expected on the same block number after
    // the replacement.
    lines[2] = QStringLiteral("Alumina");
    window->_replace_text(editor, lines);
    EXPECT_EQ(editor->toPlainText(), lines.join(QLatin1Char('\n')));
    EXPECT_EQ(editor->textCursor().blockNumber(), 2);
    EXPECT_EQ(window->tabs->tabText(0), QStringLiteral("edit.qcf*"));
    editor->undo();
    EXPECT_EQ(editor->toPlainText(), before);
    // One undo used up the whole history, so the replacement was a single step and the opening
    // itself left nothing to undo.
    EXPECT_FALSE(editor->document()->isUndoAvailable());
    EXPECT_EQ(window->tabs->tabText(0), QStringLiteral("edit.qcf"));
}

// One answer to the question and its outcome: `closed` is both what close_tab() returns and
// whether the tab is gone, `written` whether the edit reached the file.
struct CloseCase {
    const char* name;
    QMessageBox::StandardButton answer;
    bool closed;
    bool written;
};

class CloseQuestion : public Window, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseQuestion, AnswersSaveDiscardOrCancel)
{
    const QString path = file(QStringLiteral("doc.qcf"), "one\ntwo");
    QcfEditor* editor = window->open_path(path);
    // The caret starts at the top of an opened file, so it is moved to the end for the new line to
    // follow "two".
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral("\nthree"));
    // Queued before the tab is closed, because the question is answered while close_tab() is still
    // running.
    prompter->buttons.push_back(GetParam().answer);

    EXPECT_EQ(window->close_tab(0), GetParam().closed);

    ASSERT_EQ(prompter->messages.size(), 1);
    const MessageRequest& asked = prompter->messages[0];
    EXPECT_EQ(asked.title, QStringLiteral("Unsaved changes"));
    EXPECT_EQ(asked.text, QStringLiteral("doc.qcf has unsaved changes.\n\nSave before closing?"));
    EXPECT_EQ(asked.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_EQ(asked.default_button, QMessageBox::Save);
    EXPECT_EQ(window->tabs->count(), GetParam().closed ? 0 : 1);
    EXPECT_EQ(test_support::read_file(path), GetParam().written ? QByteArray("one\ntwo\nthree") : QByteArray("one\ntwo"));
}

// Escape is not among the buttons offered; it stands for a box closed without a choice and must
// act as Cancel: the tab stays and the file keeps its two lines.
INSTANTIATE_TEST_SUITE_P(Answers, CloseQuestion,
                         ::testing::Values(CloseCase{"save", QMessageBox::Save, true, true},
                                           CloseCase{"discard", QMessageBox::Discard, true, false},
                                           CloseCase{"cancel", QMessageBox::Cancel, false, false},
                                           CloseCase{"box_closed", QMessageBox::Escape, false, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Window, SavingAnUntitledTabThatIsNotGivenANameKeepsIt)
{
    QcfEditor* editor = window->new_file();
    editor->insertPlainText(QStringLiteral("draft"));
    // Save is the answer, but no file is queued for the dialog that follows. The save then fails,
    // and the closing is given up so that the draft is not lost.
    prompter->buttons.push_back(QMessageBox::Save);
    // No file chosen in the Save As dialog.
    EXPECT_FALSE(window->close_tab(0));
    EXPECT_EQ(window->tabs->count(), 1);
    ASSERT_EQ(prompter->file_requests.size(), 1);
    EXPECT_EQ(prompter->file_requests[0].title, QStringLiteral("Save as"));
    EXPECT_EQ(prompter->file_requests[0].directory, QStringLiteral("untitled.qcf"));

    // Given a name, it is written and the tab follows the file.
    const QString target = dir.filePath(QStringLiteral("named.qcf"));
    // Each entry is the answer to one dialog and is itself a list, as a dialog may return several
    // files. This one lets the plain save, which has no path yet, go through the Save As dialog.
    prompter->chosen_files.push_back({target});
    EXPECT_TRUE(window->save_current());
    EXPECT_EQ(test_support::read_file(target), QByteArray("draft"));
    EXPECT_EQ(window->tabs->tabText(0), QStringLiteral("named.qcf"));
    EXPECT_EQ(window->tabs->tabToolTip(0), target);
    EXPECT_TRUE(window->file_watcher->files().contains(target));
    EXPECT_EQ(status(), QStringLiteral("Saved %1").arg(QDir::toNativeSeparators(target)));
}

TEST_F(Window, ClosingTheWindowStopsAtTheFirstCancel)
{
    QcfEditor* a = window->open_path(file(QStringLiteral("A.qcf")));
    QcfEditor* b = window->open_path(file(QStringLiteral("B.qcf")));
    // Left unmodified, so it closes without a question.
    window->open_path(file(QStringLiteral("C.qcf")));
    a->insertPlainText(QStringLiteral("a"));
    b->insertPlainText(QStringLiteral("b"));
    prompter->buttons.push_back(QMessageBox::Cancel);
    // Tabs are closed from the last to the first: C goes without a question, then B asks and
    // Cancel stops the rest. A and B stay open, but C is not brought back.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(window->tabs->count(), 2);
    EXPECT_EQ(window->tabs->tabText(0), QStringLiteral("A.qcf*"));
    EXPECT_EQ(window->tabs->tabText(1), QStringLiteral("B.qcf*"));
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_TRUE(prompter->messages[0].text.startsWith(QStringLiteral("B.qcf has unsaved changes.")));

    // Two tabs are still modified, so the second attempt asks twice and needs two answers.
    prompter->buttons.push_back(QMessageBox::Discard);
    prompter->buttons.push_back(QMessageBox::Discard);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(window->tabs->count(), 0);
}

TEST_F(Window, PositionLabelCountsTheSelectedLines)
{
    QcfEditor* editor = window->new_file();
    editor->setPlainText(QStringLiteral("l1\nl2\nl3\nl4\nl5\nl6"));
    QTextCursor cursor(editor->document()->findBlockByNumber(2));
    // The anchor is at the start of the third line and the caret at the start of the fifth. Blocks
    // 2 to 4 are touched, which counts as 3 lines although no character of the fifth is selected;
    // the label gives the caret's place, Ln 5, Col 1.
    cursor.setPosition(editor->document()->findBlockByNumber(4).position(), QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    EXPECT_EQ(window->position_label->text(), QStringLiteral("Ln 5, Col 1   |   3 lines selected"));
    // Without KeepAnchor the anchor moves as well, so the old selection is dropped. The caret then
    // goes to position 2, just after "l1", which is column 3 counted from 1.
    cursor.setPosition(1);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    EXPECT_EQ(window->position_label->text(), QStringLiteral("Ln 1, Col 3   |   1 line selected"));
    cursor.clearSelection();
    editor->setTextCursor(cursor);
    EXPECT_EQ(window->position_label->text(), QStringLiteral("Ln 1, Col 3"));
}

TEST_F(Window, NewTabsAreUntitledAndNotSavedYet)
{
    // A saved file comes first so that the path label has a tool tip, which the switch to the
    // blank tab must then clear.
    window->open_path(file(QStringLiteral("saved.qcf")));
    EXPECT_FALSE(window->path_label->toolTip().isEmpty());
    window->new_blank_file();
    EXPECT_EQ(window->tabs->tabText(1), QStringLiteral("untitled"));
    EXPECT_EQ(window->path_label->text(), QStringLiteral("(not saved yet)"));
    EXPECT_TRUE(window->path_label->toolTip().isEmpty());
    // A blank file is plain text, not a control file, which is why its node in the tree has no
    // sections under it.
    EXPECT_FALSE(window->current_editor()->treat_as_qcf);
    // The tree lists the blank tab by its name only.
    QTreeWidgetItem* root = window->structure_tree->tree->topLevelItem(1);
    EXPECT_EQ(root->text(0), QStringLiteral("untitled"));
    EXPECT_EQ(root->childCount(), 0);
}

TEST_F(Window, ARelativePathKeepsPointingAtItsFileWhenTheWorkingFolderChanges)
{
    // The working folder belongs to the whole process, so it is kept here and put back before the
    // results are checked.
    const QString original_cwd = QDir::currentPath();
    file(QStringLiteral("rel.qcf"), "start");
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QcfEditor* editor = window->open_path(QStringLiteral("rel.qcf"));
    // The folder changes between opening and saving. A relative path resolved at the time of
    // saving would write into `elsewhere`, so the place has to be settled when the file is opened.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(window->tabs->tabToolTip(0), QStringLiteral("rel.qcf"));
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral(" changed"));
    EXPECT_TRUE(window->save_current());
    QDir::setCurrent(original_cwd);
    EXPECT_EQ(test_support::read_file(dir.filePath(QStringLiteral("rel.qcf"))), QByteArray("start changed"));
    EXPECT_FALSE(QFileInfo::exists(QDir(elsewhere.path()).filePath(QStringLiteral("rel.qcf"))));
    // The editor keeps the path as it was given, while the watcher holds the full one, which stays
    // right whatever the working folder is.
    EXPECT_EQ(editor->path(), QStringLiteral("rel.qcf"));
    EXPECT_TRUE(window->file_watcher->files().contains(dir.filePath(QStringLiteral("rel.qcf"))));
}

TEST_F(Window, SavingWritesTheTextAsItStands)
{
    QcfEditor* editor = window->open_path(file(QStringLiteral("crlf.qcf"), "a\r\nb\r\n"));
    // The text ends with a line break, so the new letter stands on a line of its own. The editor
    // holds line feeds, and saving turns the two breaks back into CR LF without adding one after
    // "c".
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral("c"));
    EXPECT_TRUE(window->save_current());
    // A CR LF file stays one on every platform.
    EXPECT_EQ(test_support::read_file(*editor->path()), QByteArray("a\r\nb\r\nc"));
    EXPECT_EQ(window->tabs->tabText(0), QStringLiteral("crlf.qcf"));
    EXPECT_FALSE(bar()->is_italic(0));
}

TEST_F(Window, AFailedSaveKeepsTheTabModifiedAndSaysSo)
{
    QcfEditor* editor = window->open_path(file(QStringLiteral("ro.qcf"), "x"));
    editor->insertPlainText(QStringLiteral("y"));
    // A folder that does not exist makes the writing fail on every platform, without a change to
    // file permissions.
    prompter->chosen_files.push_back({dir.filePath(QStringLiteral("no/such/folder/ro.qcf"))});
    EXPECT_FALSE(window->save_current_as());
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].title, QStringLiteral("Could not save file"));
    EXPECT_TRUE(editor->document()->isModified());
    EXPECT_EQ(window->tabs->tabText(0), QStringLiteral("ro.qcf*"));
    // The tab still belongs to its first file after the failure, so that file has to stay watched.
    EXPECT_TRUE(window->file_watcher->files().contains(dir.filePath(QStringLiteral("ro.qcf"))));
}

// Each pair is a phase and a pattern whose value was reset, counted from 1; the note is what the
// status bar must then say.
struct GuardCase {
    const char* name;
    QList<QPair<int, int>> resets;
    const char* note;
};

class IrfGuardOnOpen : public Window, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(IrfGuardOnOpen, MarksTheTabModifiedAndNamesEachPhaseOnce)
{
    const QList<QPair<int, int>> resets = GetParam().resets;
    QString guarded_path;
    // Replaces the window's guard with one that changes a line and reports the resets of the case,
    // so the wording is tested without reflection files. It captures locals by reference, so it
    // must not run after this test's body has ended.
    window->irf_guard = [&](const QStringList& lines, const QString& path) {
        guarded_path = path;
        QStringList out = lines;
        out[0] = QStringLiteral("COMM guarded");
        return IrfGuardResult{out, resets};
    };
    const QString path = file(QStringLiteral("pm.qcf"));
    QcfEditor* editor = window->open_path(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(guarded_path, path);
    EXPECT_TRUE(editor->toPlainText().startsWith(QStringLiteral("COMM guarded\n")));
    // The guard's change is not on disk yet, so the tab has to open as modified, unlike a file
    // read as it stands.
    EXPECT_TRUE(editor->document()->isModified());
    EXPECT_EQ(window->tabs->tabText(0), QStringLiteral("pm.qcf*"));
    EXPECT_TRUE(bar()->is_italic(0));
    EXPECT_EQ(status(), QString::fromUtf8(GetParam().note));
    // The guard never runs over a file that is not a control file.
    guarded_path.clear();
    window->open_path(file(QStringLiteral("pm.out"), "text"));
    EXPECT_TRUE(guarded_path.isEmpty());
}

// A phase is named once however many of its patterns were reset: (2, 2) and (2, 1) give "Phase
// 2's", and (1, 2), (3, 3), (1, 1) give "Phases 1, 3's" with the plural wording.
INSTANTIATE_TEST_SUITE_P(
    Notes, IrfGuardOnOpen,
    ::testing::Values(GuardCase{"one_phase_two_patterns", {{2, 2}, {2, 1}},
                                "Phase 2's own Irf was reset to 0 on open: its CODFILn.hkl isn't in this folder"},
                      GuardCase{"several_phases", {{1, 2}, {3, 3}, {1, 1}},
                                "Phases 1, 3's own Irf were reset to 0 on open: their CODFILn.hkl files aren't in this folder"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Window, GuardNoteForCommandsIsEmptyWhenNothingWasReset)
{
    const QStringList lines{QStringLiteral("a")};
    const auto [same, note] = window->_guard_profile_matching_irf(lines, dir.filePath(QStringLiteral("x.qcf")));
    EXPECT_EQ(same, lines);
    EXPECT_TRUE(note.isEmpty());
    // From here the guard claims a reset in phase 4, pattern 2. The note differs from the one
    // shown on opening: it begins with its own separator and says "next to this file".
    window->irf_guard = [](const QStringList& l, const QString&) { return IrfGuardResult{l, {{4, 2}}}; };
    EXPECT_EQ(window->_guard_profile_matching_irf(lines, QString()).second,
              QStringLiteral(" - phase 4's own Irf was reset to 0: its CODFILn.hkl isn't next to this file"));
}

TEST_F(Window, OpeningAProfileMatchingFileWithoutItsReflectionFileResetsItsIrf)
{
    QFile fixture(QStringLiteral(EDIT_ORVEL_TESTDATA "/phase/profile_matching.qcf"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray bytes = fixture.readAll();
    // This line and the next differ in the eighth value alone, 2 before the guard and 0 after it.
    // The spacing has to match as well, since whole lines are compared.
    const QString irf2 = QStringLiteral("   0   0   0 0.0 0.0 1.0   2   2   0   0   0         0.000   0   7   0");
    const QString irf0 = QStringLiteral("   0   0   0 0.0 0.0 1.0   2   0   0   0   0         0.000   0   7   0");
    // A large file's lines are guarded on the thread that analyses them.
    QByteArray large = bytes;
    // As many extra lines as the limit for large files, on top of the fixture's own, take the copy
    // past it whatever the limit is. They begin with an exclamation mark, so they add notes and no
    // data.
    for (int i = 0; i < LAZY_COLOUR_LINES; ++i)
        large += "! notes of the refinement\n";
    const struct {
        const char* folder;
        QByteArray bytes;
    } cases[] = {{"small", bytes}, {"large", large}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = QString::fromLatin1(c.folder);
        // The guard looks for the reflection file in the folder of the opened file. Each case gets
        // its own folder, or the HKL1.hkl written for "small" would be found by "large" and
        // nothing would be reset.
        ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
        QcfEditor* editor = window->open_path(file(folder + QStringLiteral("/pm.qcf"), c.bytes));
        ASSERT_NE(editor, nullptr);
        const QStringList lines = editor->toPlainText().split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(irf0));
        EXPECT_FALSE(lines.contains(irf2));
        // The structural phase's Irf 2 is not the guard's business.
        EXPECT_TRUE(lines.contains(QStringLiteral("   1   0   0 0.0 0.0 1.0   0   2   0   0   0         0.000   0   7   0")));
        // The editor's two lists of lines have to agree after the guard, also for the large file,
        // whose lines are changed on another thread.
        EXPECT_EQ(editor->current_lines(), editor->file_lines());
        EXPECT_TRUE(editor->document()->isModified());
        EXPECT_EQ(status(), QStringLiteral("Phase 1's own Irf was reset to 0 on open: its CODFILn.hkl isn't in this folder"));

        // With the phase's reflection file beside it the file opens as it is.
        file(folder + QStringLiteral("/HKL1.hkl"), "   1   1   1   8\n");
        // The same bytes under another name, now with HKL1.hkl in the folder: the line keeps its 2
        // and the tab opens unmodified, so the reset above came from the missing file and not from
        // the contents.
        QcfEditor* kept = window->open_path(file(folder + QStringLiteral("/pm_kept.qcf"), c.bytes));
        ASSERT_NE(kept, nullptr);
        EXPECT_TRUE(kept->toPlainText().split(QLatin1Char('\n')).contains(irf2));
        EXPECT_FALSE(kept->document()->isModified());
    }
}

TEST_F(Window, FilesDroppedOnTheEmptyViewOpenThere)
{
    const QString one = file(QStringLiteral("one.qcf"));
    const QString two = file(QStringLiteral("two.qcf"));
    window->show();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
    // Sent straight to the tab widget, as a drag from outside would reach it. The drag has to be
    // accepted on entry, since a real drop follows only then.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->tabs, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->tabs, &drop);
    EXPECT_EQ(window->tabs->count(), 2);
    EXPECT_EQ(window->tabs->tabText(1), QStringLiteral("two.qcf"));
    // The drop also makes the view it landed on the active one, where files opened next will go.
    EXPECT_EQ(window->_active_tabs, window->tabs);
}

TEST_F(Window, GotoLineBringsTheDocumentForwardWithTheCaretOnTheLine)
{
    QcfEditor* first = window->open_path(file(QStringLiteral("first.qcf")));
    window->open_path(file(QStringLiteral("second.qcf")));
    window->goto_line(MainWindow::document_key(first), 3);
    EXPECT_EQ(window->current_editor(), first);
    EXPECT_EQ(first->textCursor().blockNumber(), 3);
    EXPECT_EQ(first->textCursor().positionInBlock(), 0);
    window->goto_line(MainWindow::document_key(first), 999); // past the end: only the switch
    EXPECT_EQ(first->textCursor().blockNumber(), 3);
    // A key that belongs to no open document leaves the current tab as it is.
    window->goto_line(QStringLiteral("no such key"), 1);
    EXPECT_EQ(window->current_editor(), first);
}

TEST_F(Window, EditResultsOffersEveryFileNamedAfterTheJob)
{
    window->edit_results_dialog();
    // With no document there is no job name to filter by, so the dialog offers all files. No
    // answer is queued, so it returns nothing and opens nothing.
    ASSERT_EQ(prompter->file_requests.size(), 1);
    EXPECT_EQ(prompter->file_requests[0].filter, QStringLiteral("All files (*)"));

    window->open_path(file(QStringLiteral("run  a.qcf")));
    const QString out = file(QStringLiteral("run  a.out"), "result");
    prompter->chosen_files.push_back({out});
    window->edit_results_dialog();
    ASSERT_EQ(prompter->file_requests.size(), 2);
    const FileRequest& asked = prompter->file_requests[1];
    EXPECT_EQ(asked.title, QStringLiteral("Edit results"));
    EXPECT_EQ(asked.mode, FileRequest::Mode::open_many);
    EXPECT_EQ(asked.directory, dir.path());
    // A dialog filter separates its patterns by spaces, so a name with spaces would fall apart
    // into several patterns. The run of two spaces in "run  a" becomes one star, giving run*a*.*,
    // while the label keeps the name as it is.
    EXPECT_EQ(asked.filter, QStringLiteral("Results of run  a (run*a*.*);;All files (*)"));
    EXPECT_EQ(window->tabs->count(), 2);
    EXPECT_EQ(window->tabs->tabText(1), QStringLiteral("run  a.out"));
}

TEST_F(Window, CommandsWithoutADocumentDoNothing)
{
    EXPECT_EQ(window->current_editor(), nullptr);
    EXPECT_FALSE(window->save_current());
    EXPECT_FALSE(window->save_current_as());
    // Save As has to give up before its dialog: asking for a name with nothing to save would be
    // pointless.
    EXPECT_TRUE(prompter->file_requests.isEmpty());
    EXPECT_EQ(status(), QStringLiteral("Ready"));
}

TEST_F(Window, ThemeChoiceIsStoredShownAndDressesTheWindow)
{
    window->set_theme(QStringLiteral("dark"));
    // Read through a settings object of its own, so the choice is checked where the next window
    // will look for it and not in the theme's memory.
    EXPECT_EQ(QSettings(QStringLiteral("Tessorak"), QStringLiteral("Tessorak Editor")).value(QStringLiteral("theme/preference")).toString(),
              QStringLiteral("dark"));
    EXPECT_EQ(status(), QStringLiteral("Theme set to dark."));
    EXPECT_TRUE(window->theme_actions.value(QStringLiteral("dark"))->isChecked());
    EXPECT_FALSE(window->theme_actions.value(QStringLiteral("light"))->isChecked());
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(QStringLiteral("#12161B")));
    EXPECT_TRUE(window->statusBar()->styleSheet().contains(QStringLiteral("#12161B")));
    window->set_theme(QStringLiteral("system"));
    EXPECT_EQ(status(), QStringLiteral("Theme set to match the system."));

    // A new window reads the stored choice back.
    window->set_theme(QStringLiteral("dark"));
    // Changes the preference in memory alone. The new window can then come up dark just by reading
    // the stored value, not because dark was still in force.
    theme::set_preference(QStringLiteral("light"));
    make_window();
    EXPECT_EQ(theme::preference(), QStringLiteral("dark"));
    EXPECT_TRUE(window->theme_actions.value(QStringLiteral("dark"))->isChecked());
}

TEST_F(Window, AStoredPreferenceTheThemeRefusesFallsBackToTheDesktop)
{
    // Written past set_theme(), as a damaged or foreign settings file might hold it. The theme
    // does not know "neon", so the new window has to settle on "system".
    QSettings(QStringLiteral("Tessorak"), QStringLiteral("Tessorak Editor")).setValue(QStringLiteral("theme/preference"), QStringLiteral("neon"));
    make_window();
    EXPECT_EQ(theme::preference(), QStringLiteral("system"));
}

TEST_F(Window, ADesktopSwitchRedressesOnlyUnderTheSystemPreference)
{
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(25, 25, 25));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));

    window->set_theme(QStringLiteral("light"));
    QApplication::setPalette(dark);
    // The palette change reaches the window as an event, so it has to be let through before the
    // colour is read. Without this the light check would pass for want of an event.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(QStringLiteral("#F1F3F6")));
    // The palette goes back before the preference changes, so that the second half starts from the
    // same desktop as the first.
    QApplication::setPalette(before);
    QCoreApplication::processEvents();

    window->set_theme(QStringLiteral("system"));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(QStringLiteral("#12161B")));
    QApplication::setPalette(before);
    QCoreApplication::processEvents();
    // Following the desktop works both ways. The light colour is expected because the palette the
    // test began with counts as light; on a dark desktop this last check would not hold.
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(QStringLiteral("#F1F3F6")));
}

} // namespace

} // namespace test_main_window
