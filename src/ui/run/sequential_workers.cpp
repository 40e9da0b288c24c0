// The workers of a sequential series.
#include "ui/run/sequential_workers.h"

#include "core/errors.h"
#include "core/file_write.h"
#include "core/text.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace edit_orvel::ui::run {

namespace runner = tools::runner;

namespace {

// The control file as the staged series reads it: Latin-1, so that every byte other than
// the rewritten codes comes back as it was, whatever the file's encoding.
QStringList read_latin1_lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw core::FormatError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    return core::text::split_any_line_end(QString::fromLatin1(file.readAll()));
}

void write_latin1_lines(const QString& path, const QStringList& lines)
{
#ifdef Q_OS_WIN
    const QByteArray bytes = lines.join(QStringLiteral("\r\n")).toLatin1();
#else
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toLatin1();
#endif
    // The file holds the new lines whole, or the old ones after a failure.
    try {
        core::file_write::replace_file(path, bytes);
    } catch (const core::file_write::WriteError& e) {
        throw core::FormatError(QStringLiteral("Could not write %1: %2").arg(path, e.message()));
    }
}

} // namespace

// --- SeriesThread ----------------------------------------------------------------------

SeriesThread::SeriesThread(int timeout_seconds_, QObject* parent) : ChildThread(parent), timeout_seconds(timeout_seconds_)
{
    qRegisterMetaType<RunEnd>();
    qRegisterMetaType<StepEnd>();
}

SeriesThread::~SeriesThread()
{
    // Never destroyed with its child still running: the child would outlive its window.
    kill();
    wait();
}

runner::ToolResult SeriesThread::_run_child(const QString& executable, const QStringList& args, const QString& cwd)
{
    runner::RunOptions options;
    options.args = args;
    options.cwd = cwd;
    options.timeout = timeout_seconds;
    options.on_line = [this](const QString& line) { _post(line + QLatin1Char('\n')); };
    options.on_process = [this](const std::shared_ptr<runner::ProcessHandle>& process) { _child_started(process); };
    return runner::run_tool(executable, options);
}

void SeriesThread::_post(Event event)
{
    bool post = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Only output waits: the steps' starts and ends and the run's end never do. Once
        // stopped, the rest is read without waiting: the window may be gone.
        if (std::holds_alternative<QString>(event))
            room_.wait(lock, [this] { return queue_.size(); }, [this] { return _stop_requested(); });
        queue_.push_back(std::move(event));
        post = !delivery_posted_;
        delivery_posted_ = true;
    }
    if (post)
        QMetaObject::invokeMethod(this, [this] { _deliver(false); }, Qt::QueuedConnection);
}

void SeriesThread::deliver_now()
{
    _deliver(true);
}

void SeriesThread::_deliver(bool unbounded)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        std::deque<Event> batch;
        size_t left = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A bounded batch, so that the time check below comes round often.
            const size_t take = std::min<size_t>(queue_.size(), 16);
            for (size_t i = 0; i < take; ++i) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            left = queue_.size();
            if (batch.empty())
                delivery_posted_ = false;
        }
        room_.taken(left);
        if (batch.empty())
            return;
        for (Event& event : batch) {
            if (ended_)
                return;
            if (const auto* line = std::get_if<QString>(&event)) {
                Q_EMIT line_received(*line);
            } else if (const auto* start = std::get_if<StepStart>(&event)) {
                Q_EMIT step_started(start->file_index, start->step_index, start->step_count);
            } else if (const auto* step = std::get_if<StepEnd>(&event)) {
                Q_EMIT step_finished(*step);
            } else {
                ended_ = true;
                Q_EMIT finished_with(std::get<RunEnd>(event));
                return;
            }
        }
        if (!unbounded && clock.elapsed() >= SLICE_MS) {
            // The rest waits for the next pass of the event loop.
            QMetaObject::invokeMethod(this, [this] { _deliver(false); }, Qt::QueuedConnection);
            return;
        }
    }
}

// --- SequentialRefineThread ------------------------------------------------------------

SequentialRefineThread::SequentialRefineThread(const QString& executable_, const QStringList& arguments_, const QString& working_folder_,
                                               int timeout_seconds_, QObject* parent)
    : SeriesThread(timeout_seconds_, parent), executable(executable_), arguments(arguments_), working_folder(working_folder_)
{
}

void SequentialRefineThread::run()
{
    RunEnd end;
    try {
        end.result = _run_child(executable, arguments, working_folder);
        end.cancelled = _stop_requested() && !end.result->ok();
    } catch (const runner::RunnerError& error) {
        end.error = error.message();
    } catch (const std::exception& error) {
        end.error = QString::fromUtf8(error.what());
    }
    _post(std::move(end));
}

// --- StagedRefineThread ----------------------------------------------------------------

StagedRefineThread::StagedRefineThread(const QString& executable_, const QString& qcf_path_, const QStringList& data_files_,
                                       const core::refinement_strategy::Strategy& strategy_, int timeout_seconds_, QObject* parent)
    : SeriesThread(timeout_seconds_, parent), executable(executable_), qcf_path(qcf_path_), data_files(data_files_), strategy(strategy_)
{
}

void StagedRefineThread::run()
{
    const QFileInfo info(qcf_path);
    const QString cwd = info.absolutePath();
    const QString name = info.fileName();
    const int steps = strategy.step_count();
    std::optional<runner::ToolResult> last;
    // The program stamps its global Chi2 as the second line of the file the first time it
    // refines it, moving every position below the title down by one: the strategy follows.
    core::refinement_strategy::Strategy current = strategy;
    try {
        // Box limits and restraints name the parameters of the file the series starts from.
        const core::refinement_strategy::StepOrigin origin = core::refinement_strategy::origin_of(read_latin1_lines(qcf_path), strategy);
        for (int f = 0; f < data_files.size() && !_stop_requested(); ++f) {
            for (int s = 0; s < steps && !_stop_requested(); ++s) {
                const QStringList lines = read_latin1_lines(qcf_path);
                current = core::refinement_strategy::moved_onto(current, lines);
                write_latin1_lines(qcf_path, core::refinement_strategy::apply_step(lines, current, s, origin));
                _post(StepStart{f, s, steps});
                QStringList args{name};
                if (!data_files[f].isEmpty())
                    args << data_files[f];
                StepEnd end;
                end.file_index = f;
                end.step_index = s;
                end.result = _run_child(executable, args, cwd);
                end.cancelled = _stop_requested() && !end.result.ok();
                last = end.result;
                if (s == steps - 1) {
                    try {
                        end.statistics = core::statistics::read(read_latin1_lines(qcf_path));
                    } catch (const core::FormatError&) {
                        // No statistics: the row reads "done".
                    }
                }
                _post(std::move(end));
                if (_stop_requested()) {
                    // Stopped at the user's request, during a run or between two: the
                    // series did not go its course.
                    _post(RunEnd{last, QString(), true});
                    return;
                }
                if (!last->ok()) {
                    _post(RunEnd{last, QString()});
                    return;
                }
            }
        }
    } catch (const core::FormatError& failure) {
        _post(RunEnd{std::nullopt, failure.message()});
        return;
    } catch (const runner::RunnerError& error) {
        _post(RunEnd{std::nullopt, error.message()});
        return;
    } catch (const std::exception& error) {
        _post(RunEnd{std::nullopt, QString::fromUtf8(error.what())});
        return;
    }
    _post(RunEnd{last, QString(), _stop_requested()});
}

} // namespace edit_orvel::ui::run
