// The conversion to the multi-pattern layout and the experiment operations, on generated 50,000-line files.
#include <benchmark/benchmark.h>

#include "core/multipattern.h"
#include "qcf_generator.h"

namespace {

// Built on the first call and kept until exit. The library may call a benchmark function several
// times while it settles the iteration count, and the static spares generating 50,000 lines each
// time.
const QStringList& classic_file()
{
    static const QStringList lines = edit_orvel::bench::generate_qcf_of_size(50000, 1);
    return lines;
}

// Two patterns are needed here because the copy and reorder benchmarks name pattern 2.
const QStringList& multi_file()
{
    static const QStringList lines = edit_orvel::bench::generate_qcf_of_size(50000, 2);
    return lines;
}

void BM_to_multi_pattern(benchmark::State& state)
{
    const QStringList& lines = classic_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::multipattern::to_multi_pattern(lines));
    // Counts the lines of the input, not of the converted result.
    state.counters["lines"] = double(lines.size());
}

void BM_duplicate_pattern(benchmark::State& state)
{
    const QStringList& lines = multi_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::multipattern::duplicate_pattern(lines, 1));
    state.counters["lines"] = double(lines.size());
}

// Runs the same call as BM_duplicate_pattern, but on a file generated with a single pattern, so
// the two timings show what the starting layout costs.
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
    // Source and target are const and the result is dropped, so each iteration starts from the
    // same two files instead of growing the target.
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
    // The shared file is never modified: pattern 1 is still there for each iteration and for the
    // other benchmarks.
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
