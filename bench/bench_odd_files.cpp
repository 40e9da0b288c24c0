// Tiny files whose numbers are absurd, each read from its bytes and its structure tree
// planned as the editor's re-analysis does it: a code of 10^9 (a 48-byte file), a pattern
// count of two thousand million, a code of twenty digits; and a raw data file whose values
// lie near the largest number. Each must cost well under 50 ms, however large its numbers.
#include <benchmark/benchmark.h>

#include "core/document_file.h"
#include "core/raw_data.h"
#include "core/structure.h"
#include "core/text.h"
#include "ui/panels/tree_nodes.h"

namespace {

using namespace edit_orvel;

// Read as a file opened in the editor is read, then planned as its tree.
void read_and_plan(benchmark::State& state, const QByteArray& bytes)
{
    for (auto _ : state) {
        const QString text = core::document_file::decode(bytes).text;
        const QStringList lines = core::text::split_lines(text);
        const auto sections = core::structure::find_sections(lines);
        benchmark::DoNotOptimize(ui::tree_nodes::build_document(QString(), lines, sections));
    }
    state.counters["bytes"] = double(bytes.size());
}

// A comment, a values row and a codes row naming parameter 100000000: 48 bytes.
void BM_huge_code(benchmark::State& state)
{
    read_and_plan(state, QByteArrayLiteral("! values, then their flag\n  1.0\n  1000000001.00\n"));
}
BENCHMARK(BM_huge_code)->Unit(benchmark::kMillisecond);

void BM_absurd_pattern_count(benchmark::State& state)
{
    read_and_plan(state, QByteArrayLiteral("NPATT 2000000000\n"));
}
BENCHMARK(BM_absurd_pattern_count)->Unit(benchmark::kMillisecond);

void BM_twenty_digit_code(benchmark::State& state)
{
    read_and_plan(state, QByteArrayLiteral("! values, then their flag\n  1.0\n  12345678901234567890.00\n"));
}
BENCHMARK(BM_twenty_digit_code)->Unit(benchmark::kMillisecond);

// Ins 14 rows near 1.5E+308: refused, as a file whose values do not stay finite.
void BM_near_overflow_raw_data(benchmark::State& state)
{
    const QByteArray bytes = QByteArrayLiteral("title\nBANK 1\n1 1.5E+308 1.5E+308\n2 1.5E+308 1.5E+308\n");
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(core::raw_data::read_bytes(bytes, 14));
        } catch (const core::raw_data::UnsupportedFormat&) {
        }
    }
}
BENCHMARK(BM_near_overflow_raw_data)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
