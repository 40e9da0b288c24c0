// The one road by which a command's core edit reaches a document: run it, show its refusal, apply it, refresh.
#include "ui/main_window.h"

#include "core/errors.h"
#include "core/text.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

namespace edit_orvel::ui {

bool MainWindow::apply_core_edit(const QString& title, const CoreEdit& edit, const QString& done_message)
{
    return _apply_core_edit_to(current_editor(), title, edit, done_message);
}

bool MainWindow::apply_core_edit_on(const QString& document_key, const QString& title, const CoreEdit& edit,
                                    const QString& done_message)
{
    return _apply_core_edit_to(editor_for_key(document_key), title, edit, done_message);
}

bool MainWindow::_apply_core_edit_to(QcfEditor* editor, const QString& title, const CoreEdit& edit, const QString& done_message)
{
    return _apply_core_edit_to(editor, title, edit, CoreEditReport{.done_message = done_message});
}

bool MainWindow::_apply_core_edit_to(QcfEditor* editor, const QString& title, const CoreEdit& edit, const CoreEditReport& report)
{
    if (!editor || !edit)
        return false;
    const QStringList lines = core::text::split_lines(editor->file_text());
    QStringList new_lines;
    try {
        new_lines = edit(lines);
    } catch (const core::FormatError& refusal) {
        // The format layer refuses what it cannot place; the text stays as it was.
        if (report.refusal_prefix)
            _status(*report.refusal_prefix + refusal.message(), report.refusal_ms);
        else
            _prompter->warning(this, title, refusal.message());
        if (report.refresh_tree_on_refusal)
            _refresh_tree();
        return false;
    }
    if (new_lines == lines) {
        const QString said = report.unchanged_message.value_or(QStringLiteral("Nothing to change"));
        if (!said.isEmpty())
            _status(said, report.unchanged_ms);
        if (report.refresh_tree_when_unchanged)
            _refresh_tree();
        return false;
    }
    _replace_text(editor, new_lines);
    _refresh_tree();
    // The history panel is not refreshed: it shows the archive on disk, which an edit does not
    // change, and re-reads the archive folder each time it is pointed at a file.
    if (editor == current_editor())
        _refresh_prf_panel();
    if (!report.done_message.isEmpty())
        _status(report.done_message, report.done_ms);
    return true;
}

} // namespace edit_orvel::ui
