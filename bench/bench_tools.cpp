// The tools on large inputs: a child streaming a million lines through the runner, the
// template window's refresh over a large catalogue, and the guest stylesheet of a large
// host stylesheet.
#include "core/templates.h"
#include "tools/runner.h"
#include "ui/dialogs/template_dialog.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

namespace runner = edit_orvel::tools::runner;

// A child printing `count` lines of 80 characters: the line number, zero-padded.
runner::RunOptions streaming_child(int count)
{
    runner::RunOptions options;
    // awk counts from 0, so a count of 3 prints the numbers 0, 1 and 2, each padded with zeros to
    // 80 digits.
    options.args = {QStringLiteral("BEGIN { for (i = 0; i < ") + QString::number(count) + QStringLiteral("; i++) printf \"%080d\\n\", i }")};
    options.timeout = 60;
    return options;
}

// Checks the stream while timing it: the callback compares each line with a running counter, and
// the totals are compared once the child has ended. One mismatch in one pass marks the whole
// benchmark as failed.
void BM_runner_streams_a_million_lines(benchmark::State& state)
{
    const QString awk = QStandardPaths::findExecutable(QStringLiteral("awk"));
    if (awk.isEmpty()) {
        state.SkipWithError("awk not found");
        return;
    }
    const int count = int(state.range(0));
    qint64 largest_gap_ns = 0;
    bool in_order = true;
    for (auto _ : state) {
        // Options are built anew in each pass because the callback holds references to the counter
        // and clock of that pass.
        runner::RunOptions options = streaming_child(count);
        qint64 expected = 0;
        QElapsedTimer clock;
        clock.start();
        // Starting from 0 makes the first gap the time from the clock's start to the first line,
        // the child's launch included.
        qint64 last = 0;
        options.on_line = [&](const QString& line) {
            const qint64 now = clock.nsecsElapsed();
            largest_gap_ns = std::max(largest_gap_ns, now - last);
            last = now;
            bool ok = false;
            // The order of the tests matters: toLongLong sets ok before ok is read. It reads base
            // 10, so the padded zeros do no harm, and 42 after 78 zeros equals an expected 42.
            if (line.size() != 80 || line.toLongLong(&ok) != expected || !ok)
                in_order = false;
            ++expected;
        };
        const runner::ToolResult result = runner::run_tool(awk, options);
        // Catches what the callback can't see: a stream cut short at its end, where each line that
        // did arrive was right, or a child that failed.
        if (expected != count || result.returncode != 0)
            in_order = false;
    }
    if (!in_order)
        state.SkipWithError("a line was lost, changed or out of order");
    state.counters["lines"] = count;
    state.counters["largest_gap_ms"] = double(largest_gap_ns) / 1e6;
}
BENCHMARK(BM_runner_streams_a_million_lines)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

QList<edit_orvel::core::templates::TemplateEntry> catalogue(int count)
{
    const auto& groups = edit_orvel::core::templates::FACET_GROUPS();
    QList<edit_orvel::core::templates::TemplateEntry> entries;
    for (int i = 0; i < count; ++i) {
        edit_orvel::core::templates::TemplateEntry e;
        e.name = QStringLiteral("template_%1").arg(i);
        e.file = QStringLiteral("t/%1.qcf").arg(i);
        e.title = QStringLiteral("Sample %1 refined against neutron data, phase %2").arg(i).arg(i % 7);
        // The label moves on by one with each entry and each group: with three labels, group 0
        // gives entries 0 to 3 the labels 0, 1, 2, 0, while group 1 starts at label 1. Skipping
        // groups without labels also avoids a remainder by zero.
        for (int g = 0; g < groups.size(); ++g)
            if (!groups[g].labels.isEmpty())
                e.facets << groups[g].labels[(i + g) % groups[g].labels.size()];
        e.summary = QStringLiteral("A summary line of entry %1 with a few words to search through.").arg(i);
        entries << e;
    }
    return entries;
}

void BM_template_window_keystroke(benchmark::State& state)
{
    edit_orvel::ui::TemplateDialog dialog(catalogue(int(state.range(0))));
    // Each text differs from the one before it, since setting an unchanged text would signal no
    // change and leave nothing to time.
    const QStringList typed{QStringLiteral("s"), QStringLiteral("sa"), QStringLiteral("sam"), QStringLiteral("samp"),
                            QStringLiteral("sample 1"), QStringLiteral("")};
    qsizetype k = 0;
    for (auto _ : state) {
        dialog.search->setText(typed[k++ % typed.size()]); // each text change refreshes the list
    }
    state.counters["entries"] = double(state.range(0));
}
BENCHMARK(BM_template_window_keystroke)->Arg(2000)->Unit(benchmark::kMillisecond);

QString host_stylesheet(qsizetype bytes)
{
    QString sheet;
    // The size is tested before a pair of rules is added, so the sheet ends at or just past the
    // wanted size. The numbers vary the rules: i = 255 gives colour #0000ff and red 255, i = 256
    // gives #000100 and red 0 again.
    for (int i = 0; sheet.size() < bytes; ++i)
        sheet += QStringLiteral("QPushButton#button_%1:hover { color: #%2; background-color: rgb(%3, 40, 60); "
                                "border: 1px solid #a0b0c0; padding: 2px 6px; }\n"
                                "QLineEdit#field_%1 { selection-background-color: #3060a0; color: palette(text); }\n")
                     .arg(i)
                     .arg(i % 0xffffff, 6, 16, QLatin1Char('0'))
                     .arg(i % 256);
    return sheet;
}

void BM_guest_stylesheet(benchmark::State& state)
{
    const QString host = host_stylesheet(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::ui::theme::guest_stylesheet(host).size());
    // The size actually built, not the one asked for.
    state.counters["host_bytes"] = double(host.size());
}
BENCHMARK(BM_guest_stylesheet)->Arg(200 * 1024)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin when constructed. A
    // platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
