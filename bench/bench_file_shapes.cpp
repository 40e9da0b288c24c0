// The editor's whole analysis of a text, the structure tree's nodes included, over files of
// many phases, many patterns, and a pattern count declared far above what the file writes:
// each at 250, 1,000 and 4,000, beside one token pass over the same lines in the same run
// (`floor_ms`). The cost must grow with the file's lines, not with what it declares, nor with
// phases times patterns beyond the lines they write.
#include <benchmark/benchmark.h>

#include "core/text.h"
#include "qcf_generator.h"
#include "ui/qcf_analysis.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

using namespace edit_orvel;

// The least of a few token passes over the lines, in milliseconds.
double token_pass_ms(const QStringList& lines)
{
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        qsizetype tokens = 0;
        for (const QString& line : lines)
            core::text::for_each_token(line, [&tokens](QStringView, qsizetype) { ++tokens; });
        benchmark::DoNotOptimize(tokens);
        best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
    }
    return best;
}

// The analysis as an editor in a window that shows the tree makes it after each key.
void analyse(benchmark::State& state, const QStringList& lines)
{
    ui::set_reads_tree_nodes(true);
    const double floor = token_pass_ms(lines);
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        ui::QcfAnalysis analysis = ui::analyse_lines(lines, std::nullopt, QStringLiteral("doc"));
        benchmark::DoNotOptimize(analysis);
        longest = std::max(longest, double(clock.nsecsElapsed()) / 1e6);
        if (!analysis.tree_plans)
            state.SkipWithError("the tree's nodes were not read");
    }
    state.counters["lines"] = double(lines.size());
    state.counters["floor_ms"] = floor;
    state.counters["longest_ms"] = longest;
}

// A classic single-pattern file of `phases` phases of two atoms each.
void BM_many_phases(benchmark::State& state)
{
    bench::GeneratorOptions o;
    o.phases = int(state.range(0));
    o.atoms_per_phase = 2;
    analyse(state, bench::generate_qcf(o));
}
BENCHMARK(BM_many_phases)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// A multi-pattern file of `patterns` patterns over two phases, each pattern with its own
// background table, excluded regions, instrument rows and profile blocks.
void BM_many_patterns(benchmark::State& state)
{
    bench::GeneratorOptions o;
    o.patterns = int(state.range(0));
    o.phases = 2;
    o.atoms_per_phase = 2;
    o.background_points = 4;
    o.excluded_regions = 1;
    analyse(state, bench::generate_qcf(o));
}
BENCHMARK(BM_many_patterns)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// A 10,000-line file written with five patterns whose NPATT line declares `count` of them
// (5: the file as written, the floor of the others).
void BM_declared_pattern_count(benchmark::State& state)
{
    bench::GeneratorOptions o;
    o.patterns = 5;
    o.atoms_per_phase = 20;
    o.phases = 1;
    const int one = int(bench::generate_qcf(o).size());
    o.phases = 2;
    const int per_phase = int(bench::generate_qcf(o).size()) - one;
    o.phases = 1 + (10000 - one) / per_phase;
    QStringList lines = bench::generate_qcf(o);
    for (QString& line : lines)
        if (line.startsWith(QLatin1String("NPATT"))) {
            line = QStringLiteral("NPATT %1").arg(state.range(0)) + QString("   1").repeated(5)
                   + QStringLiteral(" <- Flags for patterns (1:refined, 0: excluded)");
            break;
        }
    analyse(state, lines);
}
BENCHMARK(BM_declared_pattern_count)->Arg(5)->Arg(250)->Arg(1000)->Arg(4000)->Arg(9000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
