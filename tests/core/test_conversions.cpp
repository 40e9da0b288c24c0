// Radiation changes and conversions to time of flight and to single crystal, read back by the
// landed readers.
#include <gtest/gtest.h>

#include "fixture_lines.h"
#include "qt_printers.h"

#include "core/background.h"
#include "core/excluded_regions.h"
#include "core/experiment_type.h"
#include "core/instrument_parameters.h"
#include "core/instrument_qcf.h"
#include "core/multipattern.h"
#include "core/patterns.h"
#include "core/single_crystal.h"
#include "core/text.h"
#include "core/tof_conversion.h"

#include <tuple>

namespace test_conversions {

namespace et = edit_orvel::core::experiment_type;
namespace sc = edit_orvel::core::single_crystal;
namespace tof = edit_orvel::core::tof_conversion;
namespace bg = edit_orvel::core::background;
namespace ex = edit_orvel::core::excluded_regions;
namespace iq = edit_orvel::core::instrument_qcf;
namespace mp = edit_orvel::core::multipattern;
using fixture_lines::line_of;

namespace {

// Each call returns a list of its own, so a test may edit the result without touching what another
// call returns.
QStringList classic()
{
    return fixture_lines::read_fixture(QStringLiteral("instrument/classic_cw7.qcf"));
}

QStringList with_job(QStringList lines, const char* job)
{
    lines[3].replace(0, 4, QString::fromLatin1(job).rightJustified(4));
    return lines;
}

// Finds the values line under the nth "!Nat " header, with phases counted from 1. Without such a
// header the result is an empty string.
QString phase_row(const QStringList& lines, int phase)
{
    int seen = 0;
    // The bound leaves out the last line, where a header would have no line after it. The counter
    // only moves on a header, because the second half of the condition is skipped otherwise.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith("!Nat ") && ++seen == phase)
            return lines[i + 1];
    return {};
}

} // namespace

TEST(ConvertToSingleCrystal, ClassicFileBecomesCry1OrCry4WithTheTrailer)
{
    const QStringList before = classic();
    // The fixture's Job is a refinement, so the result has Cry 1 and no trailer. Declared
    // background type and excluded count must go to 0 along with the rows they announce, or a
    // reader would look for rows that are gone.
    const QStringList refined = sc::convert_from_powder(before);
    EXPECT_EQ(sc::read_cry(refined), 1);
    EXPECT_FALSE(sc::has_calculation_trailer(refined));
    EXPECT_EQ(line_of(refined, "! Lambda1"), -1);
    EXPECT_EQ(line_of(refined, "SyCos"), -1);
    EXPECT_EQ(bg::declared_type(refined), 0);
    EXPECT_EQ(ex::declared_count(refined), 0);
    EXPECT_TRUE(bg::find_blocks(refined).isEmpty());
    EXPECT_TRUE(ex::read(refined).isEmpty());
    for (int phase : {1, 2}) {
        const QList<sc::SingleCrystalBlock> blocks = sc::find_blocks(refined, phase);
        ASSERT_EQ(blocks.size(), 1) << phase;
        EXPECT_EQ(edit_orvel::core::text::token_at(phase_row(refined, phase), 7), QStringLiteral("4"));
    }
    // The row is looked up at a fixed distance from the block header, so a line lost or added in
    // between fails here as well.
    EXPECT_TRUE(refined[sc::find_blocks(refined, 2)[0].header_line + 10].startsWith("   5.430900   5.430900"));

    // A pattern calculation carries its wavelength into the trailer, as the number's shortest text.
    const QStringList calc = sc::convert_from_powder(with_job(before, "3"));
    EXPECT_EQ(sc::read_cry(calc), 4);
    EXPECT_EQ(calc.mid(calc.size() - 3), QStringList({"! Parameters for Single X-tal calculations",
                                                      "! Lambda   itypd    ipow    Polarp    Polarm  UB_mat",
                                                      "  1.54056       0       0   0.0000   0.0000    0"}));
    EXPECT_EQ(et::read_job(calc), 3);

    // The refused conversion says why and the caller's lines stay as they were.
    try {
        // The message itself is checked, so the exception is caught by hand. ADD_FAILURE is
        // reached only when the call returns without throwing.
        sc::convert_from_powder(refined);
        ADD_FAILURE() << "converted twice";
    } catch (const sc::ChangeRefused& e) {
        EXPECT_EQ(e.message(), "This file is already single crystal (or a Montecarlo/Simulated-annealing job).");
    }
}

TEST(ConvertToSingleCrystal, OnePatternOfAMultiPatternFile)
{
    const QStringList before = fixture_lines::read_fixture(QStringLiteral("multipattern/multi_three.qcf"));
    const QStringList after = sc::convert_pattern_to_single_crystal(before, 2);
    // Only the link between pattern 2 and the phase may change: its Irf becomes 4 and its Npr 0,
    // while pattern 3 keeps Npr 7.
    EXPECT_TRUE(mp::_is_single_crystal(after, 2));
    EXPECT_FALSE(mp::_is_single_crystal(after, 1));
    EXPECT_EQ(mp::phase_pattern_irf(after, 1, 2), 4);
    EXPECT_EQ(mp::phase_pattern_npr(after, 1, 2), 0);
    EXPECT_EQ(mp::phase_pattern_npr(after, 1, 3), 7);
    EXPECT_EQ(bg::declared_type(after, 2), 0);
    EXPECT_TRUE(bg::blocks_for(after, 2).isEmpty());
    // Pattern 1's background is not pattern 2's to change: its points stay as they were.
    ASSERT_FALSE(bg::blocks_for(before, 1).isEmpty());
    // The comparison below takes the first block of pattern 1 from both lists, so both must have
    // one before it is indexed.
    ASSERT_FALSE(bg::blocks_for(after, 1).isEmpty());
    EXPECT_EQ(bg::read_points(before, bg::blocks_for(before, 1)[0]).size(), 3);
    const auto points = [](const QStringList& lines) {
        QList<std::tuple<double, double, std::optional<double>>> out; // its rows may move, its values not
        for (const bg::Point& p : bg::read_points(lines, bg::blocks_for(lines, 1)[0]))
            out.append({p.position, p.value, p.code});
        return out;
    };
    EXPECT_EQ(points(after), points(before));
    // Pattern 3's instrument row comes after the removed one, so its fields are read again to show
    // that the removal stopped in time and that the row is still found.
    EXPECT_EQ(iq::read_fields(after, edit_orvel::core::instrument_parameters::get("CW7"), 3),
              iq::read_fields(before, edit_orvel::core::instrument_parameters::get("CW7"), 3));
    EXPECT_EQ(line_of(after, "2nd-muR -> Patt# 2"), -1);
    EXPECT_EQ(line_of(after, "MORE ->Patt# 2"), -1);
    EXPECT_EQ(sc::find_blocks(after, 1).size(), 1);
    // Converting a whole file sets Cry, but here the other patterns are still powder, so the line
    // that holds it must stay the same.
    EXPECT_EQ(after[4], before[4]);   // Cry untouched
    EXPECT_EQ(sc::can_convert_pattern_to_single_crystal(before, 4).reason,
              "This file declares 3 pattern(s) - there is no pattern 4.");
    EXPECT_THROW(sc::convert_pattern_to_single_crystal(after, 2), sc::ChangeRefused);
}

// The two command lines go in directly below the values line, which pushes the following header to
// header + 4. After the conversion they must stand together between pattern 1's values line and
// that following header, with only pattern 2's own header and values line gone from between.
TEST(ConvertToSingleCrystal, CommandLinesUnderThePatternsInstrumentRowStay)
{
    // VARY and FIX lines may follow a pattern's instrument values line; they are the user's
    // refinement choices, not part of the instrument row the conversion removes.
    QStringList before = fixture_lines::read_fixture(QStringLiteral("multipattern/multi_three.qcf"));
    const int header = line_of(before, "2nd-muR -> Patt# 2");
    // If the header were not found, its index of -1 would put the inserted lines in the wrong
    // place, so the test stops here.
    ASSERT_GE(header, 0);
    before.insert(header + 2, QStringLiteral("VARY zero"));
    before.insert(header + 3, QStringLiteral("FIX Cells"));
    const QString values = before[header + 1];
    const QString next_header = before[header + 4];

    const QStringList after = sc::convert_pattern_to_single_crystal(before, 2);
    EXPECT_EQ(line_of(after, "2nd-muR -> Patt# 2"), -1);
    EXPECT_FALSE(after.contains(values));
    const int vary = int(after.indexOf(QStringLiteral("VARY zero")));
    ASSERT_GE(vary, 0);
    EXPECT_EQ(after[vary + 1], "FIX Cells");
    EXPECT_EQ(after[vary + 2], next_header);
    EXPECT_EQ(after[vary - 1], before[header - 1]);   // pattern 1's values line, untouched
    EXPECT_EQ(line_of(after, "MORE ->Patt# 2"), -1);
}

// Jobs 0 and 1 are refinements, 2 and 3 calculations. For single crystal data the change between
// the two groups also switches Cry between 1 and 4 and adds or removes the trailer.
TEST(RadiationChange, CryAndTheTrailerFollowTheCalculationChoice)
{
    // Powder: only Job changes.
    const QStringList powder = classic();
    const QStringList job2 = et::set_radiation(powder, 2);
    EXPECT_EQ(et::read_job(job2), 2);
    EXPECT_EQ(job2.size(), powder.size());
    EXPECT_EQ(sc::read_cry(job2), 0);

    const QStringList single = sc::convert_from_powder(powder);   // Cry 1, Job 0
    // A single crystal refinement has lost its wavelength row, so a calculation needs the
    // wavelength from the caller. "0" is refused in the same way as none at all.
    EXPECT_THROW(et::set_radiation(single, 2), et::NeedsWavelength);
    EXPECT_THROW(et::set_radiation(single, 2, QStringLiteral("0")), et::NeedsWavelength);
    // The wavelength is written as a number and not copied as text: "1.54060" arrives in the
    // trailer as 1.5406.
    const QStringList calc = et::set_radiation(single, 2, QStringLiteral("1.54060"));
    EXPECT_EQ(sc::read_cry(calc), 4);
    EXPECT_EQ(et::read_job(calc), 2);
    EXPECT_EQ(calc.last(), "  1.5406       0       0   0.0000   0.0000    0");

    // Back to a refinement: the trailer goes with a UB matrix that follows it.
    QStringList ub = calc;
    ub << "! UB_matrix" << " 1 0 0" << " 0 1 0" << " 0 0 1";
    // Coming back to the size of the refinement file proves that the four UB lines went with the
    // trailer and that no other line was lost.
    const QStringList back = et::set_radiation(ub, 1);
    EXPECT_EQ(back.size(), single.size());
    EXPECT_EQ(sc::read_cry(back), 1);
    EXPECT_EQ(et::read_job(back), 1);
    EXPECT_FALSE(sc::has_calculation_trailer(back));

    // A text that ends with a line feed keeps ending with one, without a blank line before the trailer.
    QStringList ended = single;
    // The empty last element stands for the closing line feed. The trailer has to go in before it,
    // so the values line ends up second to last and the empty element stays last.
    ended << QString();
    const QStringList ended_calc = et::set_radiation(ended, 3, QStringLiteral("1.5"));
    EXPECT_EQ(ended_calc.last(), QString());
    EXPECT_EQ(ended_calc[ended_calc.size() - 2], "  1.5       0       0   0.0000   0.0000    0");

    EXPECT_EQ(et::can_set_radiation(fixture_lines::read_fixture("instrument/multi_two.qcf")).reason,
              "This file's layout isn't recognised.");
    // The refusal quotes the Job it found, so the message changes with the input. The same Job has
    // no label either, as the last check shows.
    EXPECT_EQ(et::can_set_radiation(with_job(powder, "-1")).reason,
              "This pattern's own Job is -1, not one of the four X-ray/Neutron (constant wavelength) values - only "
              "those share the same instrument-line shape, so only they can be changed directly.");
    EXPECT_EQ(et::label_for(3), "Neutron, constant wavelength (pattern calculation)");
    EXPECT_EQ(et::label_for(-1), std::nullopt);
}

// Job keeps its meaning across the conversion: the refinement becomes -1, and the calculation with
// Job 2 becomes -3.
TEST(ConvertToTimeOfFlight, RebuildsTheRowsAndKeepsTheSample)
{
    const QStringList before = classic();
    const QStringList after = tof::convert_to_tof(before);
    EXPECT_EQ(et::read_job(after), -1);
    EXPECT_EQ(et::read_job(tof::convert_to_tof(with_job(before, "2"))), -3);
    EXPECT_EQ(edit_orvel::core::patterns::find_patterns(after)[0].instrument_type, "TOF");
    for (int phase : {0, 1}) {
        // The pointer is checked first because the next line reads through it, and a null would
        // end the whole test run instead of failing one test.
        ASSERT_NE(iq::current_kind(after, 1, phase), nullptr);
        EXPECT_EQ(iq::current_kind(after, 1, phase)->key, "TOF9");
    }
    EXPECT_EQ(bg::declared_type(after), 0);
    EXPECT_EQ(ex::declared_count(after), 0);
    EXPECT_TRUE(bg::find_blocks(after).isEmpty());

    // The rows below are checked at fixed distances from this header, so one row too many or too
    // few shows up in the later checks. The cell at + 11 is compared with the line of the old
    // file, found by its text and not by position.
    const int block = line_of(after, "Profile Parameters for Pattern");
    EXPECT_EQ(after[block + 2], "1.2500  0.0000  0.00000  0.00000  0.00000  0.00000  0");
    EXPECT_TRUE(after[block + 3].startsWith("31.00000  0.00  "));
    EXPECT_EQ(after[block + 11], before[line_of(before, "4.759000   4.759000")]);   // cell kept byte for byte
    EXPECT_EQ(after[block + 14], "0.00000  0.00000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000");

    // Reading the fields by name shows that the new instrument row has the layout its reader
    // expects. The values are compared as text, so the number of decimals counts: "0.000" and
    // "0.00000" are different here.
    const iq::FieldValues fields = iq::read_fields(after, edit_orvel::core::instrument_parameters::get("TOF9"));
    EXPECT_EQ(fields.value("Bkpos"), "0.000");
    EXPECT_EQ(fields.value("Dtt_1overd"), "0.00000");
    EXPECT_EQ(fields.value("TOF-min"), "0.0000");
    EXPECT_EQ(after[line_of(after, "!NCY") + 1], "20  0.10  1.00  1.00  1.00  1.00  0.0000  0.000000  0.0000");
}

// Each case breaks one condition, and the same lines go to both functions: the check must name the
// reason, and the conversion must throw instead of returning partly converted lines.
TEST(ConvertToTimeOfFlight, GateRefusesWithTheReasonAndNothingIsWritten)
{
    QStringList npr5 = classic();
    // Phase 2's row is reached from its space group, two lines further down. The replacement has
    // to match the text with its spacing; otherwise the lines stay convertible and the case fails.
    npr5[line_of(npr5, "F d -3 m") - 2].replace("   0   7   0", "   0   5   0");
    QStringList no_zero = classic();
    // Only the header goes, and the values below it stay, so the refusal depends on finding the
    // header's text.
    no_zero.removeAt(line_of(no_zero, "SyCos"));
    struct Case {
        const char* name;
        QStringList lines;
        const char* reason;
    } cases[] = {
        {"multi", fixture_lines::read_fixture("instrument/multi_two.qcf"),
         "Multi-pattern files aren't supported yet - only the classic single-pattern layout is."},
        {"tof_job", with_job(classic(), "-1"),
         "Pattern 1's own Job isn't one of the four CW-shaped values (X-ray/Neutron, refinement/calculation) this "
         "converter starts from."},
        {"npr_5", npr5, "Phase 2 isn't the common pseudo-Voigt profile (Npr=7) this converter is grounded against."},
        {"no_zero_shift_row", no_zero, "No zero-shift row (Zero ... SyCos) found for this pattern."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tof::can_convert_to_tof(c.lines).reason, QString::fromUtf8(c.reason)) << c.name;
        EXPECT_THROW(tof::convert_to_tof(c.lines), tof::ChangeRefused) << c.name;
    }
    // The unchanged fixture passes, so the refusals of its edited copies above come from the
    // single edit made to each.
    EXPECT_TRUE(tof::can_convert_to_tof(classic()).allowed);
}

} // namespace test_conversions
