// Per-pattern and per-phase readers the structure tree calls, on a generated 50,000-line file;
// and files of 10,000 lines whose NPATT is absurd, read and planned as the tree's reading does.
#include <benchmark/benchmark.h>

#include "core/cell_parameters.h"
#include "core/contributions.h"
#include "core/document_file.h"
#include "core/patterns.h"
#include "core/structure.h"
#include "core/text.h"
#include "qcf_generator.h"
#include "ui/panels/tree_nodes.h"

#include <QRegularExpression>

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

// A generated file whose NPATT line says two thousand million, as bytes on disk.
QByteArray absurd_count(QStringList lines)
{
    static const QRegularExpression count(QStringLiteral("^NPATT\\s+\\d+"));
    for (QString& line : lines)
        if (line.startsWith(QLatin1String("NPATT"))) {
            line.replace(count, QStringLiteral("NPATT 2000000000"));
            break;
        }
    return lines.join(QLatin1Char('\n')).toUtf8();
}

// Decoded, split, sectioned and planned as the editor's re-analysis reads a file it opens.
void read_and_plan(benchmark::State& state, const QByteArray& bytes)
{
    qsizetype patterns = 0;
    for (auto _ : state) {
        const QString text = edit_orvel::core::document_file::decode(bytes).text;
        const QStringList lines = edit_orvel::core::text::split_lines(text);
        const auto sections = edit_orvel::core::structure::find_sections(lines);
        const auto plan = edit_orvel::ui::tree_nodes::build_document(QString(), lines, sections);
        benchmark::DoNotOptimize(plan);
        patterns = edit_orvel::core::patterns::find_patterns(lines).size();
    }
    state.counters["lines"] = double(bytes.count('\n') + 1);
    state.counters["patterns"] = double(patterns);
}

// 10,000 lines of a two-pattern file under "NPATT 2000000000".
void BM_absurd_count_two_patterns_written(benchmark::State& state)
{
    static const QByteArray bytes = absurd_count(edit_orvel::bench::generate_qcf_of_size(10000, 2));
    read_and_plan(state, bytes);
}

// About 10,000 lines of a file that writes 150 patterns (its rows, data files, headers and
// blocks for each) under "NPATT 2000000000": what is global to the file is read once.
void BM_absurd_count_many_patterns_written(benchmark::State& state)
{
    static const QByteArray bytes = [] {
        edit_orvel::bench::GeneratorOptions o;
        o.patterns = 150;
        o.phases = 1;
        o.atoms_per_phase = 4;
        o.background_points = 30;
        return absurd_count(edit_orvel::bench::generate_qcf(o));
    }();
    read_and_plan(state, bytes);
}

} // namespace

BENCHMARK(BM_absurd_count_two_patterns_written)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_absurd_count_many_patterns_written)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_patterns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_contributions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_cell_blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_next_free_number)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
