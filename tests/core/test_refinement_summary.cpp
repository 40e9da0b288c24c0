// The readers of the ".out" and ".sum" files and the value(esd) notation.
#include "core/out_reader.h"
#include "core/sum_reader.h"
#include "core/value_format.h"

#include "fixture_lines.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace test_refinement_summary {

using namespace edit_orvel::core;
using fixture_lines::L;

namespace {

// The esd sets the number of decimals. It keeps two digits when they lie below 20 (1.28 gives 13,
// 0.0014 gives 14) and one digit otherwise (0.00089 gives 9), and the value is rounded to the same
// place. An esd of 0.0199996 rounds up to 0.020 and so is written as 2, not 20. A zero, absent or
// non-finite esd leaves the value alone, in the form format_value gives it; an absent or NaN value
// gives a dash whatever the esd.
TEST(ValueFormat, ValueWithEsdInCrystallographicNotation)
{
    const struct {
        std::optional<double> value;
        std::optional<double> sigma;
        const char* expected;
    } cases[] = {
        {0.1212153, 0.00089, "0.1212(9)"},
        {100.00, 1.28, "100.0(13)"},
        {1079.098, 0.0, "1079"},
        {16.449, 0.012, "16.449(12)"},
        {1234.0, 25.0, "1230(20)"},  // the esd's tie goes to the even digit
        {1234.0, 35.0, "1230(40)"},
        {-0.00004, 0.0199996, "0.00(2)"}, // rounds to zero: no minus sign
        {-3.14159, 0.0021, "-3.142(2)"},
        {-3.14159, 0.0014, "-3.1416(14)"},
        {5.5, std::nullopt, "5.5000"},
        {5.5, NAN, "5.5000"},
        {5.5, INFINITY, "5.5000"},
        {std::nullopt, 0.1, "\u2014"},
        {NAN, 0.1, "\u2014"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The expected texts are decoded as UTF-8 because the dash takes several bytes; read as
        // Latin-1 it would become several characters.
        EXPECT_EQ(value_format::format_value_sigma(c.value, c.sigma), QString::fromUtf8(c.expected));
    }
}

// The decimals depend on the absolute value: none from 100 up, two for 12.345, four below 10. The
// sign plays no part, so -100 is written without decimals just as 100 would be.
TEST(ValueFormat, ValueAloneByMagnitude)
{
    EXPECT_EQ(value_format::format_value(std::nullopt), QStringLiteral("\u2014"));
    EXPECT_EQ(value_format::format_value(NAN), QStringLiteral("\u2014"));
    EXPECT_EQ(value_format::format_value(150.4), QStringLiteral("150"));
    EXPECT_EQ(value_format::format_value(-100.0), QStringLiteral("-100"));
    EXPECT_EQ(value_format::format_value(12.345), QStringLiteral("12.35"));
    // This value sits just under 10 and still does after rounding to four decimals, so it keeps
    // the four-decimal form.
    EXPECT_EQ(value_format::format_value(9.99994), QStringLiteral("9.9999"));
}

TEST(OutReader, RowsOfTheFinalTableWithTheirNameParts)
{
    // Rows count only between the header and the first line that is neither a rule, a blank nor a
    // row, so numbers 9 and 14 are dropped. The rows vary the spacing around the esd, and their
    // numbers are out of order on purpose: the list keeps file order, which is why number 2 comes
    // first.
    const QList<out_reader::RefinedParameter> rows = out_reader::read_refined_parameters(L({
        " -> Parameter number    9 :  Before_the_table  1.0( +/- 0.1 )",
        " => SYMBOLIC NAMES AND FINAL VALUES AND SIGMA OF REFINED PARAMETERS:",
        " -----------------------------------------------------------------",
        "",
        " -> Parameter number    2 :  Scale_ph1_pat2      0.12121530E-01( +/-   0.89000000E-04 )",
        " -> Parameter number    1 :  Biso_Fe1_ph3   0.5(+/-0.01)",
        " -> Parameter number   12 :  Bck_12_pat1      ********( +/-   0.1 )",
        " -> Parameter number   13 :  Zero_pat1  -0.015( +/- 0.001 )",
        " => the table ends here",
        " -> Parameter number   14 :  After_the_end  1.0( +/- 0.1 )",
    }));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].number, 2);
    EXPECT_EQ(rows[0].base, QStringLiteral("Scale"));
    EXPECT_EQ(rows[0].phase, 1);
    EXPECT_EQ(rows[0].pattern, 2);
    // The file writes 0.12121530E-01, so the exponent has to be applied: 0.0121215300.
    EXPECT_DOUBLE_EQ(*rows[0].value, 0.0121215300);
    EXPECT_DOUBLE_EQ(*rows[0].sigma, 0.000089);
    EXPECT_EQ(rows[1].base, QStringLiteral("Biso_Fe1"));
    EXPECT_EQ(rows[1].phase, 3);
    EXPECT_EQ(rows[1].pattern, std::nullopt);
    // Bck_12_pat1 holds two numbers: 12 is the background index and 1 the pattern.
    EXPECT_TRUE(rows[2].is_background);
    EXPECT_EQ(rows[2].background_index, 12);
    EXPECT_EQ(rows[2].pattern, 1);
    // Asterisks are what Fortran prints when a number does not fit its field. The row is kept with
    // its name and number, and only the value is absent.
    EXPECT_EQ(rows[2].value, std::nullopt);
    EXPECT_FALSE(rows[3].is_background);
    EXPECT_EQ(rows[3].value, -0.015);
}

TEST(OutReader, NoHeaderOrNoRowsGiveNothing)
{
    EXPECT_TRUE(out_reader::read_refined_parameters(L({" -> Parameter number 1 : A 1.0( +/- 0.1 )"})).isEmpty());
    // The rule under the header is skipped, but "other text" ends the table before a row was seen,
    // so the well-formed row after it is not read.
    EXPECT_TRUE(out_reader::read_refined_parameters(
                    L({"SYMBOLIC NAMES AND FINAL VALUES AND SIGMA OF REFINED PARAMETERS", "------", "other text",
                       " -> Parameter number 1 : A 1.0( +/- 0.1 )"}))
                    .isEmpty());
    // Names: the pattern suffix comes off first, then the phase suffix.
    EXPECT_EQ(out_reader::split_name(QStringLiteral("Cell_pat1_ph2")).base, QStringLiteral("Cell_pat1"));
    // The prefix matches in any case and needs no pattern suffix, but what follows it must be a
    // number: Bck_x is an ordinary name.
    EXPECT_EQ(out_reader::split_name(QStringLiteral("bck_3")).background_index, 3);
    EXPECT_FALSE(out_reader::split_name(QStringLiteral("Bck_x_pat1")).is_background);
}

TEST(SumReader, BraggBlocksPerPatternAndPhase)
{
    // A phase line opens a block and the Rf-factor line completes it into a row. Phase 9 has no
    // pattern yet and no Rf-factor line, so it gives none. In pattern 2, phase 1 is replaced by
    // phase 2 before its Rf-factor line, which leaves two rows from four phase lines.
    const QList<sum_reader::PhaseBraggResult> results = sum_reader::read_bragg_results(L({
        " => Phase:  9     Before any pattern, never closed",
        " BRAGG R-Factors and weight fractions for Pattern #  1",
        "",
        " => Phase:  1     Fe2O3 (hematite), 300 K",
        " => Bragg R-factor:   6.21    Vol:  301.234( 0.012)    Fract(%):  100.00( 0.00)",
        " => Rf-factor=   4.10    ATZ:  1234.567    Brindley: 1.0000",
        " BRAGG R-Factors and weight fractions for Pattern #  2",
        " => Phase:  1     Fe2O3",
        " => Bragg R-factor:   ******    Vol:301.2(0.01)    Fract(%):50.0(  1.5 )",
        " => Phase:  2     Al2O3",
        " => Rf-factor=   3.00    ATZ:  611.69    Brindley: 1.0000",
    }));
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].pattern, 1);
    EXPECT_EQ(results[0].phase_name, QStringLiteral("Fe2O3 (hematite), 300 K"));
    EXPECT_EQ(results[0].bragg_r, 6.21);
    EXPECT_EQ(results[0].vol, 301.234);
    EXPECT_EQ(results[0].vol_sigma, 0.012);
    EXPECT_EQ(results[0].fract_percent, 100.0);
    EXPECT_EQ(results[0].rf_factor, 4.10);
    EXPECT_EQ(results[0].atz, 1234.567);
    // A block without its Bragg line (here replaced by a second phase line) still gives a row.
    EXPECT_EQ(results[1].pattern, 2);
    EXPECT_EQ(results[1].phase_number, 2);
    EXPECT_EQ(results[1].bragg_r, std::nullopt);
    // The volume 301.2 was read for the abandoned phase 1; it must not carry over into the row of
    // phase 2.
    EXPECT_EQ(results[1].vol, std::nullopt);
    EXPECT_EQ(results[1].rf_factor, 3.0);
}

// A reliability header names the pattern, and the next Chi2 line supplies its figure, with other
// lines such as the cycle count passed over. For pattern 1 the Bragg figure 3.13 replaces 3.67;
// for pattern 3 the later 1.5 replaces 2.0, although the first header differs in case and spacing.
TEST(SumReader, PatternChi2PrefersTheBraggContributionsAndTheLaterRun)
{
    const QStringList lines = L({
        " ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS FOR PATTERN:  1",
        "  => Cycle: 3   MaxCycle: 15",
        "  => Chi2:  3.67",
        " ==> RELIABILITY FACTORS FOR POINTS WITH BRAGG CONTRIBUTIONS FOR PATTERN:  1",
        "  => Chi2:  3.13   DW-Stat.:  1.2",
        " ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS FOR PATTERN:  2",
        "  => Chi2:  *****",
        "  => Chi2:  7.0",
        " ==> reliability factors with all non-excluded points for pattern : 3",
        "  => Chi2:  2.0",
        " ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS FOR PATTERN:  3",
        "  => Chi2:  1.5",
    });
    // Pattern 2's unreadable value ends its wait: the later 7.0 is not taken.
    EXPECT_EQ(sum_reader::read_pattern_chi2(lines), (QMap<int, double>{{1, 3.13}, {3, 1.5}}));
    // The header of a Bragg block also names a pattern, but it does not start a wait for Chi2.
    EXPECT_TRUE(sum_reader::read_pattern_chi2(L({" BRAGG R-Factors and weight fractions for Pattern #  1", "  => Chi2: 4"})).isEmpty());
}

QStringList summary_lines(const char* name)
{
    // An unreadable file becomes an empty list, so a test stops at its assertion on the number of
    // rows instead of dereferencing an empty optional.
    const auto lines = sum_reader::read_latin1_lines(QStringLiteral(EDIT_ORVEL_TESTDATA "/summary/") + QString::fromLatin1(name));
    return lines.value_or(QStringList());
}

// A single crystal's ".sum" has no Bragg blocks and no reliability blocks: its figures are
// the integrated intensities' R-factors and Chi2, per phase of the pattern.
TEST(SumReader, IntegratedIntensityBlocksOfASingleCrystal)
{
    const QList<sum_reader::PhaseBraggResult> nuclear = sum_reader::read_bragg_results(summary_lines("crystal.sum"));
    ASSERT_EQ(nuclear.size(), 1);
    EXPECT_TRUE(nuclear[0].integrated);
    EXPECT_EQ(nuclear[0].pattern, 1);
    EXPECT_EQ(nuclear[0].phase_number, 1);
    EXPECT_EQ(nuclear[0].phase_name, QString());
    EXPECT_EQ(nuclear[0].rf2, 4.7);
    EXPECT_EQ(nuclear[0].rf2w, 6.884);
    EXPECT_EQ(nuclear[0].rf_factor, 5.808);
    EXPECT_EQ(nuclear[0].chi2_intens, 3.411);
    EXPECT_EQ(nuclear[0].rf2_mixed, std::nullopt);
    EXPECT_EQ(nuclear[0].bragg_r, std::nullopt);
    // With no reliability block to read, the pattern takes its Chi2 from the integrated
    // intensities.
    EXPECT_EQ(sum_reader::read_pattern_chi2(summary_lines("crystal.sum")), (QMap<int, double>{{1, 3.411}}));

    const QList<sum_reader::PhaseBraggResult> magnetic = sum_reader::read_bragg_results(summary_lines("crystal_magnetic.sum"));
    ASSERT_EQ(magnetic.size(), 1);
    // Only the magnetic crystal has the mixed figure; for the nuclear one above it is absent, not
    // 0.
    EXPECT_EQ(magnetic[0].rf2_mixed, 8.4);
    EXPECT_EQ(magnetic[0].chi2_intens, 12.7);

    // A powder pattern beside a single crystal: each block keeps its kind; figures may share
    // a line; a phase that gave no figure is no row; the powder pattern's reliability Chi2
    // stands, the crystal's comes from its first phase, the later run's block replacing.
    const QStringList joint = L({
        " ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS FOR PATTERN:  1",
        "  => Chi2:  2.50",
        " BRAGG R-Factors and weight fractions for Pattern #  1",
        " => Phase:  1     NaCl",
        " => Bragg R-factor:   3.80    Vol:  179.406( 0.010)    Fract(%):  100.00( 0.90)",
        " => Rf-factor=   2.90    ATZ:  233.77    Brindley: 1.0000",
        "   r-factors and chi2 for integrated intensity pattern #2",
        " => Phase:  2",
        " => Phase:  1     NaCl",
        " => RF2 -factor :   9.0  RF2w-factor:   9.5",
        " => RF  -factor :  ******",
        " => Chi2(Intens):   8.00",
        " => Phase:  3",
        " => Chi2(Intens):   1.00",
        "   R-Factors and Chi2 for Integrated Intensity Pattern #  2",
        " => Phase:  1",
        " => Chi2(Intens):   5.00",
    });
    const QList<sum_reader::PhaseBraggResult> results = sum_reader::read_bragg_results(joint);
    // The four rows are the powder phase, then phases 1 and 3 of the crystal, then phase 1 again
    // from the later run. Repeated blocks are appended here, not merged; only the Chi2 map below
    // keeps one figure per pattern.
    ASSERT_EQ(results.size(), 4);
    EXPECT_FALSE(results[0].integrated);
    EXPECT_EQ(results[0].rf_factor, 2.9);
    EXPECT_TRUE(results[1].integrated);
    EXPECT_EQ(results[1].pattern, 2);
    EXPECT_EQ(results[1].phase_name, QStringLiteral("NaCl"));
    // RF2 and RF2w stand on one line under labels that differ by a letter, so each figure has to
    // be found by its own label.
    EXPECT_EQ(results[1].rf2, 9.0);
    EXPECT_EQ(results[1].rf2w, 9.5);
    // An unreadable figure is left absent without costing the row its other figures.
    EXPECT_EQ(results[1].rf_factor, std::nullopt);
    EXPECT_EQ(results[2].phase_number, 3);
    EXPECT_EQ(results[3].chi2_intens, 5.0);
    // Pattern 2 first takes 8.00 from phase 1, is not changed by the 1.00 of phase 3, and then
    // takes 5.00 from the later block.
    EXPECT_EQ(sum_reader::read_pattern_chi2(joint), (QMap<int, double>{{1, 2.5}, {2, 5.0}}));
}

TEST(SumReader, FilesAreReadAsLatin1WithAnyLineEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.sum"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The three lines end in CR, CRLF and LF in turn. Byte 0xC9 is a capital E with acute in
    // Latin-1 but is not valid UTF-8 before a "t". The Rf-factor line is needed for the phase to
    // become a row.
    file.write(" BRAGG R-Factors and weight fractions for Pattern #  1\r => Phase:  1  \xc9tain\r\n => Rf-factor= 1 ATZ: 2 Brindley: 3\n");
    // Closing flushes the buffered bytes, so the reader, which opens the path by itself, finds the
    // whole text.
    file.close();
    const auto lines = sum_reader::read_latin1_lines(path);
    ASSERT_TRUE(lines.has_value());
    const QList<sum_reader::PhaseBraggResult> results = sum_reader::read_bragg_results(*lines);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].phase_name, QStringLiteral("\u00c9tain"));
    // A missing file gives no value at all, which callers can tell from an empty list of lines.
    EXPECT_FALSE(sum_reader::read_latin1_lines(dir.filePath(QStringLiteral("missing.sum"))).has_value());
    // An infinite figure is passed on as a number, while NaN counts as no figure.
    EXPECT_EQ(sum_reader::read_figure(QStringLiteral("-inf")), -INFINITY);
    EXPECT_EQ(sum_reader::read_figure(QStringLiteral("nan")), std::nullopt);
}

} // namespace

} // namespace test_refinement_summary
