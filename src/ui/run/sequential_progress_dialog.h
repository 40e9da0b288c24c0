// The window that follows one sequential series, file by file: status cards, one row per
// data file, the metric strip or the transcript, the verdicts and the results table.
#pragma once

#include "core/refine_console.h"
#include "core/refinement_strategy.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/run/run_window_parts.h"
#include "ui/run/sequential_workers.h"
#include "ui/widgets/panel_kit.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

namespace edit_orvel::ui {

namespace equalizer { class Equalizer; }
namespace run { class TranscriptView; }

// One data file of the series: its name and a chip with its state.
class SequentialFileRow : public QWidget {
    Q_OBJECT
public:
    explicit SequentialFileRow(const QString& file_name, QWidget* parent = nullptr);

    void set_waiting();
    void set_running();
    // Done: "Chi2 = %.4g", or "done" without a Chi2, in the colour of `role`.
    void set_done(std::optional<double> chi2, const QString& role = QStringLiteral("panel.ok"));
    // The file's run did not end: "failed" or "cancelled", without a Chi2.
    void set_failed();
    void set_cancelled();
    // Whether its turn has begun and not ended.
    bool running() const { return running_; }

    QString state_text() const;
    bool done() const { return done_; }
    QString state_role() const { return role_; }
    const QString file_name;
    std::optional<double> chi2;
    QLabel* name_label = nullptr;
    QLabel* chip = nullptr;

private:
    void _set(const QString& text, const QString& role);
    QString role_ = QStringLiteral("panel.text_dim");
    bool running_ = false;
    bool done_ = false;
};

class SequentialRefinementProgressDialog : public ThemedDialog, public run::RunWindowParts {
    Q_OBJECT
public:
    // Plain mode with `arguments`, strategy mode with `strategy` (then `arguments` is unused).
    SequentialRefinementProgressDialog(const QString& stem, const QStringList& data_files, const QString& executable,
                                       const std::optional<QStringList>& arguments, const QString& data_folder, int timeout_seconds,
                                       QWidget* parent = nullptr,
                                       std::shared_ptr<const core::refinement_strategy::Strategy> strategy = nullptr);
    ~SequentialRefinementProgressDialog() override;

    // Starts the worker; kept apart so that the caller connects run_finished first.
    void start();

    bool strategy_mode() const { return strategy_ != nullptr; }
    bool ended() const { return ended_; }
    int current_file() const { return current_; }
    const QString& transcript() const { return transcript_; }
    const QList<SequentialFileRow*>& rows() const { return rows_; }
    run::SeriesThread* worker() const { return worker_; }
    QString qcf_path() const;
    QString seq_path() const;

    // Its own parts beside the shared ones.
    panel::StatCard* file_card = nullptr;
    QTableWidget* results_table = nullptr;
    QDialogButtonBox* buttons = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* close_button = nullptr;

Q_SIGNALS:
    void run_finished();

public Q_SLOTS:
    void append_line(const QString& line);
    void on_step_started(int file_index, int step_index, int step_count);
    void on_step_finished(const edit_orvel::ui::run::StepEnd& end);
    void on_finished(const edit_orvel::ui::run::RunEnd& end);
    // Shows what has arrived since the last pass at once.
    void flush_pending();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // `keep_strip`: the strip goes on showing the last file's cycles until the next file's
    // first cycle, so that the series' end leaves the last cycle it had.
    void _begin_file(bool keep_strip = false);
    void _reset_run(bool keep_strip = false);
    void _add_transcript_line(const QString& line);
    void _feed_ready(bool include_last);
    void _schedule_flush();
    void _add_result_row(const QString& file, std::optional<double> temperature, std::optional<double> chi2, std::optional<double> r_bragg);
    void _show_seq_results();
    // The Status card while a file or step runs.
    void _show_running();
    // The rows whose turn had begun when the series failed.
    void _mark_running_rows_failed();
    void _on_cancel_clicked();
    void _stop_worker_and_wait();

    QString stem_;
    QStringList data_files_;
    QString executable_;
    QStringList arguments_;
    QString data_folder_;
    int timeout_seconds_ = 0;
    std::shared_ptr<const core::refinement_strategy::Strategy> strategy_;

    QString transcript_;
    core::refine_console::ConsoleReader reader_;
    int fed_ = 0;
    bool strip_stale_ = false;
    int current_ = -1;
    bool ended_ = false;
    bool started_ = false;
    QPointer<run::SeriesThread> worker_;
    QList<SequentialFileRow*> rows_;
    QString pending_text_;
    bool flush_scheduled_ = false;
    bool held_line_feed_ = false;
};

} // namespace edit_orvel::ui
