// The one place that finds and starts the programs of the suite.
#include "tools/runner.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSysInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <climits>
#include <exception>
#include <mutex>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace edit_orvel::tools::runner {

// --- The handle on the live child ----------------------------------------------------------

struct ProcessHandle::State {
    mutable std::mutex mutex;
    QProcess* process = nullptr; // not owned; set only while the run lasts
    qint64 group = 0;            // the child's own process group, while the run lasts
};

ProcessHandle::ProcessHandle() : state(std::make_shared<State>()) {}
ProcessHandle::~ProcessHandle() = default;

namespace {

constexpr qsizetype TRANSCRIPT_PIECE_CHARS = 1 << 20;
// The most one wake-up of the streaming reader takes from the pipe before it hands lines on.
constexpr qsizetype READ_BURST_BYTES = 256 * 1024;

#ifdef Q_OS_UNIX
// Signals every process of the child's group. A program of the suite is often installed as a
// launcher script that starts the real program under it: signalling the script alone would
// leave the real program running, holding the output pipe and the control file.
void signal_group(qint64 group, int signal_number)
{
    if (group > 0)
        ::kill(-pid_t(group), signal_number);
}
#endif

// Ends the child's whole process tree. On Unix the signal goes to the group at once (a
// system call, safe from any thread). Elsewhere the call is posted to the thread that runs
// the child: QProcess is not thread-safe, and the runner's own event loop carries it out at
// once. Under the lock the process cannot be destroyed, and Qt drops a posted call whose
// object is destroyed before it is delivered.
void end_child(const std::shared_ptr<ProcessHandle::State>& state, bool force)
{
    std::lock_guard<std::mutex> lock(state->mutex);
#ifdef Q_OS_UNIX
    signal_group(state->group, force ? SIGKILL : SIGTERM);
#else
    if (QProcess* process = state->process) {
        void (QProcess::*what)() = force ? &QProcess::kill : &QProcess::terminate;
        QMetaObject::invokeMethod(process, [process, what] { (process->*what)(); }, Qt::QueuedConnection);
    }
#endif
}

} // namespace

void ProcessHandle::terminate()
{
    end_child(state, false);
}

void ProcessHandle::kill()
{
    end_child(state, true);
}

bool ProcessHandle::running() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->process != nullptr;
}

// --- Finding programs -----------------------------------------------------------------------

namespace {

bool on_windows()
{
    return QSysInfo::productType().startsWith(QLatin1String("win")) || QSysInfo::kernelType().startsWith(QLatin1String("win"));
}

bool is_folder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool is_file(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString join(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

} // namespace

QString executable_name(const QString& base)
{
    return on_windows() ? base + QStringLiteral(".exe") : base;
}

QStringList candidate_roots()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList guesses{env.value(QStringLiteral("TESSORAK")), env.value(QStringLiteral("TESSORAK_HOME"))};
    if (on_windows()) {
        const QString drive = env.value(QStringLiteral("SystemDrive"), QStringLiteral("C:"));
        guesses << drive + QStringLiteral("\\Tessorak_Suite");
        for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
            const QString folder = env.value(QString::fromLatin1(variable));
            guesses << (folder.isEmpty() ? QString() : join(folder, QStringLiteral("Tessorak_Suite")));
        }
    } else {
        const QString home = QDir::homePath();
        guesses << join(home, QStringLiteral("Tessorak_Suite")) << join(home, QStringLiteral("tessorak"))
                << QStringLiteral("/opt/Tessorak_Suite") << QStringLiteral("/usr/local/Tessorak_Suite");
    }
    QStringList roots;
    for (const QString& guess : guesses)
        if (is_folder(guess))
            roots << guess;
    return roots;
}

std::optional<QString> find_folder(const QString& name, const QStringList& extra_roots)
{
    for (const QString& root : extra_roots + candidate_roots()) {
        if (root.isEmpty())
            continue;
        const QString folder = join(root, name);
        if (is_folder(folder))
            return folder;
    }
    return std::nullopt;
}

std::optional<QString> find_tool_in(const QString& base_name, const QString& root)
{
    if (root.isEmpty())
        return std::nullopt;
    const QString file = executable_name(base_name);
    for (const char* sub : {"", "bin", "Programs", "programs"}) {
        const QString folder = *sub ? join(root, QString::fromLatin1(sub)) : root;
        const QString candidate = join(folder, file);
        if (is_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> find_tool(const QString& base_name, const QStringList& extra_roots)
{
    for (const QString& root : extra_roots + candidate_roots())
        if (std::optional<QString> found = find_tool_in(base_name, root))
            return found;
    const QString file = executable_name(base_name);
    const QString path = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    for (const QString& folder : path.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        const QString candidate = join(folder, file);
        if (is_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

// --- Running --------------------------------------------------------------------------------

namespace {

// The names in a folder; nothing when there is no folder or it cannot be listed.
QSet<QString> names_in(const QString& folder)
{
    QSet<QString> names;
    if (!is_folder(folder))
        return names;
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& entry : entries)
        names.insert(entry);
    return names;
}

QString decoded(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes);
}

// Every line ending as a line feed.
QString with_line_feeds(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Cuts a byte stream into lines at LF, CR LF and a lone CR, across chunk borders.
class LineSplitter {
public:
    template <class Emit>
    void feed(const QByteArray& chunk, Emit&& emit_line)
    {
        const char* data = chunk.constData();
        const qsizetype size = chunk.size();
        qsizetype start = 0;
        for (qsizetype i = 0; i < size; ++i) {
            const char c = data[i];
            if (c != '\n' && c != '\r') {
                skip_lf_ = false;
                continue;
            }
            if (c == '\n' && skip_lf_) {
                skip_lf_ = false;
                start = i + 1;
                continue;
            }
            pending_.append(data + start, i - start);
            const QByteArray line = pending_;
            pending_.clear();
            start = i + 1;
            skip_lf_ = c == '\r';
            emit_line(line);
        }
        pending_.append(data + start, size - start);
    }
    // The last line when the output ended without a line end.
    std::optional<QByteArray> rest()
    {
        if (pending_.isEmpty())
            return std::nullopt;
        QByteArray line = pending_;
        pending_.clear();
        return line;
    }

private:
    QByteArray pending_;
    bool skip_lf_ = false;
};

int exit_code_of(const QProcess& process)
{
#ifdef Q_OS_WIN
    return process.exitCode();
#else
    // A child ended by a signal reports that signal, negated, as the exit code.
    return process.exitStatus() == QProcess::CrashExit ? -process.exitCode() : process.exitCode();
#endif
}

int timeout_ms(int seconds)
{
    const qint64 ms = qint64(seconds) * 1000;
    return ms > INT_MAX ? INT_MAX : (ms < 0 ? 0 : int(ms));
}

// Keeps the handle pointing at the process exactly while the run lasts.
class HandleBinding {
public:
    HandleBinding(const std::shared_ptr<ProcessHandle>& handle, QProcess* process, qint64 group) : handle_(handle)
    {
        std::lock_guard<std::mutex> lock(handle_->state->mutex);
        handle_->state->process = process;
        handle_->state->group = group;
    }
    ~HandleBinding()
    {
        std::lock_guard<std::mutex> lock(handle_->state->mutex);
        handle_->state->process = nullptr;
        handle_->state->group = 0;
    }
    HandleBinding(const HandleBinding&) = delete;
    HandleBinding& operator=(const HandleBinding&) = delete;

private:
    std::shared_ptr<ProcessHandle> handle_;
};

#ifdef Q_OS_UNIX
// A pipe for the child's merged output: both ends close-on-exec, the read end non-blocking.
struct OutputPipe {
    int read_end = -1;
    int write_end = -1;

    void open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw ToolStartError(QString::fromLocal8Bit(std::strerror(errno)));
        read_end = fds[0];
        write_end = fds[1];
        ::fcntl(read_end, F_SETFL, ::fcntl(read_end, F_GETFL) | O_NONBLOCK);
    }
    void close_write_end()
    {
        if (write_end >= 0)
            ::close(write_end);
        write_end = -1;
    }
    // What can be read now; `ended` is set once the last writer has closed its end.
    QByteArray read_available(bool* ended)
    {
        QByteArray out;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(read_end, buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, n);
                // A child that writes as fast as it is read would keep this loop going, and
                // no line would reach the caller meanwhile: the rest waits for the next call
                // (the notifier fires again while data is left).
                if (out.size() >= READ_BURST_BYTES)
                    return out;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                *ended = true;
            return out;
        }
    }
    ~OutputPipe()
    {
        close_write_end();
        if (read_end >= 0)
            ::close(read_end);
    }
};
#endif

} // namespace

ToolResult run_tool(const QString& executable, const RunOptions& options)
{
    if (executable.isEmpty() || !is_file(executable))
        throw ToolNotFound(QStringLiteral("Executable not found: '%1'").arg(executable));

    const bool streaming = static_cast<bool>(options.on_line);
    const QSet<QString> before = names_in(options.cwd);

    QProcess process;
    process.setProgram(executable);
    process.setArguments(options.args);
    if (!options.cwd.isEmpty())
        process.setWorkingDirectory(options.cwd);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (!options.stdin_text)
        process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_NO_WINDOW; });
#endif

#ifdef Q_OS_UNIX
    // The child leads a process group of its own, so that ending the run reaches whatever it
    // started (the real program under a launcher script) and never the editor's own group.
    // Its pid is the group's id once it has started.
    qint64 group = 0;
#endif
    // Ends the child and every process it started.
    const auto kill_tree = [&] {
#ifdef Q_OS_UNIX
        signal_group(group, SIGKILL);
#endif
        process.kill();
    };

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool finished = false;
    bool output_ended = !streaming;
    bool timed_out = false;
    std::exception_ptr failure;
    ToolResult result;
    LineSplitter splitter;

    // The merged output is kept in pieces of about a megabyte and joined once the run has
    // ended: one growing text would be copied whole at every growth, and with a long run
    // such a copy holds the next line back for a noticeable time.
    QStringList transcript;
    QString piece;
    const auto deliver = [&](const QByteArray& bytes) {
        const QString line = decoded(bytes);
        // Each piece has its whole room from the start: grown as it filled, it would be copied
        // into new memory, under the allocator's lock, which every other thread then waits for.
        if (piece.size() + line.size() + 1 > piece.capacity()) {
            if (!piece.isEmpty())
                transcript << std::exchange(piece, QString());
            piece.reserve(std::max(TRANSCRIPT_PIECE_CHARS, line.size() + 1));
        }
        piece += line;
        piece += QLatin1Char('\n');
        options.on_line(line);
    };
    const auto feed = [&](const QByteArray& chunk) {
        if (failure || chunk.isEmpty())
            return;
        try {
            splitter.feed(chunk, deliver);
            if (options.on_lines_read)
                options.on_lines_read();
        } catch (...) {
            failure = std::current_exception();
            kill_tree();
        }
    };
    const auto end_of_output = [&] {
        // The output has closed: from now on the time-out runs, and the child's end finishes the run.
        output_ended = true;
        if (finished)
            loop.quit();
        else if (!timer.isActive())
            timer.start(timeout_ms(options.timeout));
    };

#ifdef Q_OS_UNIX
    // The merged output goes through a pipe of the runner's own: QProcess tells when a child
    // ends, not when it closes its output, and the time-out starts at that close.
    OutputPipe pipe;
    std::unique_ptr<QSocketNotifier> notifier;
    if (streaming) {
        pipe.open();
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    const int write_end = streaming ? pipe.write_end : -1;
    process.setChildProcessModifier([write_end] {
        ::setpgid(0, 0);
        if (write_end >= 0) {
            ::dup2(write_end, STDOUT_FILENO);
            ::dup2(write_end, STDERR_FILENO);
        }
    });
#else
    if (streaming) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] { feed(process.readAllStandardOutput()); });
    }
#endif
    QObject::connect(&process, &QProcess::finished, &loop, [&] {
        finished = true;
#ifndef Q_OS_UNIX
        if (streaming) {
            feed(process.readAllStandardOutput());
            output_ended = true;
        }
#endif
        if (output_ended)
            loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        kill_tree();
        loop.quit();
    });

    process.start();
    if (!process.waitForStarted(-1))
        throw ToolStartError(process.errorString());
#ifdef Q_OS_UNIX
    // waitForStarted returns once the program has been executed, so the group exists now.
    group = process.processId();
    if (streaming) {
        pipe.close_write_end();
        notifier = std::make_unique<QSocketNotifier>(pipe.read_end, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&] {
            bool ended = false;
            feed(pipe.read_available(&ended));
            if (ended) {
                notifier->setEnabled(false);
                end_of_output();
            }
        });
    }
#endif

    std::optional<HandleBinding> binding;
    if (streaming && options.on_process) {
        auto handle = std::make_shared<ProcessHandle>();
#ifdef Q_OS_UNIX
        binding.emplace(handle, &process, group);
#else
        binding.emplace(handle, &process, 0);
#endif
        options.on_process(handle);
    }
    if (options.stdin_text) {
        // Written by the event loop as the child reads, so a child that writes much before
        // it reads never meets a full input pipe while its output goes unread.
        process.write(options.stdin_text->toLocal8Bit());
        process.closeWriteChannel();
    }
    if (!streaming)
        timer.start(timeout_ms(options.timeout));

    if (!(finished && output_ended))
        loop.exec();
    timer.stop();
    binding.reset();

    if (failure) {
        kill_tree();
        process.waitForFinished(-1);
        std::rethrow_exception(failure);
    }
    if (timed_out) {
        process.waitForFinished(-1);
        throw ToolTimeout(QStringLiteral("the command timed out after %1 seconds").arg(options.timeout));
    }
    if (!finished)
        process.waitForFinished(-1);

    if (streaming) {
        if (std::optional<QByteArray> last = splitter.rest()) {
            deliver(*last);
            if (options.on_lines_read)
                options.on_lines_read();
        }
        transcript << piece;
        result.stdout_text = transcript.join(QString());
    } else {
        result.stdout_text = with_line_feeds(decoded(process.readAllStandardOutput()));
        result.stderr_text = with_line_feeds(decoded(process.readAllStandardError()));
    }
    result.returncode = exit_code_of(process);

    if (!options.cwd.isEmpty()) {
        const QSet<QString> after = names_in(options.cwd);
        QStringList created;
        for (const QString& name : after)
            if (!before.contains(name))
                created << name;
        created.sort();
        for (const QString& name : created)
            result.output_files << join(options.cwd, name);
    }
    return result;
}

ToolResult kill_stray_processes(const QString& base_name)
{
    if (!on_windows())
        return ToolResult{-1, QString(), QStringLiteral("Not supported on this platform."), {}};
    const QString system_root = QProcessEnvironment::systemEnvironment().value(QStringLiteral("SystemRoot"), QStringLiteral("C:\\Windows"));
    QString taskkill = QDir(system_root).filePath(QStringLiteral("System32/taskkill.exe"));
    if (!is_file(taskkill))
        taskkill = find_tool(QStringLiteral("taskkill")).value_or(taskkill);
    RunOptions options;
    options.args = {QStringLiteral("/F"), QStringLiteral("/IM"), executable_name(base_name), QStringLiteral("/T")};
    // Bounded, so that a task killer that hangs cannot hold its caller for ever.
    options.timeout = 30;
    return run_tool(taskkill, options);
}

} // namespace edit_orvel::tools::runner
