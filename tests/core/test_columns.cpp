// Column edits over lines: the block record and every operation, on short and long lines.
#include <gtest/gtest.h>

#include "core/columns.h"

namespace test_columns {

namespace col = edit_orvel::core::columns;

namespace {

TEST(ColumnBlock, NormalisesCornersGivenInAnyOrder)
{
    // A drag from line 2, column 10 to line 0, column 4.
    const col::Block b(2, 10, 0, 4);
    EXPECT_EQ(b, col::Block(0, 4, 2, 10));
    EXPECT_EQ(b.first_line, 0);
    EXPECT_EQ(b.last_line, 2);
    EXPECT_EQ(b.first_column, 4);
    EXPECT_EQ(b.last_column, 10);
    EXPECT_EQ(b.line_count(), 3);
    EXPECT_EQ(b.width(), 6);
    EXPECT_FALSE(b.is_empty());
    EXPECT_EQ(b.lines(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(b.to_string(), "<Block lines 0-2 cols 4-10>");
    EXPECT_TRUE(col::Block(3, 5, 7, 5).is_empty()); // a column caret over five lines
    EXPECT_NE(col::Block(0, 1, 2, 3), col::Block(0, 1, 2, 4));
}

// Lines of different lengths: 0 ends before the block, 1 ends inside it, 2 reaches past it.
const QStringList LINES = {"ab", "abcdef", "abcdefghij"};

struct OpCase {
    const char* name;
    col::Block block;
    QStringList (*op)(const QStringList&, const col::Block&);
    QStringList expected;
};

QStringList del(const QStringList& l, const col::Block& b) { return col::delete_block(l, b); }
QStringList blk(const QStringList& l, const col::Block& b) { return col::blank(l, b); }
QStringList ins_x(const QStringList& l, const col::Block& b) { return col::insert(l, b, "X"); }
QStringList rep_xy(const QStringList& l, const col::Block& b) { return col::replace(l, b, "XY"); }

const std::vector<OpCase> OPS = {
    {"delete shifts the rest left and leaves short lines", col::Block(0, 3, 2, 7), del,
     {"ab", "abc", "abchij"}},
    {"blank changes characters to blanks and lengthens nothing", col::Block(0, 3, 2, 7), blk,
     {"ab", "abc   ", "abc    hij"}},
    {"insert pads short lines up to the first column", col::Block(0, 4, 2, 4), ins_x,
     {"ab  X", "abcdXef", "abcdXefghij"}},
    {"replace deletes then inserts", col::Block(0, 3, 2, 5), rep_xy,
     {"ab XY", "abcXYf", "abcXYfghij"}},
    {"lines outside the list are skipped", col::Block(1, 0, 5, 1), del,
     {"ab", "bcdef", "bcdefghij"}},
};

TEST(ColumnOps, EditEveryBlockLineAsItsLengthAllows)
{
    for (const OpCase& c : OPS) {
        const QStringList before = LINES;
        EXPECT_EQ(c.op(LINES, c.block), c.expected) << c.name;
        EXPECT_EQ(LINES, before) << c.name << ": the input is never changed";
    }
}

TEST(ColumnOps, ExtractCutsAtEachLinesEnd)
{
    EXPECT_EQ(col::extract(LINES, col::Block(0, 3, 2, 7)), (QStringList{"", "def", "defg"}));
    EXPECT_EQ(col::extract(LINES, col::Block(2, 0, 9, 2)), (QStringList{"ab"}));
    EXPECT_EQ(col::extract(LINES, col::Block(0, 1, 2, 1)), (QStringList{"", "", ""}));
}

TEST(ColumnOps, TypingIntoAColumnCaretPadsShortLines)
{
    // A zero-width selection at column 12 over lines of which some are shorter.
    const QStringList lines = {"0123456789abcdef", "short", "0123456789abcdef"};
    const col::Block caret(0, 12, 2, 12);
    EXPECT_EQ(col::replace(lines, caret, "7"),
              (QStringList{"0123456789ab7cdef", "short       7", "0123456789ab7cdef"}));
}

TEST(ColumnPaste, RepeatsFewerLinesAndDropsSurplusOnes)
{
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty << QString("row%1 ").arg(i, 2, 10, QChar('0'));
    const QStringList one = col::paste(twenty, col::Block(0, 6, 19, 6), {"1.5"});
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(one[i], twenty[i] + "1.5") << i;

    const QStringList two = {"aaaa", "bbbb"};
    EXPECT_EQ(col::paste(two, col::Block(0, 1, 1, 1), {"1", "2", "3"}), (QStringList{"a1aaa", "b2bbb"}));
    // A block with width is deleted first; pasted line k goes to block line k modulo count,
    // counting block lines beyond the list too.
    EXPECT_EQ(col::paste({"abcd", "abcd", "abcd"}, col::Block(0, 1, 2, 3), {"X", "Y"}),
              (QStringList{"aXd", "aYd", "aXd"}));
    EXPECT_EQ(col::paste({"abcd", "x"}, col::Block(0, 3, 1, 3), {"1", "2"}), (QStringList{"abc1d", "x  2"}));
    EXPECT_EQ(col::paste({"abcd"}, col::Block(0, 1, 0, 3), {}), (QStringList{"abcd"}));
}

TEST(ColumnPaste, ClipboardTextSplitsAtEveryLineEnd)
{
    EXPECT_EQ(col::clipboard_lines("a\r\nb\rc\nd"), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(col::clipboard_lines("a\r\n\r\nb"), (QStringList{"a", "", "b"}));
    // A final line break ends the last line; it does not add an empty one.
    EXPECT_EQ(col::clipboard_lines("1.5\r\n"), (QStringList{"1.5"}));
    EXPECT_EQ(col::clipboard_lines("x"), (QStringList{"x"}));
    EXPECT_TRUE(col::clipboard_lines("").isEmpty());
}

TEST(ColumnReplaceText, ReplacesOnlyInsideTheBlockColumns)
{
    const QStringList lines = {"aa aa aa", "aa", "x"};
    const col::TextReplacement r = col::replace_text_in_block(lines, col::Block(0, 2, 2, 7), "aa", "bbb");
    EXPECT_EQ(r.lines, (QStringList{"aa bbb aa", "aa", "x"}));
    EXPECT_EQ(r.count, 1);
    const col::TextReplacement none = col::replace_text_in_block(lines, col::Block(0, 0, 2, 8), "", "z");
    EXPECT_EQ(none.lines, lines);
    EXPECT_EQ(none.count, 0);
}

} // namespace

} // namespace test_columns
