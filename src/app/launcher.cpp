// The embedding entry: one editor window per process, dressed against the host's stylesheet.
#include "app/launcher.h"

#include "ui/main_window.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QTabWidget>

#include <stdexcept>

namespace edit_orvel::launcher {

namespace theme = ui::theme;

namespace {

// What the launcher keeps about the window of the process.
struct Guest {
    QPointer<ui::MainWindow> window;
    theme::StyleBuilder own_rules;        // the window's own stylesheet builder, taken once
    QList<QPointer<QObject>> owners;      // whose destruction closes the window
};

Guest& guest()
{
    static Guest state;
    return state;
}

QString resolved(const QString& path, const QString& workdir)
{
    QString joined = path;
    if (!workdir.isEmpty() && QDir::isRelativePath(path))
        joined = QDir(workdir).filePath(path);
    return QFileInfo(joined).absoluteFilePath();
}

// Whether two absolute paths name the same file as the platform compares names.
bool same_file(const QString& a, const QString& b)
{
#ifdef Q_OS_WIN
    return QDir::cleanPath(QDir::fromNativeSeparators(a)).compare(QDir::cleanPath(QDir::fromNativeSeparators(b)), Qt::CaseInsensitive) == 0;
#else
    return QDir::cleanPath(a) == QDir::cleanPath(b);
#endif
}

void dress(Guest& state)
{
    ui::MainWindow* window = state.window;
    if (!state.own_rules) {
        state.own_rules = theme::style_builder(window);
        if (!state.own_rules) {
            const QString present = window->styleSheet();
            state.own_rules = [present] { return present; };
        }
    }
    theme::styled(window, [own = state.own_rules] {
        const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        // The guest rules first and the window's own last, so that where both speak the editor wins.
        return theme::guest_stylesheet(app ? app->styleSheet() : QString()) + QLatin1Char('\n') + own();
    });
}

void tie_to(Guest& state, QWidget* owner)
{
    if (!owner)
        return;
    for (const QPointer<QObject>& known : state.owners)
        if (known.data() == owner)
            return;
    QPointer<ui::MainWindow> window = state.window;
    // Queued: the owner's destruction is the host's teardown, and the unsaved-work question
    // must not run its own event loop in the middle of it.
    QObject::connect(owner, &QObject::destroyed, window, [window] {
        if (window)
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    });
    state.owners << QPointer<QObject>(owner);
}

void open_or_raise(ui::MainWindow* window, const QString& path)
{
    for (const ui::OpenDocument& doc : window->documents().all()) {
        const ui::QcfEditor* editor = doc.editor;
        if (!editor || !editor->path() || editor->path()->isEmpty())
            continue;
        const QString open = editor->absolute_path().value_or(QFileInfo(*editor->path()).absoluteFilePath());
        if (same_file(open, path)) {
            window->activate_document(ui::MainWindow::document_key(editor));
            return;
        }
    }
    window->open_path(path);
}

} // namespace

ui::MainWindow* launch_editor(QWidget* parent, const QStringList& paths, const QString& workdir)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("launch_editor() runs inside an existing Qt application; to start the editor on its own, "
                                 "use edit_orvel.app.main()");
    Guest& state = guest();
    if (!state.window) {
        state = Guest{};
        state.window = new ui::MainWindow(nullptr);
        ui::panel::fit_into_screen(state.window);
    }
    ui::MainWindow* window = state.window;
    dress(state);
    tie_to(state, parent);
    for (const QString& path : paths)
        open_or_raise(window, resolved(path, workdir));
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace edit_orvel::launcher
