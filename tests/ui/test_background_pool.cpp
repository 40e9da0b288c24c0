// The editor's background jobs and Qt's painting never wait for each other's threads.
#include "ui/background_pool.h"
#include "ui/qcf_editor.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <chrono>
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

} // namespace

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
