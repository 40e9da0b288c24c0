// Sample profile rows: finding them, the strain-model switch, the gates, and Npr changes.
#include <gtest/gtest.h>

#include "fixture_lines.h"
#include "qt_printers.h"
#include "core/errors.h"
#include "core/profile_parameters.h"
#include "core/profile_shape.h"

namespace test_profile_rows {

namespace pp = edit_orvel::core::profile_parameters;
namespace shape = edit_orvel::core::profile_shape;
using fixture_lines::line_of;

namespace {

QStringList rows_pm_file()
{
    return fixture_lines::read_fixture(QStringLiteral("phase/profile_matching.qcf"));
}

} // namespace

TEST(ProfileRows, FindsTheRowsOfEachBlock)
{
    const QStringList lines = rows_pm_file();
    // The second argument is the phase number, counted from 1, while the returned list is indexed
    // from 0, one block for each pattern.
    const QList<pp::ProfileBlock> blocks = pp::find_blocks(lines, 2);
    ASSERT_EQ(blocks.size(), 1);
    const pp::ProfileBlock& b = blocks[0];
    EXPECT_EQ(b.scale_row.fields(lines).value(QStringLiteral("Scale")), QStringLiteral("1.00000"));
    EXPECT_EQ(b.scale_row.codes(lines).value(QStringLiteral("Scale")), QStringLiteral("31.00000"));
    // The codes line has no entry for the strain model, so the name is absent from the map instead
    // of being given an empty code.
    EXPECT_FALSE(b.scale_row.codes(lines).contains(QStringLiteral("Strain-Model")));
    // The size and orientation rows are optional, so they are checked here before they are
    // dereferenced below.
    ASSERT_TRUE(b.size_row && b.orientation_row);
    EXPECT_EQ(b.size_row->fields(lines).value(QStringLiteral("Size-Model")), QStringLiteral("0"));
    EXPECT_FALSE(b.lorentzian_strain);
    EXPECT_FALSE(b.laue_strain);
    EXPECT_EQ(pp::phase_str_flag(lines, b.scale_row), 0);
    EXPECT_EQ(pp::phase_npr(lines, b.scale_row), 7);
    EXPECT_EQ(pp::phase_jbt_by_number(lines, 1), 2);
    EXPECT_EQ(pp::phase_irf_by_number(lines, 2), 2);
    EXPECT_EQ(pp::phase_jbt_by_number(lines, 3), std::nullopt);

    // Writers touch one token; a name the row lacks changes nothing.
    EXPECT_EQ(pp::write_field(lines, b.scale_row, QStringLiteral("Asy3"), QStringLiteral("1")), lines);
    const QStringList bov = pp::write_field(lines, b.scale_row, QStringLiteral("Bov"), QStringLiteral("0.5"));
    // The whole row is compared, so the other tokens and the gaps between them are held as well.
    EXPECT_EQ(bov[b.scale_row.values_line], QStringLiteral("  1.00000       0.00000       0.5   0.00000   0.00000   0.00000       0"));

    // A phase whose phase row is missing never reads the row of the phase before it.
    QStringList headless = lines;
    // This takes out the line just above phase 2's values and leaves the values. Phase 1 still has
    // a complete row further up, which a careless upward search would return.
    headless.removeAt(line_of(lines, "   1   0   0 0.0 0.0 1.0   0   2") - 1);
    // QList's value gives a default block when the list is empty, where an index would be out of
    // range.
    const pp::ProfileBlock h = pp::find_blocks(headless, 2).value(0);
    EXPECT_EQ(pp::phase_str_flag(headless, h.scale_row), std::nullopt);
    EXPECT_EQ(pp::phase_jbt_by_number(headless, 2), std::nullopt);
}

TEST(ProfileRows, StrainGates)
{
    QStringList lines = rows_pm_file();
    // This row is found once and used again for each case. That works because the writers below
    // change tokens in place and add no lines.
    const pp::ProfileRow scale = pp::find_blocks(lines, 2)[0].scale_row;
    EXPECT_TRUE(pp::strain_editable(lines, scale, std::nullopt).allowed);
    struct Case {
        const char* name;
        const char* model;
        const char* str;
        const char* reason;
    };
    // Each case sets Strain-Model and Str to reach one refusal. The generalized case has no
    // quartic rows either, yet its reason is the unsupported model: under Str 1 the model is
    // judged before the rows are looked for.
    const Case cases[] = {
        {"canned_8", "8", "0", "Strain-Model=8 needs extra parameter rows this editor doesn't write yet - see docs/Future_actions.md."},
        {"unreadable", "x", "0", "This phase's own Strain-Model value could not be read."},
        {"laue_rows_missing", "4", "1", "Strain-Model=4's own quartic strain rows could not be found in this file."},
        {"generalized", "0", "1", "Strain-Model=0 under Str=1 isn't one of the supported Laue-class quartic forms (Strain-Model=0 here is the generalized 12-parameter model instead, not supported) - see docs/Future_actions.md."},
        {"other_str", "0", "2", "This phase's own Str=2 - Str1/Str2/Str3 are aliased to a different quantity whenever Str isn't 0 or 1 (Tessorak_Manual.txt line 7271), not supported here yet."},
    };
    for (const Case& c : cases) {
        QStringList l = pp::write_field(lines, scale, QStringLiteral("Strain-Model"), QString::fromLatin1(c.model));
        l = pp::write_str_flag(l, scale, QString::fromLatin1(c.str).toInt());
        // The blocks are searched again after both writes, because the gate needs the optional
        // quartic rows as they are in the changed text.
        const pp::ProfileBlock b = pp::find_blocks(l, 2)[0];
        EXPECT_EQ(pp::strain_editable(l, b.scale_row, b.laue_strain).reason, QString::fromLatin1(c.reason)) << c.name;
    }
}

TEST(ProfileRows, SwitchingToACubicLaueClassAndBack)
{
    const QStringList lines = rows_pm_file();
    const pp::ProfileBlock b = pp::find_blocks(lines, 2)[0];
    // The orientation codes are the last line of the block before the switch, so the new rows are
    // expected straight after it.
    const int last = b.orientation_row->codes_line;
    // The last two arguments are the strain model and Str. Model 13 under Str 1 brings two quartic
    // coefficients.
    const QStringList laue = pp::set_strain_model(lines, 2, b.scale_row, 13, 1);
    // Five lines are added: header, values and codes for the quartic terms, then a comment line
    // and a value line for the Lorentzian strain.
    ASSERT_EQ(laue.size(), lines.size() + 5);
    EXPECT_EQ(laue[last + 1], QStringLiteral("!       S_400         S_220"));
    EXPECT_EQ(laue[last + 2], QStringLiteral("        0.00000       0.00000"));
    EXPECT_EQ(laue[last + 3], QStringLiteral("        0.00          0.00"));
    EXPECT_EQ(laue[last + 4], QStringLiteral("!  Lorentzian strain coeff.+ code "));
    EXPECT_EQ(laue[last + 5], QStringLiteral("       0.00000       0.00"));
    // The switch inserted lines, so the block is looked up anew before its rows are read.
    const pp::ProfileBlock nb = pp::find_blocks(laue, 2)[0];
    EXPECT_EQ(pp::phase_str_flag(laue, nb.scale_row), 1);
    ASSERT_TRUE(nb.laue_strain);
    EXPECT_TRUE(pp::strain_editable(laue, nb.scale_row, nb.laue_strain).allowed);
    // Phase 1 is untouched.
    EXPECT_EQ(laue.mid(0, line_of(lines, "!  Data for PHASE number:   2")), lines.mid(0, line_of(lines, "!  Data for PHASE number:   2")));

    // Back to Str 0, model 0: the Laue rows and the Lorentzian line go again.
    const QStringList back = pp::set_strain_model(laue, 2, nb.scale_row, 0, 0);
    EXPECT_EQ(back.size(), lines.size());
    EXPECT_EQ(pp::phase_str_flag(back, pp::find_blocks(back, 2)[0].scale_row), 0);
    // The line numbers of the first block are valid again because the size is back to the
    // original. From the size row on the text must match exactly; the rows above it are checked
    // only through Str.
    EXPECT_EQ(back.mid(b.size_row->header_line), lines.mid(b.size_row->header_line));
}

TEST(ProfileRows, PaddingUnderAHeader)
{
    // Each value starts under the first letter of its name, unless the one before is too long.
    // Pref2 starts at offset 12, but the nine characters from offset 3 run up to 11, so a
    // separating blank pushes the second value to 13.
    EXPECT_EQ(pp::_pad_to_header_spans(QStringLiteral("!  Pref1    Pref2"), {"123456789", "0.00000"}),
              QStringLiteral("   123456789 0.00000"));
    EXPECT_EQ(pp::_pad_to_header_spans(QStringLiteral("!Pref1"), {"1"}), QStringLiteral(" 1"));
}

TEST(ProfileShape, NprChangesWidenAndNarrowTheOrientationRow)
{
    QStringList lines = rows_pm_file();
    pp::ProfileBlock b = pp::find_blocks(lines, 2)[0];
    // This writes the number alone and leaves the orientation row as it is, which gives a starting
    // point with Npr 5 and no S_L or D_L columns.
    lines = pp::write_phase_npr(lines, b.scale_row, 5);
    // set_npr changes the number and the orientation row together. Going to 7 adds S_L and D_L
    // with zero values and sets the row out under its new header.
    const QStringList seven = shape::set_npr(lines, b.scale_row, b.orientation_row, 7);
    EXPECT_EQ(seven[b.orientation_row->header_line],
              QStringLiteral("!  Pref1    Pref2      Asy1     Asy2     Asy3     Asy4      S_L      D_L"));
    EXPECT_EQ(seven[b.orientation_row->values_line],
              QStringLiteral("   0.00000  0.00000    0.00000  0.00000  0.00000  0.00000   0.00000  0.00000"));
    EXPECT_EQ(pp::phase_npr(seven, b.scale_row), 7);
    const QStringList five = shape::set_npr(seven, b.scale_row, pp::find_blocks(seven, 2)[0].orientation_row, 5);
    EXPECT_EQ(five[b.orientation_row->header_line], lines[b.orientation_row->header_line]);
    // Only the tokens are compared, since the spacing may differ after widening and narrowing.
    EXPECT_EQ(five[b.orientation_row->values_line].split(QLatin1Char(' '), Qt::SkipEmptyParts),
              lines[b.orientation_row->values_line].split(QLatin1Char(' '), Qt::SkipEmptyParts));
    // Within the non-7 values the row is left alone.
    EXPECT_EQ(shape::set_npr(lines, b.scale_row, b.orientation_row, 6)[b.orientation_row->header_line],
              lines[b.orientation_row->header_line]);

    // Npr 5 has Shape1 and X besides the names that Npr 0 has, so the list must follow the current
    // Npr.
    EXPECT_EQ(shape::shape_field_names(5), QStringList({"Shape1", "U", "V", "W", "X", "GauSiz", "LorSiz"}));
    EXPECT_EQ(shape::shape_field_names(0), QStringList({"U", "V", "W", "GauSiz", "LorSiz"}));
    const QStringList eight = pp::write_phase_npr(lines, b.scale_row, 8);
    EXPECT_EQ(shape::shape_editable(eight, b.scale_row).reason,
              QStringLiteral("Npr=8 isn't one of the profile functions this editor supports yet - see docs/Future_actions.md."));
    EXPECT_TRUE(shape::shape_editable(lines, b.scale_row).allowed);
}

TEST(ProfileRows, StrIsOnePhaseFlagSoAPhaseWithSeveralBlocksCannotSwitchFamilies)
{
    // Phase 1 refined against three powder patterns, phase 2 against two, at Str 0.
    const QStringList lines = fixture_lines::read_fixture(QStringLiteral("multipattern/multi_three.qcf"));
    ASSERT_EQ(pp::find_blocks(lines, 1).size(), 3);
    // The middle of the three blocks is used, so a change that wrongly lands on the first block
    // shows up below.
    const pp::ProfileRow scale = pp::find_blocks(lines, 1)[1].scale_row;
    const edit_orvel::core::Capability refused = pp::family_switch_available(lines, 1);
    EXPECT_FALSE(refused.allowed);
    EXPECT_EQ(refused.reason, QStringLiteral("Str applies to the whole phase and this phase has profile rows for several patterns - "
                                             "switch the strain family in the file for all of them, not from one pattern."));
    // The switch itself is refused from any one block and leaves the file as it was.
    EXPECT_THROW(pp::set_strain_model(lines, 1, scale, 13, 1), edit_orvel::core::InvalidRequestError);
    // A canned model under the same Str is still the block's own change.
    const QStringList canned = pp::set_strain_model(lines, 1, scale, 1, 0);
    EXPECT_EQ(pp::current_strain_model(canned, pp::find_blocks(canned, 1)[1].scale_row), 1);
    EXPECT_EQ(pp::current_strain_model(canned, pp::find_blocks(canned, 1)[0].scale_row),
              pp::current_strain_model(lines, pp::find_blocks(lines, 1)[0].scale_row));

    // A phase with one powder block may switch.
    EXPECT_TRUE(pp::family_switch_available(rows_pm_file(), 2).allowed);
}

} // namespace test_profile_rows
