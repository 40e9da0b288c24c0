// The live pattern view of the progress window, offscreen: the look at the snapshots that
// the window takes after every slice of console lines when none of them changed, and a
// changed snapshot of 10,000 points read and painted.
#include <benchmark/benchmark.h>

#include "pattern_generator.h"
#include "ui/run/live_pattern_view.h"
#include "ui/widgets/pattern_plot.h"
#include "ui/widgets/qcustomplot_header.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

using namespace edit_orvel;

namespace {

constexpr int POINTS = 10000;
constexpr int REFLECTIONS = 5000;

// "x.qcf" and the snapshots of `patterns` patterns beside it.
void write_folder(const QTemporaryDir& dir, int patterns)
{
    QFile control(dir.filePath(QStringLiteral("x.qcf")));
    control.open(QIODevice::WriteOnly);
    control.write("COMM live view\n");
    bench::PatternFileOptions o;
    o.rows = POINTS;
    o.reflections = REFLECTIONS;
    o.phases = 2;
    const QByteArray snapshot = bench::generate_plt(o);
    for (int p = 1; p <= patterns; ++p) {
        QFile file(dir.filePath(QStringLiteral("x_%1.plt").arg(p, 2, 10, QLatin1Char('0'))));
        file.open(QIODevice::WriteOnly);
        file.write(snapshot);
    }
}

struct View {
    ui::LivePatternView view;
    View()
    {
        view.resize(800, 320);
        view.show();
        QApplication::processEvents();
    }
    void paint()
    {
        for (int p = 1; p <= view.pattern_count(); ++p)
            if (ui::PrfPlot* plot = view.plot_of(p); plot && plot->isVisible())
                plot->canvas()->replot(QCustomPlot::rpImmediateRefresh);
    }
};

// The window looks at the folder once per pass of its event loop, which is at most once per
// console line; nothing changed, so nothing may be read or drawn.
void BM_refresh_unchanged(benchmark::State& state)
{
    QTemporaryDir dir;
    write_folder(dir, int(state.range(0)));
    View v;
    v.view.refresh(dir.path(), QStringLiteral("x"));
    v.paint();
    const int reads = v.view.reads();
    for (auto _ : state)
        v.view.refresh(dir.path(), QStringLiteral("x"));
    if (v.view.reads() != reads)
        state.SkipWithError("an unchanged snapshot was read again");
    state.counters["patterns"] = double(state.range(0));
}
BENCHMARK(BM_refresh_unchanged)->ArgNames({"patterns"})->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// The program rewrote the snapshot: it is read, trimmed to the control file and painted.
void BM_refresh_changed(benchmark::State& state)
{
    QTemporaryDir dir;
    write_folder(dir, 1);
    View v;
    v.view.refresh(dir.path(), QStringLiteral("x"));
    v.paint();
    QFile snapshot(dir.filePath(QStringLiteral("x_01.plt")));
    QDateTime stamp = QDateTime::currentDateTime();
    int reads = v.view.reads();
    for (auto _ : state) {
        state.PauseTiming();
        stamp = stamp.addSecs(1);
        snapshot.open(QIODevice::ReadWrite);
        snapshot.setFileTime(stamp, QFileDevice::FileModificationTime);
        snapshot.close();
        state.ResumeTiming();
        v.view.refresh(dir.path(), QStringLiteral("x"));
        v.paint();
        if (v.view.reads() != ++reads) {
            state.SkipWithError("the changed snapshot was not read");
            break;
        }
    }
    state.counters["points"] = POINTS;
    state.counters["ticks"] = REFLECTIONS;
}
BENCHMARK(BM_refresh_changed)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
