// File ▸ Open as the user gets it: a fresh process of the real window, shown and idle, whose
// Open command is triggered from an event and answered with the file's name, beside a bare text
// widget of the same size and font taking the same file in from an event in a fresh process of
// its own. Each process measures the longest time its event loop went without a turn (wall
// clock), from the event until the open is done and a while after, and the time until idle.
//
//   bench_file_open [Google Benchmark flags]
//       runs both programs, one after the other in turn, on each benchmark file (the many-phase
//       file and the five-bank copies file, 50,000 lines each, and a 500,000-line one), and
//       ends with the check: whether the window's open is no longer than the bare widget's.
//   bench_file_open --child=window|bare [--again] [--at-once] FILE
//       one fresh process; prints its figures on one line. With --again the tab (the bare
//       widget's text) is let go and the file opened once more in the same process, a second
//       line; with --at-once the window opens it by open_path, its whole text taken in within
//       the event, as File ▸ Open did before its text came in slices.
#include "qcf_generator.h"
#include "silent_prompter.h"
#include "event_loop_watchdog.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/process_memory.h"
#include "ui/qcf_editor.h"
#include "ui/qcf_highlighter.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace edit_orvel;

namespace {

// The lines of the many-phase file, as the editor benchmark writes it.
constexpr int FILE_LINES = 50000;
// The window and the bare widget alike.
constexpr int WINDOW_WIDTH = 1300;
constexpr int WINDOW_HEIGHT = 850;
// How long a shown window is left alone before the open: its start is over.
constexpr int SETTLE_MS = 800;
// How long the loop is watched after the open is done: a block it left for later is seen.
constexpr int AFTER_IDLE_MS = 300;
// An open that is not done by then is reported as failed.
constexpr int BOUND_MS = 60000;

// Answers File ▸ Open's dialog with one file, and any question with Cancel.
class ChoosingPrompter : public SilentPrompter {
public:
    explicit ChoosingPrompter(QString path) : path_(std::move(path)) {}
    QStringList files(QWidget*, const ui::FileRequest&) override { return {path_}; }

private:
    QString path_;
};

// Marks the first paint after `armed` is set.
struct PaintSeen : QObject {
    bool armed = false;
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (armed && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

QString read_whole(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QAction* open_action(QWidget* window)
{
    const QList<QAction*> actions = window->findChildren<QAction*>();
    for (QAction* action : actions)
        if (action->text() == QLatin1String("&Open..."))
            return action;
    return nullptr;
}

long minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One fresh process: shown, left alone, then the open from an event; prints
// "gap_ms=G idle_ms=I whole_ms=W said_opening=S faults=F" (W and S for the window only; F the
// pages the process was given meanwhile).
int child(bool bare_run, const QString& path, bool again, bool at_once, int argc, char** argv)
{
    // The window starts as the editor's own start does; the bare widget as the toolkit leaves it.
    if (!bare_run)
        ui::share_one_allocator_pool();
    QApplication app(argc, argv);
    QTemporaryDir settings; // recent files stay away from the user's own settings
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    std::unique_ptr<QWidget> shown;
    std::unique_ptr<PaintSeen> paint = std::make_unique<PaintSeen>();
    QPlainTextEdit* bare = nullptr;
    ui::MainWindow* window = nullptr;
    if (bare_run) {
        auto top = std::make_unique<QWidget>();
        top->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
        bare = new QPlainTextEdit(top.get());
        QFont font(QStringLiteral("Consolas"));
        font.setStyleHint(QFont::Monospace);
        font.setPointSize(ui::QcfEditor::DEFAULT_POINT_SIZE);
        bare->setFont(font);
        bare->setLineWrapMode(QPlainTextEdit::NoWrap);
        bare->resize(top->size());
        bare->viewport()->installEventFilter(paint.get());
        shown = std::move(top);
    } else {
        QApplication::setApplicationName(QStringLiteral("Edit Orvel - Tessorak QCF Editor"));
        QApplication::setOrganizationName(QStringLiteral("Tessorak"));
        QApplication::setWindowIcon(ui::icons::app_icon());
        auto main = std::make_unique<ui::MainWindow>();
        main->set_prompter(std::make_unique<ChoosingPrompter>(path));
        main->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
        window = main.get();
        shown = std::move(main);
    }
    shown->show();

    EventLoopWatchdog watchdog;
    QElapsedTimer clock;
    long long idle_ns = -1;
    long long whole_ns = -1;
    long long tab_ns = -1;
    bool said_opening = false;
    bool started = false;
    long long started_ns = 0;
    long faults_before = 0;
    int rounds = again ? 2 : 1;
    int status = 0;
    QPointer<ui::QcfEditor> opened;
    const QString name = QFileInfo(path).fileName();
    const auto done = [&]() -> bool {
        if (bare_run)
            return paint->painted;
        if (!opened) {
            for (ui::QcfEditor* editor : window->findChildren<ui::QcfEditor*>())
                if (editor->absolute_path() && editor->absolute_path()->endsWith(name))
                    opened = editor;
        }
        if (!opened)
            return false;
        if (tab_ns < 0)
            tab_ns = clock.nsecsElapsed();
        if (opened->is_taking_in()) {
            said_opening = said_opening || window->statusBar()->currentMessage().contains(name);
            return false;
        }
        if (whole_ns < 0)
            whole_ns = clock.nsecsElapsed();
        return opened->analysis_is_current() && !opened->is_reanalysing() && !opened->highlighter()->is_recolouring()
               && !opened->tree_pending();
    };
    std::function<void()> start_round = [&] {
        QAction* open = bare_run ? nullptr : open_action(window);
        if (!bare_run && !open) {
            std::fprintf(stderr, "the window has no Open command\n");
            status = 1;
            QCoreApplication::quit();
            return;
        }
        idle_ns = -1;
        whole_ns = -1;
        tab_ns = -1;
        said_opening = false;
        opened = nullptr;
        paint->armed = false;
        paint->painted = false;
        faults_before = minor_faults();
        watchdog.reset();
        clock.start();
        started_ns = EventLoopWatchdog::now_ns();
        started = true;
        // From an event of its own, as a menu command's.
        QTimer::singleShot(0, [&, open] {
            if (open && at_once) {
                window->open_path(path);
            } else if (open) {
                open->trigger();
            } else {
                bare->setPlainText(read_whole(path));
                paint->armed = true;
            }
        });
    };
    const auto end_round = [&] {
        std::printf("gap_ms=%.1f idle_ms=%.1f whole_ms=%.1f said_opening=%d faults=%ld\n", watchdog.longest_ms(),
                    double(idle_ns) / 1e6, double(std::max(whole_ns, 0LL)) / 1e6, said_opening ? 1 : 0,
                    minor_faults() - faults_before);
        // Where the longest gap began, from the open's event.
        if (qEnvironmentVariableIsSet("BENCH_SAY_WHICH"))
            std::fprintf(stderr, "longest gap from %.1f ms, the tab there after %.1f ms\n",
                         double(watchdog.longest_from_ns() - started_ns) / 1e6, double(tab_ns) / 1e6);
        std::fflush(stdout);
        started = false;
        if (--rounds <= 0) {
            QCoreApplication::quit();
            return;
        }
        // The file let go, and the window left alone again before the next open.
        if (bare_run) {
            bare->setPlainText(QString());
        } else if (opened) {
            opened->document()->setModified(false);
            window->close_tab(window->tabs->indexOf(opened));
        }
        QTimer::singleShot(SETTLE_MS, start_round);
    };
    // Looked at every millisecond, beside the watch's own beat.
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    look.setInterval(1);
    // With BENCH_SAY_WHICH, every block over 30 ms is told, with its time from the event.
    const bool say = qEnvironmentVariableIsSet("BENCH_SAY_WHICH");
    long long last_look = 0;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const long long now = EventLoopWatchdog::now_ns();
        if (say && started && last_look && now - last_look > 30'000'000)
            std::fprintf(stderr, "block of %.1f ms from %.1f ms\n", double(now - last_look) / 1e6,
                         double(last_look - started_ns) / 1e6);
        last_look = now;
        if (!started || idle_ns >= 0)
            return;
        if (done()) {
            idle_ns = clock.nsecsElapsed();
            QTimer::singleShot(AFTER_IDLE_MS, end_round);
        } else if (clock.elapsed() > BOUND_MS) {
            std::fprintf(stderr, "the open did not end\n");
            status = 1;
            QCoreApplication::quit();
        }
    });
    look.start();
    QTimer::singleShot(SETTLE_MS, start_round);
    const int code = QApplication::exec();
    return status ? status : code;
}

struct Figures {
    double gap_ms = 0;
    double idle_ms = 0;
    double whole_ms = 0;
    bool said_opening = false;
};

std::optional<Figures> run_child(const QString& kind, const QString& path, bool at_once = false)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("--child=") + kind, path};
    if (at_once)
        arguments.prepend(QStringLiteral("--at-once"));
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(BOUND_MS + 10000) || process.exitCode() != 0)
        return std::nullopt;
    Figures out;
    const QString line = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    for (const QString& pair : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const double value = pair.section(QLatin1Char('='), 1).toDouble();
        if (key == QLatin1String("gap_ms"))
            out.gap_ms = value;
        else if (key == QLatin1String("idle_ms"))
            out.idle_ms = value;
        else if (key == QLatin1String("whole_ms"))
            out.whole_ms = value;
        else if (key == QLatin1String("said_opening"))
            out.said_opening = value != 0;
    }
    return out;
}

QTemporaryDir& files_dir()
{
    static QTemporaryDir dir;
    return dir;
}

// The benchmark files, written once.
QString benchmark_file(const std::string& shape)
{
    static std::map<std::string, QString> written;
    if (const auto it = written.find(shape); it != written.end())
        return it->second;
    const QStringList lines = shape == "copies"     ? bench::generate_five_bank_tof_copies(133)
                              : shape == "phases10" ? bench::generate_qcf_of_size(FILE_LINES * 10)
                                                    : bench::generate_qcf_of_size(FILE_LINES);
    const QString path = files_dir().filePath(QString::fromStdString(shape) + QStringLiteral(".qcf"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(lines.join(QLatin1Char('\n')).toUtf8());
    written[shape] = path;
    return path;
}

struct Pair {
    Figures window;
    Figures bare;
    Figures at_once; // the window's open_path, the whole text within the event
};
std::map<std::string, std::vector<Pair>>& results()
{
    static std::map<std::string, std::vector<Pair>> all;
    return all;
}

const char* const SHAPES[] = {"phases", "copies", "phases10"};

void BM_file_open(benchmark::State& state)
{
    const std::string shape = SHAPES[state.range(0)];
    state.SetLabel(shape);
    const QString path = benchmark_file(shape);
    static int turn = 0;
    for (auto _ : state) {
        // Each program first in turn, so that neither always finds the caches the other left.
        std::optional<Figures> window;
        std::optional<Figures> bare;
        std::optional<Figures> at_once;
        if (turn++ % 2 == 0) {
            window = run_child(QStringLiteral("window"), path);
            bare = run_child(QStringLiteral("bare"), path);
            at_once = run_child(QStringLiteral("window"), path, true);
        } else {
            at_once = run_child(QStringLiteral("window"), path, true);
            bare = run_child(QStringLiteral("bare"), path);
            window = run_child(QStringLiteral("window"), path);
        }
        if (!window || !bare || !at_once) {
            state.SkipWithError("a child process failed");
            return;
        }
        state.SetIterationTime(window->idle_ms / 1e3);
        state.counters["gap_ms"] = window->gap_ms;
        state.counters["bare_gap_ms"] = bare->gap_ms;
        state.counters["gap_vs_bare"] = window->gap_ms / std::max(0.1, bare->gap_ms);
        state.counters["idle_ms"] = window->idle_ms;
        state.counters["bare_idle_ms"] = bare->idle_ms;
        state.counters["idle_vs_bare"] = window->idle_ms / std::max(0.1, bare->idle_ms);
        state.counters["whole_ms"] = window->whole_ms;
        state.counters["said_opening"] = window->said_opening ? 1 : 0;
        state.counters["at_once_gap_ms"] = at_once->gap_ms;
        state.counters["at_once_idle_ms"] = at_once->idle_ms;
        results()[shape].push_back({*window, *bare, *at_once});
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The check: per file, the medians and ranges of both programs' longest gaps, and whether the
// window's is no longer than the bare widget's; a large file must also keep every gap under
// 100 ms and say that it is opening. Answers whether every file passed.
bool check()
{
    bool all = true;
    std::printf("\nFile ▸ Open, window against bare widget (medians, [range]):\n");
    for (const auto& [shape, pairs] : results()) {
        std::vector<double> gap;
        std::vector<double> bare_gap;
        std::vector<double> idle;
        std::vector<double> bare_idle;
        std::vector<double> whole;
        std::vector<double> once_gap;
        std::vector<double> once_idle;
        bool said = true;
        for (const Pair& p : pairs) {
            whole.push_back(p.window.whole_ms);
            once_gap.push_back(p.at_once.gap_ms);
            once_idle.push_back(p.at_once.idle_ms);
            gap.push_back(p.window.gap_ms);
            bare_gap.push_back(p.bare.gap_ms);
            idle.push_back(p.window.idle_ms);
            bare_idle.push_back(p.bare.idle_ms);
            said = said && p.window.said_opening;
        }
        const auto range = [](const std::vector<double>& v) {
            return std::to_string(int(*std::min_element(v.begin(), v.end()))) + "-" +
                   std::to_string(int(*std::max_element(v.begin(), v.end())));
        };
        const bool large = shape == "phases10";
        const double g = median(gap);
        const double b = median(bare_gap);
        const bool passed = large ? g <= 100 && said : g <= b;
        all = all && passed;
        std::printf("  %-9s gap %.1f [%s] ms, bare %.1f [%s] ms (%.2fx); idle %.1f [%s] ms, bare %.1f [%s] ms: %s\n",
                    shape.c_str(), g, range(gap).c_str(), b, range(bare_gap).c_str(), g / std::max(0.1, b), median(idle),
                    range(idle).c_str(), median(bare_idle), range(bare_idle).c_str(),
                    passed ? (large ? "no gap over 100 ms, says it is opening" : "no longer than the bare widget's")
                           : (large ? "FAILED: a gap over 100 ms or no word of the open" : "LONGER than the bare widget's"));
        std::printf("  %-9s text whole after %.1f [%s] ms; the whole text taken in within the event: gap %.1f [%s] ms, "
                    "idle %.1f [%s] ms\n",
                    "", median(whole), range(whole).c_str(), median(once_gap), range(once_gap).c_str(), median(once_idle),
                    range(once_idle).c_str());
    }
    return all;
}

} // namespace

BENCHMARK(BM_file_open)->DenseRange(0, 2)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    std::string kind;
    bool again = false;
    bool at_once = false;
    QString path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--child=window" || arg == "--child=bare")
            kind = arg;
        else if (arg == "--again")
            again = true;
        else if (arg == "--at-once")
            at_once = true;
        else if (!arg.empty() && arg[0] != '-')
            path = QString::fromLocal8Bit(argv[i]);
    }
    if (!kind.empty())
        return child(kind == "--child=bare", path, again, at_once, argc, argv);
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool passed = check();
    std::printf("check: %s\n", passed ? "passed" : "FAILED");
    return 0;
}
