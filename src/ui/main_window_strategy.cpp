// The main window's staged refinement strategy and its refinement summary window.
#include "ui/main_window.h"

#include "core/line_changes.h"
#include "core/refinement_strategy.h"
#include "core/text.h"
#include "ui/dialogs/refinement_strategy_dialog.h"
#include "ui/dialogs/refinement_summary_dialog.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace edit_orvel::ui {

namespace {

// The control file's path as the summary reads beside it, or nothing for a tab without one.
std::optional<QString> summary_path_of(const QcfEditor* editor)
{
    if (!editor || !editor->path())
        return std::nullopt;
    return editor->absolute_path().value_or(QFileInfo(*editor->path()).absoluteFilePath());
}

} // namespace

void MainWindow::edit_refinement_strategy()
{
    QcfEditor* editor = current_editor();
    if (!editor)
        return;
    const QStringList lines = core::text::split_lines(editor->file_text());
    RefinementStrategyDialog dialog(editor->path().value_or(QStringLiteral("(unsaved)")), lines, editor->refinement_strategy.get(),
                                    this);
    QPointer<QcfEditor> weak(editor);
    if (_prompter->exec(dialog) != QDialog::Accepted || !weak)
        return;
    core::refinement_strategy::Strategy result = dialog.result_strategy();
    // The strategy holds the places of the codes in the text the window showed; a text that
    // changed meanwhile takes it only where each of those lines still stands as it was.
    const QStringList now = core::text::split_lines(weak->file_text());
    if (now != lines && result.step_count() > 0) {
        const auto carried = core::refinement_strategy::carried_onto(result, core::line_changes::line_map(lines, now));
        if (!carried) {
            _prompter->warning(this, QStringLiteral("Refinement strategy"), changed_while_open(base_title(weak)));
            return;
        }
        result = *carried;
    }
    if (result.step_count() == 0)
        weak->refinement_strategy.reset();
    else
        weak->refinement_strategy = std::make_shared<core::refinement_strategy::Strategy>(std::move(result));
    _sync_strategy_indicator();
}

void MainWindow::_show_refinement_summary()
{
    const std::optional<QString> path = summary_path_of(current_editor());
    if (!path) {
        _status(QStringLiteral("Save this file first"), 4000);
        return;
    }
    const QFileInfo info(*path);
    const QDir folder = info.absoluteDir();
    if (!QFileInfo::exists(folder.filePath(info.completeBaseName() + QStringLiteral(".out")))
        && !QFileInfo::exists(folder.filePath(info.completeBaseName() + QStringLiteral(".sum")))) {
        _status(QStringLiteral("No .out/.sum output found next to this file yet - refine it first"), 5000);
        return;
    }
    auto* dialog = qobject_cast<RefinementSummaryDialog*>(_refinement_summary_dialog.data());
    if (!dialog) {
        dialog = new RefinementSummaryDialog(this);
        _refinement_summary_dialog = dialog;
    }
    dialog->set_qcf_path(path);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void MainWindow::_refresh_refinement_summary()
{
    auto* dialog = qobject_cast<RefinementSummaryDialog*>(_refinement_summary_dialog.data());
    // A hidden window reads nothing; it is pointed at the active tab when shown again.
    if (!dialog || !dialog->isVisible())
        return;
    dialog->set_qcf_path(summary_path_of(current_editor()));
}

} // namespace edit_orvel::ui
