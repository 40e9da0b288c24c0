// Find and replace rules: what counts as a match, expression errors, the count message.
#include <gtest/gtest.h>

#include "core/find_replace.h"

namespace test_find_replace {

namespace fr = edit_orvel::core::find_replace;

namespace {

// Checks that a selection counts as a match only when the search text covers it from end to end,
// as plain text or as an expression.
TEST(SelectionIsMatch, FollowsTheOptions)
{
    struct C {
        const char* selection;
        const char* find;
        fr::SearchOptions options;
        bool match;
    };
    const fr::SearchOptions plain{};
    // The flags go by position: the first makes the search case-sensitive, the third reads the
    // search text as an expression.
    const fr::SearchOptions cased{true, false, false};
    const fr::SearchOptions regex{false, false, true};
    const fr::SearchOptions cased_regex{true, false, true};
    // A trailing space is enough to break a plain match, so nothing is trimmed. An empty selection
    // does not match an empty search text, although the two are equal.
    const std::vector<C> cases = {
        {"Biso", "biso", plain, true},
        {"Biso", "biso", cased, false},
        {"Biso", "Biso", cased, true},
        {"Biso ", "Biso", plain, false},
        {"", "", plain, false},
        {"BISO12", "biso\\d+", regex, true},
        {"BISO12", "biso\\d+", cased_regex, false},
        {"xBISO12", "biso\\d+", regex, false}, // the whole selection, not a part of it
        {"ab", "a|ab", regex, true},           // the alternative that covers all of it
        {"a", "(", regex, false},              // an invalid expression matches nothing
    };
    for (const C& c : cases)
        EXPECT_EQ(fr::selection_is_match(c.selection, c.find, c.options), c.match) << c.selection << " / " << c.find;
}

TEST(FindReplaceMessages, CountAndInvalidExpression)
{
    // Only 1 takes the singular; 0 is worded as a plural.
    EXPECT_EQ(fr::replacements_made_message(0), "0 replacements made.");
    EXPECT_EQ(fr::replacements_made_message(1), "1 replacement made.");
    EXPECT_EQ(fr::replacements_made_message(12), "12 replacements made.");
    // A faulty pattern comes back as an invalid object, not as an exception, so the caller has to
    // ask isValid() before searching with it.
    const QRegularExpression bad = fr::expression("a(", {});
    ASSERT_FALSE(bad.isValid());
    EXPECT_TRUE(fr::invalid_expression_message(bad).startsWith("Invalid regular expression: "));
    // The reason after the prefix is the library's own wording, so only its presence is checked.
    EXPECT_GT(fr::invalid_expression_message(bad).size(), QString("Invalid regular expression: ").size());
    // Case is ignored unless the first flag is set.
    EXPECT_TRUE(fr::expression("a", {}).patternOptions() & QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(fr::expression("a", {true, false, false}).patternOptions() & QRegularExpression::CaseInsensitiveOption);
}

} // namespace

} // namespace test_find_replace
