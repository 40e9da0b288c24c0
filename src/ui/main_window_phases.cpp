// The main window's phase commands: whole-phase operations, the phase dialogs and their write-back,
// the Rietveld and profile-matching switch, and the profile-matching Irf guard.
#include "ui/main_window.h"

#include "core/atoms.h"
#include "core/cell_parameters.h"
#include "core/errors.h"
#include "core/jbt_conversion.h"
#include "core/phase_commands.h"
#include "core/phase_operations.h"
#include "core/phase_title.h"
#include "core/profile_matching_irf.h"
#include "core/profile_parameters.h"
#include "core/single_crystal.h"
#include "core/space_group.h"
#include "core/templates.h"
#include "core/text.h"
#include "ui/dialogs/atoms_dialog.h"
#include "ui/dialogs/cell_dialog.h"
#include "ui/dialogs/commands_dialog.h"
#include "ui/dialogs/import_structure_dialog.h"
#include "ui/dialogs/profile_parameters_dialog.h"
#include "ui/dialogs/profile_write_back.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include <QDialog>

namespace edit_orvel::ui {

namespace ops = core::operations;

// Carries out the phase commands on the tab named by a document key. A command finds the editor,
// reads its lines, checks where needed that the phase qualifies, and gives _apply_core_edit_to a
// function from lines to lines, with a report that holds the messages. Commands with a dialog look
// the tab up again once it closes and pass the lines it was opened on as read_at_open. Phases
// arrive as a zero-based phase_index, which the core::operations calls take as it is; the other
// core modules take phase_number, one higher. The Irf guard is a separate step on plain lines,
// which duplicating a phase runs on its result.
IrfGuardResult guard_profile_matching_phases(const QStringList& lines, const QString& qcf_path)
{
    const auto guarded = core::profile_matching_irf::guard_all_phases(lines, qcf_path);
    IrfGuardResult result{guarded.lines, {}};
    for (const auto& reset : guarded.resets)
        result.resets.append({reset.phase, reset.irf});
    return result;
}

// Runs the guard held in irf_guard, or no_irf_resets when none is set, and returns the lines to
// use with a note for the user. Without resets the note is empty and the given lines come back;
// otherwise the note starts with " - " so that a caller can append it to its own message.
QPair<QStringList, QString> MainWindow::_guard_profile_matching_irf(const QStringList& lines, const QString& path)
{
    const IrfGuardResult result = irf_guard ? irf_guard(lines, path) : no_irf_resets(lines, path);
    if (result.resets.isEmpty())
        return {lines, QString()};
    const auto [phases, count] = reset_phase_list(result.resets);
    const QString note = count == 1
                             ? QStringLiteral(" - phase %1's own Irf was reset to 0: its CODFILn.hkl isn't next to this file").arg(phases)
                             : QStringLiteral(" - phases %1's own Irf were reset to 0: their CODFILn.hkl files aren't next to this file")
                                   .arg(phases);
    return {result.lines, note};
}

namespace {

// The phase row's Jbt of a phase number (phase rows), or nothing past the list.
std::optional<int> jbt_of(const QStringList& lines, int phase_number)
{
    const QList<int> values = core::templates::phase_jbt_values(lines);
    // Phase numbers start at 1 and the list at 0: in a file of two phases, number 2 reads
    // values[1], while 0 and 3 give nothing.
    if (phase_number < 1 || phase_number > values.size())
        return std::nullopt;
    return values[phase_number - 1];
}

// For messages only: a phase whose Jbt could not be found shows as "?".
QString jbt_text(const std::optional<int>& jbt)
{
    return jbt ? QString::number(*jbt) : QStringLiteral("?");
}

} // namespace

// Turns a document key into its editor. A key without a tab refreshes the tree, since the row that
// sent the command no longer matches an open file, and gives null; callers must stop on that.
QcfEditor* MainWindow::_phase_editor(const QString& document_key)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        _refresh_tree();
    return editor;
}

void MainWindow::reorder_sections(const QString& document_key, const QString& kind, int from_index, int to_index)
{
    QcfEditor* editor = _phase_editor(document_key);
    if (!editor)
        return;
    // Only phases can be moved. For another kind the text stays untouched and the tree is
    // refreshed, so that it shows the order the file really has.
    if (kind != QStringLiteral("phase")) {
        _refresh_tree();
        return;
    }
    // With three phases last is 2, so a to_index of 5 is reported as position 3 and one of -1 as
    // position 1. The max keeps last at 0 or above when there are no phases, because std::clamp
    // needs its upper bound not to be below the lower one. The clamped value serves the message;
    // reorder_phases gets to_index as it came.
    const int last = std::max(0, ops::phase_count(editor->file_lines()) - 1);
    const int landed = std::clamp(to_index, 0, last);
    // "Move up" on the first phase moves nothing and still names the phase at its own place.
    const QString moved = QStringLiteral("Moved phase %1 to position %2").arg(from_index + 1).arg(landed + 1);
    _apply_core_edit_to(editor, QStringLiteral("Move phase"),
                        [&](const QStringList& lines) { return ops::reorder_phases(lines, from_index, to_index); },
                        CoreEditReport{.done_message = moved,
                                       .done_ms = 5000,
                                       .refusal_prefix = QStringLiteral("Could not reorder: "),
                                       .refusal_ms = 5000,
                                       .refresh_tree_on_refusal = true,
                                       .unchanged_message = moved,
                                       .unchanged_ms = 5000,
                                       .refresh_tree_when_unchanged = true});
}

// The edit takes the index as given and the message adds one, so index 0 is reported as phase 1.
void MainWindow::fix_phase_codes(const QString& document_key, int phase_index)
{
    QcfEditor* editor = _phase_editor(document_key);
    if (!editor)
        return;
    _apply_core_edit_to(editor, QStringLiteral("Fix all codes"),
                        [&](const QStringList& lines) { return ops::fix_phase_codes(lines, phase_index); },
                        CoreEditReport{.done_message = QStringLiteral("Fixed all codes in phase %1").arg(phase_index + 1),
                                       .done_ms = 5000,
                                       .refusal_prefix = QStringLiteral("Could not fix codes: "),
                                       .refusal_ms = 5000,
                                       .refresh_tree_on_refusal = true});
}

// Copies a phase and runs the Irf guard over the copied text inside the same edit, so the copy and
// any reset reach the tab together.
void MainWindow::duplicate_phase(const QString& document_key, int phase_index)
{
    QcfEditor* editor = _phase_editor(document_key);
    if (!editor)
        return;
    // The guard's note ends the message, known once the edit has run.
    CoreEditReport report{.done_ms = 8000,
                          .refusal_prefix = QStringLiteral("Could not duplicate phase: "),
                          .refusal_ms = 5000,
                          .refresh_tree_on_refusal = true};
    // The lambda fills report.done_message through a reference, so the report has to be a named
    // variable that is still alive while the edit runs, not a temporary built in the call as in
    // the other commands.
    _apply_core_edit_to(
        editor, QStringLiteral("Duplicate phase"),
        [&](const QStringList& lines) {
            const QStringList copied = ops::duplicate_phase(lines, phase_index);
            // The guard looks at the whole file after the copy, not just at the new phase. An
            // untitled tab has no path and hands over an empty one.
            const auto [guarded, note] = _guard_profile_matching_irf(copied, editor->path().value_or(QString()));
            report.done_message = QStringLiteral("Duplicated phase %1 - its codes are shared with the original, so refining one "
                                                 "refines both until you change them%2")
                                      .arg(phase_index + 1)
                                      .arg(note);
            return guarded;
        },
        report);
}

void MainWindow::delete_phase(const QString& document_key, int phase_index)
{
    QcfEditor* editor = _phase_editor(document_key);
    if (!editor)
        return;
    _apply_core_edit_to(editor, QStringLiteral("Delete phase"),
                        [&](const QStringList& lines) { return ops::delete_phase(lines, phase_index); },
                        CoreEditReport{.done_message = QStringLiteral("Deleted phase %1").arg(phase_index + 1),
                                       .done_ms = 5000,
                                       .refusal_prefix = QStringLiteral("Could not delete phase: "),
                                       .refusal_ms = 5000,
                                       .refresh_tree_on_refusal = true});
}

// Lets the user edit the cell in a dialog and writes values and free flags back for the same phase
// number. It stops before opening anything when the phase has no cell block.
void MainWindow::edit_phase_cell(const QString& document_key, int phase_index, const QString& phase_title)
{
    QcfEditor* editor = _phase_editor(document_key);
    if (!editor)
        return;
    // This snapshot feeds the check and the dialog, and goes along as read_at_open, so the
    // write-back has the text the user was looking at as well as the text of the moment.
    const QStringList lines = editor->file_lines();
    const int phase_number = phase_index + 1;
    if (core::cell_parameters::find_cell_blocks(lines, phase_number).isEmpty()) {
        _status(QStringLiteral("This phase has no cell parameters to edit yet"), 5000);
        return;
    }
    CellDialog dialog(lines, phase_number, phase_title, this);
    if (_prompter->exec(dialog) != QDialog::Accepted)
        return;
    // The tab may have closed while the window was open.
    editor = _phase_editor(document_key);
    if (!editor)
        return;
    // A phase whose copies are all single-crystal ones has nothing OK may write.
    if (!dialog.has_refinable_copy())
        return;
    // Values and flags are taken out of the dialog once, before the edit; the lambda then applies
    // them to the lines it is handed, not to the snapshot.
    const auto values = dialog.result_values();
    const auto free = dialog.result_free();
    _apply_core_edit_to(
        editor, QStringLiteral("Edit cell parameters"),
        [&](const QStringList& now) { return core::cell_parameters::set_cell_parameters(now, phase_number, values, free); },
        CoreEditReport{.done_message = QStringLiteral("Updated cell parameters for phase %1").arg(phase_number),
                       .done_ms = 5000,
                       .read_at_open = lines});
}

// Same course as the cell editor, but with no check beforehand: the dialog opens for whichever
// phase is named.
void MainWindow::edit_phase_commands(const QString& document_key, int phase_index, const QString& phase_title)
{
    QcfEditor* editor = _phase_editor(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    const int phase_number = phase_index + 1;
    CommandsDialog dialog(lines, phase_number, phase_title, this);
    if (_prompter->exec(dialog) != QDialog::Accepted)
        return;
    // The tab may have closed while the window was open.
    editor = _phase_editor(document_key);
    if (!editor)
        return;
    const auto state = dialog.result_state();
    _apply_core_edit_to(
        editor, QStringLiteral("Edit refinement commands"),
        [&](const QStringList& now) { return core::phase_commands::set_commands(now, phase_number, state); },
        CoreEditReport{.done_message = QStringLiteral("Updated refinement commands for phase %1").arg(phase_number),
                       .done_ms = 5000,
                       .read_at_open = lines});
}

// Opens the atoms table for a phase whose Jbt the atoms editor supports. Unlike the cell and
// command editors, it gets finished lines back from its dialog instead of values to write.
void MainWindow::edit_phase_atoms(const QString& document_key, int phase_index, const QString& phase_title)
{
    QcfEditor* editor = _phase_editor(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    const int phase_number = phase_index + 1;
    const std::optional<int> jbt = jbt_of(lines, phase_number);
    // The empty case has to be tested first, as it covers a phase number past the list and *jbt
    // may be read only when there is a value.
    if (!jbt || !core::atoms::SUPPORTED_JBT.contains(*jbt)) {
        _status(QStringLiteral("This phase's own Jbt=%1 isn't supported by the atoms editor yet - see docs/Future_actions.md")
                    .arg(jbt_text(jbt)),
                5000);
        return;
    }
    AtomsDialog dialog(lines, phase_number, phase_title, this);
    if (_prompter->exec(dialog) != QDialog::Accepted)
        return;
    // The tab may have closed while the window was open.
    editor = _phase_editor(document_key);
    if (!editor)
        return;
    // The dialog writes its table into the lines it was given; those come back whole.
    const QStringList updated = dialog.result_lines();
    // The lambda ignores the lines it is handed and returns the full text from the dialog. That
    // text grew out of the snapshot, which is why read_at_open must be the very lines the dialog
    // was given.
    _apply_core_edit_to(editor, QStringLiteral("Edit atoms"), [&](const QStringList&) { return updated; },
                        CoreEditReport{.done_message = QStringLiteral("Updated atoms for phase %1").arg(phase_number),
                                       .done_ms = 5000,
                                       .read_at_open = lines});
}

// Brings the declared Nat in line with the atoms of the phase. No dialog comes between reading and
// writing, so the editor is looked up once and no read_at_open is passed. A closed tab ends the
// command without a tree refresh, since the plain lookup is used here.
void MainWindow::update_atom_count(const QString& document_key, int phase_index)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    const int phase_number = phase_index + 1;
    // Empty when the numbers agree, which ends the command with a message and no edit. Otherwise
    // the second of the pair is the number to declare.
    const auto mismatch = core::atoms::count_mismatch(lines, phase_number);
    if (!mismatch) {
        _status(QStringLiteral("Nat for phase %1 already matches").arg(phase_number), 4000);
        return;
    }
    const int count = mismatch->second;
    _apply_core_edit_to(editor, QStringLiteral("Update Nat"),
                        [&](const QStringList& now) { return core::atoms::set_declared_nat(now, phase_number, count); },
                        CoreEditReport{.done_message = QStringLiteral("Nat for phase %1 is now %2").arg(phase_number).arg(count),
                                       .done_ms = 5000});
}

// Replaces the structure of a plain structural phase with one chosen in the import dialog. The
// answer tells whether the structure went in: false for a closed tab, an unsuitable phase, a
// cancelled dialog or an edit that did not apply. convert_phase_to_rietveld decides by it whether
// its move stands.
bool MainWindow::include_structure_from_cif(const QString& document_key, int phase_index, const QString& phase_title)
{
    QcfEditor* editor = _phase_editor(document_key);
    if (!editor)
        return false;
    const QStringList lines = editor->file_lines();
    const int phase_number = phase_index + 1;
    const std::optional<int> jbt = jbt_of(lines, phase_number);
    // An empty optional also compares unequal to 0, so this one test stops both a phase with
    // another Jbt and a phase that was not found.
    if (jbt != 0) {
        _status(QStringLiteral("This phase's own Jbt=%1 isn't a plain structural phase - a CIF has nothing to import into it")
                    .arg(jbt_text(jbt)),
                5000);
        return false;
    }
    ImportStructureDialog dialog(lines, phase_number, phase_title, this, _prompter.get());
    // OK without a structure counts as a cancel, which also makes the dereference further down
    // valid.
    if (_prompter->exec(dialog) != QDialog::Accepted || !dialog.result_structure())
        return false;
    // The tab may have closed while the window was open.
    editor = _phase_editor(document_key);
    if (!editor)
        return false;
    const core::cif_reader::Structure& structure = *dialog.result_structure();
    const bool fix_all = dialog.result_fix_all();
    // A CIF text the atom lines cannot hold (a label with a blank, say) is refused whole.
    return _apply_core_edit_to(
        editor, QStringLiteral("Include structure from..."),
        [&](const QStringList& now) {
            // Each step works on the output of the one before, and only the final lines are
            // returned. A step that throws therefore ends the import with none of the earlier
            // steps in the tab.
            QStringList out = core::space_group::set_symbol(now, phase_number, structure.space_group);
            // Six false flags, one for each cell parameter: the imported cell starts with nothing
            // free to refine.
            out = core::cell_parameters::set_cell_parameters(out, phase_number, structure.cell, QList<bool>(6, false));
            out = core::atoms::replace_atoms(out, phase_number, structure.atoms);
            // A structure without a comment leaves the phase title as it was.
            if (structure.comment)
                out = core::phase_title::set_title(out, phase_number, *structure.comment);
            // Has to come last, so that it also covers the codes of the atoms just put in. It
            // takes the zero-based phase_index, unlike the calls above it.
            if (fix_all)
                out = ops::fix_phase_codes(out, phase_index);
            return out;
        },
        CoreEditReport{.done_message = QStringLiteral("Included structure for phase %1 (%2 atoms)").arg(phase_number).arg(structure.atoms.size()),
                       .done_ms = 5000,
                       .read_at_open = lines});
}

// Asks the core whether the phase may move and shows its reason if not; otherwise converts it and
// reports how many atoms went.
void MainWindow::convert_phase_to_profile_matching(const QString& document_key, int phase_index)
{
    QcfEditor* editor = _phase_editor(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    const int phase_number = phase_index + 1;
    const core::Capability can = core::jbt_conversion::can_convert_to_profile_matching(lines, phase_number);
    if (!can.allowed) {
        _status(can.reason, 5000);
        return;
    }
    // Counted before the edit, because the message needs the number and the converted phase no
    // longer has the atoms.
    const qsizetype removed = core::atoms::find_atoms(lines, phase_number).size();
    _apply_core_edit_to(
        editor, QStringLiteral("Move to Profile Matching"),
        [&](const QStringList& now) { return core::jbt_conversion::convert_to_profile_matching(now, phase_number); },
        CoreEditReport{.done_message = QStringLiteral("Moved phase %1 to Profile Matching - %2 atom(s) removed").arg(phase_number).arg(removed),
                       .done_ms = 5000});
}

// Moves a phase to Rietveld in up to three edits: the move itself, then an import if the phase has
// no atoms, then a move back if that import brings no structure. The import has to follow the
// move, because it reads the tab anew and accepts only a phase with Jbt 0.
void MainWindow::convert_phase_to_rietveld(const QString& document_key, int phase_index, const QString& phase_title)
{
    QcfEditor* editor = _phase_editor(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    const int phase_number = phase_index + 1;
    const core::Capability can = core::jbt_conversion::can_convert_to_rietveld(lines, phase_number);
    if (!can.allowed) {
        _status(can.reason, 5000);
        return;
    }
    // Whether the phase has atoms of its own decides what follows, and is known once the move ran.
    bool has_atoms = false;
    CoreEditReport report{.done_ms = 4000};
    const bool moved = _apply_core_edit_to(
        editor, QStringLiteral("Move to Rietveld"),
        [&](const QStringList& now) {
            QStringList converted = core::jbt_conversion::convert_to_rietveld(now, phase_number);
            // Looked for in the converted lines, as these are what the tab will hold.
            has_atoms = !core::atoms::find_atoms(converted, phase_number).isEmpty();
            // Without atoms done_message stays unset: the move is not final yet, and the import or
            // the cancellation below reports the outcome instead.
            if (has_atoms)
                report.done_message = QStringLiteral("Moved phase %1 to Rietveld").arg(phase_number);
            return converted;
        },
        report);
    // Two ways to be finished: the move did not apply, so there is nothing to complete or take
    // back, or the phase already has its atoms.
    if (!moved || has_atoms)
        return;
    // A Rietveld phase without atoms is no model at all: the move stands only with a structure.
    if (include_structure_from_cif(document_key, phase_index, phase_title))
        return;
    // The move is taken back by the reverse conversion, as an edit of its own and not through
    // Undo. The tab is looked up by key once more, since the import dialog was open in between.
    _apply_core_edit_to(
        editor_for_key(document_key), QStringLiteral("Move to Rietveld"),
        [&](const QStringList& now) { return core::jbt_conversion::convert_to_profile_matching(now, phase_number); },
        CoreEditReport{.done_message =
                           QStringLiteral("Move to Rietveld cancelled - phase %1 stays Profile Matching without a structure").arg(phase_number),
                       .done_ms = 5000});
}

// Edits the profile parameters of a phase, with pattern naming the one to start from, or empty
// when the caller has none in mind.
void MainWindow::edit_phase_profile(const QString& document_key, int phase_index, std::optional<int> pattern, const QString& phase_title)
{
    namespace pp = core::profile_parameters;
    namespace sc = core::single_crystal;
    QcfEditor* editor = _phase_editor(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    const int phase_number = phase_index + 1;
    // Profile parameters and single-crystal data are found by separate searches; one block of
    // either kind is enough to open the dialog.
    if (pp::find_blocks(lines, phase_number).isEmpty() && sc::find_blocks(lines, phase_number).isEmpty()) {
        _status(QStringLiteral("This phase has no profile parameters to edit"), 5000);
        return;
    }
    // The tree's profile node is titled by its pattern: the title names the phase too.
    const QString name = core::phase_title::read(lines, phase_number).value_or(QString()).trimmed();
    // A missing title and a blank one both fall back to the number. Phase 2 without a name, opened
    // with an empty phase_title, reads "Phase 2"; a phase called Quartz with the phase_title
    // "Pattern 1" reads "Quartz - Pattern 1".
    const QString phase = name.isEmpty() ? QStringLiteral("Phase %1").arg(phase_number) : name;
    const QString title = phase_title.isEmpty() ? phase : phase + QStringLiteral(" - ") + phase_title;
    ProfileParametersDialog dialog(lines, phase_number, pattern, title, this);
    if (_prompter->exec(dialog) != QDialog::Accepted)
        return;
    // The tab may have closed while the window was open.
    editor = _phase_editor(document_key);
    if (!editor)
        return;
    // The lambda reads the choices straight from the dialog, which must therefore stay alive until
    // the edit is done. The message takes the pattern from the dialog too, because the pattern
    // argument may be empty.
    _apply_core_edit_to(
        editor, QStringLiteral("Edit profile parameters"),
        [&](const QStringList& now) { return write_profile_parameters(now, phase_number, dialog); },
        CoreEditReport{.done_message =
                           QStringLiteral("Updated profile parameters for phase %1, pattern %2").arg(phase_number).arg(dialog.result_pattern()),
                       .done_ms = 5000,
                       .read_at_open = lines});
}

} // namespace edit_orvel::ui
