// Statistics stamped into a control file: reading them, telling a half-rewritten file,
// comparing two states and removing the stored Chi2.
#include "core/statistics.h"

#include "fixture_lines.h"

#include <gtest/gtest.h>

namespace test_statistics {

using namespace edit_orvel::core::statistics;
using fixture_lines::L;

namespace {

// The figure is taken from a comment line that carries the "(Bragg contrib.)" wording.
// Indentation, letter case and spacing may vary, as the second case shows. A line whose value is
// asterisks does not end the search: the next matching line supplies 3.5. Once a number is found,
// later ones are ignored, so 2 wins over 3.
TEST(Statistics, GlobalChi2IsTheFirstGlobalLineWithANumber)
{
    const struct {
        const char* name;
        QStringList lines;
        // An empty optional stands for "no figure", which keeps a missing or NaN value distinct
        // from a real 0.
        std::optional<double> expected;
    } cases[] = {
        {"the usual second line", L({"COMM x", "! Current global Chi2 (Bragg contrib.) =      11.02"}), 11.02},
        {"asterisks, then a later number", L({"! Current global Chi2 (Bragg contrib.) = ********", "  ! current GLOBAL chi2(bragg contrib.)=3.5"}), 3.5},
        {"the first number wins", L({"! Current global Chi2 (Bragg contrib.) = 2", "! Current global Chi2 (Bragg contrib.) = 3"}), 2.0},
        {"NaN is no figure", L({"! Current global Chi2 (Bragg contrib.) = nan"}), std::nullopt},
        {"not a comment", L({"Current global Chi2 (Bragg contrib.) = 4"}), std::nullopt},
        {"another kind of Chi2", L({"! Current global Chi2 = 4"}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.lines).global_chi2, c.expected);
    }
}

// The expected entries are written in the order phase, pattern, R_Bragg, Chi2, magnetic R-factor.
// A header that names no pattern counts as pattern 1, so phase 3 is expected as {3, 1, 5.5}. A
// value printed as asterisks leaves only its own field empty; the entry itself remains, with its
// phase and pattern numbers.
TEST(Statistics, PhaseHeadersGiveOneEntryEach)
{
    const struct {
        const char* line;
        PhaseStatistic expected;
    } cases[] = {
        {"!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  2:   4.7021", {1, 2, 4.7021, std::nullopt, std::nullopt}},
        {"!  Data for PHASE number:   3  ==> Current R_Bragg:   5.5", {3, 1, 5.5, std::nullopt, std::nullopt}},
        {"!  Data for PHASE number:   1  ==> Current Chi2 for Pattern#  1:  12.0", {1, 1, std::nullopt, 12.0, std::nullopt}},
        {"!  Data for PHASE number:   2  ===> Current R_Bragg for Pattern # 1:  7.4  Magnetic R-Factor:  9.25",
         {2, 1, 7.4, std::nullopt, 9.25}},
        {"!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1:  7.4  Magnetic R-Factor: ********",
         {2, 1, 7.4, std::nullopt, std::nullopt}},
        {"!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1: ******", {2, 1, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Statistics stats = read(L({c.line}));
        // This stops the test before phases[0] is indexed on an empty list. A fatal failure leaves
        // the whole test, so the cases after it are not run.
        ASSERT_EQ(stats.phases.size(), 1);
        EXPECT_EQ(stats.phases[0], c.expected);
    }
    // A header never stamped carries no statistics.
    EXPECT_TRUE(read(L({"!  Data for PHASE number:   1", "!  Data for PHASE number: 1 => Current R_Bragg: 3"})).is_empty());
}

// Entries are kept per pair of phase and pattern, so phase 1 appears twice and the three headers
// give three entries. The file still counts as complete because Nph is 2 and the headers name two
// different phases.
TEST(Statistics, MultiPatternRepeatsArePerPatternAndForPhaseFindsThem)
{
    const Statistics stats = read(L({
        "COMM two patterns",
        "! Current global Chi2 (Bragg contrib.) =       4.97",
        "!Nph Dum Ias",
        "   2   0   0",
        "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     5.02",
        "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  2:     6.10",
        "!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1:     7.40",
    }));
    EXPECT_EQ(stats.global_chi2, 4.97);
    ASSERT_EQ(stats.phases.size(), 3);
    EXPECT_EQ(stats.for_phase(1, 2)->r_bragg, 6.10);
    // With the pattern left out, the lookup finds the entry for pattern 1.
    EXPECT_EQ(stats.for_phase(2)->r_bragg, 7.40);
    EXPECT_FALSE(stats.for_phase(2, 2).has_value());
    EXPECT_TRUE(stats.complete);
}

// The number under Nph is compared with the count of different phase numbers, not of header lines:
// "1" and "01" are one phase, so two headers against a declared 2 are incomplete. With no declared
// count, a declared 0 or no phase header at all, there is nothing to compare and the result is
// true.
TEST(Statistics, CompletenessComparesDeclaredAndPresentPhases)
{
    const struct {
        const char* name;
        QStringList lines;
        bool complete;
    } cases[] = {
        {"two declared, one present", L({"!Nph Dum", "   2   0", "!  Data for PHASE number:   1"}), false},
        {"two declared, a repeat of one is still one", L({"!Nph", " 2", "!  Data for PHASE number:   1", "!  Data for PHASE number: 01"}), false},
        {"two declared, two present", L({"!Job Npr Nph", " 0 7 2", "!  Data for PHASE number:   1", "!  Data for PHASE number:   2"}), true},
        {"nothing declared", L({"!  Data for PHASE number:   1"}), true},
        {"no phase header at all", L({"!Nph", " 2"}), true},
        {"declared 0", L({"!Nph", " 0", "!  Data for PHASE number:   1"}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_complete(c.lines), c.complete);
        // The flag stored by read() has to agree with the separate function for the same lines.
        EXPECT_EQ(read(c.lines).complete, c.complete);
    }
}

// The value is found by position: Nph is the third name in "!Job Npr Nph Nba", so the third number
// of "0 7 3 4" is the count. The name must match as a whole word, hence no result for NphX
// although a 7 stands below it. A missing or short value row gives no count either.
TEST(Statistics, DeclaredPhaseCountIsAWholeNumberUnderNph)
{
    EXPECT_EQ(declared_phase_count(L({"!Job Npr Nph Nba", "   0   7   3   4"})), 3);
    EXPECT_EQ(declared_phase_count(L({"!!Nph Dum", "   2   0"})), 2);
    EXPECT_EQ(declared_phase_count(L({"!Nph", "  1.0"})), std::nullopt);
    EXPECT_EQ(declared_phase_count(L({"!Job Npr Nph"})), std::nullopt);
    EXPECT_EQ(declared_phase_count(L({"!Job Npr Nph", " 0 7"})), std::nullopt);
    EXPECT_EQ(declared_phase_count(L({"!Job NphX", " 0 7"})), std::nullopt);
}

// Building the figures by hand keeps the comparison tests independent of how text is parsed. The
// phases are stored in the order given, which lets a test pass them unsorted.
Statistics with(std::optional<double> global, QList<PhaseStatistic> phases = {})
{
    Statistics s;
    s.global_chi2 = global;
    s.phases = phases;
    return s;
}

// The global figure outweighs the phase rows. With 11.02 on both sides the result is false
// although R_Bragg falls from 5 to 4, and with 9.5 it is true although R_Bragg rises to 6. When
// neither the global figure nor a row has values on both sides, the verdict stays empty rather
// than false.
TEST(Statistics, CompareDecidesByTheGlobalChi2First)
{
    const Statistics before = with(11.02, {{1, 1, 5.0, {}, {}}});
    EXPECT_EQ(compare(before, with(11.02, {{1, 1, 4.0, {}, {}}})).improved, false);
    EXPECT_EQ(compare(before, with(9.5, {{1, 1, 6.0, {}, {}}})).improved, true);
    EXPECT_EQ(compare(with(std::nullopt), with(9.5)).improved, std::nullopt);
    // Without a global Chi2 on one side, the first row with both values decides.
    EXPECT_EQ(compare(with(std::nullopt, {{1, 1, 5.0, {}, {}}}), with(3.0, {{1, 1, 4.0, {}, {}}})).improved, true);
}

// The two inputs list their phases in different orders, so rows must be paired by phase and
// pattern and not by position. The global row comes first, then the phases in ascending order. A
// metric with no value on either side gets no row, which is why four rows are expected.
TEST(Statistics, CompareRowsAreSortedAndLabelledByMetric)
{
    const Statistics before = with(11.0, {{2, 1, 5.0, {}, {}}, {1, 2, 6.0, {}, {}}});
    const Statistics after = with(10.0, {{1, 2, 6.5, {}, {}}, {2, 1, 5.0, {}, {}}, {3, 1, {}, 8.0, {}}});
    const Comparison c = compare(before, after);
    ASSERT_EQ(c.rows.size(), 4);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the commas inside the braces.
    EXPECT_EQ(c.rows[0], (ComparisonRow{QStringLiteral("Chi2 (global)"), 11.0, 10.0}));
    EXPECT_EQ(c.rows[1], (ComparisonRow{QStringLiteral("R_Bragg  phase 1 / pattern 2"), 6.0, 6.5}));
    EXPECT_EQ(c.rows[2], (ComparisonRow{QStringLiteral("R_Bragg  phase 2 / pattern 1"), 5.0, 5.0}));
    EXPECT_EQ(c.rows[3], (ComparisonRow{QStringLiteral("Chi2  phase 3 / pattern 1"), std::nullopt, 8.0}));
    // The sign follows improvement, not the change in the number: 11 to 10 is 1, 6 to 6.5 is -1,
    // and equal values give 0. A row with a value on one side only has no direction.
    EXPECT_EQ(c.rows[0].direction(), 1);
    EXPECT_EQ(c.rows[1].direction(), -1);
    EXPECT_EQ(c.rows[2].direction(), 0);
    EXPECT_EQ(c.rows[3].direction(), std::nullopt);
}

// Of the two lines that start in column one, the one with 4 goes and the one with 3 stays. The
// indented line above them is left alone, although read() accepts an indented line as a source of
// the figure.
TEST(Statistics, ClearGlobalChi2RemovesOnlyTheFirstLineInColumnOne)
{
    const QStringList lines = L({"COMM x", "   ! Current global Chi2 (Bragg contrib.) = 5", "! Current global Chi2 (Bragg contrib.) = 4",
                                 "! Current global Chi2 (Bragg contrib.) = 3", "!Job"});
    EXPECT_EQ(clear_global_chi2(lines), L({"COMM x", "   ! Current global Chi2 (Bragg contrib.) = 5",
                                           "! Current global Chi2 (Bragg contrib.) = 3", "!Job"}));
    const QStringList none = L({"COMM x", "!Job"});
    EXPECT_EQ(clear_global_chi2(none), none);
}

} // namespace

} // namespace test_statistics
