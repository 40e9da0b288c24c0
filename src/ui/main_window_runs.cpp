// The main window's refinement runs: the run command and its progress window, the run's
// own Accept and Discard, the check of a file on a throw-away copy and the stuck-run kill.
#include "ui/main_window.h"

#include "core/errors.h"
#include "core/file_write.h"
#include "core/global_commands.h"
#include "core/history.h"
#include "core/patterns.h"
#include "core/prf_plot.h"
#include "core/prf_output.h"
#include "core/refine_console.h"
#include "core/refinement_strategy.h"
#include "core/simulated_annealing.h"
#include "core/single_crystal.h"
#include "core/statistics.h"
#include "core/text.h"
#include "tools/runner.h"
#include "ui/dialogs/check_result_dialog.h"
#include "ui/panels/prf_panel.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"
#include "ui/run/refine_run.h"
#include "ui/run/refine_thread.h"
#include "ui/run/refinement_progress_panel.h"
#include "ui/run/sequential_progress_dialog.h"
#include "ui/widgets/panel_kit.h"

#include <QAction>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>
#include <cmath>

namespace edit_orvel::ui {

namespace rt = core::refine_thresholds;
namespace st = core::statistics;
namespace runner = tools::runner;

namespace {

const QString NOT_FOUND_TEXT = QStringLiteral("Could not find 'tsk9' on this computer.");
const QString DATA_GONE_TEXT = QStringLiteral("This .qcf no longer says which data file to refine against.");

// The control file as the run control reads it: UTF-8, undecodable bytes replaced.
std::optional<QStringList> read_control_lines(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    return core::text::split_any_line_end(QString::fromUtf8(file.readAll()));
}

std::optional<QByteArray> read_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The file holds the new bytes whole, or the old ones after a failure.
bool write_bytes(const QString& path, const QByteArray& bytes, QString* error)
{
    try {
        core::file_write::replace_file(path, bytes);
        return true;
    } catch (const core::file_write::WriteError& e) {
        *error = e.message();
        return false;
    }
}

// UTF-8, the lines joined with the platform's line ending.
QByteArray control_bytes(const QStringList& lines)
{
#ifdef Q_OS_WIN
    return lines.join(QStringLiteral("\r\n")).toUtf8();
#else
    return lines.join(QLatin1Char('\n')).toUtf8();
#endif
}

std::optional<int> cycle_limit(const QStringList& lines, bool annealing)
{
    return annealing ? core::simulated_annealing::declared_numtemps(lines) : core::global_commands::declared_ncy(lines);
}

QString base_name(const QString& path)
{
    return QFileInfo(path).fileName();
}

// The throw-away copy of a check: "<stem>__check.qcf", else "<stem>__check2.qcf", ...
QString check_copy_path(const QString& path)
{
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    const QString stem = info.completeBaseName() + QStringLiteral("__check");
    QString candidate = folder.filePath(stem + QStringLiteral(".qcf"));
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder.filePath(QStringLiteral("%1%2.qcf").arg(stem).arg(n));
    return candidate;
}

} // namespace

// --- Run Tessorak ---------------------------------------------------------------------

run::DataFileLookup MainWindow::_data_file_to_refine_against(const QStringList& lines, const QString& path)
{
    // Tessorak reads the data file of every pattern it refines from the file's own list, not
    // only the one it is handed: a run with any of them missing would stop or refine less.
    if (const QList<core::patterns::MissingDataFile> missing = core::patterns::missing_data_files(lines, path); !missing.isEmpty()) {
        QStringList rows;
        for (const core::patterns::MissingDataFile& m : missing)
            rows << (m.declared.isEmpty() ? QStringLiteral("Pattern %1: no data file named").arg(m.pattern)
                                          : QStringLiteral("Pattern %1: '%2'").arg(m.pattern).arg(m.declared));
        _prompter->warning(this, QStringLiteral("No data file for this refinement"),
                           QStringLiteral("Tessorak reads the data file of every refined pattern, and these are not next to this .qcf:\n\n")
                               + rows.join(QLatin1Char('\n'))
                               + QStringLiteral("\n\nSet a pattern's data file from the tree (right-click the pattern under Experiments and "
                                                "choose 'Set data file...'), or exclude the pattern with its NPATT flag."));
        return run::DataFileLookup{true, std::nullopt};
    }
    if (const std::optional<QString> found = core::patterns::resolve_data_file(lines, path))
        return run::DataFileLookup{false, found};
    if (core::patterns::is_pattern_calculation(lines))
        return run::DataFileLookup{false, std::nullopt};
    const QString declared = core::patterns::declared_data_file(lines);
    const QString text =
        declared.isEmpty()
            ? QStringLiteral("This .qcf does not say which data file to refine against, and there is none beside it with a matching name.\n\n"
                             "Add one from the tree: right-click the pattern under Experiments and choose 'Set data file...'.")
            : QStringLiteral("This .qcf says its data file is '%1', but there is no such file next to it.").arg(declared);
    _prompter->warning(this, QStringLiteral("No data file for this refinement"), text);
    return run::DataFileLookup{true, std::nullopt};
}

bool MainWindow::_ensure_prf_output(QcfEditor* editor)
{
    // One undo step like every other edit, so the fix can be taken back; a file that already
    // writes a readable pattern says nothing.
    return _apply_core_edit_to(editor, QStringLiteral("Run Tessorak"),
                               [](const QStringList& lines) { return core::prf_output::ensure_readable_prf(lines).first; },
                               CoreEditReport{.done_message = QStringLiteral("Set Prf to 3 so Tessorak writes a pattern this editor can draw."),
                                              .done_ms = 6000,
                                              .unchanged_message = QString()});
}

std::optional<QString> MainWindow::_find_refinement_program()
{
    const std::optional<QString> executable = runner::find_tool(QStringLiteral("tsk9"), tessorak_roots());
    if (!executable)
        _prompter->warning(this, QStringLiteral("Tessorak not found"),
                           NOT_FOUND_TEXT + QStringLiteral("\n\nSet your Tessorak installation folder from QCF > Locate Tessorak installation..., "
                                                           "or make sure Tessorak is on your PATH."));
    return executable;
}

std::optional<run::RunStart> MainWindow::_prepare_run(QcfEditor* editor, bool find_program)
{
    QPointer<QcfEditor> weak(editor);
    if (!editor->path() || editor->document()->isModified()) {
        if (!save_current() || !weak || !weak->path() || weak->document()->isModified())
            return std::nullopt;
    }
    const QString path = editor->absolute_path().value_or(QFileInfo(*editor->path()).absoluteFilePath());
    if (!find_program)
        return run::RunStart{path, QString()};
    const std::optional<QString> executable = _find_refinement_program();
    if (!executable)
        return std::nullopt;
    return run::RunStart{path, *executable};
}

bool MainWindow::_may_start_run(QcfEditor* editor)
{
    // A run that cannot start leaves the tab and its file as they were: the program and the
    // data file are looked for before the output-format fix and the save before the run. (An
    // untitled tab has no folder to look in until it is saved.)
    if (!editor->path())
        return true;
    if (!_find_refinement_program())
        return false;
    const QString path = editor->absolute_path().value_or(QFileInfo(*editor->path()).absoluteFilePath());
    return !_data_file_to_refine_against(core::text::split_lines(editor->file_text()), path).missing;
}

bool MainWindow::_run_result_on_disk(const std::shared_ptr<run::RefineRun>& job)
{
    if (!job->result_digest)
        return true;
    const std::optional<QByteArray> now = read_bytes(job->path);
    if (now && content_digest(*now) == *job->result_digest)
        return true;
    // Another program (another editor, most likely) wrote the file after the run ended:
    // what it holds is no result of this run, to load or to archive.
    job->result_gone = true;
    _prompter->warning(this, QStringLiteral("Accept refinement"),
                       QStringLiteral("%1 changed on disk after Tessorak finished, so it no longer holds this run's result.\n\n"
                                      "Nothing was archived, and the tab keeps its text.")
                           .arg(base_name(job->path)));
    return false;
}

RefinementProgressPanel* MainWindow::refinement_window() const
{
    return _refine_run && !_refine_run->closed ? _refine_run->window.data() : nullptr;
}

void MainWindow::show_run_window()
{
    QWidget* shown = nullptr;
    if (SequentialRefinementProgressDialog* series = sequential_window(); series && series->isVisible())
        shown = series;
    else if (RefinementProgressPanel* run = refinement_window())
        shown = run;
    if (!shown) {
        _status(QStringLiteral("No refinement window is open."), 3000);
        return;
    }
    if (shown->isMinimized())
        shown->showNormal();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void MainWindow::refine_current()
{
    QcfEditor* editor = current_editor();
    if (!editor)
        return;
    QPointer<QcfEditor> weak(editor);
    if (!_may_start_run(editor))
        return;
    _ensure_prf_output(editor);
    const std::optional<run::RunStart> prepared = _prepare_run(editor);
    if (!prepared)
        return;
    const QString path = prepared->path;
    const std::optional<QString> executable = prepared->executable;
    const QStringList lines = core::text::split_lines(editor->file_text());
    const run::DataFileLookup lookup = _data_file_to_refine_against(lines, path);
    if (lookup.missing)
        return;

    auto job = std::make_shared<run::RefineRun>();
    job->editor = editor;
    job->path = path;
    job->executable = *executable;
    job->data_file = lookup.path;
    job->before = st::read(lines);
    job->original_bytes = read_bytes(path);
    job->pattern_stamps_before = _pattern_file_stamps(path);
    if (editor->refinement_strategy && editor->refinement_strategy->step_count() > 0) {
        job->strategy = editor->refinement_strategy;
        QString error;
        try {
            job->strategy_origin =
                std::make_shared<const core::refinement_strategy::StepOrigin>(core::refinement_strategy::origin_of(lines, *job->strategy));
            if (!write_bytes(path, control_bytes(core::refinement_strategy::apply_step(lines, *job->strategy, 0, *job->strategy_origin)),
                             &error)) {
                _prompter->warning(this, QStringLiteral("Could not start the strategy"), error);
                return;
            }
        } catch (const core::FormatError& refusal) {
            _prompter->warning(this, QStringLiteral("Could not start the strategy"), refusal.message());
            return;
        }
    }
    _unwatch(path, editor);
    // Another tab on the file keeps the watch: what the run writes reaches it once, at the end.
    _hold_outside_changes(path);
    refine_action->setEnabled(false);

    const bool annealing = core::single_crystal::read_cry(lines) == 3;
    const bool calculation = core::patterns::is_pattern_calculation(lines);
    auto* window = new RefinementProgressPanel(base_name(path), _load_refine_thresholds(), cycle_limit(lines, annealing), nullptr,
                                               calculation, annealing);
    window->set_output_folder(QFileInfo(path).absolutePath());
    window->set_qcf_lines_provider([path]() -> std::optional<QStringList> {
        QString error;
        return read_control_lines(path, &error);
    });
    window->set_dialog_runner([this](QDialog& dialog) { return _prompter->exec(dialog); });
    // Asked while the window is still open, so that No goes back to it with Discard and Run
    // again still there, not on to a result left on disk unarchived.
    std::weak_ptr<run::RefineRun> asked(job);
    window->set_accept_check([this, weak, path, asked] {
        const auto j = asked.lock();
        // A result another program has overwritten since closes the window with nothing
        // loaded or archived.
        if (j && !_run_result_on_disk(j))
            return true;
        if (!weak || !weak->document()->isModified())
            return true;
        // Edits made while the program ran, or after it finished: loading the result would
        // drop them; the reload is one undo step all the same.
        const QString when = j && !j->edited_during_run ? QStringLiteral("after Tessorak finished") : QStringLiteral("while Tessorak ran");
        const auto answer = _prompter->question(
            this, QStringLiteral("Accept refinement"),
            QStringLiteral("%1 has changes made %2. Accepting loads the refined file into the tab; one Undo there brings those changes back, unsaved.\n\n"
                           "Load the refined file anyway? No keeps your changes in the tab and the refined file on disk.")
                .arg(base_name(path), when),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        return answer == QMessageBox::Yes;
    });
    if (job->strategy)
        window->set_step_progress(1, job->strategy->step_count());
    job->window = window;

    auto* dock = new RefinementDock(window->windowTitle(), window, this);
    dock->setObjectName(QStringLiteral("refine_dock"));
    addDockWidget(Qt::RightDockWidgetArea, dock);
    _fit_with_minimize_button(dock, window->windowTitle());
    dock->resize(panel::opening_size(820, 760));
    dock->setFloating(true);
    dock->show();
    // Within the screen, however small it is or however large its texts.
    panel::fit_into_screen(dock);

    std::weak_ptr<run::RefineRun> held(job);
    connect(window, &RefinementProgressPanel::cancel_requested, this, &MainWindow::_cancel_refinement);
    connect(window, &RefinementProgressPanel::run_requested, this, [this, held] {
        if (auto j = held.lock())
            _rerun_refinement(j);
    });
    connect(window, &RefinementProgressPanel::reset_chi2_requested, this, [this, held] {
        if (auto j = held.lock())
            _reset_chi2_and_rerun(j);
    });
    // The run lives as long as its window: the window's signals hold it.
    connect(window, &RefinementProgressPanel::closed, this, [this, job](bool accepted) { _on_refine_dialog_closed(job, accepted); });
    _refine_run = job;
    _launch_refinement(job);
}

void MainWindow::_launch_refinement(const std::shared_ptr<run::RefineRun>& job)
{
    auto* worker = new run::RefineThread(job->executable, job->path, refine_timeout_seconds, this, job->data_file);
    if (job->window)
        connect(worker, &run::RefineThread::line_received, job->window.data(), &RefinementProgressPanel::append_line);
    std::weak_ptr<run::RefineRun> held(job);
    connect(worker, &run::RefineThread::finished_with, this, [this, held, worker](const run::RunEnd& end) {
        if (auto j = held.lock())
            _on_refine_finished(j, worker, end);
        worker->deleteLater();
    });
    job->worker = worker;
    job->result_digest.reset();
    job->result_gone = false;
    _refine_run = job;
    worker->start();
}

void MainWindow::_cancel_refinement()
{
    if (_refine_run && _refine_run->worker)
        _refine_run->worker->cancel();
}

void MainWindow::_on_refine_finished(const std::shared_ptr<run::RefineRun>& job, run::RefineThread* worker, const run::RunEnd& end)
{
    if (job->closed || job->worker != worker || !job->window)
        return;
    RefinementProgressPanel* window = job->window;
    // A run that failed or was cancelled leaves the control file as it was before it; the
    // answer is whether the file had changed and was put back.
    auto restore = [&] {
        if (!job->original_bytes)
            return false;
        const std::optional<QByteArray> now = read_bytes(job->path);
        QString error;
        return now != job->original_bytes && write_bytes(job->path, *job->original_bytes, &error);
    };
    // A stop the user asked for is no failure: its signal is no exit code of the program.
    if (end.cancelled && (!end.result || end.result->returncode != 0)) {
        window->mark_cancelled(restore());
        return;
    }
    if (!end.result) {
        window->mark_failed(QStringLiteral("Could not run Tessorak: %1").arg(end.error), restore());
        return;
    }
    if (end.result->returncode != 0) {
        const bool restored = restore();
        // The output is in the transcript already, streamed as it came: it is not repeated,
        // and the exit code comes last, where the eye and Ctrl+End land.
        QString message = QStringLiteral("tsk9 exited with code %1.").arg(end.result->returncode);
        if (!window->has_output()) {
            const QString output = (end.result->stdout_text + end.result->stderr_text).trimmed();
            message.prepend((output.isEmpty() ? QStringLiteral("(no output)") : output) + QStringLiteral("\n\n"));
        }
        window->mark_failed(message, restored);
        return;
    }
    if (job->strategy && job->step < job->strategy->step_count() - 1) {
        _advance_strategy_step(job, job->step + 1);
        return;
    }
    QString error;
    const std::optional<QStringList> lines = read_control_lines(job->path, &error);
    if (!lines) {
        window->mark_failed(QStringLiteral("Could not read the refined file: %1").arg(error));
        return;
    }
    if (const std::optional<QByteArray> left = read_bytes(job->path))
        job->result_digest = content_digest(*left);
    const st::Statistics after = st::read(*lines);
    job->edited_during_run = job->editor && job->editor->document()->isModified();
    if (job->editor) {
        // Figures the tab has seen: the same file saved again by another program later is no
        // refinement made outside the editor.
        job->editor->note_known_statistics(job->before);
        job->editor->note_known_statistics(after);
    }
    window->mark_finished(job->before, after, job->edited_during_run);
    if (const auto outcome = window->outcome(); outcome && outcome->parameters_not_saved)
        job->result_elsewhere = outcome->saved_extension.value_or(QStringLiteral("NEW"));
    show_pattern_for(job->path);
}

bool MainWindow::_fill_next_run(run::RefineRun& job, const QStringList& lines)
{
    const std::optional<QString> executable = runner::find_tool(QStringLiteral("tsk9"), tessorak_roots());
    if (!executable) {
        job.window->mark_failed(NOT_FOUND_TEXT);
        return false;
    }
    const std::optional<QString> found = core::patterns::resolve_data_file(lines, job.path);
    if (!found && !core::patterns::is_pattern_calculation(lines)) {
        job.window->mark_failed(DATA_GONE_TEXT);
        return false;
    }
    job.executable = *executable;
    job.data_file = found;
    job.before = st::read(lines);
    return true;
}

void MainWindow::_advance_strategy_step(const std::shared_ptr<run::RefineRun>& job, int step)
{
    RefinementProgressPanel* window = job->window;
    if (!window)
        return;
    QString error;
    const std::optional<QStringList> lines = read_control_lines(job->path, &error);
    if (!lines) {
        window->mark_failed(QStringLiteral("Could not read the refined file: %1").arg(error));
        return;
    }
    QStringList next;
    try {
        next = job->strategy_origin ? core::refinement_strategy::apply_step(*lines, *job->strategy, step, *job->strategy_origin)
                                    : core::refinement_strategy::apply_step(*lines, *job->strategy, step);
    } catch (const core::FormatError& refusal) {
        window->mark_failed(QStringLiteral("Could not write the next step: %1").arg(refusal.message()));
        return;
    }
    if (!write_bytes(job->path, control_bytes(next), &error)) {
        window->mark_failed(QStringLiteral("Could not write the next step: %1").arg(error));
        return;
    }
    if (!_fill_next_run(*job, next))
        return;
    job->step = step;
    window->set_step_progress(step + 1, job->strategy->step_count());
    window->reset_for_new_run(cycle_limit(next, window->annealing()));
    _launch_refinement(job);
}

void MainWindow::_rerun_refinement(const std::shared_ptr<run::RefineRun>& job)
{
    RefinementProgressPanel* window = job->window;
    QcfEditor* editor = job->editor;
    if (!window || job->closed)
        return;
    if (!editor) {
        window->mark_failed(QStringLiteral("The tab of %1 was closed, so there is nothing to run again.").arg(base_name(job->path)));
        return;
    }
    if (editor->document()->isModified()) {
        if (!_write_over_result(editor, job->path))
            return;
        _status(QStringLiteral("Refining your edited %1").arg(base_name(job->path)), 4000);
    } else if (window->accept_button->isEnabled() && !job->result_elsewhere) {
        // The result goes on from where the last run left it, when the file still holds it.
        if (!_run_result_on_disk(job)) {
            job->result_gone = false;
            return;
        }
        _accept_refined_file(editor, job->path);
    } else {
        // A failed, cancelled or singular run has nothing to keep: the new run starts from
        // the tab's own text, never from what such a run may have left on disk.
        if (!_write_over_result(editor, job->path))
            return;
    }
    if (!job->window || !job->editor)
        return;
    if (_ensure_prf_output(editor) && !_write_over_result(editor, job->path))
        return;
    _unwatch(job->path, editor);
    const QStringList lines = core::text::split_lines(editor->file_text());
    if (!_fill_next_run(*job, lines))
        return;
    job->strategy.reset();
    job->strategy_origin.reset();
    job->step = 0;
    job->original_bytes = read_bytes(job->path);
    job->pattern_stamps_before = _pattern_file_stamps(job->path);
    job->result_elsewhere.reset();
    window->reset_for_new_run(cycle_limit(lines, window->annealing()));
    _launch_refinement(job);
}

void MainWindow::_reset_chi2_and_rerun(const std::shared_ptr<run::RefineRun>& job)
{
    // A file without a stored Chi2 reruns as it is, without a word.
    _apply_core_edit_to(job->editor, QStringLiteral("Reset Chi2"), &st::clear_global_chi2,
                        CoreEditReport{.done_message = QStringLiteral("Removed the stored Chi2 from %1").arg(base_name(job->path)),
                                       .done_ms = 4000,
                                       .unchanged_message = QString()});
    _rerun_refinement(job);
}

void MainWindow::_on_refine_dialog_closed(const std::shared_ptr<run::RefineRun>& job, bool accepted)
{
    if (job->closed)
        return;
    job->closed = true;
    if (run::RefineThread* worker = job->worker; worker && !worker->has_ended()) {
        // Closed while the child runs: it is ended and waited for before anything writes
        // the file, so that the program and the editor never write it at once.
        worker->disconnect(this);
        if (job->window)
            worker->disconnect(job->window);
        worker->cancel();
        if (!worker->wait(5000)) {
            worker->kill();
            worker->wait();
        }
        worker->deleteLater();
        accepted = false;
    }
    refine_action->setEnabled(true);
    if (job->window && job->window->thresholds())
        _save_refine_thresholds(*job->window->thresholds());
    // A tab closed during the run (at quit, or with Discard) is gone even while its widget
    // waits to be deleted: its text, discarded edits and all, is never written back.
    QcfEditor* tab = job->editor && _owning_tabs(job->editor) ? job->editor.data() : nullptr;
    if (accepted && job->result_gone) {
        // Nothing to take: the file holds another program's write, which every tab on it
        // hears of as an outside change.
        _watch(job->path);
        _release_outside_changes(job->path, nullptr, false);
        return;
    }
    if (accepted && job->result_elsewhere) {
        _take_result_from(tab, job->path, *job->result_elsewhere);
    } else if (accepted) {
        _accept_refined_file(tab, job->path);
    } else if (tab) {
        // The pattern files the run wrote belong to no state of the file any more: the
        // dock shows what the restored file has, its raw data where nothing else is left.
        QHash<QString, QString> rewritten;
        const QHash<QString, QString> now = _pattern_file_stamps(job->path);
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (job->pattern_stamps_before.value(it.key()) != it.value())
                rewritten.insert(it.key(), it.value());
        if (prf_panel && !rewritten.isEmpty())
            prf_panel->disown(rewritten);
        _discard_refined_file(tab, job->path);
        if (!rewritten.isEmpty() && tab == current_editor())
            _refresh_prf_panel();
    } else if (job->original_bytes) {
        // The tab is gone: what the file held before the run is put back.
        QString error;
        if (read_bytes(job->path) != job->original_bytes && !write_bytes(job->path, *job->original_bytes, &error))
            _prompter->warning(this, QStringLiteral("Could not save file"), QStringLiteral("%1:\n%2").arg(job->path, error));
    }
    _release_outside_changes(job->path, tab);
}

void MainWindow::_accept_refined_file(QcfEditor* editor, const QString& path)
{
    if (editor)
        _reload_from_disk(editor, path);
    if (const std::optional<int> state = _archive_state(editor, path))
        _status(QStringLiteral("Archived refinement state %1 of %2").arg(*state).arg(base_name(path)), 4000);
}

std::optional<int> MainWindow::_archive_state(QcfEditor* editor, const QString& path)
{
    // Watched again before archiving: an archive that fails must not leave the file
    // unwatched, or the next outside change would go unnoticed.
    _watch(path);
    core::history::Entry entry;
    try {
        entry = core::history::archive(path);
    } catch (const core::FormatError& failure) {
        _prompter->warning(this, QStringLiteral("Could not archive this state"), failure.message());
        return std::nullopt;
    }
    if (editor && editor == current_editor())
        _refresh_history_panel();
    return entry.number;
}

QHash<QString, QString> MainWindow::_pattern_file_stamps(const QString& qcf_path)
{
    QHash<QString, QString> stamps;
    for (const auto& [number, prf] : core::prf_plot::prf_files_beside(qcf_path))
        stamps.insert(prf, file_stamp(prf));
    return stamps;
}

void MainWindow::_take_result_from(QcfEditor* editor, const QString& path, const QString& extension)
{
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    std::optional<QString> found;
    for (const QString& suffix : {extension, extension.toLower(), extension.toUpper()}) {
        const QString candidate = folder.filePath(info.completeBaseName() + QLatin1Char('.') + suffix);
        if (QFileInfo(candidate).isFile()) {
            found = candidate;
            break;
        }
    }
    QString error;
    const std::optional<QString> text = found ? read_document_file(*found, &error) : std::nullopt;
    if (!editor || !text) {
        // Nothing to take: the control file stays as the program left it, which is as it was.
        _watch(path);
        if (editor)
            _prompter->warning(this, QStringLiteral("Could not take the refined result"),
                               found ? QStringLiteral("%1:\n%2").arg(*found, error)
                                     : QStringLiteral("Tessorak's file of extension .%1 beside %2 was not found; the file is kept as it is.")
                                           .arg(extension, info.fileName()));
        return;
    }
    // One undo step: Undo in the tab gives back the file as it was before the run.
    _replace_text(editor, core::text::split_lines(*text));
    _update_tab_title(editor);
    _refresh_tree();
    // Taking it is the answer to the run: the run's hold on the file does not stop the write.
    if (!_write_over_result(editor, path)) {
        _watch(path);
        return;
    }
    const std::optional<int> state = _archive_state(editor, path);
    if (!state)
        return;
    _status(QStringLiteral("Took the refined result from %1 and archived it as state %2 of %3")
                .arg(QFileInfo(*found).fileName())
                .arg(*state)
                .arg(base_name(path)),
            6000);
}

void MainWindow::_discard_refined_file(QcfEditor* editor, const QString& path)
{
    if (!editor)
        return;
    if (_write_over_result(editor, path))
        _status(QStringLiteral("Discarded refinement result for %1").arg(base_name(path)), 4000);
}

rt::Thresholds MainWindow::_load_refine_thresholds() const
{
    rt::Thresholds out;
    for (const auto& [key, fallback] : rt::DEFAULT_THRESHOLDS()) {
        rt::Threshold threshold = fallback;
        bool ok = false;
        const double green = settings->value(QStringLiteral("refine/%1_green").arg(key)).toDouble(&ok);
        if (ok && std::isfinite(green))
            threshold.green_at = green;
        if (fallback.ideal) {
            const double ideal = settings->value(QStringLiteral("refine/%1_ideal").arg(key)).toDouble(&ok);
            if (ok && std::isfinite(ideal))
                threshold.ideal = ideal;
        }
        out.insert(key, threshold);
    }
    return out;
}

void MainWindow::_save_refine_thresholds(const rt::Thresholds& thresholds)
{
    for (auto it = thresholds.cbegin(); it != thresholds.cend(); ++it) {
        settings->setValue(QStringLiteral("refine/%1_green").arg(it.key()), it->green_at);
        if (it->ideal)
            settings->setValue(QStringLiteral("refine/%1_ideal").arg(it.key()), *it->ideal);
    }
}

void MainWindow::_end_runs_on_close()
{
    if (_refine_run && !_refine_run->closed && _refine_run->window)
        _refine_run->window->reject();
    if (_check_worker && !_check_worker->has_ended()) {
        run::RefineThread* worker = _check_worker;
        worker->disconnect(this);
        worker->kill();
        worker->wait();
        const QString copy = worker->qcf_path;
        delete worker;
        _cleanup_check_files(copy);
    }
}

// --- Check this file and Kill tsk9 -----------------------------------------------------

void MainWindow::_check_current_file()
{
    QcfEditor* editor = current_editor();
    if (!editor || !_may_start_run(editor))
        return;
    const std::optional<run::RunStart> prepared = _prepare_run(editor);
    if (!prepared)
        return;
    const QString path = prepared->path;
    const std::optional<QString> executable = prepared->executable;
    const run::DataFileLookup lookup = _data_file_to_refine_against(core::text::split_lines(editor->file_text()), path);
    if (lookup.missing)
        return;
    const QString copy = check_copy_path(path);
    _check_names_before = QFileInfo(copy).absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (!QFile::copy(path, copy)) {
        QFile source(path);
        _prompter->warning(this, QStringLiteral("Could not check this file"),
                           source.open(QIODevice::ReadOnly) ? QStringLiteral("Could not write %1.").arg(copy) : source.errorString());
        return;
    }
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    check_action->setEnabled(false);
    _check_name = base_name(path);
    statusBar()->showMessage(QStringLiteral("Checking %1...").arg(_check_name));
    _check_transcript.clear();
    auto* worker = new run::RefineThread(*executable, copy, check_timeout_seconds, this, lookup.path);
    connect(worker, &run::RefineThread::line_received, this, &MainWindow::_on_check_line);
    connect(worker, &run::RefineThread::finished_with, this, [this, worker, copy](const run::RunEnd& end) {
        worker->deleteLater();
        _on_check_finished(copy, end);
    });
    _check_worker = worker;
    worker->start();
}

void MainWindow::_on_check_line(const QString& line)
{
    _check_transcript += line;
}

void MainWindow::_cleanup_check_files(const QString& copy_path)
{
    const QFileInfo info(copy_path);
    const QDir folder = info.absoluteDir();
    const QString stem = info.completeBaseName();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(stem) && !_check_names_before.contains(name))
            QFile::remove(folder.filePath(name));
    }
}

void MainWindow::_on_check_finished(const QString& copy_path, const run::RunEnd& end)
{
    check_action->setEnabled(true);
    _cleanup_check_files(copy_path);
    statusBar()->clearMessage();
    if (!end.result) {
        _prompter->warning(this, QStringLiteral("Could not check this file"), end.error);
        return;
    }
    auto* dialog = new CheckResultDialog(_check_name, core::refine_console::outcome(_check_transcript), _check_transcript, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->show();
}

void MainWindow::kill_stray_tsk9()
{
    const auto answer = _prompter->question(
        this, QStringLiteral("Force-close tsk9.exe"),
        QStringLiteral("This will force-close EVERY running tsk9.exe process on this machine, not just one started from this window - there is "
                       "no way to tell them apart from here.\n\nOnly do this if a refinement is stuck and not responding to Cancel."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    runner::ToolResult result;
    QString error;
    bool ok = false;
    try {
        result = runner::kill_stray_processes(QStringLiteral("tsk9"));
        ok = result.ok();
        error = (result.stderr_text.trimmed().isEmpty() ? result.stdout_text : result.stderr_text).trimmed();
    } catch (const runner::RunnerError& failure) {
        error = failure.message();
    }
    if (ok) {
        _prompter->information(this, QStringLiteral("Force-close tsk9.exe"), QStringLiteral("tsk9.exe was closed."));
    } else if (error.contains(QLatin1String("not found"), Qt::CaseInsensitive)) {
        _prompter->information(this, QStringLiteral("Force-close tsk9.exe"), QStringLiteral("No tsk9.exe process was running."));
    } else {
        _prompter->warning(this, QStringLiteral("Force-close tsk9.exe"), error.isEmpty() ? QStringLiteral("Could not close tsk9.exe.") : error);
    }
}

} // namespace edit_orvel::ui
