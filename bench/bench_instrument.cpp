// Benchmarks of the instrument layer: a resolution file wired into a large multi-pattern
// file, automatic background points on a long pattern, and a catalogue walk.
#include "core/background_points.h"
#include "core/instrument_qcf.h"
#include "core/irf.h"
#include "core/irf_catalogue.h"
#include "qcf_generator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace edit_orvel;

namespace {

// Resolves the path below the source tree fixed at build time. When the file can't be opened the
// result is a null string, not an error, so callers carry on with empty text.
QString read_testdata(const QString& relative)
{
    QFile f(QStringLiteral(EDIT_ORVEL_SOURCE_DIR "/testdata/") + relative);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void BM_ApplyIrf_20Patterns(benchmark::State& state)
{
    // The file is generated and the resolution file parsed before the loop, so only apply_irf is
    // timed.
    const QStringList lines = bench::generate_qcf_of_size(10000, 20);
    const core::irf::IrfFile file = core::irf::parse(read_testdata(QStringLiteral("instrument/si.irf")));
    for (auto _ : state) {
        try {
            auto result = core::instrument_qcf::apply_irf(lines, file, QStringLiteral("/data/si.irf"), std::nullopt, 20);
            benchmark::DoNotOptimize(result);
        } catch (const std::exception& e) {
            // The loop must be left after SkipWithError, hence the break below; an exception then
            // ends this benchmark but not the run.
            state.SkipWithError(e.what());
            break;
        }
    }
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(BM_ApplyIrf_20Patterns)->Unit(benchmark::kMillisecond);

void BM_AutoPoints_Million(benchmark::State& state)
{
    const int n = 1000000;
    QList<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        // x runs from 5.0 to 104.9999. The sine keeps y within 50 and 150, and each 997th point,
        // from i = 0 on, is raised by 5000 as a one-point spike.
        x[i] = 5.0 + i * 1e-4;
        y[i] = 100.0 + 50.0 * std::sin(i * 1e-3) + (i % 997 == 0 ? 5000.0 : 0.0);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(core::background_points::auto_points(x, y));
}
BENCHMARK(BM_AutoPoints_Million)->Unit(benchmark::kMillisecond);

void BM_CatalogueWalk_2000(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray irf = read_testdata(QStringLiteral("instrument/si.irf")).toUtf8();
    for (int i = 0; i < 2000; ++i) {
        // Integer division puts 100 files in each folder: i = 0 to 99 go to site0 and i = 1999
        // goes to site19, which makes 20 folders.
        const QString sub = dir.filePath(QStringLiteral("site%1").arg(i / 100));
        QDir().mkpath(sub);
        QFile f(QDir(sub).filePath(QStringLiteral("inst%1.irf").arg(i)));
        if (f.open(QIODevice::WriteOnly))
            f.write(irf);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(core::irf_catalogue::read_folder(dir.path()));
}
BENCHMARK(BM_CatalogueWalk_2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
