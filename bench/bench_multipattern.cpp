// The conversion to the multi-pattern layout and the experiment operations, on generated 50,000-line files.
#include <benchmark/benchmark.h>

#include "core/multipattern.h"
#include "qcf_generator.h"

namespace {

// A classic file the converter accepts: its second header row as the classic layout writes it.
const QStringList& classic_file()
{
    static const QStringList lines = [] {
        QStringList out = edit_orvel::bench::generate_qcf_of_size(50000, 1);
        for (auto& line : out)
            if (line.startsWith(QLatin1String("!Ipr Ppl Ioc Mat ")))
                line = QStringLiteral("!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana");
        return out;
    }();
    return lines;
}

// A two-pattern file whose second header row has one row per pattern, as the layout asks.
const QStringList& multi_file()
{
    static const QStringList lines = [] {
        QStringList out = edit_orvel::bench::generate_qcf_of_size(50000, 2);
        for (int i = 0; i + 1 < out.size(); ++i) {
            if (!out[i].startsWith(QLatin1String("!Ipr Ppl Ioc Mat ")))
                continue;
            out[i] = QStringLiteral("!Ipr Ppl Ioc Ls1 Ls2 Ls3 Prf Ins Hkl Fou Ana");
            out[i + 1] = QStringLiteral("   0   0   1   0   4   0   3  10   0   0   1  !-> Patt#: 1");
            out.insert(i + 2, QStringLiteral("   0   0   1   0   4   0   3  10   0   0   1  !-> Patt#: 2"));
            break;
        }
        return out;
    }();
    return lines;
}

void BM_to_multi_pattern(benchmark::State& state)
{
    const QStringList& lines = classic_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::multipattern::to_multi_pattern(lines));
    state.counters["lines"] = double(lines.size());
}

void BM_duplicate_pattern(benchmark::State& state)
{
    const QStringList& lines = multi_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::multipattern::duplicate_pattern(lines, 1));
    state.counters["lines"] = double(lines.size());
}

void BM_duplicate_pattern_of_classic_file(benchmark::State& state)
{
    const QStringList& lines = classic_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::multipattern::duplicate_pattern(lines, 1));
    state.counters["lines"] = double(lines.size());
}

void BM_copy_pattern_into(benchmark::State& state)
{
    const QStringList& source = multi_file();
    const QStringList& target = classic_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::multipattern::copy_pattern_into(source, 2, target));
}

void BM_reorder_pattern(benchmark::State& state)
{
    const QStringList& lines = multi_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::multipattern::reorder_pattern(lines, 2, 1));
}

void BM_remove_pattern(benchmark::State& state)
{
    const QStringList& lines = multi_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::multipattern::remove_pattern(lines, 1));
}

} // namespace

BENCHMARK(BM_to_multi_pattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_duplicate_pattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_duplicate_pattern_of_classic_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_pattern_into)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reorder_pattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_remove_pattern)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
