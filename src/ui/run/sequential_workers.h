// The workers of a sequential series: the program's own sequential mode run once, or every
// step of a strategy run on every data file in turn.
#pragma once

#include "core/refinement_strategy.h"
#include "core/statistics.h"
#include "tools/runner.h"
#include "ui/run/refine_thread.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace edit_orvel::ui::run {

// The end of one step of a staged series. After a file's last step the worker reads the
// control file's statistics itself, before it rewrites the file for the next file, and
// hands them over here; nothing when the file could not be read, or for another step.
struct StepEnd {
    int file_index = 0;
    int step_index = 0;
    tools::runner::ToolResult result;
    std::optional<core::statistics::Statistics> statistics;
    // The run was stopped at the user's request before it ended well.
    bool cancelled = false;
};

// What both workers share: the child's output and their own events wait in one queue that
// the interface thread empties in slices of a few milliseconds, so that the events arrive
// in the order they happened and a flood of output never freezes the window.
class SeriesThread : public ChildThread {
    Q_OBJECT
public:
    static constexpr int SLICE_MS = 4;

    SeriesThread(int timeout_seconds, QObject* parent);
    ~SeriesThread() override;

    // cancel() and kill() also stop a staged series before its next run.
    // Whether the end was handed out.
    bool has_ended() const { return ended_; }
    // Hands out at once everything that waits (the worker having ended, for example).
    void deliver_now();

    const int timeout_seconds;

Q_SIGNALS:
    void line_received(const QString& line);
    void step_started(int file_index, int step_index, int step_count);
    void step_finished(const edit_orvel::ui::run::StepEnd& end);
    void finished_with(const edit_orvel::ui::run::RunEnd& end);

protected:
    struct StepStart {
        int file_index;
        int step_index;
        int step_count;
    };
    using Event = std::variant<QString, StepStart, StepEnd, RunEnd>;

    // Runs the executable once, streaming into the queue; throws what the runner throws.
    tools::runner::ToolResult _run_child(const QString& executable, const QStringList& args, const QString& cwd);
    void _post(Event event);

private:
    void _deliver(bool unbounded);

    // Shared with the worker thread, under the mutex.
    std::deque<Event> queue_;
    bool delivery_posted_ = false;
    // Interface thread only.
    bool ended_ = false;
};

// The program's own sequential mode: one run with the series' arguments in the data folder.
class SequentialRefineThread : public SeriesThread {
    Q_OBJECT
public:
    SequentialRefineThread(const QString& executable, const QStringList& arguments, const QString& working_folder, int timeout_seconds,
                           QObject* parent = nullptr);

    const QString executable;
    const QStringList arguments;
    const QString working_folder;

protected:
    void run() override;
};

// A staged series: for every data file, every step of the strategy written into the control
// file (read and written as Latin-1) and run as a single refinement.
class StagedRefineThread : public SeriesThread {
    Q_OBJECT
public:
    StagedRefineThread(const QString& executable, const QString& qcf_path, const QStringList& data_files,
                       const core::refinement_strategy::Strategy& strategy, int timeout_seconds, QObject* parent = nullptr);

    const QString executable;
    const QString qcf_path;
    const QStringList data_files;
    const core::refinement_strategy::Strategy strategy;

protected:
    void run() override;
};

} // namespace edit_orvel::ui::run

Q_DECLARE_METATYPE(edit_orvel::ui::run::StepEnd)
