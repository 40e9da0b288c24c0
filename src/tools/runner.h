// Finds the programs of the suite and runs them as child processes, capturing or streaming.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace edit_orvel::tools::runner {

// The outcome of one run. (`stdout` and `stderr` are macros of the C library, hence the
// `_text` endings.)
struct ToolResult {
    int returncode = 0;
    QString stdout_text;          // streaming: the merged output, every line with its line feed
    QString stderr_text;          // always empty in streaming mode
    QStringList output_files;     // entries the run created in the working folder, sorted
    bool ok() const { return returncode == 0; }
};

// Base of the runner's failures; what() is the UTF-8 of message().
class RunnerError : public std::runtime_error {
public:
    explicit RunnerError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};
// The program to run does not exist.
class ToolNotFound : public RunnerError {
public:
    using RunnerError::RunnerError;
};
// The child did not end in time and was killed.
class ToolTimeout : public RunnerError {
public:
    using RunnerError::RunnerError;
};
// The child could not be started; carries the operating system's error text.
class ToolStartError : public RunnerError {
public:
    using RunnerError::RunnerError;
};

// The live child of a streaming run, handed to the caller so that another thread can end it.
// Safe to use from any thread and at any time, also after the run has ended (then it does
// nothing).
class ProcessHandle {
public:
    ProcessHandle();
    ~ProcessHandle();
    void terminate();
    void kill();
    // Whether the child is still being run.
    bool running() const;

    struct State;
    std::shared_ptr<State> state;
};

using LineCallback = std::function<void(const QString& line)>;
using ProcessCallback = std::function<void(const std::shared_ptr<ProcessHandle>& process)>;

struct RunOptions {
    QStringList args;
    QString cwd;                         // empty: the process's own folder, no output files
    std::optional<QString> stdin_text;   // nothing: the child's input is not connected
    int timeout = 120;                   // seconds
    LineCallback on_line;                // set: streaming mode; each line without its line feed
    std::function<void()> on_lines_read; // streaming mode: after each read's lines reached on_line
    ProcessCallback on_process;          // streaming mode: called once the child has started
};

// The program's file name here: `base` with ".exe" on Windows, unchanged elsewhere.
QString executable_name(const QString& base);
// The existing folders where an installation usually lies, most specific first.
QStringList candidate_roots();
// The folder `name` directly inside the first root (extra roots first) that has it.
std::optional<QString> find_folder(const QString& name, const QStringList& extra_roots = {});
// The program's file in a root (directly, then "bin", "Programs", "programs"), else on PATH.
std::optional<QString> find_tool(const QString& base_name, const QStringList& extra_roots = {});
// The program's file directly in `root` or in its "bin", "Programs" or "programs" folder:
// the roots of find_tool without the usual places and PATH.
std::optional<QString> find_tool_in(const QString& base_name, const QString& root);

// Runs `executable` (never through a shell) and waits for it. Without on_line the output and
// error streams are captured separately and the time-out bounds the whole run; with on_line
// they are merged, every line reaches on_line as it arrives, and the time-out bounds only the
// wait for the child's end after its output has closed. Blocks the calling thread (a worker
// thread: it runs an event loop of its own while it waits). Throws ToolNotFound, ToolStartError,
// ToolTimeout, or what on_line throws (the child is then ended).
ToolResult run_tool(const QString& executable, const RunOptions& options = {});

// Force-kills every running process of that name (Windows); elsewhere answers that it is not
// supported without running anything.
ToolResult kill_stray_processes(const QString& base_name);

} // namespace edit_orvel::tools::runner
