// Whole-phase operations: moving, renumbering, fixing codes, copying, duplicating, deleting.
#include <gtest/gtest.h>

#include "core/codes.h"
#include "core/errors.h"
#include "core/multipattern.h"
#include "core/phase_operations.h"
#include "core/structure.h"
#include "fixture_lines.h"

namespace test_phase_operations {

namespace ops = edit_orvel::core::operations;
namespace st = edit_orvel::core::structure;
using edit_orvel::core::FormatError;
using edit_orvel::core::InvalidRequestError;
using edit_orvel::core::OutOfRangeError;
using fixture_lines::L;
using fixture_lines::read_fixture;
using fixture_lines::same_lines;

namespace {

const QString BANNER = QStringLiteral("!-------------------------------------------------------------------------------");

// One classic phase: header, banner, name, phase row, a profile block with one code.
QStringList phase(int number, const QString& name, const QString& code)
{
    return QStringList{
        QStringLiteral("!  Data for PHASE number:   %1  ==> Current R_Bragg for Pattern#  1:     1.00").arg(number),
        BANNER,
        name,
        QStringLiteral("!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth       ATZ    Nvk Npr More"),
        QStringLiteral("   1   0   0 0.0 0.0 1.0   0   0   0   0   0       0.0000   0   7   0"),
        QStringLiteral("!-------> Profile Parameters for Pattern #  1"),
        QStringLiteral("!  Scale        Shape1      Bov      Str1      Str2      Str3   Strain-Model"),
        QStringLiteral("   1.0000       0.00000   0.00000   0.00000   0.00000   0.00000       0"),
        QStringLiteral("  %1     0.000     0.000     0.000     0.000     0.000").arg(code, 10),
    };
}

const QStringList HEAD = L({
    "COMM phases",
    "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut",
    "   0   7   3   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1",
});
const QStringList TAIL = L({"!  2Th1/TOF1    2Th2/TOF2  Pattern to plot", "   20.000      150.000       1"});

// Phases A, B, C separated by banners; the last one ends without a banner.
QStringList three(bool last_banner = false)
{
    QStringList out = HEAD;
    out << BANNER << phase(1, "A", "11.00000") << BANNER << phase(2, "B", "21.00000") << BANNER
        << phase(3, "C", "31.00000");
    if (last_banner)
        out << BANNER;
    out << TAIL;
    return out;
}

QStringList names(const QStringList& lines)
{
    QStringList out;
    for (const auto& s : st::phase_sections(lines))
        out << lines[s.header_line + 2] + lines[s.header_line].mid(28, 1);
    return out;
}

template <typename F>
std::string refusal(F&& f)
{
    try {
        f();
    } catch (const FormatError& e) {
        return e.message().toStdString();
    }
    return "no refusal";
}

} // namespace

TEST(PhaseMove, FirstToLastKeepsSeparatorsAndRenumbers)
{
    const QStringList out = ops::reorder_phases(three(), 0, 2);
    QStringList want = HEAD;
    want << BANNER << phase(1, "B", "21.00000") << BANNER << phase(2, "C", "31.00000") << BANNER
         << phase(3, "A", "11.00000") << TAIL;
    EXPECT_TRUE(same_lines(out, want));
    // Beyond the end is the end; the own position changes nothing.
    EXPECT_EQ(ops::reorder_phases(three(), 0, 9), out);
    EXPECT_EQ(ops::move_section(three(), 1, 1), three());
}

TEST(PhaseMove, TheBlockThatEndsLastNeverEndsWithABanner)
{
    const QStringList out = ops::reorder_phases(three(true), 2, 0);
    EXPECT_EQ(names(out), (QStringList{"C1", "A2", "B3"}));
    EXPECT_EQ(out[out.size() - 3], phase(3, "B", "21.00000").last());
    EXPECT_EQ(out.size(), three(true).size() - 1);
}

TEST(PhaseMove, Refusals)
{
    EXPECT_EQ(refusal([] { ops::move_section(HEAD, 0, 1); }), "no 'phase' sections in this file");
    EXPECT_THROW(ops::move_section(HEAD, 0, 1), InvalidRequestError);
    EXPECT_EQ(refusal([] { ops::move_section(three(), 3, 0); }), "no phase number 4");
    EXPECT_THROW(ops::move_section(three(), -1, 0), OutOfRangeError);
}

TEST(PhaseRenumber, DigitsOnlyAndEveryHeaderCopy)
{
    QStringList lines = three();
    lines[4] = "!  Data for PHASE number:   10  ==> Current R_Bragg for Pattern#  1:     1.00";
    EXPECT_EQ(ops::renumber_phases(lines)[4], "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     1.00");

    // A multi-pattern phase: every repeated header and its "Phase #" profile headers.
    QStringList multi = read_fixture("multipattern/multi_three.qcf");
    const QStringList moved = ops::reorder_phases(multi, 1, 0);
    const auto phases = st::phase_sections(moved);
    EXPECT_EQ(moved[phases[1].header_line + 2], "!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  3:     4.55");
    EXPECT_TRUE(moved.contains("!-------> Profile Parameters for Pattern #  3 ----> Phase #   2"));
    EXPECT_TRUE(moved.contains("!-------> Profile Parameters for Pattern #  3 ----> Phase #   1"));
    EXPECT_EQ(moved[phases[0].header_line], "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     8.02");
    // Moved back, the file is as it was.
    EXPECT_TRUE(same_lines(ops::reorder_phases(moved, 1, 0), multi));
}

TEST(PhaseCodes, FixedInThePhaseOnly)
{
    QStringList lines = three();
    lines[22] = "   -151.00     0.000     0.000    41.000     0.000     0.000";
    const QStringList out = ops::fix_phase_codes(lines, 1);
    QStringList want = lines;
    want[22] = "      0.00      0.00      0.00      0.00      0.00      0.00";
    EXPECT_TRUE(same_lines(out, want));
    EXPECT_EQ(refusal([&] { ops::fix_phase_codes(lines, 3); }), "no phase number 4");
}

TEST(PhaseCodes, FixingLeavesTheBondValenceRowsValues)
{
    // The distance and angle limits of the bond-valence calculation are values, whatever
    // their header says; a non-zero angle written over with "0.00" would be lost.
    struct Case {
        const char* name;
        const char* header;
        const char* row;
    };
    const Case cases[] = {
        {"short header, zero angle", "! Max_dst(dist) (angles)", "3.5000 0.0000 BVS"},
        {"short header, angle", "! Max_dst(dist) (angles)", "   3.5000   25.0000  BVS"},
        {"long header", "!  Max_dst(dist)  (angles)  Bond-Valence Calc.", "   3.2000   0.0000  BVS"},
        {"long header, angle", "!  Max_dst(dist)  (angles)  Bond-Valence Calc.", "   3.2000  25.0000  BVS"},
        {"no header words", "!", "3.5000 25.0000 BVS"},
        {"lower case keyword", "! Max_dst(dist) (angles) Bond-Valence Calc.", "3.5000 25.0000 bvs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines = three();
        const int row_values = 8;  // the first phase's phase-row values
        ASSERT_TRUE(lines[row_values].startsWith(QStringLiteral("   1   0   0")));
        lines.insert(row_values + 1, QStringLiteral("!"));
        lines.insert(row_values + 2, QString::fromLatin1(c.header));
        lines.insert(row_values + 3, QString::fromLatin1(c.row));
        EXPECT_TRUE(edit_orvel::core::codes::build_code_map(lines).code_positions(row_values + 3).isEmpty());
        const QStringList out = ops::fix_phase_codes(lines, 0);
        EXPECT_EQ(out[row_values + 3], lines[row_values + 3]);
        // The phase's own codes are still fixed.
        EXPECT_EQ(out[row_values + 7].trimmed().section(QLatin1Char(' '), 0, 0), QStringLiteral("0.00"));
    }
}

TEST(PhaseCopy, BeforeAPhaseOfAnotherFileWithItsBanner)
{
    // The last phase of one file before the second of another: it gets a trailing banner.
    QStringList target = HEAD;
    target << BANNER << phase(1, "P", "11.00000") << BANNER << phase(2, "Q", "21.00000") << TAIL;
    const QStringList out = ops::copy_phase_into(three(), 2, target, 1);
    QStringList want = HEAD;
    // Three phases now; the copy's code takes a number the target does not use.
    want[2] = "   0   7   3   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1";
    want << BANNER << phase(1, "P", "11.00000") << BANNER << phase(2, "C", "31.00000") << BANNER
         << phase(3, "Q", "21.00000") << TAIL;
    EXPECT_TRUE(same_lines(out, want));
}

TEST(PhaseCopy, AppendedIntoFilesWithAndWithoutPhases)
{
    // After the last phase, opened by the banner that stands above the target's last phase.
    QStringList target = HEAD;
    target[2] = "   0   7   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1";
    target << BANNER << phase(1, "P", "11.00000") << TAIL << "" << "   ";
    const QStringList out = ops::copy_phase_into(three(), 0, target);
    QStringList want = HEAD;
    want[2] = "   0   7   2   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1";
    // The copied section keeps the banner it ended with in its own file.
    want << BANNER << phase(1, "P", "11.00000") << BANNER << phase(2, "A", "21.00000") << BANNER << TAIL;
    EXPECT_TRUE(same_lines(out, want));   // the blank lines at the target's end are gone

    // No phases: before the first tail line, or at the end without one.
    QStringList empty = HEAD;
    empty << TAIL;
    QStringList into_empty = ops::copy_phase_into(three(), 1, empty);
    EXPECT_EQ(into_empty.mid(3, 2), phase(1, "B", "21.00000").mid(0, 2));
    EXPECT_EQ(into_empty.mid(into_empty.size() - 2), TAIL);
    EXPECT_EQ(ops::copy_phase_into(three(), 1, HEAD).mid(3, 1), phase(1, "B", "x").mid(0, 1));
    EXPECT_EQ(refusal([&] { ops::copy_phase_into(three(), 3, HEAD); }), "no phase number 4 in the source file");
}

TEST(PhaseCopy, ClassicPhaseIntoAMultiPatternFile)
{
    // Converted for the target's layout, flagged for its first pattern only, its codes
    // renumbered past the target's (which runs to parameter 13).
    const QStringList target = read_fixture("multipattern/multi_three.qcf");
    const QStringList out = ops::copy_phase_into(read_fixture("multipattern/classic_two_phases.qcf"), 0, target);
    const auto phases = st::phase_sections(out);
    ASSERT_EQ(phases.size(), 3);
    const QStringList copied = ops::section_lines(out, phases[2]);
    EXPECT_EQ(copied[0], "!  Data for PHASE number:   3  ==> Current R_Bragg for Pattern#  1:     5.02");
    EXPECT_EQ(copied[5], "   2   0   0   0   0   0   0       611.6934   0    0");
    EXPECT_EQ(copied[6], "!Contributions (0/1) of this phase to the  3 patterns");
    EXPECT_EQ(copied[7], " 1 0 0");
    EXPECT_EQ(copied[9], "    0    5    0");   // Jtyp from the target's pattern 1
    EXPECT_TRUE(copied.contains("   141.00000     0.000     0.000     0.000     0.000     0.000"));
    EXPECT_EQ(out[4], "   3   0   0   0   0   0   1");
    EXPECT_EQ(out[phases[2].header_line - 1], BANNER);
}

TEST(PhaseDuplicate, CopyLandsAfterItsOriginalWithItsCodes)
{
    const QStringList out = ops::duplicate_phase(three(), 1);
    EXPECT_EQ(names(out), (QStringList{"A1", "B2", "B3", "C4"}));
    EXPECT_EQ(out[2], "   0   7   4   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1");
    // Refined together: both copies carry parameter 2.
    EXPECT_EQ(edit_orvel::core::codes::build_code_map(out).parameter_numbers().value(2), 2);

    // A multi-pattern phase keeps its contributions row and every set in its own file.
    const QStringList multi = read_fixture("multipattern/multi_three.qcf");
    const QStringList twice = ops::duplicate_phase(multi, 0);
    const auto phases = st::phase_sections(twice);
    const QStringList copy = ops::section_lines(twice, phases[1]);
    const QStringList original = ops::section_lines(multi, st::phase_sections(multi)[0]);
    EXPECT_EQ(copy.mid(4, 25), original.mid(4, 25));
    EXPECT_EQ(copy[29], "!-------> Profile Parameters for Pattern #  1 ----> Phase #   2");
    EXPECT_EQ(copy.size(), original.size());
    EXPECT_EQ(refusal([&] { ops::duplicate_phase(multi, 2); }), "no phase number 3 in the source file");
}

TEST(PhaseDelete, RenumberedAndCounted)
{
    QStringList two = HEAD;
    two[2] = "   0   7   2   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1";
    two << BANNER << phase(1, "A", "11.00000") << BANNER << phase(2, "B", "21.00000") << TAIL;
    QStringList want = HEAD;
    want[2] = "   0   7   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1";
    want << BANNER << phase(1, "B", "21.00000") << TAIL;
    EXPECT_TRUE(same_lines(ops::delete_phase(two, 0), want));
    // Deleting the last phase keeps the banner that ends the one before it, and the tail.
    const QStringList last = ops::delete_phase(two, 1);
    EXPECT_EQ(last[last.size() - 3], BANNER);
    EXPECT_EQ(refusal([&] { ops::delete_phase(two, 2); }), "no phase number 3");
}

TEST(PhaseCount, WrittenOnlyWhenItDiffers)
{
    EXPECT_EQ(ops::update_phase_count(three()), three());
    QStringList one = HEAD;
    one[2] = "   0   7  01   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1";
    one << BANNER << phase(1, "A", "11.00000");
    EXPECT_EQ(ops::update_phase_count(one)[2], "   0   7   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1");
    EXPECT_EQ(ops::phase_count(one), 1);
}

TEST(PhaseSplit, PhasesCutByAnotherBlockAreRefused)
{
    QStringList lines = three();
    const int at = int(lines.indexOf("B")) + 1;
    lines.insert(at, "! Amplitudes of Symmetry Modes");
    lines.insert(at + 1, "A1  0.010  0.00");
    lines.insert(at + 2, "!");
    const std::string cut = "phase 2 is split in two by the block \"! Amplitudes of Symmetry Modes\" inside it; ";
    EXPECT_EQ(refusal([&] { ops::reorder_phases(lines, 0, 2); }),
              cut + "moving phases would miss the part of the phase after that block");
    EXPECT_EQ(refusal([&] { ops::copy_phase_into(lines, 1, HEAD); }),
              cut + "copying it would miss the part of the phase after that block");
    EXPECT_EQ(refusal([&] { ops::copy_phase_into(three(), 0, lines); }),
              cut + "numbering the phases after the copy would miss the part of the phase after that block");
    EXPECT_EQ(refusal([&] { ops::delete_phase(lines, 0); }),
              cut + "deleting a phase would miss the part of the phase after that block");
    EXPECT_EQ(refusal([&] { ops::fix_phase_codes(lines, 1); }),
              cut + "fixing its codes would miss the part of the phase after that block");
    // The other phases' codes can still be fixed.
    EXPECT_NO_THROW(ops::fix_phase_codes(lines, 0));
}

} // namespace test_phase_operations
