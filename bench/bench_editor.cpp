// The editor on a large file, offscreen: opening until the first analysis, and how long a keystroke blocks.
#include <benchmark/benchmark.h>

#include "qcf_generator.h"
#include "ui/main_window.h"
#include "silent_prompter.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>

using namespace edit_orvel;

namespace {

// Times every event the interface thread handles at the top level: the longest of them is
// how long the user could not type.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    // Events sent while another is being handled arrive here again with depth_ above 0. They are
    // passed on untimed, since their time is already inside the outer event's. Both branches raise
    // depth_ once and lower it once, so it is back at 0 when the outermost event returns.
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

    // Only ever grows here; a benchmark sets it to 0 before the stretch it wants to measure.
    qint64 longest_ns = 0;

private:
    int depth_ = 0;
};

// The cast holds because main creates a TimingApplication as the application object.
TimingApplication* app() { return static_cast<TimingApplication*>(QCoreApplication::instance()); }

// The file is written on the first call and shared afterwards. The directory is static too, and
// declared first, so it outlives the path and the file stays until the program exits.
const QString& large_file()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("large.qcf"));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bench::generate_qcf_of_size(50000).join(QLatin1Char('\n')).toUtf8());
        return p;
    }();
    return path;
}

// Keeps turning the event loop for at least `ms` milliseconds, so that timers and posted events
// run; it polls rather than sleeps.
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_open_large_file(benchmark::State& state)
{
    ui::MainWindow window;
    window.set_prompter(std::make_unique<SilentPrompter>());
    window.show();
    settle(50);
    int lines = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        ui::QcfEditor* editor = window.open_path(large_file());
        // open_path returns after the first analysis; the file is on screen once painted.
        QCoreApplication::processEvents();
        window.repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        lines = editor->blockCount();
        // An unmodified document lets the tab close without a question about saving.
        editor->document()->setModified(false);
        window.close_tab(window.tabs->indexOf(editor));
        // Lets work left by the closed tab run here, after the time was recorded, and not in the
        // next round.
        settle(150);
    }
    state.counters["lines"] = lines;
}

void BM_keystroke_large_file(benchmark::State& state)
{
    ui::MainWindow window;
    window.set_prompter(std::make_unique<SilentPrompter>());
    window.show();
    ui::QcfEditor* editor = window.open_path(large_file());
    editor->setFocus();
    QTextCursor middle(editor->document()->findBlockByNumber(editor->blockCount() / 2));
    editor->setTextCursor(middle);
    settle(300);
    double worst_key = 0;
    double worst_analysis = 0;
    for (auto _ : state) {
        int analysed = 0;
        // Connected before the key is sent, so the count covers everything the key sets off.
        const auto counting = QObject::connect(editor, &ui::QcfEditor::analysed, [&analysed] { ++analysed; });
        app()->longest_ns = 0;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // Delivered at once through notify at depth 0, so the key counts as a top-level event and
        // is timed.
        QApplication::sendEvent(editor, &press);
        QApplication::sendEvent(editor, &release);
        QCoreApplication::processEvents();
        const double key_ms = double(app()->longest_ns) / 1e6;
        app()->longest_ns = 0;
        // The re-analysis runs 120 ms after the keystroke; wait for it and a little more.
        settle(ui::QcfEditor::REANALYSE_DELAY_MS + 150);
        const double analysis_ms = double(app()->longest_ns) / 1e6;
        // The handler refers to a counter local to this round, so it must be gone before the round
        // ends.
        QObject::disconnect(counting);
        // Exactly one analysis is expected: none means the wait was too short, and several would
        // mix their times.
        if (analysed != 1)
            state.SkipWithError("no re-analysis after the keystroke");
        worst_key = std::max(worst_key, key_ms);
        worst_analysis = std::max(worst_analysis, analysis_ms);
        // The longer of the two blocks, in seconds: a 4 ms key and a 12 ms analysis give 0.012.
        state.SetIterationTime(std::max(key_ms, analysis_ms) / 1e3);
    }
    // The worst over all rounds, whereas the benchmark's own time is their average.
    state.counters["worst_keystroke_ms"] = worst_key;
    state.counters["worst_reanalysis_ms"] = worst_analysis;
    editor->document()->setModified(false);
}

} // namespace

BENCHMARK(BM_open_large_file)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keystroke_large_file)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // Has to be this class, because app() casts the application object to it.
    TimingApplication application(argc, argv);
    // The window stores recent files; keep them away from the user's own settings.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
