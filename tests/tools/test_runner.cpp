// The runner against real child processes: small scripts written into a temporary folder.
#include "tools/runner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "process_probe.h"

#include <atomic>
#include <functional>
#include <thread>

namespace test_runner {

using namespace edit_orvel::tools::runner;

namespace {

// Writes an executable shell script, creating its folder when needed, and returns the path, which
// the lookup tests compare with what the runner finds. Failures are reported with EXPECT because
// gtest's fatal ASSERT macros work only in functions returning void.
QString write_script(const QString& folder, const QString& name, const QByteArray& body)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    // Closing flushes the buffered text, and Linux refuses to execute a file that is still open
    // for writing.
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return path;
}

using process_probe::process_alive;

// The pid a script wrote into `path`, once it is there.
qint64 wait_for_pid(const QString& path)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const qint64 pid = file.readAll().trimmed().toLongLong(&ok);
            // The shell creates the file before echo fills it, so an empty read is normal:
            // toLongLong then fails and the loop tries again.
            if (ok && pid > 0)
                return pid;
        }
        QThread::msleep(10);
    }
    // Zero marks a time-out after 10 seconds, which is why callers check that the pid is greater
    // than 0.
    return 0;
}

// Whether the process ends within a generous bound.
bool ends_soon(qint64 pid)
{
    QElapsedTimer clock;
    clock.start();
    while (process_alive(pid) && clock.elapsed() < 5000)
        QThread::msleep(10);
    // The loop may also have stopped at its 5 second bound, so the state is asked for once more
    // instead of being assumed.
    return !process_alive(pid);
}

// Creates an empty file, or empties an existing one; the file closes when the function returns.
void touch(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
}

// Sets environment variables for one test and puts them back afterwards.
class ScopedEnv {
public:
    void set(const char* name, const QByteArray& value)
    {
        // The old state has to be recorded before qputenv overwrites it. A name may be set several
        // times in one test, and each call adds its own entry.
        saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // Undoing in reverse order makes the oldest value win. TESSORAK set by SetUp and again by
        // a test gives two entries: the newer one restores SetUp's value, then the older one
        // restores what the process started with.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->was_set)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        // Only the pointer is kept, so the name must outlive this object; the tests pass string
        // literals.
        const char* name;
        QByteArray value;
        // qgetenv returns an empty array both for an unset and for an empty variable, so this flag
        // decides between putting back and unsetting.
        bool was_set;
    };
    std::vector<Saved> saved_;
};

class RunnerTest : public ::testing::Test {
protected:
    // Runs before each test on a fresh fixture. A fatal failure here makes gtest skip the test
    // body, so no test works in an invalid folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Keep the usual places of this machine out of the lookups.
        env.set("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
        env.set("TESSORAK", "");
        env.set("TESSORAK_HOME", "");
        QDir().mkpath(dir.filePath(QStringLiteral("home")));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString script(const QString& name, const QByteArray& body) { return write_script(dir.path(), name, body); }

    // Members are destroyed in reverse order: env puts the variables back first, then dir deletes
    // the folder they pointed into.
    QTemporaryDir dir;
    ScopedEnv env;
};

} // namespace

// --- Lookup ----------------------------------------------------------------------------------

TEST_F(RunnerTest, StoredFolderWinsOverEnvironmentAndSubFoldersAreSearched)
{
    write_script(path("env_root"), "tsk9", "exit 0\n");
    const QString in_bin = write_script(path("stored/bin"), "tsk9", "exit 0\n");
    env.set("TESSORAK", path("env_root").toLocal8Bit());

    // The expected hit lies in the bin sub-folder of the stored root, although the environment
    // root holds the tool directly: the order of roots counts before depth. Without a stored root
    // the environment copy is found.
    EXPECT_EQ(find_tool("tsk9", {path("stored")}), in_bin);
    EXPECT_EQ(find_tool("tsk9"), path("env_root/tsk9"));
}

TEST_F(RunnerTest, MissingEnvironmentFolderIsSkippedAndPathComesLast)
{
    env.set("TESSORAK", path("no_such_folder").toLocal8Bit());
    const QString on_path = write_script(path("path_dir"), "cif2qcf", "exit 0\n");
    const QString in_home = write_script(path("home/tessorak/programs"), "cif2qcf", "exit 0\n");
    // The leading "::" puts two empty entries into PATH, which the lookup must get past to reach
    // path_dir.
    env.set("PATH", (QStringLiteral("::") + path("path_dir") + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());

    // The TESSORAK folder does not exist and is dropped, so the folder under HOME is the only root
    // left.
    EXPECT_EQ(candidate_roots(), QStringList{path("home/tessorak")});
    EXPECT_EQ(find_tool("cif2qcf"), in_home);
    // With the copy under HOME gone, the same lookup falls through to PATH, which proves that PATH
    // was a lower choice and not ignored.
    QFile::remove(in_home);
    EXPECT_EQ(find_tool("cif2qcf"), on_path);
    EXPECT_EQ(find_tool("mcif2qcf"), std::nullopt);
}

TEST_F(RunnerTest, FindToolInLooksOnlyInsideTheGivenFolder)
{
    // Two decoys, one on PATH and one under HOME, are in place before the empty folder is
    // searched; finding either would mean the search left the chosen folder.
    write_script(path("path_dir"), "cif2qcf", "exit 0\n");
    env.set("PATH", path("path_dir").toLocal8Bit());
    write_script(path("home/Tessorak_Suite"), "mcif2qcf", "exit 0\n");
    QDir().mkpath(path("chosen"));

    EXPECT_EQ(find_tool_in("cif2qcf", path("chosen")), std::nullopt);
    EXPECT_EQ(find_tool_in("mcif2qcf", path("chosen")), std::nullopt);
    const QString inside = write_script(path("chosen/Programs"), "cif2qcf", "exit 0\n");
    EXPECT_EQ(find_tool_in("cif2qcf", path("chosen")), inside);
}

TEST_F(RunnerTest, FindFolderLooksDirectlyInsideEachRootOnly)
{
    QDir().mkpath(path("first/bin/IRF_Files"));
    QDir().mkpath(path("second/IRF_Files"));
    // The first root has the folder only under bin, so the second root's direct child is returned.
    // Tools are searched for in bin, folders are not.
    EXPECT_EQ(find_folder("IRF_Files", {path("first"), path("second")}), path("second/IRF_Files"));
    EXPECT_EQ(find_folder("IRF_Files", {path("first")}), std::nullopt);
}

// --- Capturing -------------------------------------------------------------------------------

TEST_F(RunnerTest, MissingProgramFailsBeforeAnythingRuns)
{
    try {
        run_tool(path("no_such_program"));
        FAIL() << "expected ToolNotFound";
    } catch (const ToolNotFound& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Executable not found: '%1'").arg(path("no_such_program")));
    }
    EXPECT_THROW(run_tool(QString()), ToolNotFound);
}

TEST_F(RunnerTest, CapturesStreamsSeparatelyWithInputExitCodeAndArguments)
{
    const QString program = script("echoer", "printf 'out %s\\r\\n' \"$1\"\nread line\necho \"got $line\"\necho oops >&2\nexit 3\n");
    RunOptions options;
    // One argument with spaces and a semicolon must arrive whole as $1; a runner that went through
    // a shell command line would split it or run its second half.
    options.args = {QStringLiteral("a b; rm -rf x")};
    options.stdin_text = QStringLiteral("hello\n");
    const ToolResult result = run_tool(program, options);
    // The script prints "\r\n" after its first line, so this also requires captured line ends to
    // be turned into "\n".
    EXPECT_EQ(result.stdout_text, QStringLiteral("out a b; rm -rf x\ngot hello\n"));
    EXPECT_EQ(result.stderr_text, QStringLiteral("oops\n"));
    EXPECT_EQ(result.returncode, 3);
    EXPECT_FALSE(result.ok());
}

TEST_F(RunnerTest, ReportsOnlyTheEntriesTheRunCreatedSorted)
{
    QDir().mkpath(path("work"));
    // This file exists before the run and the script overwrites it, yet it must not be listed:
    // only new names count, not changed contents.
    touch(path("work/kept.qcf"));
    const QString program = script("maker", "echo new > zeta.out\necho new > alpha.qcf\necho again > kept.qcf\n");
    RunOptions options;
    options.cwd = path("work");
    const ToolResult result = run_tool(program, options);
    EXPECT_TRUE(result.ok());
    // The script creates zeta.out first, so this order can only come from sorting. Its relative
    // redirections also show that the run took place in cwd.
    EXPECT_EQ(result.output_files, (QStringList{path("work/alpha.qcf"), path("work/zeta.out")}));

    options.cwd = path("not_there");
    EXPECT_THROW(run_tool(program, options), ToolStartError);
}

TEST_F(RunnerTest, CapturingRunLongerThanItsTimeOutIsKilled)
{
    const QString program = script("sleeper", "sleep 20\n");
    RunOptions options;
    options.timeout = 1;
    QElapsedTimer clock;
    clock.start();
    try {
        run_tool(program, options);
        FAIL() << "expected a time-out";
    } catch (const ToolTimeout& e) {
        EXPECT_EQ(e.message(), QStringLiteral("the command timed out after 1 seconds"));
    }
    // The bound lies well above the 1 second time-out and well below the child's 20 second sleep,
    // so waiting for the child to finish would fail here.
    EXPECT_LT(clock.elapsed(), 8000);
}

// --- Streaming -------------------------------------------------------------------------------

TEST_F(RunnerTest, StreamedLinesArriveWhilePrintedAndErrorsMergeInConsoleOrder)
{
    // The child waits for proof that its first lines were delivered before it goes on: a
    // runner that handed lines over only at the end would never see "third".
    const QString marker = path("seen");
    // The wait loop gives up after 100 rounds of 0.05 s, about 5 seconds, so a runner that
    // delivers late makes the test fail without hanging it.
    const QString program = script("talker",
                                   "echo first\necho second >&2\n"
                                   "i=0; while [ ! -f \"$1\" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
                                   "[ -f \"$1\" ] && echo third\nprintf 'cr\\rcrlf\\r\\nlast'\n");
    QStringList lines;
    RunOptions options;
    options.args = {marker};
    options.on_line = [&](const QString& line) {
        lines << line;
        if (line == QLatin1String("second"))
            touch(marker);
    };
    const ToolResult result = run_tool(program, options);
    EXPECT_EQ(lines, (QStringList{"first", "second", "third", "cr", "crlf", "last"}));
    // A bare "\r", a "\r\n" pair and the end of output each end one line, and the pair does not
    // yield an extra empty one. The collected text gives every line a "\n", even "last", which was
    // printed without one.
    EXPECT_EQ(result.stdout_text, QStringLiteral("first\nsecond\nthird\ncr\ncrlf\nlast\n"));
    EXPECT_TRUE(result.stderr_text.isEmpty());
    EXPECT_TRUE(result.ok());
}

TEST_F(RunnerTest, TerminatingFromAnotherThreadReturnsTheLinesSoFar)
{
    const QString program = script("hanger", "echo ready\nexec sleep 30\n");
    std::shared_ptr<ProcessHandle> handle;
    std::atomic<bool> ready{false};
    std::optional<ToolResult> result;
    // run_tool blocks until the child ends, so it needs its own thread while the test ends the
    // child from outside.
    std::thread worker([&] {
        RunOptions options;
        options.on_process = [&](const std::shared_ptr<ProcessHandle>& h) { handle = h; };
        options.on_line = [&](const QString&) { ready = true; };
        result = run_tool(program, options);
    });
    QElapsedTimer clock;
    clock.start();
    while (!ready && clock.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_TRUE(ready);
    // The worker stores handle before it sets the atomic flag, so once ready is seen the handle is
    // visible here too. This relies on on_process being called before the first line.
    ASSERT_TRUE(handle && handle->running());
    handle->terminate();
    worker.join();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok());
    EXPECT_EQ(result->stdout_text, QStringLiteral("ready\n"));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(handle->running());
    handle->terminate(); // after the run: harmless
}

TEST_F(RunnerTest, StreamingChildThatKeepsWritingOutlivesItsTimeOut)
{
    const QString program = script("writer", "i=0; while [ $i -lt 12 ]; do echo tick; sleep 0.2; i=$((i+1)); done\n");
    int ticks = 0;
    RunOptions options;
    // Twelve ticks at 0.2 s take about 2.4 s, longer than this limit, while each silence is far
    // shorter. The run must succeed, so for a streaming child the limit cannot be on total running
    // time.
    options.timeout = 1;
    options.on_line = [&](const QString&) { ++ticks; };
    const ToolResult result = run_tool(program, options);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(ticks, 12);
}

TEST_F(RunnerTest, StreamingChildThatClosesItsOutputAndLingersIsKilled)
{
    // Closing both streams ends the output while the process lives on. The runner must not take
    // the end of output for the end of the child, and the time-out still has to apply.
    const QString program = script("lingerer", "echo bye\nexec >&- 2>&-\nsleep 20\n");
    QStringList lines;
    RunOptions options;
    options.timeout = 1;
    options.on_line = [&](const QString& line) { lines << line; };
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(run_tool(program, options), ToolTimeout);
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_EQ(lines, QStringList{"bye"});
}

TEST_F(RunnerTest, LargeInputDoesNotBlockAChildThatWritesBeforeItReads)
{
    // Two megabytes out before the child reads a byte of its two megabytes in: writing all
    // input first, or reading nothing while writing, would leave both sides waiting.
    const QString program = script("pipe_hog", "head -c 1980000 /dev/zero | tr '\\0' 'x' | fold -w 99\necho\nwc -c\n");
    qint64 received = 0;
    QString last;
    RunOptions options;
    options.timeout = 10;
    options.stdin_text = QString(2000000, QLatin1Char('y'));
    options.on_line = [&](const QString& line) {
        received += line.size();
        last = line;
    };
    const ToolResult result = run_tool(program, options);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(last.trimmed(), QStringLiteral("2000000"));
    // 1980000 characters folded at 99 make 20000 lines, or 2000000 bytes with their line ends,
    // which on_line does not pass on. The 7 is the length of "2000000", the count wc prints for
    // the input.
    EXPECT_EQ(received, 1980000 + 7);
}

TEST_F(RunnerTest, FailingLineCallbackEndsTheChildAndReachesTheCaller)
{
    const QString program = script("chatty", "echo one\nexec sleep 30\n");
    RunOptions options;
    options.on_line = [](const QString&) { throw std::runtime_error("no room"); };
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(run_tool(program, options), std::runtime_error);
    EXPECT_LT(clock.elapsed(), 8000);
}

// A program installed as a launcher script that runs the real program under it: ending the
// run must end both, by every road on which the runner or its caller ends a child.
TEST_F(RunnerTest, EndingARunEndsTheProgramALauncherScriptStarted)
{
    struct Road {
        const char* name;
        bool streaming;
        int timeout;
        const char* real_body; // what the real program does after writing its pid
        // Left null when the runner itself must end the child, after a failing callback or a
        // time-out.
        std::function<void(ProcessHandle&)> end; // how the caller ends it, if it does
        bool throws;
        bool failing_callback = false; // the line callback fails on the first line
    };
    const Road roads[] = {
        {"terminate", true, 120, "echo started\nsleep 8\necho done\n", [](ProcessHandle& p) { p.terminate(); }, false},
        {"kill", true, 120, "echo started\nsleep 8\necho done\n", [](ProcessHandle& p) { p.kill(); }, false},
        {"signal_ignored_then_kill", true, 120, "trap '' TERM\necho started\nsleep 8\necho done\n",
         [](ProcessHandle& p) {
             p.terminate();
             // The ignored TERM is inherited by the sleep, so terminate alone cannot end the real
             // program; the pause lets that show before kill follows.
             QThread::msleep(300);
             p.kill();
         },
         false},
        {"failing_line_callback", true, 120, "echo started\nsleep 8\necho done\n", nullptr, true, true},
        {"capturing_time_out", false, 1, "echo started\nsleep 8\necho done\n", nullptr, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString pid_file = path(QStringLiteral("%1.pid").arg(QLatin1String(road.name)));
        const QString real = script(QStringLiteral("real_%1").arg(QLatin1String(road.name)),
                                    "echo $$ > \"$1\"\n" + QByteArray(road.real_body));
        // Not exec: the shell stays the direct child and the real program runs under it.
        const QString launcher = script(QStringLiteral("launcher_%1").arg(QLatin1String(road.name)),
                                        "\"" + real.toLocal8Bit() + "\" \"$@\"\necho launcher-done\n");
        std::shared_ptr<ProcessHandle> handle;
        std::atomic<bool> started{false};
        std::optional<ToolResult> result;
        bool threw = false;
        QStringList lines;
        std::thread worker([&] {
            RunOptions options;
            options.args = {pid_file};
            options.timeout = road.timeout;
            if (road.streaming) {
                // The capturing road sets neither callback, so handle stays null there and its row
                // has no end function to use it.
                options.on_process = [&](const std::shared_ptr<ProcessHandle>& h) { handle = h; };
                options.on_line = [&](const QString& line) {
                    lines << line;
                    started = true;
                    if (road.failing_callback)
                        throw std::runtime_error("no room");
                };
            }
            // An exception leaving a std::thread function would terminate the whole test program,
            // so it is caught and noted for the checks after the join.
            try {
                result = run_tool(launcher, options);
            } catch (const std::exception&) {
                threw = true;
            }
        });
        QElapsedTimer clock;
        clock.start();
        const qint64 real_pid = wait_for_pid(pid_file);
        if (road.end) {
            while (!started && clock.elapsed() < 5000)
                QThread::msleep(5);
            EXPECT_TRUE(started);
            if (started)
                road.end(*handle);
        }
        // threw, lines and result are plain variables written by the worker, so they are read only
        // after this join.
        worker.join();
        // The real program sleeps 8 seconds, so a run that waited for it could not return within
        // 6.
        EXPECT_LT(clock.elapsed(), 6000) << "the run waited for the real program to finish";
        EXPECT_EQ(threw, road.throws);
        ASSERT_GT(real_pid, 0);
        EXPECT_TRUE(ends_soon(real_pid)) << "the real program outlived the run";
        EXPECT_FALSE(lines.contains(QStringLiteral("done")));
        // Stays empty when run_tool threw, as in the last two roads.
        if (result) {
            EXPECT_FALSE(result->ok());
            EXPECT_FALSE(result->stdout_text.contains(QLatin1String("done")));
        }
    }
}

TEST_F(RunnerTest, ARunEndsNothingOutsideItsOwnProgram)
{
    // A neighbour of the editor's own group, started before the run: ending the run's group
    // must leave it alone.
    const QString pid_file = path("neighbour.pid");
    const QString program = script("quick", "echo hi\nexec sleep 30\n");
    QProcess neighbour;
    // exec keeps the shell's pid, so the number written to the file is that of the long-running
    // sleep.
    neighbour.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; exec sleep 30").arg(pid_file)});
    ASSERT_TRUE(neighbour.waitForStarted());
    const qint64 neighbour_pid = wait_for_pid(pid_file);
    ASSERT_GT(neighbour_pid, 0);

    std::shared_ptr<ProcessHandle> handle;
    std::atomic<bool> ready{false};
    std::thread worker([&] {
        RunOptions options;
        options.on_process = [&](const std::shared_ptr<ProcessHandle>& h) { handle = h; };
        options.on_line = [&](const QString&) { ready = true; };
        run_tool(program, options);
    });
    QElapsedTimer clock;
    clock.start();
    while (!ready && clock.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_TRUE(ready);
    handle->kill();
    worker.join();
    handle->kill(); // after the run: reaches nothing
    // Checked after both kills, the one during the run and the one after it, and before the test
    // ends the neighbour itself.
    EXPECT_TRUE(process_alive(neighbour_pid));
    neighbour.kill();
    neighbour.waitForFinished();
}

TEST_F(RunnerTest, ForceKillIsNotSupportedHere)
{
    // The refusal comes back as an ordinary result with code -1 and a message on the error stream,
    // not as an exception, so callers can show it like a failed run.
    const ToolResult result = kill_stray_processes("tsk9");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.returncode, -1);
    EXPECT_EQ(result.stderr_text, QStringLiteral("Not supported on this platform."));
    EXPECT_TRUE(result.stdout_text.isEmpty());
}

} // namespace test_runner
