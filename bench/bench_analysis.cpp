// Re-analysis of a document: sections, profile blocks and the code map on large files.
#include <benchmark/benchmark.h>

#include "core/codes.h"
#include "core/structure.h"
#include "qcf_generator.h"

namespace {

// Rounds the request up to one of three prepared sizes: 5000 gives the small file, 5001 to 50000
// the large one, anything above that the 500,000-line one. Each list is a function-local static,
// generated on the first call that needs it and then shared by every benchmark, so a filtered run
// builds only the sizes it uses and the returned reference stays valid.
const QStringList& file_of(int lines)
{
    if (lines <= 5000) {
        static const QStringList small = edit_orvel::bench::generate_qcf_of_size(5000);
        return small;
    }
    if (lines <= 50000) {
        static const QStringList large = edit_orvel::bench::generate_qcf_of_size(50000);
        return large;
    }
    static const QStringList huge = edit_orvel::bench::generate_qcf_of_size(500000);
    return huge;
}

void BM_find_sections(benchmark::State& state)
{
    // Fetched before the loop, so generating the file on first use is not timed.
    const QStringList& lines = file_of(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::structure::find_sections(lines));
    // The size of the generated list, not the size asked for.
    state.counters["lines"] = double(lines.size());
}

void BM_find_profile_sections(benchmark::State& state)
{
    const QStringList& lines = file_of(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::structure::find_profile_sections(lines));
    state.counters["lines"] = double(lines.size());
}

void BM_build_code_map(benchmark::State& state)
{
    const QStringList& lines = file_of(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::codes::build_code_map(lines));
    state.counters["lines"] = double(lines.size());
}

// Times the section search and the code map as one figure, both from the same unchanged lines; the
// profile-section search is not part of it.
void BM_reanalysis(benchmark::State& state)
{
    const QStringList& lines = file_of(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(edit_orvel::core::structure::find_sections(lines));
        benchmark::DoNotOptimize(edit_orvel::core::codes::build_code_map(lines));
    }
    state.counters["lines"] = double(lines.size());
}

} // namespace

BENCHMARK(BM_find_sections)->Arg(5000)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_profile_sections)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_build_code_map)->Arg(5000)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reanalysis)->Arg(5000)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
