// The guest stylesheet: the host's rules answered in the editor's colours, compared as parsed rules.
#include "ui/theme.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace edit_orvel::ui::theme {
namespace test_theme_guest {
namespace {

using Rule = QPair<QString, QStringList>; // selector, "name: value" declarations in order

// Reduces a stylesheet to its rules in order, so that tests compare content and not spacing. For
// example "A { b:c; }" gives selector A with the single declaration "b: c". Comments are not
// removed, so it suits generated sheets only.
QList<Rule> parsed(const QString& stylesheet)
{
    QList<Rule> rules;
    // The first group is the selector and the second the body. Neither may contain a brace, so
    // nested blocks are not understood.
    static const QRegularExpression rule_re(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    auto it = rule_re.globalMatch(stylesheet);
    while (it.hasNext()) {
        const auto m = it.next();
        QStringList declarations;
        // The semicolon after the last declaration leaves an empty or blank piece, which is
        // dropped. Spacing around colons is made uniform, so "color:red" and "color : red" compare
        // equal.
        for (const QString& d : m.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!d.trimmed().isEmpty())
                declarations << d.trimmed().replace(QRegularExpression(QStringLiteral("\\s*:\\s*")), QStringLiteral(": "));
        // Repeated selectors stay separate entries, because the tests also check how often and in
        // what order a rule is written.
        rules << Rule{m.captured(1).trimmed(), declarations};
    }
    return rules;
}

// These rules open the answer whatever the host sheet holds. The colours are those of light, so a
// test in dark cannot use this list.
const QList<Rule> CHECK_RULES{
    {"QCheckBox, QRadioButton", {"color: #000000"}},
    {"QCheckBox:disabled, QRadioButton:disabled", {"color: #BEBEBE"}},
};

class GuestStylesheet : public ::testing::Test {
protected:
    // No refresh is needed in this fixture: guest_stylesheet returns text, and no widget is
    // registered.
    void SetUp() override { set_preference(QStringLiteral("light")); }
    void TearDown() override { set_preference(QStringLiteral("light")); }
};

TEST_F(GuestStylesheet, AnswersALineEditAndAHoveredButtonRuleForRule)
{
    // The host's own values are chosen to be absent from the expected answer: neither #123456, the
    // red border nor the radius may come through.
    const QString host = QStringLiteral("QLineEdit { background: #123456; border: 2px solid red; border-radius: 4px; }\n"
                                        "QPushButton:hover { background: #654321; }");
    QList<Rule> expected = CHECK_RULES;
    // The line edit gets a borderless rule first and then the answer to the host's rule, which has
    // a border because the host drew one. The button's host rule sets only a background, so its
    // answer has neither border nor padding.
    expected << Rule{"QLineEdit", {"background-color: #FFFFFF", "color: #000000", "padding: 2px 1px"}}
             << Rule{"QLineEdit", {"background-color: #FFFFFF", "color: #000000", "border: 1px solid #D8DEE6", "padding: 2px 1px"}}
             << Rule{"QPushButton:hover", {"background-color: #F7F7F7", "color: #000000"}};
    EXPECT_EQ(parsed(guest_stylesheet(host)), expected);
}

TEST_F(GuestStylesheet, EmptyHostGivesTheCheckBoxRulesOnly)
{
    EXPECT_EQ(parsed(guest_stylesheet(QString())), CHECK_RULES);
    // A rule that stands wholly inside a comment counts as no rule at all.
    EXPECT_EQ(parsed(guest_stylesheet(QStringLiteral("/* QLineEdit { color: red; } */"))), CHECK_RULES);
}

TEST_F(GuestStylesheet, SelectorStatesAndKinds)
{
    // Each host text holds one rule. The answer follows which properties were set, not their
    // values: bold comes back as normal, two partial borders become one full border, and the
    // menu's margin is dropped.
    const struct {
        const char* host;
        const char* selector;
        QStringList declarations;
    } cases[] = {
        {"QTreeView::item:selected { color: red; }", "QTreeView::item:selected",
         {"color: #FFFFFF", "background-color: #308CC6"}},
        {"QTreeView::item:disabled { background: grey; }", "QTreeView::item:disabled",
         {"background-color: transparent", "color: #BEBEBE"}},
        // The state is the first of the list that occurs, not the first in the text.
        {"QToolButton:disabled:hover { background: red; }", "QToolButton:disabled:hover",
         {"background-color: #F7F7F7", "color: #000000"}},
        {"QMenu { color: red; margin: 3px; }", "QMenu", {"background-color: #F1F3F6", "color: #000000"}},
        {"#name { border-left-width: 2px; border-top: 1px; }", "#name",
         {"background-color: transparent", "color: #000000", "border: 1px solid #D8DEE6"}},
        {"QPushButton:checked { font-weight: bold; }", "QPushButton:checked", {"font-weight: normal"}},
        {"QTableView { gridline-color: red; }", "QTableView",
         {"background-color: #FFFFFF", "alternate-background-color: #F7F7F7", "color: #000000", "gridline-color: #D8DEE6"}},
    };
    for (const auto& c : cases) {
        const QList<Rule> rules = parsed(guest_stylesheet(QString::fromLatin1(c.host)));
        // last() on an empty list is an error in Qt, so the test stops here rather than reach it.
        ASSERT_FALSE(rules.isEmpty());
        // Only the last rule is compared, since the check box rules and any base rules come before
        // it. The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(rules.last(), (Rule{QString::fromLatin1(c.selector), c.declarations})) << c.host;
    }
}

TEST_F(GuestStylesheet, ItemViewsGetTheirDisabledItemRulesOnceAndCommentsHideBraces)
{
    // The comment holds a braced QLineEdit that must not be taken for a rule. The selector list
    // after it must be answered as two selectors.
    const QString host = QStringLiteral("/* { QLineEdit } */ QListView, QListView::item:hover { color: red; }\n"
                                        "QListView { padding: 1px; }");
    const QList<Rule> rules = parsed(guest_stylesheet(host));
    QList<Rule> expected = CHECK_RULES;
    // The first three rules are the base for list views and appear once, although QListView occurs
    // in two host rules. After them come the two halves of the selector list, then the second host
    // rule, whose padding of 1px is answered with the editor's own.
    expected << Rule{"QListView", {"background-color: #FFFFFF", "alternate-background-color: #F7F7F7", "color: #000000"}}
             << Rule{"QListView::item:disabled", {"background-color: #EFEFEF", "color: #BEBEBE"}}
             << Rule{"QListView::item:disabled:alternate", {"background-color: #F7F7F7"}}
             << Rule{"QListView", {"background-color: #FFFFFF", "alternate-background-color: #F7F7F7", "color: #000000"}}
             << Rule{"QListView::item:hover", {"color: #000000", "background-color: transparent"}}
             << Rule{"QListView",
                     {"background-color: #FFFFFF", "alternate-background-color: #F7F7F7", "color: #000000", "padding: 2px 1px"}};
    EXPECT_EQ(rules, expected);
}

TEST_F(GuestStylesheet, IsWrittenInThePaletteInForce)
{
    // No refresh follows, so the sheet must take its colours from the scheme at the moment of the
    // call.
    set_preference(QStringLiteral("dark"));
    const QList<Rule> rules = parsed(guest_stylesheet(QStringLiteral("QLineEdit { color: red; }")));
    EXPECT_EQ(rules.first(), (Rule{"QCheckBox, QRadioButton", {"color: #E6EAF0"}}));
    EXPECT_EQ(rules.last(), (Rule{"QLineEdit", {"background-color: #1B1F25", "color: #E6EAF0", "padding: 2px 1px"}}));
}

} // namespace
} // namespace test_theme_guest
} // namespace edit_orvel::ui::theme
