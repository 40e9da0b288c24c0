// The refinement worker: the runner's streaming call on its own thread.
#include "ui/run/refine_thread.h"

#include "ui/background_pool.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace edit_orvel::ui::run {

namespace runner = tools::runner;

namespace {

// Lowers the calling thread's scheduling priority ten steps below the editor's own, never the
// child's: the child was started before this is called, and it keeps the priority it was
// started with.
void yield_to_interface()
{
    ui::lower_own_priority(10);
}

} // namespace

void let_go_gradually(QString& text)
{
    // Shared, it is not this holder's to let go: the last holder frees it.
    if (!text.isDetached()) {
        text = QString();
        return;
    }
    while (text.size() > LET_GO_STEP) {
        text.truncate(text.size() - LET_GO_STEP);
        text.squeeze();
        QThread::msleep(1);
    }
    text = QString();
}

void ChildThread::_stop(bool force)
{
    std::shared_ptr<runner::ProcessHandle> process;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        process = process_;
    }
    // A reading held back by a full queue goes on, so that the request reaches the child.
    room_.release();
    if (!process)
        return;
    if (force)
        process->kill();
    else
        process->terminate();
}

void ChildThread::_child_started(const std::shared_ptr<runner::ProcessHandle>& process)
{
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        process_ = process;
        stopped = stop_;
    }
    if (stopped)
        process->terminate();
}

RefineThread::RefineThread(const QString& executable_, const QString& qcf_path_, int timeout_seconds_, QObject* parent,
                           const std::optional<QString>& data_file_)
    : ChildThread(parent), executable(executable_), qcf_path(qcf_path_), timeout_seconds(timeout_seconds_), data_file(data_file_)
{
    qRegisterMetaType<RunEnd>();
}

RefineThread::~RefineThread()
{
    // A worker is never destroyed with its child still running: it would outlive the window.
    kill();
    wait();
}

QStringList RefineThread::arguments() const
{
    QStringList args{QFileInfo(qcf_path).fileName()};
    if (data_file)
        args << QFileInfo(*data_file).fileName();
    return args;
}

void RefineThread::run()
{
    runner::RunOptions options;
    options.args = arguments();
    options.cwd = QFileInfo(QFileInfo(qcf_path).absoluteFilePath()).absolutePath();
    options.timeout = timeout_seconds;
    options.on_line = [this](const QString& line) { _push(line); };
    options.on_lines_read = [this] { _hand_over(); };
    options.on_process = [this](const std::shared_ptr<runner::ProcessHandle>& process) {
        _child_started(process);
        // The child has started at the editor's own priority; from here on this thread
        // only reads its output, and gives way to the interface thread when both want a core.
        yield_to_interface();
    };
    RunEnd end;
    try {
        end.result = runner::run_tool(executable, options);
    } catch (const runner::RunnerError& error) {
        end.error = error.message();
    } catch (const std::exception& error) {
        end.error = QString::fromUtf8(error.what());
    }
    end.cancelled = _stop_requested();
    // Lines of a run that failed midway, after its last read.
    _hand_over();
    _push_end(std::move(end));
}

void RefineThread::_push(const QString& line)
{
    if (filling_.ends.empty()) {
        filling_.text.reserve(std::max<qsizetype>(8192, line.size() + 1));
        filling_.ends.reserve(BLOCK_LINES);
    }
    filling_.text += line;
    filling_.text += QLatin1Char('\n');
    filling_.ends.push_back(filling_.text.size());
    if (filling_.ends.size() >= BLOCK_LINES)
        _hand_over();
}

void RefineThread::_hand_over()
{
    if (filling_.ends.empty())
        return;
    bool post = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return queued_lines_; }, [this] { return _stop_requested(); });
        queued_lines_ += filling_.ends.size();
        queue_.push_back(std::move(filling_));
        post = !delivery_posted_;
        delivery_posted_ = true;
    }
    filling_ = Block();
    if (post)
        QMetaObject::invokeMethod(this, &RefineThread::_deliver, Qt::QueuedConnection);
}

void RefineThread::_push_end(RunEnd end)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        end_ = std::move(end);
        post = !delivery_posted_;
        delivery_posted_ = true;
    }
    if (post)
        QMetaObject::invokeMethod(this, &RefineThread::_deliver, Qt::QueuedConnection);
}

void RefineThread::_deliver()
{
    QElapsedTimer clock;
    clock.start();
    bool handed_lines = false;
    for (;;) {
        std::optional<RunEnd> end;
        size_t left = 0;
        bool end_waits = false;
        bool have_lines = taken_ < taking_.ends.size();
        if (!have_lines) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!queue_.empty()) {
                // The whole block: the reading thread starts another for its next line.
                taking_ = std::move(queue_.front());
                queue_.pop_front();
                taken_ = 0;
                have_lines = true;
            } else {
                // The end after lines handed out in this pass waits for a pass of its own:
                // whoever hears it rebuilds much of a window, which the last lines' showing
                // and painting should not share one turn of the event loop with.
                end_waits = handed_lines && end_.has_value();
                if (!end_waits) {
                    end = std::move(end_);
                    end_.reset();
                    delivery_posted_ = false;
                }
            }
        }
        if (end_waits) {
            QTimer::singleShot(END_AFTER_MS, this, &RefineThread::_deliver);
            return;
        }
        if (!have_lines) {
            taking_ = Block();
            line_ = QString();
            if (end && !ended_) {
                ended_ = true;
                Q_EMIT finished_with(*end);
                // The end carries the run's whole output, a hundred megabytes after a long
                // run: it is let go on a thread of the pool, a few megabytes at a time.
                auto released = std::make_shared<RunEnd>(std::move(*end));
                ui::run_in_background([released]() mutable {
                    if (released->result)
                        let_go_gradually(released->result->stdout_text);
                    released.reset();
                });
            }
            return;
        }
        // The lines of the block, one at a time, made on this thread.
        const size_t first = taken_;
        bool slice_over = false;
        while (taken_ < taking_.ends.size()) {
            const qsizetype from = taken_ == 0 ? 0 : taking_.ends[taken_ - 1];
            const qsizetype to = taking_.ends[taken_];
            ++taken_;
            line_.resize(to - from);
            std::copy(taking_.text.constData() + from, taking_.text.constData() + to, line_.data());
            Q_EMIT line_received(line_);
            if (clock.nsecsElapsed() >= SLICE_US * 1000) {
                slice_over = true;
                break;
            }
        }
        handed_lines = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queued_lines_ -= taken_ - first;
            left = queued_lines_;
        }
        room_.taken(left);
        if (slice_over) {
            // The rest waits for the next pass of the event loop, in its order.
            QMetaObject::invokeMethod(this, &RefineThread::_deliver, Qt::QueuedConnection);
            return;
        }
    }
}

} // namespace edit_orvel::ui::run
