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

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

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
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(child_flag), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=BackgroundPool.TheProgramsEndWaitsForAJobStillRunning")});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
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

} // namespace test_background_pool
