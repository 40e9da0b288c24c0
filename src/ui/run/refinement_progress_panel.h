// The window of one refinement started from the editor: clock, cycle and Chi2 cards, the
// metric strip or the transcript, the best configurations, the live pattern, the verdicts
// and the Accept / Discard / Run again answers. It runs nothing and touches no file.
#pragma once

#include "core/refine_console.h"
#include "core/refine_thresholds.h"
#include "core/statistics.h"
#include "ui/run/run_window_parts.h"
#include "ui/widgets/equalizer.h"
#include "ui/widgets/panel_kit.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QDialog;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace edit_orvel::ui {

namespace best_configuration { class BestConfigurationsPanel; }
namespace run { class TranscriptView; }
class LivePatternView;

class RefinementProgressPanel : public QWidget, public run::RunWindowParts {
    Q_OBJECT
public:
    // (suffix, description) of the files a calculation writes, in this order.
    static const QList<QPair<QString, QString>>& CALCULATION_OUTPUTS();
    using LinesProvider = std::function<std::optional<QStringList>()>;
    using DialogRunner = std::function<int(QDialog&)>;
    // Asked before Accept answers the window: false keeps the window open, unanswered.
    using AcceptCheck = std::function<bool()>;
    // The least time between two showings of what was received: lines are taken in as they
    // come and shown at most once a frame.
    static constexpr int FRAME_MS = 16;
    // The run's folder (its live snapshots) is looked at this often at most while lines stream.
    static constexpr int SIDE_VIEWS_MS = 250;

    RefinementProgressPanel(const QString& filename, const std::optional<core::refine_thresholds::Thresholds>& thresholds = std::nullopt,
                            std::optional<int> max_cycles = std::nullopt, QWidget* parent = nullptr, bool calculation = false,
                            bool annealing = false);
    ~RefinementProgressPanel() override;

    void append_line(const QString& line);
    void mark_finished(const core::statistics::Statistics& before, const core::statistics::Statistics& after,
                       bool unsaved_changes = false);
    // `file_restored`: the control file was put back to its bytes from before the run.
    void mark_failed(const QString& message, bool file_restored = false);
    // The run was stopped at the user's request: no exit code, no advice meant for a crash.
    void mark_cancelled(bool file_restored);
    void reset_for_new_run(std::optional<int> max_cycles = std::nullopt);
    void set_step_progress(int i, int n);
    // The control file's folder. What the live view finds there now was left by an earlier
    // run: the run starts when its window is made or reset.
    void set_output_folder(const std::optional<QString>& folder);
    void set_qcf_lines_provider(LinesProvider provider) { lines_provider_ = std::move(provider); }
    void set_close_callback(std::function<void()> callback) { close_callback_ = std::move(callback); }
    // How the Settings dialog is run (the window's prompter, so that tests can answer it).
    void set_dialog_runner(DialogRunner runner) { dialog_runner_ = std::move(runner); }
    void set_accept_check(AcceptCheck check) { accept_check_ = std::move(check); }

    std::optional<core::refine_thresholds::Thresholds> thresholds() const { return thresholds_; }
    bool annealing() const { return annealing_; }
    bool calculation() const { return calculation_; }
    bool finished() const { return finished_; }
    bool resolved() const { return resolved_; }
    std::optional<int> max_cycles() const { return max_cycles_; }
    // Every line received since the last reset, in order.
    QString transcript() const { return transcript_.join(QString()); }
    // Whether the run printed anything but blanks, read without joining the transcript.
    bool has_output() const;
    std::optional<core::refine_console::RunOutcome> outcome() const { return outcome_; }
    int fed_count() const { return fed_; }

    // Shows everything received; `cut_short`: the run was cancelled or failed, and its
    // last cycle may not have ended.
    void finalize(bool cut_short = false);
    void accept();
    void reject();
    // Resolves as not accepted (nothing when already resolved).
    void resolve(bool accepted);
    // Shows what has arrived since the last showing at once, every row of the strip built
    // (it is otherwise shown within a frame, the strip's rows built a part a pass).
    void flush_pending();
    void open_settings();

    // Its own parts beside the shared ones, reached by the window's tests and the screenshots.
    panel::StatCard* cycle_card = nullptr;
    QPushButton* settings_button = nullptr;
    QPushButton* reset_button = nullptr;
    QLabel* warning_label = nullptr;
    best_configuration::BestConfigurationsPanel* best_configs = nullptr;
    LivePatternView* live_view = nullptr;
    QDialogButtonBox* buttons = nullptr;
    QPushButton* run_again_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* accept_button = nullptr;

Q_SIGNALS:
    void closed(bool accepted);
    void cancel_requested();
    void run_requested();
    void reset_chi2_requested();

protected:
    // The strip stays whole at every size and the live pattern takes the rest: the split is
    // laid out again when the window is.
    void resizeEvent(QResizeEvent* event) override;

private:
    // What every end of a run does to the clock and the buttons.
    void _end_run(bool result_to_answer);
    void _tick();
    void _show_running_time();
    void _schedule_flush();
    // One showing: the transcript, the cards, the strip and the side views.
    void _show_frame();
    void _show_pending();
    void _show_cards();
    void _feed_ready(bool include_last);
    void _feed(const equalizer::Item& item);
    void _refresh_side_views();
    void _follow_live_view();
    // `ended_normally`: the program exited with success; a failed or cancelled run was cut
    // short and stopped at no limit of its own.
    void _show_verdicts(bool ended_normally);
    void _clear_chips();
    // The cycle card of a run that ended without a result, in no colour of success.
    void _show_cycle_cut_short();
    QString _singular_message(const core::refine_console::RunOutcome& outcome) const;
    std::optional<QString> _outputs_chip() const;
    void _on_cancel_clicked();
    void _size_splitter_later();
    // Every scroll bar of the window in the theme's palette, those of cards added since too.
    void _dress_scroll_bars();
    void _set_starting_cards();
    QString _stem() const;

    QString filename_;
    bool calculation_ = false;
    bool annealing_ = false;
    bool live_shown_ = false;
    std::optional<core::refine_thresholds::Thresholds> thresholds_;
    std::optional<int> max_cycles_;
    // The transcript in pieces of at most TRANSCRIPT_PIECE characters: one string of a long
    // run's megabytes would be copied whole each time it outgrew its room.
    static constexpr qsizetype TRANSCRIPT_PIECE = 1 << 16;
    QStringList transcript_;
    core::refine_console::ConsoleReader reader_;
    int fed_ = 0;
    bool finished_ = false;
    std::optional<core::refine_console::RunOutcome> outcome_;
    bool resolved_ = false;
    int elapsed_ = 0;
    std::optional<QString> output_folder_;
    LinesProvider lines_provider_;
    std::function<void()> close_callback_;
    DialogRunner dialog_runner_;
    AcceptCheck accept_check_;
    QTimer* clock_ = nullptr;
    // Lines received but not yet in the transcript view, handed to it together at the next
    // showing.
    QStringList pending_text_;
    // The next showing, at most a frame after the last.
    QTimer* frame_timer_ = nullptr;
    QElapsedTimer last_shown_;
    QTimer* side_views_timer_ = nullptr;
    QElapsedTimer side_views_looked_;
    // How many fed items the cards show.
    int cards_shown_ = 0;
    bool held_line_feed_ = false;
};

// The dock that hosts a progress window; floating by default. Closing it answers Discard
// unless the window was answered already.
class RefinementDock : public QDockWidget {
    Q_OBJECT
public:
    RefinementDock(const QString& title, RefinementProgressPanel* panel, QWidget* parent = nullptr);
    RefinementProgressPanel* panel() const { return panel_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    RefinementProgressPanel* panel_ = nullptr;
};

} // namespace edit_orvel::ui
