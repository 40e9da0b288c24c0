// The theme: roles in both palettes, the preference, role-carrying colours and the refresh registry.
#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace test_theme {

using namespace edit_orvel::ui;

namespace {

// Every test leaves the preference as the rest of the suite expects it.
class Theme : public ::testing::Test {
protected:
    // The preference lives outside the fixture, so light is set before the body too: the literal
    // light colours in the tests hold only under it.
    void SetUp() override { theme::set_preference(QStringLiteral("light")); }
    void TearDown() override
    {
        theme::set_preference(QStringLiteral("light"));
        // Choosing a preference leaves existing stylesheets and palettes as they are, so the
        // refresh is what carries light to anything still registered. Widgets local to the test
        // body are already destroyed by now.
        theme::refresh();
    }
};

TEST_F(Theme, NamesAreTheThirtyEightRolesSorted)
{
    const QStringList names = theme::names();
    EXPECT_EQ(names.size(), 38);
    QStringList sorted = names;
    // This is a case-sensitive sort by character code, so a role comes before a longer one that
    // begins with it, as view.window before view.window_text.
    sorted.sort();
    EXPECT_EQ(names, sorted);
    // removeDuplicates edits its list in place and returns how many entries it dropped, hence the
    // copy of the const list.
    EXPECT_EQ(QStringList(names).removeDuplicates(), 0);
}

TEST_F(Theme, EveryRoleHasALightAndADarkColour)
{
    const QStringList names = theme::names();
    // Filled in the order of names, so that light[i] pairs with names[i] in the second loop. It
    // keeps plain strings, which the switch to dark cannot alter.
    QStringList light;
    for (const QString& role : names) {
        const theme::Colour c = theme::color(role);
        EXPECT_TRUE(c.qcolor().isValid()) << role.toStdString();
        EXPECT_EQ(c.role(), role);
        light << c.value();
    }
    theme::set_preference(QStringLiteral("dark"));
    int differing = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const theme::Colour c = theme::color(names[i]);
        EXPECT_TRUE(c.qcolor().isValid()) << names[i].toStdString();
        // The comparison adds 0 or 1. Ignoring case makes #ffffff and #FFFFFF the same colour, so
        // only a real difference counts: 38 roles less 2 shared ones leaves 36.
        differing += c.value().compare(light[i], Qt::CaseInsensitive) != 0;
    }
    // Only the two selection texts are white in both.
    EXPECT_EQ(differing, 36);
}

// One role with its expected colour in each scheme. The tests compare through QColor, so the hex
// digits may be written in either case.
struct RoleCase {
    const char* role;
    const char* light;
    const char* dark;
};

// Deriving from Theme as well as the parameter interface gives each row the same reset to light
// before and after.
class ThemeRoles : public Theme, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(ThemeRoles, ReadsTheValueOfTheSchemeInForce)
{
    const RoleCase& c = GetParam();
    // SetUp has put light in force, so the light column is checked before the switch.
    EXPECT_EQ(theme::color(QString::fromLatin1(c.role)).qcolor(), QColor(QString::fromLatin1(c.light)));
    theme::set_preference(QStringLiteral("dark"));
    EXPECT_EQ(theme::scheme(), QStringLiteral("dark"));
    EXPECT_EQ(theme::color(QString::fromLatin1(c.role)).qcolor(), QColor(QString::fromLatin1(c.dark)));
}

// Test names may hold only letters, digits and underscores, so the generator turns the role
// panel.text into panel_text. Two rows whose roles differ only in that character would clash.
INSTANTIATE_TEST_SUITE_P(Roles, ThemeRoles,
                         ::testing::Values(RoleCase{"danger", "#B03060", "#F85149"}, RoleCase{"panel.text", "#1B2430", "#E6EAF0"},
                                           RoleCase{"panel.ok", "#1A7F37", "#3FB950"},
                                           RoleCase{"structure_tree.selection", "#308CC6", "#3E4A5A"},
                                           RoleCase{"editor.current_line", "#E8E8E8", "#383838"},
                                           RoleCase{"gutter.background", "#f0f0f0", "#1B1F25"},
                                           RoleCase{"selection.column", "#3399ff", "#388BFD"}),
                         [](const auto& row) { return QString::fromLatin1(row.param.role).replace(QLatin1Char('.'), QLatin1Char('_')).toStdString(); });

TEST_F(Theme, SystemPreferenceFollowsTheDesktopPalette)
{
    theme::set_preference(QStringLiteral("system"));
    EXPECT_EQ(theme::preference(), QStringLiteral("system"));
    // This needs an application palette that is light when the test starts, since nothing here has
    // set one yet.
    EXPECT_EQ(theme::scheme(), QStringLiteral("light"));
    EXPECT_EQ(theme::color(QStringLiteral("panel.text")).value(), QStringLiteral("#1B2430"));

    // A dark desktop reaches this Qt as a dark application palette.
    const QPalette before = QApplication::palette();
    // Starting from a copy keeps the other palette entries, so only the window and its text decide
    // the outcome.
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    // Nothing is chosen again or refreshed after the palette change: both calls answer from the
    // palette as it is now.
    EXPECT_EQ(theme::system_scheme(), QStringLiteral("dark"));
    EXPECT_EQ(theme::scheme(), QStringLiteral("dark"));
    // An explicit choice wins over the desktop, as the dark application palette is still in place
    // here.
    theme::set_preference(QStringLiteral("light"));
    EXPECT_EQ(theme::scheme(), QStringLiteral("light"));
    // The palette belongs to the whole application and TearDown resets only the preference, so it
    // must be put back here or later tests would start on a dark desktop.
    QApplication::setPalette(before);
    EXPECT_EQ(theme::system_scheme(), QStringLiteral("light"));
}

TEST_F(Theme, RefusalsNameWhatWasAskedFor)
{
    try {
        theme::color(QStringLiteral("panel.nothing"));
        // Reached only if the call returns without throwing. FAIL then ends the test, so the later
        // checks do not run.
        FAIL() << "no error";
    } catch (const theme::ThemeError& e) {
        // The message lists the roles in sorted order, and only its two ends are pinned. A new
        // role sorting before banner.border or after view.window would change this text.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("no colour named 'panel.nothing' - the roles are: banner.background, banner.border, ")));
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("view.window, view.window_text")));
    }
    try {
        theme::set_preference(QStringLiteral("sepia"));
        FAIL() << "no error";
    } catch (const theme::ThemeError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("theme preference must be system, light or dark - not 'sepia'"));
    }
    // The refused value must not replace the preference that was in force, which is light from
    // SetUp.
    EXPECT_EQ(theme::preference(), QStringLiteral("light"));
    try {
        theme::number(QStringLiteral("panel.size"));
        FAIL() << "no error";
    } catch (const theme::ThemeError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("no themed number named 'panel.size'"));
    }
    // Numbers depend on the scheme just as colours do: the same name gives 45 in light and 50 in
    // dark.
    EXPECT_EQ(theme::number(QStringLiteral("panel.lit_lightness")), 45);
    theme::set_preference(QStringLiteral("dark"));
    EXPECT_EQ(theme::number(QStringLiteral("panel.lit_lightness")), 50);
}

TEST_F(Theme, LiveRereadsRoleColoursAndKeepsPlainOnes)
{
    const theme::Colour danger = theme::color(QStringLiteral("danger"));
    // Has the same value as danger in light, but is built from text and so carries no role. After
    // the switch only danger turns into #F85149.
    const theme::Colour plain(QStringLiteral("#B03060"));
    theme::set_preference(QStringLiteral("dark"));
    EXPECT_EQ(theme::live(danger)->value(), QStringLiteral("#F85149"));
    EXPECT_EQ(theme::live(plain)->value(), QStringLiteral("#B03060"));
    // An absent colour stays absent, so callers can pass an optional without testing it first.
    EXPECT_FALSE(theme::live(std::nullopt).has_value());
}

TEST_F(Theme, RefreshRebuildsStylesheetsPalettesAndCallbacksOnlyAfterTheSwitch)
{
    QWidget window;
    auto* label = new QLabel(QStringLiteral("x"), &window);
    // The colour is looked up inside the builder, so every run reads the scheme then in force. A
    // value captured outside would stay light after a refresh.
    theme::styled(label, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.text")).value()); });
    theme::apply_view_palette(&window);
    int calls = 0;
    QString seen;
    // Unlike styled, which runs its builder at once, registering a callback does not call it: the
    // count is still 0 just before the refresh and 1 after it.
    theme::on_change(&window, [&] {
        ++calls;
        seen = theme::color(QStringLiteral("banner.text")).value();
    });
    EXPECT_EQ(label->styleSheet(), QStringLiteral("color:#1B2430;"));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(QStringLiteral("#F1F3F6")));

    theme::set_preference(QStringLiteral("dark"));
    // Choosing alone changes nothing on screen.
    EXPECT_EQ(label->styleSheet(), QStringLiteral("color:#1B2430;"));
    EXPECT_EQ(calls, 0);

    theme::refresh();
    EXPECT_EQ(label->styleSheet(), QStringLiteral("color:#E6EAF0;"));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(QStringLiteral("#12161B")));
    // The disabled group has a colour of its own, so it is checked apart from the window colour.
    EXPECT_EQ(window.palette().color(QPalette::Disabled, QPalette::Text), QColor(QStringLiteral("#565D68")));
    EXPECT_EQ(calls, 1);
    // The callback looked the colour up itself, which shows that dark was already in force when it
    // ran.
    EXPECT_EQ(seen, QStringLiteral("#E3B341"));
}

TEST_F(Theme, OnlyTheLastBuilderOfAWidgetRuns)
{
    QLabel label;
    int first = 0;
    int second = 0;
    theme::styled(&label, [&] {
        ++first;
        return QStringLiteral("color:red;");
    });
    theme::styled(&label, [&] {
        ++second;
        return QStringLiteral("color:blue;");
    });
    theme::refresh();
    // One run, made when it was registered. The second call replaced it, so the refresh did not
    // reach it.
    EXPECT_EQ(first, 1);
    // One run at registration and one from the refresh.
    EXPECT_EQ(second, 2);
    EXPECT_EQ(label.styleSheet(), QStringLiteral("color:blue;"));
    EXPECT_TRUE(theme::style_builder(&label));
}

TEST_F(Theme, DestroyedWidgetsAreDroppedAndTheirCallbacksNeverRun)
{
    int calls = 0;
    {
        QWidget gone;
        // The counter is declared outside the block, so it outlives the widget, and a callback run
        // by mistake would still have a valid counter to raise.
        theme::on_change(&gone, [&] { ++calls; });
    }
    theme::refresh();
    EXPECT_EQ(calls, 0);
    // A new widget at the same address starts with nothing of the old one.
    auto* fresh = new QWidget();
    // A widget that was never given to styled has an empty builder, which tests as false.
    EXPECT_FALSE(theme::style_builder(fresh));
    theme::refresh();
    EXPECT_EQ(calls, 0);
    delete fresh;
}

TEST_F(Theme, ViewPaletteReachesInheritingDescendantsOnly)
{
    QWidget window;
    auto* inherits = new QLabel(QStringLiteral("inherits"), &window);
    auto* own = new QLabel(QStringLiteral("own"), &window);
    // Setting a colour on the label gives it a palette of its own. This must come before
    // apply_view_palette, which leaves such widgets alone.
    QPalette mine = own->palette();
    mine.setColor(QPalette::Window, QColor(1, 2, 3));
    own->setPalette(mine);

    theme::apply_view_palette(&window);
    EXPECT_EQ(inherits->palette().color(QPalette::Base), QColor(QStringLiteral("#FFFFFF")));
    // The property marks a descendant that had no palette of its own when the view palette was
    // applied.
    EXPECT_TRUE(inherits->property("themeInheritedPalette").toBool());
    EXPECT_EQ(own->palette().color(QPalette::Window), QColor(1, 2, 3));

    theme::set_preference(QStringLiteral("dark"));
    theme::refresh();
    // Only the window was passed to apply_view_palette, yet the refresh brings the inheriting
    // child to dark as well.
    EXPECT_EQ(inherits->palette().color(QPalette::Base), QColor(QStringLiteral("#1B1F25")));
    EXPECT_EQ(inherits->palette().color(QPalette::Highlight), QColor(QStringLiteral("#2F6FEB")));
    EXPECT_EQ(own->palette().color(QPalette::Window), QColor(1, 2, 3));
}

} // namespace

} // namespace test_theme
