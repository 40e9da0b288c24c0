// The batch window of the CIF conversions, its rows and its worker thread.
#include "ui/dialogs/qcf_creation_dialog.h"

#include "core/text.h"
#include "ui/widgets/panel_kit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace edit_orvel::ui {

using tools::conversion_lib::ConvertOptions;
using tools::conversion_lib::Result;
namespace conversion_lib = tools::conversion_lib;

namespace {

// Looks the role up anew at each call and keeps no colour, so the style lambdas that call it give
// whatever theme::color returns at that moment. The role goes through fromLatin1, so it must be a
// null-terminated Latin-1 string.
QString c(const char* role)
{
    return theme::color(QString::fromLatin1(role));
}

// A row that failed before or without a call of the library.
Result failed(const QString& source, const QString& why)
{
    return Result{source, std::nullopt, conversion_lib::IMPORT_ERROR, QStringLiteral(" => ERROR: ") + why,
                  conversion_lib::REASONS()};
}

} // namespace

// --- FileRow ----------------------------------------------------------------------------------

FileRow::FileRow(const QString& path_, QWidget* parent) : QWidget(parent), path(path_)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    show = panel::check_box(QString(), this);
    // Ticked from the start, yet wanted() stays false until a run has given the row an output.
    show->setChecked(true);
    name = new QLabel(QFileInfo(path).fileName(), this);
    name->setToolTip(path);
    detail = new QLabel(this);
    detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    detail->setMaximumWidth(DETAIL_WIDTH);
    chip = new panel::Chip(QStringLiteral("waiting"), theme::color(QStringLiteral("panel.text_dim")), this);
    chip->setWordWrap(false);
    theme::styled(name, [] { return QStringLiteral("color:%1;").arg(c("panel.text")); });
    theme::styled(detail, [] { return QStringLiteral("color:%1;").arg(c("panel.text_dim")); });
    layout->addWidget(show);
    layout->addWidget(name, 1);
    layout->addWidget(detail);
    layout->addWidget(chip);
    state_role_ = QStringLiteral("panel.text_dim");
}

// Both halves are needed: a tick alone says nothing about success, since rows are ticked again at
// the start of a run before any file has been converted.
bool FileRow::wanted() const
{
    return output.has_value() && show->isChecked();
}

// Keeps the full detail text in reason and in the tooltip, while the label gets a copy shortened
// to DETAIL_WIDTH. _on_all_done() reads reason for its chips, so they show the whole text and not
// the elided one.
void FileRow::set_state(const QString& state, const QString& colour_role, const QString& detail_text)
{
    reason = detail_text;
    state_role_ = colour_role;
    chip->setText(state);
    chip->colour = theme::color(colour_role);
    // The lambda takes the colour by value, so the style stays tied to the colour of this call and
    // does not reach back into the row.
    const theme::Colour colour = chip->colour;
    theme::styled(chip, [colour] { return panel::Chip::style_for(colour); });
    detail->setToolTip(detail_text);
    detail->setText(QFontMetrics(detail->font()).elidedText(detail_text, Qt::ElideRight, DETAIL_WIDTH));
}

// The chip's text is the state itself: _on_all_done() compares it with "failed", so changing that
// word in _on_one_done() means changing it there too.
QString FileRow::state() const
{
    return chip->text();
}

// --- The worker -------------------------------------------------------------------------------

ConversionWorker::ConversionWorker(QStringList paths, One one, All all, QMap<int, Result> refused)
    : paths_(std::move(paths)), one_(std::move(one)), all_(std::move(all)), refused_(std::move(refused))
{
}

// Runs on the worker's own thread and touches no widget; answers leave only as signals carrying
// the row index. A callable all_ selects the combined conversion, otherwise one_ is called file by
// file; start() sets exactly one of the two.
void ConversionWorker::run()
{
    // Whatever a conversion throws ends as that row's failure; the run always ends with all_done.
    const auto guarded = [](const QString& source, const std::function<Result()>& call) {
        try {
            return call();
        } catch (const conversion_lib::LibraryError& e) {
            return failed(source, QStringLiteral("could not run the conversion: %1").arg(e.message()));
        } catch (const std::exception& e) {
            return failed(source, QStringLiteral("could not run the conversion: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            return failed(source, QStringLiteral("could not run the conversion"));
        }
    };
    if (all_) {
        // A stop that came before the call leaves the rows unanswered, so they stay "waiting" and
        // do not turn into failures.
        if (!stop_) {
            // mid() copes with a shorter list, so fewer files than MAX_PHASES are simply all
            // taken. The files beyond the limit are left out of the call and answered below with a
            // failure of their own.
            const QStringList taken = paths_.mid(0, conversion_lib::MAX_PHASES);
            // The combined run has one output file, so a refusal is filed under index 0 and stands
            // for the whole run: the converter is then not called, and the covered rows receive
            // that same failure.
            const Result result = refused_.contains(0) ? refused_.value(0)
                                                       : guarded(taken.join(QStringLiteral(", ")), [&] { return all_(taken); });
            // The combined file is written whether or not a stop came during the call, so
            // every row it covers is answered.
            for (int i = 0; i < paths_.size(); ++i) {
                if (i < conversion_lib::MAX_PHASES)
                    Q_EMIT one_done(i, result);
                else
                    Q_EMIT one_done(i, failed(paths_[i], QStringLiteral("not included: at most %1 files go into one combined file")
                                                              .arg(conversion_lib::MAX_PHASES)));
            }
        }
    } else {
        // The stop flag is read only between files. A conversion already in progress finishes and
        // its answer is still sent; the files after it get none and their rows keep "waiting".
        for (int i = 0; i < paths_.size() && !stop_; ++i) {
            const QString path = paths_[i];
            // A refused file is answered without calling the converter, which is what keeps an
            // existing file from being written over after the user said no.
            Q_EMIT one_done(i, refused_.contains(i) ? refused_.value(i) : guarded(path, [&] { return one_(path); }));
        }
    }
    // Sent after a stop as well. The window leaves its running state on this signal, so a path out
    // of run() that skipped it would keep the controls disabled.
    Q_EMIT all_done();
}

// --- The window -------------------------------------------------------------------------------

QcfCreationDialog::QcfCreationDialog(const QString& title, const QStringList& paths, OneConverter convert, QWidget* parent,
                                     bool job_options, CombinedConverter combine_convert)
    : ThemedDialog(parent), convert_(std::move(convert)), combine_convert_(std::move(combine_convert))
{
    // Result travels from the worker thread in queued one_done signals, which need the type known
    // to Qt's meta-type system.
    qRegisterMetaType<Result>();
    setWindowTitle(title);
    resize(panel::opening_size(720, 480));
    theme::styled(this, [] { return QStringLiteral("QDialog { background:%1; }").arg(c("panel.background")); });

    auto* layout = new QVBoxLayout(this);

    auto* stats = new QHBoxLayout;
    status_card = new panel::StatCard(QStringLiteral("Status"), this);
    files_card = new panel::StatCard(QStringLiteral("Files"), this);
    created_card = new panel::StatCard(QStringLiteral("Created"), this);
    files_card->set_value(QString::number(paths.size()));
    created_card->set_value(QStringLiteral("0"));
    stats->addWidget(status_card);
    stats->addWidget(files_card);
    stats->addWidget(created_card);
    auto* ticks = new QVBoxLayout;
    show_all_button = panel::flat_button(QStringLiteral("Show all"), std::nullopt, std::nullopt, this);
    show_none_button = panel::flat_button(QStringLiteral("Show none"), std::nullopt, std::nullopt, this);
    ticks->addWidget(show_all_button);
    ticks->addWidget(show_none_button);
    stats->addLayout(ticks);
    layout->addLayout(stats);

    if (job_options) {
        options_card = panel::card(QStringLiteral("options"), panel::CARD_RADIUS, this);
        auto* row = new QHBoxLayout(options_card);
        row->setContentsMargins(panel::CARD_MARGINS);
        auto* data_label = new QLabel(QStringLiteral("Data"), options_card);
        theme::styled(data_label, [] { return QStringLiteral("color:%1;").arg(c("panel.text_dim")); });
        QList<QPair<QString, QVariant>> jobs;
        // JOB_NAMES and JOBS are read in parallel by index, so they must keep the same length and
        // order. The job number becomes the item's data, which options() reads back.
        for (int i = 0; i < conversion_lib::JOBS.size(); ++i)
            jobs.append({conversion_lib::JOB_NAMES[i], conversion_lib::JOBS[i]});
        job_combo = panel::combo(jobs, options_card);
        single_crystal_box = panel::check_box(QStringLiteral("Integrated intensities (single crystal)"), options_card);
        single_crystal_box->setToolTip(QStringLiteral(
            "Cry=1 and Irf=4: a list of integrated intensities rather than a profile, so no background and no scan range."));
        calculate_box = panel::check_box(QStringLiteral("Calculate the pattern (no data file needed)"), options_card);
        calculate_box->setChecked(true);
        calculate_box->setToolTip(QStringLiteral(
            "Job 2, 3 or -3 instead of 0, 1 or -1: the pattern is calculated rather than fitted, so no measured data is "
            "needed and the file can be run straight away."));
        wavelength_label = new QLabel(QStringLiteral("Wavelength (\u00C5)"), options_card);
        theme::styled(wavelength_label, [] { return QStringLiteral("color:%1;").arg(c("panel.text_dim")); });
        wavelength_box = new QDoubleSpinBox(options_card);
        wavelength_box->setRange(0, 20);
        wavelength_box->setDecimals(6);
        wavelength_box->setSingleStep(0.0001);
        wavelength_box->setValue(0);
        wavelength_box->setToolTip(QStringLiteral(
            "The Cry=4 calculation trailer needs a wavelength, and a single-crystal file made from a CIF carries none. "
            "At 0 the file keeps Cry=1."));
        row->addWidget(data_label);
        row->addWidget(job_combo);
        row->addWidget(single_crystal_box);
        row->addWidget(calculate_box);
        row->addWidget(wavelength_label);
        row->addWidget(wavelength_box);
        // Offered only when a combined converter was given and there are at least two files.
        // start() relies on this: a combined run therefore has a first row to take the folder
        // from.
        if (combine_convert_ && paths.size() > 1) {
            combine_box = panel::check_box(QStringLiteral("Combine into one multiphase .qcf"), options_card);
            combine_box->setToolTip(QStringLiteral(
                "One .qcf with every selected file as a phase, instead of one .qcf per file. Off by default: most batches "
                "are unrelated structures, not phases of the same refinement."));
            row->addWidget(combine_box);
            // Unlike the other options, which only mark the results as outdated, this one converts
            // again at once, because it changes which files are written.
            connect(combine_box, &QCheckBox::toggled, this, [this] { start(); });
        }
        row->addStretch(1);
        layout->addWidget(options_card);
        // Connected after the starting values are set, so filling in the card does not itself
        // count as a change of settings.
        connect(job_combo, &QComboBox::currentIndexChanged, this, [this] { _options_changed(); });
        connect(single_crystal_box, &QCheckBox::toggled, this, [this] {
            _update_wavelength_visibility();
            _options_changed();
        });
        connect(calculate_box, &QCheckBox::toggled, this, [this] {
            _update_wavelength_visibility();
            _options_changed();
        });
        connect(wavelength_box, &QDoubleSpinBox::valueChanged, this, [this] { _options_changed(); });
        _update_wavelength_visibility();
    }

    chips_layout_ = new QHBoxLayout;
    chips_layout_->addStretch(1);
    layout->addLayout(chips_layout_);

    QFrame* list_card = panel::card(QStringLiteral("files"), panel::CARD_RADIUS, this);
    auto* list_layout = new QVBoxLayout(list_card);
    auto* scroll = new QScrollArea(list_card);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    auto* rows_layout = new QVBoxLayout(holder);
    // Rows are made in the order of paths, and the position in rows is the index that the worker
    // sends back in one_done. Sorting or removing rows during a run would put answers on the wrong
    // files.
    for (const QString& path : paths) {
        auto* row = new FileRow(path, holder);
        rows << row;
        rows_layout->addWidget(row);
    }
    // The stretch takes up the spare height, so a short list stays at the top of the scroll area.
    rows_layout->addStretch(1);
    scroll->setWidget(holder);
    list_layout->addWidget(scroll);
    layout->addWidget(list_card, 1);

    buttons = new QDialogButtonBox(this);
    convert_again_button = buttons->addButton(QStringLiteral("Convert again"), QDialogButtonBox::ActionRole);
    reject_button = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    open_button = buttons->addButton(QStringLiteral("Open the results"), QDialogButtonBox::AcceptRole);
    panel::style_button_box(buttons);
    layout->addWidget(buttons);

    connect(convert_again_button, &QPushButton::clicked, this, [this] { start(); });
    // Goes to this class's reject(), so the same button stops a running conversion and closes an
    // idle window.
    connect(buttons, &QDialogButtonBox::rejected, this, &QcfCreationDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(show_all_button, &QPushButton::clicked, this, [this] {
        // Rows that failed have their box disabled, and both buttons skip them, so "Show all"
        // cannot tick a file that was not made.
        for (FileRow* row : rows)
            if (row->show->isEnabled())
                row->show->setChecked(true);
    });
    connect(show_none_button, &QPushButton::clicked, this, [this] {
        for (FileRow* row : rows)
            if (row->show->isEnabled())
                row->show->setChecked(false);
    });
    // Brings the buttons into their idle state; no row has an output yet, so the open button is
    // disabled. It also writes "Finished" on the status card, which the next line replaces because
    // nothing has run.
    _set_running(false);
    status_card->set_value(QStringLiteral("-"));
}

QcfCreationDialog::~QcfCreationDialog()
{
    // A running worker is never destroyed with the window: it is told to stop, and it
    // deletes itself once its last conversion has returned.
    _stop_worker();
}

// Does not wait for the thread. Only the connections to this window are cut; the one from finished
// to deleteLater remains, so the worker can still free itself after the window is gone. Does
// nothing before the first run or once _on_all_done() has cleared worker_.
void QcfCreationDialog::_stop_worker()
{
    if (!worker_)
        return;
    worker_->stop();
    disconnect(worker_, nullptr, this, nullptr);
}

bool QcfCreationDialog::_combined() const
{
    return combine_box && combine_box->isChecked();
}

// The combined file goes next to the first file in the list, whatever folders the others come
// from: a first path of /data/a.cif gives /data/multiphase.qcf. The path is made absolute first,
// so a relative input works as well.
QString QcfCreationDialog::_combined_output() const
{
    if (rows.isEmpty())
        return {};
    return QDir(QFileInfo(QFileInfo(rows.first()->path).absoluteFilePath()).absolutePath()).filePath(QStringLiteral("multiphase.qcf"));
}

// No value means the window was built without the options card, which the converter can tell apart
// from options left at their defaults. The wavelength is passed on even while its box is hidden.
std::optional<ConvertOptions> QcfCreationDialog::options() const
{
    if (!job_combo)
        return std::nullopt;
    ConvertOptions options;
    options.job = job_combo->currentData().toInt();
    options.single_crystal = single_crystal_box->isChecked();
    options.calculate = calculate_box->isChecked();
    options.wavelength = wavelength_box->value();
    return options;
}

int QcfCreationDialog::created() const
{
    // After a combined run the covered rows all carry the same output, so counting rows would be
    // wrong: three files combined into one give 1 here, not 3.
    if (combined_run_)
        return !rows.isEmpty() && rows.first()->output ? 1 : 0;
    int n = 0;
    for (const FileRow* row : rows)
        if (row->output)
            ++n;
    return n;
}

QStringList QcfCreationDialog::paths_to_open() const
{
    // The shared file is listed once, and only the first row's tick decides whether it is opened;
    // the ticks of the other rows have no effect in a combined run.
    if (combined_run_) {
        if (!rows.isEmpty() && rows.first()->wanted())
            return {*rows.first()->output};
        return {};
    }
    QStringList out;
    for (const FileRow* row : rows)
        if (row->wanted())
            out << *row->output;
    return out;
}

QList<panel::Chip*> QcfCreationDialog::outcome_chips() const
{
    return chips_;
}

// Resets the rows, settles which existing files may be written over, then hands copies of
// everything to a new worker. Answers come back through _on_one_done() and _on_all_done().
void QcfCreationDialog::start()
{
    // The second test covers a thread that has not yet ended although the window no longer counts
    // as running.
    if (running_ || (worker_ && worker_->isRunning()))
        return;
    _clear_chips();
    // Outputs are cleared before _set_running() and created() look at them, so results of the
    // previous run are not counted. Boxes disabled by an earlier failure are enabled again.
    for (FileRow* row : rows) {
        row->output.reset();
        row->show->setEnabled(true);
        row->show->setChecked(true);
        row->set_state(QStringLiteral("waiting"), QStringLiteral("panel.text_dim"), QString());
    }
    created_card->set_value(QStringLiteral("0"));
    // The choice is fixed for the run. created(), paths_to_open() and the slots read this copy, so
    // they describe the run that took place and not the box's present state.
    combined_run_ = _combined();
    // Set before the overwrite question, so a second start() arriving while the user is being
    // asked returns at once.
    _set_running(true);

    // Files that exist are written over only with the user's word, asked once for all of
    // them; a file open with unsaved changes is never written over.
    QStringList planned;
    if (combined_run_)
        planned << _combined_output();
    else
        for (const FileRow* row : rows)
            planned << conversion_lib::default_output(row->path);
    // Keyed by position in planned. In a separate run that is the row index; in a combined run
    // planned has one entry, so the only possible key is 0, the one the worker looks up.
    QMap<int, Result> refused;
    QList<int> to_ask;
    for (int i = 0; i < planned.size(); ++i) {
        const QString& output = planned[i];
        if (!QFileInfo::exists(output))
            continue;
        // Checked before may_overwrite_, so consent given earlier does not cover a file that has
        // since been opened and changed.
        if (guards_.open_with_changes && guards_.open_with_changes(output))
            refused.insert(i, failed(rows[i]->path, QStringLiteral("%1 is open with unsaved changes - not written over")
                                                        .arg(QFileInfo(output).fileName())));
        else if (!may_overwrite_.contains(output))
            to_ask << i;
    }
    if (!to_ask.isEmpty()) {
        QStringList existing;
        for (int i : to_ask)
            existing << planned[i];
        // With no confirm_overwrite guard set, the answer counts as yes. One answer holds for the
        // whole list.
        const bool yes = !guards_.confirm_overwrite || guards_.confirm_overwrite(existing);
        for (int i : to_ask) {
            // A yes is remembered for later runs in this window; a no is not, so the question
            // comes back at the next "Convert again".
            if (yes)
                may_overwrite_.insert(planned[i]);
            else
                refused.insert(i, failed(rows[i]->path, QStringLiteral("%1 exists - not written over").arg(QFileInfo(planned[i]).fileName())));
        }
    }

    QStringList paths;
    for (const FileRow* row : rows)
        paths << row->path;
    const std::optional<ConvertOptions> opts = options();
    ConversionWorker::One one;
    ConversionWorker::All all;
    if (combined_run_) {
        const QString output = _combined_output();
        // Converter, output and options are captured by value because the call runs on another
        // thread and may outlast the window.
        all = [convert = combine_convert_, output, opts](const QStringList& inputs) { return convert(inputs, output, opts); };
    } else {
        one = [convert = convert_, opts](const QString& path) { return convert(path, opts); };
    }
    // Created without a parent, so destroying the window does not destroy a thread that is still
    // running. Its finished signal, connected below, frees it instead.
    auto* worker = new ConversionWorker(paths, one, all, refused);
    worker_ = worker;
    // Queued so that the slots run on the window's thread, where widgets may be touched. The
    // connections are made before start(), since a fast run could otherwise finish unheard.
    connect(worker, &ConversionWorker::one_done, this, &QcfCreationDialog::_on_one_done, Qt::QueuedConnection);
    connect(worker, &ConversionWorker::all_done, this, &QcfCreationDialog::_on_all_done, Qt::QueuedConnection);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Takes in one answer while the run goes on. The output is kept only when the result is ok, and
// that single field then drives the count, the ticks and the paths to open.
void QcfCreationDialog::_on_one_done(int index, const Result& result)
{
    if (index < 0 || index >= rows.size())
        return;
    FileRow* row = rows[index];
    row->output = result.ok() ? result.output : std::nullopt;
    if (row->output) {
        // A file this window has just written may be replaced by the next run without asking. In a
        // combined run the first row's answer is enough, as the covered rows name the same file.
        if (!combined_run_)
            may_overwrite_.insert(*row->output);
        else if (index == 0)
            may_overwrite_.insert(*row->output);
        row->set_state(QStringLiteral("created"), QStringLiteral("panel.ok"), QFileInfo(*row->output).fileName());
    } else {
        // Unticked and disabled, so neither the user nor "Show all" can pick a file that does not
        // exist; start() undoes both.
        row->show->setChecked(false);
        row->show->setEnabled(false);
        row->set_state(QStringLiteral("failed"), QStringLiteral("panel.bad"), result.reason());
    }
    _show_created();
}

void QcfCreationDialog::_show_created()
{
    const int made = created();
    // None made is no good news: the count stays in the card's own colour.
    created_card->set_value(QString::number(made), made > 0 ? panel::OptColour(theme::color(QStringLiteral("panel.ok"))) : std::nullopt);
}

// For three separate files, 3 made gives ok, 2 gives warn and 0 gives bad. A combined run has no
// middle case: one file made is full success, although created() is then 1 and not the number of
// rows.
QString QcfCreationDialog::_outcome_role() const
{
    const int made = created();
    if (made == 0)
        return QStringLiteral("panel.bad");
    return combined_run_ || made == rows.size() ? QStringLiteral("panel.ok") : QStringLiteral("panel.warn");
}

// Runs after the last one_done has been handled, since both signals are queued from the same
// thread in order, so the outputs are final here.
void QcfCreationDialog::_on_all_done()
{
    // Dropped before the window goes idle: the worker deletes itself when its thread ends, and
    // reject() and closeEvent() must not reach for it after that.
    worker_.clear();
    _set_running(false);
    _clear_chips();
    const int n = int(rows.size());
    if (combined_run_) {
        if (created() > 0) {
            _add_chip(QStringLiteral("%1 file%2 combined into one multiphase .qcf").arg(n).arg(core::text::plural(n)), QStringLiteral("panel.ok"));
        } else {
            _add_chip(QStringLiteral("Could not combine %1 file%2").arg(n).arg(core::text::plural(n)), QStringLiteral("panel.bad"));
            // One reason is enough here, because a failed combined call gives the covered rows the
            // same result.
            if (!rows.isEmpty() && !rows.first()->reason.isEmpty() && rows.first()->state() == QLatin1String("failed"))
                _add_chip(rows.first()->reason, QStringLiteral("panel.bad"));
        }
    } else {
        const int made = created();
        _add_chip(QStringLiteral("%1 of %2 file%3 converted").arg(made).arg(n).arg(core::text::plural(n)), _outcome_role());
        QStringList seen;
        for (const FileRow* row : rows) {
            // Each different reason is shown once: five files failing with the same text give one
            // chip. Rows left "waiting" by a stop are not failures and add none.
            if (row->output || row->state() != QLatin1String("failed") || row->reason.isEmpty() || seen.contains(row->reason))
                continue;
            seen << row->reason;
            _add_chip(row->reason, QStringLiteral("panel.bad"));
        }
    }
    Q_EMIT run_finished();
}

// The one place that switches between converting and idle. The idle colour and the open button
// depend on created(), so the rows' outputs must be up to date before it is called with false.
void QcfCreationDialog::_set_running(bool on)
{
    running_ = on;
    if (on)
        status_card->set_value(QStringLiteral("Converting"));
    else
        status_card->set_value(QStringLiteral("Finished"), theme::color(_outcome_role()));
    convert_again_button->setEnabled(!on);
    // Only a file that was written can be opened: a run that made none offers nothing to open.
    open_button->setEnabled(!on && created() > 0);
    reject_button->setText(on ? QStringLiteral("Stop") : QStringLiteral("Close"));
    // reject() disables this button after a stop request; it becomes usable again here when the
    // run ends.
    reject_button->setEnabled(true);
    // The casts give the list one element type. The pointers are null when the options card or the
    // combine box was not built, hence the test.
    for (QWidget* control : {static_cast<QWidget*>(job_combo), static_cast<QWidget*>(single_crystal_box),
                             static_cast<QWidget*>(calculate_box), static_cast<QWidget*>(wavelength_box),
                             static_cast<QWidget*>(combine_box)})
        if (control)
            control->setEnabled(!on);
}

void QcfCreationDialog::reject()
{
    if (running_) {
        // Escape lands here too: while converting it stops, it never leaves a run behind.
        if (worker_)
            worker_->stop();
        // Shows that the stop was accepted; the window stays open until the file in progress is
        // done and _on_all_done() arrives.
        reject_button->setEnabled(false);
        return;
    }
    QDialog::reject();
}

// Closing cannot be put off like reject(): it asks the worker to stop, waits at most five seconds
// for the file in progress, and then closes in either case.
void QcfCreationDialog::closeEvent(QCloseEvent* event)
{
    if (running_ && worker_) {
        worker_->stop();
        // The file in flight is written when its call returns: its answer, queued to this
        // window, is taken in now, before the window closes and its owner reads created().
        if (worker_->wait(5000))
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    // A worker still in a library call goes on alone and deletes itself when it returns.
    _stop_worker();
    // Still set when the worker did not finish in time. It is cleared first because this class's
    // reject() would only ask for another stop; the base version is called directly to end the
    // dialog as rejected.
    if (running_) {
        running_ = false;
        QDialog::reject();
    }
    event->accept();
    QDialog::closeEvent(event);
}

// Converts nothing; it only tells the user that the files shown were made with other settings.
// Before the first result there is nothing to mark, so it returns early.
void QcfCreationDialog::_options_changed()
{
    if (running_)
        return;
    bool any = false;
    for (const FileRow* row : rows)
        any = any || row->output.has_value();
    if (!any)
        return;
    for (FileRow* row : rows)
        if (row->output)
            row->set_state(QStringLiteral("not created"), QStringLiteral("panel.bad"),
                           QStringLiteral("Settings changed - click \"Convert again\""));
    _clear_chips();
    _add_chip(QStringLiteral("Conditions changed - Convert again is needed"), QStringLiteral("panel.warn"));
}

// The wavelength matters only for a calculated single-crystal file, so both boxes must be ticked.
// Hiding the field keeps its value for when it is shown again.
void QcfCreationDialog::_update_wavelength_visibility()
{
    if (!wavelength_box)
        return;
    const bool shown = single_crystal_box->isChecked() && calculate_box->isChecked();
    wavelength_label->setVisible(shown);
    wavelength_box->setVisible(shown);
}

// Deleting a chip also takes it out of the layout, so the next _add_chip() starts again at
// position 0.
void QcfCreationDialog::_clear_chips()
{
    for (panel::Chip* chip : chips_)
        delete chip;
    chips_.clear();
}

void QcfCreationDialog::_add_chip(const QString& text, const QString& role)
{
    auto* chip = new panel::Chip(text, theme::color(role), this);
    // The layout ends in a stretch, so inserting at the number of existing chips puts the new one
    // after them and before the stretch: with two chips present it goes to position 2. This keeps
    // the chips on the left, in the order added.
    chips_layout_->insertWidget(int(chips_.size()), chip);
    chips_ << chip;
}

} // namespace edit_orvel::ui
