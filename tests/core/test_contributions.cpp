// Phase contribution rows: found per phase, switched, widened and narrowed with their counts.
#include <gtest/gtest.h>

#include "fixture_lines.h"

#include "qt_printers.h"
#include "core/contributions.h"

namespace test_contributions {

namespace ct = edit_orvel::core::contributions;

namespace {

using fixture_lines::L;

// Two phases of a three-pattern file; the second row is written with spacing of its own
// and an indented header.
const QStringList TWO_PHASES = L({
    "NPATT 3 1 1 1",                                                  // 0
    "!-------------------------------------------------------------", // 1
    "!  Data for PHASE number:   1",                                  // 2
    "!-------------------------------------------------------------", // 3
    "First",                                                          // 4
    "!Nat Dis Ang Jbt Isy Str Furth ATZ Nvk More",                    // 5
    "   0   0   0   0   0   0   0   0.0   0    0",                    // 6
    "!Contributions (0/1) of this phase to the  3 patterns",          // 7
    " 1 0 1",                                                         // 8
    "!Irf Npr Jtyp  for Pattern#  1",                                 // 9
    "!-------------------------------------------------------------", // 10
    "!  Data for PHASE number:   2",                                  // 11
    "!-------------------------------------------------------------", // 12
    "Second",                                                         // 13
    "   !  Contributions(0/1)of this phase to the 3 patterns",        // 14
    "   0    1     1",                                                // 15
    "!Contributions (0/1) of this phase to the  9 patterns",          // 16
    " 1",                                                             // 17
    "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot",                     // 18
});

} // namespace

// The expected triples are phase number, header index and values index, counted from 0 like the
// numbers beside the fixture's lines. Phase 2's header at 14 is found although it is indented and
// lacks blanks around "(0/1)".
TEST(Contributions, FoundOncePerPhase)
{
    const auto rows = ct::find_contributions(TWO_PHASES);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (ct::Contribution{1, 7, 8}));
    // Only the first header inside a phase counts.
    EXPECT_EQ(rows[1], (ct::Contribution{2, 14, 15}));
    // Flags are split at runs of blanks, so the uneven "   0    1     1" still gives three flags
    // and no empty ones.
    EXPECT_EQ(rows[1].flags(TWO_PHASES), (QStringList{"0", "1", "1"}));
    EXPECT_EQ(ct::for_phase(TWO_PHASES, 2), rows[1]);
    // There are three patterns but only two phases, so asking for phase 3 gives no row.
    EXPECT_EQ(ct::for_phase(TWO_PHASES, 3), std::nullopt);
}

// Patterns are numbered from 1 against the flags " 1 0 2". Number 0 and number 4 lie outside the
// three flags and read as false instead of failing.
TEST(Contributions, ContributesTo)
{
    const QStringList lines = L({"!  Data for PHASE number:   1", "!Contributions (0/1) of this phase to the 3 patterns", " 1 0 2"});
    const auto row = ct::for_phase(lines, 1);
    ASSERT_TRUE(row);
    struct C { int pattern; bool on; };
    const C cases[] = {{1, true}, {2, false}, {3, true} /* "2" counts */, {4, false}, {0, false}};
    for (const C& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(row->contributes_to(lines, c.pattern), c.on);
    }
}

// A phase without a header has no row, and both edits then hand back the lines as they came. A
// header on the last line has no values line under it, so it counts as no row either.
TEST(Contributions, ClassicFileAndHeaderOnLastLine)
{
    const QStringList classic = L({"!Job Npr Nph", "!  Data for PHASE number:   1", "Name", "!Nat Dis"});
    EXPECT_TRUE(ct::find_contributions(classic).isEmpty());
    EXPECT_EQ(ct::for_phase(classic, 1), std::nullopt);
    EXPECT_EQ(ct::set_contribution(classic, 1, 1, false), classic);
    EXPECT_EQ(ct::add_pattern(classic, 1), classic);
    const QStringList last = L({"!  Data for PHASE number:   1", "!Contributions (0/1) of this phase to the 1 patterns"});
    EXPECT_TRUE(ct::find_contributions(last).isEmpty());
}

// Each case compares the whole list, so a change to any line other than the named one fails too.
TEST(Contributions, SetContribution)
{
    struct C {
        const char* name;
        int phase, pattern;
        bool on;
        int line;              // the values line that changes, -1 for none
        const char* expected;  // its new text
    };
    // A changed row is written afresh with one blank before each flag: "   0    1     1" with
    // pattern 1 switched on becomes " 1 1 1". Setting pattern 3, already "1", still turns that row
    // into " 0 1 1". A pattern or phase that doesn't exist leaves the old spacing alone.
    const C cases[] = {
        {"switch pattern 2 on", 1, 2, true, 8, " 1 1 1"},
        {"switch pattern 1 off", 1, 1, false, 8, " 0 0 1"},
        {"former spacing is not kept", 2, 1, true, 15, " 1 1 1"},
        {"an unchanged flag is still written whole", 2, 3, true, 15, " 0 1 1"},
        {"a pattern beyond the row", 1, 4, true, -1, nullptr},
        {"pattern 0", 1, 0, true, -1, nullptr},
        {"a phase without a row", 3, 1, true, -1, nullptr},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList expected = TWO_PHASES;
        // With -1 the expected list stays a plain copy of the fixture, which is how the refused
        // cases state that nothing changes.
        if (c.line >= 0)
            expected[c.line] = QString::fromLatin1(c.expected);
        EXPECT_EQ(ct::set_contribution(TWO_PHASES, c.phase, c.pattern, c.on), expected);
    }
}

// Header count and number of flags have to move together in every phase's row. Only the digits of
// the count change, so the two blanks in "the  3" survive as "the  4". The second header of phase
// 2, at 16, is not part of a found row and keeps its 9, and the NPATT line keeps its 3.
TEST(Contributions, AddAndRemovePatternKeepCountsInStep)
{
    QStringList added = TWO_PHASES;
    added[7] = QStringLiteral("!Contributions (0/1) of this phase to the  4 patterns");
    added[8] = QStringLiteral(" 1 0 1 0");
    added[14] = QStringLiteral("   !  Contributions(0/1)of this phase to the 4 patterns");
    added[15] = QStringLiteral(" 0 1 1 1");
    // The new flag copies the source pattern's flag in the same row: pattern 2 is 0 in phase 1,
    // giving " 1 0 1 0", and 1 in phase 2, giving " 0 1 1 1".
    EXPECT_EQ(ct::add_pattern(TWO_PHASES, 2), added);

    // A source beyond a row appends "1".
    QStringList from_beyond = TWO_PHASES;
    from_beyond[7] = added[7];
    // This is the row that tells the default from a copy: it ends in 1 here, but in 0 when pattern
    // 2 was the source. Phase 2's row comes out the same both ways.
    from_beyond[8] = QStringLiteral(" 1 0 1 1");
    from_beyond[14] = added[14];
    from_beyond[15] = QStringLiteral(" 0 1 1 1");
    EXPECT_EQ(ct::add_pattern(TWO_PHASES, 9), from_beyond);

    // Removing takes out the flag at that position and closes the gap: 1 0 1 without its second
    // flag is " 1 1", and 0 1 1 is " 0 1".
    QStringList removed = TWO_PHASES;
    removed[7] = QStringLiteral("!Contributions (0/1) of this phase to the  2 patterns");
    removed[8] = QStringLiteral(" 1 1");
    removed[14] = QStringLiteral("   !  Contributions(0/1)of this phase to the 2 patterns");
    removed[15] = QStringLiteral(" 0 1");
    EXPECT_EQ(ct::remove_pattern(TWO_PHASES, 2), removed);
    // There is no fourth flag to take out, so the counts must not drop either.
    EXPECT_EQ(ct::remove_pattern(TWO_PHASES, 4), TWO_PHASES);
}

// Going from 9 to 10 makes the header one character longer, with the text after the number moved
// along. Removing pattern 10 must restore the original exactly, so no padding may be left behind
// by the wider number.
TEST(Contributions, CountGrowsToTwoDigits)
{
    QStringList lines = L({"!  Data for PHASE number:   1", "!Contributions (0/1) of this phase to the 9 patterns",
                           " 1 1 1 1 1 1 1 1 1"});
    const QStringList got = ct::add_pattern(lines, 1);
    EXPECT_EQ(got[1], QStringLiteral("!Contributions (0/1) of this phase to the 10 patterns"));
    EXPECT_EQ(got[2], QStringLiteral(" 1 1 1 1 1 1 1 1 1 1"));
    EXPECT_EQ(ct::remove_pattern(got, 10), lines);
}

} // namespace test_contributions
