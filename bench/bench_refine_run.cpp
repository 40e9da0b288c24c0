// A refinement run streaming a long console transcript into the progress window, offscreen:
// the whole run's time per line and the longest the interface thread was busy at once, by
// the wall clock and by the thread's own processor time.
#include <benchmark/benchmark.h>

#include "ui/run/refine_thread.h"
#include "ui/run/refinement_progress_panel.h"
#include "ui/widgets/equalizer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <ctime>

using namespace edit_orvel;

namespace {

// Times every event the interface thread handles at the top level.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++ > 0) {
            const bool r = QApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        QElapsedTimer clock;
        clock.start();
        const qint64 cpu_before = thread_cpu_ns();
        const bool r = QApplication::notify(receiver, event);
        --depth_;
        longest_ns = std::max(longest_ns, clock.nsecsElapsed());
        longest_cpu_ns = std::max(longest_cpu_ns, thread_cpu_ns() - cpu_before);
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

    qint64 longest_ns = 0;
    qint64 longest_cpu_ns = 0;

private:
    int depth_ = 0;
};

TimingApplication* app()
{
    return static_cast<TimingApplication*>(QCoreApplication::instance());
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

void BM_stream_console_lines(benchmark::State& state)
{
    const int lines = int(state.range(0));
    QTemporaryDir dir;
    const QString printer = write_printer(dir, lines);
    double worst_block_ms = 0;
    double worst_block_cpu_ms = 0;
    for (auto _ : state) {
        ui::RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, 100);
        panel.set_output_folder(dir.path());
        panel.show();
        ui::run::RefineThread worker(printer, dir.filePath(QStringLiteral("x.qcf")), 60, nullptr);
        QObject::connect(&worker, &ui::run::RefineThread::line_received, &panel, &ui::RefinementProgressPanel::append_line);
        bool ended = false;
        QObject::connect(&worker, &ui::run::RefineThread::finished_with, &panel, [&](const ui::run::RunEnd&) {
            panel.mark_finished({}, {});
            ended = true;
        });
        QCoreApplication::processEvents();
        app()->longest_ns = 0;
        app()->longest_cpu_ns = 0;
        QElapsedTimer clock;
        clock.start();
        worker.start();
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worst_block_ms = std::max(worst_block_ms, double(app()->longest_ns) / 1e6);
        worst_block_cpu_ms = std::max(worst_block_cpu_ms, double(app()->longest_cpu_ns) / 1e6);
        if (panel.transcript().count(QLatin1Char('\n')) != lines)
            state.SkipWithError("lines lost");
        state.counters["cycles_fed"] = panel.fed_count();
    }
    state.counters["lines"] = lines;
    state.counters["worst_block_ms"] = worst_block_ms;
    state.counters["worst_block_cpu_ms"] = worst_block_cpu_ms;
    state.counters["us_per_line"] = benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_stream_console_lines)->Arg(25000)->Arg(50000)->Arg(100000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TimingApplication application(argc, argv);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
