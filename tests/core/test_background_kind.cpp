// Changing a pattern's background kind, the seeded fits and the automatic choice of points.
#include <gtest/gtest.h>

#include <limits>

#include "fixture_lines.h"
#include "qt_printers.h"

#include "core/background.h"
#include "core/background_fit.h"
#include "core/background_points.h"
#include "core/excluded_regions.h"
#include "core/links.h"
#include "core/text.h"

#include <cmath>

namespace test_background_kind {

namespace bg = edit_orvel::core::background;
namespace fit = edit_orvel::core::background_fit;
namespace pts = edit_orvel::core::background_points;
using fixture_lines::line_of;

namespace {

// Points table of six rows (the first inside an excluded region), Bkpos 60, range 10 to 120.
QStringList classic()
{
    return fixture_lines::read_fixture(QStringLiteral("instrument/classic_cw7.qcf"));
}

// Returns the block's values in row order. Each code must be 0.0, so a newly written coefficient
// starts out fixed; a nonzero code is reported without stopping the loop, and the caller still
// gets the full list.
QList<double> block_values(const QStringList& lines, const bg::Block& block)
{
    QList<double> out;
    for (const auto& [value, code] : bg::read_coefficients(lines, block)) {
        out.append(value);
        EXPECT_EQ(code, 0.0);
    }
    return out;
}

} // namespace

TEST(BackgroundKindChange, PointsToChebychevAndBackAgain)
{
    const QStringList before = classic();
    // change_type returns a new list, so `before` still holds the point table for the comparisons
    // below.
    const QStringList cheb = bg::change_type(before, 1, -5);
    const QList<bg::Block> blocks = bg::blocks_for(cheb, 1);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].kind, "coefficients");
    EXPECT_EQ(blocks[0].description, "Chebychev polynomials, up to 24 coefficients");
    // It stands after the pattern's instrument rows, above the rule that opens the first phase.
    EXPECT_EQ(cheb[blocks[0].last_line() + 1], before[line_of(before, "Data for PHASE number:   1") - 1]);
    EXPECT_GT(blocks[0].header_line, line_of(cheb, "!  Zero"));
    const QList<double> values = block_values(cheb, blocks[0]);
    ASSERT_EQ(values.size(), 24);
    // Five usable points (one is excluded) give ceil(5/4) = 2 fitted terms.
    EXPECT_NE(values[0], 0.0);
    EXPECT_NE(values[1], 0.0);
    for (int k = 2; k < 24; ++k)
        EXPECT_EQ(values[k], 0.0) << k;
    EXPECT_EQ(bg::declared_type(cheb), -5);
    EXPECT_EQ(edit_orvel::core::links::declared_parameter_count(cheb), 6);   // the table's 11.00 is gone
    // The region that kept the first point out of the fit has to survive the change of block.
    EXPECT_EQ(edit_orvel::core::excluded_regions::read(cheb, 1).size(), 1);

    // For a point table the type number is itself the number of points, so both arguments are 20.
    const QStringList table = bg::change_type(cheb, 1, 20, 20);
    const QList<bg::Block> back = bg::blocks_for(table, 1);
    ASSERT_EQ(back.size(), 1);
    const QList<bg::Point> points = bg::read_points(table, back[0]);
    ASSERT_EQ(points.size(), 20);
    EXPECT_EQ(points.first().position, 10.0);
    EXPECT_EQ(points.last().position, 120.0);
    // Twenty points leave 19 equal steps over the 110 wide range, about 5.7895 each. The tolerance
    // allows for positions written with four decimals.
    EXPECT_NEAR(points[1].position - points[0].position, 110.0 / 19.0, 1e-4);
    // The height is 0.0000 although the Chebychev block held nonzero terms, and the code 0.00
    // leaves the point fixed.
    EXPECT_EQ(table[back[0].rows[0]], "        10.0000         0.0000          0.00");
    // Before the excluded regions, with the separator between the two.
    EXPECT_EQ(table[back[0].last_line() + 1], "!");
    EXPECT_TRUE(table[back[0].last_line() + 2].startsWith("! Excluded regions"));
    EXPECT_EQ(bg::declared_type(table), 20);
}

TEST(BackgroundKindChange, PolynomialSeedNeedsBkposOnlyWhenThereIsSomethingToFit)
{
    QStringList no_bkpos = classic();
    // The values stand on the line after their "!" header, hence the + 1.
    const int row = line_of(no_bkpos, "! Lambda1") + 1;
    // Both texts are nine characters long, so the other columns of the row do not shift.
    no_bkpos[row].replace("   60.000", "    0.000");
    try {
        bg::change_type(no_bkpos, 1, 0);
        // Reached only when change_type did not throw; without it a missing refusal would pass
        // unnoticed.
        ADD_FAILURE() << "fitted against Bkpos 0";
    } catch (const bg::ChangeRefused& e) {
        EXPECT_EQ(e.message(), "Pattern 1 has no usable Bkpos (origin of the polynomial background) to fit a starting "
                               "polynomial against - fill that in first.");
    }
    const QStringList poly = bg::change_type(classic(), 1, 0);
    EXPECT_EQ(bg::declared_type(poly), 0);
    EXPECT_EQ(bg::blocks_for(poly, 1)[0].rows.size(), 2);

    // Without points there is nothing to fit: a block of zeros, Bkpos not needed.
    const QStringList zeros = bg::change_type(bg::change_type(no_bkpos, 1, -4), 1, 0);
    // The detour through -4 has removed the points, and it got through with Bkpos at 0, so only
    // the polynomial fit depends on that value.
    for (double v : block_values(zeros, bg::blocks_for(zeros, 1)[0]))
        EXPECT_EQ(v, 0.0);
}

TEST(BackgroundKindChange, RefusalsNameTheReasonAndChangeNothing)
{
    // Raising no error on its own, this edit sets the upper end to 10.0, equal to the lower one,
    // and keeps the field width.
    QStringList flat = classic();
    flat[line_of(flat, "!NCY") + 1].replace("   120.0000", "    10.0000");
    QStringList no_range = classic();
    // Only the header goes and its value row stays. That is enough to lose the range, because the
    // header is what identifies the row.
    no_range.removeAt(line_of(no_range, "!NCY"));
    QStringList no_block = classic();
    const int header = line_of(no_block, "!2Theta/TOF");
    // Seven lines are the table's header and its six point rows.
    no_block.remove(header, 7);
    struct Case {
        const char* name;
        QStringList lines;
        int nba;
        std::optional<int> count;
        const char* message;
    } cases[] = {
        {"codfil", classic(), 1, {}, "Read from CODFIL.bac is not a background type this editor can create."},
        {"fourier_filtering", classic(), -2, {},
         "Fourier filtering (starting background from FILE.bac) is not a background type this editor can create."},
        {"debye", classic(), -1, {},
         "A Debye-like background (Nba = -1) can be read but not created here: its second block holds characteristic "
         "distances, and zero may not be a legal starting value for them."},
        {"no_block", no_block, 0, {},
         "Pattern 1 has no background block to change - a file whose Cry flag is not 0 carries no background at all."},
        {"one_point", classic(), 2, 1,
         "A point table needs at least two points: Nba counts them, and Nba = 1 already means 'read the background "
         "from a file'."},
        {"no_range_for_points", no_range, 10, {},
         "This file does not say what range pattern 1 covers, so there is nowhere to put the points."},
        {"no_range_for_cosines", no_range, -4, {},
         "This file does not say what range pattern 1 covers, so there is no basis to fit a starting background "
         "against."},
        {"empty_range", flat, 10, {}, "Pattern 1's range runs from 10.0 to 10.0, which is not a range."},
    };
    // A case without a count passes an empty optional. Only "one_point" sets it, and there the
    // count of 1 is refused although Nba is 2.
    for (const Case& c : cases) {
        try {
            bg::change_type(c.lines, 1, c.nba, c.count);
            ADD_FAILURE() << c.name << " was changed";
        } catch (const bg::ChangeRefused& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.name;
        }
    }
}

TEST(BackgroundKindChange, DeclaredRangeInBothHeaderForms)
{
    // The members stand in the order start, step, end: 10 to 120 in steps of 0.02.
    EXPECT_EQ(bg::pattern_range(classic()), (bg::Range{10.0, 0.02, 120.0}));
    const QStringList multi = fixture_lines::read_fixture(QStringLiteral("instrument/multi_two.qcf"));
    EXPECT_EQ(bg::pattern_range(multi, 2), (bg::Range{10.0, 0.05, 160.0}));
    EXPECT_EQ(bg::pattern_range(multi, 3), std::nullopt);   // the NCY header carries no range there
}

TEST(BackgroundFits, ExactDataIsRecoveredAndUnresolvableTermsAreDropped)
{
    // Heights on a quadratic of x = T / Bkpos - 1.
    QList<fit::XY> quadratic;
    // Seven distinct positions for six requested terms. x runs from 10 / 60 - 1 = -0.833 to 120 /
    // 60 - 1 = 1, where the height is 100 + 20 + 5 = 125.
    for (double t : {10.0, 25.0, 40.0, 60.0, 80.0, 100.0, 120.0}) {
        const double x = t / 60.0 - 1.0;
        quadratic.append({t, 100.0 + 20.0 * x + 5.0 * x * x});
    }
    const QList<double> c = fit::fit_polynomial(quadratic, 60.0, 6);
    ASSERT_EQ(c.size(), 6);
    EXPECT_NEAR(c[0], 100.0, 1e-6);
    EXPECT_NEAR(c[1], 20.0, 1e-6);
    EXPECT_NEAR(c[2], 5.0, 1e-6);

    // Chebychev: eight points give two terms, which reproduce T0 and T1 exactly.
    QList<fit::XY> line;
    for (int i = 0; i < 8; ++i) {
        // The eight positions are evenly spaced and include both ends: i = 0 gives 10 and i = 7
        // gives 120.
        const double t = 10.0 + i * 110.0 / 7.0;
        // Maps the range onto -1 to 1, the interval of the Chebychev polynomials: 65 is the
        // middle, so t = 10 gives 2 * (-55) / 110 = -1.
        const double u = 2.0 * (t - 65.0) / 110.0;
        // With T0 = 1 and T1 = u, the expected coefficients can be read off as 3 and 2.
        line.append({t, 3.0 + 2.0 * u});
    }
    // The last argument is the length of the returned list, not the number of fitted terms, which
    // is 8 / 4 = 2 here.
    const QList<double> ch = fit::fit_chebychev(line, 10.0, 120.0, 24);
    ASSERT_EQ(ch.size(), 24);
    EXPECT_NEAR(ch[0], 3.0, 1e-9);
    EXPECT_NEAR(ch[1], 2.0, 1e-9);
    // Compared exactly, unlike the two before it, because terms beyond the fitted ones are filled
    // with zero and carry no rounding.
    EXPECT_EQ(ch[2], 0.0);
    EXPECT_EQ(fit::fit_cosine(line, 120.0, false, 18).size(), 18);
    // An empty list is an error here, not a request for zeros, so a caller without points must not
    // ask for this fit.
    EXPECT_THROW(fit::fit_cosine({}, 120.0, false), edit_orvel::core::InvalidRequestError);
    // The two rows are equal, so the matrix is singular. Its condition number may come out huge or
    // infinite, which is why only the limit is tested.
    EXPECT_GT(fit::condition_number({{1.0, 1.0}, {1.0, 1.0}}), fit::CONDITION_LIMIT);
    // For a diagonal matrix the number is the ratio of its largest to its smallest entry, 2 / 1.
    EXPECT_NEAR(fit::condition_number({{2.0, 0.0}, {0.0, 1.0}}), 2.0, 1e-12);
}

TEST(BackgroundFits, AFarOffBkposDropsOnlyTheTermsItCannotResolve)
{
    // y = 100 + 500 / T: with Bkpos far above the data the powers of x = T / Bkpos - 1 are
    // all nearly -1 and 1, but the 1/T term is as resolvable as ever and must be kept.
    QList<fit::XY> points;
    // Steps of 5 are exact in a double, so the loop does reach 120 and yields 23 points.
    for (double t = 10.0; t <= 120.0; t += 5.0)
        points.append({t, 100.0 + 500.0 / t});
    // At 1000, x only spans -0.99 to -0.88; at 10000 it shrinks to -0.999 to -0.988, which makes
    // its powers nearly proportional to each other.
    for (double bkpos : {1000.0, 10000.0}) {
        const QList<double> c = fit::fit_polynomial(points, bkpos, 12);
        ASSERT_EQ(c.size(), 12);
        EXPECT_NEAR(c[0], 100.0, 1e-6) << bkpos;
        // Index 9 holds the factor of 1 / T, so dropping trailing terms by position alone would
        // lose it.
        EXPECT_NEAR(c[9], 500.0, 1e-6) << bkpos;
        for (double v : c)
            EXPECT_TRUE(std::isfinite(v)) << bkpos;
    }
    // A Bkpos or a point that is no usable number is refused, never fitted into NaNs.
    EXPECT_THROW(fit::fit_polynomial(points, 0.0, 6), edit_orvel::core::InvalidRequestError);
    // With an infinite Bkpos, x would be -1 at each point and the powers could not be told apart.
    EXPECT_THROW(fit::fit_polynomial(points, std::numeric_limits<double>::infinity(), 6),
                 edit_orvel::core::InvalidRequestError);
    QList<fit::XY> with_nan = points;
    // One bad height among 23 points is enough for a refusal; the point is not skipped.
    with_nan[3].second = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(fit::fit_polynomial(with_nan, 60.0, 6), edit_orvel::core::InvalidRequestError);
}

TEST(BackgroundAutoPoints, OnePickPerWindowAtTheLowDecilePlusBothEnds)
{
    // Each 100-sample window holds the intensities 0..99 in a scrambled order.
    QList<double> x, y;
    for (int i = 0; i < 2400; ++i) {
        x.append(i * 0.05);
        // 37 and 100 share no factor, so 100 consecutive samples take each value once. The height
        // 10 falls on sample 30 of a window, since 30 * 37 = 1110.
        y.append(double((i * 37) % 100));
    }
    const QList<pts::XY> picked = pts::auto_points(x, y);
    // 2400 samples make 24 windows, and the two end samples bring the total to 26.
    ASSERT_EQ(picked.size(), 26);
    EXPECT_EQ(picked.first(), (pts::XY{x[0], y[0]}));
    EXPECT_EQ(picked.last(), (pts::XY{x[2399], y[2399]}));
    // The ends are left out because they keep their own measured height: the last one is 2399 * 37
    // % 100 = 63, not a decile.
    for (qsizetype k = 1; k + 1 < picked.size(); ++k) {
        EXPECT_EQ(picked[k].second, 10.0) << k;   // the 11th lowest, not the minimum
        EXPECT_GT(picked[k].first, picked[k - 1].first);
    }

    // Fewer samples than a window. With a single sample both ends are the same one, which must not
    // be picked twice.
    struct Small {
        int n;
        qsizetype at_most;
    } smalls[] = {{0, 0}, {1, 1}, {5, 4}};
    for (const Small& s : smalls) {
        QList<double> sx, sy;
        for (int i = 0; i < s.n; ++i) {
            sx.append(i);
            sy.append(10 - i);
        }
        const QList<pts::XY> got = pts::auto_points(sx, sy);
        EXPECT_LE(got.size(), s.at_most) << s.n;
        EXPECT_EQ(got.isEmpty(), s.n == 0);
    }
}

TEST(BackgroundAutoPoints, PlainListEdits)
{
    const QList<pts::XY> list = {{1.0, 5.0}, {3.0, 6.0}};
    // A point at an existing position replaces the height there, so positions stay unique; the
    // next line shows that a new position is inserted in order.
    EXPECT_EQ(pts::add_point(list, 3.0, 9.0), (QList<pts::XY>{{1.0, 5.0}, {3.0, 9.0}}));
    EXPECT_EQ(pts::add_point(list, 2.0, 1.0), (QList<pts::XY>{{1.0, 5.0}, {2.0, 1.0}, {3.0, 6.0}}));
    EXPECT_EQ(pts::remove_point(list, 0), (QList<pts::XY>{{3.0, 6.0}}));
    // An index past the end is ignored and the list comes back as it was.
    EXPECT_EQ(pts::remove_point(list, 5), list);
    // 2.9 is 0.1 away from 3.0 but 1.9 away from 1.0.
    EXPECT_EQ(pts::nearest_index(list, 2.9, 0.0, 1.0, 0.0), 1);
    EXPECT_EQ(pts::nearest_index({}, 0.0, 0.0), std::nullopt);
}

} // namespace test_background_kind
