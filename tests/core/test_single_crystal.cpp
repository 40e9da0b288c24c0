// Single-crystal blocks found and created, their rows rewritten, Cry, the trailer and the gates.
#include <gtest/gtest.h>

#include "fixture_lines.h"

#include "qt_printers.h"
#include "core/cell_parameters.h"
#include "core/errors.h"
#include "core/single_crystal.h"
#include "core/text.h"

#include <QFile>

namespace test_single_crystal {

namespace sc = edit_orvel::core::single_crystal;
namespace cp = edit_orvel::core::cell_parameters;
using edit_orvel::core::InvalidRequestError;

namespace {

using fixture_lines::L;

QStringList read_fixture(const char* name)
{
    return fixture_lines::read_fixture_raw(QStringLiteral("patterns/") + QLatin1String(name));
}

// The text with the first occurrence of `from` replaced, as lines again.
QStringList replaced(const QStringList& lines, const char* from, const char* to)
{
    // Joining the lines first lets a search text span several of them and lets a replacement add
    // lines through "\n". Replacing a row's text with nothing leaves an empty line, so the lines
    // after it keep their numbers.
    QString text = lines.join(QLatin1Char('\n'));
    const qsizetype at = text.indexOf(QLatin1String(from));
    // A search text that is not found fails the test at once. Without this check the lines would
    // come back unaltered, and the case would test the plain fixture under another name.
    EXPECT_GE(at, 0) << from;
    if (at >= 0)
        text.replace(at, qsizetype(qstrlen(from)), QLatin1String(to));
    return text.split(QLatin1Char('\n'));
}

QStringList phase_header(int number)
{
    // Four lines, a banner of three and the phase name. The line numbers expected below rest on
    // this: in a file starting with this header, the first block begins at 4.
    return {QStringLiteral("!-------------------------------------------------------------"),
            QStringLiteral("!  Data for PHASE number:   %1").arg(number),
            QStringLiteral("!-------------------------------------------------------------"),
            QStringLiteral("Phase%1").arg(number)};
}

} // namespace

TEST(SingleCrystalBlocks, FreshBlockLayout)
{
    // Without cell texts the cell row is all zeros. The first scale starts at 0.1000 while the
    // other values and all codes start at zero. The expected lines are compared exactly, including
    // the four trailing blanks of the scale row.
    const QStringList block = sc::new_block(2);
    const QStringList expected = {
        "!-------> Scale, Extinction and  Cell Parameters for Pattern #  2",
        "!  Scale Factors ",
        "!   Sc1        Sc2         Sc3         Sc4         Sc5         Sc6",
        "  0.1000       0.000       0.000       0.000       0.000       0.000    ",
        "        0.00        0.00        0.00        0.00        0.00        0.00",
        "!  Extinction Parameters ",
        "! Ext1       Ext2       Ext3       Ext4       Ext5       Ext6       Ext7   Ext-Model",
        "  0.000      0.000      0.000      0.000      0.000      0.000      0.000       0",
        "       0.00       0.00       0.00       0.00       0.00       0.00       0.00",
        "!     a          b         c        alpha      beta       gamma      #Cell Info",
        "   0.000000   0.000000   0.000000   0.000000   0.000000   0.000000",
        "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000",
        "! x-Lambda/2  +          Not yet used parameters",
        "     0.00000     0.00000     0.00000     0.00000     0.00000",
        "        0.00        0.00        0.00        0.00        0.00",
    };
    EXPECT_EQ(block, expected);
    // The scale row is 8 + 5 x 12 + 4 trailing blanks = 72 characters. The extinction row is 7 + 6
    // x 11 + 8 for the model = 81. The sizes show a lost trailing blank more plainly than the list
    // comparison does.
    EXPECT_EQ(block[3].size(), 72);
    EXPECT_EQ(block[7].size(), 81);
}

TEST(SingleCrystalBlocks, FreshBlockCell)
{
    struct C {
        const char* name;
        int pattern;
        QStringList cell;
        const char* header_end;
        const char* cell_row;
    };
    // Each cell text is right-aligned in 11 columns and written as given, not reformatted. Missing
    // texts become 0.000000 and texts after the sixth are dropped. A longer text such as
    // "123456.7890123" widens the row rather than losing digits. The pattern number takes three
    // columns after the "#", hence one blank before 12 and two before 1.
    const C cases[] = {
        {"pattern 12 with four cell texts", 12, {"5.1", "5.2", "5.3", "90.0"}, "Pattern # 12",
         "        5.1        5.2        5.3       90.0   0.000000   0.000000"},
        {"seven texts are cut to six", 1, {"1", "2", "3", "4", "5", "6", "7"}, "Pattern #  1",
         "          1          2          3          4          5          6"},
        {"a text longer than its field is written whole", 3, {"123456.7890123", "1", "1", "90", "90", "90"}, "Pattern #  3",
         "123456.7890123          1          1         90         90         90"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList block = sc::new_block(c.pattern, c.cell);
        // Stops the case here when the size is wrong, since block[10] is read below.
        ASSERT_EQ(block.size(), 15);
        EXPECT_TRUE(block[0].endsWith(QLatin1String(c.header_end))) << block[0].toStdString();
        EXPECT_EQ(block[10], QString::fromLatin1(c.cell_row));
    }
}

TEST(SingleCrystalBlocks, FoundPerPhaseInFileOrder)
{
    // Phase 1 refined against crystals 1 and 2; phase 2 against crystal 1; phase 3 powder.
    QStringList lines = phase_header(1);
    // A fresh block has 15 lines, so phase 1 holds its header at 0 to 3 and its blocks at 4 to 18
    // and 19 to 33. Phase 2 starts at 34, and its own block at 38.
    lines += sc::new_block(1, {"5.0", "5.0", "5.0", "90", "90", "90"});
    lines += sc::new_block(2);
    lines += phase_header(2);
    lines += sc::new_block(1);
    lines += phase_header(3);
    lines += L({"!-------> Profile Parameters for Pattern #  3", "!  Scale", "  1.0", "  0.0",
                "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot", "  10.0 100.0 1"});
    const auto first = sc::find_blocks(lines, 1);
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].pattern, 1);
    EXPECT_EQ(first[0].header_line, 4);
    // Within a fresh block the scale values stand 3 lines after the header and the extinction
    // values 7 lines after it, each with its codes on the next line: 4 + 3 = 7 and 4 + 7 = 11.
    EXPECT_EQ(first[0].scale_values_line, 7);
    EXPECT_EQ(first[0].scale_codes_line, 8);
    EXPECT_EQ(first[0].ext_values_line, 11);
    EXPECT_EQ(first[0].ext_codes_line, 12);
    EXPECT_EQ(first[0].last_line, 18); // the line before the next block's header
    EXPECT_EQ(first[1].pattern, 2);
    EXPECT_EQ(first[1].last_line, 34); // the phase's last line (its next banner)
    const auto second = sc::find_blocks(lines, 2);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].pattern, 1);
    EXPECT_EQ(second[0].header_line, 38);
    // Phase 3 has a profile block, whose header is a different one, so it gives no single-crystal
    // block. Phases 0 and 4 do not exist in these lines; asking for them gives an empty list, not
    // an error.
    EXPECT_TRUE(sc::find_blocks(lines, 3).isEmpty());
    EXPECT_TRUE(sc::find_blocks(lines, 0).isEmpty());
    EXPECT_TRUE(sc::find_blocks(lines, 4).isEmpty());
    // The cell rows of the fresh blocks are found as read-only copies.
    const auto cells = cp::find_cell_blocks(lines, 1);
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(cells[0].values(lines).first(), QStringLiteral("5.0"));
    EXPECT_FALSE(cells[0].refinable);
}

TEST(SingleCrystalBlocks, RowsByTheirHeadersNotByCounting)
{
    // The hand-written comments stand where a reader that relied on fixed neighbours could
    // stumble. The rows are found through the "Sc1" and "Ext1" headers: those stand at 7 and 11,
    // so the values are at 8 and 12 and the codes one line further.
    QStringList lines = phase_header(1);
    lines += L({"!-------> Scale, Extinction and  Cell Parameters for Pattern #  1",
                "!-------> Scale, Extinction and  Cell Parameters for Pattern #  2",
                "!  a comment written by hand",
                "!   Sc1        Sc2",
                "  0.5000       0.000       0.000       0.000       0.000       0.000",
                "       31.00        0.00        0.00        0.00        0.00        0.00",
                "! another hand-written line",
                "! Ext1       Ext2       Ext3       Ext4       Ext5       Ext6       Ext7",
                "  0.010      0.000      0.000      0.000      0.000      0.000      0.000",
                "      41.00       0.00       0.00       0.00       0.00       0.00       0.00",
                "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot"});
    const auto blocks = sc::find_blocks(lines, 1);
    // The first header meets the second before any "Sc1" row and gives no block.
    ASSERT_EQ(blocks.size(), 1);
    const sc::SingleCrystalBlock& b = blocks[0];
    EXPECT_EQ(b.pattern, 2);
    EXPECT_EQ(b.scale_values_line, 8);
    EXPECT_EQ(b.ext_values_line, 12);
    // The block ends before the plot-range header at 14, although no new phase or block starts
    // there.
    EXPECT_EQ(b.last_line, 13);
    EXPECT_EQ(b.scales(lines).first(), QStringLiteral("0.5000"));
    EXPECT_EQ(b.scale_codes(lines).first(), QStringLiteral("31.00"));
    EXPECT_EQ(b.extinctions(lines).size(), 7);
    EXPECT_EQ(b.extinction_codes(lines).first(), QStringLiteral("41.00"));
    // Seven tokens only: model "0", one value in use, and the model writer leaves the row.
    EXPECT_EQ(b.extinction_model(lines), QStringLiteral("0"));
    EXPECT_EQ(b.active_extinction_count(lines), 1);
    // The model is the eighth token of the extinction row. This row has seven, so there is nothing
    // to replace, and the lines must come back as they were instead of gaining a token.
    EXPECT_EQ(sc::set_extinction_model(lines, b, 4), lines);
}

TEST(SingleCrystalBlocks, ExtinctionModels)
{
    struct C { std::optional<QString> model; int active; };
    // Model 4 uses six extinction values; the others listed use one. The text is read as a number,
    // so "4.0" counts as 4, and text that is no number, or no text at all, falls back to one
    // value.
    const C cases[] = {{QStringLiteral("4"), 6}, {QStringLiteral("4.0"), 6}, {QStringLiteral("1"), 1},
                       {QStringLiteral("0"), 1}, {QStringLiteral("abc"), 1}, {std::nullopt, 1}};
    for (const C& c : cases) {
        SCOPED_TRACE(c.model.value_or(QStringLiteral("nothing")).toStdString());
        // The view only points into the string held by the table row, which outlives the call.
        const std::optional<QStringView> view = c.model ? std::optional<QStringView>(*c.model) : std::nullopt;
        EXPECT_EQ(sc::active_extinction_count(view), c.active);
    }
    // The numbers are the model codes written to the file, not positions in the list: the third
    // choice is 4. Code that fills a selection from this list must use the number of the pair and
    // not its index.
    const auto choices = sc::extinction_model_choices();
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices[0], (QPair<int, QString>{0, QStringLiteral("No correction")}));
    EXPECT_EQ(choices[1], (QPair<int, QString>{1, QStringLiteral("Shelx-like Isotropic")}));
    EXPECT_EQ(choices[2], (QPair<int, QString>{4, QStringLiteral("Shelx-like Anisotropic")}));
}

TEST(SingleCrystalBlocks, RewritesInPlace)
{
    QStringList lines = phase_header(1);
    lines += sc::new_block(1);
    // The block is located once and then used on every rewritten copy. That works only because the
    // setters replace tokens within their rows and add or remove no line, so the stored line
    // numbers stay valid.
    const sc::SingleCrystalBlock b = sc::find_blocks(lines, 1).first();
    // All seven values and codes are offered each time. How many are taken is decided by the model
    // standing in the lines, not by the length of these lists.
    const QStringList seven = {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7"};
    const QStringList seven_codes = {"11.00", "21.00", "31.00", "41.00", "51.00", "61.00", "71.00"};

    // Model 0: only Ext1 and its code are written.
    QStringList got = sc::set_extinctions(lines, b, seven, seven_codes);
    // One value is in use under model 0, so 0.1 is written and the six others offered are ignored.
    // The same limit holds for the codes. The row keeps its length because the new text fits the
    // old field.
    EXPECT_EQ(b.extinctions(got), (QStringList{"0.1", "0.000", "0.000", "0.000", "0.000", "0.000", "0.000"}));
    EXPECT_EQ(b.extinction_codes(got).mid(0, 2), (QStringList{"11.00", "0.00"}));
    EXPECT_EQ(got[b.ext_values_line].size(), lines[b.ext_values_line].size());

    // Model 4 written first: six values in use, Ext7 keeps what it holds.
    got = sc::set_extinction_model(lines, b, 4);
    EXPECT_EQ(b.extinction_model(got), QStringLiteral("4"));
    EXPECT_EQ(got[b.ext_values_line].size(), lines[b.ext_values_line].size());
    got = sc::set_extinctions(got, b, seven, seven_codes);
    // Six values are in use now, so the seventh offered, 0.7, and its code 71.00 are left out.
    EXPECT_EQ(b.extinctions(got), (QStringList{"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.000"}));
    EXPECT_EQ(b.extinction_codes(got).last(), QStringLiteral("0.00"));

    // Fewer scale values rewrite only that many tokens.
    got = sc::set_scales(lines, b, {"2.5", "0.3"}, {"81.00"});
    EXPECT_EQ(b.scales(got), (QStringList{"2.5", "0.3", "0.000", "0.000", "0.000", "0.000"}));
    EXPECT_EQ(b.scale_codes(got), (QStringList{"81.00", "0.00", "0.00", "0.00", "0.00", "0.00"}));
    // The new texts are right-aligned to the ends of the old ones, so "2.5" gets three more blanks
    // than "0.1000" had, and the trailing blanks remain.
    EXPECT_EQ(got[b.scale_values_line], QStringLiteral("     2.5         0.3       0.000       0.000       0.000       0.000    "));
    // Only the two scale rows may differ. Leaving them out by index also proves that no line was
    // inserted, since that would shift the rest.
    for (int i = 0; i < lines.size(); ++i) {
        if (i != b.scale_values_line && i != b.scale_codes_line) {
            EXPECT_EQ(got[i], lines[i]) << i;
        }
    }
}

TEST(Cry, ReadAndSet)
{
    const QStringList classic = read_fixture("classic_powder.qcf");
    EXPECT_EQ(sc::read_cry(classic), 0);
    const QStringList three = sc::set_cry(classic, 3);
    EXPECT_EQ(sc::read_cry(three), 3);
    // Cry is the fifteenth value of this row. Its neighbours keep their text and their columns,
    // and the loop below checks that all other lines are unchanged.
    EXPECT_EQ(three[3], QStringLiteral("   0   7   1   4   1   0   0   0   0   0   0   0   0   0   3   0   0   0   1"));
    for (int i = 0; i < classic.size(); ++i) {
        if (i != 3) {
            EXPECT_EQ(three[i], classic[i]) << i;
        }
    }
    // The two checks are separate on purpose of the cases: a Cry may be unreadable and yet be
    // there to overwrite.
    struct C {
        const char* name;
        QStringList lines;
        bool settable; // a Cry token stands where set_cry writes
    };
    // In all these files read_cry finds no value, for different reasons. The second has 14 values
    // under a header whose fifteenth name is Cry, and the third has no values row at all, so
    // set_cry has no token to write to. In the last one "1.0" is not a whole number and does not
    // read, but the token is there and can be replaced.
    const QList<C> nothing = {
        {"a multi-pattern file", read_fixture("joint_two.qcf"), false},
        {"a shorter values line", L({"!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut",
                                     "   0   7   1   4   1   0   0   0   0   0   0   0   0   0"}), false},
        {"the header as the last line", L({"!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut"}), false},
        {"a Cry written 1.0", replaced(classic, "   0   0   0   0   1\n!\n!Ipr", "   1.0   0   0   0   1\n!\n!Ipr"), true},
    };
    // The sc::read_cry result must be nullopt rather than 0, because 0 is a real value, the one
    // the powder fixture holds.
    for (const C& c : nothing) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sc::read_cry(c.lines), std::nullopt);
        // A caller must never take a Cry it could not place for written.
        if (c.settable) {
            EXPECT_EQ(sc::read_cry(sc::set_cry(c.lines, 1)), 1);
        } else {
            EXPECT_THROW(sc::set_cry(c.lines, 4), InvalidRequestError);
        }
    }
}

TEST(CalculationTrailer, BuiltAndRemoved)
{
    // Given as text, the wavelength is put into the row exactly as it is; the overload taking a
    // number first turns it into text through shortest_decimal.
    EXPECT_EQ(sc::build_calculation_trailer(QStringLiteral("1.5406")),
              (QStringList{"! Parameters for Single X-tal calculations",
                           "! Lambda   itypd    ipow    Polarp    Polarm  UB_mat",
                           "  1.5406       0       0   0.0000   0.0000    0"}));
    struct C { double value; const char* text; };
    // Numbers use the fewest digits that still give the same value. A whole number keeps ".0", and
    // exponents have a sign and at least two digits. The switch to exponents lies below 0.0001:
    // that value is written plainly, while 0.00005 becomes "5e-05".
    const C numbers[] = {{1.5406, "1.5406"}, {1.0, "1.0"}, {0.7107, "0.7107"}, {0.00005, "5e-05"},
                         {0.0001, "0.0001"}, {2.5e-7, "2.5e-07"}, {12.0, "12.0"}, {1e16, "1e+16"}};
    for (const C& c : numbers) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sc::shortest_decimal(c.value), QString::fromLatin1(c.text));
        // The wavelength is not padded to a fixed width, so a longer text moves the following
        // columns to the right.
        EXPECT_EQ(sc::build_calculation_trailer(c.value)[2],
                  QStringLiteral("  ") + QLatin1String(c.text) + QStringLiteral("       0       0   0.0000   0.0000    0"));
    }

    // The trailer is put behind lines that have none; removing it must give back exactly these,
    // with nothing extra taken from their end.
    const QStringList body = L({"COMM x", "!Job"});
    const QStringList trailer = sc::build_calculation_trailer(1.5406);
    EXPECT_FALSE(sc::has_calculation_trailer(body));
    EXPECT_TRUE(sc::has_calculation_trailer(body + trailer));
    EXPECT_EQ(sc::remove_calculation_trailer(body + trailer), body);
    // When a UB matrix follows the trailer, its header and three rows go with it. The line "!
    // after" shows that removal stops there instead of running to the end of the file.
    const QStringList ub = L({"  ! UB_matrix", " 1 0 0", " 0 1 0", " 0 0 1"});
    EXPECT_EQ(sc::remove_calculation_trailer(body + trailer + ub + L({"! after"})), body + L({"! after"}));
    // A trailer whose values row is missing is still recognised and removed.
    EXPECT_EQ(sc::remove_calculation_trailer(body + trailer.mid(0, 2)), body);
    // Without a trailer the lines come back unchanged, so a caller need not ask
    // has_calculation_trailer first.
    EXPECT_EQ(sc::remove_calculation_trailer(body), body);
}

TEST(ConvertGates, ClassicPowder)
{
    const QStringList powder = read_fixture("classic_powder.qcf");
    const QString job_row = QStringLiteral("   0   7   1   4   1");
    struct C {
        const char* name;
        QStringList lines;
        const char* reason; // empty when allowed
    };
    // The first 27 lines of the fixture end before its first phase. Adding lines to the top part
    // of that fixture would make this number wrong.
    QStringList no_phase = powder.mid(0, 27);
    // Each refused case alters the allowed powder file just enough to meet one gate. The case
    // without a wavelength needs two changes, Job set to 3 and the instrument row emptied, because
    // its message concerns the trailer of a calculation. A Job of 2 with a readable wavelength is
    // allowed. Since the first obstacle found gives the reason, moving a gate can change the
    // sentence for a file that has several.
    const QList<C> cases = {
        {"a classic CW powder file", powder, ""},
        {"a calculation with its wavelength", replaced(powder, "   0   7   1   4   1", "   2   7   1   4   1"), ""},
        {"multi-pattern", replaced(powder, "!Job Npr", "NPATT 1\n!Job Npr"),
         "Multi-pattern files aren't supported yet - only the classic single-pattern layout is."},
        {"no classic main row", replaced(powder, "!Job Npr Nph", "!Jxx Npr Nph"), "This file's layout isn't recognised."},
        {"already single crystal", replaced(powder, "   0   0   0   0   1\n!\n!Ipr", "   1   0   0   0   1\n!\n!Ipr"),
         "This file is already single crystal (or a Montecarlo/Simulated-annealing job)."},
        {"a TOF instrument line", replaced(powder, "! Lambda1  Lambda2    Ratio    Bkpos    Wdt    Cthm", "!  Bkpos    Wdt    Iabscor"),
         "Pattern 1 uses a TOF instrument line - its zero-shift row isn't consistent enough across real files to remove "
         "safely yet (see the module's own note). Not supported here."},
        {"a TOF calculation", replaced(powder, "   0   7   1   4   1", "  -3   7   1   4   1"),
         "Pattern 1 is a TOF pattern-calculation job (Job=-3) - single-crystal calculations are only grounded for "
         "Job=2,3 (CW-shaped) - not supported here."},
        {"no instrument line", replaced(powder, "! Lambda1", "! Lambda0"), "No CW instrument line found for this pattern."},
        {"a calculation without a wavelength",
         replaced(replaced(powder, "   0   7   1   4   1", "   3   7   1   4   1"), " 1.540560 1.544390  0.50000   40.000  8.0000  0.7998  0.0000   40.00    0.0000  0.0000", ""),
         "Pattern 1's own wavelength (Lambda1) could not be read from its instrument line, so the single-crystal "
         "calculation trailer would have nothing to carry forward."},
        {"no phase", no_phase, "This file has no phases."},
        {"no profile block for the pattern", replaced(powder, "Profile Parameters for Pattern #  1", "Profile Parameters for Pattern #  2"),
         "Phase 1 has no profile-parameters block for pattern 1."},
        {"symmetry modes before the profile block",
         replaced(powder, "!-------> Profile Parameters for Pattern #  1",
                  "!  Amplitudes of Symmetry Modes\n  A1  0.10  0.00\n!\n!-------> Profile Parameters for Pattern #  1 ----> Phase #  1"),
         "Phase 1 has something (symmetry modes or magnetic amplitudes) between its own header and its profile-parameters "
         "block - not supported yet."},
        {"no phase row", replaced(powder, "!Nat Dis", "!Nxx Dis"), "Phase 1's own header row could not be found."},
        {"a phase row without Irf", replaced(powder, "Jbt Irf Isy", "Jbt Isy"),
         "Phase 1 uses the simple phase-header row with no Irf column - not supported yet."},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = sc::can_convert_from_powder(c.lines);
        // The flag and the reason must agree: a conversion is allowed exactly when the expected
        // reason is empty.
        EXPECT_EQ(answer.allowed, qstrlen(c.reason) == 0);
        EXPECT_EQ(answer.reason, QString::fromLatin1(c.reason));
    }
}

TEST(ConvertGates, OnePatternOfAJointRefinement)
{
    const QStringList joint = read_fixture("joint_two.qcf");
    // This is the job row of pattern 2, with its trailing "Patt#: 2" mark. The mark matters
    // because replaced() changes only the first occurrence: without it, an equal row of another
    // pattern could be hit instead.
    const char* second_row = "   1   7   3   1   0   0   0   0   0   0   0   0   0   0  !-> Patt#: 2";
    struct C {
        const char* name;
        QStringList lines;
        int pattern;
        const char* reason;
    };
    // The same changes are made as for a classic file, but only in lines belonging to pattern 2.
    // Here the single-crystal mark is Int, the last value of the job row, instead of Cry. Pattern
    // 3 is refused because the file declares two. The case without a phase keeps the first 52
    // lines, which end before the phases.
    const QList<C> cases = {
        {"pattern 1", joint, 1, ""},
        {"pattern 2", joint, 2, ""},
        {"a classic file", read_fixture("classic_powder.qcf"), 1,
         "This file isn't multi-pattern - use can_convert_from_powder() instead."},
        {"a pattern beyond NPATT", joint, 3, "This file declares 2 pattern(s) - there is no pattern 3."},
        {"an unreadable Job", replaced(joint, second_row, "   x   7   3   1   0   0   0   0   0   0   0   0   0   0"), 2,
         "Pattern 2's own Job value could not be read."},
        {"already single crystal", replaced(joint, second_row, "   1   7   3   1   0   0   0   0   0   0   0   0   0   1"), 2,
         "Pattern 2 is already single crystal (Int=1)."},
        {"a calculation", replaced(joint, second_row, "   3   7   3   1   0   0   0   0   0   0   0   0   0   0"), 2,
         "Pattern 2 is a pattern-calculation job (Job=3) - single-crystal calculations aren't grounded for multi-pattern "
         "files (Int, not Cry, marks single crystal here) - not supported."},
        {"no instrument line of its own", replaced(joint, "2nd-muR -> Patt#  2", "2nd-muR"), 2,
         "No CW instrument line found for pattern 2."},
        {"a TOF instrument line",
         replaced(joint, "! Lambda1  Lambda2    Ratio    Bkpos    Wdt    Cthm     muR   AsyLim   Rpolarz  2nd-muR -> Patt#  2",
                  "!  Bkpos    Wdt    Iabscor -> Patt#  2"),
         2,
         "Pattern 2 uses a TOF instrument line - its zero-shift row isn't consistent enough across real files to remove "
         "safely yet (see _has_tof_instrument_line()'s own note)."},
        {"no Irf row for the pattern", replaced(joint, "!Irf Npr Jtyp  for Pattern#  2", "!Jtyp  for Pattern#  2"), 2,
         "Phase 1 has no 'Irf Npr Jtyp' row for pattern 2."},
        {"no phase contributes", replaced(joint, "Profile Parameters for Pattern #  2", "Profile Parameters for Pattern #  3"), 2,
         "No phase contributes to pattern 2."},
        {"no phase", joint.mid(0, 52), 2, "This file has no phases."},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        // This overload gets only the lines and the pattern number, counted from 1, and its answer
        // is the reference for the second call below.
        const auto answer = sc::can_convert_pattern_to_single_crystal(c.lines, c.pattern);
        EXPECT_EQ(answer.allowed, qstrlen(c.reason) == 0);
        EXPECT_EQ(answer.reason, QString::fromLatin1(c.reason));
        // The same answer from what is read once for all the file's patterns.
        const auto phases = edit_orvel::core::structure::phase_sections(c.lines);
        const auto blocks = edit_orvel::core::structure::find_profile_sections(c.lines, phases);
        // This overload takes the phases, the profile blocks and the pattern lines already read,
        // so a caller asking about several patterns need not read them again for each. All of them
        // have to come from the same lines: after an edit they must be read anew, or their
        // positions no longer fit.
        const auto read_ahead = sc::can_convert_pattern_to_single_crystal(c.lines, c.pattern, phases, blocks,
                                                                          sc::PatternLines::of(c.lines, phases, &blocks));
        // Running every case through both overloads keeps them from drifting apart, in the
        // refusals and their wording as well as in the allowed cases.
        EXPECT_EQ(read_ahead.allowed, answer.allowed);
        EXPECT_EQ(read_ahead.reason, answer.reason);
    }
}

} // namespace test_single_crystal
