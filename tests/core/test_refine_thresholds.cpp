// The quality score of refinement figures, and the annealing row's number of temperatures.
#include "core/refine_thresholds.h"
#include "core/simulated_annealing.h"

#include "fixture_lines.h"

#include <cmath>
#include <gtest/gtest.h>

namespace test_refine_thresholds {

using namespace edit_orvel::core;
using namespace edit_orvel::core::refine_thresholds;
using fixture_lines::L;

namespace {

// A grouped metric scores log10(value / green threshold), held to 0..1. With chi2 green at 7, 7
// gives 0, 7 * sqrt(10) gives 0.5 and 70 gives 1, while 3 lies below the threshold and stays at 0.
// Zero, negative and absent values have no usable logarithm, so they give no score, which is not
// the same as a score of 0.
TEST(RefineThresholds, GroupedMetricsScoreAgainstTheirGreenThreshold)
{
    const struct {
        const char* key;
        std::optional<double> value;
        std::optional<double> expected;
    } cases[] = {
        {"global_chi2", 7.0, 0.0},
        {"global_chi2", 3.0, 0.0},
        {"global_chi2", 7.0 * std::sqrt(10.0), 0.5},
        {"global_chi2", 70.0, 1.0},
        {"chi2_intens", 700.0, 1.0},
        {"global_chi2", 0.0, std::nullopt},
        {"global_chi2", -1.0, std::nullopt},
        {"global_chi2", std::nullopt, std::nullopt},
        {"r_bragg", 14.0, std::log10(2.0)},
        {"rf_factor", 7.0, 0.0},
        {"rwp", 150.0, 1.0},
        {"rf2w", 15.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The first value of 1000 is passed to show that it is ignored here: scored against it, 70
        // would come out at 0, not 1.
        const auto b = badness(QString::fromLatin1(c.key), c.value, 1000.0);
        ASSERT_EQ(b.has_value(), c.expected.has_value());
        // The assertion above makes both sides present or both absent, so c.expected can be
        // dereferenced whenever b can.
        if (b) {
            EXPECT_NEAR(*b, *c.expected, 1e-12);
        }
    }
    // The hue falls linearly with the score: 120 * (1 - 0.5) = 60.
    EXPECT_NEAR(hue(badness(QStringLiteral("global_chi2"), 7.0 * std::sqrt(10.0))), 60.0, 1e-9);
}

// Without a threshold the score is 0.5 + 0.5 * log10(value / first), held to 0..1: a tenth of the
// first value gives 0, an unchanged value 0.5, and a ratio of 100 would reach 1.5 but stops at 1.
// A first value that is absent or 0 leaves no ratio, hence no score.
TEST(RefineThresholds, OtherMetricsScoreAgainstTheirFirstValue)
{
    EXPECT_NEAR(*badness(QStringLiteral("temp"), 5.0, 50.0), 0.0, 1e-12);
    EXPECT_EQ(badness(QStringLiteral("temp"), 50.0, 50.0), 0.5);
    EXPECT_EQ(badness(QStringLiteral("chi_square"), 5000.0, 50.0), 1.0);
    EXPECT_EQ(badness(QStringLiteral("temp"), 5.0, std::nullopt), std::nullopt);
    EXPECT_EQ(badness(QStringLiteral("temp"), 5.0, 0.0), std::nullopt);
    // A table without a group scores that group's metrics relatively.
    Thresholds only_chi2;
    only_chi2.insert(QStringLiteral("chi2"), Threshold{1.0, 7.0});
    // The default table would give log10(14 / 7), about 0.30; 0.5 shows that the relative score
    // was used.
    EXPECT_EQ(badness(QStringLiteral("r_bragg"), 14.0, 14.0, only_chi2), 0.5);
    EXPECT_EQ(badness(QStringLiteral("global_chi2"), 7.0, 700.0, only_chi2), 0.0);
    // A threshold of 0 cannot score.
    EXPECT_EQ(badness_absolute(5.0, Threshold{std::nullopt, 0.0}), std::nullopt);
}

TEST(RefineThresholds, HueRunsFromGreenToRedWithAmberForNothing)
{
    EXPECT_EQ(hue(0.0), 120.0);
    EXPECT_EQ(hue(1.0), 0.0);
    EXPECT_EQ(hue(std::nullopt), 60.0);
    EXPECT_EQ(hue(std::nullopt, 200.0), 200.0);
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(DEFAULT_THRESHOLDS().size(), 3);
    EXPECT_EQ(DEFAULT_THRESHOLDS()[0].first, QStringLiteral("chi2"));
    EXPECT_EQ(default_thresholds().value(QStringLiteral("weighted_r_factor")).green_at, 15.0);
    EXPECT_EQ(default_thresholds().value(QStringLiteral("chi2")).ideal, 1.0);
}

// The header must match as whole words, in any case and with further columns allowed, so NumTempsX
// is refused. The value is read as a real number and cut to an integer (90.7 gives 90); one beyond
// the range of int gives nothing instead of a wrapped count.
TEST(SimulatedAnnealing, NumTempsIsTheFourthValueUnderTheHeader)
{
    const struct {
        const char* name;
        QStringList lines;
        std::optional<int> expected;
    } cases[] = {
        {"six columns", L({"!T_ini Anneal Accept NumTemps NumThCyc InitConf", "10.00000 0.9500 -0.00300 280 0 0"}), 280},
        {"a seventh column and any case", L({"  ! t_ini anneal accept numtemps NumThCyc InitConf Seed_Random", " 10 0.95 0 90.7 0 0 1"}), 90},
        {"three values", L({"!T_ini Anneal Accept NumTemps", "10 0.95 0"}), std::nullopt},
        {"not a number", L({"!T_ini Anneal Accept NumTemps", "10 0.95 0 many"}), std::nullopt},
        {"the header is the last line", L({"!T_ini Anneal Accept NumTemps"}), std::nullopt},
        {"another header", L({"!T_ini Anneal Accept NumTempsX", "1 2 3 4"}), std::nullopt},
        {"too large for a count", L({"!T_ini Anneal Accept NumTemps", "1 2 3 1e12"}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(simulated_annealing::declared_numtemps(c.lines), c.expected);
    }
}

} // namespace

} // namespace test_refine_thresholds
