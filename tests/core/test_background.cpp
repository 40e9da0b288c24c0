// Background blocks: Nba rows of both layouts, point tables, coefficient rows, codewords, placing.
#include <gtest/gtest.h>

#include "core/background.h"
#include "core/text.h"
#include "fixture_lines.h"

namespace test_background {

namespace bg = edit_orvel::core::background;
using fixture_lines::L;
using fixture_lines::same_lines;

namespace {

// A classic file reduced to the rows the background module reads.
const QStringList CLASSIC = L({
    "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut", // 0
    "   0   7   1   4   1   0   0   0   0   0   0   0   0   0   0   0   0   0   1", // 1
    "!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0", // 2
    "  15  0.20  1.00  1.00  1.00  1.00     20.0000   0.020000   150.0000   0.000   0.000", // 3
    "!",                                                                           // 4
    "!2Theta/TOF/E(Kev)   Background  for Pattern#  1",                            // 5
    "        20.0000       210.5000          0.00  ",                              // 6
    "        60.0000       180.2500           .00",                                // 7
    "       100.0000       160.0000         31.00",                                // 8
    "       170.0000       150.7500          0.00",                                // 9
    "!",                                                                           // 10
    "! Excluded regions (LowT  HighT) for Pattern#  1",                            // 11
    "      165.00      180.00",                                                    // 12
    "!",                                                                           // 13
    "      1    !Number of refined parameters",                                    // 14
    "!",                                                                           // 15
    "!  Zero    Code    SyCos    Code   SySin    Code  Lambda     Code MORE ->Patt# 1", // 16
    "  0.00000    0.00  0.00000    0.00  0.00000    0.00 0.000000    0.00   0",   // 17
    "!-------------------------------------------------------------------------------", // 18
    "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     3.21", // 19
});

// Three patterns, each with its own Nba row; pattern 2 is single crystal and has neither
// background nor excluded regions.
const QStringList MULTI = L({
    "NPATT   3  1 1 1",                                                            // 0
    "!Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Anm Int",                    // 1
    "   0   7   2   1   0   0   0   0   0   0   0   0   0   0  !-> Patt#: 1",      // 2
    "   0   0   0   0   0   0   0   0   0   0   0   0   0   1  !-> Patt#: 2",      // 3
    "   1   7   0   1   0   0   0   0   0   0   0   0   0   0  !-> Patt#: 3",      // 4
    "!",                                                                           // 5
    "!2Theta/TOF/E(Kev)   Background  for Pattern#  1",                            // 6
    "        10.0000       100.0000          0.00",                                // 7
    "        90.0000        80.0000          0.00",                                // 8
    "!",                                                                           // 9
    "! Excluded regions (LowT  HighT) for Pattern#  1",                            // 10
    "        0.00        5.00",                                                    // 11
    "!",                                                                           // 12
    "!   Background coefficients/codes  for Pattern#  3  (Chebychev polynomials, up to 24 coefficients)", // 13
    "      12.000       0.000       0.000       0.000       0.000       0.000",    // 14
    "       31.00        0.00        0.00        0.00        0.00        0.00",    // 15
    "       1.000       0.000       0.000       0.000       0.000       0.000",    // 16
    "        0.00        0.00        0.00        0.00        0.00        0.00",    // 17
    "       0.000       0.000       0.000       0.000       0.000       0.000",    // 18
    "        0.00        0.00        0.00        0.00        0.00        0.00",    // 19
    "       0.000       0.000       0.000       0.000       0.000       0.000",    // 20
    "        0.00        0.00        0.00        0.00        0.00        0.00",    // 21
    "!",                                                                           // 22
    "! Excluded regions (LowT  HighT) for Pattern#  3",                            // 23
    "        0.00        2.00",                                                    // 24
    "!",                                                                           // 25
    "!  Zero    Code    SyCos    Code   SySin    Code  Lambda     Code MORE ->Patt# 1", // 26
    "  0.00000    0.00  0.00000    0.00  0.00000    0.00 0.000000    0.00   0",   // 27
    "!-------------------------------------------------------------------------------", // 28
    "!  Zero    Code    Dtt1    Code    Dtt2    Code ->Patt# 3",                   // 29
    "  0.00000    0.00  0.00000    0.00  0.00000    0.00",                         // 30
    "!-------------------------------------------------------------------------------", // 31
    "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     3.21", // 32
});

bg::Block block_at(const QStringList& lines, int header)
{
    for (const auto& b : bg::find_blocks(lines))
        if (b.header_line == header)
            return b;
    ADD_FAILURE() << "no block at line " << header;
    return {};
}

} // namespace

TEST(BackgroundKinds, TypeAndDescription)
{
    struct C { std::optional<int> nba; const char* label; bool known; };
    const C cases[] = {
        {0, "Polynomial", true},
        {-5, "Chebychev polynomials", true},
        {2, "Linear interpolation between 2 points", true},
        {17, "Linear interpolation between 17 points", true},
        {1, "Read from CODFIL.bac", false},
        {-2, "Fourier filtering (starting background from FILE.bac)", false},
        {-7, "Unknown (Nba=-7)", false},
        {std::nullopt, "Unknown", false},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(bg::describe(c.nba).toStdString(), c.label);
        EXPECT_EQ(bg::type_for(c.nba).has_value(), c.known);
    }
    EXPECT_TRUE(bg::type_for(9)->uses_points());
    EXPECT_EQ(bg::type_for(-3)->coefficients, 12);
}

TEST(BackgroundNba, ReadAndWrittenInBothLayouts)
{
    EXPECT_EQ(bg::declared_type(CLASSIC, 1), 4);
    EXPECT_EQ(bg::declared_type(CLASSIC, 2), std::nullopt);
    EXPECT_EQ(bg::declaration_row(CLASSIC, 1), 1);

    EXPECT_EQ(bg::declared_types(MULTI), (QList<std::pair<int, int>>{{1, 2}, {2, 0}, {3, 0}}));
    EXPECT_EQ(bg::declared_count_line(MULTI, 3), 4);

    // The second row only, every column of it kept, the comment untouched.
    const QStringList out = bg::set_declared_type(MULTI, 5, 2);
    QStringList want = MULTI;
    want[3] = "   0   0   5   0   0   0   0   0   0   0   0   0   0   1  !-> Patt#: 2";
    EXPECT_TRUE(same_lines(out, want));
    // No row for the pattern: the lines come back as they were.
    EXPECT_EQ(bg::set_declared_type(CLASSIC, 3, 2), CLASSIC);
}

TEST(BackgroundNba, ValueOutOfTheWholeNumberRangeDeclaresNothing)
{
    struct C { const char* nba; std::optional<int> declared; };
    const C cases[] = {
        {"3.0E+10", std::nullopt},
        {"-3.0E+10", std::nullopt},
        {"2147483648", std::nullopt},
        {"2147483647", 2147483647},
        {"4.9", 4},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.nba);
        QStringList lines = CLASSIC;
        lines[1] = QStringLiteral("   0   7   1 %1   1   0   0   0   0   0   0   0   0   0   0   0   0   0   1")
                       .arg(QLatin1String(c.nba));
        EXPECT_EQ(bg::declared_type(lines, 1), c.declared);
    }
    // A huge Nba is no point count to disagree with the table's four points.
    QStringList huge = CLASSIC;
    huge[1] = "   0   7   1 3.0E+10   1   0   0   0   0   0   0   0   0   0   0   0   0   0   1";
    EXPECT_EQ(bg::count_mismatch(huge), std::nullopt);
}

TEST(BackgroundBlocks, FoundWithTheirKindRowsAndDescription)
{
    const auto blocks = bg::find_blocks(MULTI);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].kind, "points");
    EXPECT_EQ(blocks[0].rows, (QList<int>{7, 8}));
    EXPECT_EQ(blocks[1].kind, "coefficients");
    EXPECT_EQ(blocks[1].pattern, 3);
    EXPECT_EQ(blocks[1].description, "Chebychev polynomials, up to 24 coefficients");
    EXPECT_EQ(blocks[1].last_line(), 21);
    EXPECT_TRUE(bg::blocks_for(MULTI, 2).isEmpty());

    // A row with a trailing comment ends the table; an indented header is no header.
    const QStringList odd = L({"!2Theta/TOF/E(Kev)   Background  for Pattern#  1", "  10.0  100.0  0.00",
                               "  20.0  90.0  0.00 ! last", " !2Theta/TOF/E(Kev)   Background  for Pattern#  2",
                               "!   Background coefficients/codes  for Pattern#  4", "  1.0 2.0"});
    const auto found = bg::find_blocks(odd);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].rows, (QList<int>{1}));
    EXPECT_EQ(found[1].pattern, 4);
    EXPECT_EQ(found[1].description, "");
}

TEST(BackgroundPoints, ReadCountedAndChecked)
{
    const bg::Block table = block_at(CLASSIC, 5);
    const auto points = bg::read_points(CLASSIC, table);
    ASSERT_EQ(points.size(), 4);
    EXPECT_EQ(points[1], (bg::Point{7, 60.0, 180.25, 0.0}));
    EXPECT_EQ(bg::point_count(CLASSIC), 4);
    EXPECT_EQ(bg::count_mismatch(CLASSIC), std::nullopt);
    // Counted without reading them, the points are still the rows read_points makes points of.
    for (const char* row : {"        60.0000", "        60.0000  180.25  0.00  7", "   x  y"}) {
        QStringList odd = CLASSIC;
        odd[7] = QString::fromLatin1(row);
        EXPECT_EQ(bg::point_count(odd), int(bg::read_points(odd, block_at(odd, 5)).size())) << row;
    }

    QStringList short_nba = CLASSIC;
    short_nba[1] = "   0   7   1   3   1   0   0   0   0   0   0   0   0   0   0   0   0   0   1";
    EXPECT_EQ(bg::count_mismatch(short_nba), (std::pair{3, 4}));
    // Nba of a coefficients block names a function, never a row count.
    EXPECT_EQ(bg::count_mismatch(MULTI, 3), std::nullopt);

    const QStringList two_columns = L({"!2Theta/TOF/E(Kev)   Background  for Pattern#  1", "  10.0  100.0", "  20.0  90.0"});
    const bg::Block bare = block_at(two_columns, 0);
    EXPECT_EQ(bg::read_points(two_columns, bare)[0].code, std::nullopt);
    EXPECT_TRUE(bg::code_positions(two_columns, bare).isEmpty());
    EXPECT_EQ(bg::refine_all(two_columns, bare), two_columns);
    EXPECT_EQ(bg::set_points(two_columns, bare, bg::read_points(two_columns, bare)), two_columns);
}

TEST(BackgroundPoints, RewriteKeepsUnchangedRowsByteForByte)
{
    const bg::Block table = block_at(CLASSIC, 5);
    auto points = bg::read_points(CLASSIC, table);
    // Written back as read: ".00" spelling and trailing blanks survive.
    EXPECT_EQ(bg::set_points(CLASSIC, table, points), CLASSIC);

    // One height changed: only that row, in the first row's columns, its own trailing blanks.
    points[2].value = 165.5;
    QStringList want = CLASSIC;
    want[8] = "       100.0000       165.5000         31.00";
    EXPECT_TRUE(same_lines(bg::set_points(CLASSIC, table, points), want));

    // A point removed: the table shrinks and Nba follows.
    points.removeLast();
    const QStringList shorter = bg::set_points(CLASSIC, table, points);
    EXPECT_EQ(shorter.size(), CLASSIC.size() - 1);
    EXPECT_EQ(bg::declared_type(shorter), 3);
    EXPECT_EQ(shorter[9], "!");

    // A new point takes the measured columns and the first row's trailing blanks.
    auto more = bg::read_points(CLASSIC, table);
    more.append(bg::Point{-1, 175.0, 140.0, 0.0});
    EXPECT_EQ(bg::set_points(CLASSIC, table, more)[10], "       175.0000       140.0000          0.00  ");
}

TEST(BackgroundPoints, OverwideValueKeepsOneBlankBeforeIt)
{
    const bg::Block table = block_at(CLASSIC, 5);
    auto points = bg::read_points(CLASSIC, table);
    points[0].value = 123456789012.0;   // wider than its 15-character column
    const QString row = bg::set_points(CLASSIC, table, points)[6];
    EXPECT_EQ(row, "        20.0000 123456789012.0000          0.00  ");
    EXPECT_EQ(edit_orvel::core::text::tokens(row).size(), 3);
}

TEST(BackgroundCodes, RefineAllSkipsRefinedAndExcludedPoints)
{
    QStringList lines = CLASSIC;
    lines[14] = "      1    !Number of refined parameters";
    const bg::Block table = block_at(lines, 5);
    // 31.00 stays; the point at 170 lies inside the region 165 to 180; the others get 32, 33.
    const auto refinable = bg::refinable_positions(lines, table);
    EXPECT_EQ(refinable, (QList<bg::CodePosition>{{6, 2}, {7, 2}}));
    const QStringList out = bg::refine_all(lines, table);
    EXPECT_EQ(out[6], "        20.0000       210.5000         41.00  ");
    EXPECT_EQ(out[7], "        60.0000       180.2500         51.00");
    EXPECT_EQ(out[8], lines[8]);
    EXPECT_EQ(out[9], lines[9]);
    // Parameters 3, 4 and 5 now in use.
    EXPECT_EQ(out[14], "      3    !Number of refined parameters");

    // A box limit that names parameter 4, which no code carries: the new codes must not
    // take over that limit.
    QStringList limited = lines;
    limited << "! Limits for selected parameters:" << "   4      0.0000      1.0000      0.0000   0  gone";
    const QStringList past = bg::refine_all(limited, block_at(limited, 5));
    EXPECT_EQ(past[6], "        20.0000       210.5000         51.00  ");
    EXPECT_EQ(past[7], "        60.0000       180.2500         61.00");

    // A file without the count line gains none.
    QStringList no_count = CLASSIC;
    no_count.removeAt(14);
    const QStringList numbered = bg::refine_all(no_count, block_at(no_count, 5), 7);
    EXPECT_EQ(numbered[6], "        20.0000       210.5000         71.00  ");
    EXPECT_EQ(numbered.size(), no_count.size());
}

// "Refine all" counts the parameters it adds itself; the count it writes must be the one
// a recount of the whole new file gives.
TEST(BackgroundCodes, RefineAllWritesTheCountARecountGives)
{
    QStringList wrong_count = CLASSIC;
    wrong_count[14] = "      7    !Number of refined parameters";
    QStringList multi = MULTI;
    multi.insert(26, "      1    !Number of refined parameters");
    struct Case {
        const char* name;
        QStringList lines;
        int header;
        std::optional<int> first;
    };
    const Case cases[] = {
        {"points", CLASSIC, 5, std::nullopt},
        {"points under a wrong count", wrong_count, 5, std::nullopt},
        {"points from a number in use", CLASSIC, 5, 3},
        {"coefficients", multi, 13, std::nullopt},
        {"points of another pattern", multi, 6, 2},
    };
    for (const Case& c : cases) {
        const QStringList out = bg::refine_all(c.lines, block_at(c.lines, c.header), c.first);
        EXPECT_NE(out, c.lines) << c.name;
        EXPECT_EQ(out, bg::follow_parameter_count(out)) << c.name;
    }
}

TEST(BackgroundCodes, FreshNumbersPassOverNumbersOnlyALimitNames)
{
    // Parameter 3 is carried by a code; box limits name 3 and 4, and only 4 is taken by
    // nothing else.
    QStringList lines = CLASSIC;
    lines << "! Limits for selected parameters:" << "   3      0.0000      1.0000      0.0000   0  kept"
          << "   4      0.0000      1.0000      0.0000   0  gone";
    struct Case {
        const char* name;
        std::optional<int> first;
        QList<int> expected;
    };
    const Case cases[] = {
        {"above the largest number in use", std::nullopt, {5, 6}},
        {"from a number in use", 3, {3, 5}},
        {"from the number only a limit names", 4, {5, 6}},
        {"from below", 1, {1, 2}},
    };
    for (const Case& c : cases) {
        bg::FreshNumbers fresh(lines, c.first);
        const int a = fresh.next();
        const int b = fresh.next();
        EXPECT_EQ((QList<int>{a, b}), c.expected) << c.name;
    }
    // Without any limit or restraint a given start is taken as it is.
    bg::FreshNumbers plain(CLASSIC, 3);
    EXPECT_EQ(plain.next(), 3);
    bg::FreshNumbers after(CLASSIC);
    EXPECT_EQ(after.next(), 4);
}

TEST(BackgroundCodes, SetRefinedAndFixAll)
{
    const QStringList lines = L({"!2Theta/TOF/E(Kev)   Background  for Pattern#  1", "  10.0  100.0  31.00",
                                 "  20.0  90.0   0.00", "  30.0  80.0  41.00", "      2    !Number of refined parameters"});
    const bg::Block table = block_at(lines, 0);
    const QStringList off = bg::set_refined(lines, table, {false, false, false});
    EXPECT_TRUE(same_lines(off, L({"!2Theta/TOF/E(Kev)   Background  for Pattern#  1", "  10.0  100.0   0.00",
                                   "  20.0  90.0   0.00", "  30.0  80.0   0.00", "      0    !Number of refined parameters"})));
    // A new tick on a fixed code takes the next free number; a kept tick keeps its number.
    const QStringList on = bg::set_refined(lines, table, {true, true});
    EXPECT_EQ(on[1], lines[1]);
    EXPECT_EQ(on[2], "  20.0  90.0  51.00");
    EXPECT_EQ(on[3], "  30.0  80.0   0.00");
    EXPECT_EQ(bg::fix_all(lines, table), off);
}

TEST(BackgroundCoefficients, RewrittenInPlaceRowByRow)
{
    const bg::Block cheb = block_at(MULTI, 13);
    auto pairs = bg::read_coefficients(MULTI, cheb);
    ASSERT_EQ(pairs.size(), 24);
    EXPECT_EQ(pairs[0], (bg::Coefficient{12.0, 31.0}));
    // Same values: nothing rewritten.
    EXPECT_EQ(bg::set_coefficients(MULTI, cheb, pairs), MULTI);
    // Six pairs: at most the first two rows change, the other six stay.
    QList<bg::Coefficient> six = pairs.mid(0, 6);
    six[1] = {-3.25, 41.0};
    const QStringList out = bg::set_coefficients(MULTI, cheb, six);
    QStringList want = MULTI;
    want[14] = "      12.000      -3.250       0.000       0.000       0.000       0.000";
    want[15] = "       31.00       41.00        0.00        0.00        0.00        0.00";
    EXPECT_TRUE(same_lines(out, want));
}

TEST(BackgroundPointFile, MostCommonRowWidthWins)
{
    QString forty = "! start step end\n10 0.05 90\n";
    for (int i = 0; i < 40; ++i)
        forty += QString("%1 %2\r\n").arg(10 + 2 * i).arg(100 - i);
    // A data file: a start/step/end line, then 800 intensities ten to a line, no positions.
    QString stepped = "  10.000   0.020  25.980\n";
    for (int row = 0; row < 80; ++row) {
        QStringList heights;
        for (int k = 0; k < 10; ++k)
            heights << QString::number(1500 - 3 * row + k);
        stepped += heights.join("  ") + "\n";
    }
    QString titled = stepped;
    titled.replace("  25.980\n", "  25.980  Corundum, D1A\n");
    // Low counts under a wide range, and time-of-flight counts: every row's first number
    // lies inside the range, so only the shape of the file tells they are intensities.
    QString low = "  5.000   0.050  150.000\n";
    for (int row = 0; row < 291; ++row)
        low += QString("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n").arg(20 + row % 7).arg(21).arg(22).arg(23).arg(24).arg(25).arg(26).arg(27).arg(28).arg(29);
    QString tof = "1000.0 5.0 20000.0\n";
    for (int row = 0; row < 380; ++row)
        tof += QString("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n").arg(2000 + row).arg(2100).arg(2200).arg(2300).arg(2400).arg(2500).arg(2600).arg(2700).arg(2800).arg(2900);
    // Two intensities a line, as many as the range calls for: 10, 11 ... 17 is eight points.
    const QString two_a_line = "10 1 17\n300 310\n320 330\n340 350\n360 370\n";
    // An instrument's own data file: a title, a date, a temperature and a line of counts
    // above the range, then ten intensities a line (here exactly as many as the range says).
    const QString body = stepped.mid(stepped.indexOf('\n') + 1);
    const QString instrument = "Y2O3 standard, bank 1\n18-JUN-2024 14:02:11\nTemp=  295.00 K\n"
                               "  1234567     600.0  counts\n  10.000   0.020  25.980\n" + body;
    QString counted = instrument;
    counted.replace("  1234567     600.0  counts\n", "  1234567     600.0\n");
    QString three_counts = instrument;
    three_counts.replace("  1234567     600.0  counts\n", "  10 1 60000\n");
    struct C { const char* name; QString text; int count; };
    const C cases[] = {
        {"instrument file: header lines above the range", instrument, 0},
        {"instrument file: a counts line of two numbers", counted, 0},
        {"instrument file: a counts line of three numbers", three_counts, 0},
        {"header lines above pairs", "Background of LaB6\n# picked by hand\n20 100\n30 90\n40 85\n", 3},
        {"header lines above three-number rows", "Points\n20 100 0\n30 90 0\n40 85 0\n", 3},
        {"three-number range line dropped", forty, 40},
        {"range line over intensities", stepped, 0},
        {"range line with a title over intensities", titled, 0},
        {"range line with a title over pairs", "  10.000   0.020  25.980  Corundum, D1A\n12 100\n20 90\n", 2},
        {"range line over low counts", low, 0},
        {"range line over time-of-flight counts", tof, 0},
        {"range line over two intensities a line", two_a_line, 0},
        {"range line over three-number rows", "10 1 17\n10 300 0\n12 310 0\n14 320 0\n", 0},
        {"one number per line", "1\n2\n3\n", 0},
        {"a single data line", "10 100\n", 0},
        {"comments and blanks skipped", "# header\n\n10 100\n20 90\n", 2},
        {"tie goes to the wider rows", "1 2\n3 4\n5 6 7\n8 9 10\n", 2},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bg::parse_points(c.text, 0.0).size(), c.count);
    }
    const auto tie = bg::parse_points("1 2\n3 4\n5 6 7\n8 9 10\n");
    EXPECT_EQ(tie[0].position, 5.0);
    EXPECT_EQ(tie[0].code, 0.0);
    EXPECT_TRUE(bg::is_ascending(bg::parse_points(forty)));
    EXPECT_FALSE(bg::is_ascending({bg::Point{-1, 2.0, 0.0, {}}, bg::Point{-1, 1.0, 0.0, {}}}));
}

TEST(BackgroundPlacing, InsertionPointsByLabelAndOccurrence)
{
    // Pattern 3's excluded regions are found by their label although pattern 2 has none;
    // the table goes above the separator line before them.
    EXPECT_EQ(bg::insertion_point(MULTI, 3, "points"), 22);
    // A coefficients block sits after the pattern's instrument rows, above the rule.
    EXPECT_EQ(bg::insertion_point(MULTI, 1, "coefficients"), 28);
    EXPECT_EQ(bg::insertion_point(MULTI, 3, "coefficients"), 31);
    EXPECT_EQ(bg::insertion_point(MULTI, 2, "coefficients"), std::nullopt);
    // Classic: never below the rule that opens the first phase.
    EXPECT_EQ(bg::insertion_point(CLASSIC, 1, "coefficients"), 18);
    EXPECT_EQ(bg::insertion_point(CLASSIC, 1, "points"), 10);
    EXPECT_EQ(bg::insertion_point(L({"COMM nothing here"}), 1, "points"), std::nullopt);
}

TEST(BackgroundPlacing, NewTableLandsAboveItsExcludedRegions)
{
    const QStringList lines = L({
        "! Excluded regions (LowT  HighT) for Pattern#  1",
        "        0.00        5.00",
        "!",
        "! Excluded regions (LowT  HighT) for Pattern#  2",
        "        0.00        6.00",
        "!",
    });
    const QList<bg::Point> points{{-1, 10.0, 100.0, 0.0}, {-1, 90.0, 80.5, {}}};
    // The block above ends in a data row, so the table gets a separator of its own; the
    // columns come from the template row.
    const QStringList out = bg::write_points_block(lines, 2, points, "     10.000     100.00    0.00");
    EXPECT_TRUE(same_lines(out, L({
        "! Excluded regions (LowT  HighT) for Pattern#  1",
        "        0.00        5.00",
        "!",
        "!2Theta/TOF/E(Kev)   Background  for Pattern#  2",
        "     10.000     100.00    0.00",
        "     90.000      80.50",
        "!",
        "! Excluded regions (LowT  HighT) for Pattern#  2",
        "        0.00        6.00",
        "!",
    })));
    // Default columns without a template.
    const QStringList plain = bg::write_points_block(L({"!", "! Excluded regions (LowT  HighT)"}), 1,
                                                     {{-1, 10.0, 0.0, 0.0}});
    EXPECT_EQ(plain[1], "        10.0000         0.0000          0.00");
    EXPECT_EQ(plain[1].size(), 44);
}

} // namespace test_background
