// The one road by which a command's core edit reaches a document: run it, show its refusal, apply it, refresh.
#include "ui/main_window.h"

#include "core/errors.h"
#include "core/line_changes.h"
#include "core/links.h"
#include "core/text.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

namespace edit_orvel::ui {

QString changed_while_open(const QString& file_name)
{
    return QStringLiteral("%1 changed while this window was open, in the lines it would write. Nothing was written: open "
                          "the window again to edit the file as it is now.")
        .arg(file_name);
}

std::optional<QStringList> carried_onto(const QStringList& read, const QStringList& edited, const QStringList& now)
{
    std::optional<QStringList> carried = core::line_changes::carry_over(read, edited, now);
    if (!carried)
        return std::nullopt;
    // A fresh parameter number the edit took from the lines it read may have been given to
    // another parameter meanwhile: written as it is, it would tie the two together.
    const QMap<int, int> in_read = core::links::available_parameters(read);
    const QMap<int, int> in_now = core::links::available_parameters(now);
    const QMap<int, int> in_edited = core::links::available_parameters(edited);
    for (auto it = in_edited.cbegin(); it != in_edited.cend(); ++it)
        if (!in_read.contains(it.key()) && in_now.contains(it.key()))
            return std::nullopt;
    return carried;
}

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
    // A window's choices belong to the lines it showed: the edit is made on those, and only
    // then carried onto the tab's text when that moved on while the window was open.
    const bool moved_on = report.read_at_open && *report.read_at_open != lines;
    const QStringList& read = moved_on ? *report.read_at_open : lines;
    QStringList new_lines;
    try {
        new_lines = edit(read);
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
    // What the window asked for changes nothing in the lines it showed: nothing to carry.
    if (moved_on && new_lines == read)
        new_lines = lines;
    if (moved_on && new_lines != lines) {
        const std::optional<QStringList> carried = carried_onto(read, new_lines, lines);
        if (!carried) {
            _prompter->warning(this, title, changed_while_open(base_title(editor)));
            _refresh_tree();
            return false;
        }
        new_lines = *carried;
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
