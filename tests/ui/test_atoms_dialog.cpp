// The atoms dialog: live edits of a private copy, code numbering that leaves links alone,
// the anisotropy and moment switches, and the command that writes the copy back.
#include "window_fixture.h"

#include "core/atoms.h"
#include "core/text.h"
#include "fixture_lines.h"
#include "ui/dialogs/atoms_dialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>

namespace test_atoms_dialog {

using namespace edit_orvel;
using namespace edit_orvel::ui;
namespace atoms = edit_orvel::core::atoms;
using fixture_lines::L;

namespace {

// Assembles a one-phase file with fixed positions the tests rely on: the phase row is index 4, the
// atoms start at index 7 and the Scale codes are the last line. The atom count in the row is not
// worked out from `atom_lines`, so a caller has to keep the first number of `row_values` equal to
// the atoms it passes: 2 for CERIA, 4 for JBT10.
QStringList phase(const char* row_values, std::initializer_list<const char*> atom_lines)
{
    QStringList out = L({"COMM atoms",
                         "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     5.02",
                         "Test phase",
                         "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth       ATZ    Nvk Npr More"});
    // This row lands at index 4, which the unsupported-phase test overwrites to give the phase
    // another Jbt.
    out << QString::fromLatin1(row_values);
    out << L({"P 6/m m m                <--Space group symbol",
              "!Atom   Typ       X        Y        Z     Biso       Occ     In Fin N_t Spc /Codes"});
    for (const char* a : atom_lines)
        out << QString::fromLatin1(a);
    // A code holds ten times the parameter number plus a multiplier, so 141.00000 is parameter 14
    // with multiplier 1. The next fresh number in CERIA is therefore 15, written 151.00. The code
    // line has to stay last, because the test of the largest number edits it through `last()`.
    out << L({"!-------> Profile Parameters for Pattern #  1", "!  Scale        Shape1      Bov",
              "  1.00000       0.00000   0.00000", "    141.00000     0.000     0.000"});
    return out;
}

// Two atoms whose Biso share parameter 5; the Scale code makes 14 the largest number.
const QStringList CERIA = phase("   2   0   0 0.0 0.0 1.0   0   0   0   0   0         0.000   0   5   0",
                                {"Ce     CE     0.00000  0.00000  0.00000  0.20000   0.02083   0   0   0    0",
                                 "                  0.00     0.00     0.00    51.00      0.00",
                                 "O      O      0.25000  0.25000  0.25000  0.50000   0.04167   0   0   0    0",
                                 "                  0.00     0.00     0.00    51.00      0.00"});

// An atom count of 0 with no atom lines: the profile block follows the atom header directly, so an
// added atom has no neighbour to be placed after.
const QStringList EMPTY = phase("   0   0   0 0.0 0.0 1.0   0   0   0   0   0         0.000   0   5   0", {});

// Mn (moment and betas), O (neither), Sp (N_type 4, unsupported), Co (Cartesian moment).
const QStringList JBT10 = phase("   4   0   0 0.0 0.0 1.0  10   0   0   0   0  0.0  1  5  0",
                                {"Mn   MMN2   1   1   0.10000  0.20000  0.30000  0.40000  1.00000    3    0",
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
                                 "      0.00     0.00     0.00     0.00     0.00     0.00     0.00"});

// The column of a header in a table.
int column(const QTableWidget* table, const QString& header)
{
    // The match is exact, so "X" does not find "Refine X". The header item is used unchecked, so
    // each column passed over must have one.
    for (int c = 0; c < table->columnCount(); ++c)
        if (table->horizontalHeaderItem(c)->text() == header)
            return c;
    // This failure does not stop the test. Column 0 is returned instead of -1 so that `cell` still
    // finds an item in an existing row, and the callers, which use its pointer unchecked, do not
    // fall over a null one.
    ADD_FAILURE() << "no column " << header.toStdString();
    return 0;
}

// Looks the item up anew on each call. An edit makes the dialog rebuild its tables, so a test
// keeps the table pointer across edits but asks again for the item. A row that does not exist
// gives null.
QTableWidgetItem* cell(const QTableWidget* table, int row, const QString& header)
{
    return table->item(row, column(table, header));
}

// Lets the dialog rebuild its tables after a change made from a table's own signal.
void settle()
{
    // The rebuild is queued rather than done inside the table's signal, so the event loop has to
    // run before a test reads the cells. The second pass takes up what the first one left queued.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Changes the item itself, which makes the table emit its change signal much as a click would.
// Setting the state the box already has emits nothing, and the item's flags are not consulted, so
// a disabled box could be ticked this way too.
void tick(const QTableWidget* table, int row, const QString& header, bool on)
{
    cell(table, row, header)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    settle();
}

// Puts the text straight into the item without opening a cell editor, so what is tested is the
// dialog's own answer to a changed item. After a refusal the cell no longer holds `text`, since
// the dialog has put the old value back.
void type(const QTableWidget* table, int row, const QString& header, const QString& text)
{
    cell(table, row, header)->setText(text);
    settle();
}

// The five codes of one atom of phase 1 in the order X, Y, Z, Biso, Occ. `atom` counts from 0 and
// is not checked, so the atom must be readable in `lines`.
QStringList codes(const QStringList& lines, int atom)
{
    // Copied out, because the list it comes from is a temporary that ends with this statement.
    const atoms::Atom a = atoms::find_atoms(lines, 1)[atom];
    return {a.c_x, a.c_y, a.c_z, a.c_biso, a.c_occ};
}

// CERIA's largest number is 14, so X gets 15 (151.00) and Y gets 16 (161.00). Unticking X writes
// 0.00 but does not move Y down to the freed 15: numbers already given out stay put, which is what
// keeps links between atoms intact.
TEST(AtomsDialog, TickingWritesAFreshNumberAndLeavesEveryOtherCodeAsItWas)
{
    AtomsDialog dialog(CERIA, 1, QStringLiteral("CeO2"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit atoms - CeO2"));
    // The doubled ampersand is how Qt writes a literal one in a tab label; a single one would mark
    // a shortcut key. `tabText` gives back the raw form.
    EXPECT_EQ(dialog.tabs->tabText(0), QStringLiteral("Position && Occupancy"));
    EXPECT_EQ(dialog.tabs->count(), 2);  // and the anisotropic tab of a Jbt 0 phase
    EXPECT_EQ(dialog.note->text(), QStringLiteral("Position, occupancy and (optionally) anisotropic displacement parameters."));
    QTableWidget* table = dialog.position_table;
    ASSERT_EQ(table->rowCount(), 2);
    // The box follows from the code: 51.00 is not zero, so Biso starts out ticked.
    EXPECT_EQ(cell(table, 0, QStringLiteral("Refine Biso"))->checkState(), Qt::Checked);

    tick(table, 0, QStringLiteral("Refine X"), true);
    tick(table, 0, QStringLiteral("Refine Y"), true);
    EXPECT_EQ(codes(dialog.result_lines(), 0), (QStringList{"151.00", "161.00", "0.00", "51.00", "0.00"}));
    tick(table, 0, QStringLiteral("Refine X"), false);
    EXPECT_EQ(codes(dialog.result_lines(), 0), (QStringList{"0.00", "161.00", "0.00", "51.00", "0.00"}));
    // The linked Biso of the second atom is untouched by all of it.
    EXPECT_EQ(codes(dialog.result_lines(), 1), codes(CERIA, 1));
    EXPECT_EQ(cell(table, 0, QStringLiteral("Refine Y"))->checkState(), Qt::Checked);
    EXPECT_EQ(cell(table, 0, QStringLiteral("Refine X"))->checkState(), Qt::Unchecked);
    // Only the codes changed: every other line is as it was.
    EXPECT_EQ(dialog.result_lines().size(), CERIA.size());
}

// Fresh numbers are dealt out atom by atom, in the order X, Y, Z, Occ: 15, 16, 17 and 18 for Ce,
// then 19 to 22 for O. Both Biso codes stay at 51.00, because they are refined already and a new
// number would break the link between them.
TEST(AtomsDialog, RefineAllAndFixAllChangeOnlyCodesNotInTheWantedState)
{
    AtomsDialog dialog(CERIA, 1, QString());
    dialog.refine_all();
    EXPECT_EQ(codes(dialog.result_lines(), 0), (QStringList{"151.00", "161.00", "171.00", "51.00", "181.00"}));
    EXPECT_EQ(codes(dialog.result_lines(), 1), (QStringList{"191.00", "201.00", "211.00", "51.00", "221.00"}));
    EXPECT_EQ(cell(dialog.position_table, 1, QStringLiteral("Refine Occ"))->checkState(), Qt::Checked);
    // Fixing has no such exception for the linked Biso: its 51.00 becomes 0.00 with the rest.
    dialog.fix_all();
    EXPECT_EQ(codes(dialog.result_lines(), 1), QStringList(5, QStringLiteral("0.00")));
}

TEST(AtomsDialog, TypedValuesAreWrittenAndTextsAnAtomLineCannotTakeAreRefused)
{
    AtomsDialog dialog(CERIA, 1, QString());
    QTableWidget* table = dialog.position_table;
    // The blanks around the name are trimmed before it is judged; only a blank inside it would
    // split the name into two tokens.
    type(table, 1, QStringLiteral("Name"), QStringLiteral(" O2 "));
    type(table, 1, QStringLiteral("X"), QStringLiteral("0.26"));
    EXPECT_EQ(atoms::find_atoms(dialog.result_lines(), 1)[1].name, QStringLiteral("O2"));
    EXPECT_EQ(atoms::find_atoms(dialog.result_lines(), 1)[1].x, QStringLiteral("0.26"));
    // `isHidden` is asked rather than `isVisible`, because the dialog itself is never shown here
    // and none of its children would count as visible. `isHidden` still tells whether the label
    // was itself switched on.
    EXPECT_TRUE(dialog.refused->isHidden());

    // A name with a blank, an empty field, a glued negative: each would shift the columns
    // after it and lose the atom and every atom after it.
    const QStringList before = dialog.result_lines();
    for (const char* bad : {"O 1", "", "O1-2", "0.5-0.2"}) {
        type(table, 0, QStringLiteral("Name"), QString::fromLatin1(bad));
        EXPECT_EQ(dialog.result_lines(), before) << bad;
        EXPECT_FALSE(dialog.refused->isHidden()) << bad;
        // The refused text must also leave the cell, or the table would show something the copy
        // does not hold.
        EXPECT_EQ(cell(table, 0, QStringLiteral("Name"))->text(), QStringLiteral("Ce")) << bad;
    }
    EXPECT_EQ(atoms::find_atoms(dialog.result_lines(), 1).size(), 2);
}

// The cases fail in different ways: a comma or a second point, a word that can be parsed but is
// not finite, a number too large for a double, a field of asterisks, and an exponent written with
// D. All are typed into row 1, which is why the message names atom O.
TEST(AtomsDialog, AValueThatIsNotAFiniteNumberIsRefusedNamingTheAtomAndTheColumn)
{
    struct Case {
        const char* column;
        const char* typed;
    } cases[] = {
        {"X", "0.13,85"}, {"Y", "nan"}, {"Z", "1e999"}, {"Biso", "0.5.1"}, {"Occ", "********"}, {"Occ", "1D0"},
    };
    AtomsDialog dialog(CERIA, 1, QString());
    QTableWidget* table = dialog.position_table;
    const QStringList before = dialog.result_lines();
    for (const Case& c : cases) {
        type(table, 1, QString::fromLatin1(c.column), QString::fromLatin1(c.typed));
        EXPECT_EQ(dialog.result_lines(), before) << c.column << " " << c.typed;
        ASSERT_FALSE(dialog.refused->isHidden()) << c.typed;
        // The label stays up from one case to the next, so its being shown proves little after the
        // first. The text, with this case's value and column, shows that the refusal is a new one.
        EXPECT_EQ(dialog.refused->text(), QStringLiteral("'%1' is not a number - %2 of atom O keeps its old value.")
                                              .arg(QLatin1String(c.typed), QLatin1String(c.column)));
    }
    // Numbers in any of the file's notations are taken.
    type(table, 1, QStringLiteral("Occ"), QStringLiteral("4.167E-02"));
    EXPECT_EQ(atoms::find_atoms(dialog.result_lines(), 1)[1].occ, QStringLiteral("4.167E-02"));
    // An accepted edit also takes down the message left by the refusal before it.
    EXPECT_TRUE(dialog.refused->isHidden());
    // The type is a word, not a number.
    type(table, 1, QStringLiteral("Typ"), QStringLiteral("O-2"));
    // The number check must not reach this column. Here the minus follows a letter, whereas in the
    // names refused by the test above it follows a digit.
    EXPECT_EQ(atoms::find_atoms(dialog.result_lines(), 1)[1].typ, QStringLiteral("O-2"));
}

// The added atom gets placeholders for name and type and five zero codes, so it uses up no
// parameter number. Nat in the phase row has to move with the atom lines in both directions: 0 to
// 1 on adding, 2 to 1 on removing.
TEST(AtomsDialog, AnEmptyPhaseGainsAFixedAtomAndRemovingTakesTheCurrentRow)
{
    AtomsDialog dialog(EMPTY, 1, QString());
    EXPECT_EQ(dialog.position_table->rowCount(), 0);
    dialog.remove_atom();  // no current row: nothing
    EXPECT_EQ(dialog.result_lines(), EMPTY);
    dialog.add_atom();
    ASSERT_EQ(dialog.position_table->rowCount(), 1);
    const atoms::Atom added = atoms::find_atoms(dialog.result_lines(), 1)[0];
    EXPECT_EQ(added.name, QStringLiteral("New"));
    EXPECT_EQ(added.typ, QStringLiteral("?"));
    EXPECT_EQ(codes(dialog.result_lines(), 0), QStringList(5, QStringLiteral("0.00")));
    EXPECT_EQ(atoms::phase_row_value(dialog.result_lines(), 1, QStringLiteral("Nat")), 1);

    AtomsDialog two(CERIA, 1, QString());
    // `remove_atom` takes its target from the current cell of the position table, so one has to be
    // set first. With Ce gone, O moves up to row 0.
    two.position_table->setCurrentCell(0, 0);
    two.remove_atom();
    ASSERT_EQ(two.position_table->rowCount(), 1);
    EXPECT_EQ(cell(two.position_table, 0, QStringLiteral("Name"))->text(), QStringLiteral("O"));
    EXPECT_EQ(atoms::phase_row_value(two.result_lines(), 1, QStringLiteral("Nat")), 1);
}

// Ticking the box computes no betas. It only sets N_t to -2, which leaves the conversion to the
// next run. Until then the six cells show a placeholder and are locked, since there are no values
// in the file for an edit to change.
TEST(AtomsDialog, SwitchingAnisotropyOnShowsThePendingConversion)
{
    AtomsDialog dialog(CERIA, 1, QString());
    ASSERT_NE(dialog.aniso_table, nullptr);
    EXPECT_EQ(cell(dialog.aniso_table, 0, QStringLiteral("B11"))->text(), QString());
    tick(dialog.position_table, 0, QStringLiteral("Anisotropic"), true);
    EXPECT_EQ(atoms::find_atoms(dialog.result_lines(), 1)[0].n_t, -2);
    for (const char* header : {"B11", "B22", "B33", "B12", "B13", "B23"})
        EXPECT_EQ(cell(dialog.aniso_table, 0, QString::fromLatin1(header))->text(), QStringLiteral("(pending)")) << header;
    EXPECT_EQ(cell(dialog.position_table, 0, QStringLiteral("Anisotropic"))->toolTip(),
              QStringLiteral("Flagged for Tessorak's own Biso-to-beta conversion (N_t=-2) - values appear here the next time it runs."));
    EXPECT_FALSE(cell(dialog.aniso_table, 0, QStringLiteral("B11"))->flags() & Qt::ItemIsEditable);
}

TEST(AtomsDialog, NuclearAndMagneticPhaseSwitchesMomentsPerAtom)
{
    AtomsDialog dialog(JBT10, 1, QString());
    EXPECT_EQ(dialog.tabs->count(), 3);
    EXPECT_EQ(dialog.note->text(), QStringLiteral("Nuclear + magnetic phase - each atom can independently carry an anisotropic ADP "
                                                  "and/or a magnetic moment."));
    QTableWidget* moments = dialog.moment_table;
    ASSERT_NE(moments, nullptr);
    // The moment table has a row for every atom, also for O without a moment and for the
    // unsupported Sp. A row number therefore means the same atom in all the tables and in the list
    // from `find_atoms`.
    ASSERT_EQ(moments->rowCount(), 4);
    EXPECT_EQ(cell(moments, 0, QStringLiteral("M1"))->text(), QStringLiteral("1.00000"));
    EXPECT_EQ(cell(dialog.aniso_table, 0, QStringLiteral("B11"))->text(), QStringLiteral("0.00100"));
    // The unsupported atom: dimmed, its reason as tooltip, its boxes disabled.
    EXPECT_FALSE(cell(dialog.position_table, 2, QStringLiteral("Name"))->toolTip().isEmpty());
    EXPECT_FALSE(cell(dialog.position_table, 2, QStringLiteral("Refine X"))->flags() & Qt::ItemIsEnabled);

    // Co comes in with a Cartesian moment of 4, 5, 6. Changing to spherical does not convert it:
    // M1 starts again from 0.00000, in the lines and in the cell alike.
    tick(moments, 3, QStringLiteral("Spherical"), true);
    const atoms::Atom co = atoms::find_atoms(dialog.result_lines(), 1)[3];
    // The moment is optional, so it is asserted before the lines below look inside it.
    ASSERT_TRUE(co.moment);
    EXPECT_TRUE(co.moment->spherical);
    EXPECT_EQ(co.moment->m1, QStringLiteral("0.00000"));
    EXPECT_EQ(cell(moments, 3, QStringLiteral("M1"))->text(), QStringLiteral("0.00000"));

    // O had no moment lines, so this tick has to create them. Its row in the moment table existed
    // before; now its M1 cell can be edited.
    tick(dialog.position_table, 1, QStringLiteral("Magnetic"), true);
    EXPECT_TRUE(atoms::find_atoms(dialog.result_lines(), 1)[1].moment);
    EXPECT_TRUE(cell(moments, 1, QStringLiteral("M1"))->flags() & Qt::ItemIsEditable);

    // Refine all skips the unsupported atom and reaches betas and moments.
    dialog.refine_all();
    const QList<atoms::Atom> after = atoms::find_atoms(dialog.result_lines(), 1);
    EXPECT_TRUE(atoms::is_refining(QStringView(after[0].aniso->c11)));
    EXPECT_TRUE(atoms::is_refining(QStringView(after[0].moment->c_magph)));
    EXPECT_FALSE(atoms::is_refining(QStringView(after[2].c_x)));
    EXPECT_TRUE(after[1].moment.has_value());  // the switches are never changed by it
}

// A magnetic phase described by basis functions: Jbt 1 with Isy -2, its atom header naming
// the coefficients C1 to C3 on the atom's own line and C4 to C9 and MagPh on the next pair.
const QStringList BASIS = L({
    "COMM HoMnO3 magnetic structure from basis functions",
    "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     7.12",
    "HoMnO3 magnetic",
    "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth       ATZ    Nvk Npr More",
    "   2   0   0 0.0 0.0 1.0   1   0  -2   0   0         0.000   1   5   0",
    "P 63 c m                 <--Space group symbol",
    "!Atom   Typ  Mag Vek     X        Y        Z      Biso      Occ      C1      C2      C3",
    "!     C4      C5      C6      C7      C8      C9     MagPh",
    "Mn     MMN3   1   0  0.33300  0.00000  0.00000  0.30000  0.50000  2.10000  0.00000  0.00000",
    "                     0.00     0.00     0.00     0.00     0.00    71.00     0.00     0.00",
    "     0.00000  1.50000  0.00000  0.00000  0.00000  0.00000  0.12500",
    "        0.00    81.00     0.00     0.00     0.00     0.00     0.00",
    "Ho     JHO3   1   0  0.00000  0.00000  0.27000  0.30000  0.16667  0.00000  0.00000  1.00000",
    "                     0.00     0.00     0.00     0.00     0.00     0.00     0.00    91.00",
    "     0.00000  0.00000  0.00000  0.00000  0.00000  0.40000  0.00000",
    "        0.00     0.00     0.00     0.00     0.00     0.00     0.00",
    "!-------> Profile Parameters for Pattern #  1",
    "!  Scale        Shape1      Bov",
    "  1.00000       0.00000   0.00000",
    "    101.00000     0.000     0.000",
});

// The logical tokens of a line, as the atom readers split it.
QStringList tokens_of(const QString& line)
{
    // Runs of blanks count as one separator, so an index means the n-th value whatever the column
    // widths are.
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

TEST(AtomsDialog, BasisFunctionCoefficientsAreShownAndEditedAsTheFileHoldsThem)
{
    AtomsDialog dialog(BASIS, 1, QStringLiteral("HoMnO3 magnetic"));
    EXPECT_TRUE(dialog.note->text().contains(QStringLiteral("basis-function coefficients"))) << dialog.note->text().toStdString();
    EXPECT_FALSE(dialog.note->text().contains(QStringLiteral("Cartesian")));
    EXPECT_EQ(dialog.tabs->tabText(1), QStringLiteral("Basis-function coefficients"));
    QTableWidget* table = dialog.moment_table;
    ASSERT_NE(table, nullptr);
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->horizontalHeaderItem(c)->text();
    // The expected order is the name, the ten values and then their ten boxes, 21 columns in all.
    QStringList expected{QStringLiteral("Name")};
    const QStringList names = QStringLiteral("C1 C2 C3 C4 C5 C6 C7 C8 C9 MagPh").split(QLatin1Char(' '));
    expected << names;
    for (const QString& name : names)
        expected << QStringLiteral("Refine ") + name;
    EXPECT_EQ(headers, expected);

    // Every coefficient as the file holds it, ticked where it is refined.
    QStringList first;
    for (const QString& name : names)
        first << cell(table, 0, name)->text();
    EXPECT_EQ(first, QStringLiteral("2.10000 0.00000 0.00000 0.00000 1.50000 0.00000 0.00000 0.00000 0.00000 0.12500").split(QLatin1Char(' ')));
    // These three boxes come from the codes 71.00, 81.00 and 91.00. The first stands on Mn's atom
    // pair, the second on its second pair and the third on Ho's atom pair.
    EXPECT_EQ(cell(table, 0, QStringLiteral("Refine C1"))->checkState(), Qt::Checked);
    EXPECT_EQ(cell(table, 0, QStringLiteral("Refine C5"))->checkState(), Qt::Checked);
    EXPECT_EQ(cell(table, 1, QStringLiteral("Refine C3"))->checkState(), Qt::Checked);
    EXPECT_EQ(cell(table, 1, QStringLiteral("C9"))->text(), QStringLiteral("0.40000"));

    // Each edit lands on its own token: C8 is the fifth value of the second pair, C9's code
    // the sixth code there, C2 the atom line's eleventh token; nothing else moves.
    type(table, 0, QStringLiteral("C8"), QStringLiteral("0.75000"));
    // The largest number in BASIS is the Scale's 10 (101.00000), so the fresh one is 11 and its
    // code is 111.00.
    tick(table, 0, QStringLiteral("Refine C9"), true);
    type(table, 1, QStringLiteral("C2"), QStringLiteral("-0.5"));
    const QStringList out = dialog.result_lines();
    EXPECT_EQ(tokens_of(out[10])[4], QStringLiteral("0.75000"));
    EXPECT_EQ(tokens_of(out[11])[5], QStringLiteral("111.00"));
    EXPECT_EQ(tokens_of(out[12])[10], QStringLiteral("-0.5"));
    // Lines are compared by position, each difference adding 1. Three edits on three separate
    // lines (10, 11 and 12) must give exactly 3.
    int changed = 0;
    for (int i = 0; i < BASIS.size(); ++i)
        changed += out[i] != BASIS[i];
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(out[10].size(), BASIS[10].size());  // the columns after it keep their places

    // Refine all reaches every coefficient's code, Fix all clears them again.
    dialog.refine_all();
    for (const QString& name : names) {
        EXPECT_EQ(cell(table, 1, QStringLiteral("Refine ") + name)->checkState(), Qt::Checked) << name.toStdString();
        EXPECT_EQ(cell(table, 0, QStringLiteral("Refine ") + name)->checkState(), Qt::Checked) << name.toStdString();
    }
    dialog.fix_all();
    for (const QString& name : names)
        EXPECT_EQ(cell(table, 1, QStringLiteral("Refine ") + name)->checkState(), Qt::Unchecked) << name.toStdString();
}

// --- the commands -------------------------------------------------------------------------------

class AtomCommands : public test_support::WindowTest {
protected:
    // The guard is replaced before the file is opened. The lines are joined with line feeds and no
    // final one, so that `lines` gives back the same list and can be compared with the fixture
    // directly.
    void open(const QStringList& lines)
    {
        window->irf_guard = no_irf_resets;
        editor = window->open_path(file(QStringLiteral("atoms.qcf"), lines.join(QLatin1Char('\n')).toUtf8()));
        key = MainWindow::document_key(editor);
    }
    QStringList lines() const { return core::text::split_lines(editor->file_text()); }
    QcfEditor* editor = nullptr;
    QString key;
};

// The same tick is made twice, first rejected and then accepted. The commands count phases from 0,
// while the status text and `find_atoms` count from 1, so index 0 is reported as phase 1.
TEST_F(AtomCommands, OkWritesTheWholeCopyAsOneUndoStepAndCancelNothing)
{
    open(CERIA);
    // The handler runs in place of the dialog's own event loop, and the number it returns is the
    // dialog's answer. Casting to a reference throws if some other dialog turns up.
    prompter->on_exec = [](QDialog& dialog) {
        auto& atoms_dialog = dynamic_cast<AtomsDialog&>(dialog);
        tick(atoms_dialog.position_table, 0, QStringLiteral("Refine X"), true);
        return int(QDialog::Rejected);
    };
    window->edit_phase_atoms(key, 0, QString());
    EXPECT_EQ(lines(), CERIA);

    prompter->on_exec = [](QDialog& dialog) {
        auto& atoms_dialog = dynamic_cast<AtomsDialog&>(dialog);
        tick(atoms_dialog.position_table, 0, QStringLiteral("Refine X"), true);
        atoms_dialog.add_atom();
        return int(QDialog::Accepted);
    };
    window->edit_phase_atoms(key, 0, QString());
    EXPECT_EQ(status(), QStringLiteral("Updated atoms for phase 1"));
    EXPECT_EQ(atoms::find_atoms(lines(), 1).size(), 3);
    EXPECT_EQ(codes(lines(), 0)[0], QStringLiteral("151.00"));
    // The tick and the added atom were two edits in the dialog, yet one undo must take back both.
    editor->undo();
    EXPECT_EQ(lines(), CERIA);
}

TEST_F(AtomCommands, APhaseTheEditorCannotShowIsRefusedInTheStatusBar)
{
    QStringList pm = CERIA;
    // The seventh value is Jbt, here 4. The rest of the row is CERIA's, so Jbt alone is what gets
    // the phase refused.
    pm[4] = QStringLiteral("   2   0   0 0.0 0.0 1.0   4   0   0   0   0         0.000   0   5   0");
    open(pm);
    bool opened = false;
    prompter->on_exec = [&opened](QDialog&) {
        opened = true;
        return int(QDialog::Rejected);
    };
    window->edit_phase_atoms(key, 0, QString());
    EXPECT_FALSE(opened);
    EXPECT_EQ(status(), QStringLiteral("This phase's own Jbt=4 isn't supported by the atoms editor yet - see docs/Future_actions.md"));
    // The file has one phase, so index 3 finds none. The refusal is the same, with a question mark
    // where the value would be.
    window->edit_phase_atoms(key, 3, QString());
    EXPECT_EQ(status(), QStringLiteral("This phase's own Jbt=? isn't supported by the atoms editor yet - see docs/Future_actions.md"));
}


TEST_F(AtomCommands, ATickPastTheLargestParameterNumberIsRefusedAndWritesNothing)
{
    // The Scale refines the largest parameter a code can name, so no fresh number is left.
    QStringList full = CERIA;
    // 21474836470.00 is ten times 2147483647, so the number after the one in use would no longer
    // fit a signed 32-bit integer.
    full.last().replace(QStringLiteral("141.00000"), QStringLiteral("21474836470.00"));
    // The replacement does nothing if the text is not found, so a changed Scale code in the
    // fixture would otherwise leave this test running on an ordinary file.
    ASSERT_NE(full, CERIA);
    open(full);
    const QString why = QStringLiteral("no parameter number is left for a newly refined value: this file already uses "
                                       "2147483647, the largest a code can name - renumber the parameters first");
    // Filled in while the dialog is open and judged after the command has returned. The handler
    // can hold them by reference because it runs within that call.
    QString after_tick;
    QString after_refine_all;
    bool box_unticked = false;
    QStringList codes_seen;
    prompter->on_exec = [&](QDialog& dialog) {
        auto& atoms_dialog = dynamic_cast<AtomsDialog&>(dialog);
        tick(atoms_dialog.position_table, 0, QStringLiteral("Refine X"), true);
        after_tick = atoms_dialog.refused->isHidden() ? QString() : atoms_dialog.refused->text();
        // The box may be put back later than the message appears, so this polls for it. The item
        // is fetched afresh at each try, since a rebuild may have replaced it.
        box_unticked = wait_for([&] {
            return cell(atoms_dialog.position_table, 0, QStringLiteral("Refine X"))->checkState() == Qt::Unchecked;
        });
        // With no number left, refining everything is refused as a whole rather than stopping
        // partway, so the codes read next must equal the opening ones.
        atoms_dialog.refine_all();
        after_refine_all = atoms_dialog.refused->isHidden() ? QString() : atoms_dialog.refused->text();
        codes_seen = codes(atoms_dialog.result_lines(), 0);
        // The dialog is accepted on purpose: the copy is unchanged, so even OK must leave the text
        // as it was and the document unmodified.
        atoms_dialog.accept();
        return dialog.result();
    };
    window->edit_phase_atoms(key, 0, QString());
    EXPECT_EQ(after_tick, QStringLiteral("This field is not refined: %1.").arg(why));
    EXPECT_TRUE(box_unticked);
    EXPECT_EQ(after_refine_all, QStringLiteral("Nothing was refined: %1.").arg(why));
    EXPECT_EQ(codes_seen, codes(full, 0));
    EXPECT_EQ(lines(), full);
    EXPECT_FALSE(editor->document()->isModified());
}

} // namespace

} // namespace test_atoms_dialog
