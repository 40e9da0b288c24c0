// Opening a large control file into the window and saving it unchanged, offscreen.
#include <benchmark/benchmark.h>

#include "core/document_file.h"
#include "qcf_generator.h"
#include "ui/main_window.h"
#include "silent_prompter.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace edit_orvel;

namespace {

// The 50,000-line file, written once with CR LF line ends and a Latin-1 comment or not.
QString large_file(bool crlf)
{
    // Being static, the directory outlives every benchmark and is removed at process exit, so the
    // returned path stays valid between calls.
    static QTemporaryDir dir;
    const QString path = dir.filePath(crlf ? QStringLiteral("large_crlf.qcf") : QStringLiteral("large.qcf"));
    // The two variants have names of their own, so a file written with LF is never taken for the
    // CR LF one.
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The separator goes only between lines, so the last line has no line end.
        f.write(bench::generate_qcf_of_size(50000).join(crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")).toUtf8());
    }
    return path;
}

// Each round opens the file, saves it and closes its tab in one window that lives through all
// rounds. The two steps are summed apart and reported as means per round.
void open_and_save(benchmark::State& state, bool crlf)
{
    const QString path = large_file(crlf);
    ui::MainWindow window;
    window.set_prompter(std::make_unique<SilentPrompter>());
    window.show();
    double open_ms = 0;
    double save_ms = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        ui::QcfEditor* editor = window.open_path(path);
        open_ms += double(clock.nsecsElapsed()) / 1e6;
        // Restarted so that the save is timed without the opening before it.
        clock.restart();
        window.save_current();
        save_ms += double(clock.nsecsElapsed()) / 1e6;
        // The clock counts from the restart, so the benchmark's own time is the save's; the
        // opening shows only in open_ms.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // Closing the tab and handling the events left over fall outside both sums.
        window.close_tab(window.tabs->indexOf(editor));
        QCoreApplication::processEvents();
    }
    state.counters["open_ms"] = open_ms / double(state.iterations());
    state.counters["save_ms"] = save_ms / double(state.iterations());
}

// The bytes of the 50,000-line file, CR LF or LF.
QByteArray large_bytes(bool crlf)
{
    return bench::generate_qcf_of_size(50000).join(crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")).toUtf8();
}

void BM_decode_large(benchmark::State& state)
{
    // Built before the loop, so generating the lines is not timed.
    const QByteArray bytes = large_bytes(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(core::document_file::decode(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_encode_large(benchmark::State& state)
{
    // Decoded once, untimed; the format found here is the one each encoding is given.
    const core::document_file::Decoded decoded = core::document_file::decode(large_bytes(state.range(0) != 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(core::document_file::encode(decoded.text, decoded.format));
}

void BM_open_and_save_large_lf(benchmark::State& state)
{
    open_and_save(state, false);
}

void BM_open_and_save_large_crlf(benchmark::State& state)
{
    open_and_save(state, true);
}

} // namespace

// Argument: 0 for LF line ends, 1 for CR LF.
BENCHMARK(BM_decode_large)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode_large)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Manual time takes each round's figure from SetIterationTime, and the count is fixed at five
// rounds.
BENCHMARK(BM_open_and_save_large_lf)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_and_save_large_crlf)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Must come before the application is constructed, since Qt picks its platform plugin then. A
    // value already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    // The window stores recent files; keep them away from the user's own settings.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
