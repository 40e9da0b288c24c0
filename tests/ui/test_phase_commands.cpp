// The phase commands of the main window: whole-phase operations, the cell and refinement-command
// dialogs, including a structure from a CIF and the switch between Rietveld and profile matching.
#include "window_fixture.h"

#include "core/atoms.h"
#include "core/space_group.h"
#include "core/text.h"
#include "ui/dialogs/cell_dialog.h"
#include "ui/dialogs/commands_dialog.h"
#include "ui/dialogs/import_structure_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

namespace test_phase_commands {

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace {

// Reads a whole test-data file as raw bytes. A file that can't be opened is recorded as a failure
// but doesn't stop the test: the caller then works on with an empty array.
QByteArray fixture_bytes(const QString& relative)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + relative);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so can't stand
    // in a function that returns one.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative.toStdString();
    return f.readAll();
}

// Only puts the path together and doesn't look whether the file exists, so a test can also name a
// file that isn't there and see how the dialog refuses it.
QString cif_path(const char* name)
{
    return QStringLiteral(EDIT_ORVEL_TESTDATA "/cif/") + QString::fromLatin1(name);
}

// Drives the window's phase commands on a document opened from a temporary copy and compares the
// editor's text afterwards. Tests that open a document of their own set `editor` and `key`
// themselves; `original` then stays empty, so `undo_steps_are` can only be used after
// `open_two_phases`.
class PhaseCommands : public test_support::WindowTest {
protected:
    // Ceria (Jbt 0, two atoms sharing Biso parameter 5, largest parameter 14) and a
    // profile-matching phase with Irf 2 whose reflection file is there.
    QcfEditor* open_two_phases()
    {
        // The name is the document's stem followed by the phase number: two_phases and 2. It is
        // written before the document is opened, so that the reflection file is already in place
        // when the window reads the phase's Irf.
        file(QStringLiteral("two_phases2.hkl"), "hkl\n");
        editor = window->open_path(file(QStringLiteral("two_phases.qcf"), fixture_bytes(QStringLiteral("phase/two_phases.qcf"))));
        key = MainWindow::document_key(editor);
        // Taken from the editor and not from the fixture's bytes, so that later comparisons are
        // between two texts that went through the same splitting.
        original = lines();
        return editor;
    }
    // Splits the editor's present text anew on each call. A line number found earlier holds only
    // as long as no command has added or removed lines above it.
    QStringList lines() const { return core::text::split_lines(editor->file_text()); }
    // Whether `steps` undos give back the text as opened, and not fewer.
    bool undo_steps_are(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            // Looking before each undo is what catches too few steps: with `steps` 2 and a command
            // that made one step, the text equals the original on the second round and the answer
            // is false. A command that changed nothing fails on the first round. The undos really
            // happen, so this check belongs at the end of a test.
            if (lines() == original)
                return false;
            editor->undo();
        }
        return lines() == original;
    }
    // The line that follows the first line holding `marker`, at or after `from`.
    QString line_after(const QString& marker, int from = 0) const
    {
        // Stops one line short of the end, since a marker on the last line has nothing after it.
        // An empty string means that no marker with a following line was found.
        const QStringList now = lines();
        for (int i = from; i + 1 < now.size(); ++i)
            if (now[i].contains(marker))
                return now[i + 1];
        return {};
    }
    // Finds a plain, case-sensitive substring and gives -1 when there is none. Where the result is
    // used as an index or as the `from` of another search, the marker has to be in the text.
    int index_of(const QString& marker, int from = 0) const
    {
        const QStringList now = lines();
        for (int i = from; i < now.size(); ++i)
            if (now[i].contains(marker))
                return i;
        return -1;
    }
    // The cell codes line of the first phase.
    QString ceria_cell_codes() const { return lines()[index_of(QStringLiteral("#Cell Info")) + 2]; }

    QcfEditor* editor = nullptr;
    // The string by which the window's commands find the document. The tests pass this key and not
    // the editor, which also lets them ask for a document that isn't open.
    QString key;
    QStringList original;
};

// --- whole-phase operations ----------------------------------------------------------------

TEST_F(PhaseCommands, MovingAPhaseNamesItsOldAndClampedNewPosition)
{
    open_two_phases();
    // Indices passed to the window count from 0, the status message counts from 1. The target -1
    // is clamped to 0, where the phase already stands, so the text must not change at all.
    window->reorder_sections(key, QStringLiteral("phase"), 0, -1);
    EXPECT_EQ(status(), QStringLiteral("Moved phase 1 to position 1"));
    EXPECT_EQ(lines(), original);

    window->reorder_sections(key, QStringLiteral("phase"), 1, 0);
    EXPECT_EQ(status(), QStringLiteral("Moved phase 2 to position 1"));
    // The phase moved to the front must also stand under the header numbered 1: its title follows
    // two lines below that header.
    EXPECT_EQ(index_of(QStringLiteral("Cubic cell")), index_of(QStringLiteral("PHASE number:   1")) + 2);
    EXPECT_LT(index_of(QStringLiteral("Cubic cell")), index_of(QStringLiteral("CeO2")));

    // With two phases the target 5 is clamped to index 1, reported as position 2. This reverses
    // the move before it, so the text must come back to the original character for character.
    window->reorder_sections(key, QStringLiteral("phase"), 0, 5);
    EXPECT_EQ(status(), QStringLiteral("Moved phase 1 to position 2"));
    EXPECT_EQ(lines(), original);
}

TEST_F(PhaseCommands, AnotherKindOfSectionOrAClosedDocumentChangesNothing)
{
    open_two_phases();
    // The same indices would swap the two phases if the kind were "phase", so an unchanged text
    // shows that the kind is looked at.
    window->reorder_sections(key, QStringLiteral("background"), 0, 1);
    window->reorder_sections(QStringLiteral("no such document"), QStringLiteral("phase"), 0, 1);
    window->fix_phase_codes(QStringLiteral("no such document"), 0);
    EXPECT_EQ(lines(), original);
}

TEST_F(PhaseCommands, FixingAPhaseZeroesOnlyItsOwnCodesInOneUndoStep)
{
    open_two_phases();
    window->fix_phase_codes(key, 0);
    EXPECT_EQ(status(), QStringLiteral("Fixed all codes in phase 1"));
    // A codes line has six fields for the cell, a, b, c, alpha, beta and gamma, and each one must
    // read exactly "0.00".
    EXPECT_EQ(ceria_cell_codes().split(QLatin1Char(' '), Qt::SkipEmptyParts),
              QStringList(6, QStringLiteral("0.00")));
    // The Zero code before the phases and the second phase's Scale keep refining.
    EXPECT_TRUE(line_after(QStringLiteral("!  Zero")).contains(QStringLiteral("11.00")));
    // The inner search starts the outer one at the second phase's title, so this is that phase's
    // Scale and not the first one's. The codes stand two lines below the header, after the values.
    // A code is ten times the parameter number plus the multiplier: 91.00 is parameter 9 with
    // multiplier 1.
    EXPECT_TRUE(lines()[index_of(QStringLiteral("Scale"), index_of(QStringLiteral("Cubic cell"))) + 2].contains(QStringLiteral("91.00")));
    EXPECT_TRUE(undo_steps_are(1));
}

// Runs both commands on the same text with a bond-valence row added, each in a document of its
// own, so that the second case doesn't start from codes the first has already zeroed.
TEST_F(PhaseCommands, FixingEveryCodeLeavesTheBondValenceLimits)
{
    // "Fix all codes" and the CIF include's "Fix all parameters of this phase" both zero the
    // phase's codes; the bond-valence row under them holds two values and no code.
    const QByteArray row = "   2   0   0 0.0 0.0 1.0   0   0   0   0   0        688.46   0   5   0\n";
    const QByteArray bvs = "   3.5000   25.0000  BVS";
    struct Case {
        const char* name;
        std::function<void()> command;
    };
    const Case cases[] = {
        {"fix all codes", [this] { window->fix_phase_codes(key, 0); }},
        {"include with fix all", [this] { window->include_structure_from_cif(key, 0, QString()); }},
    };
    // Plays the user's part: it gets the dialog the command opens, works its widgets and returns
    // the result code the command goes on with. Only the include case opens a dialog here.
    prompter->on_exec = [](QDialog& dialog) {
        // A cast to a reference throws if the command opens some other dialog, so a wrong dialog
        // can't pass unnoticed.
        auto& import = dynamic_cast<ImportStructureDialog&>(dialog);
        import.read_file(cif_path("CeO2.cif"));
        EXPECT_TRUE(import.fix_all->isChecked());
        import.accept();
        return dialog.result();
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = fixture_bytes(QStringLiteral("phase/two_phases.qcf"));
        // `replace` does nothing when the row isn't found. Stopping here tells a changed fixture
        // apart from a command that damaged the bond-valence row.
        ASSERT_TRUE(bytes.contains(row));
        bytes.replace(row, row + "!\n! Max_dst(dist) (angles)\n" + bvs + "\n");
        const QString stem = QStringLiteral("bvs%1").arg(++n);
        // For the first case the stem is bvs1 and the phase number 2, which gives bvs12.hkl; the
        // second case gets bvs22.hkl.
        file(stem + QStringLiteral("2.hkl"), "hkl\n");  // the profile-matching phase's reflections
        editor = window->open_path(file(stem + QStringLiteral(".qcf"), bytes));
        key = MainWindow::document_key(editor);
        c.command();
        // The row must survive with its spacing and digits as they were. On a failure the message
        // shows what now stands below the Max_dst heading.
        EXPECT_NE(index_of(QString::fromLatin1(bvs)), -1) << line_after(QStringLiteral("Max_dst")).toStdString();
        // Shows that the command did zero codes in this phase; without it, a command that did
        // nothing would pass the check above.
        EXPECT_TRUE(lines()[index_of(QStringLiteral("Scale")) + 2].trimmed().startsWith(QStringLiteral("0.00")));
    }
}

TEST_F(PhaseCommands, DeletingAPhaseAndRefusingOneThatIsNotThere)
{
    open_two_phases();
    // Index 5 is past the end of a document with two phases. Only the beginning of each message is
    // compared, as the reason after the colon comes from elsewhere.
    window->delete_phase(key, 5);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Could not delete phase: ")));
    EXPECT_EQ(lines(), original);
    window->fix_phase_codes(key, 5);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Could not fix codes: ")));
    window->duplicate_phase(key, 5);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Could not duplicate phase: ")));
    EXPECT_EQ(lines(), original);

    window->delete_phase(key, 0);
    EXPECT_EQ(status(), QStringLiteral("Deleted phase 1"));
    EXPECT_EQ(index_of(QStringLiteral("CeO2")), -1);
    // The remaining phase was number 2, so a header with number 1 can only be there if the phases
    // were renumbered after the deletion.
    EXPECT_NE(index_of(QStringLiteral("PHASE number:   1")), -1);
}

TEST_F(PhaseCommands, ADuplicatedProfileMatchingPhaseWithoutItsReflectionFileHasItsIrfReset)
{
    open_two_phases();
    // The copy becomes phase 3. The fixture wrote a reflection file for phase 2 only, so the
    // copy's Irf of 2 would point to a file that isn't there.
    window->duplicate_phase(key, 1);
    EXPECT_EQ(status(), QStringLiteral("Duplicated phase 2 - its codes are shared with the original, so refining one refines both "
                                       "until you change them - phase 3's own Irf was reset to 0: its CODFILn.hkl isn't next to "
                                       "this file"));
    const int copy = index_of(QStringLiteral("PHASE number:   3"));
    // The checks below use `copy` as the start of their searches, so the test can't go on without
    // it.
    ASSERT_GT(copy, 0);
    // Each search begins at the phase's own header, so that the !Nat heading found belongs to that
    // phase. The values are on the next line, and Irf is the field at index 7, counted from 0.
    const int source_row = index_of(QStringLiteral("!Nat"), index_of(QStringLiteral("PHASE number:   2")));
    const int copy_row = index_of(QStringLiteral("!Nat"), copy);
    EXPECT_EQ(lines()[source_row + 1].split(QLatin1Char(' '), Qt::SkipEmptyParts)[7], QStringLiteral("2"));
    EXPECT_EQ(lines()[copy_row + 1].split(QLatin1Char(' '), Qt::SkipEmptyParts)[7], QStringLiteral("0"));
    // The copy shares the original's Scale parameter.
    EXPECT_TRUE(lines()[index_of(QStringLiteral("Scale"), copy) + 2].contains(QStringLiteral("91.00")));
}

// --- the cell dialog --------------------------------------------------------------------------

TEST_F(PhaseCommands, CellDialogWritesTheTypedValuesAndNumbersNewlyTickedFields)
{
    open_two_phases();
    prompter->on_exec = [](QDialog& dialog) {
        auto& cell = dynamic_cast<CellDialog&>(dialog);
        EXPECT_EQ(cell.windowTitle(), QStringLiteral("Edit cell parameters - CeO2"));
        EXPECT_FALSE(cell.warning->isVisible());
        // The list of patterns to start from is a null pointer when there is nothing to choose
        // between, so code that uses it has to look first.
        EXPECT_EQ(cell.start_from, nullptr);
        EXPECT_EQ(cell.fields[0]->text(), QStringLiteral("5.411000"));
        EXPECT_EQ(cell.result_free(), (QList<bool>{true, true, true, false, false, false}));
        // The blanks around the number are dropped, but the digits are written as typed: the file
        // must show 5.4200, not 5.42 or 5.420000.
        cell.fields[0]->setText(QStringLiteral(" 5.4200 "));
        cell.boxes[1]->setChecked(false);
        // Alpha had no code. The largest parameter in the file is 14, so it gets 15, which is
        // written 10 x 15 + 1 = 151.00. Unticking b clears its own code only, although it shared
        // parameter 8 with a and c.
        cell.boxes[3]->setChecked(true);
        cell.accept();
        return dialog.result();
    };
    window->edit_phase_cell(key, 0, QStringLiteral("CeO2"));
    EXPECT_EQ(status(), QStringLiteral("Updated cell parameters for phase 1"));
    EXPECT_EQ(line_after(QStringLiteral("#Cell Info")).split(QLatin1Char(' '), Qt::SkipEmptyParts)[0], QStringLiteral("5.4200"));
    // a and c keep their shared parameter 8; alpha, newly ticked, gets the next free one.
    EXPECT_EQ(ceria_cell_codes().split(QLatin1Char(' '), Qt::SkipEmptyParts),
              (QStringList{"81.00000", "0.00", "81.00000", "151.00", "0.00", "0.00"}));
    EXPECT_TRUE(undo_steps_are(1));
}

TEST_F(PhaseCommands, CellDialogRefusesANonNumberAndCancelChangesNothing)
{
    open_two_phases();
    prompter->on_exec = [](QDialog& dialog) {
        auto& cell = dynamic_cast<CellDialog&>(dialog);
        // The second character is the letter O, not a zero, so the text looks like a number but
        // can't be converted to one.
        cell.fields[4]->setText(QStringLiteral("9O.0"));
        cell.accept();
        // Rejected is also what a dialog's result is before it has finished, so this shows that
        // accept() did not go through.
        EXPECT_EQ(cell.result(), QDialog::Rejected);
        // `isHidden` asks for the label's own state; `isVisible` would also depend on whether the
        // dialog itself is on screen.
        EXPECT_FALSE(cell.error->isHidden());
        EXPECT_EQ(cell.error->text(), QStringLiteral("Every value must be a number - '9O.0' isn't."));
        return int(QDialog::Rejected);
    };
    window->edit_phase_cell(key, 0, QString());
    EXPECT_EQ(lines(), original);
}

TEST_F(PhaseCommands, CellDialogWarnsWhenPowderCopiesDisagreeAndWritesEveryPowderCopy)
{
    window->irf_guard = no_irf_resets;
    // Three powder copies of one cubic cell and a single-crystal copy (pattern 4).
    editor = window->open_path(file(QStringLiteral("joint.qcf"), fixture_bytes(QStringLiteral("patterns/joint_cells.qcf"))));
    key = MainWindow::document_key(editor);
    QStringList disagreeing = lines();
    // Index 33 is the values line of one powder copy. Only its a is changed, from 5.411 to 5.420,
    // which is enough to make the copies disagree.
    disagreeing[33].replace(QStringLiteral("5.411000   5.411000"), QStringLiteral("5.420000   5.411000"));
    // `disagreeing` is a copy of the text; the command sees the changed cell only once it has been
    // put back into the editor.
    window->_replace_text(editor, disagreeing);
    prompter->on_exec = [](QDialog& dialog) {
        auto& cell = dynamic_cast<CellDialog&>(dialog);
        // The message counts 3 patterns although the phase has four copies: the single-crystal
        // cell isn't refined and so takes no part in the comparison.
        EXPECT_EQ(cell.warning->text(), QStringLiteral("This phase's cell parameters don't currently agree across its 3 refined "
                                                       "patterns. Pick which pattern's values to start from below - applying "
                                                       "will make those patterns match what you enter here."));
        EXPECT_FALSE(cell.warning->isHidden());
        EXPECT_TRUE(cell.note->isHidden());
        EXPECT_TRUE(cell.boxes[0]->isEnabled());
        EXPECT_NE(cell.start_from, nullptr);
        // ASSERT can't be used in a lambda that returns a value, so a missing list is recorded
        // above and the dialog left here, before the pointer is used.
        if (!cell.start_from)
            return int(QDialog::Rejected);
        // All four copies are offered as a start, the single-crystal one included: its values may
        // be taken over even though its own row isn't written.
        EXPECT_EQ(cell.start_from->count(), 4);
        // Picking an entry fills the fields with that copy's values: index 1 is the copy changed
        // above, index 3 the single-crystal one.
        cell.start_from->setCurrentIndex(1);
        EXPECT_EQ(cell.fields[0]->text(), QStringLiteral("5.420000"));
        cell.start_from->setCurrentIndex(3);
        EXPECT_EQ(cell.fields[0]->text(), QStringLiteral("5.402000"));
        EXPECT_FALSE(cell.boxes[0]->isEnabled());
        EXPECT_TRUE(cell.boxes[0]->isChecked());  // the boxes stay those of the first powder copy
        EXPECT_FALSE(cell.note->isHidden());
        EXPECT_TRUE(cell.note->text().startsWith(QStringLiteral("Pattern 4 is single-crystal: its cell comes from the data "
                                                                "integration, not from refinement, and is left unchanged.")));
        // Typed while the single-crystal entry is chosen: the choice only fills the fields and
        // doesn't decide which copies are written.
        cell.fields[0]->setText(QStringLiteral("5.5"));
        cell.accept();
        return dialog.result();
    };
    window->edit_phase_cell(key, 0, QString());
    // The fixed line numbers, counted from 0, stay right because the command rewrites cell rows in
    // place and adds none.
    const auto first_value = [this](int values_line) { return lines()[values_line].split(QLatin1Char(' '), Qt::SkipEmptyParts)[0]; };
    EXPECT_EQ(first_value(20), QStringLiteral("5.5"));
    EXPECT_EQ(first_value(33), QStringLiteral("5.5"));
    EXPECT_EQ(first_value(61), QStringLiteral("5.5"));
    EXPECT_EQ(first_value(48), QStringLiteral("5.402000"));
    EXPECT_EQ(lines()[49].split(QLatin1Char(' '), Qt::SkipEmptyParts), QStringList(6, QStringLiteral("0.00000")));
}

TEST_F(PhaseCommands, APhaseWithoutACellRowIsRefusedBeforeTheDialogOpens)
{
    window->irf_guard = no_irf_resets;
    editor = window->open_path(file(QStringLiteral("bare.qcf"), "COMM bare\n"
                                                                 "!  Data for PHASE number:   1  ==> Current R_Bragg\n"
                                                                 "Nothing\n"));
    key = MainWindow::document_key(editor);
    bool opened = false;
    // Records that a dialog came up and cancels it, so that a wrong turn fails on the flag below
    // and doesn't change the text.
    prompter->on_exec = [&opened](QDialog&) {
        opened = true;
        return int(QDialog::Rejected);
    };
    window->edit_phase_cell(key, 0, QString());
    EXPECT_FALSE(opened);
    EXPECT_EQ(status(), QStringLiteral("This phase has no cell parameters to edit yet"));
}

// --- the refinement-command dialog --------------------------------------------------------------

TEST_F(PhaseCommands, CommandsDialogShowsOtherLinesAndRewritesOnlyChangedGroups)
{
    open_two_phases();
    prompter->on_exec = [](QDialog& dialog) {
        auto& commands = dynamic_cast<CommandsDialog&>(dialog);
        EXPECT_EQ(commands.windowTitle(), QStringLiteral("Edit refinement commands - CeO2"));
        EXPECT_EQ(commands.choices.value(QStringLiteral("b"))->currentText(), QStringLiteral("FIX"));
        // The block does hold a line for xyz, "VARY xyz 0.1", but with a value after the name. The
        // choice can't express that, so the line is shown among the other lines and the group
        // counts as not set.
        EXPECT_EQ(commands.choices.value(QStringLiteral("xyz"))->currentText(), QStringLiteral("(not set)"));
        EXPECT_NE(commands.other_lines, nullptr);
        if (commands.other_lines) {
            EXPECT_EQ(commands.other_lines->toPlainText(), QStringLiteral("VARY xyz 0.1\nEQUAL a b"));
        }
        // Going back to "(not set)" has to remove the line for b, while scale, which had none, has
        // to gain one.
        commands.choices.value(QStringLiteral("b"))->setCurrentText(QStringLiteral("(not set)"));
        commands.choices.value(QStringLiteral("scale"))->setCurrentText(QStringLiteral("VARY"));
        commands.accept();
        return dialog.result();
    };
    window->edit_phase_commands(key, 0, QStringLiteral("CeO2"));
    EXPECT_EQ(status(), QStringLiteral("Updated refinement commands for phase 1"));
    // "End_Commands" contains "Commands" as well, so this finds the opening line only because that
    // one comes first.
    const int open = index_of(QStringLiteral("Commands"));
    const int close = index_of(QStringLiteral("End_Commands"));
    // The lines strictly between the two markers: the other lines keep their text and order, the
    // line for b is gone and the new one stands at the end.
    EXPECT_EQ(lines().mid(open + 1, close - open - 1), (QStringList{"VARY xyz 0.1", "EQUAL a b", "VARY scale"}));
}

// --- including a structure from a CIF -------------------------------------------------------------

TEST_F(PhaseCommands, IncludingACifReplacesSymbolCellAtomsAndNameInOneUndoStep)
{
    open_two_phases();
    // Queues the answer to the file question that `browse()` asks inside the dialog.
    prompter->chosen_files.push_back({cif_path("Al2O3.cif")});
    QString warning;
    prompter->on_exec = [&warning](QDialog& dialog) {
        auto& import = dynamic_cast<ImportStructureDialog&>(dialog);
        EXPECT_FALSE(import.ok_button->isEnabled());
        EXPECT_EQ(import.cell_value->text(), QStringLiteral("-"));
        import.browse();
        // Copied out while the dialog is there and compared after the command; an empty string
        // would mean that no warning was shown.
        warning = import.warning->isHidden() ? QString() : import.warning->text();
        EXPECT_TRUE(import.ok_button->isEnabled());
        import.fix_all->setChecked(false);
        import.accept();
        return dialog.result();
    };
    ASSERT_TRUE(window->include_structure_from_cif(key, 0, QStringLiteral("CeO2")));
    EXPECT_EQ(warning, QStringLiteral("This phase already has a different cell and space group - continuing will replace them "
                                      "with what the CIF gives."));
    // The core functions count phases from 1, the window's commands from 0: this 1 is the same
    // phase as the 0 passed above.
    const auto symbol = core::space_group::read(lines(), 1);
    ASSERT_TRUE(symbol);
    EXPECT_NE(*symbol, QStringLiteral("F m -3 m"));
    const QList<core::atoms::Atom> atoms = core::atoms::find_atoms(lines(), 1);
    ASSERT_FALSE(atoms.isEmpty());
    EXPECT_TRUE(status().startsWith(QStringLiteral("Included structure for phase 1 (%1 atoms)").arg(atoms.size())));
    for (const core::atoms::Atom& atom : atoms)
        EXPECT_FALSE(core::atoms::is_refining(QStringView(atom.c_biso)));
    // The declared Nat must agree with the atom rows written, as the CIF may bring another number
    // of atoms than the phase had.
    EXPECT_FALSE(core::atoms::count_mismatch(lines(), 1));
    // Unticked "Fix all": the refined Scale keeps its code, the cell is fixed.
    EXPECT_TRUE(lines()[index_of(QStringLiteral("Scale")) + 2].contains(QStringLiteral("141.00")));
    // The cell is fixed even with "Fix all" unticked: its values now come from the CIF, and the
    // old codes don't carry over to them.
    EXPECT_EQ(ceria_cell_codes().split(QLatin1Char(' '), Qt::SkipEmptyParts), QStringList(6, QStringLiteral("0.00")));
    EXPECT_TRUE(undo_steps_are(1));
}

TEST_F(PhaseCommands, FixAllTickedFixesEveryCodeOfThePhase)
{
    open_two_phases();
    prompter->on_exec = [](QDialog& dialog) {
        auto& import = dynamic_cast<ImportStructureDialog&>(dialog);
        import.read_file(cif_path("CeO2.cif"));
        // The phase has a = 5.4110 and the CIF 5.4113; the difference of 0.0003 is small enough to
        // count as the same cell.
        EXPECT_TRUE(import.warning->isHidden());  // the same symbol, a within 0.001
        EXPECT_EQ(import.cell_value->text(), QStringLiteral("a=5.4113  b=5.4113  c=5.4113  alpha=90  beta=90  gamma=90"));
        EXPECT_TRUE(import.fix_all->isChecked());
        import.accept();
        return dialog.result();
    };
    ASSERT_TRUE(window->include_structure_from_cif(key, 0, QString()));
    EXPECT_TRUE(lines()[index_of(QStringLiteral("Scale")) + 2].trimmed().startsWith(QStringLiteral("0.00")));
    // The other phase's codes are its own.
    EXPECT_TRUE(lines()[index_of(QStringLiteral("Scale"), index_of(QStringLiteral("Cubic cell"))) + 2].contains(QStringLiteral("91.00")));
}

TEST_F(PhaseCommands, IncludedAtomsDoNotCarryTheOldFirstAtomsNote)
{
    QByteArray bytes = fixture_bytes(QStringLiteral("phase/two_phases.qcf"));
    const QByteArray ce = "Ce     CE     0.00000  0.00000  0.00000  0.20000   0.02083   0   0   0    0";
    // The replacement needs this exact row, spacing included. If the fixture's row changes, the
    // note wouldn't be added and the checks below would pass without testing anything.
    ASSERT_TRUE(bytes.contains(ce));
    bytes.replace(ce, ce + "  #color cyan");
    file(QStringLiteral("two_phases2.hkl"), "hkl\n");
    editor = window->open_path(file(QStringLiteral("two_phases.qcf"), bytes));
    key = MainWindow::document_key(editor);
    prompter->on_exec = [](QDialog& dialog) {
        auto& import = dynamic_cast<ImportStructureDialog&>(dialog);
        import.read_file(cif_path("Al2O3.cif"));
        import.accept();
        return dialog.result();
    };
    ASSERT_TRUE(window->include_structure_from_cif(key, 0, QString()));
    const QList<core::atoms::Atom> atoms = core::atoms::find_atoms(lines(), 1);
    ASSERT_GE(atoms.size(), 2);
    for (const core::atoms::Atom& atom : atoms) {
        EXPECT_FALSE(lines()[atom.values_line].contains(QStringLiteral("#color"))) << lines()[atom.values_line].toStdString();
        EXPECT_FALSE(lines()[atom.codes_line].contains(QLatin1Char('#')));
    }
    // Searches the whole document, in case the note was kept but ended up on a line that isn't an
    // atom's.
    EXPECT_FALSE(editor->file_text().contains(QStringLiteral("#color cyan")));
}

// Atoms on special positions get the Occ the program reads: occupancy x site multiplicity /
// general multiplicity, and the preview says how Occ was written.
TEST_F(PhaseCommands, IncludedAtomsOnSpecialPositionsGetOccScaledBySiteMultiplicity)
{
    open_two_phases();
    QString said;
    prompter->on_exec = [&said](QDialog& dialog) {
        auto& import = dynamic_cast<ImportStructureDialog&>(dialog);
        import.read_file(cif_path("forsterite_pbnm.cif"));
        said = import.atoms_value->text();
        import.accept();
        return dialog.result();
    };
    ASSERT_TRUE(window->include_structure_from_cif(key, 0, QString()));
    EXPECT_EQ(said, QStringLiteral("6 - Occ is the CIF's occupancy x site multiplicity / 8, from the CIF's 8 symmetry "
                                   "operations, as Tessorak reads it."));
    const QList<core::atoms::Atom> atoms = core::atoms::find_atoms(lines(), 1);
    ASSERT_EQ(atoms.size(), 6);
    QStringList occ;
    for (const core::atoms::Atom& atom : atoms)
        occ << atom.name + QLatin1Char('=') + atom.occ;
    // With 8 general positions, a fully occupied site of multiplicity 4 gives 1 x 4 / 8 = 0.5, and
    // O3 on the general position gives 1 x 8 / 8 = 1.
    EXPECT_EQ(occ, QStringList({"Mg1=0.50000", "Mg2=0.50000", "Si1=0.50000", "O1=0.50000", "O2=0.50000", "O3=1.00000"}));
}

struct RefusedCif {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from row to row.
    const char* name;
    const char* file;
};

// Takes the parameter through WithParamInterface because PhaseCommands is already a test class;
// TestWithParam would bring in a second Test base.
class IncludeRefusal : public PhaseCommands, public ::testing::WithParamInterface<RefusedCif> {};

TEST_P(IncludeRefusal, TheReadersRefusalShowsInTheErrorLineAndForgetsTheEarlierStructure)
{
    open_two_phases();
    // `GetParam` is a static member, so the lambda can call it without capturing the test.
    prompter->on_exec = [](QDialog& dialog) {
        auto& import = dynamic_cast<ImportStructureDialog&>(dialog);
        import.read_file(cif_path("Si.cif"));
        // A good structure has to be loaded first: only then does the refusal below have something
        // to forget.
        EXPECT_TRUE(import.ok_button->isEnabled());
        import.read_file(cif_path(GetParam().file));
        EXPECT_FALSE(import.ok_button->isEnabled());
        EXPECT_FALSE(import.result_structure());
        EXPECT_FALSE(import.error->isHidden());
        EXPECT_FALSE(import.error->text().isEmpty());
        EXPECT_EQ(import.cell_value->text(), QStringLiteral("-"));
        EXPECT_EQ(import.atoms_value->text(), QStringLiteral("-"));
        import.accept();  // OK does nothing without a structure
        EXPECT_NE(import.result(), QDialog::Accepted);
        return int(QDialog::Rejected);
    };
    // False tells the caller that nothing was included, here because the dialog was cancelled.
    EXPECT_FALSE(window->include_structure_from_cif(key, 0, QString()));
    EXPECT_EQ(lines(), original);
}

INSTANTIATE_TEST_SUITE_P(Cifs, IncludeRefusal,
                         ::testing::Values(RefusedCif{"missing_cell", "missing_cell.cif"},
                                           RefusedCif{"no_space_group", "no_space_group.cif"},
                                           RefusedCif{"binary", "binary.cif"},
                                           RefusedCif{"no_such_file", "no_such_file.cif"}),
                         [](const ::testing::TestParamInfo<RefusedCif>& row) { return std::string(row.param.name); });

TEST_F(PhaseCommands, IncludingIntoAProfileMatchingPhaseIsRefusedBeforeTheDialog)
{
    open_two_phases();
    bool opened = false;
    prompter->on_exec = [&opened](QDialog&) {
        opened = true;
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(window->include_structure_from_cif(key, 1, QString()));
    EXPECT_FALSE(opened);
    EXPECT_EQ(status(), QStringLiteral("This phase's own Jbt=2 isn't a plain structural phase - a CIF has nothing to import into it"));
}

// --- Rietveld and profile matching ------------------------------------------------------------

TEST_F(PhaseCommands, MovingToProfileMatchingCountsTheAtomsRemoved)
{
    open_two_phases();
    window->convert_phase_to_profile_matching(key, 0);
    EXPECT_EQ(status(), QStringLiteral("Moved phase 1 to Profile Matching - 2 atom(s) removed"));
    EXPECT_TRUE(core::atoms::find_atoms(lines(), 1).isEmpty());
    // The text after the move, to compare with after the second call, which must refuse a phase
    // that is already profile matching.
    const QStringList moved = lines();

    window->convert_phase_to_profile_matching(key, 1);  // already profile matching
    EXPECT_FALSE(status().isEmpty());
    EXPECT_EQ(lines(), moved);
    // One step for both calls: the refused one must not leave an empty step on the undo stack.
    EXPECT_TRUE(undo_steps_are(1));
}

TEST_F(PhaseCommands, MovingAnEmptyPhaseToRietveldAndCancellingTheImportLeavesItProfileMatching)
{
    open_two_phases();
    bool asked = false;
    prompter->on_exec = [&asked](QDialog& dialog) {
        // A pointer cast gives null for another kind of dialog, so `asked` is true only if it was
        // the import that came up.
        asked = dynamic_cast<ImportStructureDialog*>(&dialog) != nullptr;
        return int(QDialog::Rejected);
    };
    window->convert_phase_to_rietveld(key, 1, QString());
    EXPECT_TRUE(asked);
    EXPECT_EQ(status(), QStringLiteral("Move to Rietveld cancelled - phase 2 stays Profile Matching without a structure"));
    const int row = index_of(QStringLiteral("!Nat"), index_of(QStringLiteral("Cubic cell")));
    // The fields of the row under !Nat, counted from 0: index 0 is Nat and index 6 is Jbt, which
    // must read 2 again after the cancelled import.
    const QStringList values = lines()[row + 1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(values[0], QStringLiteral("0"));
    EXPECT_EQ(values[6], QStringLiteral("2"));
    // Cancelling doesn't take the move off the undo stack: moving to Rietveld and going back are a
    // step each. The check also needs the text to differ from the opened one until the second
    // undo.
    EXPECT_TRUE(undo_steps_are(2));
}

TEST_F(PhaseCommands, MovingAnEmptyPhaseToRietveldWithAnImportIsTwoUndoSteps)
{
    open_two_phases();
    prompter->on_exec = [](QDialog& dialog) {
        auto& import = dynamic_cast<ImportStructureDialog&>(dialog);
        import.read_file(cif_path("Si.cif"));
        import.accept();
        return dialog.result();
    };
    window->convert_phase_to_rietveld(key, 1, QString());
    EXPECT_TRUE(status().startsWith(QStringLiteral("Included structure for phase 2")));
    EXPECT_FALSE(core::atoms::find_atoms(lines(), 2).isEmpty());
    // The change to Rietveld and the import are separate steps, so one undo takes out the
    // structure and the next one the change of phase type.
    EXPECT_TRUE(undo_steps_are(2));
}

TEST_F(PhaseCommands, MovingAPhaseWithAtomsBackToRietveldAsksNothing)
{
    open_two_phases();
    // A profile-matching phase that still has its atoms.
    window->_replace_text(editor, core::atoms::set_jbt(original, 1, 2));
    bool opened = false;
    prompter->on_exec = [&opened](QDialog&) {
        opened = true;
        return int(QDialog::Rejected);
    };
    window->convert_phase_to_rietveld(key, 0, QString());
    EXPECT_FALSE(opened);
    EXPECT_EQ(status(), QStringLiteral("Moved phase 1 to Rietveld"));
    // Setting Jbt to 2 and back must leave the rest of the row alone, spacing included, or the
    // text wouldn't equal the original.
    EXPECT_EQ(lines(), original);
}

// --- the atom count ---------------------------------------------------------------------------

TEST_F(PhaseCommands, UpdatingNatWritesTheCountOfAtomsWritten)
{
    open_two_phases();
    window->update_atom_count(key, 0);
    EXPECT_EQ(status(), QStringLiteral("Nat for phase 1 already matches"));
    EXPECT_EQ(lines(), original);

    // Declares 3 atoms while the phase has 2 rows. The command counts the rows and corrects the
    // number, and the restored text shows that it touched nothing else.
    window->_replace_text(editor, core::atoms::set_declared_nat(original, 1, 3));
    window->update_atom_count(key, 0);
    EXPECT_EQ(status(), QStringLiteral("Nat for phase 1 is now 2"));
    EXPECT_EQ(lines(), original);
}

// A path typed or pasted into the field is read as a chosen one is: on Return, or by OK; one
// that does not exist is refused with its name and the window stays open. Return shows what
// the file holds and goes no further: OK applies it.
TEST(ImportStructureTypedPath, ATypedPathIsReadAndAMissingOneRefusedByName)
{
    const QStringList lines = core::text::split_lines(QStringLiteral("COMM x\n"));
    // Built directly, without a window or a document. Its text has no phase at all, which is
    // enough for reading a path and showing what the file holds.
    ImportStructureDialog dialog(lines, 1, QString());
    dialog.show();
    const QString missing = QStringLiteral("/no/such/folder/gone.cif");
    dialog.path->setText(missing);
    // OK with a path that hasn't been read yet has to read it first; as this fails, the dialog
    // must neither close nor hold a structure.
    dialog.accept();
    EXPECT_NE(dialog.result(), int(QDialog::Accepted));
    EXPECT_FALSE(dialog.result_structure().has_value());
    EXPECT_EQ(dialog.error->text(), QStringLiteral("That file doesn't exist: %1").arg(missing));

    // Pasted with the quotation marks a file manager gives it, finished with Return.
    dialog.path->setFocus();
    dialog.path->setText(QStringLiteral("\"%1\"").arg(QStringLiteral(EDIT_ORVEL_TESTDATA "/cif/CeO2.cif")));
    // In a dialog, Return in a text field can also press the default button. Here it must only
    // read the file, which the checks for a result not accepted and a window still visible
    // confirm.
    QTest::keyClick(dialog.path, Qt::Key_Return);
    ASSERT_TRUE(dialog.result_structure().has_value());
    EXPECT_TRUE(dialog.error->isHidden());
    // The text begins with the number of atoms, followed by the note on how Occ was written.
    EXPECT_TRUE(dialog.atoms_value->text().startsWith(QString::number(dialog.result_structure()->atoms.size()) + " - "));
    EXPECT_NE(dialog.result(), int(QDialog::Accepted));
    EXPECT_TRUE(dialog.isVisible());
    // Only now is the structure applied; reading it with Return has enabled the button, and a
    // disabled one would ignore the click.
    dialog.ok_button->click();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
}

} // namespace

} // namespace test_phase_commands
