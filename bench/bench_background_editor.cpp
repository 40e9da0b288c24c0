// The background editor on a 999-point table, offscreen: OK through the write and the tree
// rebuild, and "Refine all" on such a table in a 20,000-line file.
#include "core/background.h"
#include "core/text.h"
#include "qcf_generator.h"
#include "ui/dialogs/background_dialogs.h"
#include "ui/main_window.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>

using namespace edit_orvel;

namespace {

// Answers every question as cancelled; a dialog is handed to `on_exec`.
class BenchPrompter : public ui::Prompter {
public:
    QMessageBox::StandardButton message(QWidget*, const ui::MessageRequest&) override { return QMessageBox::Cancel; }
    QStringList files(QWidget*, const ui::FileRequest&) override { return {}; }
    std::optional<QVariant> input(QWidget*, const ui::InputRequest&) override { return std::nullopt; }
    // Without a handler the dialog is never shown and 0, the value of QDialog::Rejected, is
    // returned.
    int exec(QDialog& dialog) override { return on_exec ? on_exec(dialog) : 0; }
    std::function<int(QDialog&)> on_exec;
};

// The using-declarations make the two commands callable from the benchmarks, which drive them
// directly instead of through menus.
class BenchWindow : public ui::MainWindow {
public:
    using ui::MainWindow::edit_background;
    using ui::MainWindow::set_background_codes;
};

// A one-pattern file of about `target_lines` lines whose points table holds `points` rows.
QStringList file_with_points(int points, int target_lines)
{
    // Grows the file one phase at a time and generates it anew at each step, so the result passes
    // the target by less than one phase. With a target of 0 the loop is not entered and the file
    // has a single phase. The loop ends only because another phase adds lines.
    bench::GeneratorOptions options;
    options.patterns = 1;
    options.background_points = points;
    options.phases = 1;
    QStringList lines = bench::generate_qcf(options);
    while (lines.size() < target_lines) {
        ++options.phases;
        lines = bench::generate_qcf(options);
    }
    return lines;
}

QString write_lines(const QTemporaryDir& dir, const QString& name, const QStringList& lines)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(lines.join(QLatin1Char('\n')).toUtf8() + "\n");
    return path;
}

void BM_BackgroundEditorOk_999Rows(benchmark::State& state)
{
    QTemporaryDir dir;
    const QStringList lines = file_with_points(999, 0);
    BenchWindow window;
    auto prompter = std::make_unique<BenchPrompter>();
    // The window takes ownership of the prompter, so this plain pointer is kept to set the handler
    // afterwards; it is good only while the window holds that prompter.
    BenchPrompter* answers = prompter.get();
    window.set_prompter(std::move(prompter));
    window.show();
    ui::QcfEditor* editor = window.open_path(write_lines(dir, QStringLiteral("bg999.qcf"), lines));
    // An absent count becomes 0, so a missing table and one of the wrong size both stop the
    // benchmark before anything is timed.
    if (!editor || core::background::point_count(lines).value_or(0) != 999) {
        state.SkipWithError("no 999-point table");
        return;
    }
    const QString key = ui::MainWindow::document_key(editor);
    // Declared outside the handler because it is started inside the dialog and read after
    // edit_background returns.
    QElapsedTimer clock;
    int round = 0;
    // From OK to the tree rebuilt: one height changed each round, so every OK writes.
    answers->on_exec = [&](QDialog& dialog) {
        auto& editor_dialog = dynamic_cast<ui::BackgroundDialog&>(dialog);
        // Row 500 alternates between 101 and 100: round 1 writes 101, round 2 writes 100, so the
        // value differs from the one the round before left.
        editor_dialog.table->item(500, 1)->setText(QString::number(100 + (++round % 2)));
        // Started only now, which leaves building the dialog and changing the cell out of the
        // figure; what edit_background does after the dialog returns is in it.
        clock.start();
        editor_dialog.accept();
        return dialog.result();
    };
    for (auto _ : state) {
        window.edit_background(key, 1, QStringLiteral("background"));
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = 999;
    // Clears the modified mark so that the window is torn down without unsaved changes.
    editor->document()->setModified(false);
}

void BM_RefineAll_999Points_20kLines(benchmark::State& state)
{
    QTemporaryDir dir;
    const QStringList lines = file_with_points(999, 20000);
    BenchWindow window;
    window.set_prompter(std::make_unique<BenchPrompter>());
    window.show();
    ui::QcfEditor* editor = window.open_path(write_lines(dir, QStringLiteral("refine.qcf"), lines));
    if (!editor) {
        state.SkipWithError("could not open the file");
        return;
    }
    const QString key = ui::MainWindow::document_key(editor);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        window.set_background_codes(key, 1, QStringLiteral("background"), true);
        // Taken before the undo, so the reported manual time covers the refinement alone.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        // Puts the text back, so the next round refines the same unrefined codes instead of a
        // table already done.
        editor->undo();
        state.ResumeTiming();
    }
    state.counters["lines"] = double(lines.size());
    editor->document()->setModified(false);
}

// The same refinement without window or editor, to be read beside the benchmark above: the
// difference is what the interface adds. The result is discarded and the lines stay as they were,
// so no undo is needed.
void BM_RefineAll_999Points_20kLines_FormatLayer(benchmark::State& state)
{
    const QStringList lines = file_with_points(999, 20000);
    // first() needs a non-empty list; the file was generated with one pattern and its points
    // table, hence pattern 1.
    const core::background::Block block = core::background::blocks_for(lines, 1).first();
    for (auto _ : state)
        benchmark::DoNotOptimize(core::background::refine_all(lines, block));
    state.counters["lines"] = double(lines.size());
}

} // namespace

BENCHMARK(BM_BackgroundEditorOk_999Rows)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefineAll_999Points_20kLines)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefineAll_999Points_20kLines_FormatLayer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform when constructed. A
    // platform already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    QTemporaryDir settings;
    // Set before any window exists, so settings written during the run go to a directory that is
    // removed at exit.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
