// A sequential series over 100 data files with a fast stand-in program, offscreen: the whole
// series' time and the longest the interface thread was busy at once, in the program's own
// sequential mode and file by file through a two-step strategy.
#include <benchmark/benchmark.h>

#include "core/links.h"
#include "core/refinement_strategy.h"
#include "core/text.h"
#include "ui/run/sequential_progress_dialog.h"
#include "ui/run/sequential_workers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <time.h>

using namespace edit_orvel;

namespace {

// Times every event the interface thread handles at the top level.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // The worker's own events (its child's pipes) go through here too: only the
        // interface thread's count.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (depth_++ > 0) {
            const bool r = QApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        QElapsedTimer clock;
        clock.start();
        const qint64 cpu_start = thread_cpu_ns();
        const bool r = QApplication::notify(receiver, event);
        --depth_;
        longest_ns = std::max(longest_ns, clock.nsecsElapsed());
        // The thread's own processor time: what the event cost, without the time the
        // thread waited for a processor on a busy machine.
        longest_cpu_ns = std::max(longest_cpu_ns, thread_cpu_ns() - cpu_start);
        if (qEnvironmentVariableIsSet("BENCH_TRACE") && thread_cpu_ns() - cpu_start > 6000000)
            fprintf(stderr, "%s %d %lld\n", receiver->metaObject()->className(), int(event->type()), (thread_cpu_ns() - cpu_start) / 1000000);
        return r;
    }

    qint64 longest_ns = 0;
    qint64 longest_cpu_ns = 0;

private:
    static qint64 thread_cpu_ns()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    int depth_ = 0;
};

TimingApplication* app()
{
    return static_cast<TimingApplication*>(QCoreApplication::instance());
}

void write_script(const QString& path, const QString& body)
{
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    script.write(body.toLatin1());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The cycle blocks of one file, as awk statements.
QString awk_cycles(int cycles)
{
    return QStringLiteral("for (c = 1; c <= %1; c++) {\n"
                          "print \" => CYCLE:\" c;\n"
                          "print \" => Conventional Rietveld R-factors for Pattern:  1\";\n"
                          "print \" => Rp:   14.2   Rwp:   \" (20 + 100 / c) \"   Rexp:   9.87   Chi2:   3.67\";\n"
                          "print \" => Global user-weigthed Chi2 (Bragg contrib.):  \" (2 + 100 / c);\n"
                          "print \" ----------------------------------------> Pattern#  1\";\n"
                          "print \" => Phase:  1\";\n"
                          "print \" => Bragg R-factor:    \" (5 + 50 / c);\n"
                          "print \" => RF-factor     :    \" (4 + 40 / c) }\n")
        .arg(cycles);
}

// The program's sequential mode: every file's cycles, its end-of-file line, and the ".seq".
QString write_sequential_printer(const QTemporaryDir& dir, int files, int cycles)
{
    const QString path = dir.filePath(QStringLiteral("seqprinter.sh"));
    write_script(path, QStringLiteral("#!/bin/sh\nexec awk 'BEGIN { for (f = 1; f <= %1; f++) {\n%2"
                                      "print \"## Tessorak processing x\" f \".dat : Chi2 = \" (2 + 1 / f);\n"
                                      "print \"NEW_REFINEMENT x\" f \".dat\" > \"x.seq\";\n"
                                      "print \"PARVAL 1 \" (290 + f) \" \" (1000 + f) > \"x.seq\";\n"
                                      "print \"GLOBAL_CHI_2 \" (2 + 1 / f) > \"x.seq\";\n"
                                      "print \"1 R_Bragg(%): \" (5 + 1 / f) \" 0.1\" > \"x.seq\" } }'\n")
                           .arg(files)
                           .arg(awk_cycles(cycles)));
    return path;
}

// One single run: its cycles and the normal end.
QString write_single_printer(const QTemporaryDir& dir, int cycles)
{
    const QString path = dir.filePath(QStringLiteral("printer.sh"));
    write_script(path, QStringLiteral("#!/bin/sh\nexec awk 'BEGIN {\n%1"
                                      "print \" => Convergence reached at this CYCLE !!!! : CYCLE No. %2\";\n"
                                      "print \" => Normal end, final calculations and writing\" }'\n")
                           .arg(awk_cycles(cycles))
                           .arg(cycles));
    return path;
}

QStringList data_files(int files)
{
    QStringList names;
    for (int f = 1; f <= files; ++f)
        names << QStringLiteral("x%1.dat").arg(f);
    return names;
}

// Runs the window to its end; answers whether every row and the table followed the series.
bool run_window(ui::SequentialRefinementProgressDialog& window, benchmark::State& state, double* worst_block_ms, double* worst_cpu_ms)
{
    // The window's first showing is not part of the series.
    window.show();
    QElapsedTimer shown;
    shown.start();
    while ((!window.windowHandle() || !window.windowHandle()->isExposed()) && shown.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    app()->longest_ns = 0;
    app()->longest_cpu_ns = 0;
    QElapsedTimer clock;
    clock.start();
    window.start();
    while (!window.ended())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    *worst_block_ms = std::max(*worst_block_ms, double(app()->longest_ns) / 1e6);
    *worst_cpu_ms = std::max(*worst_cpu_ms, double(app()->longest_cpu_ns) / 1e6);
    for (const ui::SequentialFileRow* row : window.rows())
        if (row->state_text() == QLatin1String("waiting") || row->state_text() == QLatin1String("running"))
            return false;
    return window.results_table->rowCount() == window.rows().size();
}

void BM_plain_series(benchmark::State& state)
{
    const int files = int(state.range(0));
    const int cycles = 10;
    QTemporaryDir dir;
    const QString printer = write_sequential_printer(dir, files, cycles);
    double worst_block_ms = 0;
    double worst_cpu_ms = 0;
    for (auto _ : state) {
        QFile::remove(dir.filePath(QStringLiteral("x.seq")));
        ui::SequentialRefinementProgressDialog window(QStringLiteral("x"), data_files(files), printer, QStringList{}, dir.path(), 60);
        if (!run_window(window, state, &worst_block_ms, &worst_cpu_ms))
            state.SkipWithError("rows or table lagged behind the series");
    }
    state.counters["files"] = files;
    state.counters["worst_block_ms"] = worst_block_ms;
    state.counters["worst_block_cpu_ms"] = worst_cpu_ms;
}

void BM_staged_series(benchmark::State& state)
{
    const int files = int(state.range(0));
    QTemporaryDir dir;
    const QString printer = write_single_printer(dir, 5);
    // The cerium dioxide file of the tests, with a stored Chi2; two steps: the scale, then
    // the cell.
    // __FILE__ is the path the compiler was given, relative to the object's folder, which is
    // the program's own folder.
    const QString here = QDir(QCoreApplication::applicationDirPath()).filePath(QFileInfo(QStringLiteral(__FILE__)).path());
    QFile source(QDir(here).filePath(QStringLiteral("../testdata/results/ceo2.qcf")));
    source.open(QIODevice::ReadOnly);
    QByteArray bytes = source.readAll();
    bytes.insert(bytes.indexOf('\n') + 1, "! Current global Chi2 (Bragg contrib.) =      2.50\n");
    QFile control(dir.filePath(QStringLiteral("x.qcf")));
    control.open(QIODevice::WriteOnly);
    control.write(bytes);
    control.close();
    const QStringList lines = core::text::split_lines(QString::fromLatin1(bytes));
    const QList<core::links::LinkGroup> groups = core::links::list_refinable_slots(lines);
    QList<core::refinement_strategy::GroupStep> steps;
    for (const core::links::LinkGroup& group : groups)
        if (group.number == 4 || group.number == 7)
            steps << core::refinement_strategy::GroupStep{{group}, {}};
    auto shared = std::make_shared<const core::refinement_strategy::Strategy>(core::refinement_strategy::build_strategy(groups, steps));
    if (shared->step_count() != 2) {
        state.SkipWithError("no fixture");
        return;
    }
    double worst_block_ms = 0;
    double worst_cpu_ms = 0;
    for (auto _ : state) {
        ui::SequentialRefinementProgressDialog window(QStringLiteral("x"), data_files(files), printer, std::nullopt, dir.path(), 60, nullptr,
                                                      shared);
        if (!run_window(window, state, &worst_block_ms, &worst_cpu_ms))
            state.SkipWithError("rows or table lagged behind the series");
    }
    state.counters["files"] = files;
    state.counters["worst_block_ms"] = worst_block_ms;
    state.counters["worst_block_cpu_ms"] = worst_cpu_ms;
}

} // namespace

BENCHMARK(BM_plain_series)->Arg(100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_staged_series)->Arg(100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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
