// Colouring and folding of large control files: the whole file, and the cost of one keystroke.
#include <benchmark/benchmark.h>

#include "core/codes.h"
#include "core/folding.h"
#include "core/highlighting.h"
#include "core/text.h"
#include "qcf_generator.h"
#include "ui/qcf_editor.h"
#include "ui/qcf_highlighter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextBlock>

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

// Times every event the interface thread handles at the top level: the longest of them is
// how long the user could not type.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++ > 0) {
            const bool r = QApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        QElapsedTimer clock;
        clock.start();
        const bool r = QApplication::notify(receiver, event);
        --depth_;
        longest_ns = std::max(longest_ns, clock.nsecsElapsed());
        return r;
    }

    qint64 longest_ns = 0;

private:
    int depth_ = 0;
};

TimingApplication* app()
{
    return static_cast<TimingApplication*>(QCoreApplication::instance());
}

void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The whole file coloured in an editor: setting the text, its first analysis and the
// colouring, which runs in slices after the first. Reports the time until every line is
// coloured and the longest the window was blocked meanwhile (setting the text included).
void BM_editor_colour_whole_file(benchmark::State& state)
{
    const QString text = large_file().join(QLatin1Char('\n'));
    double worst_slice = 0;
    for (auto _ : state) {
        edit_orvel::ui::QcfEditor editor;
        if (state.range(0) == 0)
            editor.set_path(QStringLiteral("plain.txt"));
        editor.resize(1000, 800);
        editor.show();
        settle(50);
        QElapsedTimer clock;
        clock.start();
        editor.setPlainText(text);
        const double set_text_ms = double(clock.nsecsElapsed()) / 1e6;
        app()->longest_ns = 0;
        while (editor.highlighter()->is_recolouring())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["set_text_ms"] = set_text_ms;
        worst_slice = std::max(worst_slice, double(app()->longest_ns) / 1e6);
        editor.document()->setModified(false);
    }
    state.counters["worst_slice_ms"] = worst_slice;
}

// One keystroke on a large file, and the re-analysis it schedules (re-colouring of the lines
// whose analysis changed, fold regions, display of folds): the longest single event.
void keystroke(benchmark::State& state, int line_from_end, const QString& key_text, int key, bool folded)
{
    edit_orvel::ui::QcfEditor editor;
    editor.resize(1000, 800);
    editor.show();
    editor.setPlainText(large_file().join(QLatin1Char('\n')));
    while (editor.highlighter()->is_recolouring())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (folded)
        editor.fold_all();
    editor.setFocus();
    settle(300);
    // The caret on a displayed line: a folded body is not where anyone types.
    QTextBlock target = editor.document()->findBlockByNumber(editor.blockCount() - line_from_end);
    while (!target.isVisible())
        target = target.previous();
    QTextCursor at(target);
    at.movePosition(QTextCursor::EndOfBlock);
    editor.setTextCursor(at);
    double worst_key = 0;
    double worst_analysis = 0;
    for (auto _ : state) {
        app()->longest_ns = 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key_text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, key_text);
        QApplication::sendEvent(&editor, &press);
        QApplication::sendEvent(&editor, &release);
        const double key_ms = double(app()->longest_ns) / 1e6;
        QCoreApplication::processEvents();
        app()->longest_ns = 0;
        settle(edit_orvel::ui::QcfEditor::REANALYSE_DELAY_MS + 200);
        const double analysis_ms = double(app()->longest_ns) / 1e6;
        worst_key = std::max(worst_key, key_ms);
        worst_analysis = std::max(worst_analysis, analysis_ms);
        state.SetIterationTime(std::max(key_ms, analysis_ms) / 1e3);
        // Take it back so that every round starts from the same text.
        editor.undo();
        settle(edit_orvel::ui::QcfEditor::REANALYSE_DELAY_MS + 200);
    }
    state.counters["worst_keystroke_ms"] = worst_key;
    state.counters["worst_reanalysis_ms"] = worst_analysis;
    editor.document()->setModified(false);
}

// A digit typed into a code row in the middle of the file.
void BM_keystroke_in_code_row(benchmark::State& state)
{
    keystroke(state, 25000, QStringLiteral("7"), Qt::Key_7, false);
}

// The same with every section folded, so that the fold display is renewed after the edit.
void BM_keystroke_all_folded(benchmark::State& state)
{
    keystroke(state, 25000, QStringLiteral("7"), Qt::Key_7, true);
}

// A new line near the top: every line below moves, none needs colouring again.
void BM_enter_near_top(benchmark::State& state)
{
    keystroke(state, int(large_file().size()) - 5, QStringLiteral("\r"), Qt::Key_Return, false);
}

} // namespace

BENCHMARK(BM_colour_whole_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reanalysis_colouring_and_folds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keystroke_one_line)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_editor_colour_whole_file)->Arg(1)->Arg(0)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keystroke_in_code_row)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keystroke_all_folded)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_enter_near_top)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TimingApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
