// Sequential refinement: the command line, the data-file series, the end-of-file line,
// the fresh-summary switch and the ".seq" reader.
#include "core/sequential_refinement.h"

#include "fixture_lines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace test_sequential_refinement {

using namespace edit_orvel::core::sequential_refinement;
using fixture_lines::L;

namespace {

// Creates empty files, since the tests using them look at names only. ASSERT_TRUE leaves just this
// helper when a file cannot be created; the calling test goes on with the failure recorded.
void touch(const QDir& dir, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
}

TEST(SequentialRefinement, ArgumentsCarryTheCodeTheRangeAndTheFlags)
{
    SaveFlags save;
    save.prf = true;
    save.dis = true;
    // The extension is trimmed, stripped of its dots and compared without regard to case; "dat" is
    // the default and is left off the name. The range is passed on as given, so 12 to 10 stays
    // descending. Six y/n answers follow, prf in the first place and dis in the fourth.
    EXPECT_EQ(build_args(QStringLiteral("job"), QStringLiteral("run"), QStringLiteral(" .DAT "), 12, 10, save),
              L({"seq", "job", "run", "12", "10", "y", "n", "n", "y", "n", "n"}));
    EXPECT_EQ(build_args(QStringLiteral("job"), QStringLiteral("run"), QStringLiteral("xy"), 1, 5)[2], QStringLiteral("run.xy"));
    // Dots alone leave an empty extension, which counts as the default too.
    EXPECT_EQ(build_args(QStringLiteral("job"), QStringLiteral("run"), QStringLiteral("..."), 1, 5)[2], QStringLiteral("run"));
    EXPECT_EQ(normalised_extension(QStringLiteral(" ..xy ")), QStringLiteral("xy"));
}

TEST(SequentialRefinement, SeriesTakesTheTrailingDigitsAfterTheCode)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // Several names are here to be left out: "running" has no digits, "rub8" has another code,
    // "run3.dat.bak" another ending, and 99999999999 does not fit an int.
    touch(dir, {"run7.dat", "run007.dat", "run_b9.dat", "running.dat", "run12.DAT", "run10.dat", "run11.xy", "rub8.dat", "run3.dat.bak",
                "run99999999999.dat"});
    ASSERT_TRUE(dir.mkdir(QStringLiteral("run5.dat")));

    // Counting the folder would start the range at 5, and the ".bak" file would start it at 3.
    EXPECT_EQ(detect_range(tmp.path(), QStringLiteral("run"), QStringLiteral("dat")), (QPair<int, int>(7, 12)));
    // One name per number; a folder, a name without digits, and an unreadable number are skipped.
    EXPECT_EQ(list_files(tmp.path(), QStringLiteral("run"), QString(), 7, 9), L({"run007.dat", "run_b9.dat"}));
    // A descending range lists the files in descending order. Number 11 is missing because only an
    // ".xy" file has it.
    EXPECT_EQ(list_files(tmp.path(), QStringLiteral("run"), QStringLiteral("dat"), 12, 10), L({"run12.DAT", "run10.dat"}));
    EXPECT_EQ(list_files(tmp.path(), QStringLiteral("run"), QStringLiteral(".xy"), 0, 100), L({"run11.xy"}));
    EXPECT_TRUE(list_files(tmp.path(), QStringLiteral("run"), QStringLiteral("dat"), 13, 20).isEmpty());
    EXPECT_FALSE(detect_range(tmp.path(), QStringLiteral("none"), QStringLiteral("dat")).has_value());
    EXPECT_FALSE(detect_range(tmp.filePath(QStringLiteral("missing")), QStringLiteral("run"), QStringLiteral("dat")).has_value());
}

TEST(SequentialRefinement, EndOfFileLine)
{
    using Boundary = QPair<QString, std::optional<double>>;
    // Case and blanks are free, but "##" must come first on the line. A Chi2 printed as stars
    // still marks the end of a file, only without a value; a line without Chi2 marks nothing.
    EXPECT_EQ(parse_file_boundary(QStringLiteral("## Tessorak processing run7.dat : Chi2 =   2.345")),
              (Boundary(QStringLiteral("run7.dat"), 2.345)));
    EXPECT_EQ(parse_file_boundary(QStringLiteral("  ##tessorak PROCESSING run8.dat:Chi2=********")),
              (Boundary(QStringLiteral("run8.dat"), std::nullopt)));
    EXPECT_FALSE(parse_file_boundary(QStringLiteral(" => ## Tessorak processing run7.dat : Chi2 = 1")).has_value());
    EXPECT_FALSE(parse_file_boundary(QStringLiteral("## Tessorak processing run7.dat")).has_value());
}

TEST(SequentialRefinement, FreshSummaryWritesRpaUnderTheClassicHeader)
{
    const QStringList lines = L({
        "!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana",
        "   0   0   1   0   1   0   4   0   0   3  10   1   1   1   0   0   1",
    });
    // Rpa, the twelfth value, goes from 1 to -3 within its own width, so the columns after it do
    // not move.
    EXPECT_EQ(set_fresh_seq(lines)[1], QStringLiteral("   0   0   1   0   1   0   4   0   0   3  10  -3   1   1   0   0   1"));
    // A header with no values row below it is returned unchanged.
    EXPECT_EQ(set_fresh_seq(lines.mid(0, 1)), lines.mid(0, 1));
    // The multi-pattern layout has no such header.
    const QStringList multi = L({"!Ipr Ppl Ioc Ls1 Ls2 Ls3 Prf Ins Hkl Fou Ana", "   0   0   1   0   4   0   3   6   0   0   1"});
    EXPECT_EQ(set_fresh_seq(multi), multi);
    // A header whose later columns differ would get -3 in some other flag: left alone.
    const QStringList other = L({"!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Sym Rpa", "   0   0   1   0   1   0   4   0   0   3  10   1   1"});
    EXPECT_EQ(set_fresh_seq(other), other);
}

TEST(SequentialRefinement, SummaryBlocksPerDataFile)
{
    const QList<SeqEntry> entries = parse_seq(QStringLiteral(
        "header text before any block\r\n"
        "NEW_REFINEMENT run7.dat\r\n"
        "NUMPAR 5\n"
        "N_PATT 3\n"
        "NPHASE x\n"
        "PARVAL 7 290.0 1001 300.0 **** *** 1003\n"
        "GLOBAL_CHI_2 2.345\n"
        "2 R_Bragg(%): 5.2 0.1\n"
        "1 Unit_Cell_Volume: 158.4 0.01\n"
        "2 Weight_Fraction: 60.0 ****\n"
        "1 Scale_ph1_pat1 0.0452 0.0001\n"
        "+3 Plus_sign 1 2\n"
        "4 Short 1\n"
        "NUMPAR\n"
        "\n"
        "NEW_REFINEMENT\n"
        "PARVAL 1.5\n"));
    // Text before the first NEW_REFINEMENT belongs to no entry. A marker without a file name still
    // opens one, with an empty name.
    ASSERT_EQ(entries.size(), 2);
    const SeqEntry& e = entries[0];
    EXPECT_EQ(e.data_file, QStringLiteral("run7.dat"));
    EXPECT_EQ(e.num_parameters, 5);
    EXPECT_EQ(e.num_patterns, 3);
    // An unreadable "x" leaves the count at 0, and the later bare NUMPAR does not disturb the 5
    // already read.
    EXPECT_EQ(e.num_phases, 0);
    EXPECT_EQ(e.processed, 7);
    // After the 7, PARVAL holds pairs of temperature and numor: 290.0 with 1001, 300.0 with stars,
    // stars with 1003. Starred values keep their place as nullopt, so both lists stay aligned.
    EXPECT_EQ(e.temperatures, (QList<std::optional<double>>{290.0, 300.0, std::nullopt}));
    EXPECT_EQ(e.numors, (QList<std::optional<double>>{1001.0, std::nullopt, 1003.0}));
    EXPECT_EQ(e.global_chi2, 2.345);
    ASSERT_EQ(e.phases.size(), 2);
    // Phases come in order of first mention, so 2 precedes 1, and a later line for phase 2 is
    // added to its existing record.
    EXPECT_EQ(e.phases[0].number, 2);
    EXPECT_EQ(e.phases[0].r_bragg, 5.2);
    EXPECT_EQ(e.phases[0].weight_fraction, 60.0);
    EXPECT_EQ(e.phases[0].weight_fraction_sigma, std::nullopt);
    EXPECT_EQ(e.phases[1].cell_volume, 158.4);
    // Only one line qualifies: "+3" has a sign and "4 Short" lacks its last number.
    EXPECT_EQ(e.parameters, (QList<SeqParameter>{{1, QStringLiteral("Scale_ph1_pat1"), 0.0452, 0.0001}}));
    EXPECT_EQ(entries[1].data_file, QString());
    // 1.5 is not a whole number, so nothing is recorded as processed.
    EXPECT_EQ(entries[1].processed, std::nullopt);
    EXPECT_TRUE(parse_seq(QStringLiteral("NUMPAR 5\nGLOBAL_CHI_2 1\n")).isEmpty());
}

} // namespace

} // namespace test_sequential_refinement
