// The sequential refinement window.
#include "ui/run/sequential_progress_dialog.h"

#include "core/refine_thresholds.h"
#include "core/sequential_refinement.h"
#include "core/text.h"
#include "ui/run/transcript_view.h"
#include "ui/theme.h"
#include "ui/widgets/equalizer.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace rc = core::refine_console;
namespace seq = core::sequential_refinement;

namespace {

// Shows a series of refinements, one data file after another, as a worker thread reports it.
// start() picks one of two workers: with a strategy, step signals name the current file and each
// finished file adds its own table row; without one, file boundaries are found in the printed
// lines and the table is filled at the end from the .seq file. Either way a line goes to the
// console reader, whose cycles feed the strip, and to a buffer that is shown in the transcript on
// the next event loop pass. on_finished sets ended_, after which late lines and step signals are
// ignored.
theme::Colour role(const QString& name)
{
    return theme::color(name);
}

using run::role;

// Four significant digits: 12.3456 gives "12.35" and 0.00001234 gives "1.234e-05".
QString g4(double value)
{
    return QString::asprintf("%.4g", value);
}

QString number_or_dash(std::optional<double> value)
{
    return value ? g4(*value) : QStringLiteral("-");
}

// Runs the widget's own style builder again, for a change the builder reads from outside, such as
// a row's role_. A widget without a builder is left as it is.
void restyle(QWidget* widget)
{
    if (const theme::StyleBuilder build = theme::style_builder(widget))
        widget->setStyleSheet(build());
}

// The plural follows the total, not the refined count: one row of three files reads "1 of 3 files
// refined".
QString plural_files(int rows, int files)
{
    return QStringLiteral("%1 of %2 file%3 refined").arg(rows).arg(files).arg(core::text::plural(files));
}

} // namespace

// --- SequentialFileRow ---------------------------------------------------------------------------

SequentialFileRow::SequentialFileRow(const QString& file_name_, QWidget* parent) : QWidget(parent), file_name(file_name_)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    name_label = new QLabel(file_name, this);
    name_label->setTextFormat(Qt::PlainText);
    theme::styled(name_label, [] { return QStringLiteral("border:0; background:transparent; color:%1;").arg(role("panel.text").value()); });
    chip = new QLabel(this);
    chip->setTextFormat(Qt::PlainText);
    // The builder reads role_ through `this` each time it runs, which is how _set recolours the
    // chip without installing a new style.
    theme::styled(chip, [this] { return panel::Chip::style_for(role(role_)); });
    // Wide enough for the longest state it can show, so that the column never grows.
    QFont bold = chip->font();
    bold.setWeight(QFont::DemiBold);
    chip->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(QStringLiteral("Chi2 = -8.888e+88")) + 2 * 10 + 2);
    chip->setAlignment(Qt::AlignCenter);
    layout->addWidget(name_label, 1);
    layout->addWidget(chip, 0);
    set_waiting();
}

// role_ has to change before restyle(), because the chip's style builder reads it there.
void SequentialFileRow::_set(const QString& text, const QString& colour_role)
{
    role_ = colour_role;
    chip->setText(text);
    restyle(chip);
}

void SequentialFileRow::set_waiting()
{
    running_ = false;
    _set(QStringLiteral("waiting"), QStringLiteral("panel.text_dim"));
}

void SequentialFileRow::set_running()
{
    running_ = true;
    _set(QStringLiteral("running"), QStringLiteral("panel.text"));
}

// Drops any Chi2 the row held, so that no value stands for a file that was not refined.
void SequentialFileRow::set_failed()
{
    running_ = false;
    chi2.reset();
    _set(QStringLiteral("failed"), QStringLiteral("panel.bad"));
}

void SequentialFileRow::set_cancelled()
{
    running_ = false;
    chi2.reset();
    _set(QStringLiteral("cancelled"), QStringLiteral("panel.warn"));
}

// A file counts as done even without a Chi2, and the chip then reads "done". With 1.23456 it reads
// "Chi2 = 1.235". The done_ flag set here is what the verdict of a cancelled series counts.
void SequentialFileRow::set_done(std::optional<double> chi2_, const QString& colour_role)
{
    running_ = false;
    done_ = true;
    chi2 = chi2_;
    _set(chi2_ ? QStringLiteral("Chi2 = %1").arg(g4(*chi2_)) : QStringLiteral("done"), colour_role);
}

QString SequentialFileRow::state_text() const
{
    return chip->text();
}

// --- The window ------------------------------------------------------------------------

SequentialRefinementProgressDialog::SequentialRefinementProgressDialog(const QString& stem, const QStringList& data_files,
                                                                       const QString& executable, const std::optional<QStringList>& arguments,
                                                                       const QString& data_folder, int timeout_seconds, QWidget* parent,
                                                                       std::shared_ptr<const core::refinement_strategy::Strategy> strategy)
    : ThemedDialog(parent), RunWindowParts(this), stem_(stem), data_files_(data_files), executable_(executable), arguments_(arguments.value_or(QStringList())),
      data_folder_(data_folder), timeout_seconds_(timeout_seconds), strategy_(std::move(strategy))
{
    setWindowTitle(QStringLiteral("Sequential refinement - %1").arg(stem));
    setModal(false);
    // A type selector in a Qt style sheet also matches subclasses, so "QDialog" together with the
    // object name reaches this window.
    QVBoxLayout* outer = _frame(QStringLiteral("QDialog"), QStringLiteral("sequential_window"), 860, 760);

    // 1. The cards and the view button.
    QHBoxLayout* cards = _card_row(outer, QStringLiteral("File"), file_card, QStringLiteral("Chi2 global"));
    status_card->set_value(QStringLiteral("Starting..."));
    file_card->set_value(QStringLiteral("-"), role("panel.text_dim"));
    chi2_card->set_value(QStringLiteral("-"), role("panel.text_dim"));
    // Steps exist only with a strategy. Without one the card is hidden, and its value is never
    // set.
    if (strategy_)
        step_card->set_value(QStringLiteral("- / %1").arg(strategy_->step_count()), role("panel.text_dim"));
    else
        step_card->hide();
    cards->addWidget(mode_button, 0, Qt::AlignTop);

    // 2. The verdicts.
    _chip_column(outer);

    // 3. Strip or transcript on the left, the files on the right.
    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    QFrame* view_card = panel::card(QStringLiteral("sequential_view"), panel::PANEL_RADIUS, splitter);
    auto* view_layout = new QVBoxLayout(view_card);
    view_layout->setContentsMargins(panel::PANEL_MARGINS);
    _views(view_card, view_layout, std::nullopt, core::refine_thresholds::default_thresholds());

    QScrollArea* files_area = run::transparent_scroll_area(splitter);
    QFrame* files_card = panel::card(QStringLiteral("sequential_files"), panel::PANEL_RADIUS, files_area);
    auto* files_layout = new QVBoxLayout(files_card);
    files_layout->setContentsMargins(panel::PANEL_MARGINS);
    files_layout->setSpacing(6);
    files_layout->setAlignment(Qt::AlignTop);
    for (const QString& name : data_files_) {
        auto* row = new SequentialFileRow(name, files_card);
        files_layout->addWidget(row);
        rows_ << row;
    }
    // Handed over only after the rows are in its layout, so that the size hint taken below covers
    // the longest file name.
    files_area->setWidget(files_card);
    files_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The horizontal bar is switched off, so the area must be wide enough for the card and the
    // vertical bar together, or the chips at the right would be cut off.
    files_area->setMinimumWidth(files_card->sizeHint().width() + files_area->verticalScrollBar()->sizeHint().width());
    splitter->addWidget(view_card);
    splitter->addWidget(files_area);
    // Extra width goes to the strip or transcript; the file list keeps its own.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    outer->addWidget(splitter, 2);

    // 4. The results.
    results_table = new QTableWidget(0, 4, this);
    results_table->setHorizontalHeaderLabels(
        {QStringLiteral("Data file"), QStringLiteral("Temperature"), QStringLiteral("Chi2"), QStringLiteral("R_Bragg (phase 1)")});
    results_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column)
        results_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    results_table->verticalHeader()->hide();
    results_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    theme::styled(results_table, [] { return panel::table_style(); });
    // Stays hidden until _add_result_row puts the first row in.
    results_table->hide();
    outer->addWidget(results_table, 1);

    // 5. The answers.
    buttons = new QDialogButtonBox(this);
    cancel_button = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    close_button = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    // Enabled by on_finished; until then the way out is Cancel or closing the window, and both
    // stop the worker.
    close_button->setEnabled(false);
    panel::style_button_box(buttons);
    outer->addWidget(buttons);

    connect(mode_button, &QPushButton::clicked, this, [this] { _set_text_mode(!text_mode_); });
    connect(cancel_button, &QPushButton::clicked, this, &SequentialRefinementProgressDialog::_on_cancel_clicked);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
    theme::apply_view_palette(this);
}

// The worker, as a child, is destroyed by the base class after this class's members are gone.
// Cutting its connections first keeps a late signal from reaching slots that use those members.
SequentialRefinementProgressDialog::~SequentialRefinementProgressDialog()
{
    // The worker is a child and ends its child process before it goes.
    if (worker_)
        worker_->disconnect(this);
}

QString SequentialRefinementProgressDialog::qcf_path() const
{
    return QDir(data_folder_).filePath(stem_ + QStringLiteral(".qcf"));
}

QString SequentialRefinementProgressDialog::seq_path() const
{
    return QDir(data_folder_).filePath(stem_ + QStringLiteral(".seq"));
}

// Works once per window: started_ is not lowered again here, so a second call cannot put a second
// worker beside the first.
void SequentialRefinementProgressDialog::start()
{
    if (started_)
        return;
    started_ = true;
    run::SeriesThread* worker = nullptr;
    if (strategy_)
        worker = new run::StagedRefineThread(executable_, qcf_path(), data_files_, *strategy_, timeout_seconds_, this);
    else
        worker = new run::SequentialRefineThread(executable_, arguments_, data_folder_, timeout_seconds_, this);
    // Connected before the thread starts, so that not even its first line is missed.
    connect(worker, &run::SeriesThread::line_received, this, &SequentialRefinementProgressDialog::append_line);
    connect(worker, &run::SeriesThread::step_started, this, &SequentialRefinementProgressDialog::on_step_started);
    connect(worker, &run::SeriesThread::step_finished, this, &SequentialRefinementProgressDialog::on_step_finished);
    connect(worker, &run::SeriesThread::finished_with, this, &SequentialRefinementProgressDialog::on_finished);
    worker_ = worker;
    worker->start();
}

// --- Lines and steps -------------------------------------------------------------------

void SequentialRefinementProgressDialog::append_line(const QString& line)
{
    if (ended_)
        return;
    // Without a strategy no step signal names the file, so the change from one file to the next is
    // read from the output itself.
    if (!strategy_) {
        QStringView bare(line);
        // Cuts every trailing line end, where without_line_end takes at most one of each kind.
        while (bare.endsWith(QLatin1Char('\n')) || bare.endsWith(QLatin1Char('\r')))
            bare.chop(1);
        if (const auto boundary = seq::parse_file_boundary(bare)) {
            // A boundary closes the current file. If it is the first line to arrive, file 0 is
            // opened here so that there is one to close.
            if (current_ < 0)
                _begin_file();
            // The boundary proves the last cycle complete. It must be fed now, because _begin_file
            // replaces the reader that holds it.
            _feed_ready(true);
            if (current_ < rows_.size())
                rows_[current_]->set_done(boundary->second, QStringLiteral("panel.ok"));
            // Moves on even after the last file: with three files the third boundary makes
            // current_ 3, which is past the rows, hence the size checks around rows_. The strip
            // keeps the finished file's cycles until the next file has one to show.
            _begin_file(true);
            return;
        }
        if (current_ < 0)
            _begin_file();
    }
    _add_transcript_line(line);
}

// The line is kept twice: transcript_ covers the current run and is emptied by _reset_run, while
// pending_text_ waits for the next showing and survives that reset.
void SequentialRefinementProgressDialog::_add_transcript_line(const QString& line)
{
    transcript_ += line;
    pending_text_ += line;
    reader_.add_text(run::without_line_end(line));
    _feed_ready(false);
    _schedule_flush();
}

// Reader and fed_ start again together, since fed_ is an index into the reader's cycles. The
// transcript view is not touched and goes on holding the whole series. With `keep_strip` the strip
// is only marked stale, and _feed_ready clears it when the next cycle comes.
void SequentialRefinementProgressDialog::_reset_run(bool keep_strip)
{
    transcript_.clear();
    reader_ = rc::ConsoleReader();
    fed_ = 0;
    strip_stale_ = keep_strip;
    if (!keep_strip)
        strip->clear();
}

// Used only without a strategy. current_ is below zero before the first file, and the increment
// takes it to the next row.
void SequentialRefinementProgressDialog::_begin_file(bool keep_strip)
{
    ++current_;
    _show_running();
    if (current_ < rows_.size()) {
        rows_[current_]->set_running();
        file_card->set_value(rows_[current_]->file_name, role("panel.text"));
    }
    _reset_run(keep_strip);
}

void SequentialRefinementProgressDialog::on_step_started(int file_index, int step_index, int step_count)
{
    if (ended_)
        return;
    // A file's later steps arrive with the same index, so its row is set running once and not at
    // each step.
    if (file_index != current_) {
        current_ = file_index;
        if (current_ >= 0 && current_ < rows_.size()) {
            rows_[current_]->set_running();
            file_card->set_value(rows_[current_]->file_name, role("panel.text"));
        }
    }
    // Indexes count from 0: step_index 0 of 3 steps shows "1 / 3".
    step_card->set_value(QStringLiteral("%1 / %2").arg(step_index + 1).arg(step_count), role("panel.text"));
    _show_running();
    // Each step gets a new reader, so the convergence that on_step_finished asks about is that of
    // this step alone.
    _reset_run();
}

// The Cancel button doubles as the flag of a pending cancel: _on_cancel_clicked disables it.
void SequentialRefinementProgressDialog::_show_running()
{
    // Not while a cancel is on its way: the card says so until the end.
    if (!ended_ && cancel_button->isEnabled())
        status_card->set_value(QStringLiteral("Running"), role("panel.text"));
}

void SequentialRefinementProgressDialog::on_step_finished(const run::StepEnd& end)
{
    if (ended_)
        return;
    // The step is over, so its last cycle is complete. This must come before the next step's
    // _reset_run replaces the reader.
    _feed_ready(true);
    // Without a strategy the rows are settled by the boundaries in append_line, and the table by
    // the .seq file.
    if (!strategy_)
        return;
    // A step that did not finish ends the file there, whichever step it was: the file is
    // not refined, and what the file held after an earlier step is not its result.
    if (end.cancelled || !end.result.ok()) {
        if (end.file_index >= 0 && end.file_index < rows_.size()) {
            if (end.cancelled)
                rows_[end.file_index]->set_cancelled();
            else
                rows_[end.file_index]->set_failed();
        }
        return;
    }
    // With three steps, only the end of the one with index 2 goes on to write a result.
    if (end.step_index != strategy_->step_count() - 1)
        return;
    // The file's last step: only its convergence decides the colour, a middle step that
    // does not converge being expected.
    const bool converged = reader_.outcome().converged;
    // Both stay empty when the step brought no statistics: the row then reads "done" and the table
    // shows dashes.
    std::optional<double> chi2;
    std::optional<double> r_bragg;
    if (end.statistics) {
        chi2 = end.statistics->global_chi2;
        if (!end.statistics->phases.isEmpty())
            r_bragg = end.statistics->phases.first().r_bragg;
    }
    const QString name = end.file_index >= 0 && end.file_index < data_files_.size() ? data_files_[end.file_index] : QString();
    if (end.file_index >= 0 && end.file_index < rows_.size())
        rows_[end.file_index]->set_done(chi2, converged ? QStringLiteral("panel.ok") : QStringLiteral("panel.warn"));
    // No temperature is passed on here, so that column shows a dash.
    _add_result_row(name, std::nullopt, chi2, r_bragg);
}

// The newest cycle may still be growing, so it is held back unless `include_last` is set. With 5
// cycles and fed_ at 2, a plain call feeds indexes 2 and 3, and a call at the end of the run feeds
// 4. With no cycles the count is held at 0 instead of -1.
void SequentialRefinementProgressDialog::_feed_ready(bool include_last)
{
    const auto& cycles = reader_.cycles();
    const qsizetype ready = include_last ? cycles.size() : std::max<qsizetype>(0, cycles.size() - 1);
    bool fed_any = false;
    while (fed_ < ready) {
        // The first cycle of the new file is what finally clears the previous file's strip.
        if (strip_stale_) {
            strip->clear();
            strip_stale_ = false;
        }
        strip->add_cycle(cycles[fed_++]);
        fed_any = true;
    }
    // Set once for the whole batch, after its last cycle. If the strip has no headline value, the
    // card keeps what it shows.
    if (fed_any)
        if (const auto text = strip->value_text_of(equalizer::HEADLINE_KEY))
            chi2_card->set_value(*text, role("panel.text"));
}

// However many lines arrive in one pass, the transcript view is written to once.
void SequentialRefinementProgressDialog::_schedule_flush()
{
    run::on_next_pass(this, flush_scheduled_, [this] { flush_pending(); });
}

void SequentialRefinementProgressDialog::flush_pending()
{
    // on_next_pass leaves the flag to the call it runs; if it stayed up, no later line would be
    // shown. After a direct call, as from on_finished, a timer already queued just finds
    // pending_text_ empty.
    flush_scheduled_ = false;
    run::append_to_transcript(text_view, pending_text_, held_line_feed_);
    pending_text_.clear();
}

// --- The end ---------------------------------------------------------------------------

void SequentialRefinementProgressDialog::on_finished(const run::RunEnd& end)
{
    if (ended_)
        return;
    // The transcript and the strip are brought up to date before a verdict points the reader to
    // them.
    flush_pending();
    _feed_ready(true);
    // Set before the signal goes out, so that a receiver that closes the window finds the run over
    // and does not wait for the worker.
    ended_ = true;
    Q_EMIT run_finished();
    // Nothing is left to cancel: the one way out is "Close".
    cancel_button->hide();
    close_button->setEnabled(true);
    // Asked before the result is looked at, since a stopped program may also come with an error
    // code.
    if (end.cancelled) {
        // A stop the user asked for is no failure of the program: its signal is no exit code.
        for (SequentialFileRow* row : std::as_const(rows_))
            if (row->running())
                row->set_cancelled();
        // Counts the finished rows: five files stopped during the third give "2 of 5 files
        // refined". Rows not yet begun stay "waiting".
        int done = 0;
        for (const SequentialFileRow* row : std::as_const(rows_))
            done += row->done() ? 1 : 0;
        status_card->set_value(QStringLiteral("Cancelled"), role("panel.warn"));
        _add_chip(QStringLiteral("Cancelled: the series was stopped at your request before its end (%1 before the cancel).")
                      .arg(plural_files(done, int(data_files_.size()))),
                  "panel.warn");
        return;
    }
    // No result means the program did not get as far as an exit code, so the worker's error text
    // is shown instead.
    if (!end.result) {
        status_card->set_value(QStringLiteral("Failed"), role("panel.bad"));
        _add_chip(QStringLiteral("Could not run tsk9: %1").arg(end.error), "panel.bad");
        _mark_running_rows_failed();
        return;
    }
    if (!end.result->ok()) {
        status_card->set_value(QStringLiteral("Failed"), role("panel.bad"));
        _add_chip(QStringLiteral("tsk9 exited with an error (code %1). %2")
                      .arg(end.result->returncode)
                      .arg(text_mode_ ? QStringLiteral("Read the end of the transcript below.")
                                      : QStringLiteral("Switch to Text output and read the end of the transcript.")),
                  "panel.bad");
        _mark_running_rows_failed();
        return;
    }
    status_card->set_value(QStringLiteral("Finished"), role("panel.ok"));
    if (strategy_) {
        // The table gets a row for each file whose last step succeeded, so its row count is the
        // number of refined files.
        _add_chip(plural_files(results_table->rowCount(), int(data_files_.size())), "panel.ok");
        return;
    }
    _show_seq_results();
}

// Touches only the file that was in progress: finished rows keep their Chi2 and later ones stay
// "waiting".
void SequentialRefinementProgressDialog::_mark_running_rows_failed()
{
    for (SequentialFileRow* row : std::as_const(rows_))
        if (row->running())
            row->set_failed();
}

void SequentialRefinementProgressDialog::_show_seq_results()
{
    QFile file(seq_path());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        // One that cannot be read counts as missing.
        _add_chip(QStringLiteral("No .seq file was produced (%1) - nothing to summarise.").arg(QFileInfo(seq_path()).fileName()), "panel.warn");
        return;
    }
    // Latin-1 turns every byte into one character, so an odd byte cannot make the decoding fail.
    const QList<seq::SeqEntry> entries = seq::parse_seq(QString::fromLatin1(file.readAll()));
    if (entries.isEmpty()) {
        _add_chip(QStringLiteral("The .seq file has no readable results in it."), "panel.warn");
        return;
    }
    _add_chip(plural_files(int(entries.size()), int(data_files_.size())), "panel.ok");
    for (const seq::SeqEntry& entry : entries) {
        // The table has room for one temperature and one phase, so the first of each is taken; an
        // empty list gives a dash.
        const std::optional<double> temperature = entry.temperatures.isEmpty() ? std::nullopt : entry.temperatures.first();
        const std::optional<double> r_bragg = entry.phases.isEmpty() ? std::nullopt : entry.phases.first().r_bragg;
        _add_result_row(entry.data_file, temperature, entry.global_chi2, r_bragg);
    }
}

void SequentialRefinementProgressDialog::_add_result_row(const QString& file, std::optional<double> temperature, std::optional<double> chi2,
                                                         std::optional<double> r_bragg)
{
    // The count before the insertion is the new row's index: with two rows present, the new one is
    // row 2.
    const int row = results_table->rowCount();
    results_table->insertRow(row);
    // In the order of the header labels set in the constructor.
    const QStringList cells{file, number_or_dash(temperature), number_or_dash(chi2), number_or_dash(r_bragg)};
    for (int column = 0; column < cells.size(); ++column)
        results_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    results_table->show();
}

// --- Cancel and close ------------------------------------------------------------------

void SequentialRefinementProgressDialog::_on_cancel_clicked()
{
    // With nothing to stop, before start() or after the end, Cancel simply closes the window.
    if (ended_ || !worker_) {
        close();
        return;
    }
    // Does not wait: the window stays usable, and on_finished shows the outcome when the worker
    // has ended.
    worker_->cancel();
    cancel_button->setEnabled(false);
    status_card->set_value(QStringLiteral("Cancelling..."), role("panel.warn"));
}

// While a run is on, the window is kept open, because QDialog::reject() would hide it with the
// worker still going. A second Escape does nothing, the button being disabled by then.
void SequentialRefinementProgressDialog::reject()
{
    // Escape acts as the Cancel button does.
    if (!ended_ && worker_) {
        if (cancel_button->isEnabled())
            _on_cancel_clicked();
        return;
    }
    QDialog::reject();
}

// Blocks the window's thread until the worker is gone: it is asked to stop, given 5 seconds, then
// killed and waited for without a limit. Returns at once if no run is on.
void SequentialRefinementProgressDialog::_stop_worker_and_wait()
{
    run::SeriesThread* worker = worker_;
    if (!worker || ended_)
        return;
    worker->cancel();
    if (!worker->wait(5000)) {
        worker->kill();
        worker->wait();
    }
    // Its end waits in the queue: handed out now, so that the window's end (and the main
    // window's reload) happens before the window goes.
    worker->deliver_now();
}

void SequentialRefinementProgressDialog::closeEvent(QCloseEvent* event)
{
    // Has to come first: QDialog::closeEvent calls reject() and ignores the event if the window is
    // still visible afterwards, and reject() keeps it open until ended_ is set.
    _stop_worker_and_wait();
    QDialog::closeEvent(event);
}

} // namespace edit_orvel::ui
