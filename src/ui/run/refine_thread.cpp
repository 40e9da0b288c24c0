// The refinement worker: the runner's streaming call on its own thread.
#include "ui/run/refine_thread.h"

#include "ui/background_pool.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace edit_orvel::ui::run {

namespace runner = tools::runner;

namespace {

// Lowers the calling thread's scheduling priority, never the child's: the child was started
// before this is called, and it keeps the priority it was started with.
void yield_to_interface()
{
#ifdef Q_OS_LINUX
    // A thread's nice value is its own on Linux; QThread's priorities do nothing under the
    // default policy there.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#else
    QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
}

} // namespace

RefineThread::RefineThread(const QString& executable_, const QString& qcf_path_, int timeout_seconds_, QObject* parent,
                           const std::optional<QString>& data_file_)
    : QThread(parent), executable(executable_), qcf_path(qcf_path_), timeout_seconds(timeout_seconds_), data_file(data_file_)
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

void RefineThread::cancel()
{
    std::shared_ptr<runner::ProcessHandle> process;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancel_requested_ = true;
        process = process_;
    }
    // A reading held back by a full queue goes on, so that the request reaches the child.
    room_.release();
    if (process)
        process->terminate();
}

void RefineThread::kill()
{
    std::shared_ptr<runner::ProcessHandle> process;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancel_requested_ = true;
        process = process_;
    }
    room_.release();
    if (process)
        process->kill();
}

void RefineThread::run()
{
    runner::RunOptions options;
    options.args = arguments();
    options.cwd = QFileInfo(QFileInfo(qcf_path).absoluteFilePath()).absolutePath();
    options.timeout = timeout_seconds;
    options.on_line = [this](const QString& line) { _push(line + QLatin1Char('\n')); };
    options.on_process = [this](const std::shared_ptr<runner::ProcessHandle>& process) {
        bool cancelled = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            process_ = process;
            cancelled = cancel_requested_;
        }
        if (cancelled)
            process->terminate();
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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        end.cancelled = cancel_requested_;
    }
    _push_end(std::move(end));
}

void RefineThread::_push(QString line)
{
    bool post = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return queue_.size(); }, [this] { return cancel_requested_; });
        queue_.push_back(std::move(line));
        post = !delivery_posted_;
        delivery_posted_ = true;
    }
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
        std::deque<QString> lines;
        std::optional<RunEnd> end;
        size_t left = 0;
        bool end_waits = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Take a bounded batch, so that the lock is held briefly.
            const size_t take = std::min<size_t>(queue_.size(), 64);
            for (size_t i = 0; i < take; ++i) {
                lines.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            left = queue_.size();
            if (queue_.empty() && lines.empty()) {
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
        room_.taken(left);
        if (end_waits) {
            QTimer::singleShot(END_AFTER_MS, this, &RefineThread::_deliver);
            return;
        }
        handed_lines = handed_lines || !lines.empty();
        if (lines.empty()) {
            if (end && !ended_) {
                ended_ = true;
                Q_EMIT finished_with(*end);
                // The end carries the run's whole output, a hundred megabytes after a long
                // run: handing that much back to the system holds the window up for a
                // while, so it is let go on a thread of the pool instead.
                auto released = std::make_shared<RunEnd>(std::move(*end));
                ui::background_pool()->start([released]() mutable { released.reset(); });
            }
            return;
        }
        while (!lines.empty()) {
            Q_EMIT line_received(lines.front());
            lines.pop_front();
            if (clock.elapsed() >= SLICE_MS) {
                // The rest waits for the next pass of the event loop, in its order.
                if (!lines.empty()) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    while (!lines.empty()) {
                        queue_.push_front(std::move(lines.back()));
                        lines.pop_back();
                    }
                }
                QMetaObject::invokeMethod(this, &RefineThread::_deliver, Qt::QueuedConnection);
                return;
            }
        }
    }
}

} // namespace edit_orvel::ui::run
