// The editor's background jobs and Qt's painting never wait for each other's threads.
#include "ui/background_pool.h"
#include "ui/qcf_editor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace test_background_pool {

using namespace edit_orvel;

namespace {

// Holds every thread of `pool` until destroyed, or for three seconds at most, so that nothing
// else runs there meanwhile: a test that waits for such a thread is then slow, not stuck.
class Occupied {
public:
    explicit Occupied(QThreadPool* pool) : count_(pool->maxThreadCount())
    {
        for (int i = 0; i < count_; ++i)
            pool->start([started = started_, release = release_] {
                started->release();
                release->acquire();
            });
        started_->acquire(count_);
        std::thread([release = release_, count = count_] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            release->release(count);
        }).detach();
    }
    ~Occupied() { release_->release(count_); }
    Occupied(const Occupied&) = delete;
    Occupied& operator=(const Occupied&) = delete;

private:
    const int count_;
    // Shared with the jobs, which may still be waking when this is gone.
    std::shared_ptr<QSemaphore> started_ = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> release_ = std::make_shared<QSemaphore>();
};

// Set as the program's end destroys the table below.
std::atomic<bool> table_gone{false};

// A table made on first use, as the program's colour and pattern tables are.
struct Table {
    ~Table() { table_gone.store(true); }
};

// Runs the test now running again, alone, in a child process with `child_flag` set, where it
// does its work and ends with its exit code: 0 when all held.
void expect_passes_in_a_process_of_its_own(const char* child_flag)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(child_flag), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A name that matched nothing would pass with nothing run.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

} // namespace

// A job still running as the program ends (a tree still being read when the window closes)
// reads tables the program made on first use, after the pool: the ending application waits
// for the job while they are still there. Run in a process of its own, which ends with it.
TEST(BackgroundPool, TheProgramsEndWaitsForAJobStillRunning)
{
    const char* const child_flag = "EDIT_ORVEL_POOL_END_CHILD";
    if (qEnvironmentVariableIsSet(child_flag)) {
        ui::background_pool();
        static const Table table;
        ui::background_pool()->start([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (table_gone.load())
                std::_Exit(3);
        });
        return;
    }
    expect_passes_in_a_process_of_its_own(child_flag);
}

TEST(BackgroundPool, ALargePaintingGoesOnWhileEveryBackgroundThreadIsBusy)
{
    // Qt paints a large fill in pieces on its global pool and waits for them: with the
    // editor's long jobs on that pool, the frame would wait for them.
    const Occupied busy(ui::background_pool());
    QImage image(2000, 2000, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer clock;
    clock.start();
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(10, 20, 30, 128));
    painter.end();
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(BackgroundPool, AnEditorsAnalysisRunsWhileQtsGlobalPoolIsBusy)
{
    const Occupied busy(QThreadPool::globalInstance());
    ui::QcfEditor editor;
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines << QStringLiteral("  %1   0.00   11.00").arg(i);
    editor.setPlainText(lines.join(QLatin1Char('\n')));
    QSignalSpy analysed(&editor, &ui::QcfEditor::analysed);
    QElapsedTimer clock;
    clock.start();
    editor.insertPlainText(QStringLiteral("x"));
    ASSERT_TRUE(analysed.wait(10000));
    EXPECT_LT(clock.elapsed(), 2500);
}

#ifdef Q_OS_LINUX
// The calling thread's own nice value.
int own_nice()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// A job started in the background runs a few steps below the interface thread, so that the
// interface thread takes a core from it at once on a machine whose cores are all busy. It
// gives way once: a thread's second and later jobs stand where its first did, and the thread
// that started them is left as it was. Run in a process of its own, whose pool threads are
// all made by a thread of a known nice value; the editor as started, and started nicer.
class BackgroundNice : public ::testing::TestWithParam<int> {};

TEST_P(BackgroundNice, AJobsThreadGivesWayOnceAndTheInterfaceKeepsItsPriority)
{
    const char* const child_flag = "EDIT_ORVEL_POOL_NICE_CHILD";
    if (qEnvironmentVariableIsSet(child_flag)) {
        const int started = own_nice();
        const int interface = std::min(started + GetParam(), 19);
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), interface);
        QThreadPool* pool = ui::background_pool();
        const int threads = pool->maxThreadCount();
        std::mutex seen_lock;
        std::vector<int> seen;
        // Every thread of the pool busy at once, three times over on the same threads: the
        // pool's own wait for its jobs would end its threads, so each round's end is heard
        // from the jobs themselves.
        for (int round = 0; round < 3; ++round) {
            auto started_all = std::make_shared<QSemaphore>();
            auto release = std::make_shared<QSemaphore>();
            auto finished = std::make_shared<QSemaphore>();
            for (int i = 0; i < threads; ++i)
                ui::run_in_background([&, started_all, release, finished] {
                    {
                        const std::lock_guard<std::mutex> lock(seen_lock);
                        seen.push_back(own_nice());
                    }
                    started_all->release();
                    release->acquire();
                    finished->release();
                });
            if (!started_all->tryAcquire(threads, 10000))
                std::_Exit(4);
            release->release(threads);
            if (!finished->tryAcquire(threads, 10000))
                std::_Exit(4);
        }
        const int expected = std::min(interface + ui::BACKGROUND_NICENESS, 19);
        for (const int nice : seen)
            if (nice != expected) {
                std::fprintf(stderr, "a job ran at nice %d, not %d\n", nice, expected);
                std::_Exit(3);
            }
        if (own_nice() != interface || seen.size() != size_t(3 * threads))
            std::_Exit(5);
        return;
    }
    expect_passes_in_a_process_of_its_own(child_flag);
}

INSTANTIATE_TEST_SUITE_P(StartedAs, BackgroundNice, ::testing::Values(0, 5, 17),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return row.param == 0 ? std::string("Given") : row.param == 5 ? std::string("FiveNicer") : std::string("NearTheLowest");
                         });
#endif

} // namespace test_background_pool
