// The panel kit and the document tab bar: styled widgets that follow the theme, marks that follow their tabs.
#include "ui/dialogs/dialog_kit.h"
#include "ui/icons.h"
#include "ui/qcf_editor.h"
#include "ui/panels/prf_panel.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"
#include "ui/widgets/tab_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSet>
#include <QStyleOptionButton>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHash>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace test_panel_kit {

using namespace edit_orvel::ui;

namespace {

// The theme preference is shared by the whole process, so the fixture sets it to light before each
// test and puts it back afterwards. The colour codes expected in the tests rely on that start. The
// application font is shared as well but is not reset here: tests that change it must restore it
// themselves.
class PanelKit : public ::testing::Test {
protected:
    void SetUp() override { theme::set_preference(QStringLiteral("light")); }
    void TearDown() override
    {
        // Tear-down also runs after a fatal assertion, so a test that stops while the dark theme
        // is on does not pass it to the next one.
        theme::set_preference(QStringLiteral("light"));
        theme::refresh();
    }
};

TEST_F(PanelKit, ButtonBoxColoursButtonsByRole)
{
    // These three buttons cover three roles: accepting, destructive and rejecting.
    QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Discard | QDialogButtonBox::Cancel);
    panel::style_button_box(&box);
    const QString save = box.button(QDialogButtonBox::Save)->styleSheet();
    const QString discard = box.button(QDialogButtonBox::Discard)->styleSheet();
    const QString cancel = box.button(QDialogButtonBox::Cancel)->styleSheet();
    EXPECT_TRUE(save.contains(QStringLiteral("color:#1A7F37; background:#FFFFFF; border:1px solid #1A7F37;")));
    EXPECT_TRUE(discard.contains(QStringLiteral("color:#CF222E; background:#FFFFFF; border:1px solid #CF222E;")));
    // A working button other than the accepting one is drawn in the text colour, unlike a
    // greyed one, and without the style's dark glyph.
    EXPECT_TRUE(cancel.contains(QStringLiteral("color:#1B2430; background:#FFFFFF; border:1px solid #D8DEE6;")));
    // A platform style may put its own icons on standard buttons, so the box has to clear them.
    for (QAbstractButton* button : box.buttons())
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
    // The box is not styled again after this. The dark colours below can appear only if the style
    // was tied to the theme, so that a refresh works it out anew.
    theme::set_preference(QStringLiteral("dark"));
    theme::refresh();
    EXPECT_TRUE(box.button(QDialogButtonBox::Save)->styleSheet().contains(QStringLiteral("color:#3FB950")));
    EXPECT_TRUE(box.button(QDialogButtonBox::Discard)->styleSheet().contains(QStringLiteral("color:#F85149")));
}

// Turns an sRGB channel from 0 to 255 into linear light, as the WCAG contrast formula needs. 255
// gives 1.0; 10 gives about 0.039, which is under the threshold and is divided by 12.92 to about
// 0.003.
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// WCAG contrast ratio, from 1 for equal luminance up to 21: white on black gives 1.05 / 0.05. The
// lighter colour is put on top, so the order of the arguments does not matter.
double contrast(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb c) { return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c)); };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixels a focus or a highlight changed that stand out at least 3:1 from the ground
// they are drawn on (the commonest colour of `before`): the mark it adds.
int marked_pixels(const QImage& before, const QImage& after)
{
    // Both pictures are brought to one format without transparency, so that a pixel differs only
    // where its colour does.
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            ++counts[a.pixel(x, y)];
    QRgb ground = 0;
    // Starts below any possible count, so the first colour is taken as the ground and later ones
    // replace it only with a higher count.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    int n = 0;
    // Limited to the area both pictures share, so a widget that changed its size cannot cause a
    // read outside either picture.
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            n += a.pixel(x, y) != b.pixel(x, y) && contrast(b.pixel(x, y), ground) >= 3.0 ? 1 : 0;
    return n;
}

// Each focus mark and highlight of the kit stands out 3:1 from its ground, in both themes:
// a flat button, a toolbar button, a check box ticked or not, the current cell of a table
// (a cell with a box among them) and the highlighted entry of a menu.
TEST_F(PanelKit, FocusMarksAndHighlightsStandOutFromTheirGround)
{
    // The widgets are built anew for each theme, after the preference is set, so the measurement
    // does not depend on a restyle of existing ones.
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        theme::set_preference(QString::fromLatin1(scheme));
        // A dialog of the editor's, which wears the view palette over everything it holds.
        ThemedDialog window;
        auto* layout = new QVBoxLayout(&window);
        QPushButton* button = panel::flat_button(QStringLiteral("Load this state"));
        QPushButton* accepting = panel::flat_button(QStringLiteral("OK"), theme::color(QStringLiteral("panel.ok")), theme::color(QStringLiteral("panel.ok")));
        auto* tool = new QToolButton;
        tool->setText(QStringLiteral("Reset"));
        // The style is handed over as a function and not as text, so it can be worked out again
        // when the theme changes.
        theme::styled(tool, [] { return panel::toolbar_style(); });
        QCheckBox* empty = panel::check_box(QStringLiteral("Refine"));
        QCheckBox* ticked = panel::check_box(QStringLiteral("Refine"));
        ticked->setChecked(true);
        auto* table = new QTableWidget(2, 2);
        theme::styled(table, [] { return panel::table_style(); });
        for (int r = 0; r < 2; ++r) {
            table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("Ce%1").arg(r)));
            auto* box = new QTableWidgetItem;
            // The user-checkable flag together with a check state makes the view draw a box in the
            // cell, whose drawing must not hide the mark of the current cell.
            box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            box->setCheckState(r == 0 ? Qt::Checked : Qt::Unchecked);
            table->setItem(r, 1, box);
        }
        auto* pattern = new PrfPanel;
        QToolButton* reset = pattern->button(QStringLiteral("reset"));
        // A neutral place for the focus, so each picture taken before the change shows its target
        // without it.
        auto* other = new QPushButton(QStringLiteral("elsewhere"));
        // The list type is spelled out because the pointers have different classes, from which the
        // compiler could not deduce a common type.
        for (QWidget* w : std::initializer_list<QWidget*>{button, accepting, tool, empty, ticked, table, pattern, other})
            layout->addWidget(w);
        tool->setFocusPolicy(Qt::StrongFocus);
        window.show();
        window.activateWindow();
        // Styles commonly draw focus marks only in the active window, so being exposed is not
        // enough here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Moves the focus away, takes a picture, runs the given step and takes another; the result
        // is the number of clearly visible pixels the step added. Events are handled before each
        // picture so that pending repaints are in it. The reason given is the Tab key, as some
        // styles show a focus mark only for the keyboard.
        const auto mark_of = [&](QWidget* target, const std::function<void()>& focus) {
            other->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            const QImage before = target->grab().toImage();
            focus();
            QCoreApplication::processEvents();
            return marked_pixels(before, target->grab().toImage());
        };
        for (QWidget* w : std::initializer_list<QWidget*>{button, accepting, tool, empty, ticked, reset}) {
            const int marked = mark_of(w, [w] { w->setFocus(Qt::TabFocusReason); });
            EXPECT_GE(marked, 12) << w->metaObject()->className() << " '" << w->property("text").toString().toStdString() << "'";
        }
        for (int column : {0, 1}) {
            // Moves the current cell without selecting it. A selection would colour the cell in
            // both pictures, and the mark of the current cell is what is to be measured.
            table->setCurrentCell(1, column, QItemSelectionModel::NoUpdate);
            const QRect cell = table->visualRect(table->model()->index(1, column));
            const int marked = mark_of(table, [table] { table->setFocus(Qt::TabFocusReason); });
            // The least accepted mark has as many pixels as the cell is wide, which equals a line
            // one pixel thick along one side.
            EXPECT_GE(marked, cell.width()) << "the current cell of column " << column;
        }

        QMenu menu;
        theme::styled(&menu, [] { return panel::menu_style(); });
        menu.addAction(QStringLiteral("Open"));
        QAction* second = menu.addAction(QStringLiteral("Save"));
        // Unlike exec, popup returns at once, so the test can go on to take pictures of the open
        // menu.
        menu.popup(window.mapToGlobal(QPoint(0, 0)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        const QImage plain = menu.grab().toImage();
        menu.setActiveAction(second);
        QCoreApplication::processEvents();
        const QRect item = menu.actionGeometry(second);
        // The highlight is a filled area and not an outline, so at least half of the entry's
        // pixels must change and stand out. An entry of 100 by 20 needs 1000 of them.
        EXPECT_GE(marked_pixels(plain, menu.grab().toImage()), item.width() * item.height() / 2) << "the menu's highlighted entry";
        menu.close();
    }
}

// A user's larger font reaches what the stylesheets size in pixels (captions, values, the
// boxes) and the editor's text; at the usual font nothing changes.
TEST_F(PanelKit, PixelSizesFollowTheFontInForce)
{
    // At the usual font the scale is one, so sizes pass through unchanged; the later checks
    // measure growth from here.
    EXPECT_EQ(panel::scaled(10), 10);
    EXPECT_TRUE(panel::caption_text_style().contains(QStringLiteral("font-size:10px")));
    EXPECT_EQ(QcfEditor::default_point_size(), QcfEditor::DEFAULT_POINT_SIZE);
    // Kept so that it can be put back. The checks up to that point are all non-fatal, so a failure
    // among them cannot skip the restoring line.
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSize(16);
    QApplication::setFont(large);
    const double grown = panel::font_scale();
    EXPECT_GT(grown, 1.5);
    // The expected size comes from the same scaling function, so the style sheet must use it and
    // not a fixed number; the check after it sets the least growth.
    EXPECT_TRUE(panel::caption_text_style().contains(QStringLiteral("font-size:%1px").arg(panel::scaled(10))));
    EXPECT_GE(panel::scaled(10), 17);
    EXPECT_TRUE(panel::check_style().contains(QStringLiteral("width:%1px").arg(panel::scaled(10))));
    EXPECT_GE(QcfEditor::default_point_size(), 17);
    // The fixed-width views' font grows with it, and stays fixed-width.
    EXPECT_GE(panel::fixed_font().pointSizeF(), 16.0);
    // The narrowest and the widest of letters have the same advance only in a fixed-width font. A
    // larger font that fell back to a proportional one would fail here.
    EXPECT_EQ(QFontMetrics(panel::fixed_font()).horizontalAdvance(QLatin1Char('i')),
              QFontMetrics(panel::fixed_font()).horizontalAdvance(QLatin1Char('W')));
    QApplication::setFont(before);
    // The font is worked out on each call and not remembered from the first one, so the smaller
    // size is back as soon as the application font is.
    EXPECT_LT(panel::fixed_font().pointSizeF(), 16.0);
    EXPECT_EQ(panel::scaled(10), 10);
}

// The small parts sized in pixels grow with the font in force: the dock title bar's buttons
// and their icons, a tab's close button, the pattern dock's tool buttons.
TEST_F(PanelKit, FixedSizedButtonsFollowTheFontInForce)
{
    struct Sizes {
        QSize dock;
        QSize dock_icon;
        QSize tab_close;
        QSize pattern;
    };
    // Builds new widgets on each call, so the sizes are those given under the font in force at
    // that moment, and returns plain sizes, as the widgets are gone when it ends.
    const auto measure = [] {
        std::unique_ptr<panel::DockTitleBar> bar(panel::dock_title_bar(QStringLiteral("STRUCTURE"), {}, {}, {}, {}));
        DocumentTabs tabs;
        tabs.setTabsClosable(true);
        tabs.addTab(new QWidget, QStringLiteral("nacalf.qcf"));
        QWidget* close = tabs.tabBar()->tabButton(0, QTabBar::RightSide);
        PrfPanel pattern;
        // If the tab has no close button, an invalid size is returned, which fails the comparison
        // with 14 by 14 and does not end in a null access.
        return Sizes{bar->close_button->size(), bar->close_button->iconSize(), close ? close->size() : QSize(),
                     pattern.button(QStringLiteral("reset"))->size()};
    };
    const Sizes usual = measure();
    EXPECT_EQ(usual.dock, QSize(panel::DOCK_BUTTON_SIZE, panel::DOCK_BUTTON_SIZE));
    EXPECT_EQ(usual.tab_close, QSize(14, 14));
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSize(16);
    QApplication::setFont(large);
    const Sizes grown = measure();
    // The font is restored before the results are compared, so no failed check can leave the large
    // font to later tests.
    QApplication::setFont(before);
    // Both directions must grow; a button that became wider but not taller does not count as
    // larger.
    const auto larger = [](QSize a, QSize b) { return a.width() > b.width() && a.height() > b.height(); };
    EXPECT_TRUE(larger(grown.dock, usual.dock));
    EXPECT_TRUE(larger(grown.dock_icon, usual.dock_icon));
    EXPECT_TRUE(larger(grown.tab_close, usual.tab_close));
    EXPECT_TRUE(larger(grown.pattern, usual.pattern));
    // The dock's buttons keep pace with the caption beside them.
    EXPECT_GE(grown.dock.height(), QFontMetrics(large).ascent());
}

// A dialog whose least size is larger than its screen's free area gives way: its parts
// scroll above its buttons, which stay in view, and it is made to fit the area.
TEST_F(PanelKit, ADialogTooLargeForItsScreenScrollsAboveItsButtons)
{
    // The dark theme is chosen so that a scroll bar left with the toolkit's own light palette
    // shows up as a difference further down.
    theme::set_preference(QStringLiteral("dark"));
    theme::refresh();
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    const QSize room = panel::screen_room(&dialog);
    auto* tall = new QWidget;
    // The dialog's layout passes this least size on, so the dialog itself cannot be made smaller
    // than the screen's room until its parts are put in a scroll area.
    tall->setMinimumSize(room.width() + 200, room.height() + 200);
    layout->addWidget(tall);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Called after the dialog is shown, when the window has its frame and its place on the screen.
    panel::fit_into_screen(&dialog);
    QCoreApplication::processEvents();
    // The least size has to come down as well as the size itself, because Qt never makes a widget
    // smaller than its minimum.
    EXPECT_LE(dialog.minimumSize().width(), room.width());
    EXPECT_LE(dialog.minimumSize().height(), room.height());
    EXPECT_LE(dialog.width(), room.width());
    EXPECT_LE(dialog.height(), room.height());
    // The frame geometry includes the title bar and the borders, so this is stricter than the
    // checks on width and height above.
    EXPECT_TRUE(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
    // The parts sit in a scroll area; the buttons below it, shown whole.
    auto* scroll = dialog.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The tall part itself has been moved into the scroll area, not copied or hidden, while the
    // buttons stay outside it and so do not scroll away.
    EXPECT_TRUE(scroll->isAncestorOf(tall));
    EXPECT_TRUE(tall->isVisible());
    EXPECT_FALSE(scroll->isAncestorOf(buttons));
    // Its scroll bars wear the theme in force, not the toolkit's light ones.
    const QColor dark_ground = theme::view_palette(QApplication::palette()).color(QPalette::Window);
    EXPECT_EQ(scroll->verticalScrollBar()->palette().color(QPalette::Window), dark_ground);
    for (QAbstractButton* button : buttons->buttons()) {
        EXPECT_TRUE(button->isVisible());
        // The button's rectangle is turned into the dialog's coordinates, since its own position
        // is relative to the button box.
        EXPECT_TRUE(dialog.rect().contains(QRect(button->mapTo(&dialog, QPoint(0, 0)), button->size()))) << button->text().toStdString();
    }
    // Fitted again, nothing moves a second time.
    EXPECT_FALSE(panel::scroll_body(&dialog));
    // A dialog that fits keeps its parts as they were.
    QDialog small;
    auto* small_layout = new QVBoxLayout(&small);
    auto* part = new QWidget;
    small_layout->addWidget(part);
    small.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&small));
    panel::fit_into_screen(&small);
    // Putting the part in a scroll area would give it another parent, so an unchanged parent shows
    // that the small dialog was left alone.
    EXPECT_EQ(part->parentWidget(), &small);
}

// A window larger than its screen's free area is made to fit it, title bar included, and
// brought inside it; one that fits keeps its size.
TEST_F(PanelKit, AWindowIsFittedIntoItsScreen)
{
    QWidget window;
    const QRect area = window.screen()->availableGeometry();
    // Larger than the free area in both directions, so both have to be cut.
    window.resize(area.width() + 400, area.height() + 300);
    panel::fit_into_screen(&window);
    EXPECT_LE(window.width(), area.width());
    // The window is not shown yet, so it has no real frame to measure. The height must therefore
    // stay under the free area by more than a line of text, as room for the title bar.
    EXPECT_LT(window.height(), area.height() - window.fontMetrics().height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Puts the window's corner 50 pixels from the lower right end of the area, so nearly all of it
    // lies outside and the second call has to move it and not merely resize it.
    window.move(area.right() - 50, area.bottom() - 50);
    panel::fit_into_screen(&window);
    EXPECT_TRUE(area.contains(window.frameGeometry())) << window.frameGeometry().x() << "," << window.frameGeometry().y();
    QWidget small;
    small.resize(300, 200);
    panel::fit_into_screen(&small);
    EXPECT_EQ(small.size(), QSize(300, 200));
}

TEST_F(PanelKit, StatCardValueColourShowsAtOnceAndFollowsTheTheme)
{
    panel::StatCard card(QStringLiteral("Chi2"));
    // The card shows its caption in capitals and a dash until a value is set.
    EXPECT_EQ(card.caption->text(), QStringLiteral("CHI2"));
    EXPECT_EQ(card.value->text(), QStringLiteral("-"));
    card.set_value(QStringLiteral("Failed"), theme::color(QStringLiteral("panel.bad")));
    EXPECT_EQ(card.value->text(), QStringLiteral("Failed"));
    EXPECT_TRUE(card.value->styleSheet().contains(QStringLiteral("color:#CF222E")));
    theme::set_preference(QStringLiteral("dark"));
    theme::refresh();
    // The value is not set again between the two themes. The card must keep the role of the colour
    // it was given, not its light code, to turn it into the dark one.
    EXPECT_TRUE(card.value->styleSheet().contains(QStringLiteral("color:#F85149")));
    card.set_value(QStringLiteral("1.2"));
    // Leaving the colour out returns the value to the usual text colour of the theme in force,
    // here the dark one.
    EXPECT_TRUE(card.value->styleSheet().contains(QStringLiteral("color:#E6EAF0")));
}

TEST_F(PanelKit, StatCardRestylesOnlyWhenItsColourChanges)
{
    panel::StatCard card(QStringLiteral("Cycle"));
    card.set_value(QStringLiteral("1"), theme::color(QStringLiteral("panel.ok")));
    // A harmless style sheet comment serves as a marker. It survives as long as the card does not
    // write its style sheet, and is lost with the first rewrite, even one with the same colour.
    const QString marked = card.value->styleSheet() + QStringLiteral("/* kept */");
    card.value->setStyleSheet(marked);
    card.set_value(QStringLiteral("2"), theme::color(QStringLiteral("panel.ok")));
    EXPECT_EQ(card.value->text(), QStringLiteral("2"));
    // Same colour as before, so the text changes and the style sheet is not touched.
    EXPECT_EQ(card.value->styleSheet(), marked);
    card.set_value(QStringLiteral("3"), theme::color(QStringLiteral("panel.bad")));
    EXPECT_EQ(card.value->text(), QStringLiteral("3"));
    EXPECT_TRUE(card.value->styleSheet().contains(QStringLiteral("color:#CF222E")));
    card.set_value(QStringLiteral("4"));
    // A value without a colour must clear the earlier one, or a finished problem would go on
    // looking like one.
    EXPECT_FALSE(card.value->styleSheet().contains(QStringLiteral("color:#CF222E")));
}

TEST_F(PanelKit, ComboKeepsLabelsAndData)
{
    QComboBox* box = panel::combo({{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}});
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(1), QStringLiteral("b"));
    EXPECT_EQ(box->itemData(0).toInt(), 1);
    EXPECT_EQ(box->itemData(1).toInt(), 2);
    // The box was made without a parent, so the test has to delete it.
    delete box;
}

TEST_F(PanelKit, DockTitleBarSwapsMaximizeAndRestore)
{
    int minimized = 0;
    int maximized = 0;
    int closed = 0;
    int floated = 0;
    // The callbacks are passed in the order minimize, maximize, close and float; the last belongs
    // to a double click on the bar itself and has no button here.
    panel::DockTitleBar* bar = panel::dock_title_bar(
        QStringLiteral("STRUCTURE"), [&] { ++minimized; }, [&] { ++maximized; }, [&] { ++closed; }, [&] { ++floated; });
    EXPECT_EQ(bar->objectName(), QStringLiteral("dock_title_bar"));
    EXPECT_EQ(bar->maximize_button->toolTip(), QStringLiteral("Maximize"));
    QTest::mouseClick(bar->minimize_button, Qt::LeftButton);
    QTest::mouseClick(bar->maximize_button, Qt::LeftButton);
    QTest::mouseClick(bar->close_button, Qt::LeftButton);
    QTest::mouseDClick(bar, Qt::LeftButton);
    // Each action must have run exactly once, which also shows that no button calls the callback
    // of another. The extra parentheses keep the commas in the braces from being read as macro
    // arguments.
    EXPECT_EQ((std::array<int, 4>{minimized, maximized, closed, floated}), (std::array<int, 4>{1, 1, 1, 1}));

    panel::set_dock_maximized_icon(bar, true);
    EXPECT_EQ(bar->maximize_button->toolTip(), QStringLiteral("Restore"));
    theme::set_preference(QStringLiteral("dark"));
    theme::refresh();
    // After the theme change the button must have the restore icon in the new colours. A refresh
    // that drew the first icon again would bring back the maximize sign, so the pictures are
    // compared pixel by pixel.
    EXPECT_EQ(bar->maximize_button->icon().pixmap(16).toImage(), icons::toolbar_icon(QStringLiteral("restore")).pixmap(16).toImage());
    panel::set_dock_maximized_icon(bar, false);
    EXPECT_EQ(bar->maximize_button->toolTip(), QStringLiteral("Maximize"));
    delete bar;
}

// The colour in the middle of a check box's indicator, as drawn.
QColor indicator_fill(QCheckBox* box)
{
    // The style knows where it draws the indicator, so it is asked for the rectangle. Filling the
    // option from the widget does not set the ticked state, which is why that is added by hand.
    QStyleOptionButton option;
    option.initFrom(box);
    option.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
    const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    return box->grab().toImage().pixelColor(r.center());
}

// The sum of the differences in red, green and blue: 0 for equal colours, 765 between black and
// white.
int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST_F(PanelKit, GreyedCheckBoxStillShowsWhetherItIsTicked)
{
    for (const char* scheme : {"light", "dark"}) {
        theme::set_preference(QString::fromLatin1(scheme));
        theme::refresh();
        QWidget window;
        theme::apply_view_palette(&window);
        auto* row = new QHBoxLayout(&window);
        // Indexed by enabled first and ticked second, so entry 0, 1 is the greyed and ticked box.
        QCheckBox* boxes[2][2] = {};
        for (int enabled = 0; enabled < 2; ++enabled)
            for (int ticked = 0; ticked < 2; ++ticked) {
                QCheckBox* box = panel::check_box(QStringLiteral("points"), &window);
                box->setChecked(ticked);
                box->setEnabled(enabled);
                row->addWidget(box);
                boxes[enabled][ticked] = box;
            }
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (int enabled = 0; enabled < 2; ++enabled) {
            const QColor off = indicator_fill(boxes[enabled][0]);
            const QColor on = indicator_fill(boxes[enabled][1]);
            // The tick must change the middle of the box clearly, in the greyed row as well as in
            // the enabled one. A difference of 40 in each channel comes to 120 and is still too
            // little.
            EXPECT_GT(distance(on, off), 120) << scheme << (enabled ? " enabled " : " greyed ") << on.name().toStdString()
                                              << " against " << off.name().toStdString();
        }
        // Greyed and ticked is not the same as enabled and ticked.
        EXPECT_NE(indicator_fill(boxes[0][1]), indicator_fill(boxes[1][1])) << scheme;
    }
}

// A short title is shown whole in the tab the window's style gives it, upright or slanted
// for unsaved changes, the mark included.
TEST(ItalicTabBar, AShortTitleIsShownWhole)
{
    DocumentTabs tabs;
    // The strip is styled through its parent with a further rule in front, so the tabs get their
    // padding and font as they would from a window's style sheet, and the text has to fit in what
    // is left.
    theme::styled(&tabs, [] { return QStringLiteral("QTabBar { qproperty-drawBase: false; }\n") + panel::tab_bar_style(); });
    tabs.resize(700, 300);
    tabs.setTabsClosable(true);
    tabs.addTab(new QWidget, QStringLiteral("nacalf.qcf"));
    tabs.addTab(new QWidget, QStringLiteral("ceria.qcf"));
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    ItalicTabBar* bar = tabs.italic_bar();
    EXPECT_EQ(bar->shown_text(0), QStringLiteral("nacalf.qcf"));
    // The star makes the text longer and the slant changes its width, so the tab must be measured
    // again for both.
    bar->setTabText(0, QStringLiteral("nacalf.qcf*"));
    bar->set_italic(0, true);
    // The new width may come only with a later layout pass, so the comparison is repeated until it
    // holds or times out.
    QTRY_COMPARE(bar->shown_text(0), QStringLiteral("nacalf.qcf*"));
    EXPECT_EQ(bar->shown_text(1), QStringLiteral("ceria.qcf"));
}

TEST(ItalicTabBar, ManyTabsStayReadableAndTheStripScrolls)
{
    DocumentTabs tabs;
    tabs.resize(700, 300);
    tabs.setTabsClosable(true);
    const int files = 10;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("calcite_refinement_%1.qcf").arg(i, 2, 10, QLatin1Char('0'));
        // Tabs with an odd number are the unsaved ones, with a star and slanted. Tab 3 is titled
        // calcite_refinement_03.qcf*, and its neighbour in tab 2 has no star.
        tabs.addTab(new QWidget, i % 2 ? name + QLatin1Char('*') : name);
        if (i % 2)
            tabs.italic_bar()->set_italic(i, true);
    }
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    ItalicTabBar* bar = tabs.italic_bar();
    QStringList shown;
    for (int i = 0; i < files; ++i) {
        const QString label = bar->shown_text(i);
        // The start and the end of the name stay, the unsaved mark with it.
        EXPECT_TRUE(label.startsWith(QStringLiteral("calc"))) << label.toStdString();
        EXPECT_EQ(label.endsWith(QLatin1Char('*')), i % 2 == 1) << label.toStdString();
        // The number stands near the end of the name, and it is the one part in which these files
        // differ. Shortening in the middle keeps it; cutting off the end would make the tabs look
        // alike.
        EXPECT_TRUE(label.contains(QStringLiteral("%1.qcf").arg(i, 2, 10, QLatin1Char('0')))) << label.toStdString();
        shown << label;
    }
    // As a set drops duplicates, reaching the full count proves that no two tabs read the same.
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), files);
    // The tabs no longer all fit: the strip scrolls rather than squeezing them further.
    int total = 0;
    for (int i = 0; i < files; ++i)
        total += bar->tabRect(i).width();
    // The tabs together are wider than the strip, so they were not shrunk to fit it.
    EXPECT_GT(total, bar->width());
    // A short name is not widened.
    tabs.addTab(new QWidget, QStringLiteral("a.qcf"));
    // The new tab has the index 10, the former count. Its width must follow its own short name and
    // not a common least width.
    EXPECT_LT(bar->tabRect(files).width(), bar->tabRect(0).width());
}

QStringList titles(const QTabBar& bar)
{
    QStringList out;
    for (int i = 0; i < bar.count(); ++i)
        out << bar.tabText(i);
    return out;
}

// Read next to the titles after each change, so that a mark that stayed at its old index while its
// tab moved is found.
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
    // The marks are on indexes 0 and 2. Removing the first tab moves c* from 2 to 1, and its mark
    // has to go with it, while the mark of the removed tab disappears.
    bar.removeTab(0);
    EXPECT_EQ(titles(bar), (QStringList{"b", "c*", "d"}));
    EXPECT_EQ(marks(bar), (QList<bool>{false, true, false}));
    // Moves c* to the end, which also shifts d one place to the left without giving it the mark.
    bar.moveTab(1, 2);
    EXPECT_EQ(titles(bar), (QStringList{"b", "d", "c*"}));
    EXPECT_EQ(marks(bar), (QList<bool>{false, false, true}));
    // Inserting in front moves each tab up by one, so the mark goes from 2 to 3 and the new tab
    // starts without one.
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
    // Fetched before the move. The same button object then travels with its tab, which is what the
    // click below depends on.
    auto* button = qobject_cast<QToolButton*>(bar.tabButton(3, QTabBar::RightSide));
    ASSERT_NE(button, nullptr);
    bar.moveTab(3, 0);
    QSignalSpy close(&bar, &QTabBar::tabCloseRequested);
    button->click();
    ASSERT_EQ(close.count(), 1);
    // The tab moved from 3 to 0, so the button must find its index when it is clicked; an index
    // remembered from its creation would close another tab.
    EXPECT_EQ(close.at(0).at(0).toInt(), 0);
}

TEST(ItalicTabBar, ReleasingOverTheOtherBarReportsTheMove)
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* left = new ItalicTabBar(&window);
    auto* right = new ItalicTabBar(&window);
    auto* elsewhere = new QWidget(&window);
    // The least size makes sure that the point 50, 50 used below really lies inside this widget.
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
    // The signal comes from the bar where the drag began, so the left bar is the one to watch.
    QSignalSpy moved(left, &ItalicTabBar::tab_moved_to_other_bar);

    // All three mouse events go to the left bar, even when the release is elsewhere, because Qt
    // keeps sending them to the widget that was pressed. The target point is therefore turned into
    // screen coordinates and then into those of the left bar.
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
    // The signal carries the bar the tab comes from, its index there and the bar it was dropped
    // on; moving the tab is left to whoever receives it.
    EXPECT_EQ(moved.at(0).at(0).value<ItalicTabBar*>(), left);
    EXPECT_EQ(moved.at(0).at(1).toInt(), 1);
    EXPECT_EQ(moved.at(0).at(2).value<ItalicTabBar*>(), right);
    // Checked after all three drags: whatever cursor a drag may set for the application has to be
    // taken back on release, or it would stay on for every window.
    EXPECT_FALSE(QApplication::overrideCursor());
}

} // namespace

} // namespace test_panel_kit
