// The refinement progress window and its dock.
#include "ui/run/refinement_progress_panel.h"

#include "core/codes.h"
#include "core/text.h"
#include "ui/dialogs/refine_thresholds_dialog.h"
#include "ui/run/live_pattern_view.h"
#include "ui/run/transcript_view.h"
#include "ui/theme.h"
#include "ui/widgets/best_configuration.h"
#include "ui/widgets/equalizer.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace rc = core::refine_console;
namespace st = core::statistics;

namespace {

using run::role;

QString cycle_text(int number, std::optional<int> limit)
{
    return limit ? QStringLiteral("%1 / %2").arg(number).arg(*limit) : QString::number(number);
}

// Said where there is no result to keep: a calculation, or a run that failed.
const QString NO_NORMAL_END_CALC = QStringLiteral(
    "Tessorak never printed its \"Normal end\" or \"END Date\" line, so something went wrong during the run. "
    "Switch to Text output and read the end of the transcript.");
const QString FILE_RESTORED = QStringLiteral("The control file was restored to its state before the run.");
const QString NO_NORMAL_END = QStringLiteral(
    "Tessorak never printed its \"Normal end\" or \"END Date\" line, so something went wrong during the run. "
    "Switch to Text output and read the end of the transcript before keeping this result.");
// The same, said to a window that shows the transcript already.
const QString NO_NORMAL_END_CALC_SHOWN = QStringLiteral(
    "Tessorak never printed its \"Normal end\" or \"END Date\" line, so something went wrong during the run. "
    "Read the end of the transcript below.");
const QString NO_NORMAL_END_SHOWN = QStringLiteral(
    "Tessorak never printed its \"Normal end\" or \"END Date\" line, so something went wrong during the run. "
    "Read the end of the transcript below before keeping this result.");

} // namespace

const QList<QPair<QString, QString>>& RefinementProgressPanel::CALCULATION_OUTPUTS()
{
    static const QList<QPair<QString, QString>> outputs{
        {QStringLiteral(".prf"), QStringLiteral("observed and calculated profile, for the plotting programs")},
        {QStringLiteral(".sim"), QStringLiteral("the calculated pattern; rename it to a data file to refine against it")},
    };
    return outputs;
}

RefinementProgressPanel::RefinementProgressPanel(const QString& filename, const std::optional<core::refine_thresholds::Thresholds>& thresholds,
                                                 std::optional<int> max_cycles, QWidget* parent, bool calculation, bool annealing)
    : QWidget(parent), RunWindowParts(this), filename_(filename), calculation_(calculation), annealing_(annealing),
      thresholds_(thresholds), max_cycles_(max_cycles)
{
    setWindowTitle((calculation ? QStringLiteral("Calculating %1") : QStringLiteral("Refining %1")).arg(filename));
    QVBoxLayout* outer = _frame(QStringLiteral("QWidget"), QStringLiteral("refinement_panel"), 820, 760);

    // 1. The cards and the two view buttons.
    QHBoxLayout* cards = _card_row(outer, annealing ? QStringLiteral("Temp. step") : QStringLiteral("Cycle"), cycle_card,
                                   annealing ? QStringLiteral("Chi-square") : QStringLiteral("Chi2 global"));
    step_card->hide();
    auto* view_buttons = new QVBoxLayout;
    view_buttons->setSpacing(6);
    settings_button = panel::flat_button(QStringLiteral("Settings..."), std::nullopt, std::nullopt, this);
    view_buttons->addWidget(mode_button);
    view_buttons->addWidget(settings_button);
    cards->addLayout(view_buttons);

    // 2. The verdicts.
    _chip_column(outer);

    // 3. The warning.
    warning_label = new QLabel(this);
    warning_label->setWordWrap(true);
    warning_label->hide();
    theme::styled(warning_label, [] {
        return QStringLiteral("color:%1; background:%2; border:1px solid %1; border-radius:6px; padding:8px 10px;")
            .arg(role("panel.bad").value(), role("panel.card").value());
    });
    outer->addWidget(warning_label);

    // 4. Strip or transcript, best configurations, live pattern.
    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    QScrollArea* scroll = run::transparent_scroll_area(splitter);
    QFrame* strip_card = panel::card(QStringLiteral("panel"), panel::PANEL_RADIUS, scroll);
    auto* card_layout = new QVBoxLayout(strip_card);
    card_layout->setContentsMargins(10, 10, 10, 10);
    _views(strip_card, card_layout, max_cycles, thresholds);
    if (calculation)
        strip->set_placeholder(QStringLiteral("A calculation has nothing to fit, so there are no cycles to plot here."));
    else if (annealing)
        strip->set_placeholder(QStringLiteral("Waiting for the first temperature step…"));
    scroll->setWidget(strip_card);
    // The strip's card ends below its rows; what the window has beyond them goes to the
    // live pattern, or is left as the window's own background (`_size_splitter_later`).
    scroll->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    best_configs = new best_configuration::BestConfigurationsPanel(splitter);
    live_view = new LivePatternView(splitter);
    splitter->addWidget(scroll);
    splitter->addWidget(best_configs);
    splitter->addWidget(live_view);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setStretchFactor(2, 0);
    outer->addWidget(splitter, 1);

    // 5. The answers.
    buttons = new QDialogButtonBox(this);
    run_again_button = buttons->addButton(QStringLiteral("Run again"), QDialogButtonBox::ActionRole);
    cancel_button = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    accept_button = buttons->addButton(QStringLiteral("Accept"), QDialogButtonBox::AcceptRole);
    run_again_button->setEnabled(false);
    accept_button->setEnabled(false);
    theme::styled(accept_button, [] { return panel::flat_style(role("panel.ok"), role("panel.ok")); });
    // In the text colour: the dim one reads as a greyed button.
    for (QPushButton* button : {run_again_button, cancel_button})
        theme::styled(button, [] { return panel::flat_style(); });
    outer->addWidget(buttons);

    _set_starting_cards();

    frame_timer_ = new QTimer(this);
    frame_timer_->setObjectName(QStringLiteral("frame"));
    frame_timer_->setSingleShot(true);
    frame_timer_->setTimerType(Qt::PreciseTimer);
    connect(frame_timer_, &QTimer::timeout, this, &RefinementProgressPanel::_show_frame);
    side_views_timer_ = new QTimer(this);
    side_views_timer_->setObjectName(QStringLiteral("side views"));
    side_views_timer_->setSingleShot(true);
    connect(side_views_timer_, &QTimer::timeout, this, &RefinementProgressPanel::_refresh_side_views);
    clock_ = new QTimer(this);
    clock_->setObjectName(QStringLiteral("clock"));
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, &RefinementProgressPanel::_tick);
    connect(mode_button, &QPushButton::clicked, this, [this] {
        _set_text_mode(!text_mode_);
        _size_splitter_later();
    });
    connect(settings_button, &QPushButton::clicked, this, &RefinementProgressPanel::open_settings);
    connect(cancel_button, &QPushButton::clicked, this, &RefinementProgressPanel::_on_cancel_clicked);
    connect(accept_button, &QPushButton::clicked, this, &RefinementProgressPanel::accept);
    connect(run_again_button, &QPushButton::clicked, this, &RefinementProgressPanel::run_requested);
    connect(best_configs, &best_configuration::BestConfigurationsPanel::became_visible, this, &RefinementProgressPanel::_size_splitter_later);
    // The strip's rows bring their own scroll bars.
    connect(strip, &equalizer::Equalizer::rows_built, this, &RefinementProgressPanel::_dress_scroll_bars);
    // The strip's card was sized for its placeholder: with its rows in, it is sized again,
    // so that the first cycle's rows are whole without waiting for a resize or the end.
    connect(strip, &equalizer::Equalizer::rows_built, this, &RefinementProgressPanel::_size_splitter_later);
    _dress_scroll_bars();
    theme::on_change(this, [this] { _dress_scroll_bars(); });
}

void RefinementProgressPanel::_dress_scroll_bars()
{
    const QPalette palette = theme::view_palette(this->palette());
    for (QScrollBar* bar : findChildren<QScrollBar*>()) {
        // The transcript keeps its bars in its own card colours.
        if (bar->parentWidget() && bar->parentWidget()->parentWidget() == text_view)
            continue;
        run::keep_bar_palette(bar, palette);
    }
}

RefinementProgressPanel::~RefinementProgressPanel() = default;

QString RefinementProgressPanel::_stem() const
{
    return QFileInfo(filename_).completeBaseName();
}

void RefinementProgressPanel::set_output_folder(const std::optional<QString>& folder)
{
    output_folder_ = folder;
    live_view->begin_run(output_folder_, _stem());
}

void RefinementProgressPanel::_set_starting_cards()
{
    status_card->set_value(QStringLiteral("Starting..."));
    cycle_card->set_value(max_cycles_ ? QStringLiteral("0 / %1").arg(*max_cycles_) : QStringLiteral("0"), role("panel.text_dim"));
    chi2_card->set_value(QStringLiteral("-"), role("panel.text_dim"));
}

void RefinementProgressPanel::append_line(const QString& line)
{
    if (!finished_ && !clock_->isActive()) {
        clock_->start();
        // The card follows the run from its first line, not from the clock's first tick.
        if (cancel_button->isEnabled())
            _show_running_time();
    }
    if (transcript_.isEmpty() || transcript_.constLast().size() + line.size() > TRANSCRIPT_PIECE) {
        transcript_.append(QString());
        transcript_.last().reserve(std::max(TRANSCRIPT_PIECE, line.size()));
    }
    transcript_.last() += line;
    pending_text_.append(line);
    // A line feed closes a line for the reader; a piece without one is read as it stands.
    reader_.add_text(run::without_line_end(line));
    // The strip takes each cycle's figures as it ends; its widgets follow at the showing.
    _feed_ready(false);
    _schedule_flush();
}

void RefinementProgressPanel::_schedule_flush()
{
    // At most one showing a frame, however many lines came in it.
    if (frame_timer_->isActive())
        return;
    const qint64 since = last_shown_.isValid() ? last_shown_.elapsed() : FRAME_MS;
    frame_timer_->start(int(std::clamp<qint64>(FRAME_MS - since, 0, FRAME_MS)));
}

void RefinementProgressPanel::flush_pending()
{
    side_views_looked_.invalidate();
    _show_frame();
    strip->show_now();
}

void RefinementProgressPanel::_show_frame()
{
    frame_timer_->stop();
    last_shown_.start();
    _show_pending();
    // Looking at the run's folder is the file system's time, not the window's: at every
    // frame of a flood of lines it would hold up the event loop whenever the disk is slow.
    // A look skipped is taken a little later, so that no snapshot waits for the next line.
    const qint64 since = side_views_looked_.isValid() ? side_views_looked_.elapsed() : SIDE_VIEWS_MS;
    if (since >= SIDE_VIEWS_MS)
        _refresh_side_views();
    else if (!side_views_timer_->isActive())
        side_views_timer_->start(int(SIDE_VIEWS_MS - since));
}

void RefinementProgressPanel::_show_pending()
{
    if (!pending_text_.isEmpty()) {
        run::append_to_transcript(text_view, std::move(pending_text_), held_line_feed_);
        pending_text_.clear();
    }
    _feed_ready(false);
    _show_cards();
    // The strip's new cells in the same showing, so that one frame paints them all.
    strip->show_newest();
}

void RefinementProgressPanel::_feed_ready(bool include_last)
{
    if (annealing_) {
        const auto& steps = reader_.annealing();
        while (fed_ < steps.size())
            _feed(steps[fed_++]);
        return;
    }
    const auto& cycles = reader_.cycles();
    const qsizetype ready = include_last ? cycles.size() : std::max<qsizetype>(0, cycles.size() - 1);
    while (fed_ < ready)
        _feed(cycles[fed_++]);
}

void RefinementProgressPanel::_feed(const equalizer::Item& item)
{
    strip->add_cycle(item);
}

void RefinementProgressPanel::_show_cards()
{
    // The newest item fed: the ones before it were shown in passing or not at all.
    if (fed_ == cards_shown_ || fed_ == 0)
        return;
    cards_shown_ = fed_;
    if (annealing_) {
        const rc::AnnealingStep& step = reader_.annealing()[fed_ - 1];
        cycle_card->set_value(cycle_text(step.nt, max_cycles_), role("panel.text"));
        chi2_card->caption->setText(step.cost_label.toUpper());
        if (const auto text = strip->value_text_of(equalizer::ANNEALING_HEADLINE_KEY))
            chi2_card->set_value(*text, role("panel.text"));
        return;
    }
    const rc::ConsoleCycle& cycle = reader_.cycles()[fed_ - 1];
    cycle_card->set_value(cycle_text(cycle.cycle_number, max_cycles_), role(cycle.converged ? "panel.ok" : "panel.text"));
    if (const auto text = strip->value_text_of(equalizer::HEADLINE_KEY))
        chi2_card->set_value(*text, role("panel.text"));
}

void RefinementProgressPanel::_refresh_side_views()
{
    side_views_timer_->stop();
    side_views_looked_.start();
    // Once per pass of the event loop rather than per line: the snapshots are looked at
    // as often as lines arrive in bursts, and a flood of lines costs one look per burst.
    if (output_folder_)
        live_view->refresh(output_folder_, _stem());
    _follow_live_view();
    const qsizetype cards = best_configs->cards().size();
    best_configs->update_configurations(reader_.best_configurations());
    // A new card brings its own scroll bar.
    if (best_configs->cards().size() > cards)
        _dress_scroll_bars();
}

void RefinementProgressPanel::_tick()
{
    ++elapsed_;
    // "Cancelling..." stays until the run has ended.
    if (!finished_ && cancel_button->isEnabled())
        _show_running_time();
}

void RefinementProgressPanel::_show_running_time()
{
    status_card->set_value(QStringLiteral("Running  %1:%2").arg(elapsed_ / 60).arg(elapsed_ % 60, 2, 10, QLatin1Char('0')));
}

void RefinementProgressPanel::finalize(bool cut_short)
{
    // What is pending now; the run's folder is looked at once, below, with all else shown.
    frame_timer_->stop();
    _show_pending();
    // A run that ended takes its last cycle whole; one cut short (cancelled, failed) only
    // when that cycle printed its figures, so that a cycle's header alone is no cycle.
    const auto& cycles = reader_.cycles();
    _feed_ready(!cut_short || annealing_ || (!cycles.isEmpty() && cycles.last().global_chi2.has_value()));
    _show_cards();
    strip->show_now();
    _refresh_side_views();
    if (output_folder_)
        live_view->show_finished_patterns(output_folder_, _stem());
    _follow_live_view();
}

void RefinementProgressPanel::_follow_live_view()
{
    // The live pattern appearing or going away lays the split out again; a split the user
    // dragged is otherwise left as it is.
    const bool shown = !live_view->isHidden();
    if (shown == live_shown_)
        return;
    live_shown_ = shown;
    _size_splitter_later();
}

void RefinementProgressPanel::_end_run(bool result_to_answer)
{
    finalize(!result_to_answer);
    finished_ = true;
    clock_->stop();
    // A result to answer is kept or discarded; a failed or cancelled run has only a window
    // to close.
    accept_button->setEnabled(result_to_answer);
    cancel_button->setEnabled(true);
    cancel_button->setText(result_to_answer ? QStringLiteral("Discard") : QStringLiteral("Close"));
    run_again_button->setEnabled(true);
}

void RefinementProgressPanel::mark_finished(const st::Statistics& before, const st::Statistics& after, bool unsaved_changes)
{
    _end_run(true);
    _show_verdicts(true);
    if (unsaved_changes) {
        // The tab is always saved before a run: edits it holds now were typed while the
        // program ran, on top of the version it refined.
        warning_label->setText(QStringLiteral("This tab has changes made while Tessorak ran. Tessorak refined the version saved when the run started, "
                                              "without them.\n\n"
                                              "Discard will write THIS tab's current text to disk, with those changes - not the version Tessorak refined."));
        warning_label->show();
    }
    const std::optional<bool> improved = st::compare(before, after).improved;
    bool discard_default = improved.has_value() && !*improved;
    if (outcome_ && outcome_->parameters_not_saved && accept_button->isEnabled()) {
        // The control file is as it was: what there is to take is the other file's, and
        // keeping the file as it is archives nothing.
        const QString extension = outcome_->saved_extension.value_or(QStringLiteral("NEW"));
        accept_button->setText(QStringLiteral("Take the .%1 result").arg(extension));
        accept_button->setToolTip(QStringLiteral("Loads the parameters Tessorak wrote to the .%1 file into this tab as one undo step, "
                                                 "saves the file and archives it.")
                                      .arg(extension));
        cancel_button->setText(QStringLiteral("Keep the file as it is"));
        discard_default = true;
    }
    // A singular matrix leaves Accept disabled; Close is then the only answer.
    const bool accept_default = !discard_default && accept_button->isEnabled();
    accept_button->setDefault(accept_default);
    cancel_button->setDefault(!accept_default);
    if (accept_button->isEnabled())
        accept_button->setFocus();
}

void RefinementProgressPanel::mark_failed(const QString& message, bool file_restored)
{
    _end_run(false);
    if (!message.isEmpty()) {
        text_view->append_text((text_view->is_empty() ? QString() : QStringLiteral("\n\n")) + message);
        text_view->scroll_to_bottom();
    }
    // The transcript is shown first, so that what the verdicts ask of the reader is what
    // the window shows.
    _set_text_mode(true);
    _show_verdicts(false);
    if (!outcome_ || !outcome_->singular_matrix)
        status_card->set_value(QStringLiteral("Failed"), role("panel.bad"));
    _show_cycle_cut_short();
    if (file_restored)
        _add_chip(FILE_RESTORED, "panel.warn");
}

void RefinementProgressPanel::_show_cycle_cut_short()
{
    // A cycle that converged was no success of a run that ended without a result.
    cycle_card->set_value(cycle_card->value->text(), role(fed_ > 0 ? "panel.text" : "panel.text_dim"));
    if (fed_ == 0 && !calculation_)
        strip->set_placeholder(annealing_ ? QStringLiteral("The run ended before its first temperature step.")
                                          : QStringLiteral("The run ended before its first cycle."));
}

void RefinementProgressPanel::mark_cancelled(bool file_restored)
{
    _end_run(false);
    text_view->append_text((text_view->is_empty() ? QString() : QStringLiteral("\n\n")) + QStringLiteral("Run cancelled."));
    text_view->scroll_to_bottom();
    outcome_ = reader_.outcome();
    _clear_chips();
    status_card->set_value(QStringLiteral("Cancelled"), role("panel.warn"));
    _show_cycle_cut_short();
    _add_chip(QStringLiteral("Cancelled: the run was stopped at your request before its end, so there is no result to keep."), "panel.warn");
    if (file_restored)
        _add_chip(FILE_RESTORED, "panel.warn");
}

void RefinementProgressPanel::reset_for_new_run(std::optional<int> max_cycles)
{
    // A showing still due has nothing left to show.
    frame_timer_->stop();
    side_views_timer_->stop();
    side_views_looked_.invalidate();
    transcript_.clear();
    reader_ = rc::ConsoleReader();
    fed_ = 0;
    outcome_.reset();
    elapsed_ = 0;
    finished_ = false;
    clock_->stop();
    text_view->clear();
    pending_text_.clear();
    cards_shown_ = 0;
    held_line_feed_ = false;
    warning_label->hide();
    best_configs->clear();
    best_configs->setMinimumHeight(0);
    live_view->clear();
    live_view->begin_run(output_folder_, _stem());
    _follow_live_view();
    max_cycles_ = max_cycles;
    strip->set_max_cycles(max_cycles);
    strip->clear();
    _clear_chips();
    _set_starting_cards();
    if (!calculation_)
        strip->set_placeholder(annealing_ ? QStringLiteral("Waiting for the first temperature step…") : QStringLiteral("Waiting for the first cycle…"));
    accept_button->setEnabled(false);
    accept_button->setText(QStringLiteral("Accept"));
    accept_button->setToolTip(QString());
    run_again_button->setEnabled(false);
    cancel_button->setEnabled(true);
    cancel_button->setText(QStringLiteral("Cancel"));
    _set_text_mode(false);
}

void RefinementProgressPanel::set_step_progress(int i, int n)
{
    step_card->set_value(QStringLiteral("%1 / %2").arg(i).arg(n));
    step_card->show();
}

void RefinementProgressPanel::_clear_chips()
{
    for (panel::Chip* chip : std::as_const(chips_))
        delete chip;
    chips_.clear();
    delete reset_button;
    reset_button = nullptr;
    _hide_empty_chip_column();
}

QString RefinementProgressPanel::_singular_message(const rc::RunOutcome& outcome) const
{
    if (!outcome.singular_parameter)
        return QStringLiteral("Tessorak stopped: singular matrix. The refinement cannot go on with the parameters as they are - fix some of them "
                              "(set their refinement codes to 0) and run again.");
    const int n = *outcome.singular_parameter;
    const QString name = outcome.singular_parameter_name.value_or(QStringLiteral("a parameter"));
    const QString number = QString::number(n);
    // Built by pieces: "%21.00" would read as the 21st argument.
    QString text = QStringLiteral("Tessorak stopped: singular matrix, problem with ") + name + QStringLiteral(" (refined parameter no. ") + number +
                   QStringLiteral("). Check refinement code ") + number + QStringLiteral(" (codewords ") + number + QStringLiteral("1.00, ") +
                   number + QStringLiteral("2.00, ...) in the .qcf: that parameter cannot be determined as refined - fix it, or "
                                           "check it is not also refined through another code.");
    if (lines_provider_) {
        if (const std::optional<QStringList> lines = lines_provider_()) {
            const QList<int> used = core::codes::lines_using_parameter(*lines, n);
            if (!used.isEmpty()) {
                QStringList numbers;
                for (int line : used)
                    numbers << QString::number(line);
                text += QStringLiteral(" Used on line%1 %2.").arg(used.size() > 1 ? QStringLiteral("s") : QString(), numbers.join(QStringLiteral(", ")));
            } else {
                text += QStringLiteral(" No code %1 is written in the file itself (Tessorak may have numbered the parameters automatically, Aut=1) - "
                                       "look for %2 instead.")
                            .arg(n)
                            .arg(outcome.singular_parameter_name.value_or(QStringLiteral("it")));
            }
        }
    }
    return text;
}

std::optional<QString> RefinementProgressPanel::_outputs_chip() const
{
    if (!output_folder_)
        return std::nullopt;
    QStringList found;
    for (const auto& [suffix, description] : CALCULATION_OUTPUTS()) {
        const QString name = _stem() + suffix;
        if (QFileInfo(QDir(*output_folder_).filePath(name)).isFile())
            found << QStringLiteral("%1 (%2)").arg(name, description);
    }
    if (found.isEmpty())
        return std::nullopt;
    return QStringLiteral("Written beside the .qcf: ") + found.join(QStringLiteral("; "));
}

void RefinementProgressPanel::_show_verdicts(bool ended_normally)
{
    const rc::RunOutcome outcome = reader_.outcome();
    outcome_ = outcome;
    _clear_chips();
    if (outcome.singular_matrix) {
        status_card->set_value(QStringLiteral("Singular matrix"), role("panel.bad"));
        _add_chip(_singular_message(outcome), "panel.bad");
        accept_button->setEnabled(false);
        cancel_button->setText(QStringLiteral("Close"));
        return;
    }
    if (calculation_) {
        status_card->set_value(QStringLiteral("Calculated"), role("panel.ok"));
        _add_chip(QStringLiteral("Pattern calculated in one pass. There is nothing to fit, so there are no cycles and no statistics."), "panel.ok");
        if (const auto outputs = _outputs_chip())
            _add_chip(*outputs, "panel.ok");
        if (!outcome.normal_end)
            _add_chip(text_mode_ ? NO_NORMAL_END_CALC_SHOWN : NO_NORMAL_END_CALC, "panel.bad");
        return;
    }
    if (annealing_) {
        status_card->set_value(QStringLiteral("Finished"), role("panel.text"));
        if (fed_ > 0) {
            const QString count = max_cycles_ ? QStringLiteral("%1 of %2").arg(fed_).arg(*max_cycles_) : QString::number(fed_);
            _add_chip(QStringLiteral("Simulated Annealing search for a starting configuration: %1 temperature %2 run.")
                          .arg(count, fed_ == 1 ? QStringLiteral("step") : QStringLiteral("steps")),
                      "panel.ok");
        }
    } else if (outcome.converged) {
        status_card->set_value(QStringLiteral("Converged"), role("panel.ok"));
        // A run that failed afterwards has no result to keep: the chip is not a good sign.
        _add_chip(outcome.converged_cycle && *outcome.converged_cycle != 0
                      ? QStringLiteral("Convergence reached at cycle %1").arg(*outcome.converged_cycle)
                      : QStringLiteral("Convergence reached"),
                  ended_normally ? "panel.ok" : "panel.warn");
    } else {
        status_card->set_value(QStringLiteral("Finished"), role("panel.text"));
        // Only a run that went its whole course stopped at its cycle limit: one that crashed
        // or was cancelled after ten cycles of a hundred did not.
        // The limit is named only when the cycles reached it: a run that stopped short of its
        // NCY stopped for a reason of its own.
        const int last_cycle = reader_.cycles().isEmpty() ? fed_ : std::max(fed_, reader_.cycles().last().cycle_number);
        const QString cycles = QStringLiteral("%1 cycle%2").arg(fed_).arg(core::text::plural(fed_));
        if (fed_ > 0 && ended_normally && max_cycles_ && last_cycle >= *max_cycles_)
            _add_chip(QStringLiteral("No convergence: the refinement stopped after %1 at Tessorak's own limit (NCY), not because it settled.").arg(cycles),
                      "panel.warn");
        else if (fed_ > 0 && ended_normally && max_cycles_)
            _add_chip(QStringLiteral("No convergence: the refinement stopped after %1, before its cycle limit of %2, without reporting convergence.")
                          .arg(cycles)
                          .arg(*max_cycles_),
                      "panel.warn");
        else if (fed_ > 0 && ended_normally)
            _add_chip(QStringLiteral("No convergence: the refinement stopped after %1 without reporting convergence.").arg(cycles), "panel.warn");
    }
    if (outcome.parameters_not_saved) {
        _add_chip(QStringLiteral("Tessorak did NOT overwrite this .qcf%1 - the refined parameters went to a file of extension %2 instead.")
                      .arg(outcome.not_saved_reason ? QStringLiteral(": ") + *outcome.not_saved_reason : QString(),
                           outcome.saved_extension.value_or(QStringLiteral("NEW"))),
                  "panel.bad");
        reset_button = panel::flat_button(QStringLiteral("Reset the stored Chi2 and run again"), role("panel.warn"), role("panel.warn"), this);
        reset_button->setToolTip(QStringLiteral("Removes this .qcf's \"! Current global Chi2\" line, which is the value Tessorak compares against, "
                                                "then refines again so the result is written."));
        chip_column_->addWidget(reset_button, 0, Qt::AlignLeft);
        connect(reset_button, &QPushButton::clicked, this, &RefinementProgressPanel::reset_chi2_requested);
    }
    if (!outcome.normal_end) {
        if (ended_normally)
            _add_chip(text_mode_ ? NO_NORMAL_END_SHOWN : NO_NORMAL_END, "panel.bad");
        else
            _add_chip(text_mode_ ? NO_NORMAL_END_CALC_SHOWN : NO_NORMAL_END_CALC, "panel.bad");
    }
    _size_splitter_later();
}

void RefinementProgressPanel::_on_cancel_clicked()
{
    if (finished_) {
        reject();
        return;
    }
    cancel_button->setEnabled(false);
    status_card->set_value(QStringLiteral("Cancelling..."), role("panel.warn"));
    Q_EMIT cancel_requested();
}

void RefinementProgressPanel::open_settings()
{
    RefineThresholdsDialog dialog(thresholds_.value_or(core::refine_thresholds::Thresholds{}), this);
    const int result = dialog_runner_ ? dialog_runner_(dialog) : dialog.exec();
    if (result != QDialog::Accepted)
        return;
    thresholds_ = dialog.result_thresholds();
    strip->set_thresholds(thresholds_);
    strip->clear();
    const int fed = fed_;
    if (annealing_) {
        for (int i = 0; i < fed && i < reader_.annealing().size(); ++i)
            strip->add_cycle(reader_.annealing()[i]);
    } else {
        for (int i = 0; i < fed && i < reader_.cycles().size(); ++i)
            strip->add_cycle(reader_.cycles()[i]);
    }
}

void RefinementProgressPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _size_splitter_later();
}

void RefinementProgressPanel::_size_splitter_later()
{
    QTimer::singleShot(0, this, [this] {
        auto* first = qobject_cast<QScrollArea*>(splitter->widget(0));
        if (!first || !first->widget())
            return;
        const int width = splitter->width();
        const auto natural = [width](const QWidget* widget) {
            return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
        };
        // The strip's card with all its rows whole and no scroll bar. The stack would answer
        // for the taller of its two pages, and the transcript's page asks for more than the
        // strip needs: the strip's own height is what the card shows.
        QWidget* card = first->widget();
        card->setMaximumHeight(QWIDGETSIZE_MAX);
        const int card_frame = std::max(0, card->sizeHint().height() - stack->sizeHint().height());
        const int strip_whole = std::max(first->minimumHeight(), card_frame + strip->sizeHint().height() + 2);
        // The window is never made so small that it cuts the strip's rows: its least height
        // holds them whole (a strip of very many rows, past half the screen, scrolls instead).
        if (!text_mode_ && !strip->row_keys().isEmpty()) {
            const QScreen* shown_on = screen();
            const int cap = shown_on ? shown_on->availableGeometry().height() / 2 : strip_whole;
            first->setMinimumHeight(std::max(first->minimumHeight(), std::min(strip_whole, cap)));
        }
        // The least the cards' panel gives way to while it holds cards, scrolling them.
        best_configs->setMinimumHeight(best_configs->cards().isEmpty() ? 0 : panel::scaled(48));
        const int cards_natural = natural(best_configs);
        const int cards_least = std::min(cards_natural, best_configs->minimumHeight());
        // A hidden part takes no room, nor does the handle before it.
        const bool live_shown = splitter->count() > 2 && !splitter->widget(2)->isHidden();
        const int parts = live_shown ? 3 : 2;
        const int room = splitter->height() - (parts - 1) * splitter->handleWidth();
        const int live_least = live_shown ? live_view->minimumHeight() : 0;
        // Short of room, the cards give way first, down to a strip of their panel (the cards
        // scroll inside it), and the live pattern keeps its least: a strip cut behind a scroll
        // bar hides whole rows. Only with the cards at their least does the strip give way
        // too, below any size the window allows.
        const int cards_height = std::clamp(room - strip_whole - live_least, cards_least, cards_natural);
        // The transcript reads better with room: it shares what is left with the live pattern.
        const int wanted = text_mode_ ? std::max(strip_whole, (room - cards_height) / 2) : strip_whole;
        const int strip_height = std::max(first->minimumHeight(), std::min(wanted, room - cards_height - live_least));
        // The strip's card stops below its rows rather than standing empty down the window.
        if (!text_mode_)
            card->setMaximumHeight(std::max(strip_whole - 2, card->minimumSizeHint().height()));
        // The rest goes to the live pattern, or, while it is hidden, to the strip, so that
        // the cards are never given height they leave empty.
        QList<int> sizes{live_shown ? strip_height : std::max(strip_height, room - cards_height), cards_height};
        if (splitter->count() > 2)
            sizes << (live_shown ? std::max(live_least, room - strip_height - cards_height) : 0);
        splitter->setSizes(sizes);
        // A least height that has grown past a small screen gives way there: the parts
        // scroll above the answers rather than pushing them off the screen.
        if (auto* dock = qobject_cast<QDockWidget*>(window()); dock && dock->isFloating() && panel::give_way_to_screen(dock))
            _dress_scroll_bars();
    });
}

void RefinementProgressPanel::accept()
{
    if (!resolved_ && accept_check_ && !accept_check_())
        return;
    resolve(true);
    if (close_callback_)
        close_callback_();
}

void RefinementProgressPanel::reject()
{
    resolve(false);
    if (close_callback_)
        close_callback_();
}

void RefinementProgressPanel::resolve(bool accepted)
{
    if (resolved_)
        return;
    resolved_ = true;
    Q_EMIT closed(accepted);
}

RefinementDock::RefinementDock(const QString& title, RefinementProgressPanel* panel_widget, QWidget* parent)
    : QDockWidget(title, parent), panel_(panel_widget)
{
    setWidget(panel_widget);
    theme::styled(this, [] { return panel::dock_style(); });
    QPointer<RefinementDock> weak(this);
    panel_widget->set_close_callback([weak] {
        if (weak)
            weak->close();
    });
    theme::apply_view_palette(this);
    theme::apply_view_palette(panel_widget);
}

void RefinementDock::closeEvent(QCloseEvent* event)
{
    if (panel_)
        panel_->resolve(false);
    QDockWidget::closeEvent(event);
    if (event->isAccepted())
        deleteLater();
}

bool RefinementProgressPanel::has_output() const
{
    for (const QString& piece : transcript_)
        for (const QChar c : piece)
            if (!c.isSpace())
                return true;
    return false;
}

} // namespace edit_orvel::ui
