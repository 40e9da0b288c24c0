// A refinement run streaming a long console transcript into the progress window, offscreen:
// the whole run's time per line and the longest the interface thread was busy at once: the
// longest gap between turns of its event loop, and the longest single event by the wall
// clock and by the thread's own processor time.
#include <benchmark/benchmark.h>

#include "event_loop_watchdog.h"

#include "ui/process_memory.h"
#include "ui/theme.h"
#include "ui/run/refine_thread.h"
#include "ui/run/refinement_progress_panel.h"
#include "ui/widgets/equalizer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

using namespace edit_orvel;

namespace {

// Times every event the interface thread handles at the top level (the application's
// notify is called on every thread; only the interface thread's events are timed).
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // The worker's own events (its child's output, say) do not hold up the interface.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // BENCH_SAY_NESTED=MS: every event within another that took over MS milliseconds of the
        // thread's own time (the paints of a window's parts, say). BENCH_SAY_LONG=MS: every event
        // of over MS milliseconds, with the monotonic clock's nanoseconds at its start and end, to
        // line up with a profiler's samples, and the thread's own time in it: a wall time far
        // above it is a wait (a lock, another thread).
        static const double say_nested_ms = qEnvironmentVariable("BENCH_SAY_NESTED").toDouble();
        static const int say_long_ms = qEnvironmentVariableIntValue("BENCH_SAY_LONG");
        const bool nested = depth_ > 0;
        if (nested && say_nested_ms <= 0) {
            ++depth_;
            const bool r = QApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        // Read before the event: its receiver (a one-off timer, say) may be gone afterwards.
        const int type = int(event->type());
        const char* const name = receiver ? receiver->metaObject()->className() : "";
        const QString object = receiver ? receiver->objectName() : QString();
        const auto what = [type, name, object] {
            return QStringLiteral("%1 to %2%3").arg(type).arg(QLatin1String(name), object.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(object));
        };
        const bool say_usage = !nested && say_long_ms > 0;
        rusage usage_before{};
        if (say_usage)
            getrusage(RUSAGE_THREAD, &usage_before);
        QElapsedTimer clock;
        clock.start();
        const qint64 cpu_before = thread_cpu_ns();
        ++depth_;
        const bool r = QApplication::notify(receiver, event);
        --depth_;
        const qint64 spent = clock.nsecsElapsed();
        const qint64 cpu = thread_cpu_ns() - cpu_before;
        if (nested) {
            if (cpu > say_nested_ms * 1e6)
                std::fprintf(stderr, "  nested %.1f ms (%.1f ms cpu) %s\n", double(spent) / 1e6, double(cpu) / 1e6, qPrintable(what()));
            return r;
        }
        if (spent > longest_ns) {
            longest_ns = spent;
            longest_what = what();
        }
        longest_cpu_ns = std::max(longest_cpu_ns, cpu);
        if (keep_events) {
            const long long end = EventLoopWatchdog::now_ns();
            events.push_back({end - spent, end, cpu, type, name});
        }
        if (say_usage && spent > qint64(say_long_ms) * 1000000) {
            rusage usage_after{};
            getrusage(RUSAGE_THREAD, &usage_after);
            const qint64 end = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
            const auto ms = [](const timeval& a, const timeval& b) { return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_usec - a.tv_usec) / 1e3; };
            std::fprintf(stderr, "long %lld %lld %.1f ms (%.1f ms cpu: %.1f user %.1f system, %ld faults, %ld waits, %ld preempted) %s\n", static_cast<long long>(end - spent),
                         static_cast<long long>(end), double(spent) / 1e6, double(cpu) / 1e6, ms(usage_before.ru_utime, usage_after.ru_utime),
                         ms(usage_before.ru_stime, usage_after.ru_stime), usage_after.ru_minflt - usage_before.ru_minflt, usage_after.ru_nvcsw - usage_before.ru_nvcsw,
                         usage_after.ru_nivcsw - usage_before.ru_nivcsw, qPrintable(what()));
        }
        return r;
    }

    // The time the interface thread itself ran: on a busy machine the wall clock of an
    // event also counts the time other processes had the core.
    static qint64 thread_cpu_ns()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    // BENCH_SAY_GAP=1: every event of the run is kept, and those the longest gap held are told.
    struct Event {
        long long start_ns;
        long long end_ns;
        qint64 cpu_ns;
        int type;
        const char* receiver;
    };
    bool keep_events = false;
    std::vector<Event> events;

    void say_events_within(long long from_ns, double gap_ms) const
    {
        const long long to_ns = from_ns + static_cast<long long>((gap_ms + 1.0) * 1e6);
        std::fprintf(stderr, "gap %.1f ms:\n", gap_ms);
        for (const Event& e : events)
            if (e.end_ns >= from_ns && e.start_ns <= to_ns)
                std::fprintf(stderr, "  +%.2f ms %.2f ms (%.2f cpu) %d to %s\n", double(e.start_ns - from_ns) / 1e6,
                             double(e.end_ns - e.start_ns) / 1e6, double(e.cpu_ns) / 1e6, e.type, e.receiver);
    }

    qint64 longest_ns = 0;
    qint64 longest_cpu_ns = 0;
    // The event type and receiver class of the longest event.
    QString longest_what;

private:
    int depth_ = 0;
};

TimingApplication* app()
{
    return static_cast<TimingApplication*>(QCoreApplication::instance());
}

// How long the event loop is watched after a run's end is heard.
constexpr int END_SETTLE_MS = 300;

// BENCH_PERF_FIFO=PATH: a profiler's control pipe, told to record only the end of each run.
void perf_control(const char* what)
{
    static const QByteArray path = qgetenv("BENCH_PERF_FIFO");
    static QByteArray last;
    if (path.isEmpty() || last == what)
        return;
    last = what;
    QFile fifo(QString::fromLocal8Bit(path));
    if (fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fifo.write(QByteArray(what) + '\n');
}

// A child that prints `lines` console lines as fast as it can: cycle blocks of ten lines
// with the figures the window reads.
QString write_printer(const QTemporaryDir& dir, int lines)
{
    const QString path = dir.filePath(QStringLiteral("printer.sh"));
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral("#!/bin/sh\nexec awk 'BEGIN { n = %1; c = 0; for (i = 0; i < n; i += 10) { c++;\n"
                                "print \" => CYCLE:\" c;\n"
                                "print \" => Conventional Rietveld R-factors for Pattern:  1\";\n"
                                "print \" => Rp:   14.2   Rwp:   \" (20 + 100 / c) \"   Rexp:   9.87   Chi2:   3.67\";\n"
                                "print \" => Global user-weigthed Chi2 (Bragg contrib.):  \" (2 + 100 / c);\n"
                                "print \" ----------------------------------------> Pattern#  1\";\n"
                                "print \" => Phase:  1\";\n"
                                "print \" => Bragg R-factor:    \" (5 + 50 / c);\n"
                                "print \" => RF-factor     :    \" (4 + 40 / c);\n"
                                "print \" => Sum(Yobs-Ycal)^2 and other figures of this cycle\";\n"
                                "print \" => ----------------------------------------------------------\" } }'\n")
                     .arg(lines)
                     .toLatin1());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile control(dir.filePath(QStringLiteral("x.qcf")));
    control.open(QIODevice::WriteOnly);
    return path;
}

// The window shown over the run's folder, with its strip or its transcript in view.
void show_panel(ui::RefinementProgressPanel& panel, const QTemporaryDir& dir, bool text_output)
{
    panel.set_output_folder(dir.path());
    panel.show();
    if (text_output)
        panel.mode_button->click();
}

// The longest event-loop gap while a window just shown is first painted: the event loop
// left turning for a moment, so that the run starts on a window already on the screen.
double first_show_gap(EventLoopWatchdog& watchdog)
{
    watchdog.reset();
    turn_event_loop_for(150);
    return watchdog.longest_ms();
}

// The bare anchor of a streamed run: the same child's lines read on the interface thread by a
// bare process reader beside a shown empty widget, and only counted, then that event loop
// left turning until the run's own length has passed. Its longest event-loop gap is what the
// machine and the child alone cost an event loop over as long as the run took.
struct BareGaps {
    double show_ms = 0; // while the window was first painted
    double run_ms = 0;  // while the lines were read; -1 when some were lost
};

BareGaps bare_reader_gaps(const QString& printer, int lines, qint64 run_ns, QSize size, EventLoopWatchdog& watchdog)
{
    BareGaps out;
    QWidget shown;
    shown.resize(size);
    shown.show();
    out.show_ms = first_show_gap(watchdog);
    QProcess child;
    qsizetype read = 0;
    const auto take = [&] {
        while (child.canReadLine()) {
            child.readLine();
            ++read;
        }
    };
    QObject::connect(&child, &QProcess::readyReadStandardOutput, take);
    QCoreApplication::processEvents();
    watchdog.reset();
    QElapsedTimer clock;
    clock.start();
    child.start(printer, {});
    turn_event_loop_until([&] { return child.state() == QProcess::NotRunning && clock.nsecsElapsed() >= run_ns; });
    take();
    out.run_ms = read == lines ? watchdog.longest_ms() : -1;
    return out;
}

// Streams state.range(0) lines into a shown window, with its strip or its transcript in view.
void stream_console_lines(benchmark::State& state, bool text_output)
{
    const int lines = int(state.range(0));
    QTemporaryDir dir;
    const QString printer = write_printer(dir, lines);
    double worst_block_ms = 0;
    double worst_block_cpu_ms = 0;
    double worst_gap_ms = 0;
    double worst_stream_gap_ms = 0;
    double ui_busy = 0; // the share of the run's wall clock the interface thread ran
    double ui_waits = 0;     // the times it slept in a run: a lock, a pool's threads, an idle loop
    double ui_preempted = 0; // the times it lost its core to another thread
    double worst_end_gap_ms = 0;
    EventLoopWatchdog watchdog;
    double worst_line_ms = 0;
    double finish_ms = 0;
    double bare_gap_ms = 0;
    double show_gap_ms = 0;
    double bare_show_gap_ms = 0;
    for (auto _ : state) {
        ui::RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, 100);
        show_panel(panel, dir, text_output);
        // The window's first painting is timed apart from the run's.
        show_gap_ms = std::max(show_gap_ms, first_show_gap(watchdog));
        ui::run::RefineThread worker(printer, dir.filePath(QStringLiteral("x.qcf")), 60, nullptr);
        // The longest single line, and the finish, timed on their own.
        QObject::connect(&worker, &ui::run::RefineThread::line_received, &panel, [&](const QString& line) {
            QElapsedTimer one;
            one.start();
            panel.append_line(line);
            worst_line_ms = std::max(worst_line_ms, double(one.nsecsElapsed()) / 1e6);
        });
        bool ended = false;
        QObject::connect(&worker, &ui::run::RefineThread::finished_with, &panel, [&](const ui::run::RunEnd&) {
            perf_control("enable");
            QElapsedTimer one;
            one.start();
            panel.mark_finished({}, {});
            finish_ms = std::max(finish_ms, double(one.nsecsElapsed()) / 1e6);
            ended = true;
        });
        QCoreApplication::processEvents();
        app()->longest_ns = 0;
        app()->longest_cpu_ns = 0;
        app()->keep_events = qEnvironmentVariableIntValue("BENCH_SAY_GAP") > 0;
        app()->events.clear();
        watchdog.reset();
        QElapsedTimer clock;
        clock.start();
        const qint64 ui_cpu_before = TimingApplication::thread_cpu_ns();
        rusage usage_before{};
        getrusage(RUSAGE_THREAD, &usage_before);
        worker.start();
        turn_event_loop_until([&] { return ended; });
        const qint64 run_ns = clock.nsecsElapsed();
        rusage usage_after{};
        getrusage(RUSAGE_THREAD, &usage_after);
        ui_waits = std::max(ui_waits, double(usage_after.ru_nvcsw - usage_before.ru_nvcsw));
        ui_preempted = std::max(ui_preempted, double(usage_after.ru_nivcsw - usage_before.ru_nivcsw));
        ui_busy = std::max(ui_busy, double(TimingApplication::thread_cpu_ns() - ui_cpu_before) / double(run_ns));
        state.SetIterationTime(double(run_ns) / 1e9);
        const double stream_gap = watchdog.longest_ms();
        if (app()->keep_events)
            app()->say_events_within(watchdog.longest_from_ns(), stream_gap);
        // The window's showing of the end (its verdicts, buttons and last repaint) is felt
        // too: the event loop is left turning a while after the end is heard.
        watchdog.reset();
        app()->events.clear();
        QElapsedTimer settle;
        settle.start();
        turn_event_loop_until([&] {
            if (settle.elapsed() > 20)
                perf_control("disable");
            return settle.elapsed() >= END_SETTLE_MS;
        });
        const double end_gap = watchdog.longest_ms();
        if (app()->keep_events) {
            app()->keep_events = false;
            app()->say_events_within(watchdog.longest_from_ns(), end_gap);
        }
        worst_stream_gap_ms = std::max(worst_stream_gap_ms, stream_gap);
        worst_end_gap_ms = std::max(worst_end_gap_ms, end_gap);
        worst_gap_ms = std::max({worst_gap_ms, stream_gap, end_gap});
        if (double(app()->longest_ns) / 1e6 > worst_block_ms)
            state.SetLabel(("worst: event " + app()->longest_what).toStdString());
        worst_block_ms = std::max(worst_block_ms, double(app()->longest_ns) / 1e6);
        worst_block_cpu_ms = std::max(worst_block_cpu_ms, double(app()->longest_cpu_ns) / 1e6);
        if (panel.transcript().count(QLatin1Char('\n')) != lines)
            state.SkipWithError("lines lost");
        state.counters["cycles_fed"] = panel.fed_count();
        state.PauseTiming();
        const BareGaps bare = bare_reader_gaps(printer, lines, run_ns, panel.size(), watchdog);
        if (bare.run_ms < 0)
            state.SkipWithError("the bare reader lost lines");
        bare_gap_ms = std::max(bare_gap_ms, bare.run_ms);
        bare_show_gap_ms = std::max(bare_show_gap_ms, bare.show_ms);
        state.ResumeTiming();
    }
    state.counters["bare_worst_gap_ms"] = bare_gap_ms;
    state.counters["show_gap_ms"] = show_gap_ms;
    state.counters["bare_show_gap_ms"] = bare_show_gap_ms;
    state.counters["lines"] = lines;
    state.counters["worst_gap_ms"] = worst_gap_ms;
    state.counters["stream_gap_ms"] = worst_stream_gap_ms;
    state.counters["end_gap_ms"] = worst_end_gap_ms;
    state.counters["ui_busy"] = ui_busy;
    state.counters["ui_waits"] = ui_waits;
    state.counters["ui_preempted"] = ui_preempted;
    state.counters["worst_block_ms"] = worst_block_ms;
    state.counters["worst_block_cpu_ms"] = worst_block_cpu_ms;
    state.counters["worst_line_ms"] = worst_line_ms;
    state.counters["finish_ms"] = finish_ms;
    state.counters["us_per_line"] = benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_stream_console_lines(benchmark::State& state)
{
    stream_console_lines(state, false);
}

void BM_stream_console_lines_text_output(benchmark::State& state)
{
    stream_console_lines(state, true);
}

// The window after a streamed run, at its least size, saved as an image.
int screenshot(const QString& image_path, bool dark, bool text_output)
{
    ui::theme::set_preference(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    QTemporaryDir dir;
    const QString printer = write_printer(dir, 20000);
    ui::RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, 100);
    show_panel(panel, dir, text_output);
    ui::run::RefineThread worker(printer, dir.filePath(QStringLiteral("x.qcf")), 60, nullptr);
    QObject::connect(&worker, &ui::run::RefineThread::line_received, &panel,
                     [&](const QString& line) { panel.append_line(line); });
    bool ended = false;
    QObject::connect(&worker, &ui::run::RefineThread::finished_with, &panel, [&](const ui::run::RunEnd&) {
        panel.mark_finished({}, {});
        ended = true;
    });
    worker.start();
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    panel.resize(panel.minimumSizeHint().expandedTo(panel.minimumSize()));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    panel.resize(panel.minimumSize());
    settle.restart();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return panel.grab().save(image_path) ? 0 : 1;
}

} // namespace

BENCHMARK(BM_stream_console_lines)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stream_console_lines_text_output)->Arg(25000)->Arg(100000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The process allocates as the editor's own does.
    ui::share_one_allocator_pool();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TimingApplication application(argc, argv);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    // --screenshot=PATH [--dark] [--text]: the window after a streamed run of 20,000 lines, at
    // its least size, as an image, to look at what the streaming shows.
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--screenshot=")) {
            bool dark = false;
            bool text = false;
            for (int j = 1; j < argc; ++j) {
                dark = dark || QByteArray(argv[j]) == "--dark";
                text = text || QByteArray(argv[j]) == "--text";
            }
            return screenshot(QString::fromLocal8Bit(argv[i]).section(QLatin1Char('='), 1), dark, text);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
