// The panel kit and the document tab bar: styled widgets that follow the theme, marks that follow their tabs.
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"
#include "ui/widgets/tab_bar.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace edit_orvel::ui;

namespace {

class PanelKit : public ::testing::Test {
protected:
    void SetUp() override { theme::set_preference(QStringLiteral("light")); }
    void TearDown() override
    {
        theme::set_preference(QStringLiteral("light"));
        theme::refresh();
    }
};

TEST_F(PanelKit, ButtonBoxColoursButtonsByRole)
{
    QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Discard | QDialogButtonBox::Cancel);
    panel::style_button_box(&box);
    const QString save = box.button(QDialogButtonBox::Save)->styleSheet();
    const QString discard = box.button(QDialogButtonBox::Discard)->styleSheet();
    const QString cancel = box.button(QDialogButtonBox::Cancel)->styleSheet();
    EXPECT_TRUE(save.contains(QStringLiteral("color:#1A7F37; background:#FFFFFF; border:1px solid #1A7F37;")));
    EXPECT_TRUE(discard.contains(QStringLiteral("color:#CF222E; background:#FFFFFF; border:1px solid #CF222E;")));
    EXPECT_TRUE(cancel.contains(QStringLiteral("color:#6B7684; background:#FFFFFF; border:1px solid #D8DEE6;")));
    theme::set_preference(QStringLiteral("dark"));
    theme::refresh();
    EXPECT_TRUE(box.button(QDialogButtonBox::Save)->styleSheet().contains(QStringLiteral("color:#3FB950")));
    EXPECT_TRUE(box.button(QDialogButtonBox::Discard)->styleSheet().contains(QStringLiteral("color:#F85149")));
}

TEST_F(PanelKit, StatCardValueColourShowsAtOnceAndFollowsTheTheme)
{
    panel::StatCard card(QStringLiteral("Chi2"));
    EXPECT_EQ(card.caption->text(), QStringLiteral("CHI2"));
    EXPECT_EQ(card.value->text(), QStringLiteral("-"));
    card.set_value(QStringLiteral("Failed"), theme::color(QStringLiteral("panel.bad")));
    EXPECT_EQ(card.value->text(), QStringLiteral("Failed"));
    EXPECT_TRUE(card.value->styleSheet().contains(QStringLiteral("color:#CF222E")));
    theme::set_preference(QStringLiteral("dark"));
    theme::refresh();
    EXPECT_TRUE(card.value->styleSheet().contains(QStringLiteral("color:#F85149")));
    card.set_value(QStringLiteral("1.2"));
    EXPECT_TRUE(card.value->styleSheet().contains(QStringLiteral("color:#E6EAF0")));
}

TEST_F(PanelKit, StatCardRestylesOnlyWhenItsColourChanges)
{
    panel::StatCard card(QStringLiteral("Cycle"));
    card.set_value(QStringLiteral("1"), theme::color(QStringLiteral("panel.ok")));
    const QString marked = card.value->styleSheet() + QStringLiteral("/* kept */");
    card.value->setStyleSheet(marked);
    card.set_value(QStringLiteral("2"), theme::color(QStringLiteral("panel.ok")));
    EXPECT_EQ(card.value->text(), QStringLiteral("2"));
    EXPECT_EQ(card.value->styleSheet(), marked);
    card.set_value(QStringLiteral("3"), theme::color(QStringLiteral("panel.bad")));
    EXPECT_EQ(card.value->text(), QStringLiteral("3"));
    EXPECT_TRUE(card.value->styleSheet().contains(QStringLiteral("color:#CF222E")));
    card.set_value(QStringLiteral("4"));
    EXPECT_FALSE(card.value->styleSheet().contains(QStringLiteral("color:#CF222E")));
}

TEST_F(PanelKit, ComboKeepsLabelsAndData)
{
    QComboBox* box = panel::combo({{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}});
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(1), QStringLiteral("b"));
    EXPECT_EQ(box->itemData(0).toInt(), 1);
    EXPECT_EQ(box->itemData(1).toInt(), 2);
    delete box;
}

TEST_F(PanelKit, DockTitleBarSwapsMaximizeAndRestore)
{
    int minimized = 0;
    int maximized = 0;
    int closed = 0;
    int floated = 0;
    panel::DockTitleBar* bar = panel::dock_title_bar(
        QStringLiteral("STRUCTURE"), [&] { ++minimized; }, [&] { ++maximized; }, [&] { ++closed; }, [&] { ++floated; });
    EXPECT_EQ(bar->objectName(), QStringLiteral("dock_title_bar"));
    EXPECT_EQ(bar->maximize_button->toolTip(), QStringLiteral("Maximize"));
    QTest::mouseClick(bar->minimize_button, Qt::LeftButton);
    QTest::mouseClick(bar->maximize_button, Qt::LeftButton);
    QTest::mouseClick(bar->close_button, Qt::LeftButton);
    QTest::mouseDClick(bar, Qt::LeftButton);
    EXPECT_EQ((std::array<int, 4>{minimized, maximized, closed, floated}), (std::array<int, 4>{1, 1, 1, 1}));

    panel::set_dock_maximized_icon(bar, true);
    EXPECT_EQ(bar->maximize_button->toolTip(), QStringLiteral("Restore"));
    theme::set_preference(QStringLiteral("dark"));
    theme::refresh();
    EXPECT_EQ(bar->maximize_button->icon().pixmap(16).toImage(), icons::toolbar_icon(QStringLiteral("restore")).pixmap(16).toImage());
    panel::set_dock_maximized_icon(bar, false);
    EXPECT_EQ(bar->maximize_button->toolTip(), QStringLiteral("Maximize"));
    delete bar;
}

QStringList titles(const QTabBar& bar)
{
    QStringList out;
    for (int i = 0; i < bar.count(); ++i)
        out << bar.tabText(i);
    return out;
}

QList<bool> marks(const ItalicTabBar& bar)
{
    QList<bool> out;
    for (int i = 0; i < bar.count(); ++i)
        out << bar.is_italic(i);
    return out;
}

TEST(ItalicTabBar, MarksStayWithTheirTabsThroughClosesAndMoves)
{
    ItalicTabBar bar;
    for (const char* t : {"a*", "b", "c*", "d"})
        bar.addTab(QString::fromLatin1(t));
    bar.set_italic(0, true);
    bar.set_italic(2, true);
    bar.removeTab(0);
    EXPECT_EQ(titles(bar), (QStringList{"b", "c*", "d"}));
    EXPECT_EQ(marks(bar), (QList<bool>{false, true, false}));
    bar.moveTab(1, 2);
    EXPECT_EQ(titles(bar), (QStringList{"b", "d", "c*"}));
    EXPECT_EQ(marks(bar), (QList<bool>{false, false, true}));
    bar.insertTab(0, QStringLiteral("new"));
    EXPECT_EQ(marks(bar), (QList<bool>{false, false, false, true}));
    bar.clear_italics();
    EXPECT_EQ(marks(bar), (QList<bool>{false, false, false, false}));
}

TEST(ItalicTabBar, CloseButtonClosesItsOwnTabAfterAMove)
{
    ItalicTabBar bar;
    bar.setTabsClosable(true);
    for (const char* t : {"a", "b", "c", "d"})
        bar.addTab(QString::fromLatin1(t));
    // Only our own close button, on the right.
    EXPECT_EQ(bar.tabButton(3, QTabBar::LeftSide), nullptr);
    auto* button = qobject_cast<QToolButton*>(bar.tabButton(3, QTabBar::RightSide));
    ASSERT_NE(button, nullptr);
    bar.moveTab(3, 0);
    QSignalSpy close(&bar, &QTabBar::tabCloseRequested);
    button->click();
    ASSERT_EQ(close.count(), 1);
    EXPECT_EQ(close.at(0).at(0).toInt(), 0);
}

TEST(ItalicTabBar, ReleasingOverTheOtherBarReportsTheMove)
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* left = new ItalicTabBar(&window);
    auto* right = new ItalicTabBar(&window);
    auto* elsewhere = new QWidget(&window);
    elsewhere->setMinimumSize(100, 100);
    row->addWidget(left);
    row->addWidget(right);
    row->addWidget(elsewhere);
    for (const char* t : {"one", "two"}) {
        left->addTab(QString::fromLatin1(t));
        right->addTab(QString::fromLatin1(t));
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy moved(left, &ItalicTabBar::tab_moved_to_other_bar);

    const auto drag = [&](QWidget* target, QPoint target_pos) {
        const QPoint press = left->tabRect(1).center();
        QTest::mousePress(left, Qt::LeftButton, Qt::NoModifier, press);
        const QPoint release = left->mapFromGlobal(target->mapToGlobal(target_pos));
        QTest::mouseMove(left, release);
        QTest::mouseRelease(left, Qt::LeftButton, Qt::NoModifier, release);
    };
    drag(left, left->tabRect(0).center()); // inside its own bar
    EXPECT_EQ(moved.count(), 0);
    drag(elsewhere, QPoint(50, 50)); // over something that is no tab bar
    EXPECT_EQ(moved.count(), 0);
    drag(right, right->tabRect(0).center());
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).value<ItalicTabBar*>(), left);
    EXPECT_EQ(moved.at(0).at(1).toInt(), 1);
    EXPECT_EQ(moved.at(0).at(2).value<ItalicTabBar*>(), right);
    EXPECT_FALSE(QApplication::overrideCursor());
}

} // namespace
