// The main window's pattern and instrument commands: background, excluded regions,
// instrumental parameters, resolution files, experiments, radiation and the conversions.
#include "ui/main_window.h"

#include "core/background.h"
#include "core/errors.h"
#include "core/excluded_regions.h"
#include "core/experiment_type.h"
#include "core/file_write.h"
#include "core/global_commands.h"
#include "core/instrument_qcf.h"
#include "core/instruments.h"
#include "core/irf.h"
#include "core/irf_catalogue.h"
#include "core/irf_library.h"
#include "core/multipattern.h"
#include "core/patterns.h"
#include "core/phase_operations.h"
#include "core/single_crystal.h"
#include "core/templates.h"
#include "core/text.h"
#include "core/tof_conversion.h"
#include "tools/runner.h"
#include "ui/dialogs/background_dialogs.h"
#include "ui/dialogs/instrument_dialogs.h"
#include "ui/dialogs/pattern_dialogs.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace edit_orvel::ui {

namespace bg = core::background;
namespace ex = core::excluded_regions;
namespace iq = core::instrument_qcf;
namespace mp = core::multipattern;

namespace {

// The folder of the document's file, or empty (the dialog's default) for a tab never saved.
QString folder_of(const QcfEditor* editor)
{
    const std::optional<QString>& path = editor->absolute_path();
    return path && !path->isEmpty() ? QFileInfo(*path).absolutePath() : QString();
}

// The block kinds a tree node means: a points node its points table, any other node the
// coefficients and, for a Debye-like background, the additional coefficients.
QStringList kinds_for_node(const QString& node_kind)
{
    if (node_kind == QLatin1String("background"))
        return {QStringLiteral("points")};
    return {QStringLiteral("coefficients"), QStringLiteral("additional_coefficients")};
}

// Keeps the order in which blocks_for returns them. Callers rely on that: edit_background takes
// the first, and set_background_codes finds block i again by its index after the text has changed.
QList<bg::Block> blocks_of_kinds(const QStringList& lines, int pattern, const QStringList& kinds)
{
    QList<bg::Block> out;
    for (const bg::Block& b : bg::blocks_for(lines, pattern))
        if (kinds.contains(b.kind))
            out.append(b);
    return out;
}

// Looks the pattern up by its number, not by its place in the list, and gives an empty title when
// no pattern has that number.
QString pattern_title(const QStringList& lines, int pattern)
{
    for (const core::patterns::Pattern& p : core::patterns::find_patterns(lines))
        if (p.number == pattern)
            return p.title;
    return {};
}

QString joined_or_none(const QStringList& names)
{
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

} // namespace

// ---- Experiments ------------------------------------------------------------------------------

void MainWindow::copy_phase_between_files(const QString& source_key, int phase_index, const QString& target_key,
                                          std::optional<int> target_index)
{
    // The tree hands over document keys, and a tab may have closed since the drag began. When
    // either key no longer leads to an editor, the tree is redrawn so that it stops offering the
    // missing file.
    QcfEditor* source = editor_for_key(source_key);
    QcfEditor* target = editor_for_key(target_key);
    if (!source || !target) {
        _refresh_tree();
        return;
    }
    // A snapshot of the source taken before the edit starts. The source tab is only read, and the
    // copy works from this text even when both keys name the same tab.
    const QStringList source_lines = source->file_lines();
    // The message names what the edit found (a shared instrument, reset Irf flags); the
    // seam reads it once the edit has run.
    CoreEditReport report{.done_ms = 6000,
                          .refusal_prefix = QStringLiteral("Could not copy the phase: "),
                          .refusal_ms = 5000,
                          .refresh_tree_on_refusal = true};
    _apply_core_edit_to(
        target, QStringLiteral("Copy phase"),
        [&](const QStringList& target_lines) {
            // Phases in the target before the copy. With none there is no instrument to share, so
            // the incoming phase keeps its own parameters and the whole block below is skipped.
            const int old_count = int(core::templates::phase_jbt_values(target_lines).size());
            QStringList out = core::operations::copy_phase_into(source_lines, phase_index, target_lines, target_index);
            bool shared_instrument = false;
            if (old_count > 0) {
                // Works out where the incoming phase landed, counted from 0, and must agree with
                // copy_phase_into. With three phases already there, a target of 1 gives 1, a
                // target of -2 gives 0, and a target of 7 or none at all gives 3, the end.
                const int new_position = target_index && *target_index < old_count ? std::max(0, *target_index) : old_count;
                // Any phase that was there before will do as the source of the instrument. That is
                // phase 0, unless the newcomer took that place and pushed the old first phase to
                // 1. old_count above 0 guarantees that phase exists.
                const int instrument_source = new_position == 0 ? 1 : 0;
                // Phases by their own blocks of pattern 1: one that sits the pattern out has none.
                const std::optional<int> from = iq::block_position_of_phase(out, 1, instrument_source + 1);
                // Either position can be absent. Without `from` there is no kind to look up, and
                // without `to` there is no block to write into; in both cases the copied phase is
                // left as it came.
                const std::optional<int> to = iq::block_position_of_phase(out, 1, new_position + 1);
                const auto* kind = from ? iq::current_kind(out, 1, *from) : nullptr;
                if (kind && to && iq::SUPPORTED_KINDS.contains(kind->key)) {
                    // Every phase refined against one pattern shares its instrument: the incoming
                    // phase keeps only its sample fields.
                    out = iq::copy_instrument_between_phases(out, 1, *from, *to);
                    shared_instrument = true;
                }
            }
            // Runs on the finished text, after the instrument has been shared, since it may change
            // flags in it. Its note goes last in the message, behind the remark about shared
            // parameters.
            const auto [guarded, note] = _guard_profile_matching_irf(out, target->absolute_path().value_or(QString()));
            report.done_message = QStringLiteral("Copied phase %1 into %2 - the original file is unchanged")
                                      .arg(phase_index + 1)
                                      .arg(_tab_title_of(target));
            if (shared_instrument)
                report.done_message += QStringLiteral("; using this pattern's existing instrument parameters");
            report.done_message += note;
            return guarded;
        },
        report);
}

void MainWindow::copy_experiment_between_files(const QString& source_key, int pattern_number, const QString& target_key)
{
    QcfEditor* source = editor_for_key(source_key);
    QcfEditor* target = editor_for_key(target_key);
    if (!source || !target) {
        _refresh_tree();
        return;
    }
    // Asked before the edit, because copying an experiment in rewrites a classic file in the
    // multi-pattern layout and the question would then give the other answer. It decides whether
    // the message mentions the rewrite.
    const bool classic = !mp::is_multi_pattern_layout(target->file_lines());
    const QStringList source_lines = source->file_lines();
    _apply_core_edit_to(
        target, QStringLiteral("Copy experiment"),
        [&](const QStringList& target_lines) { return mp::copy_pattern_into(source_lines, pattern_number, target_lines); },
        CoreEditReport{.done_message = QStringLiteral("Copied experiment %1 into %2%3 - the template is unchanged, and its data "
                                                      "file name is the first thing to correct")
                                           .arg(pattern_number)
                                           .arg(_tab_title_of(target),
                                                classic ? QStringLiteral(" - the file was rewritten in the multi-pattern layout, "
                                                                         "which is the only one that holds more than one")
                                                        : QString()),
                       .done_ms = 10000,
                       .refusal_prefix = QStringLiteral("Could not copy the experiment: "),
                       .refusal_ms = 8000,
                       .refresh_tree_on_refusal = true});
}

void MainWindow::reorder_experiment(const QString& document_key, int from_number, int to_number)
{
    // Experiment numbers start at 1 here. A key without an open tab just redraws the tree, as for
    // the other drag commands.
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor) {
        _refresh_tree();
        return;
    }
    // The operation clamps the target; the message names where the experiment went.
    const int count = std::max<int>(1, int(core::patterns::find_patterns(editor->file_lines()).size()));
    const QString moved = QStringLiteral("Moved experiment %1 to position %2 - everything written per pattern moved with it")
                              .arg(from_number)
                              .arg(std::clamp(to_number, 1, count));
    // A move past the end lands where the experiment already is, and names that place.
    _apply_core_edit_to(editor, QStringLiteral("Move experiment"),
                        [&](const QStringList& lines) { return mp::reorder_pattern(lines, from_number, to_number); },
                        CoreEditReport{.done_message = moved,
                                       .done_ms = 6000,
                                       .refusal_prefix = QStringLiteral("Could not move the experiment: "),
                                       .refusal_ms = 6000,
                                       .refresh_tree_on_refusal = true,
                                       .unchanged_message = moved,
                                       .unchanged_ms = 6000,
                                       .refresh_tree_when_unchanged = true});
}

// Switching a phase on or off for a pattern changes more than a flag: the phase's parameter blocks
// for that pattern are added or taken out with it. The note is chosen beforehand from `on`, as the
// outcome is the same for either direction of the edit.
void MainWindow::toggle_contribution(const QString& document_key, int phase_number, int pattern_number, bool on)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor) {
        _refresh_tree();
        return;
    }
    const QString note = on ? QStringLiteral(" - its parameter blocks were added, copied from a pattern the phase already used")
                            : QStringLiteral(" - its parameter blocks for this phase were removed, since Tessorak reads "
                                             "them against the flags and would misread a spare set. Undo restores them");
    // An edit that returns its lines unchanged is the sign that the switch was not possible, so
    // the unchanged message explains why instead of claiming success.
    _apply_core_edit_to(
        editor, QStringLiteral("Switch contribution"),
        [&](const QStringList& lines) { return mp::set_phase_pattern_active(lines, phase_number, pattern_number, on); },
        CoreEditReport{.done_message = QStringLiteral("Phase %1 is %2 refined against pattern %3%4")
                                           .arg(phase_number)
                                           .arg(on ? QStringLiteral("now") : QStringLiteral("no longer"))
                                           .arg(pattern_number)
                                           .arg(note),
                       .done_ms = 8000,
                       .unchanged_message = QStringLiteral("Could not change that: this file states no phase contributions, or "
                                                           "the phase has no pattern to copy starting values from"),
                       .unchanged_ms = 8000});
}

void MainWindow::edit_pattern_weights(const QString& document_key)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor) {
        _refresh_tree();
        return;
    }
    // These lines fill the window and are also handed to the seam as read_at_open, so that the
    // edit can be related to the text the user was looking at when choosing.
    const QStringList lines = editor->file_lines();
    const QList<core::patterns::Pattern> patterns = core::patterns::find_patterns(lines);
    // Both conditions matter: a file may state no weights at all, and with a single pattern there
    // is nothing to weigh it against. The window is not opened in either case.
    if (mp::weights(lines).isEmpty() || patterns.size() < 2) {
        _status(QStringLiteral("Weights only mean something with more than one experiment"), 5000);
        return;
    }
    WeightsDialog dialog(lines, patterns, this);
    if (prompter().exec(dialog) != QDialog::Accepted)
        return;
    // The tab may have closed while the window was open.
    editor = editor_for_key(document_key);
    if (!editor)
        return;
    // The message gives the weights as written (normalised), known once the edit has run.
    CoreEditReport report{.done_ms = 6000, .read_at_open = lines};
    // Taken from the dialog before the edit, so the lambda works on a plain value.
    const auto chosen = dialog.result_weights();
    _apply_core_edit_to(
        editor, QStringLiteral("Pattern weights"),
        [&](const QStringList& now) {
            const QStringList out = mp::set_weights(now, chosen);
            // The weights are read back from the edited lines, not from what was typed, so the
            // message shows the numbers the file now holds.
            report.done_message = QStringLiteral("Pattern weights set to %1").arg(mp::weights(out).join(QLatin1Char(' ')));
            return out;
        },
        report);
}

// pattern_number is the number the experiment has at this moment. Once the removal is done the
// later ones move down, with experiment 3 becoming 2 after 2 is removed, so a number kept from
// before must not be used again.
void MainWindow::remove_experiment(const QString& document_key, int pattern_number)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor) {
        _refresh_tree();
        return;
    }
    _apply_core_edit_to(
        editor, QStringLiteral("Remove experiment"),
        [&](const QStringList& lines) { return mp::remove_pattern(lines, pattern_number); },
        CoreEditReport{.done_message = QStringLiteral("Removed experiment %1 - the ones after it moved down a number. Undo "
                                                      "restores it")
                                           .arg(pattern_number),
                       .done_ms = 8000,
                       .refusal_prefix = QStringLiteral("Could not remove the experiment: "),
                       .refusal_ms = 8000});
}

void MainWindow::duplicate_experiment(const QString& document_key, int pattern_number)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor) {
        _refresh_tree();
        return;
    }
    // Read before the edit for the same reason as when copying: a classic file comes out in the
    // multi-pattern layout, and the message has to say that its header was rewritten.
    const bool classic = !mp::is_multi_pattern_layout(editor->file_lines());
    _apply_core_edit_to(
        editor, QStringLiteral("Duplicate experiment"),
        [&](const QStringList& lines) { return mp::duplicate_pattern(lines, pattern_number); },
        CoreEditReport{.done_message = QStringLiteral("Duplicated experiment %1%2")
                                           .arg(pattern_number)
                                           .arg(classic ? QStringLiteral(" - the file's header was rewritten in the multi-pattern "
                                                                         "layout, which is the only one that can hold more than one")
                                                        : QString()),
                       .done_ms = 8000,
                       .refusal_prefix = QStringLiteral("Could not duplicate the experiment: "),
                       .refusal_ms = 8000,
                       .refresh_tree_on_refusal = true});
}

void MainWindow::edit_global_commands(const QString& document_key, int pattern_number)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor) {
        _refresh_tree();
        return;
    }
    const QStringList lines = editor->file_lines();
    // The block has to be located before the window opens, since the window is built for the
    // instrument type found there. When the surrounding lines do not fit the expected layout, the
    // command stops instead of guessing where the commands belong.
    const auto zone = core::global_commands::find_block(lines, pattern_number);
    if (!zone) {
        _status(QStringLiteral("This pattern's global commands couldn't be located - the area around its "
                               "wavelengths/Bkpos line doesn't look like Tessorak's own layout"),
                5000);
        return;
    }
    GlobalCommandsDialog dialog(lines, pattern_number, zone->instrument_type, pattern_title(lines, pattern_number), this);
    if (prompter().exec(dialog) != QDialog::Accepted)
        return;
    // The tab may have closed while the window was open.
    editor = editor_for_key(document_key);
    if (!editor)
        return;
    // The state is read once after the window is accepted, and set_commands applies it to the
    // lines the seam passes in, not to the earlier copy.
    const auto state = dialog.result_state();
    _apply_core_edit_to(
        editor, QStringLiteral("Edit global commands"),
        [&](const QStringList& now) { return core::global_commands::set_commands(now, pattern_number, state); },
        CoreEditReport{.done_message = QStringLiteral("Updated global commands for pattern %1").arg(pattern_number),
                       .done_ms = 5000,
                       .read_at_open = lines});
}

void MainWindow::set_data_file_for(const QString& document_key, int pattern)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    // The chooser starts in the folder of the control file, or in the dialog's default for a tab
    // never saved. An empty answer means it was cancelled.
    const QString chosen = prompter().open_file(
        this, QStringLiteral("Data file for pattern %1").arg(pattern), folder_of(editor),
        QStringLiteral("Tessorak data files (*.dat *.int *.xy *.xys *.xye *.gss *.gsa *.fxye *.xrdml);;All files (*)"));
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    const QString folder = folder_of(editor);
    // By base name beside the control file; from anywhere else (or for a tab never saved,
    // whose folder is not known yet) by the whole path, so that the name still resolves.
    const bool beside = !folder.isEmpty() && QDir(info.absolutePath()) == QDir(folder);
    // With the control file in /data/run, choosing /data/run/a.dat writes "a.dat", while
    // /raw/a.dat is written whole.
    const QString name = beside ? info.fileName() : chosen;
    // The seam refreshes the pattern dock from the tab's own text, so the new data shows at once.
    _apply_core_edit_to(editor, QStringLiteral("Data file not changed"),
                        [&](const QStringList& lines) { return core::patterns::set_data_file(lines, name, pattern); },
                        CoreEditReport{.done_message = QStringLiteral("Pattern %1 will be refined against %2").arg(pattern).arg(name),
                                       .done_ms = 6000,
                                       .unchanged_message = QStringLiteral("Could not find where this file records its data file"),
                                       .unchanged_ms = 6000});
}

// ---- Instrumental parameters and resolution files -----------------------------------------------

void MainWindow::edit_instrument_parameters(const QString& document_key, int pattern)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    // The profile kind is taken from the pattern's first phase block, position 0, and the window
    // and the write below use that same position. Null means no known kind matched, and without
    // one the editor cannot tell which fields to show.
    const core::instrument_parameters::ProfileKind* kind = iq::current_kind(lines, pattern, 0);
    if (!kind) {
        _prompter->information(this, QStringLiteral("Instrument parameters not recognised"),
                               QStringLiteral("Pattern %1's own profile function (Npr) wasn't found, or doesn't match a "
                                              "resolution-function kind this editor knows about.")
                                   .arg(pattern));
        return;
    }
    InstrumentParametersDialog dialog(lines, *kind, pattern, 0, QStringLiteral("Pattern %1").arg(pattern), this);
    if (prompter().exec(dialog) != QDialog::Accepted)
        return;
    // The tab may have closed while the window was open.
    editor = editor_for_key(document_key);
    if (!editor)
        return;
    const auto values = dialog.result_values();
    const auto free = dialog.result_free();
    _apply_core_edit_to(
        editor, QStringLiteral("Instrument parameters not changed"),
        [&](const QStringList& now) {
            // The values go in first and the refinement codes are assigned on the resulting text.
            // An empty list of free parameters skips the second step, so that case writes values
            // alone.
            QStringList out = iq::write_fields(now, *kind, values, pattern, 0);
            if (!free.isEmpty())
                out = iq::assign_free_codes(out, *kind, free, pattern);
            return out;
        },
        CoreEditReport{.done_message = QStringLiteral("Updated instrument parameters for pattern %1").arg(pattern),
                       .done_ms = 5000,
                       .read_at_open = lines});
}

// No check of the document here: apply_irf_path looks the key up itself, after the chooser has
// closed, so a tab closed meanwhile simply ends the command.
void MainWindow::load_irf_for(const QString& document_key, int pattern)
{
    const QString path = prompter().open_file(this, QStringLiteral("Load an .irf file"), QString(),
                                              QStringLiteral("Instrumental resolution files (*.irf)"));
    if (!path.isEmpty())
        apply_irf_path(document_key, path, pattern);
}

void MainWindow::choose_irf_from_library(const QString& document_key, int pattern)
{
    if (!editor_for_key(document_key))
        return;
    // Looks for an IRF_Files folder under the known Tessorak roots. A missing folder and an empty
    // one both lead to an empty list, and the message below tells them apart by whether `folder`
    // holds a value.
    const std::optional<QString> folder = tools::runner::find_folder(QStringLiteral("IRF_Files"), tessorak_roots());
    const QList<core::irf_catalogue::CatalogueEntry> entries = core::irf_catalogue::read_folder(folder);
    if (entries.isEmpty()) {
        const QString text =
            folder ? QStringLiteral("%1 has no .irf files in it.").arg(*folder)
                   : QStringLiteral("No IRF_Files folder was found in a Tessorak installation.\n\nSet the Tessorak folder "
                                    "from the QCF menu, or use \"Load an .irf file...\" to pick one from anywhere.");
        _prompter->information(this, QStringLiteral("No .irf library found"), text);
        return;
    }
    IrfLibraryDialog dialog(entries, folder.value_or(QString()), this);
    if (prompter().exec(dialog) != QDialog::Accepted)
        return;
    // Passes the key on, not an editor pointer, so the tab is looked up afresh after the window
    // has closed.
    if (const auto entry = dialog.selected_entry())
        apply_irf_path(document_key, entry->path, pattern);
}

// The common end of loading from disk and choosing from the library: reads the file, settles which
// bank to use, then applies it as one edit. The file is parsed before any text is touched, so an
// unreadable one costs just a status message.
void MainWindow::apply_irf_path(const QString& document_key, const QString& path, int pattern)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    core::irf::IrfFile file;
    try {
        file = core::irf::load(path);
    } catch (const core::FormatError& e) {
        _status(QStringLiteral("Could not read %1: %2").arg(path, e.message()), 6000);
        return;
    }
    const QString folder = folder_of(editor);
    // A file of one section per detector bank: pattern k takes bank k when the counts agree,
    // else the user says which bank describes this pattern.
    std::optional<int> bank;
    // With fewer than two banks there is no choice to make. `bank` stays empty then, and also when
    // the counts agree, which leaves the matching of pattern to bank to apply_irf.
    if (file.banks.size() >= 2) {
        const qsizetype patterns = core::patterns::find_patterns(editor->file_lines()).size();
        if (patterns != file.banks.size()) {
            InputRequest request;
            request.kind = InputRequest::Kind::item;
            request.title = QStringLiteral("Choose a bank");
            request.label = QStringLiteral("%1 holds %2 banks and this file %3 pattern%4. Which bank describes pattern %5?")
                                .arg(QFileInfo(path).fileName())
                                .arg(file.banks.size())
                                .arg(patterns)
                                .arg(core::text::plural(patterns))
                                .arg(pattern);
            for (const core::irf::IrfBank& b : file.banks)
                request.items << QStringLiteral("Bank %1").arg(b.number);
            // Proposes the bank with the pattern's own number, or the last one when the file has
            // fewer. For a file of 3 banks, pattern 2 gives index 1 and pattern 5 gives index 2.
            // The subtraction turns a number counted from 1 into a list index.
            request.current = int(std::min<qsizetype>(pattern, file.banks.size()) - 1);
            const std::optional<QVariant> answer = prompter().input(this, request);
            if (!answer)
                return;
            // The prompter returns the text of the chosen item, so its place is looked up in the
            // same list. An answer that is not in the list ends the command like a cancel.
            const qsizetype chosen = request.items.indexOf(answer->toString());
            if (chosen < 0)
                return;
            bank = int(chosen) + 1;
        }
    }
    // The message reports what the edit zeroed and set, known once it has run.
    CoreEditReport report{.done_ms = 10000};
    _apply_core_edit_to(
        editor, QStringLiteral("Could not load this .irf"),
        [&](const QStringList& lines) {
            // A tab never saved has no folder, which is passed as no value, not as an empty path,
            // so that apply_irf can tell there is nothing to make the file's name relative to.
            const auto [out, applied] = iq::apply_irf(
                lines, file, path, folder.isEmpty() ? std::nullopt : std::optional<QString>(folder), pattern, bank);
            report.done_message = QStringLiteral("Pattern %1: instrument parameters set from %2 - %3 set to 0 (additive, "
                                                 "across %4 phase%5); %6 set from the file.")
                                      .arg(applied.pattern)
                                      .arg(QFileInfo(path).fileName(), joined_or_none(applied.zeroed))
                                      .arg(applied.phases)
                                      .arg(core::text::plural(applied.phases),
                                           joined_or_none(applied.substituted));
            // Only a file of several banks leaves a bank number above 0, and then the message also
            // names the banks left aside, so the user can notice a wrong match.
            if (applied.bank > 0) {
                QStringList unused;
                for (int b : applied.unused_banks)
                    unused << QString::number(b);
                // Takes off the closing full stop so that the bank remark joins the same sentence.
                // Using bank 2 of 3, the end reads "set from the file (bank 2); not used: banks 1,
                // 3."
                report.done_message.chop(1);
                report.done_message += QStringLiteral(" (bank %1); not used: bank%2 %3.")
                                           .arg(applied.bank)
                                           .arg(core::text::plural(unused.size()), unused.join(QStringLiteral(", ")));
            }
            // Filled when the file's kind differs from what the phases used, so the change of kind
            // is spelled out and does not pass unnoticed among the other figures.
            if (!applied.kinds_before.isEmpty())
                report.done_message += QStringLiteral(" The file is of the kind %1, which Res now makes pattern %2's; "
                                                      "its phases were %3.")
                                           .arg(applied.kind)
                                           .arg(applied.pattern)
                                           .arg(applied.kinds_before.join(QStringLiteral(", ")));
            if (!applied.not_numbers.isEmpty())
                report.done_message += QStringLiteral(" Not written, not a number: %1.")
                                           .arg(applied.not_numbers.join(QStringLiteral(", ")));
            return out;
        },
        report);
}

void MainWindow::save_irf_from(const QString& document_key, int pattern)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    // U, V and W describe the instrument only while no resolution file is in force, so this is
    // checked before the window is opened.
    if (iq::has_resolution_file(lines, pattern)) {
        _prompter->information(this, QStringLiteral("This pattern already has an .irf"),
                               QStringLiteral("An .irf is in force here, so the phases' U, V and W hold only what the "
                                              "SAMPLE adds on top of it. Writing those out as an instrumental resolution "
                                              "would be wrong."));
        return;
    }
    const std::optional<QString>& qcf_path = editor->absolute_path();
    const QString qcf_name = qcf_path && !qcf_path->isEmpty() ? QFileInfo(*qcf_path).fileName() : QString();
    SaveIrfDialog dialog(lines, pattern, qcf_name, this);
    // An accepted window can still have no text to write, and an empty file must not be offered
    // for saving.
    if (prompter().exec(dialog) != QDialog::Accepted || dialog.text().isEmpty())
        return;
    const QString folder = folder_of(editor);
    // For a control file with a known folder the proposed name is placed beside it; otherwise the
    // bare name is proposed and the dialog picks the folder.
    const QString proposed = folder.isEmpty() ? dialog.suggested_filename() : QDir(folder).filePath(dialog.suggested_filename());
    const QString path = prompter().save_file(this, QStringLiteral("Save the .irf"), proposed,
                                              QStringLiteral("Instrumental resolution files (*.irf)"));
    if (path.isEmpty())
        return;
    // Encoded before the file is opened, so that a text Latin-1 cannot hold leaves an
    // existing file as it was; written through a temporary file for the same reason.
    QString text = dialog.text();
#ifdef Q_OS_WIN
    // The bytes are written as they are, with no text mode to translate line ends, so Windows line
    // ends are put in by hand.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
    // toLatin1 would replace a character it cannot hold without reporting it, so each one is
    // tested first. Latin-1 ends at U+00FF: the Angstrom letter U+00C5 passes, while a Greek
    // lambda, U+03BB, stops the save and is named in the warning.
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            _prompter->warning(this, QStringLiteral("Could not write the .irf"),
                               QStringLiteral("'%1' cannot be written in Latin-1, the encoding of .irf files.").arg(c));
            return;
        }
    }
    const QByteArray bytes = text.toLatin1();
    // The library is touched only after this write has succeeded, so a failed save does not leave
    // an entry for a file that was not written.
    try {
        core::file_write::replace_file(path, bytes);
    } catch (const core::file_write::WriteError& e) {
        _prompter->warning(this, QStringLiteral("Could not write the .irf"), e.message());
        return;
    }
    const QString saved = QFileInfo(path).fileName();
    QString tail;
    // Adding to the library is a second step that may fail on its own. The .irf is already on disk
    // by then, so a refusal does not count as a failed save; it just changes the end of the status
    // message.
    try {
        core::irf_library::IrfLibrary library;
        const auto entry = library.add_file(
            path, std::nullopt, std::nullopt,
            QStringLiteral("Written from %1").arg(qcf_name.isEmpty() ? QStringLiteral("a .qcf") : qcf_name));
        tail = QStringLiteral(" and added to your library as '%1'").arg(entry.label);
    } catch (const core::FormatError& e) {
        tail = QStringLiteral(" (but it could not be added to your library: %1)").arg(e.message());
    }
    _status(QStringLiteral("Wrote %1%2").arg(saved, tail), 10000);
}

// ---- Radiation and conversions ----------------------------------------------------------------

void MainWindow::change_radiation(const QString& document_key, int pattern)
{
    namespace et = core::experiment_type;
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    // The capability carries its own reason, which is shown as it is. Asking first keeps the user
    // from filling in a window whose answer the file could not take.
    const core::Capability can = et::can_set_radiation(lines);
    if (!can.allowed) {
        _prompter->information(this, QStringLiteral("Change radiation"), can.reason);
        return;
    }
    ExperimentTypeDialog dialog(lines, pattern, this);
    if (prompter().exec(dialog) != QDialog::Accepted)
        return;
    const std::optional<int> job = dialog.selected_job();
    // No choice, or the Job the file already has, ends the command here, so no wavelength is asked
    // for and no empty undo step is made.
    if (!job || job == et::read_job(lines))
        return;
    // A calculation Job needs a wavelength first; asking for it is the dialog's part, writing
    // it the edit's, so that any other refusal reads like every command's.
    std::optional<QString> wavelength;
    // A trial run whose result is thrown away. It is made to learn whether this Job needs a
    // wavelength, which is reported by the NeedsWavelength exception; the real edit comes later,
    // through the seam.
    try {
        (void)et::set_radiation(lines, *job);
    } catch (const et::NeedsWavelength& needs) {
        WavelengthDialog ask(needs.message(), this);
        if (prompter().exec(ask) != QDialog::Accepted)
            return;
        // Kept as text, in the shortest decimal form, because that is what gets written in the
        // file. `wavelength` stays empty when the trial did not ask for one, and the edit then
        // calls the two-argument form.
        wavelength = core::single_crystal::shortest_decimal(ask.wavelength());
    } catch (const core::FormatError&) {
        // Refused whatever the wavelength: the edit below meets the refusal and shows it.
    }
    // The tab may have closed while the windows were open.
    editor = editor_for_key(document_key);
    if (!editor)
        return;
    _apply_core_edit_to(
        editor, QStringLiteral("Radiation not changed"),
        [&](const QStringList& now) { return wavelength ? et::set_radiation(now, *job, *wavelength) : et::set_radiation(now, *job); },
        CoreEditReport{.done_message = QStringLiteral("Pattern %1 is now %2").arg(pattern).arg(et::label_for(*job).value_or(QString())),
                       .done_ms = 5000,
                       .read_at_open = lines});
}

void MainWindow::convert_to_single_crystal(const QString& document_key, int pattern)
{
    namespace sc = core::single_crystal;
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    // The layout is determined once and picks both the check and the conversion. The two have to
    // match: a multi-pattern file converts the one pattern, while a classic file is converted as a
    // whole.
    const bool multi = mp::is_multi_pattern_layout(lines);
    const core::Capability can =
        multi ? sc::can_convert_pattern_to_single_crystal(lines, pattern) : sc::can_convert_from_powder(lines, pattern);
    const QString title = QStringLiteral("Convert to single crystal");
    if (!can.allowed) {
        _prompter->information(this, title, can.reason);
        return;
    }
    const QString question =
        QStringLiteral("Pattern %1 will lose its background, excluded regions and instrument line, and each phase's "
                       "profile parameters will be replaced by scale/extinction/cell parameters instead.\n\nThis can be "
                       "undone with Ctrl+Z, but there is no \"convert back\" action yet. Continue?")
            .arg(pattern);
    // No is the default button, so pressing Enter by reflex does not start a conversion that can
    // be taken back only through Undo.
    if (_prompter->question(this, title, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    _apply_core_edit_to(
        editor, QStringLiteral("Not converted"),
        [&](const QStringList& now) {
            return multi ? sc::convert_pattern_to_single_crystal(now, pattern) : sc::convert_from_powder(now, pattern);
        },
        CoreEditReport{.done_message = QStringLiteral("Pattern %1 is now single crystal").arg(pattern), .done_ms = 5000});
}

void MainWindow::convert_to_tof(const QString& document_key, int pattern)
{
    namespace tc = core::tof_conversion;
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    const QString title = QStringLiteral("Convert to TOF");
    // Asked before the question is put, so that a file that cannot become time-of-flight gets the
    // reason and not a confirmation that leads nowhere.
    const core::Capability can = tc::can_convert_to_tof(lines, pattern);
    if (!can.allowed) {
        _prompter->information(this, title, can.reason);
        return;
    }
    // Lists what is lost as well as what is kept, because the converted pattern is not ready to
    // refine: its data file and its instrument constants still have to be supplied by the user.
    const QString question =
        QStringLiteral("Pattern %1 will become time-of-flight: radiation switches to neutron (TOF has no X-ray mode), the "
                       "background and excluded regions are cleared (the x-axis changes from 2theta to microseconds), and "
                       "every phase's peak-shape numbers reset to zero - only the cell, scale factor, strain model and "
                       "preferred orientation carry over.\n\nYou will still need to point this pattern at a real TOF .dat "
                       "file and load a genuine TOF .irf for the instrument constants.\n\nThis can be undone with Ctrl+Z, "
                       "but there is no \"convert back\" action yet. Continue?")
            .arg(pattern);
    // As with the single-crystal conversion, any answer but Yes, closing the box included, leaves
    // the text alone.
    if (_prompter->question(this, title, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    _apply_core_edit_to(editor, QStringLiteral("Not converted"),
                        [&](const QStringList& now) { return tc::convert_to_tof(now, pattern); },
                        CoreEditReport{.done_message = QStringLiteral("Pattern %1 is now time-of-flight").arg(pattern), .done_ms = 5000});
}

// ---- Background and excluded regions ------------------------------------------------------------

void MainWindow::edit_background(const QString& document_key, int pattern, const QString& kind)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    const QStringList kinds = kinds_for_node(kind);
    // The tree node decides which kinds count. From a "background" node just the points table is
    // looked for; from another node the coefficient blocks are, and the window then edits the
    // first of them.
    const QList<bg::Block> blocks = blocks_of_kinds(lines, pattern, kinds);
    if (blocks.isEmpty()) {
        _status(QStringLiteral("This pattern has no background block to edit"), 4000);
        return;
    }
    BackgroundDialog dialog(lines, blocks.first(), pattern, this);
    if (prompter().exec(dialog) != QDialog::Accepted)
        return;
    // The tab may have closed while the window was open.
    editor = editor_for_key(document_key);
    if (!editor)
        return;
    // This block was located in the lines read before the window opened, so its positions belong
    // to that text; read_at_open below hands the same lines to the seam.
    const bg::Block block = blocks.first();
    _apply_core_edit_to(
        editor, QStringLiteral("Background not changed"),
        [&](const QStringList& now) {
            // Values first (they may change the row count and every index after the table),
            // then the Refine boxes on the block as it now stands.
            QStringList out = dialog.is_points() ? bg::set_points(now, block, dialog.result_points())
                                                 : bg::set_coefficients(now, block, dialog.result_coefficients());
            // Looked up again with the same pattern and kinds, because `block` still describes the
            // old table. If a table of 5 points was replaced by one of 8, the old row positions
            // would put the Refine flags on the wrong lines.
            const QList<bg::Block> again = blocks_of_kinds(out, pattern, kinds);
            // Throwing abandons the edit before it returns any lines, so the new values are not
            // left in place without their Refine flags.
            if (again.isEmpty())
                throw core::InvalidRequestError(QStringLiteral("the background block could not be found again"));
            return bg::set_refined(out, again.first(), dialog.result_refined());
        },
        CoreEditReport{.done_message = QStringLiteral("Updated the background for pattern %1").arg(pattern),
                       .done_ms = 4000,
                       .read_at_open = lines});
}

void MainWindow::update_background_count(const QString& document_key, int pattern)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    // Counts the rows really present, whatever Nba declares. The test below asks whether there is
    // a table at all, not whether the count is zero.
    const std::optional<int> count = bg::point_count(lines, pattern);
    if (!count) {
        _status(QStringLiteral("This pattern has no background points to count"), 4000);
        return;
    }
    // Written without asking whether Nba already matched: the message says what it is now.
    const QString now_message = QStringLiteral("Nba for pattern %1 is now %2").arg(pattern).arg(*count);
    // When the number was right already the text does not change, and the same message is given
    // through the unchanged branch, so the user gets an answer either way.
    _apply_core_edit_to(editor, QStringLiteral("Update Nba"),
                        [&](const QStringList& now) { return bg::set_declared_type(now, *count, pattern); },
                        CoreEditReport{.done_message = now_message,
                                       .done_ms = 5000,
                                       .unchanged_message = now_message,
                                       .unchanged_ms = 5000,
                                       .refresh_tree_when_unchanged = true});
}

void MainWindow::change_background_type(const QString& document_key, int pattern)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    // Checked for blocks of any kind, since the present type does not matter here; without one
    // there is no place for the new background to go.
    if (bg::blocks_for(lines, pattern).isEmpty()) {
        _status(QStringLiteral("Pattern %1 has no background block to change").arg(pattern), 4000);
        return;
    }
    BackgroundTypeDialog dialog(lines, pattern, this);
    if (prompter().exec(dialog) != QDialog::Accepted)
        return;
    // The tab may have closed while the window was open.
    editor = editor_for_key(document_key);
    if (!editor)
        return;
    const std::optional<int> nba = dialog.selected_nba();
    if (!nba)
        return;
    // A value of 2 or more stands for a table of points, and then the number of points is asked
    // from the window as well. Below that there is no count, and change_type receives none.
    const bool points = *nba >= 2;
    const std::optional<int> point_count = points ? std::optional<int>(dialog.result_point_count()) : std::nullopt;
    // The message describes the count when there is one, otherwise the chosen Nba. A table of 12
    // points is described as 12, even if the window's choice for "points" was 2; a choice of 0 is
    // described as 0.
    _apply_core_edit_to(editor, QStringLiteral("Background not changed"),
                        [&](const QStringList& now) { return bg::change_type(now, pattern, *nba, point_count); },
                        CoreEditReport{.done_message = QStringLiteral("Pattern %1 now uses %2 - fill in the values from the tree")
                                                           .arg(pattern)
                                                           .arg(bg::describe(point_count.value_or(*nba))),
                                       .done_ms = 8000,
                                       .read_at_open = lines});
}

void MainWindow::import_background_points(const QString& document_key, int pattern)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    // Asks for the points kind directly. A polynomial background has coefficient blocks but no
    // table to replace, so the user is sent to change the type first.
    const QList<bg::Block> tables = blocks_of_kinds(lines, pattern, {QStringLiteral("points")});
    if (tables.isEmpty()) {
        _status(QStringLiteral("This pattern's background is not a table of points - use 'Change background type...' "
                               "first"),
                6000);
        return;
    }
    const QString path = prompter().open_file(this, QStringLiteral("Background points for pattern %1").arg(pattern),
                                              folder_of(editor),
                                              QStringLiteral("Background files (*.bac *.backg *.bgr *.dat *.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    // The tab may have closed while the file chooser was open.
    editor = editor_for_key(document_key);
    if (!editor)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        _prompter->warning(this, QStringLiteral("Could not read that file"), file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll gives back whatever it got and does not signal a failure itself. Without this test a
    // read that broke off halfway would be imported as a shorter table.
    if (file.error() != QFileDevice::NoError) {
        _prompter->warning(this, QStringLiteral("Could not read that file"), file.errorString());
        return;
    }
    const QString name = QFileInfo(path).fileName();
    // Latin-1 maps each byte to a character, so decoding cannot fail on an odd byte in a heading
    // or comment; rows that are not pairs are left to the parser.
    const QList<bg::Point> points = bg::parse_points(QString::fromLatin1(bytes), 0.0);
    if (points.isEmpty()) {
        _prompter->warning(
            this, QStringLiteral("No background points in that file"),
            QStringLiteral("%1 has no rows of position and intensity in it.\n\nThis reads files of PAIRS - one line per "
                           "point, the position and then the height. Tessorak's other .bac spelling, which gives a "
                           "start/step/end header and then one intensity per line, does not say where its points are and "
                           "is not read here.")
                .arg(name));
        return;
    }
    // The message is put together before the edit. Points out of order are still imported, as read
    // and without sorting, and the warning is added so that the user can decide.
    QString message = QStringLiteral("Imported %1 background points from %2").arg(points.size()).arg(name);
    if (!bg::is_ascending(points))
        message += QStringLiteral(" - warning: their positions are not in order");
    // The whole table is replaced by the points read, so the old rows are not merged with the new
    // ones.
    const bg::Block table = tables.first();
    _apply_core_edit_to(editor, QStringLiteral("Background not changed"),
                        [&](const QStringList& now) { return bg::set_points(now, table, points); },
                        CoreEditReport{.done_message = message, .done_ms = 8000, .read_at_open = lines});
}

void MainWindow::set_background_codes(const QString& document_key, int pattern, const QString& kind, bool refine)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    const QStringList kinds = kinds_for_node(kind);
    // The number of blocks is fixed before the edit and bounds the loop. A Debye-like background
    // can have two, the coefficients and the additional ones, and a single command covers both.
    const qsizetype block_count = blocks_of_kinds(lines, pattern, kinds).size();
    if (block_count == 0) {
        _status(QStringLiteral("This pattern has no background block to change"), 4000);
        return;
    }
    // What the edit says depends on how many codes it met, known once it has run.
    CoreEditReport report{.done_ms = 5000};
    _apply_core_edit_to(
        editor, QStringLiteral("Background not changed"),
        [&](const QStringList& now) {
            QStringList out = now;
            qsizetype count = 0;
            for (qsizetype i = 0; i < block_count; ++i) {
                // Each block found again on the lines as changed so far; a later block's numbers
                // start above those the earlier one just took.
                const QList<bg::Block> blocks = blocks_of_kinds(out, pattern, kinds);
                // Guards the index in case the lines now hold fewer blocks than were counted
                // beforehand.
                if (i >= blocks.size())
                    break;
                const bg::Block& block = blocks[i];
                if (refine) {
                    // Counted before the change, on the same lines the change is made from.
                    // Afterwards the codes just set would no longer be refinable, and the count
                    // would come out as 0.
                    count += bg::refinable_positions(out, block).size();
                    out = bg::refine_all(out, block);
                } else {
                    // Here each code present is counted, whether or not it is already 0.00. With 6
                    // codes of which 2 were free, the message says 6 were fixed.
                    count += bg::code_positions(out, block).size();
                    out = bg::fix_all(out, block);
                }
            }
            report.done_message = QStringLiteral("%1 %2 background code%3 for pattern %4")
                                      .arg(refine ? QStringLiteral("Refining") : QStringLiteral("Fixed"))
                                      .arg(count)
                                      .arg(core::text::plural(count))
                                      .arg(pattern);
            // Nothing was met, so the original lines go back and the unchanged message is used.
            // For refining that means the codes are set already; for fixing it means there are
            // none.
            if (count == 0) {
                // Nothing to refine or fix: a table without codes does not gain any either.
                report.unchanged_message = refine ? QStringLiteral("Every background code for pattern %1 is already set").arg(pattern)
                                                  : QStringLiteral("This background has no refinement codes to change");
                report.unchanged_ms = 4000;
                return now;
            }
            // Codes that were all 0.00 already are still the codes fixed, and say so; the text
            // stays as it is, so no empty undo step is made.
            report.unchanged_message = report.done_message;
            report.unchanged_ms = 5000;
            return out;
        },
        report);
}

void MainWindow::edit_excluded_regions(const QString& document_key, int pattern, bool start_new)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    const QStringList lines = editor->file_lines();
    ExcludedRegionsDialog dialog(lines, pattern, this);
    // Opens the window with a new region already begun, for the command that adds one; otherwise
    // it just shows the regions the file has.
    if (start_new)
        dialog.start_new();
    if (prompter().exec(dialog) != QDialog::Accepted)
        return;
    // The tab may have closed while the window was open.
    editor = editor_for_key(document_key);
    if (!editor)
        return;
    // The window returns the complete list, and write puts it in place of the pattern's present
    // regions. A region deleted in the window is therefore missing from the list and disappears
    // from the file.
    const auto regions = dialog.result_regions();
    _apply_core_edit_to(editor, QStringLiteral("Excluded regions not changed"),
                        [&](const QStringList& now) { return ex::write(now, pattern, regions); },
                        CoreEditReport{.done_message = QStringLiteral("Updated the excluded regions for pattern %1").arg(pattern),
                                       .done_ms = 4000,
                                       .read_at_open = lines});
}

void MainWindow::update_excluded_count(const QString& document_key, int pattern)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    // The regions actually found in the text are counted, not the declared number. None found
    // gives 0, which is a valid Nex and is written like any other count.
    const int count = int(ex::read(editor->file_lines(), pattern).size());
    // Written without asking whether Nex already matched: the message says what it is now.
    const QString now_message = QStringLiteral("Nex for pattern %1 is now %2").arg(pattern).arg(count);
    _apply_core_edit_to(editor, QStringLiteral("Update Nex"),
                        [&](const QStringList& now) { return ex::set_declared_nex(now, count, pattern); },
                        CoreEditReport{.done_message = now_message,
                                       .done_ms = 5000,
                                       .unchanged_message = now_message,
                                       .unchanged_ms = 5000,
                                       .refresh_tree_when_unchanged = true});
}

} // namespace edit_orvel::ui
