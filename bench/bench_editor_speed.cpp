// How long the interface thread is blocked while the real window opens a large control file,
// colours it and takes keystrokes, each figure beside a bare text widget doing the same in
// the same run; and the whole-text analysis against one token pass over the same lines.
#include <benchmark/benchmark.h>

#include "core/codes.h"
#include "event_loop_watchdog.h"
#include "core/structure.h"
#include "core/text.h"
#include "qcf_generator.h"
#include "ui/dialogs/find_replace_dialog.h"
#include "ui/document_find.h"
#include "ui/main_window.h"
#include "ui/process_memory.h"
#include "silent_prompter.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"
#include "ui/qcf_highlighter.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <vector>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace edit_orvel;

namespace {

constexpr int FILE_LINES = 50000;
// Generous: a loaded machine may take seconds where an idle one takes milliseconds.
constexpr int ANALYSIS_BOUND_MS = 20000;
// How long after a keystroke the window is watched for blocks.
constexpr int AFTER_KEY_MS = 1500;
constexpr int LATER_KEYS = 6;
// The tokens "0.00" of the long line: 1 MB.
constexpr int LONG_LINE_TOKENS = 200000;
// How long the interface thread's time is watched with the caret on the long line.
constexpr int CARET_WATCH_MS = 4000;

double cpu_seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double process_cpu() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }
double thread_cpu() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }

using Watchdog = EventLoopWatchdog;

Watchdog* watchdog = nullptr;

// Times every event the interface thread handles at the top level, so that a benchmark can
// say which one blocked it longest.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++ > 0) {
            if (event->type() != QEvent::Paint) {
                const bool r = QApplication::notify(receiver, event);
                --depth_;
                return r;
            }
            // Read before the event: its receiver may be gone once it has been handled.
            const QObject* parent = receiver ? receiver->parent() : nullptr;
            const QByteArray what = receiver ? QByteArray(receiver->metaObject()->className()) : QByteArray();
            const QByteArray in = parent ? QByteArray(parent->metaObject()->className()) : QByteArray();
            const QByteArray named = receiver ? what + " " + receiver->objectName().toUtf8() : QByteArray();
            QElapsedTimer inner;
            inner.start();
            const bool r = QApplication::notify(receiver, event);
            --depth_;
            static const bool say_paints = qEnvironmentVariableIsSet("BENCH_SAY_EVENTS");
            if (say_paints && inner.nsecsElapsed() > 1000000)
            {
                const QRect painted = static_cast<QPaintEvent*>(event)->rect();
                std::fprintf(stderr, "      paint of %s in %s, %dx%d at %d,%d: %.1f ms\n", what.constData(),
                             in.constData(), painted.width(), painted.height(), painted.x(), painted.y(),
                             double(inner.nsecsElapsed()) / 1e6);
            }
            if (inner.nsecsElapsed() > longest_paint_ns) {
                longest_paint_ns = inner.nsecsElapsed();
                longest_paint_what = named;
            }
            return r;
        }
        const int type = int(event->type());
        QByteArray name = receiver ? QByteArray(receiver->metaObject()->className()) : QByteArray();
        // A timer is named by what it times for: its parent, and its own name when it has one.
        if (receiver && receiver->parent() && qobject_cast<QTimer*>(receiver))
            name += " of " + QByteArray(receiver->parent()->metaObject()->className()) +
                    (receiver->objectName().isEmpty() ? QByteArray() : " " + receiver->objectName().toUtf8());
        QElapsedTimer clock;
        clock.start();
        const bool r = QApplication::notify(receiver, event);
        --depth_;
        if (clock.nsecsElapsed() > longest_ns) {
            longest_ns = clock.nsecsElapsed();
            longest_what = name + " event " + QByteArray::number(type);
        }
        // BENCH_SAY_EVENTS=1: every event of over a millisecond, with when it ended.
        static const bool say_events = qEnvironmentVariableIsSet("BENCH_SAY_EVENTS");
        if (say_events && clock.nsecsElapsed() > 1000000)
            std::fprintf(stderr, "    %s event %d: %.1f ms, ended at %lld ms\n", name.constData(), type,
                         double(clock.nsecsElapsed()) / 1e6,
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count() %
                                     100000));
        return r;
    }

    qint64 longest_ns = 0;
    QByteArray longest_what;
    // The longest paint of one widget inside those events, and the widget.
    qint64 longest_paint_ns = 0;
    QByteArray longest_paint_what;

private:
    int depth_ = 0;
};

TimingApplication* timing() { return static_cast<TimingApplication*>(QCoreApplication::instance()); }

// Set in a child process to the parent's file.
QString given_file;

const QString& large_file()
{
    if (!given_file.isEmpty())
        return given_file;
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("large.qcf"));
        QFile f(p);
        // BENCH_QCF_SHAPE=banks: a five-bank time-of-flight file written out again and again,
        // each copy with its banks' background tables and excluded regions; =copies: 133 copies
        // of a 376-line five-bank time-of-flight control file of the real shape (50,008 lines);
        // otherwise one file of many phases.
        // BENCH_QCF_SCALE=k: k times as many lines (the growth of each figure with the file).
        const QByteArray shape = qgetenv("BENCH_QCF_SHAPE");
        const int scale = std::max(1, qEnvironmentVariableIntValue("BENCH_QCF_SCALE"));
        // =phases: a classic file of 1,000 phases (x scale) of two atoms each; =long_line or
        // =long_comment: a small file with one line of 200,000 tokens "0.00" (1 MB), a codes
        // row or a comment.
        bench::GeneratorOptions many_phases;
        many_phases.phases = 1000 * scale;
        many_phases.atoms_per_phase = 2;
        const QStringList lines = shape == "banks"          ? bench::generate_repeated_banks(FILE_LINES * scale)
                                  : shape == "copies"       ? bench::generate_five_bank_tof_copies(133 * scale)
                                  : shape == "phases"       ? bench::generate_qcf(many_phases)
                                  : shape == "long_line"    ? bench::generate_long_line(LONG_LINE_TOKENS, false)
                                  : shape == "long_comment" ? bench::generate_long_line(LONG_LINE_TOKENS, true)
                                                            : bench::generate_qcf_of_size(FILE_LINES * scale);
        if (f.open(QIODevice::WriteOnly))
            f.write(lines.join(QLatin1Char('\n')).toUtf8());
        return p;
    }();
    return path;
}

// Runs the event loop until `done` holds or `bound_ms` passed; answers whether it held.
template <typename Done>
bool spin_until(Done done, int bound_ms)
{
    return turn_event_loop_until(done, bound_ms);
}

void spin_for(int ms)
{
    turn_event_loop_for(ms);
}

// A key typed by the user: posted, so that the event loop delivers it like one from the
// window system.
void type_key(QWidget* target)
{
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
}

struct KeyFigures {
    double key_ms = 0;   // the longest block until the key was handled
    double after_ms = 0; // the longest block in the watch after it
};

// One keystroke on `target`; `settled` says when the work it causes is done (for the
// editor: the re-analysis has been applied, waited for on its signal).
template <typename Settled>
KeyFigures keystroke(QWidget* target, Settled settled, benchmark::State& state)
{
    KeyFigures out;
    spin_for(50);
    watchdog->reset();
    timing()->longest_ns = 0;
    type_key(target);
    QCoreApplication::processEvents();
    out.key_ms = watchdog->longest_ms();
    if (qEnvironmentVariableIsSet("BENCH_SAY_WHICH"))
        std::fprintf(stderr, "key on %s: %.1f ms, longest %s %.1f ms\n", target->metaObject()->className(), out.key_ms,
                     timing()->longest_what.constData(), double(timing()->longest_ns) / 1e6);
    timing()->longest_ns = 0;
    timing()->longest_paint_ns = 0;
    if (!settled())
        state.SkipWithError("no re-analysis after the keystroke");
    spin_for(AFTER_KEY_MS);
    out.after_ms = watchdog->longest_ms();
    if (qEnvironmentVariableIsSet("BENCH_SAY_WHICH"))
        std::fprintf(stderr, "  after it: %.1f ms from %lld ms, longest %s %.1f ms, longest paint %s %.1f ms\n", out.after_ms,
                     watchdog->longest_from_ns() / 1000000 % 100000, timing()->longest_what.constData(),
                     double(timing()->longest_ns) / 1e6, timing()->longest_paint_what.constData(),
                     double(timing()->longest_paint_ns) / 1e6);
    return out;
}

QPlainTextEdit* make_bare(QWidget* window)
{
    auto* bare = new QPlainTextEdit(window);
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(ui::QcfEditor::DEFAULT_POINT_SIZE);
    bare->setFont(font);
    bare->setLineWrapMode(QPlainTextEdit::NoWrap);
    return bare;
}

// Reading, setting and painting the file in a bare text widget of the editor's size.
QString read_whole(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// The event loop's longest gap while a bare widget of the editor's size takes the file in
// from an event and is painted.
double bare_open_gap(QWidget* bare_window)
{
    QPlainTextEdit* bare = make_bare(bare_window);
    bare->resize(bare_window->size());
    bare->show();
    spin_for(50);
    watchdog->reset();
    QTimer::singleShot(0, bare, [bare] { bare->setPlainText(read_whole(large_file())); });
    spin_for(300);
    const double gap = watchdog->longest_ms();
    delete bare;
    spin_for(100);
    return gap;
}

bool editor_idle(const ui::QcfEditor* editor)
{
    return editor->analysis_is_current() && !editor->highlighter()->is_recolouring();
}

void BM_open_and_colour(benchmark::State& state)
{
    ui::MainWindow window;
    window.set_prompter(std::make_unique<SilentPrompter>());
    window.resize(1300, 850);
    window.show();
    QWidget bare_window;
    bare_window.resize(1000, 800);
    bare_window.show();
    spin_for(200);
    for (auto _ : state) {
        // The bare widget.
        QPlainTextEdit* bare = make_bare(&bare_window);
        bare->resize(bare_window.size());
        bare->show();
        spin_for(50);
        const double bare_cpu0 = process_cpu();
        QElapsedTimer bare_clock;
        bare_clock.start();
        bare->setPlainText(read_whole(large_file()));
        bare->repaint();
        QCoreApplication::processEvents();
        const double bare_ms = double(bare_clock.nsecsElapsed()) / 1e6;
        const double bare_cpu = process_cpu() - bare_cpu0;
        delete bare;
        spin_for(100);

        // The window.
        const double cpu0 = process_cpu();
        const double ui_cpu0 = thread_cpu();
        QElapsedTimer clock;
        clock.start();
        ui::QcfEditor* editor = window.open_path(large_file());
        if (!editor) {
            state.SkipWithError("the file did not open");
            return;
        }
        window.repaint();
        const double open_block_ms = double(clock.nsecsElapsed()) / 1e6;
        // Colouring and the rest run from the event loop now.
        watchdog->reset();
        timing()->longest_ns = 0;
        int analysed = 0;
        const auto counting = QObject::connect(editor, &ui::QcfEditor::analysed, [&analysed] { ++analysed; });
        if (!spin_until([editor] { return editor_idle(editor); }, ANALYSIS_BOUND_MS))
            state.SkipWithError("colouring did not end");
        const double idle_ms = double(clock.nsecsElapsed()) / 1e6;
        // The tree's nodes, read after the text is in, and the re-analysis the text change
        // scheduled.
        if (!spin_until([editor] { return !editor->tree_pending(); }, ANALYSIS_BOUND_MS))
            state.SkipWithError("the tree's nodes did not come");
        const double tree_ms = double(clock.nsecsElapsed()) / 1e6;
        if (!spin_until([&] { return analysed > 0 && editor_idle(editor); }, ANALYSIS_BOUND_MS))
            state.SkipWithError("no re-analysis after opening");
        const double colour_event_ms = watchdog->longest_ms();
        if (qEnvironmentVariableIsSet("BENCH_SAY_WHICH"))
            std::fprintf(stderr, "colouring: %.1f ms, longest %s %.1f ms\n", colour_event_ms,
                         timing()->longest_what.constData(), double(timing()->longest_ns) / 1e6);
        const double ui_cpu = thread_cpu() - ui_cpu0;
        const double cpu = process_cpu() - cpu0;
        QObject::disconnect(counting);
        state.SetIterationTime(idle_ms / 1e3);

        state.counters["open_call_ms"] = open_block_ms;
        state.counters["idle_ms"] = idle_ms;
        state.counters["bare_ms"] = bare_ms;
        state.counters["idle_vs_bare"] = idle_ms / bare_ms;
        state.counters["tree_in_ms"] = tree_ms;
        state.counters["colour_longest_event_ms"] = colour_event_ms;
        state.counters["ui_thread_cpu_s"] = ui_cpu;
        state.counters["process_cpu_s"] = cpu;
        state.counters["bare_cpu_s"] = bare_cpu;

        editor->document()->setModified(false);
        window.close_tab(window.tabs->indexOf(editor));
        spin_for(200);

        // As a person feels it: the longest the event loop went without a turn, the open asked
        // for from an event as a menu command would, beside the bare widget taking the file in
        // from an event of its own and painting it.
        state.counters["bare_gap_ms"] = bare_open_gap(&bare_window);
        watchdog->reset();
        ui::QcfEditor* opened = nullptr;
        QTimer::singleShot(0, &window, [&window, &opened] { opened = window.open_path(large_file()); });
        if (!spin_until([&opened] { return opened && editor_idle(opened) && !opened->tree_pending(); },
                        ANALYSIS_BOUND_MS))
            state.SkipWithError("the file opened from an event did not settle");
        spin_for(300);
        state.counters["open_gap_ms"] = watchdog->longest_ms();
        if (opened) {
            opened->document()->setModified(false);
            window.close_tab(window.tabs->indexOf(opened));
        }
        spin_for(200);
    }
}

void BM_keystrokes(benchmark::State& state)
{
    ui::MainWindow window;
    window.set_prompter(std::make_unique<SilentPrompter>());
    window.resize(1300, 850);
    window.show();
    QWidget bare_window;
    bare_window.resize(1000, 800);
    bare_window.show();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("typed.qcf"));
    QFile::copy(large_file(), path);
    for (auto _ : state) {
        ui::QcfEditor* editor = window.open_path(path);
        QPlainTextEdit* bare = make_bare(&bare_window);
        bare->resize(bare_window.size());
        bare->show();
        bare->setPlainText(read_whole(path));
        for (QPlainTextEdit* e : {static_cast<QPlainTextEdit*>(editor), bare}) {
            QTextCursor middle(e->document()->findBlockByNumber(e->blockCount() / 2));
            middle.movePosition(QTextCursor::EndOfBlock);
            e->setTextCursor(middle);
            e->centerCursor();
        }
        spin_until([editor] { return editor_idle(editor); }, ANALYSIS_BOUND_MS);
        spin_for(300);

        // The editor's work after a key is done once its analysis is current again; the
        // re-analysis is waited for on its signal.
        const auto reanalysed = [editor] {
            return spin_until([editor] { return editor_idle(editor); }, ANALYSIS_BOUND_MS);
        };
        const auto nothing = [] { return true; };

        window.activateWindow();
        editor->setFocus();
        const KeyFigures first = keystroke(editor, reanalysed, state);
        bare->setFocus();
        const KeyFigures bare_first = keystroke(bare, nothing, state);

        window.save_current();
        const KeyFigures saved = keystroke(editor, reanalysed, state);
        {
            QFile f(dir.filePath(QStringLiteral("bare.qcf")));
            if (f.open(QIODevice::WriteOnly))
                f.write(bare->toPlainText().toUtf8());
            bare->document()->setModified(false);
        }
        const KeyFigures bare_saved = keystroke(bare, nothing, state);

        KeyFigures later;
        KeyFigures bare_later;
        for (int i = 0; i < LATER_KEYS; ++i) {
            const KeyFigures k = keystroke(editor, reanalysed, state);
            later.key_ms = std::max(later.key_ms, k.key_ms);
            later.after_ms = std::max(later.after_ms, k.after_ms);
            const KeyFigures b = keystroke(bare, nothing, state);
            bare_later.key_ms = std::max(bare_later.key_ms, b.key_ms);
            bare_later.after_ms = std::max(bare_later.after_ms, b.after_ms);
        }
        state.SetIterationTime(std::max({first.key_ms, saved.key_ms, later.after_ms}) / 1e3);
        state.counters["first_after_open_ms"] = first.key_ms;
        state.counters["first_after_open_bare_ms"] = bare_first.key_ms;
        state.counters["first_after_save_ms"] = saved.key_ms;
        state.counters["first_after_save_bare_ms"] = bare_saved.key_ms;
        state.counters["later_key_ms"] = later.key_ms;
        state.counters["later_watch_ms"] = later.after_ms;
        state.counters["later_watch_bare_ms"] = bare_later.after_ms;
        state.counters["first_watch_ms"] = std::max(first.after_ms, saved.after_ms);

        editor->document()->setModified(false);
        window.close_tab(window.tabs->indexOf(editor));
        delete bare;
        spin_for(200);
    }
}

long rss_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}


// The word Replace All changes across the large file: it stands in the comment rows of every
// phase's header and profile blocks, a few thousand times.
const QString REPLACED_WORD = QStringLiteral("Pattern");
const QString REPLACEMENT_WORD = QStringLiteral("Histogram");

// The window's action of this menu text, its mnemonic's "&" left out on both sides: the
// benchmarks keep finding a command whose mnemonic letter moved.
QAction* menu_action(QWidget& window, const QString& text)
{
    const QString wanted = QString(text).remove(QLatin1Char('&'));
    for (QAction* a : window.findChildren<QAction*>())
        if (QString(a->text()).remove(QLatin1Char('&')) == wanted)
            return a;
    return nullptr;
}

// Replace All of one word across the large file, asked for from the find window's button as
// the user asks for it, beside a bare widget running the same loop in one edit block: the
// time each takes, the event loop's longest gap from the click until the editor is idle
// again (its re-analysis and tree included), and the process's resident memory after it.
void BM_replace_all(benchmark::State& state)
{
    ui::MainWindow window;
    window.set_prompter(std::make_unique<SilentPrompter>());
    window.resize(1300, 850);
    window.show();
    QWidget bare_window;
    bare_window.resize(1000, 800);
    bare_window.show();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("replaced.qcf"));
    QFile::copy(large_file(), path);
    ui::document_find::FindRequest request;
    request.find_text = REPLACED_WORD;
    request.replacement = REPLACEMENT_WORD;
    request.options.match_case = true;
    for (auto _ : state) {
        // The bare widget: the loop alone, from an event.
        QPlainTextEdit* bare = make_bare(&bare_window);
        bare->resize(bare_window.size());
        bare->show();
        bare->setPlainText(read_whole(path));
        spin_for(300);
        watchdog->reset();
        double bare_ms = 0;
        int bare_count = 0;
        QTimer::singleShot(0, bare, [&] {
            QElapsedTimer clock;
            clock.start();
            bare_count = ui::document_find::replace_all(*bare, request).replacements;
            bare_ms = double(clock.nsecsElapsed()) / 1e6;
        });
        spin_until([&] { return bare_count > 0; }, ANALYSIS_BOUND_MS);
        spin_for(300);
        const double bare_gap = watchdog->longest_ms();
        delete bare;
        spin_for(100);

        // The window, through its find window.
        ui::QcfEditor* editor = window.open_path(path);
        if (!editor) {
            state.SkipWithError("the file did not open");
            return;
        }
        spin_until([editor] { return editor_idle(editor) && !editor->tree_pending(); }, ANALYSIS_BOUND_MS);
        QAction* replace = menu_action(window, QStringLiteral("Replace..."));
        if (!replace) {
            state.SkipWithError("no Replace... command");
            return;
        }
        replace->trigger();
        auto* dialog = window.findChild<ui::FindReplaceDialog*>();
        if (!dialog) {
            state.SkipWithError("no find window");
            return;
        }
        dialog->find_edit->setText(REPLACED_WORD);
        dialog->replace_edit->setText(REPLACEMENT_WORD);
        dialog->match_case_box->setChecked(true);
        spin_for(300);
        const long rss_before = rss_kib();
        watchdog->reset();
        timing()->longest_ns = 0;
        double window_ms = 0;
        int analysed = 0;
        const auto counting = QObject::connect(editor, &ui::QcfEditor::analysed, [&analysed] { ++analysed; });
        QTimer::singleShot(0, dialog, [&] {
            QElapsedTimer clock;
            clock.start();
            dialog->replace_all_button->click();
            window_ms = double(clock.nsecsElapsed()) / 1e6;
        });
        if (!spin_until([&] { return analysed > 0 && editor_idle(editor) && !editor->tree_pending(); }, ANALYSIS_BOUND_MS))
            state.SkipWithError("the editor did not settle after Replace All");
        spin_for(300);
        const double gap = watchdog->longest_ms();
        if (qEnvironmentVariableIsSet("BENCH_SAY_WHICH"))
            std::fprintf(stderr, "replace all: %.1f ms, longest %s %.1f ms\n", gap, timing()->longest_what.constData(),
                         double(timing()->longest_ns) / 1e6);
        QObject::disconnect(counting);
        const int count = editor->toPlainText().count(REPLACEMENT_WORD);
        if (count != bare_count)
            state.SkipWithError("the window and the bare widget replaced different counts");
        state.SetIterationTime(window_ms / 1e3);
        state.counters["replacements"] = count;
        state.counters["window_ms"] = window_ms;
        state.counters["bare_ms"] = bare_ms;
        state.counters["window_vs_bare"] = bare_ms > 0 ? window_ms / bare_ms : 0;
        state.counters["gap_ms"] = gap;
        state.counters["bare_gap_ms"] = bare_gap;
        state.counters["gap_beyond_bare_ms"] = gap - bare_gap;
        state.counters["rss_growth_mib"] = double(rss_kib() - rss_before) / 1024.0;
        dialog->close();
        editor->document()->setModified(false);
        window.close_tab(window.tabs->indexOf(editor));
        spin_for(200);
    }
}

// How long the window takes to switch to another tab of eight open copies of the large file,
// each switch asked for from an event and painted by the event loop, beside a bare tab widget of eight bare
// text widgets holding the same text: the median and the longest switch, from the event
// loop's longest gap around each.
constexpr int SWITCH_TABS = 8;
constexpr int SWITCH_ROUNDS = 10;

std::vector<double> switch_gaps(QTabWidget* tabs)
{
    std::vector<double> gaps;
    for (int round = 0; round < SWITCH_ROUNDS; ++round)
        for (int i = 0; i < tabs->count(); ++i) {
            const int next = (tabs->currentIndex() + 1) % tabs->count();
            spin_for(30);
            watchdog->reset();
            // Painted as the event loop paints it, once, after the switch.
            QTimer::singleShot(0, tabs, [tabs, next] { tabs->setCurrentIndex(next); });
            spin_for(40);
            gaps.push_back(watchdog->longest_ms());
        }
    return gaps;
}

double median_of(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_switch_tabs(benchmark::State& state)
{
    QTemporaryDir dir;
    ui::MainWindow window;
    window.set_prompter(std::make_unique<SilentPrompter>());
    window.resize(1300, 850);
    window.show();
    QList<ui::QcfEditor*> editors;
    for (int i = 0; i < SWITCH_TABS; ++i) {
        const QString path = dir.filePath(QStringLiteral("tab_%1.qcf").arg(i));
        QFile::copy(large_file(), path);
        ui::QcfEditor* editor = window.open_path(path);
        if (!editor) {
            state.SkipWithError("a file did not open");
            return;
        }
        editors.append(editor);
        spin_until([editor] { return editor_idle(editor) && !editor->tree_pending(); }, ANALYSIS_BOUND_MS);
    }
    QTabWidget bare_tabs;
    bare_tabs.resize(1000, 800);
    const QString text = read_whole(large_file());
    for (int i = 0; i < SWITCH_TABS; ++i) {
        QPlainTextEdit* bare = make_bare(nullptr);
        bare->setPlainText(text);
        bare_tabs.addTab(bare, QStringLiteral("tab_%1.qcf").arg(i));
    }
    bare_tabs.show();
    // Every tab shown once, as a person who opened them would have.
    switch_gaps(window.tabs);
    switch_gaps(&bare_tabs);
    spin_until([&editors] {
        return std::all_of(editors.begin(), editors.end(), [](ui::QcfEditor* e) { return editor_idle(e) && !e->tree_pending(); });
    }, ANALYSIS_BOUND_MS);
    for (auto _ : state) {
        const std::vector<double> window_gaps = switch_gaps(window.tabs);
        const std::vector<double> bare_gaps = switch_gaps(&bare_tabs);
        const double window_median = median_of(window_gaps);
        const double bare_median = median_of(bare_gaps);
        state.SetIterationTime(window_median / 1e3);
        state.counters["switch_ms"] = window_median;
        state.counters["switch_longest_ms"] = *std::max_element(window_gaps.begin(), window_gaps.end());
        state.counters["switches_over_16ms"] =
            double(std::count_if(window_gaps.begin(), window_gaps.end(), [](double g) { return g > 16; }));
        state.counters["bare_switch_ms"] = bare_median;
        state.counters["bare_switch_longest_ms"] = *std::max_element(bare_gaps.begin(), bare_gaps.end());
        state.counters["switch_vs_bare"] = bare_median > 0 ? window_median / bare_median : 0;
    }
    for (ui::QcfEditor* e : editors)
        e->document()->setModified(false);
}

long status_kib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// How long a memory child waits after typing or a Replace All: the window gives the memory
// it freed back once it has been left alone for a moment.
constexpr int MEMORY_SETTLE_MS = ui::RETURN_FREED_MEMORY_AFTER_MS + 1500;

// Run in a process of its own (the memory a process gave back is not seen in its figure):
// the whole process's resident memory holding the file, coloured, in the window or a bare
// widget; then after keys typed in its middle, then after a Replace All of one word; and its
// peak over all of it, and the peak as it stood once the file was held and once the keys were
// typed (which step made it). Printed in KiB: held, typed, replaced, peak, peak held, peak typed.
int memory_child(const QString& which)
{
    QWidget bare_window;
    ui::MainWindow window;
    window.set_prompter(std::make_unique<SilentPrompter>());
    window.resize(1300, 850);
    bare_window.resize(1000, 800);
    const bool is_bare = which == QLatin1String("bare");
    (is_bare ? static_cast<QWidget&>(bare_window) : window).show();
    spin_for(300);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held.qcf"));
    QFile::copy(large_file(), path);
    QPlainTextEdit* text = nullptr;
    ui::QcfEditor* editor = nullptr;
    int analysed = 0;
    if (is_bare) {
        QPlainTextEdit* bare = make_bare(&bare_window);
        bare->resize(bare_window.size());
        bare->show();
        bare->setPlainText(read_whole(path));
        bare->repaint();
        text = bare;
    } else {
        editor = window.open_path(path);
        if (!editor)
            return 1;
        QObject::connect(editor, &ui::QcfEditor::analysed, [&analysed] { ++analysed; });
        // The tree's nodes, read after the text is in, are held too.
        spin_until([&] { return analysed > 0 && editor_idle(editor) && !editor->tree_pending(); }, ANALYSIS_BOUND_MS);
        window.repaint();
        text = editor;
    }
    const auto settled = [&] {
        if (editor)
            spin_until([&] { return editor_idle(editor) && !editor->tree_pending(); }, ANALYSIS_BOUND_MS);
        spin_for(MEMORY_SETTLE_MS);
    };
    spin_for(500);
    const long held = status_kib("VmRSS:");
    const long held_peak = status_kib("VmHWM:");

    QTextCursor middle(text->document()->findBlockByNumber(text->blockCount() / 2));
    middle.movePosition(QTextCursor::EndOfBlock);
    text->setTextCursor(middle);
    text->centerCursor();
    text->setFocus();
    for (int i = 0; i < LATER_KEYS + 2; ++i) {
        type_key(text);
        spin_for(50);
        if (editor)
            spin_until([&] { return editor_idle(editor); }, ANALYSIS_BOUND_MS);
        spin_for(300);
    }
    settled();
    const long typed = status_kib("VmRSS:");
    const long typed_peak = status_kib("VmHWM:");

    ui::document_find::FindRequest request;
    request.find_text = REPLACED_WORD;
    request.replacement = REPLACEMENT_WORD;
    request.options.match_case = true;
    if (editor) {
        QAction* replace = menu_action(window, QStringLiteral("Replace..."));
        if (!replace)
            return 1;
        replace->trigger();
        auto* dialog = window.findChild<ui::FindReplaceDialog*>();
        if (!dialog)
            return 1;
        dialog->find_edit->setText(REPLACED_WORD);
        dialog->replace_edit->setText(REPLACEMENT_WORD);
        dialog->match_case_box->setChecked(true);
        dialog->replace_all_button->click();
        dialog->close();
    } else {
        ui::document_find::replace_all(*text, request);
    }
    spin_for(50);
    settled();
    const long replaced = status_kib("VmRSS:");
    std::printf("%ld %ld %ld %ld %ld %ld\n", held, typed, replaced, status_kib("VmHWM:"), held_peak, typed_peak);
    std::fflush(stdout);
    if (editor)
        editor->document()->setModified(false);
    return 0;
}

// The window with the large file scrolled to its middle, as an image: what a change to the
// colouring must leave exactly as it was. BENCH_THEME=light or dark: in that theme;
// BENCH_WINDOW=WIDTHxHEIGHT: at that size (at least the window's least size).
int screenshot(const QString& image_path)
{
    ui::MainWindow window;
    window.set_prompter(std::make_unique<SilentPrompter>());
    if (const QString theme_name = qEnvironmentVariable("BENCH_THEME"); !theme_name.isEmpty()) {
        try {
            ui::theme::set_preference(theme_name);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 2;
        }
        ui::theme::refresh();
    }
    const QStringList size = qEnvironmentVariable("BENCH_WINDOW").split(QLatin1Char('x'));
    if (size.size() == 2)
        window.resize(QSize(size[0].toInt(), size[1].toInt()).expandedTo(window.minimumSizeHint()));
    else
        window.resize(1300, 850);
    window.show();
    spin_for(300);
    ui::QcfEditor* editor = window.open_path(large_file());
    if (!editor)
        return 1;
    spin_until([editor] { return editor_idle(editor); }, ANALYSIS_BOUND_MS);
    QTextCursor middle(editor->document()->findBlockByNumber(editor->blockCount() / 2));
    editor->setTextCursor(middle);
    editor->centerCursor();
    spin_until([editor] { return editor_idle(editor); }, ANALYSIS_BOUND_MS);
    spin_for(500);
    return window.grab().save(image_path) ? 0 : 1;
}

// The memory child's figures in MiB: held, typed, replaced, peak, peak held, peak typed.
std::vector<double> child_memory_mib(const QString& which)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-child=") + which, large_file()});
    child.waitForFinished(180000);
    std::vector<double> out;
    for (const QByteArray& kib : child.readAllStandardOutput().trimmed().split(' '))
        out.push_back(kib.toDouble() / 1024.0);
    out.resize(6, 0.0);
    return out;
}

// The whole process's memory, the window against a bare widget holding the same file: held,
// after keys, after Replace All (each once the window has been left alone for a moment), and
// the peak over all of it.
void BM_memory_coloured(benchmark::State& state)
{
    for (auto _ : state) {
        const std::vector<double> editor = child_memory_mib(QStringLiteral("editor"));
        const std::vector<double> bare = child_memory_mib(QStringLiteral("bare"));
        const char* names[] = {"held", "typed", "replaced", "peak", "peak_held", "peak_typed"};
        for (size_t i = 0; i < 6; ++i) {
            state.counters[std::string(names[i]) + "_mib"] = editor[i];
            state.counters[std::string(names[i]) + "_bare_mib"] = bare[i];
            state.counters[std::string(names[i]) + "_vs_bare"] = bare[i] > 0 ? editor[i] / bare[i] : 0;
        }
        state.SetIterationTime(1e-3);
    }
}

// The event loop left to wait for its events, as the program's own does, for `ms`.
void wait_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The interface thread's share of a core (its own time from CLOCK_THREAD_CPUTIME_ID over the
// wall clock, in percent) while the caret blinks and no key is pressed; the watch's own beat
// is stopped meanwhile.
double idle_thread_percent()
{
    watchdog->pause();
    wait_for(500);
    const double cpu0 = thread_cpu();
    QElapsedTimer clock;
    clock.start();
    wait_for(CARET_WATCH_MS);
    const double percent = 100.0 * (thread_cpu() - cpu0) / (double(clock.nsecsElapsed()) / 1e9);
    watchdog->resume();
    return percent;
}

// A small file with one line of 1 MB (argument 0: a codes row of 200,000 tokens "0.00";
// 1: the same as a comment), the caret on that line: the interface thread's share of a core
// while the caret blinks (`ui_idle_pct`), the longest gap of the event loop after a key typed
// on that line until its work is done and for a moment after (`key_gap_ms`), the time the
// open held the interface thread (`open_ms`) and the time until the window was idle with its
// tree whole (`open_idle_ms`); each beside a bare widget holding the same file with its caret
// at the same place (`bare_...`; the bare widget's open is idle once it is painted).
void BM_caret_on_long_line(benchmark::State& state)
{
    const bool comment = state.range(0) == 1;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.qcf"));
    int long_line = 0;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("the file could not be written");
            return;
        }
        f.write(bench::generate_long_line(LONG_LINE_TOKENS, comment, &long_line).join(QLatin1Char('\n')).toUtf8());
    }
    ui::MainWindow window;
    window.set_prompter(std::make_unique<SilentPrompter>());
    window.resize(1300, 850);
    QWidget bare_window;
    bare_window.resize(1000, 800);
    const auto caret_on_line = [long_line](QPlainTextEdit* e) {
        QTextCursor c(e->document()->findBlockByNumber(long_line));
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 3);
        e->setTextCursor(c);
        e->centerCursor();
    };
    for (auto _ : state) {
        // The bare widget: open, caret, idle, key.
        bare_window.show();
        QPlainTextEdit* bare = make_bare(&bare_window);
        bare->resize(bare_window.size());
        bare->show();
        spin_for(100);
        QElapsedTimer bare_clock;
        bare_clock.start();
        bare->setPlainText(read_whole(path));
        bare->repaint();
        QCoreApplication::processEvents();
        const double bare_open_ms = double(bare_clock.nsecsElapsed()) / 1e6;
        caret_on_line(bare);
        bare_window.activateWindow();
        bare->setFocus();
        spin_for(300);
        const double bare_idle = idle_thread_percent();
        const KeyFigures bare_key = keystroke(bare, [] { return true; }, state);
        delete bare;
        bare_window.hide();
        spin_for(200);

        // The window.
        window.show();
        spin_for(200);
        QElapsedTimer clock;
        clock.start();
        ui::QcfEditor* editor = window.open_path(path);
        if (!editor) {
            state.SkipWithError("the file did not open");
            return;
        }
        window.repaint();
        const double open_ms = double(clock.nsecsElapsed()) / 1e6;
        spin_until([editor] { return editor_idle(editor) && !editor->tree_pending(); }, ANALYSIS_BOUND_MS);
        const double open_idle_ms = double(clock.nsecsElapsed()) / 1e6;
        caret_on_line(editor);
        window.activateWindow();
        editor->setFocus();
        spin_until([editor] { return editor_idle(editor); }, ANALYSIS_BOUND_MS);
        spin_for(300);
        const double idle = idle_thread_percent();
        const KeyFigures key = keystroke(
            editor, [editor] { return spin_until([editor] { return editor_idle(editor); }, ANALYSIS_BOUND_MS); },
            state);
        const double after_key_idle = idle_thread_percent();
        editor->document()->setModified(false);
        window.close_tab(window.tabs->indexOf(editor));
        window.hide();
        spin_for(200);

        state.SetIterationTime(std::max(key.key_ms, key.after_ms) / 1e3);
        state.counters["ui_idle_pct"] = idle;
        state.counters["ui_idle_after_key_pct"] = after_key_idle;
        state.counters["bare_ui_idle_pct"] = bare_idle;
        state.counters["key_gap_ms"] = std::max(key.key_ms, key.after_ms);
        state.counters["bare_key_gap_ms"] = std::max(bare_key.key_ms, bare_key.after_ms);
        state.counters["open_ms"] = open_ms;
        state.counters["open_idle_ms"] = open_idle_ms;
        state.counters["bare_open_ms"] = bare_open_ms;
    }
}

// The analysis a re-analysis makes of the lines, and the one token pass it is measured by.
const QStringList& lines_of(int count)
{
    static QStringList small = bench::generate_qcf_of_size(50000);
    static QStringList large = bench::generate_qcf_of_size(500000);
    return count <= 50000 ? small : large;
}

void BM_sections_and_code_map(benchmark::State& state)
{
    const QStringList& lines = lines_of(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::structure::find_sections(lines));
        benchmark::DoNotOptimize(core::codes::build_code_map(lines));
    }
    state.counters["lines"] = double(lines.size());
    state.counters["ns_per_line"] =
        benchmark::Counter(double(lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_token_pass(benchmark::State& state)
{
    const QStringList& lines = lines_of(int(state.range(0)));
    for (auto _ : state) {
        qsizetype tokens = 0;
        for (const QString& line : lines)
            core::text::for_each_token(line, [&tokens](QStringView, qsizetype) { ++tokens; });
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["lines"] = double(lines.size());
}

} // namespace

BENCHMARK(BM_sections_and_code_map)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_token_pass)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_and_colour)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keystrokes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_caret_on_long_line)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memory_coloured)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replace_all)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_switch_tabs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The allocator set up as the program sets it up, for the window and the bare widget alike.
    ui::share_one_allocator_pool();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TimingApplication application(argc, argv);
    // The window stores recent files; keep them away from the user's own settings.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--write-file=")) {
            // The generated file, for measuring it with other tools.
            QFile::copy(large_file(), QString::fromLocal8Bit(argv[i]).section(QLatin1Char('='), 1));
            return 0;
        }
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--screenshot="))
            return screenshot(QString::fromLocal8Bit(argv[i]).section(QLatin1Char('='), 1));
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--memory-child=")) {
            // The parent's file, so that the child measures exactly what the parent does.
            given_file = i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
            return memory_child(QString::fromLocal8Bit(argv[i]).section(QLatin1Char('='), 1));
        }
    Watchdog dog;
    watchdog = &dog;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    watchdog = nullptr;
    return 0;
}
