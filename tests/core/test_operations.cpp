// The in-place token edit: every rule of how a replacement keeps the other columns.
#include <gtest/gtest.h>

#include "core/operations.h"

namespace test_operations {

using edit_orvel::core::operations::replace_token_in_place;

namespace {

// index counts tokens from zero, and expected is the whole line after the edit, so one blank too
// many or too few fails a row just as a wrong token does.
struct TokenEditCase {
    const char* name;
    QString line;
    int index;
    QString replacement;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TokenEditCase; without it a failing row prints as a dump of bytes.
void PrintTo(const TokenEditCase& c, std::ostream* os) { *os << c.name; }

class TokenEdit : public ::testing::TestWithParam<TokenEditCase> {};

TEST_P(TokenEdit, KeepsColumns)
{
    const TokenEditCase& c = GetParam();
    EXPECT_EQ(replace_token_in_place(c.line, c.index, c.replacement).toStdString(), c.expected.toStdString());
}

// In the first row two blanks and six characters end at column 8, and so do four blanks and the
// four of 1.23, which leaves 7.00 where it was. Row names become part of the test names, so they
// must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, TokenEdit,
    ::testing::Values(
        TokenEditCase{"shorter_right_aligned", "  1.2345  7.00", 0, "1.23", "    1.23  7.00"},
        TokenEditCase{"same_width_in_place", "a 1.00 b", 1, "2.00", "a 2.00 b"},
        TokenEditCase{"longer_eats_blanks", "x   1.00 y", 1, "12.00", "x  12.00 y"},
        TokenEditCase{"longer_one_blank_pushes", "x 1.00 y", 1, "1234.00", "x 1234.00 y"},
        TokenEditCase{"two_blanks_eat_one_push_rest", "x  1.00 y", 1, "1234.00", "x 1234.00 y"},
        TokenEditCase{"token0_eats_all_leading", "  1 y", 0, "1234", "1234 y"},
        TokenEditCase{"tab_separator_stays", "x\t1.0 y", 1, "10.00", "x\t10.00 y"},
        TokenEditCase{"index_past_end", "a b", 2, "zz", "a b"},
        TokenEditCase{"whitespace_only_line", "   ", 0, "zz", "   "},
        TokenEditCase{"empty_replacement_blanks", "a bcd e", 1, "", "a     e"},
        TokenEditCase{"right_text_kept_verbatim", "a 1  \t! note", 1, "123", "a 123  \t! note"},
        TokenEditCase{"replacement_not_trimmed", "a bb c", 1, " x", "a  x c"}),
    [](const ::testing::TestParamInfo<TokenEditCase>& row) { return std::string(row.param.name); });

TEST(TokenEdit, LongerCasesMoveRestByWhatIsNotAbsorbed)
{
    // Two blanks before token 1, replacement 4 longer: one blank eaten, rest moves 3.
    const QString line = "ab  1.00 tail";
    const QString out = replace_token_in_place(line, 1, "12345.00");
    EXPECT_EQ(out, "ab 12345.00 tail");
    // tail starts at 9 in the old line and at 12 in the new one.
    EXPECT_EQ(out.indexOf("tail") - line.indexOf("tail"), 3);
    // Token 0 with two leading blanks, replacement 3 longer than a 1-character token.
    const QString l0 = "  7 rest";
    // Token 0 needs no separator before it, so both blanks go: 3 more characters less 2 blanks
    // moves rest from 4 to 5.
    const QString o0 = replace_token_in_place(l0, 0, "7000");
    EXPECT_EQ(o0, "7000 rest");
    EXPECT_EQ(o0.indexOf("rest") - l0.indexOf("rest"), 1);
}

} // namespace

} // namespace test_operations
