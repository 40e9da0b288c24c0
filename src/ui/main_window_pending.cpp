// Commands of the Create and QCF menus: the shipped conversions, combining open files, the constraint editors.
#include "ui/main_window.h"

#include "core/errors.h"
#include "core/multipattern.h"
#include "core/structure.h"
#include "core/text.h"
#include "tools/conversions.h"
#include "ui/dialogs/combine_dialogs.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

namespace edit_orvel::ui {

// Hands the shipped conversions to the menus as a list of key, title and description, and joins
// open tabs into combined files. Both combine commands walk the open documents, keep the QCF ones,
// stop below two usable files and let a dialog choose among them by document key. The phase
// command then changes a tab that is already open, one copy at a time, while the pattern command
// builds its text in memory and opens a new tab at the end. The two constraint commands only
// forward to the shared editors.
const QList<ShippedConversion>& shipped_conversions()
{
    // Filled on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls get the same list.
    static const QList<ShippedConversion> conversions = [] {
        QList<ShippedConversion> out;
        for (const tools::conversions::Conversion& conversion : tools::conversions::CONVERSIONS())
            out.append({conversion.key, conversion.title, conversion.description});
        return out;
    }();
    return conversions;
}

void MainWindow::combine_multiphase()
{
    QList<MultiPhaseEntry> entries;
    for (const OpenDocument& doc : _documents.all()) {
        // A tab with a path is judged by that path alone; the treat_as_qcf flag decides only for a
        // tab that has none.
        const bool is_qcf = doc.editor->path() ? is_qcf_path(doc.editor->path()) : doc.editor->treat_as_qcf;
        if (!is_qcf)
            continue;
        MultiPhaseEntry entry{document_key(doc.editor), doc.view->tabText(doc.index), {}};
        // Counts phase sections only, from 0: a phase, another section and a second phase give
        // positions 0 and 1. The copy command below receives this number.
        int position = 0;
        for (const core::structure::Section& section : core::structure::find_sections(core::text::split_lines(doc.editor->file_text())))
            if (section.kind == QStringLiteral("phase"))
                entry.phases.append({position++, section.title});
        entries.append(entry);
    }
    if (entries.size() < 2) {
        _status(QStringLiteral("Open at least 2 .qcf files to combine phases between them"), 5000);
        return;
    }
    CombineMultiPhaseDialog dialog(entries, this);
    if (_prompter->exec(dialog) != QDialog::Accepted)
        return;
    const std::optional<MultiPhaseSelection> selection = dialog.result_selection();
    if (!selection || selection->phases.isEmpty())
        return;
    // The copy command reports a refusal itself and answers nothing: a copy counts when the
    // target's text changed.
    int copied = 0;
    for (const auto& [source_key, position] : selection->phases) {
        // Looked up by key before and after each copy, so no editor pointer is held across the
        // command.
        QcfEditor* target = editor_for_key(selection->target);
        const QString before = target ? target->file_text() : QString();
        copy_phase_between_files(source_key, position, selection->target);
        target = editor_for_key(selection->target);
        if (target && target->file_text() != before)
            ++copied;
    }
    QcfEditor* target = editor_for_key(selection->target);
    _status(QStringLiteral("Added %1 phase(s) to %2").arg(copied).arg(target ? _tab_title_of(target) : QStringLiteral("the target file")),
            6000);
}

void MainWindow::combine_into_multi_pattern()
{
    QList<MultiPatternEntry> entries;
    // Multi-pattern files are still listed in the dialog but do not count here: two of them and
    // one single-pattern file give 1, and the command stops.
    int single = 0;
    for (const OpenDocument& doc : _documents.all()) {
        const bool is_qcf = doc.editor->path() ? is_qcf_path(doc.editor->path()) : doc.editor->treat_as_qcf;
        if (!is_qcf)
            continue;
        const bool multi = core::multipattern::is_multi_pattern_layout(core::text::split_lines(doc.editor->file_text()));
        entries.append({document_key(doc.editor), doc.view->tabText(doc.index), multi});
        if (!multi)
            ++single;
    }
    if (single < 2) {
        _status(QStringLiteral("Open at least 2 single-pattern .qcf files to combine them"), 5000);
        return;
    }
    CombineMultiPatternDialog dialog(entries, this);
    if (_prompter->exec(dialog) != QDialog::Accepted)
        return;
    const std::optional<QStringList> keys = dialog.result_document_keys();
    if (!keys || keys->isEmpty())
        return;
    QStringList result;
    try {
        QcfEditor* first = editor_for_key(keys->first());
        if (!first)
            return;
        // The first chosen file becomes the multi-pattern base, and each further one has its
        // pattern 1 copied into the result so far. With keys A, B and C, A is converted, then B
        // and then C go in.
        result = core::multipattern::to_multi_pattern(core::text::split_lines(first->file_text()));
        for (qsizetype i = 1; i < keys->size(); ++i)
            if (QcfEditor* source = editor_for_key(keys->at(i)))
                result = core::multipattern::copy_pattern_into(core::text::split_lines(source->file_text()), 1, result);
    } catch (const core::FormatError& refusal) {
        // Nothing is opened and no file changes.
        _prompter->warning(this, QStringLiteral("Could not combine the files"), refusal.message());
        return;
    }
    // Reached only once the whole text is built, so a refusal leaves no empty tab behind.
    QcfEditor* editor = new_file();
    editor->setPlainText(core::text::join_lines(result));
    // Set after the text goes in: the combined file exists nowhere on disk yet, and the tab has to
    // count as unsaved.
    editor->document()->setModified(true);
    _update_tab_title(editor);
    _status(QStringLiteral("Combined %1 patterns into a new multi-pattern file").arg(keys->size()), 6000);
    _refresh_tree();
}

void MainWindow::_edit_restraints_of_current()
{
    edit_restraints();
}

void MainWindow::_edit_box_limits_of_current()
{
    edit_box_limits();
}

} // namespace edit_orvel::ui
