// The multi-pattern layout: rows, blocks and weights; conversion from the classic layout;
// adapting a phase block to another file.
#include <gtest/gtest.h>

#include "core/multipattern.h"
#include "core/structure.h"
#include "core/text.h"
#include "fixture_lines.h"

namespace test_multipattern {

namespace mp = edit_orvel::core::multipattern;
using fixture_lines::L;
using fixture_lines::read_fixture;
using fixture_lines::same_lines;

namespace {

// Cuts one phase out of a file, from its header line through its last line inclusive. The ordinal
// counts from 1 in the order phase_sections() lists the phases, and it is not checked, so a test
// must ask for a phase its fixture really has.
QStringList phase_block(const QStringList& lines, int ordinal)
{
    const auto phases = edit_orvel::core::structure::phase_sections(lines);
    const auto& s = phases[ordinal - 1];
    return lines.mid(s.header_line, s.last_line - s.header_line + 1);
}

// Runs f and turns a FormatError into its message, so a test can compare the whole wording. When f
// returns normally the answer is "no refusal", which then shows up as the actual value in the
// failed comparison. An exception of another type passes through to gtest.
template <typename F>
std::string refusal(F&& f)
{
    try {
        f();
    } catch (const edit_orvel::core::FormatError& e) {
        return e.message().toStdString();
    }
    return "no refusal";
}

} // namespace

// ---- Reading the layout ----

TEST(MultiPatternLayout, TellsTheLayoutsApart)
{
    const QStringList classic = read_fixture("multipattern/classic_cw.qcf");
    EXPECT_FALSE(mp::is_multi_pattern_layout(classic));
    // On a classic file the queries answer with empty lists rather than throwing, so callers may
    // ask before they know the layout.
    EXPECT_TRUE(mp::pattern_rows(classic, 1).isEmpty());
    EXPECT_TRUE(mp::weights(classic).isEmpty());
    // The NPATT line decides the layout, not the number of patterns: a count of 1 with nothing
    // else in the file is already multi-pattern.
    EXPECT_TRUE(mp::is_multi_pattern_layout(L({"NPATT 1"})));

    // The classic main row is no per-pattern header row; the classic second row is one.
    EXPECT_FALSE(mp::is_per_pattern_header(classic[2]));
    EXPECT_TRUE(mp::is_per_pattern_header(classic[5]));
}

TEST(MultiPatternLayout, WeightsAreNormalised)
{
    // Each value is divided by the sum: 1 and 3 give 1/4 and 3/4. A sum of zero cannot be divided
    // by, so 0 and 0 become equal shares, and so do "abc" and -1. A negative weight alone is no
    // obstacle: 2 and -1 add up to 1 and stay as they are. The last case writes three weights over
    // a row of two, in a file that declares two patterns, so the count is not checked against
    // either.
    struct C { QStringList values; const char* line; };
    const C cases[] = {
        {{"1", "3"}, "W_PAT   0.250 0.750"},
        {{"0", "0"}, "W_PAT   0.500 0.500"},
        {{"abc", "-1"}, "W_PAT   0.500 0.500"},
        {{"2", "-1"}, "W_PAT   2.000 -1.000"},
        {{"1", "1", "1"}, "W_PAT   0.333 0.333 0.333"},
    };
    const QStringList lines = L({"NPATT 2", "   W_PAT   1.0 1.0"});
    for (const C& c : cases) {
        SCOPED_TRACE(c.line);
        // The indentation goes, the spacing after the keyword stays.
        EXPECT_EQ(mp::set_weights(lines, c.values)[1].toStdString(), c.line);
    }
    // Nothing to write and nowhere to write both leave the file as it was: an empty list does not
    // blank the row, and a missing W_PAT row is not created.
    EXPECT_EQ(mp::set_weights(lines, QStringList{}), lines);
    EXPECT_EQ(mp::set_weights(L({"NPATT 2"}), QStringList{"1"}), L({"NPATT 2"}));
    // weights() hands back the row's own text, not numbers and not normalised shares;
    // _renormalise_weights() takes those same values and rewrites the row, 1.0 of 2.0 becoming
    // 0.500.
    EXPECT_EQ(mp::weights(lines), (QStringList{"1.0", "1.0"}));
    EXPECT_EQ(mp::_renormalise_weights(lines)[1], "W_PAT   0.500 0.500");
}

// A pattern's row is found by its position under a per-pattern header. The third row has no
// "Patt#" label on purpose: it still has to count as pattern 3.
TEST(MultiPatternLayout, PerPatternRows)
{
    const QStringList lines = L({
        "NPATT 3",
        "!Job Npr Nba Nex",
        "   0   7   2  !-> Patt#: 1",
        "   1   7   3   0  !-> Patt#: 2",
        "  -1   5   0   1",
        "!",
        "!Ipr Ppl Ioc",
        "   0   0   1",
        "",
        "   9   9   9",
    });
    const auto second = mp::pattern_rows(lines, 2);
    ASSERT_EQ(second.size(), 1);   // the "!Ipr" header has one row only: a blank line ends it
    EXPECT_EQ(second[0].header_line, 1);
    EXPECT_EQ(second[0].rows, (QList<int>{2, 3, 4}));
    EXPECT_EQ(second[0].values.value("Nba"), "3");
    const auto first = mp::pattern_rows(lines, 1);
    ASSERT_EQ(first.size(), 2);
    // A column without a token is left out of the map rather than given an empty or zero value, so
    // a caller must check for the name before using it.
    EXPECT_FALSE(first[0].values.contains("Nex"));   // the row is one token short
    EXPECT_EQ(first[1].values.value("Ioc"), "1");
    EXPECT_TRUE(mp::pattern_rows(lines, 4).isEmpty());
    // The job comes from the unlabelled third row; a pattern beyond the last row gives no value
    // instead of a default.
    EXPECT_EQ(mp::_job_of(lines, 3), "-1");
    EXPECT_EQ(mp::_job_of(lines, 4), std::nullopt);
}

TEST(MultiPatternLayout, BlocksAboveThePhases)
{
    // The numbers at the right are the line indexes the expectations below refer to; renumber them
    // when inserting a row.
    const QStringList lines = L({
        "NPATT 2",                                         // 0
        "!  Zero    Code  ->Patt# 1",                      // 1
        "  0.0  0.00",                                     // 2
        "  0.0  0.00",                                     // 3
        "",                                                // 4
        "  0.0  0.00",                                     // 5
        "!  Zero    Code  -> Patt#: 2",                    // 6
        "  0.0  0.00",                                     // 7
        "!  unlabelled continuation",                      // 8
        "  1.0  2.0",                                      // 9
        "!2Theta/TOF/E(Kev)   Background  for Pattern#  1",// 10
        "  10.0  100.0  0.00",                             // 11
        "!-------------------------------------------------------------------------------", // 12
        "!  Data for PHASE number:   1",                   // 13
    });
    const auto blocks = mp::header_region_blocks(lines);
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0], (mp::Block{1, 1, 5, "!  Zero    Code  ->Patt# #", std::nullopt}));
    EXPECT_EQ(blocks[1].last, 7);   // the unlabelled "!" line ends it
    EXPECT_EQ(blocks[2].last, 11);
    // The continuation rows after a labelled block belong to that block's pattern.
    EXPECT_EQ(mp::pattern_global_regions(lines, 2), (QList<std::pair<int, int>>{{6, 10}}));
    EXPECT_EQ(mp::pattern_global_regions(lines, 1), (QList<std::pair<int, int>>{{1, 6}, {10, 13}}));

    // The key drops the outer blanks and the pattern number but keeps the inner spacing, so the
    // same heading written for pattern 1 and pattern 5 gives one key.
    EXPECT_EQ(mp::_block_key("  !2Theta/TOF/E(Kev)   Background  for Pattern#  5 "),
              "!2Theta/TOF/E(Kev)   Background  for Pattern#  #");
    // Each helper changes one number and leaves the rest of the heading alone. The new number may
    // be longer or shorter than the old: 1 becomes 12 here, and below phase 10 becomes 9 while
    // pattern 1 stays.
    EXPECT_EQ(mp::_renumbered("!     Thmin  Sent0  -> Patt#: 1", 12), "!     Thmin  Sent0  -> Patt#: 12");
    EXPECT_EQ(mp::_rephased("!-------> Profile Parameters for Pattern #  1 ----> Phase #   10", 9),
              "!-------> Profile Parameters for Pattern #  1 ----> Phase #   9");
}

TEST(MultiPatternLayout, BlocksInsideThePhasesAndTheirIrfAndNpr)
{
    const QStringList lines = read_fixture("multipattern/multi_three.qcf");
    const auto phase2 = mp::phase_pattern_blocks(lines, 2);
    ASSERT_EQ(phase2.size(), 4);   // the repeated phase headers naming patterns are no blocks
    EXPECT_EQ(phase2[0].number, 1);
    EXPECT_EQ(phase2[0].phase, 2);
    EXPECT_EQ(phase2[3].number, 3);
    // The last pair stops before the blank-free "!" line; none runs into the space group.
    EXPECT_EQ(phase2[3].last, phase2[3].first + 1);
    // Without a phase argument the blocks of all phases come back together; the four of phase 2
    // are among these ten.
    EXPECT_EQ(mp::phase_pattern_blocks(lines).size(), 10);

    EXPECT_EQ(mp::phase_pattern_npr(lines, 1, 2), 7);
    EXPECT_EQ(mp::phase_pattern_irf(lines, 1, 2), 0);
    EXPECT_EQ(mp::phase_pattern_npr(lines, 2, 2), std::nullopt);   // not refined against pattern 2
    QStringList seven = lines;
    // The block's first line is its heading, so the values stand one line below it.
    const int row = mp::phase_pattern_irf_block(lines, 1, 2)->first + 1;
    // "7.0" is not accepted as a whole number: the Npr is reported as absent rather than rounded
    // or cut to 7.
    seven[row] = "    0  7.0    1";
    EXPECT_EQ(mp::phase_pattern_npr(seven, 1, 2), std::nullopt);
    // Writing 10 eats one of the four blanks before the 7: the row keeps its length.
    const QStringList ten = mp::write_phase_pattern_npr(lines, 1, 2, 10);
    EXPECT_EQ(ten[row], "    0   10    1");
    // Where that pair has no block, writing leaves the lines unchanged and does not add one.
    EXPECT_EQ(mp::write_phase_pattern_npr(lines, 2, 2, 10), lines);

    EXPECT_FALSE(mp::_is_single_crystal(lines, 1));
    EXPECT_EQ(mp::_job_of(lines, 2), "1");
}

// ---- Conversion ----

TEST(MultiPatternConversion, ClassicFileBecomesOnePatternFile)
{
    const QStringList classic = read_fixture("multipattern/classic_cw.qcf");
    EXPECT_TRUE(same_lines(mp::to_multi_pattern(classic), read_fixture("multipattern/classic_cw-multi.qcf")));
}

TEST(MultiPatternConversion, TwoPhasesWithAnOptionalRow)
{
    const QStringList classic = read_fixture("multipattern/classic_two_phases.qcf");
    EXPECT_TRUE(same_lines(mp::to_multi_pattern(classic), read_fixture("multipattern/classic_two_phases-multi.qcf")));
}

TEST(MultiPatternConversion, MultiPatternFileComesBackUnchanged)
{
    const QStringList multi = read_fixture("multipattern/multi_three.qcf");
    EXPECT_EQ(mp::to_multi_pattern(multi), multi);
    // A converted phase row (no Npr column) is not converted a second time.
    const QStringList once = mp::to_multi_pattern(read_fixture("multipattern/classic_cw.qcf"));
    // to_multi_pattern() hands a multi-pattern file back as it is, so the phase step is called
    // directly here to test its own check.
    EXPECT_EQ(mp::_convert_phases(once, "0"), once);
}

// The refusals quote the full list of expected names, so a change to the tabled columns has to be
// made in these messages too.
TEST(MultiPatternConversion, RefusesHeaderRowsItDoesNotKnow)
{
    const QString main_message =
        "this file's main header row isn't the one this converter knows how to split (expected: Job Npr Nph Nba Nex Nsc "
        "Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut)";
    const QString second_message =
        "this file's second header row isn't the one this converter knows how to split (expected: Ipr Ppl Ioc Mat Qcf "
        "Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana)";
    const QStringList classic = read_fixture("multipattern/classic_cw.qcf");

    // The header names are right here; only the count is wrong, 18 values under 19 names. A
    // missing value would shift the later ones into the wrong columns when the row is split.
    QStringList short_row = classic;   // 18 values under the main row
    short_row[3] = "   0   7   1   4   1   0   0   0   0   0   0   0   0   0   0   0   0   0";
    QStringList neither = short_row;
    neither[5] = "!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 Nre Prf Ins Rpa Sym Hkl Fou Sho Ana";
    // The ninth name differs while the values are untouched, so it is the names that are compared
    // and not merely how many there are.
    QStringList other_nli = classic;   // another name in the NLI column
    other_nli[5] = "!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 Nre Prf Ins Rpa Sym Hkl Fou Sho Ana";
    struct C { const char* name; QStringList lines; QString message; };
    const C cases[] = {
        {"main row too short", short_row, main_message},
        {"main row first, also when both fail", neither, main_message},
        {"second row with another name", other_nli, second_message},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { mp::to_multi_pattern(c.lines); }), c.message.toStdString());
    }
    // refusal() matches any FormatError, so the more specific type is checked separately.
    EXPECT_THROW(mp::to_multi_pattern(short_row), mp::UnsupportedLayout);

    // The second row above the main row leaves no span between them to replace.
    QStringList swapped = classic;
    // Each header moves together with the line below it, so both pairs stay well formed and only
    // their order can cause the refusal.
    swapped.swapItemsAt(2, 5);
    swapped.swapItemsAt(3, 6);
    EXPECT_EQ(refusal([&] { mp::to_multi_pattern(swapped); }),
              "this file's second header row stands above its main header row; the converter expects the main row "
              "first");
}

TEST(MultiPatternConversion, LetterCaseDataFileAndRangeVariants)
{
    // Header rows in any letter case, written with the names as tabled; no "DAT-file:"
    // comment gives the placeholder; a time-of-flight range row is split its own way.
    const QStringList lines = L({
        "COMM tof",
        "!job npr nph nba nex nsc nor dum iwg ilo ias res ste nre cry uni cor opt aut",
        "  -1   9   0   2   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1",
        "!IPR PPL IOC MAT QCF LS1 LS2 LS3 NLI PRF INS RPA SYM HKL FOU SHO ANA",
        "   0   0   1   0   1   0   0   0   0   3  10   1   1   0   0   0   0",
        "!NCY  Eps  R_at  R_an  R_pr  R_gl    TOF-min     <Step>      TOF-max",
        "  10  0.10  1.00  1.00  1.00  1.00  12345678.0  5.0000001  123456789012.5",
    });
    // No value of the split rows is lost. The 19 of the main row divide into 7 shared and 12
    // per-pattern ones, with Anm and Int added as 0; the 17 of the second row divide into 6 and
    // 11. The range row splits after R_gl, six values and three. Ins, for example, is 10 in the
    // old row and lands under the same name in the per-pattern row.
    const QStringList out = mp::to_multi_pattern(lines);
    EXPECT_TRUE(same_lines(out, L({
        "COMM tof",
        "NPATT      1       1 <- Flags for patterns (1:refined, 0: excluded)",
        "W_PAT   1.000",
        "!Nph Dum Ias Nre Cry Opt Aut",
        "   0   0   0   0   0   0   1",
        "!Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Anm Int",
        "  -1   9   2   0   0   0   0   0   0   0   0   0   0   0  !-> Patt#: 1",
        "!",
        "!File names of data(patterns) files",
        "data.dat",
        "!",
        "!Mat Qcf NLI Rpa Sym Sho",
        "   0   1   0   1   1   0",
        "!Ipr Ppl Ioc Ls1 Ls2 Ls3 Prf Ins Hkl Fou Ana",
        "   0   0   1   0   0   0   3  10   0   0   0  !-> Patt#: 1",
        "!NCY Eps R_at R_an R_pr R_gl",
        "         10       0.10       1.00       1.00       1.00       1.00",
        "!    TOF-min      <Step>       TOF-max  -> Patt#: 1",
        // Values as wide as their 11-character field keep one blank before them.
        " 12345678.0  5.0000001 123456789012.5",
    })));
}

TEST(MultiPatternConversion, RefusesAPhaseSplitByAnotherBlock)
{
    QStringList lines = read_fixture("multipattern/classic_cw.qcf");
    // Despite its name this is the index of the profile heading. The three inserts at rising
    // offsets put the foreign block directly above it in reading order, leaving the profile part
    // of phase 1 behind that block.
    const int atoms = int(lines.indexOf("!-------> Profile Parameters for Pattern #  1"));
    lines.insert(atoms, "! Amplitudes of Symmetry Modes");
    lines.insert(atoms + 1, "A1  0.010  0.00");
    lines.insert(atoms + 2, "!");
    EXPECT_EQ(refusal([&] { mp::to_multi_pattern(lines); }),
              "phase 1 is split in two by the block \"! Amplitudes of Symmetry Modes\" inside it, so the converter "
              "cannot tell which lines after that block belong to the phase");
    EXPECT_EQ(mp::find_split_phase(lines)->phase, 1);
    // A multi-pattern file has further headings inside its phases, and these must not count as a
    // split.
    EXPECT_EQ(mp::find_split_phase(read_fixture("multipattern/multi_three.qcf")), std::nullopt);
}

// ---- Adapting a phase block ----

TEST(MultiPatternAdapt, UnchangedWhereTheLayoutsAgree)
{
    const QStringList classic = read_fixture("multipattern/classic_two_phases.qcf");
    const QStringList multi = read_fixture("multipattern/multi_three.qcf");
    const QStringList classic_phase = phase_block(classic, 2);
    const QStringList multi_phase = phase_block(multi, 2);
    EXPECT_FALSE(mp::phase_block_is_multi_pattern(classic_phase));
    EXPECT_TRUE(mp::phase_block_is_multi_pattern(multi_phase));
    // Phase 2 goes into another file and comes back with its heading untouched: where the layouts
    // agree, the phase is not renumbered here.
    EXPECT_EQ(mp::adapt_phase_block(classic_phase, read_fixture("multipattern/classic_cw.qcf")), classic_phase);
    // With "1" and true passed the block keeps its sets for patterns 1 and 3. The next test gives
    // the same block and target without them, and only one set remains.
    EXPECT_EQ(mp::adapt_phase_block(multi_phase, multi, "1", true), multi_phase);
}

TEST(MultiPatternAdapt, IntoAnotherMultiPatternFileOneSetRemains)
{
    // Phase 2 flags patterns 1 and 3 of three; in a target of 3 patterns it contributes to
    // the first only, and carries that pattern's pair and profile block alone.
    const QStringList multi = read_fixture("multipattern/multi_three.qcf");
    const QStringList block = phase_block(multi, 2);
    const QStringList out = mp::adapt_phase_block(block, multi);
    EXPECT_TRUE(same_lines(out, read_fixture("multipattern/phase2-into-three.qcf")));

    // Twelve patterns: the count fills its two columns and eleven zeros follow the one.
    QStringList twelve = multi;
    // Only the target's NPATT line changes, so the twelve flags written below can come from
    // nowhere but there; the block itself still has three.
    twelve[1] = "NPATT  12" + QString("  1").repeated(12);
    const QStringList wide = mp::adapt_phase_block(block, twelve);
    EXPECT_EQ(wide[7], "!Contributions (0/1) of this phase to the 12 patterns");
    EXPECT_EQ(wide[8], " 1 0 0 0 0 0 0 0 0 0 0 0");

    // A phase whose first contributing pattern is 3 keeps pattern 3's set, renumbered to 1.
    QStringList late = block;
    late[8] = " 0 0 1";
    const QStringList third = mp::adapt_phase_block(late, multi);
    EXPECT_EQ(third[9], "!Irf Npr Jtyp  for Pattern#  1");
    EXPECT_EQ(third[10], "    0    7    1");
    EXPECT_TRUE(third.contains("!-------> Profile Parameters for Pattern #  1 ----> Phase #   2"));
    // The heading says pattern 1 whichever set was kept, so a value has to tell them apart: the
    // row with 0.00900 must survive and the one with 0.01200 must go.
    EXPECT_TRUE(third.contains("  0.00900       0.00000   0.00000   0.00000   0.00000   0.00000       0"));
    EXPECT_FALSE(third.contains("  0.01200       0.00000   0.00000   0.00000   0.00000   0.00000       0"));
}

TEST(MultiPatternAdapt, ClassicPhaseIntoAMultiPatternFile)
{
    const QStringList classic = read_fixture("multipattern/classic_two_phases.qcf");
    QStringList two = read_fixture("multipattern/multi_three.qcf");
    two[1] = "NPATT   2  1 1";
    // The "0" passed here is the value that stands under Jtyp in the result, while Npr 5 moves
    // over from the classic phase row.
    const QStringList out = mp::adapt_phase_block(phase_block(classic, 1), two, "0");
    const QStringList want = L({
        "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     5.02",
        "!-------------------------------------------------------------------------------",
        "Al2O3",
        "!",
        "!Nat Dis Ang Jbt Isy Str Furth ATZ Nvk More",
        "   2   0   0   0   0   0   0       611.6934   0    0",
        "!Contributions (0/1) of this phase to the  2 patterns",
        " 1 0",
        "!Irf Npr Jtyp  for Pattern#  1",
        "    0    5    0",
        "! Pr1    Pr2    Pr3    Brind    Rmua    Rmub    Rmuc     for Pattern#  1",
        "    0.0    0.0    1.0  1.000  0.000  0.000  0.000",
    });
    EXPECT_TRUE(same_lines(out.mid(0, want.size()), want));
    // The rows beyond the compared opening are checked by count only. Six are new: a heading and a
    // row each for the contributions, for Irf Npr Jtyp, and for Pr1 to Rmuc.
    EXPECT_EQ(out.size(), phase_block(classic, 1).size() + 6);
}

TEST(MultiPatternAdapt, MultiPatternPhaseIntoAClassicFile)
{
    // Flags 0 1 1: the classic rows take pattern 2's values; its profile block stays and
    // names pattern 1; pattern 3's is gone.
    const QStringList multi = read_fixture("multipattern/multi_three.qcf");
    QStringList block = phase_block(multi, 1);
    block[9] = " 0 1 1";
    block[15] = "    2    5    3";
    block[17] = "    0.1    0.2    0.9  1.000  0.000  0.000  0.000";
    // More is set to 1 to go with the optional Jvi row inserted below it.
    block[7] = "   2   0   0   0   0   0   0        0.00000   0    1";
    block.insert(8, "!Jvi Jdi Hel Sol Mom Ter N_Domains");
    block.insert(9, "   0   0   0   0   0   0   2");
    const QStringList out = mp::adapt_phase_block(block, read_fixture("multipattern/classic_cw.qcf"));
    EXPECT_TRUE(same_lines(out, read_fixture("multipattern/phase1-into-classic.qcf")));

    // All flags off: pattern 1's values and profile block.
    QStringList off = phase_block(multi, 1);
    off[9] = " 0 0 0";
    const QStringList first = mp::adapt_phase_block(off, read_fixture("multipattern/classic_cw.qcf"));
    EXPECT_EQ(first[6], "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth ATZ Nvk Npr More");
    // Whole numbers are set 7 wide, but 0.00000 is itself 7 characters long, so its field grows to
    // 8 to keep one blank before it.
    EXPECT_EQ(first[7], "      2      0      0    0.0    0.0    1.0      0      0      0      0      0 0.00000      0      7      0");
    EXPECT_TRUE(first.contains("!-------> Profile Parameters for Pattern #  1 ----> Phase #   1"));
    EXPECT_TRUE(first.contains("  0.45210E-01   0.00000   0.00000   0.00000   0.00000   0.00000       0"));
    EXPECT_FALSE(first.contains("   1.8700       0.00000   0.00000   0.00000   0.00000   0.00000       0"));
}

TEST(MultiPatternAdapt, ClassicValuesMatchNamesLooselyAndNeverFuse)
{
    // PR1, BRIND and "RMUA." must still find Pr1, Brind and RMua, whatever their case or trailing
    // dot. There is no contributions row, so pattern 1's values are used.
    const QStringList block = L({
        "!  Data for PHASE number:   1",
        "!Nat Dis Ang Jbt Isy Str Furth ATZ Nvk More",
        "   2   0   0   0   0   0   0  1234567.89012   0    1",
        "!Jvi Jdi Hel Sol Mom Ter N_Domains",
        "   0   0   0   0   0   0   0",
        "!Irf Npr Jtyp  for Pattern#  1",
        "    0    7    1",
        "! PR1    Pr2    Pr3    BRIND    RMUA.    Rmub    Rmuc     for Pattern#  1",
        "    0.5    0.0    1.0  0.900  0.100  0.000  0.000",
        "Si",
    });
    // A target without an NPATT line counts as classic, and one COMM line is enough. Ten lines
    // become six: the two pairs of pattern rows vanish, Pr1 to Pr3, Irf and Npr going into the
    // phase row and Brind to Jtyp into the optional one.
    const QStringList out = mp::adapt_phase_block(block, L({"COMM classic"}));
    EXPECT_TRUE(same_lines(out, L({
        "!  Data for PHASE number:   1",
        "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth ATZ Nvk Npr More",
        // The 13-character ATZ takes a field of 14: one blank before it.
        "      2      0      0    0.5    0.0    1.0      0      0      0      0      0 1234567.89012      0      7      1",
        "!Jvi Jdi Hel Sol Mom Ter Brind RMua RMub RMuc Jtyp Nsp_Ref Ph_Shift N_Domains",
        "      0      0      0      0      0      0  0.900  0.100  0.000  0.000      1      0      0      0",
        "Si",
    })));
}

TEST(MultiPatternAdapt, PhaseOpenedByABannerIsConverted)
{
    // There is no "Data for PHASE number" line here; the phase opens with a rule and its name, and
    // conversion must find the Nat row all the same. With no optional row to read, Brind becomes
    // 1.000 and the three Rmu values 0.000. ATZ keeps its four decimals and is set 15 wide.
    const QStringList block = L({
        "!-------------------------------------------------------------------------------",
        "Quartz",
        "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth       ATZ    Nvk Npr More",
        "   3   0   0 0.0 0.0 1.0   0   0   0   0   0       0.0000   0   7   0",
    });
    QStringList target = read_fixture("multipattern/multi_three.qcf");
    const QStringList out = mp::adapt_phase_block(block, target, "0");
    EXPECT_TRUE(same_lines(out, L({
        "!-------------------------------------------------------------------------------",
        "Quartz",
        "!Nat Dis Ang Jbt Isy Str Furth ATZ Nvk More",
        "   3   0   0   0   0   0   0         0.0000   0    0",
        "!Contributions (0/1) of this phase to the  3 patterns",
        " 1 0 0",
        "!Irf Npr Jtyp  for Pattern#  1",
        "    0    7    0",
        "! Pr1    Pr2    Pr3    Brind    Rmua    Rmub    Rmuc     for Pattern#  1",
        "    0.0    0.0    1.0  1.000  0.000  0.000  0.000",
    })));
}

} // namespace test_multipattern
