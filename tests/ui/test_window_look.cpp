// What the main window looks like: the empty centre, and a theme switch that leaves no trace.
#include "window_fixture.h"

#include "ui/panels/structure_tree.h"
#include "ui/run/transcript_view.h"
#include "ui/widgets/empty_view_hint.h"
#include "ui/widgets/tab_bar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>

namespace test_window_look {

using namespace edit_orvel::ui;
using namespace edit_orvel::ui::test_support;

namespace {

class WindowLook : public WindowTest {
protected:
    void show()
    {
        window->resize(1100, 750);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    EmptyViewHint* hint() const
    {
        auto* view = qobject_cast<DocumentTabs*>(window->tabs);
        return view ? view->empty_hint() : nullptr;
    }
};

TEST_F(WindowLook, TheEmptyCentreSaysHowToOpenOrDropAFile)
{
    show();
    ASSERT_NE(hint(), nullptr);
    EXPECT_TRUE(hint()->isVisible());
    EXPECT_TRUE(hint()->text().contains("File > Open")) << hint()->text().toStdString();
    EXPECT_TRUE(hint()->text().contains("drop")) << hint()->text().toStdString();
    // It fills the view and lets drops through: the widget under the middle is the view's own.
    const QPoint middle = window->tabs->rect().center();
    EXPECT_TRUE(hint()->geometry().contains(middle));
    QWidget* under = window->tabs->childAt(middle);
    EXPECT_TRUE(under == nullptr || (under != hint() && !hint()->isAncestorOf(under)));

    window->open_path(file("a.qcf", "Quartz\n"));
    EXPECT_FALSE(hint()->isVisible());
    ASSERT_TRUE(window->close_tab(0, window->tabs));
    EXPECT_TRUE(hint()->isVisible());
}

// The surfaces a theme switch restyles, grabbed as pixels with their sizes.
struct Look {
    int toolbar_height = 0;
    int toolbar_hint = 0;
    int menu_height = 0;
    QImage toolbar;
    QImage menu;
    bool operator==(const Look&) const = default;
};

Look look_of(MainWindow& w)
{
    QCoreApplication::processEvents();
    return {w.toolbar->height(), w.toolbar->sizeHint().height(), w.menuBar()->height(),
            w.toolbar->grab().toImage(), w.menuBar()->grab().toImage()};
}

TEST_F(WindowLook, ASwitchToTheOtherThemeAndBackLooksAsAtStartUp)
{
    window->open_path(file("a.qcf", "Quartz\n"));
    show();
    const Look at_start = look_of(*window);
    for (const char* scheme : {"dark", "light", "dark", "light"}) {
        window->set_theme(QString::fromLatin1(scheme));
        // The layout settles within a turn of the event loop; a wrong height never does.
        wait_for([&] { return window->toolbar->height() == at_start.toolbar_height; }, 10000);
    }
    const Look after = look_of(*window);
    EXPECT_EQ(after.toolbar_height, at_start.toolbar_height);
    EXPECT_EQ(after.toolbar_hint, at_start.toolbar_hint);
    EXPECT_EQ(after.menu_height, at_start.menu_height);
    EXPECT_TRUE(after.toolbar == at_start.toolbar) << "the toolbar is drawn otherwise after the switches";
    EXPECT_TRUE(after.menu == at_start.menu) << "the menu bar is drawn otherwise after the switches";
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 24;
}

// The colour a popup menu is drawn on: the inside of its left padding, halfway down. The
// popup is looked for while `open` runs its own loop, and closed.
std::optional<QColor> menu_ground_while(const std::function<void()>& open)
{
    std::optional<QColor> ground;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        const QImage image = menu->grab().toImage();
        ground = image.pixelColor(3, image.height() / 2);
        menu->close();
    });
    poll.start();
    open();
    QElapsedTimer clock;
    clock.start();
    while (!ground && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return ground;
}

void context_menu_on(QWidget* target)
{
    const QPoint at(20, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QCoreApplication::sendEvent(target, &event);
}

// The menus that open beside the menu bar's: on the editor, on a tree row, on a run's text
// output. Each is a window of its own, which the window's palette does not reach: each must
// be dressed, or it shows light in the dark theme.
TEST_F(WindowLook, PopupMenusAreDrawnInTheThemeInForce)
{
    window->open_path(file("ceo2.qcf", read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"))));
    show();
    run::TranscriptView transcript;
    transcript.append_text(QStringLiteral(" => Cycle:    1\n => Chi2 =  3.45"));
    transcript.resize(300, 200);
    transcript.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&transcript));

    const struct {
        const char* name;
        std::function<void()> open;
    } menus[] = {
        {"editor", [&] { context_menu_on(window->current_editor()->viewport()); }},
        {"tree row",
         [&] {
             PhaseTree* tree = window->structure_tree->tree;
             QTreeWidgetItem* root = tree->topLevelItem(0);
             ASSERT_NE(root, nullptr);
             root->setExpanded(true);
             QTreeWidgetItem* experiments = root->child(0);
             ASSERT_NE(experiments, nullptr);
             Q_EMIT tree->customContextMenuRequested(tree->visualItemRect(experiments).center());
         }},
        {"transcript", [&] { context_menu_on(transcript.viewport()); }},
    };
    for (const char* scheme : {"dark", "light"}) {
        window->set_theme(QString::fromLatin1(scheme));
        theme::apply_view_palette(&transcript);
        const QColor card = theme::color(QStringLiteral("panel.card")).qcolor();
        for (const auto& m : menus) {
            const std::optional<QColor> ground = menu_ground_while(m.open);
            ASSERT_TRUE(ground.has_value()) << scheme << ", " << m.name << ": no menu opened";
            EXPECT_TRUE(near(*ground, card)) << scheme << ", " << m.name << ": drawn on " << ground->name().toStdString()
                                             << " instead of " << card.name().toStdString();
        }
    }
}

// In a window too narrow for the whole toolbar, the button that lists the rest is seen: its
// glyph is drawn in the text colour of either theme, not squeezed out by the buttons' padding.
TEST_F(WindowLook, TheToolbarShowsItsOverflowButtonInANarrowWindow)
{
    window->resize(640, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* more = window->toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(wait_for([&] { return more->isVisible(); }));
    for (const char* scheme : {"light", "dark"}) {
        window->set_theme(QString::fromLatin1(scheme));
        QCoreApplication::processEvents();
        const QColor text = theme::color(QStringLiteral("panel.text")).qcolor();
        const QColor ground = theme::color(QStringLiteral("panel.background")).qcolor();
        const QImage image = more->grab().toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Closer to the text colour than to the toolbar's ground.
                const auto distance = [](QColor a, QColor b) {
                    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
                };
                if (distance(c, text) < distance(c, ground))
                    ++inked;
            }
        EXPECT_GE(inked, 4) << scheme << ": the overflow button shows no glyph";
    }
}

// The toolbar's icons grow with a larger font in force, as the texts beside them do.
TEST_F(WindowLook, TheToolbarsIconsFollowTheFontInForce)
{
    const QSize usual = window->toolbar->iconSize();
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSize(16);
    QApplication::setFont(large);
    MainWindow grown;
    QApplication::setFont(before);
    EXPECT_GT(grown.toolbar->iconSize().width(), usual.width());
    EXPECT_GT(grown.toolbar->iconSize().height(), usual.height());
    EXPECT_EQ(usual, QSize(1, 1) * window->toolbar->style()->pixelMetric(QStyle::PM_ToolBarIconSize, nullptr, window->toolbar));
}

} // namespace

} // namespace test_window_look
