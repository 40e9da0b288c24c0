// The refinement worker under a child that prints faster than the window takes its lines.
#include "ui/run/refine_thread.h"
#include "ui/run/sequential_workers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace test_refine_thread {

using namespace edit_orvel;
using edit_orvel::ui::run::RefineThread;
using edit_orvel::ui::run::RunEnd;
using edit_orvel::ui::run::SequentialRefineThread;

namespace {

constexpr int FLOOD_LINES = 200000;

// A folder with an empty control file and a child that prints `body`'s lines, then leaves a
// mark that it got to its end.
class Flood {
public:
    explicit Flood(const QString& body = QStringLiteral("seq 1 %1\n").arg(FLOOD_LINES))
    {
        QFile control(qcf());
        control.open(QIODevice::WriteOnly);
        QFile script(program());
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\n%1touch '%2'\n").arg(body, mark()).toLocal8Bit());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString program() const { return dir_.filePath(QStringLiteral("printer.sh")); }
    QString qcf() const { return dir_.filePath(QStringLiteral("x.qcf")); }
    QString mark() const { return dir_.filePath(QStringLiteral("done")); }
    QString folder() const { return dir_.path(); }
    bool child_got_to_its_end() const { return QFile::exists(mark()); }

private:
    QTemporaryDir dir_;
};

// Collects what a worker hands out.
struct Taken {
    template <class Worker>
    explicit Taken(Worker& worker)
    {
        QObject::connect(&worker, &Worker::line_received, &worker, [this](const QString& line) { lines << line; });
        QObject::connect(&worker, &Worker::finished_with, &worker, [this](const RunEnd& e) { end = e; });
    }
    bool wait_for_end(int ms = 120000)
    {
        return QTest::qWaitFor([this] { return end.has_value(); }, ms);
    }
    QStringList lines;
    std::optional<RunEnd> end;
};

// The interface thread busy elsewhere, its event loop not turning.
void hold_the_interface(int ms)
{
    QThread::msleep(ms);
}

// Starts `worker` on `flood` with the interface thread held: the child waits, its pipe full,
// rather than being read whole into the worker's queue; then every line arrives, in order.
template <class Worker>
void expect_held_back_then_whole(Worker& worker, const Flood& flood)
{
    Taken taken(worker);
    worker.start();
    hold_the_interface(1500);
    EXPECT_FALSE(flood.child_got_to_its_end());
    ASSERT_TRUE(taken.wait_for_end());
    ASSERT_TRUE(taken.end->result.has_value()) << taken.end->error.toStdString();
    EXPECT_FALSE(taken.end->cancelled);
    EXPECT_TRUE(flood.child_got_to_its_end());
    ASSERT_EQ(taken.lines.size(), FLOOD_LINES);
    for (int i = 0; i < FLOOD_LINES; ++i)
        ASSERT_EQ(taken.lines[i], QStringLiteral("%1\n").arg(i + 1));
    EXPECT_EQ(taken.lines.last(), QStringLiteral("%1\n").arg(FLOOD_LINES));
}

// Starts `worker` on a child that prints for ever, holds the interface thread until the
// queue is full, and cancels: the run ends, the child never got to its end. Answers the end.
template <class Worker>
std::optional<RunEnd> end_of_a_cancel_while_held_back(Worker& worker, const Flood& endless)
{
    Taken taken(worker);
    worker.start();
    hold_the_interface(800);
    worker.cancel();
    EXPECT_TRUE(taken.wait_for_end());
    EXPECT_FALSE(endless.child_got_to_its_end());
    return taken.end;
}

} // namespace

// The end of a run that came with its last lines is heard after the event loop has had a
// turn: a window rebuilt at the end does not share one turn with the last lines' showing.
TEST(RefineThreadEnd, IsHeardAfterATurnOfTheEventLoopThatFollowsTheLastLine)
{
    const Flood short_run(QStringLiteral("seq 1 20\n"));
    RefineThread worker(short_run.program(), short_run.qcf(), 60, nullptr);
    bool turned = true;
    int lines = 0;
    std::optional<bool> turned_at_end;
    QObject::connect(&worker, &RefineThread::line_received, &worker, [&](const QString&) {
        ++lines;
        turned = false;
        QMetaObject::invokeMethod(&worker, [&turned] { turned = true; }, Qt::QueuedConnection);
    });
    QObject::connect(&worker, &RefineThread::finished_with, &worker, [&](const RunEnd&) { turned_at_end = turned; });
    worker.start();
    // Every line and the end wait in the queue before the window takes any of them.
    for (int waited = 0; waited < 20000 && !short_run.child_got_to_its_end(); waited += 10)
        hold_the_interface(10);
    ASSERT_TRUE(short_run.child_got_to_its_end());
    hold_the_interface(300);
    ASSERT_TRUE(QTest::qWaitFor([&turned_at_end] { return turned_at_end.has_value(); }, 20000));
    EXPECT_EQ(lines, 20);
    EXPECT_TRUE(*turned_at_end);
}

// Lines of every length, an empty one and one longer than a block's first room among them,
// arrive whole and in order, however the blocks they crossed in were cut.
TEST(RefineThreadLines, ArriveAsTheChildWroteThemWhateverTheirLength)
{
    const QString long_line(100000, QLatin1Char('x'));
    const Flood printer(QStringLiteral("printf 'first\\n\\n'\nhead -c 100000 /dev/zero | tr '\\0' x; echo\n"
                                       "seq 1 600\nprintf 'no line feed at the end'\n"));
    RefineThread worker(printer.program(), printer.qcf(), 60, nullptr);
    Taken taken(worker);
    worker.start();
    ASSERT_TRUE(taken.wait_for_end());
    ASSERT_EQ(taken.lines.size(), 3 + 600 + 1);
    EXPECT_EQ(taken.lines[0], QStringLiteral("first\n"));
    EXPECT_EQ(taken.lines[1], QStringLiteral("\n"));
    EXPECT_EQ(taken.lines[2], long_line + QLatin1Char('\n'));
    for (int i = 1; i <= 600; ++i)
        ASSERT_EQ(taken.lines[2 + i], QStringLiteral("%1\n").arg(i));
    EXPECT_EQ(taken.lines.last(), QStringLiteral("no line feed at the end\n"));
}

// A line reaches the window as soon as the child has written it, not when enough others
// have followed it or the child has ended.
TEST(RefineThreadLines, ALineArrivesWhileTheChildGoesOnWithoutWritingMore)
{
    const Flood slow(QStringLiteral("echo first\nsleep 4\n"));
    RefineThread worker(slow.program(), slow.qcf(), 60, nullptr);
    Taken taken(worker);
    worker.start();
    ASSERT_TRUE(QTest::qWaitFor([&taken] { return !taken.lines.isEmpty(); }, 3000));
    EXPECT_EQ(taken.lines, QStringList{QStringLiteral("first\n")});
    EXPECT_FALSE(taken.end.has_value());
    worker.kill();
    EXPECT_TRUE(taken.wait_for_end());
}

// A long run's output is let go of a few megabytes at a time; text another holder shares is
// left whole to that holder.
TEST(RefineThreadLetGo, EmptiesTheTextItHoldsAloneAndLeavesASharedOneToItsOtherHolder)
{
    const qsizetype size = 5 * ui::run::LET_GO_STEP + 123;
    QString alone(size, QLatin1Char('a'));
    ui::run::let_go_gradually(alone);
    EXPECT_TRUE(alone.isEmpty());
    EXPECT_EQ(alone.capacity(), 0);

    const QString kept(size, QLatin1Char('b'));
    const QChar* const data = kept.constData();
    QString shared = kept;
    ui::run::let_go_gradually(shared);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(kept.constData(), data);
    EXPECT_EQ(kept.size(), size);
    EXPECT_EQ(kept.count(QLatin1Char('b')), size);
}

TEST(RefineThreadFlood, TheChildWaitsWhileTheWindowTakesNothingAndEveryLineArrivesInOrder)
{
    const Flood flood;
    RefineThread worker(flood.program(), flood.qcf(), 60, nullptr);
    expect_held_back_then_whole(worker, flood);
}

TEST(RefineThreadFlood, ACancelReachesAChildHeldBackByAFullQueue)
{
    const Flood endless(QStringLiteral("yes cycle\n"));
    RefineThread worker(endless.program(), endless.qcf(), 60, nullptr);
    const std::optional<RunEnd> end = end_of_a_cancel_while_held_back(worker, endless);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->cancelled);
}

TEST(RefineThreadFlood, AWorkerDestroyedWhileHeldBackEndsItsChildAndReturns)
{
    const Flood flood(QStringLiteral("yes cycle\n"));
    auto worker = std::make_unique<RefineThread>(flood.program(), flood.qcf(), 60, nullptr);
    worker->start();
    hold_the_interface(800);
    QElapsedTimer clock;
    clock.start();
    worker.reset();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(flood.child_got_to_its_end());
}

// A sequential series' worker holds a flood back the same way, and still ends at a cancel.
TEST(RefineThreadFlood, ASequentialSeriesHoldsAFloodBackAndEndsAtACancel)
{
    const Flood flood;
    SequentialRefineThread worker(flood.program(), {}, flood.folder(), 60);
    expect_held_back_then_whole(worker, flood);
    const Flood endless(QStringLiteral("yes cycle\n"));
    SequentialRefineThread cancelled(endless.program(), {}, endless.folder(), 60);
    EXPECT_TRUE(end_of_a_cancel_while_held_back(cancelled, endless).has_value());
}

// A force-kill stops the worker as a cancel does: a reading held back by a full queue goes
// on, and the worker's thread ends while the window still takes nothing.
template <class Worker>
void expect_a_kill_to_end_a_held_back_reading(Worker& worker, const Flood& endless)
{
    worker.start();
    hold_the_interface(800);
    worker.kill();
    EXPECT_TRUE(worker.wait(QDeadlineTimer(20000)));
    EXPECT_FALSE(endless.child_got_to_its_end());
}

TEST(RefineThreadFlood, AForceKillEndsTheReadingOfEitherWorkerWhileTheWindowTakesNothing)
{
    const Flood endless(QStringLiteral("yes cycle\n"));
    RefineThread single(endless.program(), endless.qcf(), 60, nullptr);
    expect_a_kill_to_end_a_held_back_reading(single, endless);
    SequentialRefineThread series(endless.program(), {}, endless.folder(), 60);
    expect_a_kill_to_end_a_held_back_reading(series, endless);
}

#ifdef Q_OS_LINUX
// The nice value of each of this process's threads.
QList<int> thread_nice_values()
{
    QList<int> values;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The fields after the name, which sits in brackets and may hold spaces.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 16)
            values << fields[16].toInt();
    }
    return values;
}

// The editor as started (its nice value left as it is) and started five steps nicer.
class RefineThreadNice : public ::testing::TestWithParam<int> {};

TEST_P(RefineThreadNice, TheReadingGivesWayToTheWindowButTheChildKeepsTheEditorsPriority)
{
    // The nice value of the thread that starts the worker is the one the worker and the child
    // start with.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    const int started = getpriority(PRIO_PROCESS, thread);
    setpriority(PRIO_PROCESS, thread, std::min(started + GetParam(), 19));
    const int own = getpriority(PRIO_PROCESS, thread);
    // The child says its own nice value first, then floods.
    const Flood flood(QStringLiteral("cut -d ' ' -f 19 /proc/$$/stat\nseq 1 %1\n").arg(FLOOD_LINES));
    RefineThread worker(flood.program(), flood.qcf(), 60, nullptr);
    Taken taken(worker);
    worker.start();
    // The worker, reading, gives way; nothing else of the editor's does. Waited for, not
    // looked at after a moment: a thread that gives way starts late on a busy machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread_nice_values().count(std::min(own + 10, 19)) == 1; }, 120000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !taken.lines.isEmpty(); }, 120000));
    EXPECT_EQ(taken.lines.first().trimmed().toInt(), own);
    // The rest of the flood is not needed.
    worker.cancel();
    ASSERT_TRUE(taken.wait_for_end());
    // Given back where the process may (lowering a nice value takes the right to).
    setpriority(PRIO_PROCESS, thread, started);
}

INSTANTIATE_TEST_SUITE_P(StartedAs, RefineThreadNice, ::testing::Values(0, 5),
                         [](const ::testing::TestParamInfo<int>& row) { return row.param == 0 ? std::string("Given") : std::string("FiveNicer"); });
#endif

} // namespace test_refine_thread
