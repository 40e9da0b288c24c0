// What the main window looks like: the empty centre, and a theme switch that leaves no trace.
#include "window_fixture.h"

#include "ui/widgets/empty_view_hint.h"
#include "ui/widgets/tab_bar.h"

#include <QImage>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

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
        wait_for([&] { return window->toolbar->height() == at_start.toolbar_height; }, 300);
    }
    const Look after = look_of(*window);
    EXPECT_EQ(after.toolbar_height, at_start.toolbar_height);
    EXPECT_EQ(after.toolbar_hint, at_start.toolbar_hint);
    EXPECT_EQ(after.menu_height, at_start.menu_height);
    EXPECT_TRUE(after.toolbar == at_start.toolbar) << "the toolbar is drawn otherwise after the switches";
    EXPECT_TRUE(after.menu == at_start.menu) << "the menu bar is drawn otherwise after the switches";
}

} // namespace
