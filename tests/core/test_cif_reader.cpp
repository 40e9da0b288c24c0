// Structures read from CIF texts: the first block's lexing, the refusals, U/B to beta.
#include <gtest/gtest.h>

#include "qt_printers.h"
#include "core/cif_reader.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <numbers>
#include <variant>

namespace test_cif_reader {

namespace cif = edit_orvel::core::cif_reader;

namespace {

// Every byte becomes one character of the text, so even the binary fixture arrives without a
// decoding error. EXPECT_TRUE records a failed open but does not stop the function: the text then
// comes back empty and the calling test goes on with it.
QString fixture_text(const char* name)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/cif/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromLatin1(f.readAll());
}

// Gives only the path, for the tests that let the reader or their own QFile open the fixture.
QString fixture_path(const char* name)
{
    return QStringLiteral(EDIT_ORVEL_TESTDATA "/cif/") + QLatin1String(name);
}

// The message of the refusal read_structure gives, or "" when it reads.
QString refusal(const QString& text)
{
    try {
        // The structure is thrown away, since only the outcome counts here. An exception of
        // another type passes through and fails the test.
        cif::read_structure(text);
    } catch (const cif::UnsupportedCifError& e) {
        return e.message();
    }
    // A null QString compares equal to an empty one, so "it reads" can be checked against
    // QString() or "".
    return {};
}

// A complete head with space group and cell but no atoms: read alone it is refused for its missing
// atom loop. The tests append loops to it or replace one cell line by its exact text, so the
// spelling of these lines and the line feed at the end matter to them.
const QString CUBIC_HEAD = QStringLiteral(
    "data_x\n_symmetry_space_group_name_H-M 'P m -3 m'\n"
    "_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n"
    "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n");

} // namespace

TEST(CifReaderNumbers, StripEsdAndToFloat)
{
    EXPECT_EQ(cif::strip_esd(u"4.9877(3)"), QStringLiteral("4.9877"));
    EXPECT_EQ(cif::strip_esd(u" 4.9877(3)  "), QStringLiteral("4.9877"));
    EXPECT_EQ(cif::strip_esd(u"90"), QStringLiteral("90"));
    // An uncertainty is cut only behind a number. Here the bracket stands first and text follows
    // it, so the text stays whole.
    EXPECT_EQ(cif::strip_esd(u"(3)x"), QStringLiteral("(3)x"));
    // Exact comparison is fine because -0.25 has an exact binary form.
    EXPECT_EQ(cif::to_float(u"-0.25(12)"), -0.25);
    // The two CIF placeholders, unknown and inapplicable, give no number at all rather than 0.
    EXPECT_EQ(cif::to_float(u"?"), std::nullopt);
    EXPECT_EQ(cif::to_float(u"."), std::nullopt);
}

// Checks the conversions on cells whose results can be worked out by hand. Cells go in as six
// texts in the order a, b, c, alpha, beta, gamma, and displacements in the order 11, 22, 33, 12,
// 13, 23.
TEST(CifReaderNumbers, ReciprocalLengthsAndBetas)
{
    const QStringList cubic = {"5", "5", "5", "90", "90", "90"};
    const auto r = cif::reciprocal_lengths(cubic);
    // The result is an optional; the assertion ends the test before an empty one is dereferenced.
    ASSERT_TRUE(r);
    for (double v : *r)
        EXPECT_NEAR(v, 0.2, 1e-12);

    // beta11 = 2 pi^2 x U11 x a*^2, here 19.7392 x 0.01 x 0.2^2 = 0.0078957, which prints as
    // 0.00790.
    const auto beta = cif::u_to_beta({"0.01", "0", "0", "0", "0", "0"}, cubic);
    ASSERT_TRUE(beta);
    EXPECT_EQ(QString::asprintf("%.5f", (*beta)[0]), QStringLiteral("0.00790"));

    // B = 8 pi^2 U gives the same betas.
    const double b = 8.0 * std::numbers::pi * std::numbers::pi * 0.01;
    // Seventeen significant digits carry a double through text and back unchanged, so the
    // tolerance of 1e-12 tests the conversion and not the printing.
    const auto from_b = cif::b_to_beta({QString::number(b, 'g', 17), "0", "0", "0", "0", "0"}, cubic);
    ASSERT_TRUE(from_b);
    EXPECT_NEAR((*from_b)[0], (*beta)[0], 1e-12);

    // Hexagonal: a* = 2 / (a sqrt 3) in the 1/d convention; cross terms use a* b*.
    const auto hex = cif::reciprocal_lengths({"4", "4", "10", "90", "90", "120"});
    ASSERT_TRUE(hex);
    // For a = 4 this is 2 / 6.9282 = 0.288675. The c axis stands upright on the other two, so c*
    // is simply 1 / 10.
    EXPECT_NEAR((*hex)[0], 2.0 / (4.0 * std::sqrt(3.0)), 1e-12);
    EXPECT_NEAR((*hex)[2], 0.1, 1e-12);

    EXPECT_FALSE(cif::reciprocal_lengths({"5", "5", "x", "90", "90", "90"}));
    // With three angles of 0 each cosine is 1 and the volume term 1 - 3 + 2 is 0, so the division
    // by the volume has no result.
    EXPECT_FALSE(cif::reciprocal_lengths({"5", "5", "5", "0", "0", "0"}));   // no volume
    // One unknown component is enough to give no betas; the other five are not converted on their
    // own.
    EXPECT_FALSE(cif::u_to_beta({"0.01", "?", "0", "0", "0", "0"}, cubic));
}

// One text holds the lexer's cases side by side: values before the first block, quotes, a value on
// the next line, text fields, a repeated tag, a loop whose rows ignore line ends, and a second
// block that must leave no trace.
TEST(CifReaderLexer, LoopsTextFieldsQuotesAndBlocks)
{
    const QString text = QStringLiteral(
        "# comment\n"
        "_before_block  kept\n"
        "data_first\n"
        "_title 'quoted value'  \"and more\"\n"
        "_next_line_value\n"
        "   on the next line   \n"
        "_field\n"
        ";\n"
        "line one\n"
        "_not_a_tag inside\n"
        ";\n"
        "_empty_then_tag\n"
        "_after 1\n"
        "_after 2\n"
        "loop_\n"
        "_a\n"
        "_b\n"
        "_c\n"
        "1 2 3 4\n"
        "5 6\n"
        ";\n"
        "text in\n"
        "a loop\n"
        ";\n"
        "'x y' 8\n"
        "data_second\n"
        "_title second\n"
        "_only_second 1\n");
    const cif::CifBlock b = cif::read_block(text);
    // Tags are looked up without regard to case, and a pair standing before the first data_ line
    // belongs to the block as well.
    EXPECT_EQ(b.get(u"_BEFORE_BLOCK"), QStringLiteral("kept"));
    // Several values behind one tag on its line are joined with a blank after their quotes are
    // removed.
    EXPECT_EQ(b.get(u"_title"), QStringLiteral("quoted value and more"));
    EXPECT_EQ(b.get(u"_next_line_value"), QStringLiteral("on the next line"));
    // Inside a text field a leading underscore starts no tag. The line break between its lines is
    // kept, the one before the closing semicolon is not.
    EXPECT_EQ(b.pairs.value(QStringLiteral("_field")), QStringLiteral("line one\n_not_a_tag inside"));
    EXPECT_FALSE(b.pairs.contains(QStringLiteral("_not_a_tag")));
    // A tag followed directly by another tag is present with an empty value. The optional equals
    // QString() only when it holds something, so this differs from a missing tag, which gives
    // nullopt.
    EXPECT_EQ(b.get(u"_empty_then_tag"), QString());
    EXPECT_EQ(b.get(u"_after"), QStringLiteral("1"));   // the first value wins
    EXPECT_EQ(b.get(u"_only_second"), std::nullopt);
    EXPECT_EQ(b.get(u"_missing"), std::nullopt);

    ASSERT_EQ(b.loops.size(), 1);
    const cif::CifLoop& loop = b.loops[0];
    EXPECT_EQ(loop.tags(), QStringList({"_a", "_b", "_c"}));
    // Rows are cut by the tag count across lines; the value left over at the end is dropped.
    ASSERT_EQ(loop.row_count(), 3);
    // The nine values are cut in threes, so row 1 column 0 is value 1 x 3 + 0 = 3 counted from
    // zero, the 4 at the end of the first line.
    EXPECT_EQ(loop.value(1, 0), QStringLiteral("4"));
    EXPECT_EQ(loop.value(1, 2), QStringLiteral("6"));
    // A text field and a quoted text each count as one value, so together with the 8 they fill the
    // third row.
    EXPECT_EQ(loop.value(2, u"_a"), QStringLiteral("text in\na loop"));
    EXPECT_EQ(loop.value(2, u"_b"), QStringLiteral("x y"));
    EXPECT_EQ(loop.value(2, u"_c"), QStringLiteral("8"));

    // loop_with wants all the named tags in one loop. When no loop has them it returns a loop
    // without rows instead of failing, so callers can test row_count().
    EXPECT_EQ(b.loop_with({"_a", "_c"}).row_count(), 3);
    EXPECT_EQ(b.loop_with({"_a", "_z"}).row_count(), 0);
}

// The carriage returns must not stick to tags or values, and a loop_ line right after a tag list
// must end the loop before it.
TEST(CifReaderLexer, CrLfTextAndLoopWithoutRows)
{
    const QString text = QStringLiteral("data_x\r\n_a 1\r\nloop_\r\n_l\r\nloop_\r\n_l\r\n_m\r\nv w\r\n");
    const cif::CifBlock b = cif::read_block(text);
    EXPECT_EQ(b.get(u"_a"), QStringLiteral("1"));
    // The loop without rows is still kept in the block; it is passed over only when a loop is
    // searched for by its tags.
    ASSERT_EQ(b.loops.size(), 2);
    // A loop without rows never matches.
    const cif::CifLoop l = b.loop_with({"_l"});
    // Both loops have the tag _l. Getting _m as well shows that the second one was returned,
    // although the first stands earlier in the text.
    EXPECT_EQ(l.tags(), QStringList({"_l", "_m"}));
    EXPECT_EQ(l.value(0, 1), QStringLiteral("w"));
}

TEST(CifReaderStructure, DatabaseStyle)
{
    const cif::Structure s = cif::read_structure(fixture_text("database_style.cif"));
    EXPECT_EQ(s.space_group, QStringLiteral("R -3 c"));
    // The cell is kept as texts, so the comparison includes the trailing zero of 17.0610.
    EXPECT_EQ(s.cell, QStringList({"4.9896", "4.9896", "17.0610", "90", "90", "120"}));
    EXPECT_EQ(s.comment, QStringLiteral("Calcite"));
    ASSERT_EQ(s.atoms.size(), 3);
    const cif::CifAtom& ca = s.atoms[0];
    EXPECT_EQ(ca.name, QStringLiteral("Ca1"));
    EXPECT_EQ(ca.typ, QStringLiteral("Ca"));
    EXPECT_EQ(ca.x, QStringLiteral("0.00000"));
    EXPECT_EQ(ca.occ, QStringLiteral("1.00000"));
    EXPECT_EQ(ca.biso, QStringLiteral("1.00038"));   // 8 pi^2 x 0.01267
    // An atom with only an isotropic value has no betas; the optional stays empty rather than
    // holding six zeros.
    EXPECT_FALSE(ca.beta);
    EXPECT_EQ(s.atoms[2].typ, QStringLiteral("O"));
    EXPECT_EQ(s.atoms[2].x, QStringLiteral("0.25780"));
}

TEST(CifReaderStructure, RefinementStyleWithAnisotropicLoop)
{
    const cif::Structure s = cif::read_structure(fixture_text("refinement_style.cif"));
    // "?" under the first space-group tag is no symbol; the next tag gives it.
    EXPECT_EQ(s.space_group, QStringLiteral("P 1 21/c 1"));
    // Index 4 is the angle beta, after the three lengths and alpha.
    EXPECT_EQ(s.cell[4], QStringLiteral("101.234"));
    EXPECT_EQ(s.comment, QStringLiteral("C6H5NO2"));
    ASSERT_EQ(s.atoms.size(), 4);   // only the first data block

    const cif::CifAtom& n1 = s.atoms[1];   // its row is split over two lines
    EXPECT_EQ(n1.name, QStringLiteral("N1"));
    EXPECT_EQ(n1.z, QStringLiteral("0.20340"));
    ASSERT_TRUE(n1.aniso_u);
    // Texts by tag, in U11 U22 U33 U12 U13 U23 order although the loop lists U23 first.
    EXPECT_EQ(*n1.aniso_u, QStringList({"0.0280", "0.0310", "0.0307", "-0.0005", "0.0040", "0.0010"}));
    ASSERT_TRUE(n1.beta);
    // The expected betas are computed again from the atom's own U texts and the cell. This checks
    // that the reader hands both to the conversion in the right order, while the conversion itself
    // is checked with numbers in ReciprocalLengthsAndBetas.
    const auto want = cif::u_to_beta(*n1.aniso_u, s.cell);
    ASSERT_TRUE(want);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ((*n1.beta)[i], QString::asprintf("%.5f", (*want)[size_t(i)])) << i;
    // U_iso is given too, so biso is set as well; the riding hydrogen has no betas.
    EXPECT_EQ(n1.biso, QString::asprintf("%.5f", 8 * std::numbers::pi * std::numbers::pi * 0.0299));
    EXPECT_FALSE(s.atoms[3].beta);
    EXPECT_EQ(s.atoms[3].typ, QStringLiteral("H"));
}

// Each row of the atom loop stands for one rule: an uncertainty behind B, a charge in the label, a
// blank in the label, and a label without letters. The second loop gives the same label twice.
TEST(CifReaderStructure, AtomFieldRules)
{
    const QString text = CUBIC_HEAD + QStringLiteral(
        "_chemical_name_mineral ?\n_chemical_formula_sum 'Ca C O3'\n"
        "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
        "_atom_site_B_iso_or_equiv\n"
        "Ca1 0 0 0 0.5(1)\n"
        "O2- 0.1 0.2 0.3 ?\n"
        "'C 1' 0.5(2) 0.25 0.25 .\n"
        "12 0 0 0 1\n"
        "loop_\n_atom_site_aniso_label\n_atom_site_aniso_B_11\n_atom_site_aniso_B_22\n_atom_site_aniso_B_33\n"
        "_atom_site_aniso_B_12\n_atom_site_aniso_B_13\n_atom_site_aniso_B_23\n"
        "O2- 9 9 9 9 9 9\n"
        "O2- 0.7896 0.7896 0.7896 0 0 0\n");
    const cif::Structure s = cif::read_structure(text);
    // The unknown mineral name is passed over and the formula used instead, with its blanks
    // removed.
    EXPECT_EQ(s.comment, QStringLiteral("CaCO3"));
    ASSERT_EQ(s.atoms.size(), 4);
    EXPECT_EQ(s.atoms[0].typ, QStringLiteral("Ca"));
    EXPECT_EQ(s.atoms[0].biso, QStringLiteral("0.50000"));
    // The type comes from the letters at the start of the label when the loop has no type column,
    // so O2- gives O.
    EXPECT_EQ(s.atoms[1].typ, QStringLiteral("O"));
    // Only the anisotropic row (the later of two with the label): no biso, betas from B.
    EXPECT_FALSE(s.atoms[1].biso);
    // aniso_u holds U values as the CIF gives them; a loop of B values fills only the betas.
    EXPECT_FALSE(s.atoms[1].aniso_u);
    ASSERT_TRUE(s.atoms[1].beta);
    // beta11 = B x a*^2 / 4 = 0.7896 x 0.04 / 4 = 0.007896. The earlier row with B = 9 would have
    // given 0.09000.
    EXPECT_EQ((*s.atoms[1].beta)[0], QStringLiteral("0.00790"));   // B 0.7896 is U 0.01
    EXPECT_EQ((*s.atoms[1].beta)[3], QStringLiteral("0.00000"));
    // A quoted label with a blank stays one token; the uncertainty goes; no displacement
    // at all gives 1.00000.
    EXPECT_EQ(s.atoms[2].name, QStringLiteral("C_1"));
    EXPECT_EQ(s.atoms[2].typ, QStringLiteral("C"));
    EXPECT_EQ(s.atoms[2].x, QStringLiteral("0.50000"));
    EXPECT_EQ(s.atoms[2].biso, QStringLiteral("1.00000"));
    // A label of digits only is its own type.
    EXPECT_EQ(s.atoms[3].typ, QStringLiteral("12"));
}

TEST(CifReaderStructure, AnAtomWhoseNumbersAreNotFiniteNumbersInRangeIsRefusedByName)
{
    // A good atom stands first, so a message naming Cl1 shows that the reader names the row at
    // fault and not simply the first one.
    const QString loop = QStringLiteral(
        "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
        "_atom_site_occupancy\n_atom_site_B_iso_or_equiv\nNa1 0 0 0 1 0.5\n");
    // A text that is no finite number is quoted in the message, while a number out of range is
    // given bare with its limits. 1e308 is still finite as a double, so it reaches the range test.
    struct Case {
        const char* row;
        const char* message;
    } cases[] = {
        {"Cl1 ******** 0.5 0.5 1 0.5", "Atom Cl1: its x \"********\" is not a number."},
        {"Cl1 0.5 nan 0.5 1 0.5", "Atom Cl1: its y \"nan\" is not a number."},
        {"Cl1 0.5 0.5 0.3E+ 1 0.5", "Atom Cl1: its z \"0.3E+\" is not a number."},
        {"Cl1 1e308 0.5 0.5 1 0.5", "Atom Cl1: its x 1e308 lies outside -10 to 10."},
        {"Cl1 0.5 0.5 0.5 inf 0.5", "Atom Cl1: its occupancy \"inf\" is not a number."},
        {"Cl1 0.5 0.5 0.5 -0.2 0.5", "Atom Cl1: its occupancy -0.2 lies outside 0 to 100."},
        {"Cl1 0.5 0.5 0.5 1 x", "Atom Cl1: its B_iso \"x\" is not a number."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(CUBIC_HEAD + loop + QString::fromLatin1(c.row) + QLatin1Char('\n')),
                  QString::fromLatin1(c.message))
            << c.row;
}

// The program reads Occ as occupancy x site multiplicity / general multiplicity.
TEST(CifReaderStructure, OccupancyIsWrittenInTheProgramsConventionFromTheListedOperations)
{
    // Pbnm (No. 62 in the b-setting of forsterite): eight operations.
    const QString pbnm = QStringLiteral(
        "data_fo\n_symmetry_space_group_name_H-M 'P b n m'\n_cell_length_a 4.75\n_cell_length_b 10.20\n"
        "_cell_length_c 5.98\n_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
        "loop_\n_symmetry_equiv_pos_as_xyz\n"
        "'x, y, z'\n'-x, -y, -z'\n'x+1/2, -y+1/2, -z'\n'-x+1/2, y+1/2, z'\n"
        "'-x, -y, z+1/2'\n'x, y, -z+1/2'\n'-x+1/2, y+1/2, -z+1/2'\n'x+1/2, -y+1/2, z+1/2'\n"
        "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_occupancy\n"
        "Mg1 0 0 0 1\n"            // 4a
        "Mg2 0.9915 0.2774 0.25 1\n"   // 4c
        "Si1 0.4262 0.0940 0.25 1\n"   // 4c
        "O3 0.2774 0.1630 0.0331 0.9\n"); // 8d, partly occupied
    const cif::Structure s = cif::read_structure(pbnm);
    // The general multiplicity is the number of listed operations once they form a group.
    EXPECT_EQ(s.general_multiplicity, 8);
    ASSERT_EQ(s.atoms.size(), 4);
    // Mg1, Mg2 and Si1 lie on sites with 4 of the 8 general positions, so 1 x 4 / 8 = 0.5. O3 is
    // on a general position and keeps 0.9 x 8 / 8 = 0.9.
    const char* want[] = {"0.50000", "0.50000", "0.50000", "0.90000"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.atoms[i].occ, QString::fromLatin1(want[i])) << s.atoms[i].name.toStdString();

    // Fm-3m from the newer tags, 192 operations built from the point group and centring:
    // Ce at 4a gives the 0.02083 the templates hold, O at 8c 0.04167.
    QStringList ops;
    // The 24 proper rotations of the cube. Each component is one letter with or without a minus
    // sign, which the sign change below relies on.
    const QStringList rotations = {"x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z", "z,x,y", "z,-x,-y", "-z,-x,y", "-z,x,-y",
                                   "y,z,x", "-y,z,-x", "y,-z,-x", "-y,-z,x", "y,x,-z", "-y,-x,-z", "y,-x,z", "-y,x,z",
                                   "x,z,-y", "-x,z,y", "-x,-z,-y", "x,-z,y", "z,y,-x", "z,-y,x", "-z,y,x", "-z,-y,-x"};
    const QStringList centring = {"", "+1/2", "+1/2", ""};
    // 24 rotations, each with and without inversion, each with 4 centring shifts, give 24 x 2 x 4
    // = 192 operations.
    for (const QString& r : rotations) {
        for (const bool invert : {false, true}) {
            QStringList part = r.split(',');
            if (invert)
                for (QString& p : part)
                    p = p.startsWith('-') ? p.mid(1) : QLatin1Char('-') + p;
            // The shifts are added after the inversion, so their plus signs are not turned round:
            // -x with +1/2 becomes -x+1/2.
            for (const auto& t : {std::array<const char*, 3>{"", "", ""}, {"", "+1/2", "+1/2"},
                                  {"+1/2", "", "+1/2"}, {"+1/2", "+1/2", ""}})
                ops << QStringLiteral("'%1%2,%3%4,%5%6'").arg(part[0], t[0], part[1], t[1], part[2], t[2]);
        }
    }
    // A wrong count here would be a mistake in the building of the list, so the test stops before
    // the reader is asked.
    ASSERT_EQ(ops.size(), 192);
    const QString ceria = QStringLiteral(
        "data_ce\n_space_group_name_H-M_alt 'F m -3 m'\n_cell_length_a 5.41\n_cell_length_b 5.41\n"
        "_cell_length_c 5.41\n_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
        "loop_\n_space_group_symop_operation_xyz\n") + ops.join('\n') + QStringLiteral(
        "\nloop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
        "Ce1 0 0 0\nO1 0.25 0.25 0.25\n");
    const cif::Structure c = cif::read_structure(ceria);
    EXPECT_EQ(c.general_multiplicity, 192);
    // The atom loop has no occupancy column, so full occupancy is taken: 4 / 192 = 0.020833 and 8
    // / 192 = 0.041667.
    EXPECT_EQ(c.atoms[0].occ, QStringLiteral("0.02083"));
    EXPECT_EQ(c.atoms[1].occ, QStringLiteral("0.04167"));

    // A list that is no group (cut short) or does not read gives the CIF's occupancy as it is.
    for (const char* list : {"'x, y, z'\n'-y, x-y, z'\n", "'x, y, z'\n'-x, -y, -z, w'\n", "'x, y, z'\n'-x+q, -y, z'\n"}) {
        // The first list fails as a group because -y, x-y, z applied twice gives -x+y, -x, z,
        // which is not listed. The second has a fourth component and the third an unknown letter,
        // so neither reads.
        QString text = pbnm;
        const qsizetype from = text.indexOf(QStringLiteral("'x, y, z'"));
        const qsizetype to = text.indexOf(QStringLiteral("loop_\n_atom_site_label"));
        // Replaces only the operations, from the first one up to the next loop_. The loop's own
        // tag stays, so the reader still finds a list and has to judge it.
        text.replace(from, to - from, QString::fromLatin1(list));
        const cif::Structure cut = cif::read_structure(text);
        // A general multiplicity of 0 means that no usable group was found. Mg1 then keeps 1.00000
        // instead of the 0.50000 it has with the full list.
        EXPECT_EQ(cut.general_multiplicity, 0) << list;
        EXPECT_EQ(cut.atoms[0].occ, QStringLiteral("1.00000")) << list;
    }
}

// Covers how the symbol and the comment are tidied: a setting behind a colon goes together with
// the blanks before it, so "P 4/n m m : 2" becomes "P 4/n m m", and unquoted words are joined
// again.
TEST(CifReaderStructure, SpaceGroupSettingsAndComments)
{
    struct Case {
        const char* name;
        const char* extra;
        const char* symbol;
        // nullopt expects no comment at all, which is not the same as an empty one.
        std::optional<QString> comment;
    };
    // The line break in the mineral name turns into a blank that is kept, while a formula loses
    // its blanks. The last case also shows the structural formula standing in when the sum formula
    // is only a placeholder.
    const Case cases[] = {
        {"colon_letter", "_symmetry_space_group_name_H-M 'R -3 m:H'\n", "R -3 m", std::nullopt},
        {"colon_blanks_number", "_space_group_name_H-M_alt 'P 4/n m m : 2'\n", "P 4/n m m", std::nullopt},
        {"no_colon", "_space_group_name_H-M 'P 63/m m c'\n", "P 63/m m c", std::nullopt},
        {"unquoted_words", "_symmetry_space_group_name_H-M P 21 21 21\n", "P 21 21 21", std::nullopt},
        {"multiline_mineral", "_symmetry_space_group_name_H-M 'P 1'\n_chemical_name_mineral\n;\nRose\nquartz\n;\n",
         "P 1", QStringLiteral("Rose quartz")},
        {"structural_formula", "_symmetry_space_group_name_H-M 'P 1'\n_chemical_formula_sum .\n"
                               "_chemical_formula_structural 'Si O2'\n", "P 1", QStringLiteral("SiO2")},
    };
    for (const Case& c : cases) {
        const QString text = QStringLiteral("data_x\n") + QLatin1String(c.extra)
            + QStringLiteral("_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n_cell_angle_alpha 90\n"
                             "_cell_angle_beta 90\n_cell_angle_gamma 90\n"
                             "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                             "_atom_site_fract_z\nSi1 0 0 0\n");
        const cif::Structure s = cif::read_structure(text);
        EXPECT_EQ(s.space_group, QLatin1String(c.symbol)) << c.name;
        EXPECT_EQ(s.comment, c.comment) << c.name;
    }
}

TEST(CifReaderRefusals, MessagesForFilesItCannotUse)
{
    // The messages are written out in full and compared whole, so a change of wording in the
    // reader has to be repeated here and in OtherLoopsCountOnlyByTheirTagsAndRows.
    const QString modulated = QStringLiteral(
        "This CIF describes a modulated/incommensurate structure (Jana-style ADP or wave-vector tags) - "
        "not supported yet.");
    const QString no_group = QStringLiteral(
        "No usable space-group name found (neither _symmetry_space_group_name_H-M nor _space_group_name_H-M) "
        "- Tessorak needs a name it can look up, not just a list of operators.");
    const QString no_cell = QStringLiteral("No cell parameters found.");
    const QString no_atoms = QStringLiteral("No atom_site loop found.");

    EXPECT_EQ(refusal(fixture_text("no_space_group.cif")), no_group);
    EXPECT_EQ(refusal(fixture_text("missing_cell.cif")), no_cell);
    EXPECT_EQ(refusal(fixture_text("binary.cif")), no_group);
    // An empty text lacks everything, so this also fixes the order of the tests: the space group
    // is asked for before the cell and the atoms.
    EXPECT_EQ(refusal(QString()), no_group);
    EXPECT_EQ(refusal(CUBIC_HEAD), no_atoms);
    // The modulated test comes first, whatever else is missing.
    EXPECT_EQ(refusal(QStringLiteral("data_m\n_cell_wave_vector_x 0.3\n")), modulated);
    EXPECT_EQ(refusal(CUBIC_HEAD + QStringLiteral("loop_\n_atom_site_Fourier_wave_vector_seq_id\n"
                                                  "_atom_site_displace_Fourier_id\n1 Ca1\n")),
              modulated);
    // A cell value left unknown is named, not reported as a missing cell.
    const struct {
        // Each case spoils one cell line. The message repeats the placeholder found, and a quoted
        // empty value has a wording of its own.
        const char* from;
        const char* to;
        const char* message;
    } unknown_cells[] = {
        {"_cell_length_b 5", "_cell_length_b ?", "The cell value _cell_length_b is unknown (\"?\") in this CIF."},
        {"_cell_angle_gamma 90", "_cell_angle_gamma .",
         "The cell value _cell_angle_gamma is unknown (\".\") in this CIF."},
        {"_cell_length_a 5", "_cell_length_a ''", "The cell value _cell_length_a is empty in this CIF."},
    };
    for (const auto& c : unknown_cells) {
        // Starts from a fresh copy each time, so the changes of one case do not reach the next.
        QString text = CUBIC_HEAD;
        text.replace(QLatin1String(c.from), QLatin1String(c.to));
        // The atom loop is added so that the cell value is the only thing wrong with the text.
        EXPECT_EQ(refusal(text + QStringLiteral("loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                                                "_atom_site_fract_z\nSi1 0 0 0\n")),
                  QLatin1String(c.message))
            << c.to;
    }
    // A "?" symbol is no name to look up.
    EXPECT_EQ(refusal(QStringLiteral("data_x\n_symmetry_space_group_name_H-M ?\n")), no_group);

    // Anisotropic values that cannot be converted are refused with a message naming the atom.
    const QString atom_loop = QStringLiteral(
        "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nNa1 0 0 0\n"
        "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
        "_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n");
    EXPECT_EQ(refusal(CUBIC_HEAD + atom_loop + QStringLiteral("Na1 0.01 ? 0.01 0 0 0\n")),
              QStringLiteral("The anisotropic displacements of Na1 are not all numbers, so they cannot be converted."));
    QString flat = CUBIC_HEAD;
    // With alpha and beta at 90 and gamma at 180 the volume term is 1 - 1 = 0: all six values are
    // numbers, but there are no reciprocal lengths to convert with.
    flat.replace(QStringLiteral("_cell_angle_gamma 90"), QStringLiteral("_cell_angle_gamma 180"));
    EXPECT_TRUE(refusal(flat + atom_loop + QStringLiteral("Na1 0.01 0.01 0.01 0 0 0\n"))
                    .startsWith(QStringLiteral("The cell of this CIF does not read as numbers")));
    // Without anisotropic values a cell of texts is carried as it is.
    EXPECT_EQ(refusal(flat + atom_loop), QString());
}

// A file that breaks off inside its atom loop still gives the atoms whose rows are complete; the
// started row is dropped without a refusal.
TEST(CifReaderRefusals, TruncatedLoopKeepsItsWholeRows)
{
    const cif::Structure s = cif::read_structure(fixture_text("truncated_loop.cif"));
    ASSERT_EQ(s.atoms.size(), 1);
    EXPECT_EQ(s.atoms[0].name, QStringLiteral("Na1"));
    EXPECT_EQ(s.atoms[0].biso, QStringLiteral("1.20000"));
    EXPECT_EQ(s.space_group, QStringLiteral("F m -3 m"));
}

TEST(CifReaderRefusals, FromPath)
{
    EXPECT_EQ(cif::read_structure_file(fixture_path("database_style.cif")).atoms.size(), 3);
    // A file that cannot be opened raises the same exception type as a CIF that cannot be used, so
    // one catch covers both.
    EXPECT_THROW(cif::read_structure_file(fixture_path("no_such_file.cif")), cif::UnsupportedCifError);
}

// A file is read from its bytes as Latin-1 without decoding the whole file first; whatever
// it holds, it must read exactly as its text decoded as Latin-1 does, refusals included.
TEST(CifReaderRefusals, FileReadsAsItsLatin1Text)
{
    const QByteArray head = QByteArrayLiteral(
        "data_x\n_symmetry_space_group_name_H-M 'P m -3 m'\n_cell_length_a 5\n_cell_length_b 5\n"
        "_cell_length_c 5\n_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n");
    const QByteArray atom_tags = QByteArrayLiteral(
        "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_occupancy\n");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The literals are split after \xa0 and \x85 because a hex escape takes in every hex digit
    // that follows, and the 0 of 0.5 would become part of it. In the case with capitals mid(6)
    // drops the six characters of "loop_" and its line feed, so that LOOP_ can take their place.
    QList<Case> cases = {
        // A label with a letter beyond ASCII, and a no-break space (0xA0) and a next-line
        // character (0x85) between values: blanks to the reader.
        {"letters and blanks beyond ASCII", head + atom_tags + "Ca\xe9 0 0 0 1\nO1\xa0" "0.5\x85" "0.5 0.5 1\n"},
        {"CR LF lines, a comment and a text field",
         QByteArray(head + "_chemical_name_mineral\n;\nCalcite \xb5\n;\n# note\n" + atom_tags + "Ca1 0 0 0 1\n")
             .replace("\n", "\r\n")},
        {"quoted values and a row over two lines", head + atom_tags + "'Ca 1' 0 0\n0 \"0.5\"\n"},
        {"a second data block and no line feed at the end",
         head + atom_tags + "Ca1 0 0 0 1\ndata_y\n_cell_length_a 7\n" + atom_tags + "Zr1 0 0 0 1"},
        {"a reflection loop before the atoms", head + "loop_\n_refln_index_h\n_refln_note\n1 'a b'\n;\nx\n;\n" + atom_tags + "Ca1 0 0 0 1\n"},
        {"loop and data words in capitals", QByteArray(head).replace("data_x", "DATA_X") + "LOOP_\n" + atom_tags.mid(6) + "Ca1 0 0 0 1\n"},
        {"no atoms", head},
        {"no cell", atom_tags + "Ca1 0 0 0 1\n"},
        {"empty", QByteArray()},
    };
    // The fixtures run through the same comparison, the refused ones included, since both ways of
    // reading must agree on the message too.
    for (const char* fixture : {"database_style.cif", "refinement_style.cif", "truncated_loop.cif", "missing_cell.cif",
                                "no_space_group.cif", "binary.cif", "Al2O3.cif", "CeO2.cif", "Si.cif"}) {
        QFile f(fixture_path(fixture));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << fixture;
        cases.append({fixture, f.readAll()});
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Turns a reading into one comparable value, either the structure or the text of the refusal.
    // Two variants holding different alternatives are unequal, so a refusal on one side only is
    // caught.
    const auto outcome = [](const std::function<cif::Structure()>& read) -> std::variant<cif::Structure, QString> {
        try {
            return read();
        } catch (const cif::UnsupportedCifError& e) {
            return e.message();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("case.cif"));
        {
            // The block closes the file before the reader opens the same path; without it written
            // bytes could still sit in the buffer. Truncate clears what a longer earlier case left
            // behind.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(c.bytes), c.bytes.size());
        }
        const auto from_text = outcome([&] { return cif::read_structure(QString::fromLatin1(c.bytes)); });
        const auto from_file = outcome([&] { return cif::read_structure_file(path); });
        // Compared inside EXPECT_TRUE, with the outcome from the text given as the message when
        // the two differ.
        EXPECT_TRUE(from_file == from_text) << (std::holds_alternative<QString>(from_text) ? std::get<QString>(from_text).toStdString()
                                                                                           : std::string("a structure"));
    }
    // The letters beyond ASCII come through as the characters of their bytes.
    const QString path = dir.filePath(QStringLiteral("case.cif"));
    {
        // The loop left its last case in this file, so the first one is written again.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cases[0].bytes);
    }
    const cif::Structure s = cif::read_structure_file(path);
    ASSERT_EQ(s.atoms.size(), 2);
    // Byte 0xE9 is U+00E9 in Latin-1.
    EXPECT_EQ(s.atoms[0].name, QString::fromUtf8("Ca\u00e9"));
    // The row must split into O1, 0.5, 0.5, 0.5 and 1. If either of the bytes 0xA0 and 0x85 were
    // taken as a letter, values would stick together and the row would come up short.
    EXPECT_EQ(s.atoms[1].x, QStringLiteral("0.50000"));
    EXPECT_EQ(s.atoms[1].occ, QStringLiteral("1.00000"));
}

// Places a foreign loop before the atoms and checks that it changes nothing, unless it has
// modulation tags and at least one whole row.
TEST(CifReaderStructure, OtherLoopsCountOnlyByTheirTagsAndRows)
{
    const QString modulated = QStringLiteral(
        "This CIF describes a modulated/incommensurate structure (Jana-style ADP or wave-vector tags) - "
        "not supported yet.");
    const QString atoms = QStringLiteral(
        "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
        "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\nCa1 Ca2+ 0 0 0.25 0.01267\nO1 O2- 0.25 0 0.25 0.02\n"
        "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
        "_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\nO1 0.01 0.01 0.01 0 0 0\n");
    // The result without any foreign loop, which every accepted case must equal in full.
    const cif::Structure plain = cif::read_structure(CUBIC_HEAD + atoms);
    ASSERT_EQ(plain.atoms.size(), 2);
    struct Case {
        const char* name;
        QString before_atoms; // a loop standing before the atom loops
        QString refusal;      // "" when the structure reads as without the loop
    };
    // A whole row needs as many values as there are tags. The modulated loop with only Ca1 has one
    // value for two tags and does not count; with a text field as the second value it has one row
    // and is refused.
    const QList<Case> cases = {
        {"reflections with quotes and a text field",
         QStringLiteral("loop_\n_refln_index_h\n_refln_index_k\n_refln_note\n1 0 'a b'\n0 1 \"c d\"\n2 2\n;\ntwo\nlines\n;\n"),
         QString()},
        {"a loop cut short", QStringLiteral("loop_\n_refln_index_h\n_refln_index_k\n1 0\n2\n"), QString()},
        {"a modulated loop without one whole row",
         QStringLiteral("loop_\n_atom_site_displace_fourier_id\n_atom_site_displace_fourier_x\nCa1\n"), QString()},
        {"a modulated loop whose row ends in a text field",
         QStringLiteral("loop_\n_atom_site_displace_fourier_id\n_atom_site_displace_fourier_x\nCa1\n;\n0.1\n;\n"),
         modulated},
        {"a modulated loop of several rows",
         QStringLiteral("loop_\n_atom_site_occ_fourier_id\n_atom_site_occ_fourier_x\nCa1 0.1\nO1 0.2\n"), modulated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = CUBIC_HEAD + c.before_atoms + atoms;
        EXPECT_EQ(refusal(text), c.refusal);
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(cif::read_structure(text), plain);
        }
        // The block itself keeps every loop's values.
        const cif::CifBlock block = cif::read_block(text);
        // At least the added loop and the two atom loops must be there.
        ASSERT_GE(block.loops.size(), 3);
        const cif::CifLoop& first = block.loops.first();
        // A loop without a whole row has a row_count() of 0, so for that case nothing is compared.
        for (qsizetype r = 0; r < first.row_count(); ++r)
            for (qsizetype col = 0; col < first.tags().size(); ++col)
                EXPECT_FALSE(first.value(r, col).isEmpty()) << r << " " << col;
    }
    // Read without the atom loops, the values must still sit in their own columns: the
    // double-quoted text ends row 1 and the text field ends row 2 with its line break kept.
    EXPECT_EQ(cif::read_block(CUBIC_HEAD + cases[0].before_atoms).loops.first().value(1, 2), QStringLiteral("c d"));
    EXPECT_EQ(cif::read_block(CUBIC_HEAD + cases[0].before_atoms).loops.first().value(2, 2), QStringLiteral("two\nlines"));
}

} // namespace test_cif_reader
