// The results model on large inputs: a transcript fed line by line, and the history listing.
#include <benchmark/benchmark.h>

#include "core/history.h"
#include "core/refine_console.h"
#include "qcf_generator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// About 60 bytes a line: cycles of two patterns and three phases, like a real transcript.
QStringList transcript(qsizetype wanted)
{
    // A full cycle adds 32 lines: its header, two for each pattern, the global Chi2, then 13 for
    // each pattern (a heading and three phases of four lines).
    QStringList lines;
    int cycle = 0;
    while (lines.size() < wanted) {
        ++cycle;
        lines << QStringLiteral(" => CYCLE:%1").arg(cycle, 4);
        for (int p = 1; p <= 2; ++p)
            lines << QStringLiteral(" => Conventional Rietveld R-factors for Pattern:%1").arg(p, 3)
                  << QStringLiteral(" => Rp:   14.2   Rwp:   18.9   Rexp:   9.87   Chi2:   3.67");
        // Falls towards 4 from cycle to cycle: 5 at the first, 4.5 at the second, 4.25 at the
        // fourth.
        lines << QStringLiteral(" => Global user-weigthed Chi2 (Bragg contrib.):    %1").arg(4.0 + 1.0 / cycle);
        for (int p = 1; p <= 2; ++p) {
            lines << QStringLiteral(" ----------------------------------------> Pattern#%1").arg(p, 3);
            for (int ph = 1; ph <= 3; ++ph)
                lines << QStringLiteral(" => Phase:%1").arg(ph, 3) << QStringLiteral(" => Bragg R-factor:    6.21")
                      << QStringLiteral(" => RF-factor     :    4.10")
                      << QStringLiteral(" => Other figures of this phase that no rule reads, %1").arg(cycle);
        }
    }
    // The loop adds whole cycles only and so can overshoot. For 5000 lines it stops after 157
    // cycles with 5024, and the last 24 are cut, leaving the final cycle incomplete.
    lines.resize(wanted);
    return lines;
}

void BM_feed_transcript_line_by_line(benchmark::State& state)
{
    const QStringList lines = transcript(state.range(0));
    // Counts one newline for each line. The text is plain ASCII, so a QString's length is also its
    // size in bytes.
    qsizetype bytes = 0;
    for (const QString& l : lines)
        bytes += l.size() + 1;
    for (auto _ : state) {
        // A new reader for each pass, so that no pass starts with the cycles of the one before.
        edit_orvel::core::refine_console::ConsoleReader reader;
        for (const QString& line : lines)
            reader.add_line(line);
        benchmark::DoNotOptimize(reader.cycles().size());
    }
    state.counters["lines"] = double(lines.size());
    state.counters["bytes"] = double(bytes);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_feed_transcript_line_by_line)->Arg(5000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_history_entries(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString qcf = dir.filePath(QStringLiteral("big.qcf"));
    const QStringList lines = edit_orvel::bench::generate_qcf_of_size(2000, 2);
    {
        // The inner block closes the file, and so flushes it, before archive is given its path.
        QFile file(qcf);
        file.open(QIODevice::WriteOnly);
        file.write(lines.join(QLatin1Char('\n')).toLatin1());
    }
    for (int i = 0; i < 500; ++i)
        edit_orvel::core::history::archive(qcf);
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::history::entries(qcf).size());
    // Must be kept equal to the bound of the archive loop above.
    state.counters["states"] = 500;
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(BM_history_entries)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
