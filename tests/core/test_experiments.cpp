// Experiment operations: duplicating and copying patterns, moving and removing them, switching
// a phase for one pattern; whole files checked line by line.
#include <gtest/gtest.h>

#include "core/codes.h"
#include "core/multipattern.h"
#include "core/patterns.h"
#include "core/structure.h"
#include "core/text.h"
#include "fixture_lines.h"
#include "thread_clock.h"

namespace test_experiments {

namespace mp = edit_orvel::core::multipattern;
using edit_orvel::core::FormatError;
using edit_orvel::core::InvalidRequestError;
using edit_orvel::core::OutOfRangeError;
using fixture_lines::L;
using fixture_lines::read_fixture;
using fixture_lines::same_lines;

namespace {

QStringList experiment_fixture(const char* name)
{
    return read_fixture(QStringLiteral("multipattern/") + QString::fromLatin1(name));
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

int experiment_line_of(const QStringList& lines, const char* text, int from = 0)
{
    const int i = int(lines.indexOf(QString::fromLatin1(text), from));
    EXPECT_GE(i, 0) << "no line " << text;
    return i;
}

// A symmetry-modes block inside the first phase, before its atoms.
QStringList with_split_phase(QStringList lines)
{
    const int at = experiment_line_of(lines, "F m -3 m                 <--Space group symbol");
    lines.insert(at, "! Amplitudes of Symmetry Modes");
    lines.insert(at + 1, "A1  0.010  0.00");
    lines.insert(at + 2, "!");
    return lines;
}

} // namespace

// ---- Duplicating ----

TEST(ExperimentDuplicate, ClassicFileIsConvertedAndItsPatternCopied)
{
    // Rows, data file, instrument rows, range, points table before its excluded regions,
    // zero-shift rows, pair and profile block, all for pattern 2; weights 0.500 0.500.
    EXPECT_TRUE(same_lines(mp::duplicate_pattern(experiment_fixture("classic_cw.qcf"), 1), experiment_fixture("classic_cw-duplicated.qcf")));
}

TEST(ExperimentDuplicate, InstrumentRowsWithoutReferenceAndCoefficientsStayTogether)
{
    // The classic instrument headers name no pattern: they are given pattern 1's reference,
    // so that pattern 2 gets its own; the zero-shift rows and the background coefficients
    // that follow them are copied as one unit.
    EXPECT_TRUE(same_lines(mp::duplicate_pattern(experiment_fixture("classic_two_phases.qcf"), 1),
                           experiment_fixture("classic_two_phases-duplicated.qcf")));
}

TEST(ExperimentDuplicate, PatternOfAMultiPatternFile)
{
    // Phase 2 is not refined against pattern 2: flag 0 for the copy and no pair.
    EXPECT_TRUE(same_lines(mp::duplicate_pattern(experiment_fixture("multi_three.qcf"), 2), experiment_fixture("multi_three-duplicated-2.qcf")));
}

TEST(ExperimentDuplicate, SingleCrystalPatternGetsItsBlockAndPair)
{
    const QStringList out = mp::duplicate_pattern(experiment_fixture("multi_sc.qcf"), 2);
    EXPECT_TRUE(same_lines(out, experiment_fixture("multi_sc-duplicated-2.qcf")));
    EXPECT_EQ(mp::phase_pattern_irf(out, 1, 3), 4);
    EXPECT_EQ(mp::phase_pattern_npr(out, 1, 3), 0);
}

TEST(ExperimentDuplicate, Refusals)
{
    EXPECT_EQ(refusal([] { mp::duplicate_pattern(experiment_fixture("classic_cw.qcf"), 2); }), "no pattern number 2");
    EXPECT_THROW(mp::duplicate_pattern(experiment_fixture("multi_three.qcf"), 0), OutOfRangeError);
    QStringList unknown = experiment_fixture("classic_cw.qcf");
    unknown[2] = "!Job Npr Nph Nba Nex";
    EXPECT_THROW(mp::duplicate_pattern(unknown, 1), mp::UnsupportedLayout);
    EXPECT_EQ(refusal([] { mp::duplicate_pattern(with_split_phase(experiment_fixture("multi_three.qcf")), 1); }),
              "phase 1 is split in two by the block \"! Amplitudes of Symmetry Modes\" inside it; duplicating an "
              "experiment would miss the part of the phase after that block");
}

// ---- Copying from another file ----

TEST(ExperimentCopy, ClassicTemplateIntoClassicTarget)
{
    const QStringList out = mp::copy_pattern_into(experiment_fixture("classic_two_phases.qcf"), 1, experiment_fixture("classic_cw.qcf"));
    EXPECT_TRUE(same_lines(out, experiment_fixture("classic_cw-with-copied-pattern.qcf")));
    // The template's codes 11 to 41 would tie its scale, background and zero shift to the
    // target's own parameters 1 to 4; they arrive with numbers of their own.
    const auto numbers = edit_orvel::core::codes::build_code_map(out).parameter_numbers();
    EXPECT_EQ(numbers.keys(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(numbers.value(n), n == 7 ? 3 : 1) << n;   // the target's own codes, its cell three times
}

TEST(ExperimentCopy, CopiedCodesAvoidNumbersTheTargetsConstraintsName)
{
    // A box limit of the target names parameter 8, which no code of it carries.
    QStringList target = experiment_fixture("classic_cw.qcf");
    const int tail = int(target.indexOf("!  2Th1/TOF1    2Th2/TOF2  Pattern to plot"));
    target.insert(tail, "! Limits for selected parameters:");
    target.insert(tail + 1, "   8      0.0000      1.0000      0.0000   0  gone");
    const QStringList out = mp::copy_pattern_into(experiment_fixture("classic_two_phases.qcf"), 1, target);
    const auto numbers = edit_orvel::core::codes::build_code_map(out).parameter_numbers();
    EXPECT_FALSE(numbers.contains(8));
    EXPECT_EQ(numbers.lastKey(), 12);
}

TEST(ExperimentCopy, WeightsOfTemplateAndTarget)
{
    // Target 0.500 0.500 and a template weight 1.000.
    const QStringList two = experiment_fixture("classic_cw-duplicated.qcf");
    EXPECT_EQ(mp::weights(mp::copy_pattern_into(experiment_fixture("classic_cw-multi.qcf"), 1, two)),
              (QStringList{"0.250", "0.250", "0.500"}));
    // A classic template has no weight: the target's last one is taken.
    EXPECT_EQ(mp::weights(mp::copy_pattern_into(experiment_fixture("classic_cw.qcf"), 1, two)),
              (QStringList{"0.333", "0.333", "0.333"}));
}

TEST(ExperimentCopy, RowsGoAcrossByColumnName)
{
    // The template's row has no Anm column; the new row takes Anm from the target's last row.
    QStringList target = experiment_fixture("multi_three.qcf");
    target[8] = "   1   7   0   1   0   0   0   0   0   0   0   0   2   0  !-> Patt#: 3";
    QStringList source = experiment_fixture("multi_sc.qcf");
    source[5] = "!Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Int";
    source[6] = "   0   7   2   0   0   0   0   0   0   0   0   3   0  !-> Patt#: 1";
    source[7] = "   1   0   0   0   0   0   0   0   0   0   0   0   1  !-> Patt#: 2";
    const QStringList out = mp::copy_pattern_into(source, 2, target);
    EXPECT_EQ(out[9], "   1   0   0   0   0   0   0   0   0   0   0   0   2   1  !-> Patt#: 4");
    // A value as wide as its field keeps a blank before it.
    source[7] = "   1   0   0   0   0   0   0   0   0   0   0 1234   1  !-> Patt#: 2";
    EXPECT_EQ(mp::copy_pattern_into(source, 2, target)[9],
              "   1   0   0   0   0   0   0   0   0   0   0 1234   2   1  !-> Patt#: 4");
    EXPECT_EQ(out[experiment_line_of(out, "d2b.dat") + 1], "crystal.int");
}

TEST(ExperimentCopy, ExtraTargetPhasesTakeTheTemplatesLastPhase)
{
    // A third target phase: a copy of phase 2 under the number 3.
    QStringList target = experiment_fixture("multi_three.qcf");
    const auto phases = edit_orvel::core::structure::phase_sections(target);
    QStringList third = target.mid(phases[1].header_line, phases[1].last_line - phases[1].header_line + 1);
    for (auto& line : third)
        line.replace("PHASE number:   2", "PHASE number:   3").replace("Phase #   2", "Phase #   3");
    const int tail = experiment_line_of(target, "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot");
    target.insert(tail, "!-------------------------------------------------------------------------------");
    for (int i = 0; i < third.size(); ++i)
        target.insert(tail + 1 + i, third[i]);

    const QStringList out = mp::copy_pattern_into(experiment_fixture("classic_two_phases.qcf"), 1, target);
    const auto blocks = edit_orvel::core::structure::find_profile_sections(out);
    QStringList scales;
    for (const auto& b : blocks)
        if (b.pattern == 4)
            scales << edit_orvel::core::text::tokens(out[b.header_line + 2]).value(0) + "@" + QString::number(b.phase);
    EXPECT_EQ(scales, (QStringList{"1.2500@1", "0.3100@2", "0.3100@3"}));
    // Each target phase that received its blocks contributes to the new pattern.
    EXPECT_EQ(out[experiment_line_of(out, "Si") + 5], " 1 0 1 1");
}

TEST(ExperimentCopy, Refusals)
{
    EXPECT_EQ(refusal([] { mp::copy_pattern_into(experiment_fixture("classic_cw.qcf"), 3, experiment_fixture("multi_three.qcf")); }),
              "no pattern number 3 in the template");
    QStringList unknown = experiment_fixture("classic_cw.qcf");
    unknown[5] = "!Ipr Ppl Ioc";
    EXPECT_THROW(mp::copy_pattern_into(unknown, 1, experiment_fixture("multi_three.qcf")), mp::UnsupportedLayout);
    EXPECT_THROW(mp::copy_pattern_into(experiment_fixture("multi_three.qcf"), 1, unknown), mp::UnsupportedLayout);
}

// ---- Moving ----

TEST(ExperimentReorder, LastPatternMovedToTheFront)
{
    // Flags, weights, rows and their suffixes, data files, contributions, every family of
    // blocks refilled in the new order; the zero-shift rows keep their coefficients.
    EXPECT_TRUE(same_lines(mp::reorder_pattern(experiment_fixture("multi_three.qcf"), 3, 1), experiment_fixture("multi_three-moved-3-to-1.qcf")));
}

TEST(ExperimentReorder, TargetClampedAndOwnPositionUnchanged)
{
    const QStringList lines = experiment_fixture("multi_three.qcf");
    EXPECT_EQ(mp::reorder_pattern(lines, 2, 7), mp::reorder_pattern(lines, 2, 3));
    EXPECT_NE(mp::reorder_pattern(lines, 2, 7), lines);
    EXPECT_EQ(mp::reorder_pattern(lines, 2, 2), lines);
    EXPECT_EQ(mp::reorder_pattern(lines, 1, -4), lines);
    // Moving back restores the file.
    EXPECT_TRUE(same_lines(mp::reorder_pattern(mp::reorder_pattern(lines, 3, 1), 1, 3), lines));
}

TEST(ExperimentReorder, Refusals)
{
    EXPECT_EQ(refusal([] { mp::reorder_pattern(experiment_fixture("classic_cw.qcf"), 1, 2); }),
              "this file has only one experiment to order");
    EXPECT_EQ(refusal([] { mp::reorder_pattern(experiment_fixture("classic_cw-multi.qcf"), 1, 2); }),
              "this file has only one experiment to order");
    EXPECT_EQ(refusal([] { mp::reorder_pattern(experiment_fixture("multi_three.qcf"), 4, 1); }), "no pattern number 4");
    EXPECT_THROW(mp::reorder_pattern(with_split_phase(experiment_fixture("multi_three.qcf")), 3, 1), InvalidRequestError);
}

TEST(ExperimentReorder, RefusesListsWithoutOneEntryPerPattern)
{
    const QStringList lines = experiment_fixture("multi_three.qcf");
    struct C { const char* name; int line; const char* text; bool remove; std::string message; };
    const std::string tail = " for 3 experiments; the experiments cannot be moved until it lists one per experiment";
    const C cases[] = {
        {"NPATT flags", 1, "NPATT   3  1 1 <- Flags for patterns (1:refined, 0: excluded)", false,
         "the NPATT line has 2 entries" + tail},
        {"weights", 2, "W_PAT   0.500 0.500", false, "the W_PAT line has 2 entries" + tail},
        {"a per-pattern row missing", 8, "", true,
         "the row list under \"!Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Anm Int\" has 2 entries" + tail},
        {"a data file missing", 12, "", true, "the list of data files has 2 entries" + tail},
        {"a contributions row too short", 125, " 1 0", false, "the contributions row of phase 2 has 2 entries" + tail},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList ragged = lines;
        if (c.remove)
            ragged.removeAt(c.line);
        else
            ragged[c.line] = QString::fromLatin1(c.text);
        EXPECT_EQ(refusal([&] { mp::reorder_pattern(ragged, 3, 1); }), c.message);
        EXPECT_THROW(mp::reorder_pattern(ragged, 3, 1), InvalidRequestError);
    }
}

// ---- Removing ----

TEST(ExperimentRemove, MiddlePatternOfThree)
{
    // Pattern 3 becomes 2 everywhere, NPATT 2, weights renormalised, rows 1 0 1 become 1 1,
    // and a block that stood between two separators takes one of them with it.
    EXPECT_TRUE(same_lines(mp::remove_pattern(experiment_fixture("multi_three.qcf"), 2), experiment_fixture("multi_three-removed-2.qcf")));
}

TEST(ExperimentRemove, DownToOnePatternKeepsTheLayout)
{
    const QStringList out = mp::remove_pattern(experiment_fixture("multi_sc.qcf"), 1);
    EXPECT_TRUE(mp::is_multi_pattern_layout(out));
    EXPECT_EQ(out[1], "NPATT   1  1 <- Flags for patterns (1:refined, 0: excluded)");
    EXPECT_EQ(out[2], "W_PAT   1.000");
    EXPECT_EQ(out[6], "   1   0   0   0   0   0   0   0   0   0   0   0   0   1  !-> Patt#: 1");
    EXPECT_EQ(mp::_is_single_crystal(out, 1), true);
}

TEST(ExperimentRemove, DuplicateThenRemoveGivesTheConvertedFileBack)
{
    const QStringList classic = experiment_fixture("classic_cw.qcf");
    EXPECT_TRUE(same_lines(mp::remove_pattern(mp::duplicate_pattern(classic, 1), 2), experiment_fixture("classic_cw-multi.qcf")));
}

TEST(ExperimentRemove, Refusals)
{
    EXPECT_EQ(refusal([] { mp::remove_pattern(experiment_fixture("classic_cw-multi.qcf"), 1); }),
              "a refinement needs at least one experiment");
    EXPECT_EQ(refusal([] { mp::remove_pattern(experiment_fixture("classic_cw.qcf"), 1); }),
              "a refinement needs at least one experiment");
    EXPECT_EQ(refusal([] { mp::remove_pattern(experiment_fixture("multi_three.qcf"), 4); }), "no pattern number 4");
    EXPECT_THROW(mp::remove_pattern(with_split_phase(experiment_fixture("multi_three.qcf")), 2), InvalidRequestError);
}

// ---- Switching a phase for one pattern ----

TEST(ExperimentSwitch, OffAndOnAgain)
{
    const QStringList lines = experiment_fixture("multi_three.qcf");
    const QStringList off = mp::set_phase_pattern_active(lines, 1, 2, false);
    QStringList want = lines;
    want[75] = " 1 0 1";
    const int profile2 = experiment_line_of(want, "!-------> Profile Parameters for Pattern #  2 ----> Phase #   1");
    want.remove(profile2, 7);
    want.remove(experiment_line_of(want, "!Irf Npr Jtyp  for Pattern#  2"), 4);
    EXPECT_TRUE(same_lines(off, want));

    // On again: a copy of pattern 1's pair (Jtyp set to pattern 2's Job) and profile block,
    // between the blocks of patterns 1 and 3.
    QStringList again = lines;
    const int scale2 = experiment_line_of(again, "   1.8700       0.00000   0.00000   0.00000   0.00000   0.00000       0");
    again[scale2] = "  0.45210E-01   0.00000   0.00000   0.00000   0.00000   0.00000       0";
    again[scale2 + 1] = "    61.00000     0.000     0.000     0.000     0.000     0.000";
    EXPECT_TRUE(same_lines(mp::set_phase_pattern_active(off, 1, 2, true), again));
    // Nothing to do: the same lines.
    EXPECT_EQ(mp::set_phase_pattern_active(lines, 1, 2, true), lines);
}

TEST(ExperimentSwitch, SingleCrystalPatternGetsAFreshBlockWithThePhasesCell)
{
    EXPECT_TRUE(same_lines(mp::set_phase_pattern_active(experiment_fixture("multi_sc.qcf"), 2, 2, true), experiment_fixture("multi_sc-phase2-on.qcf")));
}

TEST(ExperimentSwitch, FreshSingleCrystalBlockStaysInsideItsPhase)
{
    // Phase 1 without any parameter block: the fresh block goes at the end of the phase,
    // before the banner that opens phase 2, and takes the default cell.
    QStringList lines = experiment_fixture("multi_sc.qcf");
    lines.remove(60, 22);
    lines.remove(49, 4);
    lines[44] = " 1 0";
    const QStringList out = mp::set_phase_pattern_active(lines, 1, 2, true);
    const int banner = experiment_line_of(out, "!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1:     9.10") - 1;
    EXPECT_EQ(out[banner], "!-------------------------------------------------------------------------------");
    EXPECT_EQ(out[banner - 15], "!-------> Scale, Extinction and  Cell Parameters for Pattern #  2");
    EXPECT_EQ(out[banner - 5], "   0.000000   0.000000   0.000000   0.000000   0.000000   0.000000");
    EXPECT_EQ(out[44], " 1 1");
    EXPECT_EQ(out[49], "!Irf Npr Jtyp  for Pattern#  2");
    EXPECT_EQ(out[50], "    4    0    1");
    EXPECT_EQ(out.size(), lines.size() + 4 + 15);
}

TEST(ExperimentSwitch, RefusedWhereBlocksAndFlagsWouldFallOutOfStep)
{
    const QStringList lines = experiment_fixture("multi_three.qcf");
    // No contributions row: neither flag nor blocks change.
    QStringList no_row = lines;
    no_row.remove(74, 2);
    EXPECT_EQ(mp::set_phase_pattern_active(no_row, 1, 2, false), no_row);
    // A row too short for the pattern.
    QStringList short_row = lines;
    short_row[125] = " 1 0";
    EXPECT_EQ(mp::set_phase_pattern_active(short_row, 2, 3, false), short_row);
    EXPECT_EQ(mp::set_phase_pattern_active(short_row, 2, 3, true), short_row);
    // A phase with no pair at all: nothing to copy starting values from.
    QStringList no_pairs = lines;
    no_pairs.remove(126, 8);
    no_pairs[125] = " 0 0 0";
    EXPECT_EQ(mp::set_phase_pattern_active(no_pairs, 2, 2, true), no_pairs);
    // Pairs but no profile block for a powder pattern: a pair alone would not be read right.
    QStringList no_profile = lines;
    const int profiles = experiment_line_of(no_profile, "!-------> Profile Parameters for Pattern #  1 ----> Phase #   2");
    no_profile.remove(profiles, 14);
    EXPECT_EQ(mp::set_phase_pattern_active(no_profile, 2, 2, true), no_profile);
    // A phase that does not exist.
    EXPECT_EQ(mp::set_phase_pattern_active(lines, 3, 1, false), lines);
}

// ---- A round trip ----

TEST(ExperimentRoundTrip, ConvertDuplicateCopyReorderRemove)
{
    // A classic X-ray file gets a second pattern as a duplicate, then a third from another
    // file; the third is moved to the front and the duplicate removed again. The result is
    // the two-pattern file one would write by hand: the copied pattern first, with codes of
    // its own, the original second.
    QStringList lines = experiment_fixture("classic_cw.qcf");
    lines = mp::duplicate_pattern(lines, 1);
    lines = mp::copy_pattern_into(experiment_fixture("multi_three.qcf"), 1, lines);
    lines = mp::reorder_pattern(lines, 3, 1);
    lines = mp::remove_pattern(lines, 3);
    EXPECT_TRUE(same_lines(lines, experiment_fixture("round_trip-result.qcf")));
}

// ---- A count no file can hold ----

TEST(ExperimentOperations, AnAbsurdPatternCountNeitherOverflowsNorSizesTheWork)
{
    // "NPATT 2147483647" once made the next pattern's number overflow, and a phase copied in
    // built a contributions flag for each of two thousand million patterns.
    const QStringList multi = experiment_fixture("multi_three.qcf");
    QStringList lines = multi;
    const int npatt = experiment_line_of(lines, "NPATT   3  1 1 1 <- Flags for patterns (1:refined, 0: excluded)");
    lines[npatt] = QStringLiteral("NPATT   2147483647  1 1 1 <- Flags for patterns (1:refined, 0: excluded)");
    const auto phase = edit_orvel::core::structure::phase_sections(multi)[1];
    const QStringList block = multi.mid(phase.header_line, phase.last_line - phase.header_line + 1);

    thread_clock::ThreadClock clock;
    const QStringList duplicated = mp::duplicate_pattern(lines, 2);
    const QStringList copied = mp::copy_pattern_into(multi, 1, lines);
    const QStringList adapted = mp::adapt_phase_block(block, lines);
    EXPECT_LT(clock.elapsed(), 5000);
    for (const QStringList* out : {&duplicated, &copied}) {
        const auto count = edit_orvel::core::patterns::declared_pattern_count(*out);
        ASSERT_TRUE(count.has_value());
        EXPECT_GT(*count, 0);
    }
    qsizetype longest = 0;
    for (const QString& line : adapted)
        longest = std::max(longest, line.size());
    EXPECT_LE(longest, 4 * lines.size());
}

} // namespace test_experiments
