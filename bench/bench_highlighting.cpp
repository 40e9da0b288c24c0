// Colouring and folding of large control files: the whole file, and the cost of one keystroke.
#include <benchmark/benchmark.h>

#include "core/codes.h"
#include "core/folding.h"
#include "core/highlighting.h"
#include "core/text.h"
#include "qcf_generator.h"

namespace {

namespace hl = edit_orvel::core::highlighting;

// A generated file of about 50,000 lines with a refinement-commands block in every phase,
// so that block states are carried as in real files.
const QStringList& large_file()
{
    static const QStringList lines = [] {
        const QStringList base = edit_orvel::bench::generate_qcf_of_size(50000);
        QStringList out;
        out.reserve(base.size() + 4096);
        for (int i = 0; i < base.size(); ++i) {
            out << base[i];
            // The generator writes the phase name right after the header block.
            if (base[i].startsWith(QLatin1String("Phase_"))) {
                out << "Commands" << "VARY xyz b scale" << "FIX cell" << "End_Commands";
            }
        }
        return out;
    }();
    return lines;
}

// Colouring every line once, carrying the state down, with the code positions of the map.
void BM_colour_whole_file(benchmark::State& state)
{
    const QStringList& lines = large_file();
    const auto map = edit_orvel::core::codes::build_code_map(lines);
    const QSet<int> whole = hl::keyword1_lines(lines);
    qint64 spans = 0;
    for (auto _ : state) {
        int s = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const hl::LineSpans r = hl::spans_for_line(lines[i], s, map.code_positions(i), whole.contains(i));
            s = r.next_state;
            spans += r.spans.size();
        }
        benchmark::DoNotOptimize(s);
    }
    benchmark::DoNotOptimize(spans);
    state.counters["lines"] = double(lines.size());
}

// The whole-text analysis of a re-analysis: code map, whole-line keyword lines, fold regions.
void BM_reanalysis_colouring_and_folds(benchmark::State& state)
{
    const QStringList& lines = large_file();
    for (auto _ : state) {
        benchmark::DoNotOptimize(edit_orvel::core::codes::build_code_map(lines));
        benchmark::DoNotOptimize(hl::keyword1_lines(lines));
        benchmark::DoNotOptimize(edit_orvel::core::folding::fold_regions(lines));
    }
    state.counters["lines"] = double(lines.size());
}

// What a keystroke costs on the interface thread before the re-analysis: the edited line
// is coloured again with the stored analysis.
void BM_keystroke_one_line(benchmark::State& state)
{
    const QStringList& lines = large_file();
    const auto map = edit_orvel::core::codes::build_code_map(lines);
    const int line = int(lines.size() / 2);
    const QString text = lines[line] + QLatin1Char('7');
    for (auto _ : state)
        benchmark::DoNotOptimize(hl::spans_for_line(text, 0, map.code_positions(line), false));
}

} // namespace

BENCHMARK(BM_colour_whole_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reanalysis_colouring_and_folds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keystroke_one_line)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
