// Cell rows: every copy of a phase's cell, powder copies written in lockstep, fresh numbers.
#include <gtest/gtest.h>

#include "fixture_lines.h"

#include "qt_printers.h"
#include "core/cell_parameters.h"
#include "core/text.h"

#include <QFile>

namespace test_cell_parameters {

namespace cp = edit_orvel::core::cell_parameters;

namespace {

using fixture_lines::L;

QStringList read_fixture(const char* name)
{
    return fixture_lines::read_fixture_raw(QStringLiteral("patterns/") + QLatin1String(name));
}

// One classic phase with one powder cell row carrying `codes`, and a scale code elsewhere.
QStringList one_phase(const char* codes, const char* scale_code = "0.00")
{
    // The tests address these lines by index: 2 opens the profile block, 3 is the cell header, 4
    // holds the values, 5 the codes and 8 the scale code. Inserting a line here shifts them all.
    return QStringList{
        QStringLiteral("!  Data for PHASE number:   1"),
        QStringLiteral("Name"),
        QStringLiteral("!-------> Profile Parameters for Pattern #  1"),
        QStringLiteral("!     a          b         c        alpha      beta       gamma"),
        QStringLiteral("   5.000000   5.000000   5.000000  90.000000  90.000000  90.000000"),
        QString::fromLatin1(codes),
        QStringLiteral("!  Scale        Shape1"),
        QStringLiteral("   1.00000      0.00000"),
        QStringLiteral("     ") + QLatin1String(scale_code) + QStringLiteral("      0.00"),
    };
}

// These differ from the cell in one_phase in both value and number of decimals, so a row that was
// not rewritten, or was reformatted, shows up in a comparison of texts.
const QStringList SIX_VALUES = {"5.1", "5.2", "5.3", "90.0", "90.0", "90.0"};
const QStringList NEW_CUBIC = {"5.420000", "5.420000", "5.420000", "90.000000", "90.000000", "90.000000"};

} // namespace

TEST(CellBlocks, PowderCopiesFirstThenSingleCrystal)
{
    const QStringList lines = read_fixture("joint_cells.qcf");
    const auto blocks = cp::find_cell_blocks(lines, 1);
    ASSERT_EQ(blocks.size(), 4);
    // The members are the pattern number, the zero-based lines of the header, the values and the
    // codes, and whether the copy can be refined.
    const cp::CellBlock expected[] = {
        {1, 19, 20, 21, true}, {2, 32, 33, 34, true}, {3, 60, 61, 62, true}, {4, 47, 48, 49, false}};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(blocks[k], expected[k]) << k;
    EXPECT_EQ(blocks[3].values(lines), (QStringList{"5.402000", "5.402000", "5.402000", "90.000000", "90.000000", "90.000000"}));
    EXPECT_TRUE(cp::can_refine_cell(lines, 1));
    EXPECT_TRUE(cp::in_sync(lines, blocks.mid(0, 3)));
    // The crystal's copy has its own cell, 5.402000, so adding it to the comparison breaks the
    // agreement of the three powder copies.
    EXPECT_FALSE(cp::in_sync(lines, blocks));
    const auto second = cp::find_cell_blocks(lines, 2);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].codes(lines), (QStringList{"61.00000", "0.00000", "0.00000", "0.00000", "0.00000", "0.00000"}));
    // A phase that is not in the file gives an empty list, not an error.
    EXPECT_TRUE(cp::find_cell_blocks(lines, 3).isEmpty());
}

TEST(CellBlocks, SingleCrystalSearchStaysInsideItsBlock)
{
    // A complete crystal block of seven lines with scale and extinction rows but no cell header,
    // so a search for one runs on to its end.
    const QStringList sc_header = L({"!-------> Scale, Extinction and  Cell Parameters for Pattern #  2",
                                     "!   Sc1 Sc2", "  0.1 0.0", "  0.00 0.00", "! Ext1 Ext2", "  0.0 0.0", "  0.00 0.00"});
    struct C {
        const char* name;
        QStringList lines;
        int phase;
        int copies;
    };
    QStringList next_phase = sc_header;
    // Closes phase 1 and gives phase 2 a powder cell, the one that a search running too far would
    // pick up.
    next_phase += L({"!------------", "!  Data for PHASE number:   2", "Other",
                     "!-------> Profile Parameters for Pattern #  1", "!     a          b         c        alpha      beta       gamma",
                     "   3.0 4.0 5.0 90.0 90.0 90.0", "   0.00 0.00 0.00 0.00 0.00 0.00"});
    next_phase.prepend(QStringLiteral("First"));
    // Prepended last, so it ends up first, above the name "First".
    next_phase.prepend(QStringLiteral("!  Data for PHASE number:   1"));
    QStringList next_block = sc_header + sc_header;
    next_block.last() = QStringLiteral("  0.00 0.00");
    next_block += L({"!     a          b         c        alpha      beta       gamma", "   3.0 4.0 5.0 90.0 90.0 90.0", "   0.00"});
    next_block.prepend(QStringLiteral("!  Data for PHASE number:   1"));
    const QList<C> cases = {
        // The search once ran to the end of the file and took the next phase's powder cell.
        {"a block without a cell row never takes the next phase's cell", next_phase, 1, 0},
        {"the next phase keeps its own", next_phase, 2, 1},
        {"a block without a cell row never takes the next block's", next_block, 1, 1},
    };
    // The count alone catches a leak: a cell taken from a neighbour would raise 0 to 1 or 1 to 2.
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        const auto blocks = cp::find_cell_blocks(c.lines, c.phase);
        EXPECT_EQ(blocks.size(), c.copies);
    }
    const auto blocks = cp::find_cell_blocks(next_block, 1);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].header_line, 15); // inside the second block, the first has none
    // A crystal copy is found and can be read, but does not count as refinable, so the phase as a
    // whole cannot be refined either.
    EXPECT_FALSE(blocks[0].refinable);
    EXPECT_FALSE(cp::can_refine_cell(next_block, 1));
    // All six fields are ticked and new values are given, yet the lines come back as they were,
    // because only powder copies are written.
    EXPECT_EQ(cp::set_cell_parameters(next_block, 1, SIX_VALUES, {true, true, true, true, true, true}), next_block);
}

TEST(CellBlocks, InSyncComparesTexts)
{
    QStringList lines = one_phase("   0.00 0.00 0.00 0.00 0.00 0.00");
    lines += lines.mid(2, 4);
    lines[9] = QStringLiteral("!-------> Profile Parameters for Pattern #  2");
    // The spans are found once and used again for the edited lists below; that holds because those
    // edits replace lines and never insert any.
    const auto blocks = cp::find_cell_blocks(lines, 1);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_TRUE(cp::in_sync(lines, blocks));
    // With no block or just one there is nothing to disagree, so the answer is true.
    EXPECT_TRUE(cp::in_sync(lines, {}));
    EXPECT_TRUE(cp::in_sync(lines, blocks.mid(0, 1)));
    QStringList code_differs = lines;
    // One differing code in the second copy is enough, even when the cell values agree.
    code_differs[12] = QStringLiteral("   0.00 0.00 0.00 0.00 0.00 1.00");
    EXPECT_FALSE(cp::in_sync(code_differs, blocks));
    QStringList precision_differs = lines;
    // 5.0000 and 5.000000 are the same number but not the same text, and the text decides.
    precision_differs[11] = QStringLiteral("   5.0000   5.000000   5.000000  90.000000  90.000000  90.000000");
    EXPECT_FALSE(cp::in_sync(precision_differs, blocks));
}

// A code holds ten times the parameter number plus the multiplier, so 381.00 is parameter 38 with
// multiplier 1.00 and the next free number is 39.
TEST(NextFreeNumber, Cases)
{
    struct C {
        const char* name;
        QStringList lines;
        int expected;
    };
    // A code of 1.00 belongs to number 0 and reserves nothing. The scale code in two of the cases
    // carries the largest number, so the search has to cover more than the cell row.
    const QList<C> cases = {
        {"no code at all", L({"COMM x"}), 1},
        {"placeholders only", one_phase("   1.00 1.00 0.00 0.00 0.00 0.00", "1.00"), 1},
        {"largest code 381.00", one_phase("   21.00 21.00 0.00 0.00 0.00 0.00", "381.00"), 39},
        {"a negative multiplier counts by its number", one_phase("   -381.00 0.00 0.00 0.00 0.00 0.00", "21.00"), 39},
        {"fixed codes only", one_phase("   0.00 0.00 0.00 0.00 0.00 0.00"), 1},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cp::next_free_number(c.lines), c.expected);
    }
}

TEST(SetCellParameters, CodesFromTicks)
{
    // `codes` and `scale_code` are what the file holds beforehand, `free` is the tick of each
    // field from a to gamma, and `expected` is the code row afterwards.
    struct C {
        const char* name;
        const char* codes;
        const char* scale_code;
        QList<bool> free;
        QStringList expected;
    };
    // New numbers are given out from left to right and written as ten times the number plus 1.
    // After 381.00 the ticked a gets 39, written 391.00, and c gets 40, written 401.00. Two fields
    // that both held 1.00 get separate numbers and do not become linked.
    const QList<C> cases = {
        {"a and c newly ticked after 381.00", "   0.00 0.00 0.00 0.00 0.00 0.00", "381.00",
         {true, false, true, false, false, false}, {"391.00", "0.00", "401.00", "0.00", "0.00", "0.00"}},
        {"no code in the file: the first tick gets 11.00", "   0.00 0.00 0.00 0.00 0.00 0.00", "0.00",
         {false, true, false, false, false, false}, {"0.00", "11.00", "0.00", "0.00", "0.00", "0.00"}},
        {"placeholders are numbered afresh", "   1.00 1.00 0.00 0.00 0.00 0.00", "1.00",
         {true, true, false, false, false, false}, {"11.00", "21.00", "0.00", "0.00", "0.00", "0.00"}},
        // A refined field that stays ticked keeps its code, so a = b stays a link and the
        // box limits and restraints naming 21 still mean this cell.
        {"a = b linked and kept, gamma newly ticked", "   21.00 21.00 31.00 0.00 0.00 0.00", "41.00",
         {true, true, true, false, false, true}, {"21.00", "21.00", "31.00", "0.00", "0.00", "51.00"}},
        {"a link with a multiplier to another phase is kept as written", "   -52.00 0.00 0.00 0.00 0.00 0.00", "51.00",
         {true, false, false, false, false, false}, {"-52.00", "0.00", "0.00", "0.00", "0.00", "0.00"}},
        {"unticking fixes a refined field", "   21.00 21.00 31.00 0.00 0.00 0.00", "0.00",
         {false, true, false, false, false, false}, {"0.00", "21.00", "0.00", "0.00", "0.00", "0.00"}},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = one_phase(c.codes, c.scale_code);
        // Values and ticks are written in one call, so each case also checks that changing the
        // codes does not disturb the values.
        const QStringList got = cp::set_cell_parameters(lines, 1, SIX_VALUES, c.free);
        const auto blocks = cp::find_cell_blocks(got, 1);
        ASSERT_EQ(blocks.size(), 1);
        // Compared as text, so a kept code must also keep its sign and decimals, as -52.00 does.
        EXPECT_EQ(blocks[0].codes(got), c.expected);
        EXPECT_EQ(blocks[0].values(got), SIX_VALUES);
        // Nothing outside the two rows moves.
        for (int i : {0, 1, 2, 3, 6, 7, 8})
            EXPECT_EQ(got[i], lines[i]) << i;
    }
}

TEST(SetCellParameters, JointCopiesWrittenInLockstep)
{
    const QStringList lines = read_fixture("joint_cells.qcf");
    // a, b, c stay refined as 51; alpha becomes refined with the next free number 39.
    const QStringList got = cp::set_cell_parameters(lines, 1, NEW_CUBIC, {true, true, true, true, false, false});
    // Fatal on failure, since the loop further down indexes both lists with the same line number.
    ASSERT_EQ(got.size(), lines.size());
    const auto blocks = cp::find_cell_blocks(got, 1);
    ASSERT_EQ(blocks.size(), 4);
    // The first three blocks are the powder copies; the fourth, the crystal's, is left out because
    // it must not be written.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(blocks[k].values(got), NEW_CUBIC);
        // Kept codes stay as typed with five decimals, while newly written ones have two. All
        // three copies get the same 391.00: a number is given out once per field, not once per
        // copy.
        EXPECT_EQ(blocks[k].codes(got), (QStringList{"51.00000", "51.00000", "51.00000", "391.00", "0.00", "0.00"}));
    }
    EXPECT_TRUE(cp::in_sync(got, blocks.mid(0, 3)));
    // Every line but the three powder rows pairs stays byte for byte: the crystal's copy
    // and the other phase included.
    const QSet<int> written = {20, 21, 33, 34, 61, 62};
    for (int i = 0; i < lines.size(); ++i) {
        // The set holds the value and code lines of the three powder copies, as found for this
        // file in the first test.
        if (!written.contains(i)) {
            EXPECT_EQ(got[i], lines[i]) << i;
        }
    }
    // Columns stay where they were: the codes are right-aligned in the old widths.
    EXPECT_EQ(got[21], QStringLiteral("   51.00000   51.00000   51.00000     391.00       0.00       0.00"));
}

TEST(SetCellParameters, LongerValueEatsBlanksOnItsLeft)
{
    const QStringList lines = one_phase("   0.00 0.00 0.00 0.00 0.00 0.00");
    QStringList values = SIX_VALUES;
    // Eleven characters in place of eight. The old field had three blanks in front of its number,
    // so the longer text just fits and the row now starts without a blank.
    values[0] = QStringLiteral("5.123456789");
    // The other five repeat the file's own text, so any shift in their columns can only come from
    // the longer first value.
    values[1] = QStringLiteral("5.000000");
    values[2] = QStringLiteral("5.000000");
    values[3] = QStringLiteral("90.000000");
    values[4] = QStringLiteral("90.000000");
    values[5] = QStringLiteral("90.000000");
    const QStringList got = cp::set_cell_parameters(lines, 1, values, QList<bool>(6, false));
    EXPECT_EQ(got[4], QStringLiteral("5.123456789   5.000000   5.000000  90.000000  90.000000  90.000000"));
}

TEST(SetCellParameters, NothingWritableLeavesTheLines)
{
    const QStringList lines = L({"!  Data for PHASE number:   1", "Name", "!Nat Dis"});
    EXPECT_TRUE(cp::find_cell_blocks(lines, 1).isEmpty());
    EXPECT_FALSE(cp::can_refine_cell(lines, 1));
    // Ticking all fields does not create a cell row; without one the input comes back unchanged.
    // The next check does the same for a phase number that the file lacks.
    EXPECT_EQ(cp::set_cell_parameters(lines, 1, SIX_VALUES, QList<bool>(6, true)), lines);
    EXPECT_EQ(cp::set_cell_parameters(one_phase("   0.00 0.00 0.00 0.00 0.00 0.00"), 2, SIX_VALUES, QList<bool>(6, true)),
              one_phase("   0.00 0.00 0.00 0.00 0.00 0.00"));
}

} // namespace test_cell_parameters
