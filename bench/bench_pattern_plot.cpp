// The pattern plot offscreen: a full redraw of large patterns, a wheel zoom and a drag step
// on a million points, a live redraw of a small pattern, and the hover text over many ticks.
#include <benchmark/benchmark.h>

#include "synthetic_pattern.h"
#include "ui/widgets/pattern_plot.h"
#include "ui/widgets/qcustomplot_header.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

using namespace edit_orvel;

namespace {

core::prf::PatternData large_pattern(long long points, long long ticks)
{
    static std::map<std::pair<long long, long long>, core::prf::PatternData> cache;
    auto& d = cache[{points, ticks}];
    if (d.two_theta.isEmpty()) {
        bench::SyntheticPatternOptions o;
        o.points = points;
        o.ticks_per_phase = ticks / 3;
        o.peaks_per_phase = 80;
        d = bench::synthetic_powder(o);
    }
    return d;
}

struct Plot {
    ui::PrfPlot plot;
    explicit Plot(bool points)
    {
        plot.resize(1000, 400);
        plot.set_option("points", points);
        plot.set_series_visible("background", true);
        plot.show();
        QApplication::processEvents();
    }
    void paint() { plot.canvas()->replot(QCustomPlot::rpImmediateRefresh); }
};

// redraw() rebuilds the whole figure from the record; then the canvas is painted.
void BM_FullRedraw(benchmark::State& state)
{
    const auto data = large_pattern(state.range(0), state.range(1));
    Plot p(state.range(2) != 0);
    p.plot.show_data(data, "powder");
    p.paint();
    for (auto _ : state) {
        p.plot.redraw();
        p.paint();
    }
}
BENCHMARK(BM_FullRedraw)
    ->ArgNames({"points", "ticks", "markers"})
    ->Args({1000000, 100000, 0})
    ->Args({1000000, 100000, 1})
    ->Args({10000, 5000, 1})
    ->Unit(benchmark::kMillisecond);

// A live view: a fresh record handed in and painted.
void BM_ShowDataAndPaint(benchmark::State& state)
{
    const auto data = large_pattern(state.range(0), state.range(1));
    Plot p(true);
    p.plot.show_data(data, "powder");
    p.paint();
    for (auto _ : state) {
        p.plot.show_data(data, "powder");
        p.paint();
    }
}
BENCHMARK(BM_ShowDataAndPaint)
    ->ArgNames({"points", "ticks"})
    ->Args({10000, 5000})
    ->Args({1000000, 100000})
    ->Unit(benchmark::kMillisecond);

// One wheel notch in or out about the middle, the y refit and the paint.
void BM_WheelStep(benchmark::State& state)
{
    const auto data = large_pattern(1000000, 100000);
    Plot p(state.range(0) != 0);
    p.plot.show_data(data, "powder");
    p.paint();
    const QRect box = p.plot.canvas()->axisRect()->rect();
    const QPointF centre = box.center();
    int i = 0;
    for (auto _ : state) {
        p.plot.handle_wheel(centre, (i++ % 2) ? -1 : 1);
        p.paint();
    }
}
BENCHMARK(BM_WheelStep)->ArgNames({"markers"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One step of a drag rectangle over the whole pattern, painted.
void BM_DragStep(benchmark::State& state)
{
    const auto data = large_pattern(1000000, 100000);
    Plot p(true);
    p.plot.show_data(data, "powder");
    p.paint();
    const QRect box = p.plot.canvas()->axisRect()->rect();
    p.plot.handle_press(box.center(), Qt::LeftButton);
    int i = 0;
    for (auto _ : state) {
        p.plot.handle_motion(QPointF(box.center().x() + 50 + (i++ % 100), box.center().y() + 20));
        p.paint();
    }
    p.plot.handle_release(box.center());
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);

// The tooltip text over 20,000 ticks, at positions that hit and miss.
void BM_HoverText(benchmark::State& state)
{
    const auto data = large_pattern(20000, 20001);
    Plot p(true);
    p.plot.show_data(data, "powder");
    const auto& ticks = p.plot.drawn_ticks();
    const auto xl = p.plot.x_limits();
    const auto yl = p.plot.y_limits();
    qsizetype i = 0;
    for (auto _ : state) {
        const auto& t = ticks[(i * 7919) % ticks.size()];
        const double y = (i % 2) ? (t.bottom + t.top) / 2 : t.top + 1e6;
        benchmark::DoNotOptimize(p.plot.hover_text(t.position, y, xl, yl));
        ++i;
    }
    state.counters["ticks"] = double(ticks.size());
}
BENCHMARK(BM_HoverText)->Unit(benchmark::kMicrosecond);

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
