// Excluded regions: reading per pattern, rewriting, placing a new block, Nex.
#include <gtest/gtest.h>

#include "core/background.h"
#include "core/excluded_regions.h"
#include "core/text.h"
#include "fixture_lines.h"
#include "thread_clock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace test_excluded_regions {

namespace ex = edit_orvel::core::excluded_regions;
using fixture_lines::L;
using fixture_lines::same_lines;

namespace {

const QStringList SINGLE = L({
    "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut",
    "   0   7   1   0   2   0   0   0   0   0   0   0   0   0   0   0   0   0",   // one flag short
    "! Excluded regions (LowT HighT)",
    "   0.0  10.0",
    "  160.5   180",
    "!",
});

// Patterns 1 and 3 have blocks back to back with one bare "!" between them.
const QStringList MULTI = L({
    "!Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Anm Int", // 0
    "   0   7   0   1   0   0   0   0   0   0   0   0   0   0  !-> Patt#: 1", // 1
    "   0   7   0   0   0   0   0   0   0   0   0   0   0   0  !-> Patt#: 2", // 2
    "   0   7   0   2   0   0   0   0   0   0   0   0   0   0  !-> Patt#: 3", // 3
    "!",                                                   // 4
    "! Excluded regions (LowT  HighT) for Pattern#  1",    // 5
    "        0.00        5.00",                            // 6
    "!",                                                   // 7
    "! Excluded regions (LowT  HighT) for Pattern#  3",    // 8
    "        0.00        2.00",                            // 9
    "      150.00      160.00",                            // 10
    "!",                                                   // 11
    "      0    !Number of refined parameters",            // 12
});

} // namespace

TEST(ExcludedRegionsRead, PerPatternAndUnlabelledHeader)
{
    const auto regions = ex::read(SINGLE, 1);
    ASSERT_EQ(regions.size(), 2);
    EXPECT_EQ(regions[1], (ex::Region{4, 160.5, 180.0}));
    EXPECT_TRUE(ex::read(SINGLE, 2).isEmpty());
    // A values row one flag short still gives Nex.
    EXPECT_EQ(ex::declared_count(SINGLE), 2);
    EXPECT_EQ(ex::count_mismatch(SINGLE), std::nullopt);

    EXPECT_EQ(ex::read(MULTI, 3).size(), 2);
    EXPECT_EQ(ex::read(MULTI, 3)[0].line, 9);
    EXPECT_TRUE(ex::read(MULTI, 2).isEmpty());
    EXPECT_EQ(ex::find_block(MULTI, 1), (std::pair{5, 6}));
    EXPECT_EQ(ex::declared_nex(MULTI), (QList<std::pair<int, int>>{{1, 1}, {2, 0}, {3, 2}}));
    // Nex 0 and no block agree; Nex 1 with two rows does not.
    EXPECT_EQ(ex::count_mismatch(MULTI, 2), std::nullopt);
    QStringList off = MULTI;
    off[3] = "   0   7   0   1   0   0   0   0   0   0   0   0   0   0  !-> Patt#: 3";
    EXPECT_EQ(ex::count_mismatch(off, 3), (std::pair{1, 2}));

    // Both ends count as inside.
    EXPECT_TRUE(ex::contains(regions, 10.0));
    EXPECT_TRUE(ex::contains(regions, 160.5));
    EXPECT_FALSE(ex::contains(regions, 10.01));
}

TEST(ExcludedRegionsRead, NexOutOfTheWholeNumberRangeDeclaresNothing)
{
    for (const char* nex : {"3.0E+10", "-2147483649", "1E300"}) {
        SCOPED_TRACE(nex);
        QStringList lines = SINGLE;
        lines[1] = QStringLiteral("   0   7   1   0 %1   0   0   0   0   0   0   0   0   0   0   0   0   0")
                       .arg(QLatin1String(nex));
        EXPECT_EQ(ex::declared_count(lines), std::nullopt);
        EXPECT_EQ(ex::count_mismatch(lines), std::nullopt);
        EXPECT_EQ(ex::read(lines, 1).size(), 2);
    }
}

TEST(ExcludedRegionsWrite, RewriteRemoveAndNex)
{
    // Rows already in the 12-character, 2-decimal form come back unchanged.
    EXPECT_EQ(ex::write(MULTI, 3, ex::read(MULTI, 3)), MULTI);
    // Rows in another form are rewritten in that form, under the existing header.
    const QStringList single = ex::write(SINGLE, 1, ex::read(SINGLE, 1));
    EXPECT_EQ(single[2], "! Excluded regions (LowT HighT)");
    EXPECT_EQ(single[3], "        0.00       10.00");
    EXPECT_EQ(single[4], "      160.50      180.00");

    // An empty list removes header and rows (the separators stay) and sets Nex 0.
    const QStringList removed = ex::write(MULTI, 3, {});
    QStringList want = MULTI;
    want[3] = "   0   7   0   0   0   0   0   0   0   0   0   0   0   0  !-> Patt#: 3";
    want.remove(8, 3);
    EXPECT_TRUE(same_lines(removed, want));
    // Without a block only Nex changes.
    QStringList nex_only = MULTI;
    nex_only[2] = "   0   7   0   3   0   0   0   0   0   0   0   0   0   0  !-> Patt#: 2";
    QStringList nex_zero = nex_only;
    nex_zero[2] = MULTI[2];
    EXPECT_TRUE(same_lines(ex::write(nex_only, 2, {}), nex_zero));
}

TEST(ExcludedRegionsWrite, NewBlockBetweenItsNeighbours)
{
    // After pattern 1's block and its separator, with a new separator before pattern 3.
    const QStringList out = ex::write(MULTI, 2, {{-1, 120.5, 120.5}, {-1, 30.0, 40.0}, {-1, 35.0, 45.0}});
    QStringList want = MULTI;
    want[2] = "   0   7   0   3   0   0   0   0   0   0   0   0   0   0  !-> Patt#: 2";
    want.insert(8, "! Excluded regions (LowT  HighT) for Pattern#  2");
    want.insert(9, "      120.50      120.50");
    want.insert(10, "       30.00       40.00");
    want.insert(11, "       35.00       45.00");
    want.insert(12, "! ");
    EXPECT_TRUE(same_lines(out, want));
    // Read back: low equal to high is a region, overlapping regions stay two.
    EXPECT_EQ(ex::read(out, 2).size(), 3);
}

TEST(ExcludedRegionsWrite, NewBlockInAClassicFile)
{
    const QStringList head = L({
        "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut",
        "   0   7   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1",
        "!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0",
        "  15  0.20  1.00  1.00  1.00  1.00     20.0000   0.020000   150.0000   0.000   0.000",
        "!",
    });
    // A coefficients background: right after the "!" that follows the "!NCY" values row,
    // with a separator below because the next line is none.
    QStringList coefficients = head;
    coefficients << "!   Background coefficients/codes  for Pattern#  1  (Polynomial of 6th degree)"
                 << "       1.000       0.000       0.000       0.000       0.000       0.000";
    QStringList want = coefficients;
    want[1] = "   0   7   1   0   1   0   0   0   0   0   0   0   0   0   0   0   0   0   1";
    want.insert(5, "! Excluded regions (LowT  HighT) for Pattern#  1");
    want.insert(6, "        0.00       20.00");
    want.insert(7, "! ");
    EXPECT_TRUE(same_lines(ex::write(coefficients, 1, {{-1, 0.0, 20.0}}), want));

    // A points table: after the table and the "!" below it, never between "!NCY" and the table.
    QStringList points = head;
    points << "!2Theta/TOF/E(Kev)   Background  for Pattern#  1" << "        20.0000       210.5000          0.00"
           << "!" << "      0    !Number of refined parameters";
    want = points;
    want[1] = "   0   7   1   0   1   0   0   0   0   0   0   0   0   0   0   0   0   0   1";
    want.insert(8, "! Excluded regions (LowT  HighT) for Pattern#  1");
    want.insert(9, "        0.00       20.00");
    want.insert(10, "! ");
    EXPECT_TRUE(same_lines(ex::write(points, 1, {{-1, 0.0, 20.0}}), want));
}

TEST(ExcludedRegionsWrite, WideValuesNeverFuse)
{
    const QStringList out = ex::write(MULTI, 1, {{-1, -12345678.5, 123456789.25}});
    EXPECT_EQ(out[6], "-12345678.50 123456789.25");
    const auto back = ex::read(out, 1);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].high, 123456789.25);
}

// The look before the header patterns turns away no line they take: every header line of
// every control file among the fixtures and templates, and headers written in other cases
// and spacings, still declare their Nba and Nex.
TEST(ExcludedRegionsRead, EveryJobHeaderTheFileReadersMatchIsStillRead)
{
    namespace bg = edit_orvel::core::background;
    for (const char* folder : {EDIT_ORVEL_TESTDATA, EDIT_ORVEL_TESTDATA "/../templates"}) {
        QDirIterator files(QString::fromLatin1(folder), {QStringLiteral("*.qcf")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            for (const QString& line : QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'))) {
                if (bg::CLASSIC_HEADER_RE.match(line).hasMatch() || bg::PER_PATTERN_HEADER_RE.match(line).hasMatch()) {
                    EXPECT_TRUE(line.startsWith(QLatin1Char('!')) && line.contains(QLatin1String("job"), Qt::CaseInsensitive))
                        << path.toStdString() << ": " << line.toStdString();
                }
            }
        }
    }
    for (const char* header : {"!job npr nph nba nex nsc", "!   JOB\tNpr  Nph Nba Nex", "!Job Npr Nba Nex Nsc Nor"}) {
        SCOPED_TRACE(header);
        const QStringList lines = L({header, "   0   7   1   4   2   0   0   0"});
        const bool classic = QString::fromLatin1(header).contains(QLatin1String("nph"), Qt::CaseInsensitive);
        EXPECT_EQ(bg::declared_types(lines), (QList<std::pair<int, int>>{{1, classic ? 4 : 1}}));
        EXPECT_EQ(ex::declared_nex(lines), (QList<std::pair<int, int>>{{1, classic ? 2 : 4}}));
    }
    EXPECT_TRUE(ex::declared_nex(L({" !Job Npr Nph Nba Nex", "   0   7   1   4   2"})).isEmpty()) << "a blank before the mark";
}

namespace {

// Every block header and every declaration row of a file of `patterns` patterns, each with
// its Nex and its block of two regions: the shape of a file with many banks.
QStringList many_patterns(int patterns)
{
    QStringList lines{QStringLiteral("!Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Anm Int")};
    for (int p = 1; p <= patterns; ++p)
        lines << QStringLiteral("   0   7   0   %1   0   0   0   0   0   0   0   0   0   0  !-> Patt#: %2").arg(p % 3).arg(p);
    for (int p = 1; p <= patterns; ++p) {
        lines << QStringLiteral("!") << ex::default_header(p);
        lines << QStringLiteral("        0.00        5.00") << QStringLiteral("      150.00      160.00");
    }
    return lines;
}

} // namespace

TEST(ExcludedRegionsRead, OneReadingOfTheFileAnswersAsEachPatternsOwnReaders)
{
    QStringList off = MULTI;
    off[3] = "   0   7   0   1   0   0   0   0   0   0   0   0   0   0  !-> Patt#: 3";
    struct Case {
        const char* name;
        QStringList lines;
    };
    const QList<Case> cases = {
        {"single pattern, unlabelled header", SINGLE},
        {"blocks back to back", MULTI},
        {"a count that disagrees", off},
        // The second block of pattern 1 and a header naming no readable number.
        {"a pattern named twice", L({"!Job Npr Nba Nex Nsc", "   0   7   0   1   0  !-> Patt#: 1",
                                     "! Excluded regions for Pattern# 1", "  1  2",
                                     "! Excluded regions for Pattern# 1", "  3  4", "  5  6",
                                     "! Excluded regions for Pattern# 99999999999", "  7  8"})},
        // A row whose Nex is no number is a declaration row all the same: the rows after it
        // belong to later patterns while the declared values are numbered over those read.
        {"a Nex that is no number", L({"!Job Npr Nba Nex Nsc", "   0   7   0   x   0  !-> Patt#: 1",
                                       "   0   7   0   2   0  !-> Patt#: 2", "! Excluded regions for Pattern# 2",
                                       "  1  2"})},
        {"a header as the last line", L({"!Job Npr Nph Nba Nex", "   0   7   1   0   1", "! Excluded regions"})},
        {"headers with no rows back to back", L({"! Excluded regions for Pattern# 1", "! Excluded regions for Pattern# 2",
                                                 "    1.0   2.0"})},
        {"many patterns", many_patterns(40)},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ex::FileReading file = ex::FileReading::of(c.lines);
        EXPECT_EQ(file.declared, ex::declared_nex(c.lines));
        for (int pattern = 0; pattern <= 42; ++pattern) {
            SCOPED_TRACE(pattern);
            EXPECT_EQ(ex::read(c.lines, pattern, file), ex::read(c.lines, pattern));
            EXPECT_EQ(ex::count_mismatch(c.lines, pattern, file), ex::count_mismatch(c.lines, pattern));
            EXPECT_EQ(ex::declaration_row(file, pattern), ex::declaration_row(c.lines, pattern));
        }
    }
}

TEST(ExcludedRegionsRead, EveryPatternOfALargeFileIsReadInTimeLinearInTheFile)
{
    // 20,000 patterns and 100,000 lines: reading each pattern's block and count from one
    // reading of the file costs a few passes, where a pass per pattern would take minutes.
    const QStringList lines = many_patterns(20000);
    thread_clock::ThreadClock clock;
    const ex::FileReading file = ex::FileReading::of(lines);
    int wrong = 0;
    for (int pattern = 1; pattern <= 20000; ++pattern) {
        // Nex is pattern % 3 and every block holds two regions.
        const auto mismatch = ex::count_mismatch(lines, pattern, file);
        if (pattern % 3 == 2)
            wrong += mismatch.has_value();
        else
            wrong += !mismatch || mismatch->first != pattern % 3 || mismatch->second != 2;
        wrong += ex::read(lines, pattern, file).size() != 2;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(ExcludedRegionsWrite, NbaAndNexOfOneRowAreEachWrittenInTheirOwnColumn)
{
    namespace bg = edit_orvel::core::background;
    // The two counts share each declaration row; setting one never moves the other.
    struct C { const char* label; QStringList lines; int pattern; int row; };
    const C cases[] = {
        {"classic row", L({"!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut",
                           "   0   7   1   4   2   0   0   0   0   0   0   0   0   0   0   0   0   0   1"}),
         1, 1},
        {"second per-pattern row", MULTI, 2, 2},
        {"third per-pattern row", MULTI, 3, 3},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.label);
        const int nba = *bg::declared_type(c.lines, c.pattern);
        const int nex = *ex::declared_count(c.lines, c.pattern);

        const QStringList with_nba = bg::set_declared_type(c.lines, 17, c.pattern);
        EXPECT_EQ(bg::declared_type(with_nba, c.pattern), 17);
        EXPECT_EQ(ex::declared_count(with_nba, c.pattern), nex);

        const QStringList with_nex = ex::set_declared_nex(c.lines, 23, c.pattern);
        EXPECT_EQ(ex::declared_count(with_nex, c.pattern), 23);
        EXPECT_EQ(bg::declared_type(with_nex, c.pattern), nba);

        // Only that one row differs, and keeps its length.
        for (int i = 0; i < c.lines.size(); ++i) {
            if (i == c.row) {
                EXPECT_NE(with_nba[i], c.lines[i]);
                EXPECT_EQ(with_nex[i].size(), c.lines[i].size());
            } else {
                EXPECT_EQ(with_nba[i], c.lines[i]);
                EXPECT_EQ(with_nex[i], c.lines[i]);
            }
        }
    }
    // No row for the pattern: both leave the lines as they were.
    EXPECT_EQ(bg::set_declared_type(MULTI, 5, 4), MULTI);
    EXPECT_EQ(ex::set_declared_nex(MULTI, 5, 4), MULTI);
}
} // namespace test_excluded_regions
