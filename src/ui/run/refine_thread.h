// The worker that runs the refinement program once, streaming its output to the interface thread.
#pragma once

#include "tools/runner.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>

namespace edit_orvel::ui::run {

// The room in a run's queue of output, shared by the thread that reads a child and the
// interface thread that takes the lines. A child that prints faster than the window takes its
// lines waits, its output pipe full, while FULL lines are queued, until the window has taken
// the queue down to RESUME: a flood is then read as fast as it is shown, rather than read
// whole into memory while the reading fights the window's thread for the cores.
class QueueRoom {
public:
    static constexpr size_t FULL = 4096;
    static constexpr size_t RESUME = 1024;

    // Under `lock`, on the reading thread: returns at once while the queue has room, else once
    // it is taken down to RESUME or `stopped()` holds (a stopped run reads on without waiting).
    template <class Queued, class Stopped>
    void wait(std::unique_lock<std::mutex>& lock, Queued queued, Stopped stopped)
    {
        if (queued() >= FULL)
            room_.wait(lock, [&] { return queued() < RESUME || stopped(); });
    }
    // On the interface thread, after taking lines: `left` are still queued.
    void taken(size_t left)
    {
        if (left < RESUME)
            room_.notify_all();
    }
    // After a stop: a waiting reading goes on.
    void release() { room_.notify_all(); }

private:
    std::condition_variable room_;
};

// Empties `text` a few megabytes at a time, a moment apart, for a thread that is not the
// interface's. A hundred megabytes handed back to the system at once hold the process's map
// of its memory for several milliseconds: the interface thread, touching memory of its own
// meanwhile, waits for them, and the window stops. Text shared with another holder is only
// let go of.
inline constexpr qsizetype LET_GO_STEP = qsizetype(2) * 1024 * 1024; // characters
void let_go_gradually(QString& text);

// How a run ended: the runner's result, or nothing and the text of the failure that kept
// the run from completing.
struct RunEnd {
    std::optional<tools::runner::ToolResult> result;
    QString error;
    // The run was stopped at the user's request (Cancel or a force-kill).
    bool cancelled = false;
};

// A worker thread that runs children one at a time: the stop of its live child, shared by the
// thread that starts and reads the child and the interface thread that asks for the stop.
// Either request stops the worker as well: a reading held back by a full queue goes on, and
// a stop that comes before the child exists ends the child as soon as it starts.
class ChildThread : public QThread {
public:
    // Terminates the live child.
    void cancel() { _stop(false); }
    // Force-kills the live child (a child that ignores the request to terminate).
    void kill() { _stop(true); }

protected:
    explicit ChildThread(QObject* parent) : QThread(parent) {}
    // On the reading thread, once `process` exists.
    void _child_started(const std::shared_ptr<tools::runner::ProcessHandle>& process);
    bool _stop_requested() const { return stop_.load(); }

    // The worker's own state shared with the interface thread, under `mutex_`; `room_` holds
    // the reading back while the interface thread's queue is full.
    std::mutex mutex_;
    QueueRoom room_;

private:
    void _stop(bool force);

    // Set under the mutex, so that a reading about to wait for room hears it.
    std::atomic<bool> stop_{false};
    std::shared_ptr<tools::runner::ProcessHandle> process_;
};

// Runs `tsk9` on one control file in the file's folder. Only the child runs on the worker
// thread: every output line and the end reach the interface thread, where this object
// lives, as `line_received` and `finished_with`, in the order the child wrote them.
//
// A child can print far faster than a window can show lines one event at a time. The
// lines therefore wait in a queue that the interface thread empties in slices of a few
// milliseconds, going back to its event loop in between, so that a flood of output never
// freezes the window; the queue is the one thing the two threads share.
class RefineThread : public ChildThread {
    Q_OBJECT
public:
    // How long one slice of handing out lines may take on the interface thread, in
    // microseconds. The event loop's timers are heard only every other pass while passes
    // follow one another, so two slices and a frame make the longest the window waits.
    static constexpr qint64 SLICE_US = 1000;
    // How long the end waits after the last lines were handed out: a timer's turn, so that
    // it is heard apart from them and from the painting they asked for.
    static constexpr int END_AFTER_MS = 1;

    RefineThread(const QString& executable, const QString& qcf_path, int timeout_seconds, QObject* parent,
                 const std::optional<QString>& data_file = std::nullopt);
    ~RefineThread() override;

    // The control file's base name, then the data file's base name when there is one.
    QStringList arguments() const;
    // Whether the run has ended and its end was handed out.
    bool has_ended() const { return ended_; }

    const QString executable;
    const QString qcf_path;
    const int timeout_seconds;
    const std::optional<QString> data_file;

Q_SIGNALS:
    // One line of output, its line feed included.
    void line_received(const QString& line);
    // Once per run, after the last line.
    void finished_with(const edit_orvel::ui::run::RunEnd& end);

protected:
    void run() override;

private:
    // Lines cross from the reading thread in blocks: one text holding many lines, and where
    // each ends. A string made on one thread and let go on the other takes the allocator's
    // lock on both sides, line by line, and the two threads then wait on each other
    // thousands of times a run.
    struct Block {
        QString text;
        std::vector<qsizetype> ends; // the end of each line in `text`, its line feed included
    };
    // How many lines a block holds at most before it is handed over.
    static constexpr size_t BLOCK_LINES = 256;

    // On the reading thread: a line goes into the block being filled, which is handed over
    // whole once full and whenever the child has nothing more to read for now.
    void _push(const QString& line);
    void _hand_over();
    void _push_end(RunEnd end);
    void _deliver();

    // Shared with the worker thread, under the mutex.
    std::deque<Block> queue_;
    size_t queued_lines_ = 0; // handed over and not yet handed out
    std::optional<RunEnd> end_;
    bool delivery_posted_ = false;
    // Reading thread only: taking the lock for every line, the reading thread, which gives
    // way to every other, would now and then lose its core while holding it, and the window
    // would wait until it had one again.
    Block filling_;
    // Interface thread only.
    bool ended_ = false;
    // The block being handed out, and how many of its lines were.
    Block taking_;
    size_t taken_ = 0;
    // The line handed out, made again in place for each: a receiver that keeps it holds a
    // copy of its own, and only then is a new one made for the next line.
    QString line_;
};

} // namespace edit_orvel::ui::run

Q_DECLARE_METATYPE(edit_orvel::ui::run::RunEnd)
