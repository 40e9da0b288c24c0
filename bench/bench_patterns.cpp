// Per-pattern and per-phase readers the structure tree calls, on a generated 50,000-line file.
#include <benchmark/benchmark.h>

#include "core/cell_parameters.h"
#include "core/contributions.h"
#include "core/patterns.h"
#include "core/structure.h"
#include "qcf_generator.h"

namespace {

const QStringList& large_file()
{
    static const QStringList lines = edit_orvel::bench::generate_qcf_of_size(50000, 2);
    return lines;
}

void BM_find_patterns(benchmark::State& state)
{
    const QStringList& lines = large_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::patterns::find_patterns(lines));
    state.counters["lines"] = double(lines.size());
}

void BM_find_contributions(benchmark::State& state)
{
    const QStringList& lines = large_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::contributions::find_contributions(lines));
    state.counters["rows"] = double(edit_orvel::core::contributions::find_contributions(lines).size());
}

void BM_find_cell_blocks(benchmark::State& state)
{
    const QStringList& lines = large_file();
    const int middle = int(edit_orvel::core::structure::phase_sections(lines).size()) / 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::cell_parameters::find_cell_blocks(lines, middle));
    state.counters["phases"] = double(middle * 2);
}

void BM_next_free_number(benchmark::State& state)
{
    const QStringList& lines = large_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::cell_parameters::next_free_number(lines));
}

} // namespace

BENCHMARK(BM_find_patterns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_contributions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_cell_blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_next_free_number)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
