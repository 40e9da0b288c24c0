// The section model: sections of both layouts, profile blocks, phase headers, Nph.
#include <gtest/gtest.h>

#include "fixture_lines.h"

#include "core/structure.h"

#include <vector>

namespace test_structure {

namespace st = edit_orvel::core::structure;

namespace {

using fixture_lines::L;

// Line numbers are zero-based and last is inclusive; a section without a body has last equal to
// header. The first body line is not stored, because expect_sections derives it as header + 1.
struct Expect {
    const char* kind;
    int header, last;
    const char* title;
};

// Compares the found sections with the expected ones in order, field by field, so a wrong order
// fails as well as a wrong range.
void expect_sections(const QStringList& lines, const std::vector<Expect>& expected)
{
    const QList<st::Section> got = st::find_sections(lines);
    // A size mismatch returns from this helper before got[k] can run past the end, but the calling
    // test goes on. The cast brings the unsigned vector size to the signed type that QList uses.
    ASSERT_EQ(got.size(), qsizetype(expected.size()));
    int k = 0;
    for (const Expect& e : expected) {
        // Failures are reported at lines of this helper, so the trace adds the index of the
        // section that differs.
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].kind.toStdString(), e.kind);
        EXPECT_EQ(got[k].header_line, e.header);
        EXPECT_EQ(got[k].first_line, e.header + 1);
        EXPECT_EQ(got[k].last_line, e.last);
        EXPECT_EQ(got[k].title.toStdString(), e.title);
        ++k;
    }
}

// A classic file cut to what the section model looks at.
const QStringList CLASSIC = L({
    "COMM test",                                              // 0
    "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut", // 1
    "   0   7   2   3   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1", // 2
    "!2Theta/TOF/E(Kev)   Background  for Pattern#  1",       // 3
    "   10.0  100.0  0.00",                                   // 4
    "",                                                       // 5
    "   90.0  120.0  0.00",                                   // 6
    "!",                                                      // 7
    "!  Excluded regions (LowT  HighT) for Pattern#  1",       // 8
    "   0.00  5.00",                                          // 9
    "!",                                                      // 10
    "!-------------------------------------------------------------------------------", // 11
    "!  Data for PHASE number:   1  ==> Current R_Bragg",     // 12
    "!-------------------------------------------------------------------------------", // 13
    "Quartz",                                                 // 14
    "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth",         // 15
    "!-------------------------------------------------------------------------------", // 16
    "!  Data for PHASE number:   2",                          // 17
    "!-------------------------------------------------------------------------------", // 18
    "Corundum",                                               // 19
    "!  Amplitudes of Symmetry Modes",                        // 20
    "A1  0.100  0.00",                                        // 21
    "!",                                                      // 22
    "after modes",                                            // 23
    "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot",             // 24
    "   10.0  90.0  1",                                       // 25
});

} // namespace

TEST(Sections, ClassicFile)
{
    expect_sections(CLASSIC, {
        {"background", 3, 6, "2Theta/TOF/E(Kev)   Background  for Pattern#  1"},
        {"excluded_regions", 8, 9, "Excluded regions (LowT  HighT) for Pattern#  1"},
        {"phase", 12, 16, "Phase 1 - Quartz"},
        {"phase", 17, 19, "Phase 2 - Corundum"},      // cut by the symmetry-modes block
        {"amplitudes_modes", 20, 21, "Amplitudes of Symmetry Modes"},
    });
}

// Headers join only when they stand directly together and repeat the same digits. The joined
// section starts at the first of them, so its first_line is 1, the second header. The digits are
// compared as written: "2" and "02" give two sections, and the title keeps "02". A phase with no
// name line gets the bare title "Phase 2".
TEST(Sections, RepeatedHeadersOfOnePhaseJoinOneSection)
{
    expect_sections(L({"!  Data for PHASE number:  1 ==> Pattern#1",
                       "!  Data for PHASE number:  1 ==> Pattern#2",
                       "Name1",
                       "!  Data for PHASE number:  1",   // a copy after the body: a phase of its own
                       "Name2",
                       "!  Data for PHASE number:  2",
                       "!  Data for PHASE number:  02"}), {
        {"phase", 0, 2, "Phase 1 - Name1"},
        {"phase", 3, 4, "Phase 1 - Name2"},
        {"phase", 5, 5, "Phase 2"},
        {"phase", 6, 6, "Phase 02"},
    });
}

// Without a named header, two adjacent banners open a phase that is numbered by its order in the
// file. The last banner of the run is the header line, so the name is the first body line: header
// 1 and name 2 in the first example. The restraints line ends that phase, and the indented pair
// after it opens nothing.
TEST(Sections, UnnamedPhaseStartsFromColumnOneBanners)
{
    expect_sections(L({"!-------", "!-------", "First", "!Set of 1 linear restraints",
                       " !-------", " !-------", "x"}), {
        {"phase", 1, 2, "Phase 1 - First"},
    });
    // A run of three banners gives one phase, not an empty one before it.
    expect_sections(L({"!-------", "!-------", "!-------", "Only"}), {
        {"phase", 2, 3, "Phase 1 - Only"},
    });
}

// The banners here belong to the decoration of the named header. If the run opened a phase of its
// own, an empty section would precede Quartz and shift the ordinals of the phases after it. The
// length of the run makes no difference, from two banners up to five.
TEST(Sections, BannerRunDirectlyAboveANamedPhaseHeaderOpensNoPhase)
{
    struct Case {
        const char* name;
        QStringList lines;
        std::vector<Expect> sections;
    };
    const Case cases[] = {
        {"pair", L({"COMM x", "!-------", "!-------", "!  Data for PHASE number:   1", "Quartz"}),
         {{"phase", 3, 4, "Phase 1 - Quartz"}}},
        {"three", L({"!-------", "!-------", "!-------", "!  Data for PHASE number:   1", "Quartz"}),
         {{"phase", 3, 4, "Phase 1 - Quartz"}}},
        {"five", L({"!-------", "!-------", "!-------", "!-------", "!-------", "! Data for PHASE number: 1", "Quartz"}),
         {{"phase", 5, 6, "Phase 1 - Quartz"}}},
        // Between two phases the run is the last lines of the phase above it.
        {"between phases", L({"! Data for PHASE number: 1", "First", "!-------", "!-------", "!-------",
                              "! Data for PHASE number: 2", "Second"}),
         {{"phase", 0, 4, "Phase 1 - First"}, {"phase", 5, 6, "Phase 2 - Second"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_sections(c.lines, c.sections);
    }

    // The phase below the run keeps ordinal 1, which its profile block names.
    const QList<st::ProfileSection> profiles = st::find_profile_sections(
        L({"!-------", "!-------", "!-------", "!  Data for PHASE number:   1", "Quartz",
           "!-------> Profile Parameters for Pattern # 1", "  0.1 0.2"}));
    // The profile heading names a pattern but no phase, so the number checked next has to come
    // from the phase section around the block.
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_EQ(profiles[0].phase, 1);
}

// A background block with no closing line extends to the last line of the file, blank lines
// included.
TEST(Sections, EmptyFileAndOpenBackgroundRunsToEnd)
{
    EXPECT_TRUE(st::find_sections({}).isEmpty());
    expect_sections(L({"!2Theta background", "1 2 3", "", "4 5 6"}), {{"background", 0, 3, "2Theta background"}});
    expect_sections(L({"!!!", "x"}), {});
    // The lone "!" closes the block at once, so last_line stays at header 0 while first_line is 1.
    // That reversed range is what an empty section looks like.
    expect_sections(L({"!Excluded regions", "!"}), {{"excluded_regions", 0, 0, "Excluded regions"}});
    EXPECT_TRUE(st::find_sections(L({"!Excluded regions", "!"}))[0].is_empty());
}

TEST(PhaseHeaders, RepeatsWithSameDigits)
{
    const QStringList lines = L({"x", "! Data for PHASE number: 3", "!Data for PHASE number:3 p2",
                                 "!Data for PHASE number: 4", "!Data for PHASE number: 3"});
    EXPECT_EQ(st::phase_header_lines(lines, 1), (QList<int>{1, 2}));
    EXPECT_EQ(st::phase_header_lines(lines, 0), (QList<int>{0}));
}

TEST(ProfileSections, PhaseFromHeaderOrContainingPhase)
{
    const QStringList lines = L({
        "!-------> Profile Parameters for Pattern # 1",            // 0: outside any phase
        "a",
        "!  Data for PHASE number:   1",                           // 2
        "Name",
        "!-------> Profile Parameters for Pattern # 2",            // 4: inside phase 1
        "b",
        "  !------",                                               // 6: indented banner closes
        "!-------> Profile Parameters for Pattern # 1 ----> Phase # 2", // 7
        "!  Data for PHASE number:   2",                           // 8: does not close
        "c",
        "!-------> Scale, Extinction and Cell Parameters for Pattern #  1", // 10 closes
        "!-> Profile Parameters for Pattern 3",                     // 11
        "d",
        "!  2Th1/TOF1 2Th2/TOF2",                                  // 13 closes
        "!->Profile Parameters for Pattern#4",                      // 14
        "e",
    });
    const QList<st::ProfileSection> got = st::find_profile_sections(lines);
    struct E { int pattern, phase, header, last; };
    // Each row holds pattern, phase, header and last line. The first block, {1, 0, 0, 3}, runs
    // past the phase header at 2 and ends only before the next profile heading at 4. Its phase is
    // still 0, since the phase is judged at the line where the block starts.
    const E expected[] = {{1, 0, 0, 3}, {2, 1, 4, 5}, {1, 2, 7, 9}, {3, 2, 11, 12}, {4, 0, 14, 15}};
    // The loop below indexes five entries on both sides, so the size has to be settled first.
    ASSERT_EQ(got.size(), 5);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].pattern, expected[k].pattern);
        EXPECT_EQ(got[k].phase, expected[k].phase);
        EXPECT_EQ(got[k].header_line, expected[k].header);
        EXPECT_EQ(got[k].first_line, expected[k].header + 1);
        EXPECT_EQ(got[k].last_line, expected[k].last);
        EXPECT_EQ(got[k].kind, QStringLiteral("profile_parameters"));
    }
    EXPECT_EQ(got[1].title, QStringLiteral("Pattern 2 profile parameters"));
}

// The count is the value in the same position as the name Nph, on the line after the names. In
// CLASSIC that is the third value of "0 7 2", giving 2. A leading plus sign is accepted, so "+3"
// reads as 3.
TEST(DeclaredPhaseCount, Cases)
{
    EXPECT_EQ(st::declared_phase_count(CLASSIC), 2);
    EXPECT_EQ(st::declared_phase_count(L({"!Job Nph"})), std::nullopt);            // header is last line
    EXPECT_EQ(st::declared_phase_count(L({"!Job Nph", "0 x"})), std::nullopt);      // not an integer
    EXPECT_EQ(st::declared_phase_count(L({"!Job Nph", "0", "!!Nph", "5"})), 5);     // short row: search on
    EXPECT_EQ(st::declared_phase_count(L({"!Job nph", "0 4"})), std::nullopt);      // case matters
    EXPECT_EQ(st::declared_phase_count(L({"!Nph Npatt", "  +3 1"})), 3);
}

} // namespace test_structure
