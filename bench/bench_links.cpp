// Parameter links on large files: building every link group and renumbering every parameter.
#include <benchmark/benchmark.h>

#include "core/links.h"
#include "qcf_generator.h"

#include <map>

namespace {

namespace links = edit_orvel::core::links;

// A generated file of about `lines` lines, made once per size.
const QStringList& file_of(int lines)
{
    static std::map<int, QStringList> files;
    QStringList& out = files[lines];
    if (out.isEmpty())
        out = edit_orvel::bench::generate_qcf_of_size(lines);
    return out;
}

// The same file with its parameters numbered 2, 4, 6, ...: every group moves on renumbering.
const QStringList& scattered_file_of(int lines)
{
    static std::map<int, QStringList> files;
    QStringList& out = files[lines];
    if (out.isEmpty()) {
        out = links::renumber_parameters(file_of(lines));
        for (const links::LinkGroup& g : links::find_link_groups(out))
            for (const links::LinkedParameter& m : g.members)
                out = links::set_codeword(out, m, 2 * *g.number, m.multiplier().value_or(1.0));
    }
    return out;
}

// The numbered groups, as the structure tree reads them.
void BM_find_link_groups(benchmark::State& state)
{
    const QStringList& lines = file_of(int(state.range(0)));
    qsizetype groups = 0;
    for (auto _ : state) {
        const auto result = links::find_link_groups(lines);
        groups = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["lines"] = double(lines.size());
    state.counters["groups"] = double(groups);
}

// Every code position, fixed ones included, as the refinement strategies read them.
void BM_list_refinable_slots(benchmark::State& state)
{
    const QStringList& lines = file_of(int(state.range(0)));
    qsizetype groups = 0;
    for (auto _ : state) {
        const auto result = links::list_refinable_slots(lines);
        groups = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["lines"] = double(lines.size());
    state.counters["groups"] = double(groups);
}

// The numbering checks the structure tree shows: gaps, and the declared count against the
// numbers in use.
void BM_check_numbering(benchmark::State& state)
{
    const QStringList& lines = file_of(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(links::check_numbering(lines));
    state.counters["lines"] = double(lines.size());
}

void BM_count_mismatch(benchmark::State& state)
{
    const QStringList& lines = file_of(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(links::count_mismatch(lines));
    state.counters["lines"] = double(lines.size());
}

void BM_renumber_parameters(benchmark::State& state)
{
    const QStringList& lines = scattered_file_of(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(links::renumber_parameters(lines));
    state.counters["lines"] = double(lines.size());
    state.counters["parameters"] = double(links::available_parameters(lines).size());
}

} // namespace

BENCHMARK(BM_find_link_groups)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_list_refinable_slots)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_check_numbering)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_count_mismatch)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_renumber_parameters)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
