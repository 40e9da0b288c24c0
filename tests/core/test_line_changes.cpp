// Line differences and carrying a window's write-back onto a text that changed under it.
#include <gtest/gtest.h>

#include "core/line_changes.h"

#include <QRandomGenerator>
#include <vector>

namespace lc = edit_orvel::core::line_changes;
namespace text = edit_orvel::core::text;

namespace test_line_changes {
namespace {

// Makes a one-character line of each character, so "abc" becomes three lines and a case can be
// written as a word. An empty word gives an empty list.
QStringList letters(const char* word)
{
    QStringList out;
    for (const char* c = word; *c; ++c)
        out << QString(QLatin1Char(*c));
    return out;
}

// The length of a longest common subsequence, the plain way.
int lcs_length(const QStringList& a, const QStringList& b)
{
    // t[i][j] holds the answer for the first i lines of a and the first j of b. The extra row and
    // column of zeros stand for empty prefixes, so the loops can look back from index 1.
    std::vector<std::vector<int>> t(size_t(a.size() + 1), std::vector<int>(size_t(b.size() + 1), 0));
    for (qsizetype i = 1; i <= a.size(); ++i)
        for (qsizetype j = 1; j <= b.size(); ++j)
            t[size_t(i)][size_t(j)] = a[i - 1] == b[j - 1] ? t[size_t(i - 1)][size_t(j - 1)] + 1
                                                           : std::max(t[size_t(i - 1)][size_t(j)], t[size_t(i)][size_t(j - 1)]);
    return t[size_t(a.size())][size_t(b.size())];
}

QStringList random_lines(QRandomGenerator& random, int max_size)
{
    QStringList out;
    // bounded() excludes its upper limit, so the + 1 lets max_size itself come up. A result of 0
    // gives an empty version, which covers pure insertion and pure removal.
    const int n = int(random.bounded(max_size + 1));
    // With three letters to draw from, lines repeat often, so a pair usually has several possible
    // alignments.
    for (int i = 0; i < n; ++i)
        out << QString(QLatin1Char(char('a' + random.bounded(3))));
    return out;
}

} // namespace

// Over many small random pairs: the changes rebuild the second version, leave every line they
// do not name alone, and keep as many lines as any common subsequence can.
TEST(LineChanges, ChangesRebuildTheOtherVersionKeepingTheMostLines)
{
    // The fixed seed gives the same pairs on each run, so a failing round can be repeated.
    QRandomGenerator random(42);
    for (int round = 0; round < 3000; ++round) {
        const QStringList before = random_lines(random, 9);
        const QStringList after = random_lines(random, 9);
        SCOPED_TRACE((before.join(QString()) + QStringLiteral(" -> ") + after.join(QString())).toStdString());
        const QList<text::LineEdit> edits = lc::changes(before, after);
        ASSERT_EQ(text::apply_edits(before, edits), after);
        int removed = 0;
        for (qsizetype i = 0; i < edits.size(); ++i) {
            removed += edits[i].remove;
            if (i > 0) {
                // The comparison is strict because edits that touch belong in one edit: after an
                // edit at 2 that removes 1 line, the next may start at 4 but not at 3.
                ASSERT_LT(edits[i - 1].at + edits[i - 1].remove, edits[i].at) << "edits are apart and in order";
            }
        }
        // The lines not removed are the lines kept. For "abc" -> "ac" one line is removed, and 3 -
        // 1 = 2 equals the common length of "ac".
        EXPECT_EQ(int(before.size()) - removed, lcs_length(before, after));
        const QList<int> map = lc::line_map(before, after);
        // Starting at -1 lets a first match at index 0 pass the rising check. Negative map entries
        // mark lines without a counterpart and leave last alone.
        int last = -1;
        for (qsizetype i = 0; i < map.size(); ++i) {
            if (map[i] < 0)
                continue;
            EXPECT_EQ(after[map[i]], before[i]);
            EXPECT_GT(map[i], last);
            last = map[i];
        }
    }
}

TEST(LineChanges, PastTheLimitTheLinesBetweenAreOneChange)
{
    QStringList before, after;
    before << QStringLiteral("head");
    after << QStringLiteral("head");
    // No old line equals a new one, and the shared head and tail must stay outside the single
    // edit, which therefore starts at index 1.
    for (int i = 0; i < lc::MAX_CHANGED_LINES + 10; ++i) {
        before << QStringLiteral("old %1").arg(i);
        after << QStringLiteral("new %1").arg(i);
    }
    before << QStringLiteral("tail");
    after << QStringLiteral("tail");
    const QList<text::LineEdit> edits = lc::changes(before, after);
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits[0].at, 1);
    EXPECT_EQ(edits[0].remove, lc::MAX_CHANGED_LINES + 10);
    EXPECT_EQ(text::apply_edits(before, edits), after);
}

// One three-way case, a letter per line: base is the text the edit began from, edited is the
// edit's result, and now is what the text has become meanwhile.
struct CarryCase {
    const char* name;
    const char* base;
    const char* edited;
    const char* now;
    const char* expected; // nullptr: refused
};

class CarryOver : public ::testing::TestWithParam<CarryCase> {};

TEST_P(CarryOver, TheEditLandsWhereItsLinesNowStandOrIsRefused)
{
    const CarryCase& c = GetParam();
    const std::optional<QStringList> carried = lc::carry_over(letters(c.base), letters(c.edited), letters(c.now));
    if (!c.expected) {
        // A result that should have been refused is printed. value_or keeps the message valid when
        // there is none.
        EXPECT_FALSE(carried.has_value()) << carried.value_or(QStringList()).join(QString()).toStdString();
        return;
    }
    ASSERT_TRUE(carried.has_value());
    EXPECT_EQ(carried->join(QString()), QString::fromLatin1(c.expected));
}

// In lines_added_above the edit replaces index 4, and P and Q above move it to index 6. Changing
// the neighbouring line d is accepted because the replaced ranges do not overlap, while inserting
// Q at the edge of the replaced c is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CarryOver,
    ::testing::Values(CarryCase{"unchanged_text", "abcdef", "abXdef", "abcdef", "abXdef"},
                      CarryCase{"lines_added_above", "abcdef", "abcdXf", "PQabcdef", "PQabcdXf"},
                      CarryCase{"lines_removed_above", "abcdef", "abcdXf", "cdef", "cdXf"},
                      CarryCase{"changes_above_and_below", "abcdefgh", "abcXefgh", "Pbcdefgh", "PbcXefgh"},
                      CarryCase{"rows_inserted_by_the_edit", "abcdef", "abcXYdef", "abPcdef", "abPcXYdef"},
                      CarryCase{"rows_removed_by_the_edit", "abcdefgh", "abgh", "abcdefgQh", "abgQh"},
                      CarryCase{"the_neighbouring_line_changed", "abcdef", "abXdef", "abcQef", "abXQef"},
                      CarryCase{"the_same_line_changed", "abcdef", "abXdef", "abYdef", nullptr},
                      CarryCase{"the_line_removed", "abcdef", "abXdef", "abdef", nullptr},
                      CarryCase{"a_line_inserted_at_its_edge", "abcdef", "abXdef", "abcQdef", nullptr},
                      CarryCase{"two_insertions_at_one_place", "abcdef", "abcXdef", "abcQdef", nullptr},
                      CarryCase{"the_whole_text_replaced", "abcdef", "abXdef", "PQRSTU", nullptr},
                      CarryCase{"both_made_the_same_change", "abcdef", "abXdef", "abXdef", "abXdef"}),
    [](const auto& row) { return std::string(row.param.name); });
} // namespace test_line_changes
