// A whole process that starts, opens one file, shows it and quits: the real window, or with
// --bare a bare text widget of the same font, for timing both from outside side by side.
//
//   bench_start [--bare] [--linger=MS] [--wait-timer] [--without-tree] FILE
//
// The window quits once it has been painted, the file analysed and coloured, the structure
// tree whole, and the event loop has nothing left to do; with --without-tree it does not wait
// for the tree; with --linger it stays until MS milliseconds after the start instead (the CPU
// a start, an open and the colouring cost, idle time included). Peak memory is the process's
// own; the event loop's longest gap, the start's own block included, is given with "idle
// after". Before it, each run says when its window was built and when the file was in it and
// the window shown, on the same clock.
#include "ui/main_window.h"
#include "event_loop_watchdog.h"
#include "silent_prompter.h"
#include "ui/panels/structure_tree.h"
#include "ui/process_memory.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"
#include "ui/qcf_highlighter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

using namespace edit_orvel;

namespace {

QString read_whole(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer since_start;
    since_start.start();
    // As the editor's own start does; the bare widget runs as the toolkit leaves it.
    bool bare_run = false;
    for (int i = 1; i < argc; ++i)
        bare_run = bare_run || std::string_view(argv[i]) == "--bare";
    if (!bare_run)
        ui::share_one_allocator_pool();
    QApplication app(argc, argv);
    // The longest time the event loop did not turn, the start's own block included.
    EventLoopWatchdog watchdog;
    QTemporaryDir settings; // recent files stay away from the user's own settings
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    bool bare = false;
    bool wait_timer = false;
    bool without_tree = false;
    qint64 linger_ms = -1;
    QString path;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--bare"))
            bare = true;
        else if (arguments[i] == QLatin1String("--wait-timer"))
            wait_timer = true;
        else if (arguments[i] == QLatin1String("--without-tree"))
            without_tree = true;
        else if (arguments[i].startsWith(QLatin1String("--linger=")))
            linger_ms = arguments[i].section(QLatin1Char('='), 1).toLongLong();
        else
            path = arguments[i];
    }
    if (path.isEmpty()) {
        std::fprintf(stderr, "usage: bench_start [--bare] [--linger=MS] [--wait-timer] [--without-tree] FILE\n");
        return 2;
    }

    std::unique_ptr<QWidget> shown;
    std::function<bool()> idle;
    if (bare) {
        auto window = std::make_unique<QWidget>();
        window->resize(1300, 850);
        auto* edit = new QPlainTextEdit(window.get());
        QFont font(QStringLiteral("Consolas"));
        font.setStyleHint(QFont::Monospace);
        font.setPointSize(ui::QcfEditor::DEFAULT_POINT_SIZE);
        edit->setFont(font);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->resize(window->size());
        const qint64 built = since_start.elapsed();
        edit->setPlainText(read_whole(path));
        window->show();
        std::fprintf(stderr, "built after %lld ms, opened after %lld ms\n", static_cast<long long>(built),
                     static_cast<long long>(since_start.elapsed()));
        idle = [] { return true; };
        shown = std::move(window);
    } else {
        // In the program's own order: the file is read while the window is built and shown,
        // then opened.
        ui::FileReadAhead ahead(path);
        ui::MainWindow::prepare_first_window();
        auto window = std::make_unique<ui::MainWindow>();
        window->set_prompter(std::make_unique<SilentPrompter>());
        window->resize(1300, 850);
        const qint64 built = since_start.elapsed();
        window->show();
        ui::QcfEditor* editor = window->open_path(path, ahead.take(path));
        if (!editor)
            return 1;
        std::fprintf(stderr, "built after %lld ms, opened after %lld ms\n", static_cast<long long>(built),
                     static_cast<long long>(since_start.elapsed()));
        // Analysed: the analysis of the text shown is applied, and nothing is left of it to
        // announce or colour. With --wait-timer the quiet-time pass that the text change
        // scheduled is waited for too; it finds the analysis current and only says so again.
        auto analysed = std::make_shared<int>(0);
        QObject::connect(editor, &ui::QcfEditor::analysed, [analysed] { ++*analysed; });
        // The tree whole: its nodes read for the analysis shown, and no file of it still
        // being read on another thread.
        QPointer<ui::QcfEditor> watched(editor);
        QPointer<ui::StructureTree> tree(window->structure_tree);
        idle = [watched, tree, analysed, wait_timer, without_tree] {
            return watched && (!wait_timer || *analysed > 0) && watched->analysis_is_current() &&
                   !watched->is_reanalysing() && !watched->highlighter()->is_recolouring() &&
                   (without_tree || (tree && !watched->tree_pending() && !tree->reading_elsewhere()));
        };
        shown = std::move(window);
    }

    // Shown: the window has been painted once, for both programs alike.
    struct FirstPaint : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            painted = painted || event->type() == QEvent::Paint;
            return false;
        }
    } first_paint;
    shown->installEventFilter(&first_paint);

    // Polled from a zero timer, which runs only when the event loop has nothing else queued.
    // While the answer is no (the tree read on a pool thread, say), the check is made once a
    // millisecond instead, and the zero timer confirms a yes: a zero timer fired again and
    // again would keep one of the two cores busy with the benchmark itself, beside the work
    // it waits for.
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(0);
    bool reported = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (reported)
            return;
        const bool ready = first_paint.painted && idle();
        if (!ready || poll.interval() != 0) {
            poll.setInterval(ready ? 0 : 1);
            return;
        }
        reported = true;
        std::fprintf(stderr, "idle after %lld ms, longest gap %.1f ms\n", static_cast<long long>(since_start.elapsed()),
                     watchdog.longest_ms());
        if (linger_ms < 0) {
            QCoreApplication::quit();
            return;
        }
        poll.stop();
        QTimer::singleShot(int(std::max<qint64>(0, linger_ms - since_start.elapsed())), [] { QCoreApplication::quit(); });
    });
    poll.start();
    return QApplication::exec();
}
