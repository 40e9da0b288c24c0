// The main window's sequential refinement: the set-up, the series' window and its end.
#include "ui/main_window.h"

#include "core/sequential_refinement.h"
#include "core/text.h"
#include "tools/runner.h"
#include "ui/dialogs/sequential_dialog.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"
#include "ui/run/refine_run.h"
#include "ui/run/sequential_progress_dialog.h"

#include <QAction>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <limits>

namespace edit_orvel::ui {

namespace seq = core::sequential_refinement;
namespace runner = tools::runner;

void MainWindow::sequential_refinement()
{
    QcfEditor* editor = current_editor();
    if (!editor)
        return;
    // One program writing the file at a time: no series beside a refinement window or
    // another series.
    if (_sequential_window && !_sequential_window->ended()) {
        _prompter->information(this, QStringLiteral("Sequential refinement"), QStringLiteral("A sequential refinement is already running."));
        return;
    }
    if (refinement_window() || !refine_action->isEnabled()) {
        _prompter->information(this, QStringLiteral("Sequential refinement"),
                               QStringLiteral("A refinement window is still open. Answer it (Accept or Discard) before starting a sequential refinement."));
        return;
    }
    QPointer<QcfEditor> weak(editor);
    _ensure_prf_output(editor);
    // The program is looked for once the series is set up, as before a run.
    const std::optional<run::RunStart> prepared = _prepare_run(editor, false);
    if (!prepared)
        return;
    const QString path = prepared->path;
    const QString stem = QFileInfo(path).completeBaseName();

    const int strategy_steps = editor->refinement_strategy ? editor->refinement_strategy->step_count() : 0;
    SequentialRefinementDialog dialog(path, this, strategy_steps);
    dialog.set_folder_picker([this](const QString& title, const QString& start) {
        FileRequest request;
        request.mode = FileRequest::Mode::folder;
        request.title = title;
        request.directory = start;
        return _prompter->files(this, request).value(0);
    });
    if (_prompter->exec(dialog) != QDialog::Accepted || !weak)
        return;
    const seq::SequentialConfig config = dialog.result_config();

    const QStringList files = seq::list_files(config.folder, config.data_code, config.extension, config.n1, config.n2);
    if (files.isEmpty()) {
        _prompter->warning(this, QStringLiteral("No data files found"),
                           QStringLiteral("No \"%1*.%2\" files were found numbered between %3 and %4 in that folder.")
                               .arg(config.data_code, seq::normalised_extension(config.extension))
                               .arg(config.n1)
                               .arg(config.n2));
        return;
    }

    const std::optional<QString> found = _find_refinement_program();
    if (!found)
        return;
    const QString executable = *found;

    SequentialRefinementProgressDialog* window = nullptr;
    const qsizetype count = files.size();
    if (editor->refinement_strategy && editor->refinement_strategy->step_count() > 0) {
        // A copy: editing the tab's strategy during the series changes nothing of it.
        auto strategy = std::make_shared<const core::refinement_strategy::Strategy>(*editor->refinement_strategy);
        _unwatch(path, editor);
        _hold_outside_changes(path);
        const qsizetype runs = std::max<qsizetype>(1, count * strategy->step_count());
        const int timeout = int(std::min<qsizetype>(qsizetype(refine_timeout_seconds) * runs, std::numeric_limits<int>::max()));
        window = new SequentialRefinementProgressDialog(stem, files, executable, std::nullopt, config.folder, timeout, this, strategy);
    } else {
        // The series starts afresh from this file: the flag is set on the tab, one undo step,
        // and saved, since the program reads the file on disk.
        const bool freshened = _apply_core_edit_to(editor, QStringLiteral("Sequential refinement"), &seq::set_fresh_seq,
                                                   CoreEditReport{.unchanged_message = QString()});
        if (freshened && !_write(editor, path))
            return;
        _unwatch(path, editor);
        _hold_outside_changes(path);
        const QStringList args =
            seq::build_args(stem, config.data_code, config.extension, config.n1, config.n2,
                            seq::SaveFlags{config.save_prf, config.save_hkl, config.save_extra, config.save_dis, config.save_calc});
        const qsizetype runs = std::max<qsizetype>(1, count);
        const int timeout = int(std::min<qsizetype>(qsizetype(refine_timeout_seconds) * runs, std::numeric_limits<int>::max()));
        window = new SequentialRefinementProgressDialog(stem, files, executable, args, config.folder, timeout, this);
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &SequentialRefinementProgressDialog::run_finished, this,
            [this, weak, path] { _on_sequential_refinement_finished(weak, path); });
    _sequential_window = window;
    refine_action->setEnabled(false);
    sequential_refinement_action->setEnabled(false);
    window->show();
    window->start();
}

SequentialRefinementProgressDialog* MainWindow::sequential_window() const
{
    return _sequential_window;
}

void MainWindow::_on_sequential_refinement_finished(QPointer<QcfEditor> editor, const QString& path)
{
    refine_action->setEnabled(true);
    sequential_refinement_action->setEnabled(true);
    _watch(path);
    // Every other tab on the file looks at what the series left, once it has been taken in.
    const auto release = qScopeGuard([this, path, editor] { _release_outside_changes(path, editor); });
    if (!editor || !_owning_tabs(editor))
        return;
    if (editor->document()->isModified()) {
        // Edits made during the series: loading the result would drop them for good.
        const auto answer = _prompter->question(
            this, QStringLiteral("Sequential refinement"),
            QStringLiteral("%1 has changes made while the sequential refinement ran. Loading the refined file into the tab takes their place; one Undo there brings them back, unsaved.\n\n"
                           "Load the refined file anyway? No keeps your changes in the tab and the refined file on disk.")
                .arg(QFileInfo(path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    _reload_from_disk(editor, path);
}

} // namespace edit_orvel::ui
