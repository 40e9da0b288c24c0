// Atom tables: the three grammars, glued values, counts, and writers that keep columns.
#include <gtest/gtest.h>

#include "fixture_lines.h"
#include "qt_printers.h"
#include "core/atoms.h"
#include "core/text.h"

namespace test_atoms {

namespace atoms = edit_orvel::core::atoms;
using fixture_lines::L;
using fixture_lines::line_of;

namespace {

// One classic phase section with the given phase-row values and atom lines, followed by
// the comment that opens its profile block.
QStringList phase(const char* row_values, std::initializer_list<const char*> atom_lines,
                  const char* row_header = "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth       ATZ    Nvk Npr More")
{
    // These texts are fixed, so a phase appended after another one also says number 1. Tests that
    // ask for phase 2 therefore depend on the order of the phases, not on the number written here.
    QStringList out = L({
        "!-------------------------------------------------------------------------------",
        "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     5.02",
        "!-------------------------------------------------------------------------------",
        "Test phase",
        "!",
    });
    // The values stand under the names by position: the first is Nat, the declared atom count, the
    // seventh is Jbt, which picks the grammar, and the ninth is Isy. Changing the order here would
    // change what the ROW constants mean.
    out << QString::fromLatin1(row_header) << QString::fromLatin1(row_values);
    out << L({"!", "P 6/m m m                <--Space group symbol",
              "!Atom   Typ       X        Y        Z     Biso       Occ     In Fin N_t Spc /Codes"});
    for (const char* a : atom_lines)
        out << QString::fromLatin1(a);
    // These comment lines follow the last atom directly, so an atom that lacks its beta lines
    // meets a comment where the reader expects numbers.
    out << L({"!-------> Profile Parameters for Pattern #  1", "!  Scale        Shape1      Bov      Str1"});
    return out;
}

// Nat 2 and Jbt 0. A plain pointer to a literal is set before dynamic initialisation starts, so it
// is ready when JBT0 is built from it below.
const char* ROW0 = "   2   0   0 0.0 0.0 1.0   0   0   0   0   0         0.000   0   5   0";

// Ca has N_t 0 and takes two lines, values and codes. O1 has N_t 2 and takes four, with a beta
// line and a beta code line after its pair. Ca's Y and Z are glued: the minus sign is the only
// thing between them. Many expected line counts below rest on this 2 + 4 layout.
const QStringList JBT0 = phase(ROW0, {
    "Ca     CA     0.12500  0.00000-0.25022  0.50000  1.00000   0   0   0    0",
    "                21.00     0.00     0.00     0.00     0.00",
    "O1     O      0.30000  0.00000  0.25000  0.34000  0.50000   0   0   2    0",
    "                 0.00    31.00     0.00     0.00     0.00",
    "  0.00100  0.00200  0.00300  0.00000  0.00000  0.00000",
    "     0.00     0.00     0.00     0.00     0.00     0.00",
});

} // namespace

TEST(AtomTokens, GluedValuesSplitAndStayGlued)
{
    // A minus sign straight after a digit starts a new value, so 1-2 gives 1 and -2. In x-1 it
    // follows a letter, and the text stays whole.
    EXPECT_EQ(atoms::logical_tokens(u"a 0.00000-0.25022 1-2 x-1 -3"),
              QStringList({"a", "0.00000", "-0.25022", "1", "-2", "x-1", "-3"}));
    struct Case {
        const char* name;
        int index;
        const char* text;
        const char* want;
    };
    // The index counts logical tokens from 0: a, 0.00000, -0.25022, b. Replacing token 2 with a
    // positive number takes away the sign that kept the pair apart, so a blank has to stand in its
    // place, and b keeps its column.
    const Case cases[] = {
        {"first_of_pair_stays_glued", 1, "0.50000", "a 0.50000-0.25022 b"},
        {"second_of_pair_stays_glued", 2, "-0.10000", "a 0.00000-0.10000 b"},
        {"positive_second_part_unglues", 2, "0.10000", "a 0.00000 0.10000 b"},
        {"after_the_pair_column_kept", 3, "cc", "a 0.00000-0.25022 cc"},
        {"past_the_end_unchanged", 4, "x", "a 0.00000-0.25022 b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(atoms::write_logical_token(QStringLiteral("a 0.00000-0.25022 b"), c.index, QLatin1String(c.text)),
                  QLatin1String(c.want))
            << c.name;
    // A text is refused if it is empty, holds a blank, or would be split when read back. O1-2
    // would come back as O1 and -2, which would shift the later columns by one.
    for (const char* bad : {"", "a b", "0.5-0.2", "O1-2"})
        EXPECT_FALSE(atoms::is_single_token(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(atoms::is_single_token(u"-0.25"));
    // Nothing follows the minus sign here, so there is no second value to split off and a label
    // such as O2- can be used.
    EXPECT_TRUE(atoms::is_single_token(u"O2-"));
}

TEST(AtomReading, Jbt0GluedPairAnisotropyAndSpc)
{
    const QList<atoms::Atom> a = atoms::find_atoms(JBT0, 1);
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[0].y, QStringLiteral("0.00000"));
    EXPECT_EQ(a[0].z, QStringLiteral("-0.25022"));
    // Token positions count glued values separately: Ca 0, CA 1, X 2, Y 3, Z 4. Splitting on
    // blanks alone would put Z inside token 3.
    EXPECT_EQ(a[0].columns.value(QStringLiteral("z")).token, 4);
    EXPECT_EQ(a[0].c_x, QStringLiteral("21.00"));
    EXPECT_EQ(a[0].spc, 0);
    EXPECT_FALSE(a[0].aniso);
    // With N_t 0 the block ends at the codes line; end_line is the last line of the atom, not the
    // one after it.
    EXPECT_EQ(a[0].end_line, a[0].codes_line);
    ASSERT_TRUE(a[1].aniso);
    EXPECT_EQ(a[1].aniso->b22, QStringLiteral("0.00200"));
    // Values, codes, betas and beta codes make four lines, so the last lies three below the first.
    EXPECT_EQ(a[1].end_line, a[1].values_line + 3);
    EXPECT_EQ(atoms::count_mismatch(JBT0, 1), std::nullopt);
    EXPECT_EQ(atoms::declared_count_line(JBT0, 1), line_of(JBT0, "   2   0   0 0.0"));

    // Rewriting Z keeps the pair glued and every later column where it was.
    const QStringList w = atoms::write_field(JBT0, a[0], QStringLiteral("z"), QStringLiteral("-0.33333"));
    EXPECT_EQ(w[a[0].values_line], QStringLiteral("Ca     CA     0.12500  0.00000-0.33333  0.50000  1.00000   0   0   0    0"));
    // Texts that would not stay one value change nothing.
    for (const char* bad : {"", "1 2", "0.1-0.2"})
        EXPECT_EQ(atoms::write_field(JBT0, a[0], QStringLiteral("x"), QLatin1String(bad)), JBT0) << bad;
    // A field the block lacks changes nothing.
    EXPECT_EQ(atoms::write_field(JBT0, a[0], QStringLiteral("b11"), QStringLiteral("1")), JBT0);
}

TEST(AtomReading, Jbt0SpecialAtomsAndShortLines)
{
    // Nat is 4 and the four atoms take different numbers of lines, so a wrong skip after one of
    // them would make the next be read from the wrong line.
    const QStringList lines = phase("   4   0   0 0.0 0.0 1.0   0   0   0   0   0         0.000   0   5   0", {
        "Ca     CA     0.1  0.2  0.3  1.0  1.0   0   0   0",        // 10 tokens: no Spc
        "                 0.00     0.00     0.00     0.00     0.00",
        "Sx     sash   0.1  0.2  0.3  1.0  1.0   0   0   4    0",
        "                 0.00     0.00     0.00     0.00     0.00",
        "s1", "s2", "s3", "s4", "s5", "s6", "s7",
        "Pd     PD     0.1  0.2  0.3  1.0  1.0   0   0  -2  word",
        "                 0.00     0.00     0.00     0.00     0.00",
        "Fe     FE     0.1  0.2  0.3  1.0  1.0   0   0   2    0",   // beta pair missing
        "                 0.00     0.00     0.00     0.00     0.00",
    });
    const QList<atoms::Atom> a = atoms::find_atoms(lines, 1);
    ASSERT_EQ(a.size(), 4);
    EXPECT_FALSE(a[0].spc);
    // Without a place in columns there is nowhere to write an spc value, so an edit of that field
    // has no token to replace.
    EXPECT_FALSE(a[0].columns.contains(QStringLiteral("spc")));
    EXPECT_FALSE(a[1].supported);
    EXPECT_EQ(a[1].reason, QStringLiteral("N_t=4 (special form-factor atom) is not supported yet"));
    EXPECT_EQ(a[1].end_line - a[1].values_line, 8);   // its pair and seven lines for "SASH"
    EXPECT_TRUE(a[2].supported);   // pending -2: no beta lines, a word in place of Spc ignored
    EXPECT_FALSE(a[2].spc);
    EXPECT_EQ(a[2].end_line, a[2].codes_line);
    // N_t 2 calls for a beta pair, but the profile comment comes next. The atom is still listed,
    // with a reason, so the count stays at four and only the atom itself is marked unsupported.
    EXPECT_FALSE(a[3].supported);
    EXPECT_EQ(a[3].reason, QStringLiteral("Anisotropic block could not be read"));

    // Removing the special atom removes its whole span.
    const QStringList r = atoms::remove_atom(lines, 1, a[1]);
    // The span includes both ends: end_line is 8 past values_line, so 9 lines go.
    EXPECT_EQ(r.size(), lines.size() - 9);
    // Removal has to lower Nat from 4 to 3 along with the lines, or the table would no longer
    // match its declared count.
    EXPECT_EQ(atoms::phase_row_value(r, 1, QStringLiteral("Nat")), 3);
    EXPECT_EQ(atoms::find_atoms(r, 1).size(), 3);
}

TEST(AtomReading, CountsAgainstNat)
{
    // The strings go in pairs, a values line and then its codes line, so the first four make two
    // atoms and all six make three.
    const char* three_atoms[] = {
        "A      A      0.1  0.2  0.3  1.0  1.0   0   0   0    0", "                 0.00     0.00     0.00     0.00     0.00",
        "B      B      0.1  0.2  0.3  1.0  1.0   0   0   0    0", "                 0.00     0.00     0.00     0.00     0.00",
        "C      C      0.1  0.2  0.3  1.0  1.0   0   0   0    0", "                 0.00     0.00     0.00     0.00     0.00",
    };
    const QStringList nat3_two = phase("   3   0   0 0.0 0.0 1.0   0   0   0   0   0  0.0  0  5  0",
                                       {three_atoms[0], three_atoms[1], three_atoms[2], three_atoms[3]});
    EXPECT_EQ(atoms::find_atoms(nat3_two, 1).size(), 2);
    // The pair holds the declared count first and the counted atoms second.
    EXPECT_EQ(atoms::count_mismatch(nat3_two, 1), std::pair(3, 2));
    const QStringList nat2_three = phase("   2   0   0 0.0 0.0 1.0   0   0   0   0   0  0.0  0  5  0",
                                         {three_atoms[0], three_atoms[1], three_atoms[2], three_atoms[3],
                                          three_atoms[4], three_atoms[5]});
    // Reading stops once Nat atoms are found, while the count check goes on past Nat and sees the
    // third atom. That is how surplus atoms come to light although find_atoms does not return
    // them.
    EXPECT_EQ(atoms::find_atoms(nat2_three, 1).size(), 2);
    EXPECT_EQ(atoms::count_mismatch(nat2_three, 1), std::pair(2, 3));
    // A row with too few fields ends the table: the atoms before it are what is read.
    const QStringList short_row = phase("   2   0   0 0.0 0.0 1.0   0   0   0   0   0  0.0  0  5  0",
                                        {three_atoms[0], three_atoms[1], "B  B  0.1  0.2  0.3  1.0   0   0   0",
                                         three_atoms[3]});
    EXPECT_EQ(atoms::find_atoms(short_row, 1).size(), 1);
    EXPECT_EQ(atoms::count_mismatch(short_row, 1), std::pair(2, 1));
}

TEST(AtomReading, UnsupportedJbtAndMissingHeader)
{
    // With Nat 0 there is nothing to read, so an unknown Jbt gives an empty list. The same Jbt
    // with Nat 5 is refused below.
    const QStringList jbt4_empty = phase("   0   0   0 0.0 0.0 1.0   4   0   0   0   0  0.0  0  5  0", {});
    EXPECT_TRUE(atoms::find_atoms(jbt4_empty, 1).isEmpty());
    EXPECT_EQ(atoms::count_mismatch(jbt4_empty, 1), std::nullopt);
    const QStringList jbt4 = phase("   5   0   0 0.0 0.0 1.0   4   0   0   0   0  0.0  0  5  0", {});
    // The message is part of what is tested, so the exception is caught here instead of using
    // EXPECT_THROW; FAIL marks the case where nothing is thrown.
    try {
        atoms::find_atoms(jbt4, 1);
        FAIL() << "no refusal";
    } catch (const atoms::UnsupportedPhaseError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Phase 1 has Jbt=4, not one of (0, 1, -1, 10, -10) - see docs/Future_actions.md points 19-20"));
    }
    // The count check answers with no value here where the reader throws, so a caller can ask
    // about a phase whose Jbt is not supported without catching anything.
    EXPECT_EQ(atoms::count_mismatch(jbt4, 1), std::nullopt);
    EXPECT_THROW(atoms::add_atom(jbt4, 1), atoms::UnsupportedPhaseError);

    // A profile-matching phase without an atom header, then a phase with one: nothing of the
    // second phase is the first's.
    QStringList two = phase("   0   0   0 0.0 0.0 1.0   2   0   0   0   0  0.0  0  5  0", {});
    // The header has to go before the second phase is appended, while only one such line exists.
    two.removeAt(line_of(two, "!Atom"));
    two << phase(ROW0, {"A      A      0.1  0.2  0.3  1.0  1.0   0   0   0    0",
                        "                 0.00     0.00     0.00     0.00     0.00"});
    EXPECT_TRUE(atoms::find_atoms(two, 1).isEmpty());
    EXPECT_EQ(atoms::count_mismatch(two, 1), std::nullopt);
    // Without a header there is no place for a new atom, and the list comes back as it was. The
    // header of the second phase must not be used instead.
    EXPECT_EQ(atoms::add_atom(two, 1), two);
    // The second phase declares 2 atoms and holds 1, so this shows that its table is still found
    // under its own number.
    EXPECT_EQ(atoms::count_mismatch(two, 2), std::pair(2, 1));
}

TEST(AtomReading, IsRefining)
{
    struct Case {
        const char* code;
        bool refining;
    };
    // A code refines when it reads as a number other than zero. The sign does not matter: -31.50
    // refines and -0.00 does not. Text that is not a number counts as not refining.
    const Case cases[] = {{"0.00", false}, {"-0.00", false}, {"21.00", true}, {"-31.50", true},
                          {"abc", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(atoms::is_refining(QStringView(QString::fromLatin1(c.code))), c.refining) << c.code;
    // An atom may lack a code altogether, and a missing one must read as fixed.
    EXPECT_FALSE(atoms::is_refining(std::optional<QString>()));
}

namespace {

// Nat 1 and Jbt -1, the grammar whose moment values sit at the end of the atom's own lines.
const char* ROW1 = "   1   0   1 0.0 0.0 1.0  -1   0   0   0   0  0.0  1  5  0";
// The last three numbers of the first line are the moment, and the last three of the second are
// its codes. The second pair has seven columns, with the betas after the first three.
const QStringList JBT_M1 = phase(ROW1, {
    "Fe   MFE3   0   1   0.10000  0.20000  0.30000  0.40000  1.00000   1.00000  90.00000  45.00000",
    "                 0.00     0.00     0.00     0.00     0.00    41.00     0.00     0.00",
    "   0.00000  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000",
    "      0.00     0.00     0.00     0.00     0.00     0.00     0.00",
});

} // namespace

TEST(AtomReading, Jbt1MomentOnTheAtomsOwnPairs)
{
    const QList<atoms::Atom> a = atoms::find_atoms(JBT_M1, 1);
    ASSERT_EQ(a.size(), 1);
    ASSERT_TRUE(a[0].moment);
    // The minus sign of Jbt makes the moment spherical; this row has no N_t column to say so.
    EXPECT_TRUE(a[0].moment->spherical);
    EXPECT_EQ(a[0].moment->m2, QStringLiteral("90.00000"));
    EXPECT_EQ(a[0].moment->c_m1, QStringLiteral("41.00"));
    // Moment and position share one line here, so a line removed for the moment would take the
    // atom's coordinates with it. In the Jbt 10 grammar the moment has lines of its own.
    EXPECT_EQ(a[0].moment->values_line, a[0].values_line);
    // A place is a line index and a token index from 0, so b22 is the fifth value on the third
    // line of the block.
    EXPECT_EQ(a[0].moment->columns.value(QStringLiteral("b22")), (atoms::Place{a[0].values_line + 2, 4}));
    EXPECT_FALSE(a[0].n_t);
    EXPECT_EQ(a[0].end_line, a[0].values_line + 3);

    // An added atom copies the last atom's spacing on all four lines.
    const QStringList added = atoms::add_atom(JBT_M1, 1, QStringLiteral("Co"), QStringLiteral("MCO2"));
    // A block in this grammar has four lines, and a new atom needs them all for the reader to find
    // it complete.
    EXPECT_EQ(added.size(), JBT_M1.size() + 4);
    // The new block goes right after the last atom, so the index taken from the old list also fits
    // the new one.
    const int at = a[0].end_line + 1;
    // Only the spacing is copied. The values restart at zero with Occ 1.00000, and the template's
    // 0 1 before X becomes 0 0. A shorter number keeps its right edge: 90.00000 becomes 0.00000
    // with one more blank before it.
    EXPECT_EQ(added[at], QStringLiteral("Co   MCO2   0   0   0.00000  0.00000  0.00000  0.00000  1.00000   0.00000   0.00000   0.00000"));
    EXPECT_EQ(added[at + 3], QStringLiteral("      0.00     0.00     0.00     0.00     0.00     0.00     0.00"));
    EXPECT_EQ(atoms::find_atoms(added, 1).size(), 2);
    EXPECT_EQ(atoms::phase_row_value(added, 1, QStringLiteral("Nat")), 2);
}

namespace {

// Nat 4 and Jbt 10. Here N_type, the tenth token of an atom line, says which lines follow the
// atom's first pair.
const char* ROW10 = "   4   0   0 0.0 0.0 1.0  10   0   0   0   0  0.0  1  5  0";
QStringList jbt10(const char* row = ROW10)
{
    // The N_type values are 3, 0, 4 and 1, giving blocks of 6, 2, 6 and 4 lines. The row is a
    // parameter so that a test can change Isy and keep the same atoms.
    return phase(row, {
        "Mn   MMN2   1   1   0.10000  0.20000  0.30000  0.40000  1.00000    3    0",
        "                 0.00     0.00     0.00     0.00     0.00",
        "   1.00000  2.00000  3.00000  0.00000  0.00000  0.00000  0.00000",
        "      0.00     0.00     0.00     0.00     0.00     0.00     0.00",
        "   0.00100  0.00200  0.00300  0.00000  0.00000  0.00000",
        "      0.00     0.00     0.00     0.00     0.00     0.00",
        "O    O      0   0   0.50000  0.50000  0.50000  0.40000  1.00000    0    0",
        "                 0.00     0.00     0.00     0.00     0.00",
        "Sp   SP     0   0   0.50000  0.50000  0.50000  0.40000  1.00000    4    0",
        "                 0.00     0.00     0.00     0.00     0.00",
        "x1", "x2", "x3", "x4",
        "Co   MCO2   1   1   0.10000  0.20000  0.30000  0.40000  1.00000    1    0",
        "                 0.00     0.00     0.00     0.00     0.00",
        "   4.00000  5.00000  6.00000  0.00000  0.00000  0.00000  0.00000",
        "      0.00     0.00     0.00     0.00     0.00     0.00     0.00",
    });
}

} // namespace

TEST(AtomReading, Jbt10MomentsAnisotropyAndSkippedLines)
{
    const QStringList lines = jbt10();
    const QList<atoms::Atom> a = atoms::find_atoms(lines, 1);
    ASSERT_EQ(a.size(), 4);
    ASSERT_TRUE(a[0].moment && a[0].aniso);   // N_type 3: moment pair first, betas after
    // A positive N_type under Jbt 10 gives a Cartesian moment.
    EXPECT_FALSE(a[0].moment->spherical);
    EXPECT_EQ(a[0].moment->m3, QStringLiteral("3.00000"));
    EXPECT_EQ(a[0].aniso->b33, QStringLiteral("0.00300"));
    // Three pairs make six lines: the atom's own, the moment pair and the beta pair.
    EXPECT_EQ(a[0].end_line, a[0].values_line + 5);
    EXPECT_FALSE(a[1].moment || a[1].aniso);
    EXPECT_FALSE(a[2].supported);
    EXPECT_EQ(a[2].end_line, a[2].codes_line + 4);
    // The name shows that reading resumed on the right line after x1 to x4; a wrong skip would
    // have missed this atom.
    EXPECT_EQ(a[3].name, QStringLiteral("Co"));

    // Isy -2: a magnetic atom is read with its moment and not supported; the others are.
    const QList<atoms::Atom> b = atoms::find_atoms(jbt10("   4   0   0 0.0 0.0 1.0  10   0  -2   0   0  0.0  1  5  0"), 1);
    ASSERT_EQ(b.size(), 4);
    // Isy concerns only the moment, so Mn and Co are marked as unsupported while O, which has
    // none, can still be edited. The blocks keep their lengths, and four atoms are still found.
    EXPECT_FALSE(b[0].supported);
    EXPECT_EQ(b[0].reason, QStringLiteral("Isy=-2 (basis-function coefficients, not Rx/Ry/Rz) is not supported yet"));
    EXPECT_TRUE(b[0].moment);
    EXPECT_TRUE(b[1].supported);
    EXPECT_FALSE(b[3].supported);
}

// The whole-file count of every phase row counts each grammar's atoms as the reader does:
// on every prefix of a table (each way it can be cut short) and with Nat set out of reach,
// so that the count itself is compared, not only whether it agrees with Nat.
TEST(AtomReading, CountChecksCountAsTheReaderReads)
{
    // Two kinds of special atoms and an anisotropic atom without its beta lines stand in one
    // table, so that cutting it at different lines hits many ways of ending a block.
    const QStringList special = phase("   4   0   0 0.0 0.0 1.0   0   0   0   0   0         0.000   0   5   0", {
        "Ca     CA     0.1  0.2  0.3  1.0  1.0   0   0   0",
        "                 0.00     0.00     0.00     0.00     0.00",
        "Sx     sash   0.1  0.2  0.3  1.0  1.0   0   0   4    0",
        "                 0.00     0.00     0.00     0.00     0.00",
        "s1", "s2", "s3", "s4", "s5", "s6", "s7",
        "Fe     FE     0.1  0.2  0.3  1.0  1.0   0   0   2    0",
        "                 0.00     0.00     0.00     0.00     0.00",
        "Pd     PD     0.1  0.2  0.3  1.0  1.0   0   0   4    0",
        "                 0.00     0.00     0.00     0.00     0.00",
        "t1", "t2",
    });
    const auto first_line = [](const QStringList& lines, const char* start) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(QLatin1String(start)))
                return i;
        return -1;
    };
    // With N_type -3 instead of 3 the moment is spherical and the beta lines are still there. The
    // same -3 is also written for an atom without beta lines, so the lines that follow have to
    // decide which of the two it is.
    QStringList spherical_betas = jbt10();
    const int mn = first_line(spherical_betas, "Mn ");
    ASSERT_GE(mn, 0);
    spherical_betas[mn] = QStringLiteral("Mn   MMN2   1   1   0.10000  0.20000  0.30000  0.40000  1.00000   -3    0");
    struct Case {
        const char* name;
        QStringList lines;
    };
    const Case cases[] = {
        {"jbt0_glued_and_betas", JBT0},
        {"jbt0_special_atoms", special},
        {"jbt_minus1_moment", JBT_M1},
        {"jbt10_moments_and_skips", jbt10()},
        {"jbt10_isy_minus2", jbt10("   4   0   0 0.0 0.0 1.0  10   0  -2   0   0  0.0  1  5  0")},
        {"jbt10_spherical_with_betas", spherical_betas},
    };
    for (const Case& c : cases) {
        const int header = first_line(c.lines, "!Atom");
        ASSERT_GE(header, 0) << c.name;
        // The end index is exclusive and starts right after the header, so the first cut holds no
        // atom and the last is the whole phase. For JBT0 the header has index 9 and the list 18
        // lines, which gives cuts of 10 to 18 lines.
        for (int end = header + 1; end <= c.lines.size(); ++end) {
            // None of the tables has anywhere near 99 atoms, so reading never stops at Nat and a
            // mismatch is always reported. With the real Nat, a wrong count could go unnoticed
            // whenever both sides stopped at the same limit.
            const QStringList lines = atoms::set_declared_nat(c.lines.mid(0, end), 1, 99);
            const QList<atoms::AtomCountCheck> checks = atoms::count_checks(lines);
            // There is one check for each phase row, and these lists hold a single phase.
            ASSERT_EQ(checks.size(), 1) << c.name;
            const auto read = atoms::count_mismatch(lines, 1);
            ASSERT_TRUE(read) << c.name << " cut at " << end;
            EXPECT_EQ(checks[0].mismatch, read) << c.name << " cut at " << end;
        }
    }
}

TEST(AtomEditing, Jbt10TogglesRebuildTheBlock)
{
    const QStringList lines = jbt10();
    const QList<atoms::Atom> a = atoms::find_atoms(lines, 1);
    // The list is read again after an edit, so the check covers what was written and not the atom
    // object from before.
    auto nt_of = [](const QStringList& l, int atom) { return atoms::find_atoms(l, 1)[atom].n_t; };

    // N_type 3, anisotropy off: N_type 1, moment pair kept, beta pair gone.
    const QStringList off = atoms::set_anisotropic(lines, 1, a[0], false);
    // Only the two beta lines go; the moment pair between them and the atom's own lines has to
    // stay.
    EXPECT_EQ(off.size(), lines.size() - 2);
    EXPECT_EQ(nt_of(off, 0), 1);
    EXPECT_EQ(atoms::find_atoms(off, 1)[0].moment->m1, QStringLiteral("1.00000"));

    // The oxygen gets a Cartesian moment: N_type 1 and a zero pair on Mn's spacing.
    const QStringList on = atoms::set_moment(lines, 1, a[1], true, false);
    EXPECT_EQ(nt_of(on, 1), 1);
    // Nothing above the oxygen changed, so its old codes_line is still right, and the new pair
    // starts on the next line. It has seven columns like Mn's, all zero.
    EXPECT_EQ(on[a[1].codes_line + 1], QStringLiteral("   0.00000  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000"));
    EXPECT_EQ(atoms::find_atoms(on, 1).size(), 4);

    // Mn's moment switched to spherical keeps its betas: N_type -3, moment reset to zero,
    // and the betas still read as Mn's, with every later atom still there.
    const QStringList sph = atoms::set_moment(lines, 1, a[0], true, true);
    const QList<atoms::Atom> s = atoms::find_atoms(sph, 1);
    ASSERT_EQ(s.size(), 4);
    EXPECT_EQ(s[0].n_t, -3);
    ASSERT_TRUE(s[0].moment && s[0].aniso);
    EXPECT_TRUE(s[0].moment->spherical);
    // Cartesian components make no sense as spherical ones, so the old 1, 2, 3 are not carried
    // over.
    EXPECT_EQ(s[0].moment->m1, QStringLiteral("0.00000"));
    EXPECT_EQ(s[0].aniso->b11, QStringLiteral("0.00100"));
    EXPECT_EQ(atoms::count_mismatch(sph, 1), std::nullopt);

    // Co (N_type 1) anisotropy on: pending -3, no beta lines; moment off then gives -2.
    const QStringList pend = atoms::set_anisotropic(lines, 1, a[3], true);
    // The minus sign makes this atom's anisotropy pending: N_type goes from 1 to -3 while the line
    // count stays the same.
    EXPECT_EQ(nt_of(pend, 3), -3);
    EXPECT_EQ(pend.size(), lines.size());
    // The atom is read from pend, not taken from a, because a[3] still says N_type 1 and the edit
    // must start from -3.
    const QStringList no_moment = atoms::set_moment(pend, 1, atoms::find_atoms(pend, 1)[3], false);
    EXPECT_EQ(nt_of(no_moment, 3), -2);
    // The two lines lost are Co's moment pair. The anisotropy is still pending as -2, which adds
    // no lines.
    EXPECT_EQ(no_moment.size(), lines.size() - 2);

    // Asking for the state the atom has changes nothing.
    EXPECT_EQ(atoms::set_anisotropic(lines, 1, a[0], true), lines);
    EXPECT_EQ(atoms::set_moment(lines, 1, a[1], false), lines);
}

TEST(AtomEditing, Jbt0AnisotropyAddAndNat)
{
    const QList<atoms::Atom> a = atoms::find_atoms(JBT0, 1);
    // On: N_t -2, no new lines; off again: 0. Off on an N_t 2 atom removes its betas.
    const QStringList on = atoms::set_anisotropic(JBT0, 1, a[0], true);
    EXPECT_EQ(on.size(), JBT0.size());
    EXPECT_EQ(atoms::find_atoms(on, 1)[0].n_t, -2);
    // The atom passed in is read from the edited list, since a[0] would still say N_t 0 and
    // nothing would be left to switch off.
    EXPECT_EQ(atoms::find_atoms(atoms::set_anisotropic(on, 1, atoms::find_atoms(on, 1)[0], false), 1)[0].n_t, 0);
    const QStringList off = atoms::set_anisotropic(JBT0, 1, a[1], false);
    EXPECT_EQ(off.size(), JBT0.size() - 2);
    EXPECT_EQ(atoms::find_atoms(off, 1)[1].n_t, 0);

    // An atom added after the anisotropic one lands after its betas on its spacing.
    const QStringList added = atoms::add_atom(JBT0, 1);
    // The end line of O1 lies after its beta codes. Inserting after its codes line instead would
    // cut the betas off from their atom.
    const int at = a[1].end_line + 1;
    // (The longer name pushes the line one column: the first token has no blank to eat.)
    EXPECT_EQ(added[at], QStringLiteral("New     ?      0.00000  0.00000  0.00000  0.00000  1.00000   0   0   0    0"));
    EXPECT_EQ(added[at + 1], QStringLiteral("                 0.00     0.00     0.00     0.00     0.00"));
    EXPECT_EQ(atoms::find_atoms(added, 1).size(), 3);
    // O 1 would be read back as two tokens and push the other columns along, so the name is
    // refused before a line is written.
    EXPECT_THROW(atoms::add_atom(JBT0, 1, QStringLiteral("O 1")), edit_orvel::core::InvalidRequestError);

    // Nat 0 and a header: the plain layout, right after the header.
    const QStringList empty = phase("   0   0   0 0.0 0.0 1.0   0   0   0   0   0  0.0  0  5  0", {});
    const QStringList first = atoms::add_atom(empty, 1);
    const int h = line_of(empty, "!Atom");
    EXPECT_EQ(first[h + 1], QStringLiteral("New        ?          0.00000    0.00000    0.00000    0.00000    "
                                           "1.00000    0          0          0          0         "));
    EXPECT_EQ(first[h + 2], QStringLiteral("                    0.00     0.00     0.00     0.00     0.00"));
    EXPECT_EQ(atoms::find_atoms(first, 1).size(), 1);

    // Nat 9 to 10: the wider number takes the blank on its left, later columns stay.
    const QStringList nine = phase("   9   0   0 0.0 0.0 1.0   0   0   0   0   0  0.0  0  5  0", {});
    const QStringList ten = atoms::set_declared_nat(nine, 1, 10);
    // The line index comes from the old list, which holds because changing Nat rewrites the row in
    // place and adds no lines.
    EXPECT_EQ(ten[*atoms::declared_count_line(nine, 1)],
              QStringLiteral("  10   0   0 0.0 0.0 1.0   0   0   0   0   0  0.0  0  5  0"));
    EXPECT_EQ(atoms::set_jbt(nine, 2, 2), nine);   // no phase 2
}

TEST(AtomEditing, NewAtomLinesLeaveTheTemplateAtomsTrailingText)
{
    // Text after an atom line's last column is that atom's own ("#color cyan", a note): a
    // new atom laid out on its line must not carry it, and the atoms that stay keep theirs.
    const QStringList lines = phase(ROW0, {
        "Ca     CA     0.12500  0.00000-0.25022  0.50000  1.00000   0   0   0    0  #color cyan",
        "                21.00     0.00     0.00     0.00     0.00   ! tied to Ca",
        "O1     O      0.30000  0.00000  0.25000  0.34000  0.50000   0   0   0    0 ! weak site",
        "                 0.00    31.00     0.00     0.00     0.00 #x",
    });
    // In a spec the occupancy comes before Biso, the other way round from the file. Here 1.00000
    // is Occ and 0.50000 is Biso, while an atom line shows 0.50000 first.
    const atoms::AtomSpec si{QStringLiteral("Si1"), QStringLiteral("Si"), QStringLiteral("0.10000"),
                             QStringLiteral("0.20000"), QStringLiteral("0.30000"), QStringLiteral("1.00000"),
                             QStringLiteral("0.50000"), std::nullopt, std::nullopt, std::nullopt};
    const int first = line_of(lines, "Ca     CA");
    struct Case {
        const char* name;
        QStringList out;
        int new_atom_line;  // 0-based index of the new atom's values line
    };
    // The replacing atoms take two lines each from the first old atom on, so the second starts at
    // first + 2. Adding leaves the four old lines in place, so that atom starts at first + 4.
    const Case cases[] = {
        {"replace_atoms", atoms::replace_atoms(lines, 1, {si, si}), first},
        {"replace_atoms second atom", atoms::replace_atoms(lines, 1, {si, si}), first + 2},
        {"add_atom", atoms::add_atom(lines, 1, QStringLiteral("Si1"), QStringLiteral("Si")), first + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString values = c.out[c.new_atom_line];
        const QString codes = c.out[c.new_atom_line + 1];
        EXPECT_TRUE(values.startsWith(QStringLiteral("Si1"))) << values.toStdString();
        for (const char* old : {"#", "!", "cyan", "tied", "weak"}) {
            EXPECT_FALSE(values.contains(QString::fromLatin1(old))) << values.toStdString();
            EXPECT_FALSE(codes.contains(QString::fromLatin1(old))) << codes.toStdString();
        }
        // Name, type, five numbers and four integers make eleven tokens. More would mean that part
        // of a note was kept as if it were a column.
        EXPECT_EQ(atoms::logical_tokens(values).size(), 11);
        // The template's codes 21.00 and 31.00 belong to the old atoms. Copying them would tie the
        // new atom to their refined parameters, so a new one starts fixed.
        EXPECT_EQ(atoms::logical_tokens(codes), QStringList(5, QStringLiteral("0.00")));
        // Cutting off the note must also take the blanks that stood before it.
        EXPECT_FALSE(values.endsWith(QLatin1Char(' ')));
    }
    // add_atom leaves the old atoms' own notes where they are.
    const QStringList added = atoms::add_atom(lines, 1, QStringLiteral("Si1"), QStringLiteral("Si"));
    EXPECT_EQ(added.mid(first, 4), lines.mid(first, 4));
}

TEST(AtomEditing, ReplaceAtomsAndHeaders)
{
    atoms::AtomSpec iso{QStringLiteral("Si1"), QStringLiteral("Si"), QStringLiteral("0.10000"), QStringLiteral("0.20000"),
                        QStringLiteral("0.30000"), QStringLiteral("1.00000"), QStringLiteral("0.50000"),
                        std::nullopt, std::nullopt, std::nullopt};
    // This atom has six betas in place of Biso. Its line then shows 0.00000 in the Biso column and
    // N_t 2, and a beta pair follows it.
    atoms::AtomSpec ani = iso;
    ani.name = QStringLiteral("O1");
    ani.typ = QStringLiteral("O");
    ani.biso.reset();
    ani.beta = QStringList({"0.00100", "0.00200", "0.00300", "0.00010", "0.00020", "0.00030"});

    const QStringList r = atoms::replace_atoms(JBT0, 1, {iso, ani});
    const int first = line_of(JBT0, "Ca     CA");
    // On the template's spacing; the glued Y and Z come apart, as 0.30000 does not glue.
    EXPECT_EQ(r[first], QStringLiteral("Si1     Si     0.10000  0.20000 0.30000  0.50000  1.00000   0   0   0    0"));
    EXPECT_EQ(r[first + 1], QStringLiteral("                 0.00     0.00     0.00     0.00     0.00"));
    EXPECT_EQ(r[first + 2], QStringLiteral("O1      O     0.10000  0.20000 0.30000  0.00000  1.00000   0   0   2    0"));
    // The beta line does not take the spacing of O1's old one; it uses the fixed layout of ten
    // characters per field and a blank between.
    EXPECT_EQ(r[first + 4], QStringLiteral("0.00100    0.00200    0.00300    0.00010    0.00020    0.00030   "));
    const QList<atoms::Atom> got = atoms::find_atoms(r, 1);
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[1].aniso);
    // Two lines for the isotropic atom and four for the anisotropic one equal the six that were
    // replaced.
    EXPECT_EQ(r.size(), JBT0.size());

    // A Nat that counts too few: the atoms past it go too, so none of them is left behind.
    QStringList low = JBT0;
    // With Nat 1 the reader stops after Ca, although the lines of O1 still follow it.
    low = atoms::set_declared_nat(low, 1, 1);
    const QStringList replaced = atoms::replace_atoms(low, 1, {iso});
    EXPECT_EQ(atoms::count_mismatch(replaced, 1), std::nullopt);
    // An index of -1 means that no such line is left.
    EXPECT_EQ(line_of(replaced, "O1     O      0.30000"), -1);

    // An empty atom list keeps the header and leaves Nat 0; another Jbt is refused.
    const QStringList none = atoms::replace_atoms(JBT0, 1, {});
    EXPECT_NE(line_of(none, "!Atom"), -1);
    EXPECT_EQ(atoms::phase_row_value(none, 1, QStringLiteral("Nat")), 0);
    // The six atom lines go, and the rest of the phase stays.
    EXPECT_EQ(none.size(), JBT0.size() - 6);
    try {
        // The other grammar has four lines per atom and a moment, which the two-line isotropic
        // layout could not fill, so the call refuses and writes nothing.
        atoms::replace_atoms(JBT_M1, 1, {iso});
        FAIL() << "no refusal";
    } catch (const atoms::UnsupportedPhaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Phase 1 has Jbt=-1 - replace_atoms() only supports Jbt=0"));
    }

    // The header goes in after the space-group line of a phase that has none.
    QStringList headless = JBT0;
    headless.removeAt(line_of(JBT0, "!Atom"));
    const QStringList with = atoms::ensure_atom_header(headless, 1);
    // The index is taken from the list without a header; the new line goes just below it and
    // shifts nothing above.
    EXPECT_EQ(with[line_of(headless, "<--Space group symbol") + 1], atoms::CANONICAL_ATOM_HEADER);
    EXPECT_EQ(atoms::ensure_atom_header(JBT0, 1), JBT0);
}

TEST(AtomEditing, WriteFieldsInOnePass)
{
    const QList<atoms::Atom> a = atoms::find_atoms(JBT0, 1);
    // All edits use places read from JBT0 before the first write. That holds because replacing a
    // value adds no lines and no tokens. A skipped entry must not stop the ones beside it. The
    // betas have their own columns in aniso, so b11 is unknown to the atom's own columns.
    const QStringList w = atoms::write_fields(JBT0, {
        {a[0].columns, QStringLiteral("c_y"), QStringLiteral("41.00")},
        {a[1].aniso->columns, QStringLiteral("c11"), QStringLiteral("51.00")},
        {a[0].columns, QStringLiteral("spc"), QStringLiteral("bad text")},   // skipped
        {a[1].columns, QStringLiteral("b11"), QStringLiteral("1")},          // no such field: skipped
    });
    const QList<atoms::Atom> b = atoms::find_atoms(w, 1);
    EXPECT_EQ(b[0].c_y, QStringLiteral("41.00"));
    EXPECT_EQ(b[1].aniso->c11, QStringLiteral("51.00"));
    // The number grows to the left: 0.00 becomes 41.00 by taking one blank, and the codes after it
    // stay in their columns.
    EXPECT_EQ(w[a[0].codes_line], QStringLiteral("                21.00    41.00     0.00     0.00     0.00"));
    // The text bad text would have become two tokens, so Spc still has its old value.
    EXPECT_EQ(b[0].spc, 0);
}

} // namespace test_atoms
