// Codeword arithmetic and the layers of the code map.
#include <gtest/gtest.h>

#include "fixture_lines.h"

#include "core/codes.h"
#include "core/errors.h"
#include "core/text.h"

#include <cmath>

namespace test_codes {

namespace codes = edit_orvel::core::codes;
namespace text = edit_orvel::core::text;
using edit_orvel::core::InvalidRequestError;

namespace {

using fixture_lines::L;

QSet<int> S(std::initializer_list<int> v) { return QSet<int>(v); }

} // namespace

TEST(Codeword, Arithmetic)
{
    struct C { const char* code; std::optional<int> number; std::optional<double> mult; };
    const C cases[] = {
        {"21.00", 2, 1.0}, {"-21.00", 2, -1.0}, {"22.00", 2, 2.0}, {"1.00", std::nullopt, 1.0},
        {"-0.5", std::nullopt, -0.5}, {"0.00", std::nullopt, std::nullopt}, {"abc", std::nullopt, std::nullopt},
        {"381.00", 38, 1.0}, {"10.00", 1, 0.0}, {"1D1", std::nullopt, std::nullopt},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(codes::parameter_number(QString::fromLatin1(c.code)), c.number);
        const auto m = codes::multiplier(QString::fromLatin1(c.code));
        ASSERT_EQ(m.has_value(), c.mult.has_value());
        if (m) {
            EXPECT_DOUBLE_EQ(*m, *c.mult);
        }
    }
}

TEST(Codeword, CodeTooLargeForAWholeNumberNamesNoParameter)
{
    struct C { const char* code; std::optional<int> number; };
    const C cases[] = {
        {"21474836470.00", 2147483647},   // the largest parameter number an int holds
        {"-21474836479.00", 2147483647},
        {"21474836480.00", std::nullopt}, // one past it
        {"3.0E+10", std::nullopt},
        {"-3.0E+10", std::nullopt},
        {"1E308", std::nullopt},
        // Nineteen digits and more do not fit a 64-bit whole number: read as any large code.
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999.00", std::nullopt},
        {"-12345678901234567890123.000", std::nullopt},
        {"0000000000000000000021.00", 2}, // leading zeros count as digits but not as size
        {"21.000000000000000000000", 2},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(codes::parameter_number(QString::fromLatin1(c.code)), c.number);
    }
}

TEST(Codeword, PlainCodesReadAsTheirNumberReads)
{
    // A code's parameter is the whole part of |c| / 10, whichever way the text is read.
    const char* const tokens[] = {
        "10", "+31.", "-31.", ".5", "9.999", "19.999999999999", "19.9999999999999999", "99999999999999.9",
        "1.5e2", "1.5E+02", "0010.00", "-0.00", "+", "-", ".", "1..0", "21.00x", "999999999999999",
        "9999999999999999",
    };
    for (const char* token : tokens) {
        SCOPED_TRACE(token);
        const QString t = QString::fromLatin1(token);
        std::optional<int> expected;
        if (const std::optional<double> c = text::parse_number(t); c && *c != 0.0 && std::fabs(*c) >= 10.0)
            expected = text::checked_int(std::fabs(*c) / 10.0);
        EXPECT_EQ(codes::parameter_number(t), expected);
    }
}

TEST(Codeword, FormatKeepsDecimalsOfReplacedToken)
{
    EXPECT_EQ(codes::format_codeword(u"0.00", 3), QStringLiteral("31.00"));
    EXPECT_EQ(codes::format_codeword(u"0.000", 3), QStringLiteral("31.000"));
    EXPECT_EQ(codes::format_codeword(u"0.0000", 3, 1.0), QStringLiteral("31.0000"));
    EXPECT_EQ(codes::format_codeword(u"0", 3), QStringLiteral("31.00"));
    EXPECT_EQ(codes::format_codeword(u"0.00", 3, -1.0), QStringLiteral("-31.00"));
    EXPECT_EQ(codes::format_codeword(u"0.00", 12, 0.5), QStringLiteral("120.50"));
    // A multiplier of 10 would silently make parameter 4 out of parameter 3.
    EXPECT_THROW(codes::format_codeword(u"0.00", 3, 10.0), InvalidRequestError);
    EXPECT_THROW(codes::format_codeword(u"0.00", 3, -12.0), InvalidRequestError);
}

TEST(Codeword, LineTests)
{
    EXPECT_TRUE(codes::is_numeric_line(u"  1.0  -2 3e4"));
    EXPECT_FALSE(codes::is_numeric_line(u"   "));
    EXPECT_FALSE(codes::is_numeric_line(u"1.0 x"));
    EXPECT_TRUE(codes::is_comment_or_blank(u"  ! x"));
    EXPECT_TRUE(codes::is_comment_or_blank(u"\t"));
    EXPECT_FALSE(codes::is_comment_or_blank(u"a ! x"));
}

TEST(CodeMap, NumericRunsUnderEachKindOfHeader)
{
    const QStringList lines = L({
        "! Scale  Shape1  Bov",        // 0: comment header without code words
        " 1.0 0.5 0.1",                // 1: values
        " 21.00 0.00 31.00",           // 2: codes
        "Si1 Si 0.0 0.0 0.0 0.5 1.0 0 0 0 0", // 3: an atom's name line
        " 0.00 0.00 0.00 0.00 0.00",   // 4: codes right under the name line
        "!Zero Code SyCos Code",       // 5: header naming code columns
        " 0.01 22.00 0.00 0.00",       // 6
        " 0.02 0.00",                  // 7: short row; position 3 points past the end
    });
    const codes::CodeMap map = codes::build_code_map(lines);
    EXPECT_TRUE(map.code_positions(1).isEmpty());
    EXPECT_EQ(map.code_positions(2), S({0, 1, 2}));
    EXPECT_TRUE(map.code_positions(3).isEmpty());
    EXPECT_EQ(map.code_positions(4), S({0, 1, 2, 3, 4}));
    EXPECT_EQ(map.code_positions(6), S({1, 3}));
    EXPECT_EQ(map.code_positions(7), S({1, 3}));
    EXPECT_EQ(map.parameter_numbers(), (QMap<int, int>{{2, 2}, {3, 1}}));
    EXPECT_EQ(map.classify(u"21.00"), codes::LINKED);
    EXPECT_EQ(map.classify(u"22.00"), codes::LINKED);
    EXPECT_EQ(map.classify(u"31.00"), codes::FREE);
    EXPECT_EQ(map.classify(u"1.00"), codes::FREE);
    EXPECT_EQ(map.classify(u"0.00"), codes::FIXED);
    EXPECT_EQ(map.classify(u"word"), codes::FIXED);
}

TEST(CodeMap, SharedParameterNumbers)
{
    const QStringList lines = L({
        "! Scale  Shape1  Bov  Str1",
        " 1.0 0.5 0.1 0.2",
        " 21.00 22.00 31.00 -21.00",    // parameter 2 three times, 3 once
        "! Scale  Shape1  Bov",
        " 1.0 0.5 0.1",
        " 1.00 1.00 3.0E+10",           // two placeholders and a code naming no parameter
    });
    const codes::CodeMap map = codes::build_code_map(lines);
    EXPECT_TRUE(map.is_shared(2));
    EXPECT_FALSE(map.is_shared(3));
    EXPECT_FALSE(map.is_shared(0));     // placeholders are never related to each other
    EXPECT_FALSE(map.is_shared(99));
    EXPECT_FALSE(codes::CodeMap().is_shared(2));
    EXPECT_EQ(map.classify(u"-21.00"), codes::LINKED);
    EXPECT_EQ(map.classify(u"3.0E+10"), codes::FIXED);
    EXPECT_EQ(map.parameter_numbers(), (QMap<int, int>{{2, 3}, {3, 1}}));
}

TEST(CodeMap, TablesAndExclusions)
{
    const QStringList lines = L({
        "!2Theta/TOF/E(Kev)   Background  for Pattern#  1", // 0
        "  10.0 100.0 41.00",          // 1: background row: code at 2
        "",                            // 2: a blank line does not end the table
        "  20.0 110.0 0.00",           // 3
        "!",                           // 4
        "!  Set of 2 linear restraints", // 5
        "   1.0  51.00  2.00",         // 6: excluded
        "   1.0  61.00",               // 7: excluded
        "!",                           // 8
        "!  Amplitudes of Symmetry Modes", // 9
        "A1 0.100 71.00",              // 10: name, value, code
        "A2 1 71.00",                  // 11: integer value: no code
        "!",                           // 12
        "!  hkl cond",                 // 13
        " 1 0 0 2 81.00",              // 14: code is the last token
        "!",                           // 15
    });
    const codes::CodeMap map = codes::build_code_map(lines);
    EXPECT_EQ(map.code_positions(1), S({2}));
    EXPECT_TRUE(map.code_positions(2).isEmpty());
    EXPECT_EQ(map.code_positions(3), S({2}));
    EXPECT_TRUE(map.code_positions(6).isEmpty());
    EXPECT_TRUE(map.code_positions(7).isEmpty());
    EXPECT_EQ(map.code_positions(10), S({2}));
    EXPECT_TRUE(map.code_positions(11).isEmpty());
    EXPECT_EQ(map.code_positions(14), S({4}));
    EXPECT_EQ(map.parameter_numbers(), (QMap<int, int>{{4, 1}, {7, 1}, {8, 1}}));
}

TEST(CodeMap, BoxLimitRowsAreNoCodes)
{
    // Two unnamed limit rows look like a values row and a codes row.
    const QStringList lines = L({
        "! Scale",                      // 0
        " 1.0",                         // 1
        " 21.00",                       // 2: a real code of parameter 2
        "! Limits for selected parameters:", // 3
        "  21      0.0000      1.0000      0.0000   0", // 4
        "  31      0.0000     10.0000      0.0000   0", // 5
        "",                             // 6
        "! a b",                        // 7
        " 1 2",                         // 8
        " 0.00 0.00",                   // 9: codes again after the block
    });
    const codes::CodeMap map = codes::build_code_map(lines);
    EXPECT_EQ(map.code_positions(2), S({0}));
    EXPECT_TRUE(map.code_positions(4).isEmpty());
    EXPECT_TRUE(map.code_positions(5).isEmpty());
    EXPECT_EQ(map.code_positions(9), S({0, 1}));
    EXPECT_EQ(map.parameter_numbers(), (QMap<int, int>{{2, 1}}));
}

TEST(CodeMap, InlinePairs)
{
    const QStringList lines = L({
        "! Zero shift",                // 0: one word less than the pair count
        " 0.05 11.00 1.2 0.00  Pv",    // 1: four leading numbers, then text: pairs at 1 and 3
        "!a b c d",                    // 2: four words above
        " 1 2 3 4 x",                  // 3: L equals the words above: no pairs
        "!",                           // 4
        " 1 2 3 x",                    // 5: odd count: no pairs
        "!",                           // 6
        " 1 2 # note",                 // 7: "#" after the numbers: no pairs
    });
    const codes::CodeMap map = codes::build_code_map(lines);
    EXPECT_EQ(map.code_positions(1), S({1, 3}));
    EXPECT_TRUE(map.code_positions(3).isEmpty());
    EXPECT_TRUE(map.code_positions(5).isEmpty());
    EXPECT_TRUE(map.code_positions(7).isEmpty());
}

TEST(CodeMap, LinesUsingParameter)
{
    const QStringList lines = L({
        "! a b", " 1.0 2.0", " 381.00 0.00",   // line 3 holds 381.00
        "! c d", " 1.0 2.0", " -382.00 1.00",  // line 6 holds -382.00
        "! e", " 5.0", " 1.00",                // placeholder only
    });
    EXPECT_EQ(codes::lines_using_parameter(lines, 38), (QList<int>{3, 6}));
    EXPECT_TRUE(codes::lines_using_parameter(lines, 99).isEmpty());
    EXPECT_TRUE(codes::lines_using_parameter(L({"! e", " 5.0", " 1.00"}), 0).isEmpty());
}

namespace {

TEST(CodeMap, PositionsBuiltByHandKeepTheirLinesInOrder)
{
    // Lines far apart, a row wider than 64 tokens, and a line given below 0.
    codes::CodeMap map;
    map.add_position(900, 3);
    map.add_position(5, 70);
    map.add_position(2, 1);
    map.add_position(5, 0);
    map.add_position(7, 65);
    map.add_position(7, 65); // twice: still one position
    map.add_position(-1, 2);
    EXPECT_EQ(map.lines_with_codes(), (QList<int>{2, 5, 7, 900}));
    EXPECT_TRUE(map.is_code_position(5, 70));
    EXPECT_TRUE(map.is_code_position(5, 0));
    EXPECT_EQ(map.code_positions(5), (QSet<int>{0, 70}));
    EXPECT_TRUE(map.has_codes(7));
    EXPECT_FALSE(map.has_codes(6));
    EXPECT_FALSE(map.has_codes(901));
    EXPECT_FALSE(map.has_codes(-1));
    EXPECT_FALSE(map.is_code_position(100000, 0));
    // The count of a line's positions agrees with the positions themselves, past 64 too.
    for (int line : {-1, 2, 5, 6, 7, 900, 100000})
        EXPECT_EQ(map.position_count(line), map.code_positions(line).size()) << line;
}

} // namespace

} // namespace test_codes
