// The main window's docks and the side panels kept in step with the current document.
#include "ui/main_window.h"

#include "core/history.h"
#include "core/text.h"
#include "ui/panels/history_panel.h"
#include "ui/panels/prf_panel.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QAction>
#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextBlock>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <functional>

namespace edit_orvel::ui {

namespace {

// The editor's text as lines: the last analysis's own when it was made from this very
// text, which spares a copy and a split of a large file on every refresh.
QStringList current_lines(const QcfEditor* editor)
{
    return editor->current_lines();
}

// Runs `dress` once, when the widget it watches is first shown, before anything of it is
// painted, and goes.
class DressOnFirstShow : public QObject {
public:
    DressOnFirstShow(QObject* parent, std::function<void()> dress) : QObject(parent), dress_(std::move(dress)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && dress_) {
            watched->removeEventFilter(this);
            const std::function<void()> dress = std::move(dress_);
            dress_ = nullptr;
            deleteLater();
            dress();
        }
        return false;
    }

private:
    std::function<void()> dress_;
};

} // namespace

void MainWindow::_build_docks()
{
    // The row of buttons of minimised docks, first among the permanent status widgets.
    _minimized_row = new QWidget(this);
    auto* row = new QHBoxLayout(_minimized_row);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(4);
    _minimized_row->hide();
    statusBar()->addPermanentWidget(_minimized_row);

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);

    const auto make_dock = [this](const QString& title, const QString& object_name, QWidget* content) {
        auto* dock = new QDockWidget(title, this);
        dock->setObjectName(object_name);
        // Dressed before it takes its content: the dock shows the content, which polishes it
        // with every stylesheet above it, and a sheet given afterwards would polish it again.
        theme::styled(dock, [] { return panel::dock_style(); });
        if (content)
            dock->setWidget(content);
        return dock;
    };

    tree_dock = make_dock(QStringLiteral("STRUCTURE"), QStringLiteral("structure_dock"), structure_tree);
    addDockWidget(Qt::LeftDockWidgetArea, tree_dock);
    _fit_with_minimize_button(tree_dock, QStringLiteral("STRUCTURE"));

    history_panel = new HistoryPanel(this);
    connect(history_panel, &HistoryPanel::entry_activated, this, &MainWindow::load_history_entry);
    connect(history_panel, &HistoryPanel::status_message, this, [this](const QString& text) { _status(text, 4000); });
    history_panel->set_prompter_source([this] { return _prompter.get(); });
    history_dock = make_dock(QStringLiteral("REFINEMENT HISTORY"), QStringLiteral("history_dock"), history_panel);
    addDockWidget(Qt::LeftDockWidgetArea, history_dock);
    _fit_with_minimize_button(history_dock, QStringLiteral("REFINEMENT HISTORY"));
    splitDockWidget(tree_dock, history_dock, Qt::Vertical);
    resizeDocks({tree_dock, history_dock}, {70, 30}, Qt::Vertical);
    const int width = history_panel->sizeHint().width();
    resizeDocks({tree_dock, history_dock}, {width, width}, Qt::Horizontal);
    _side_width = width;
    tree_dock->installEventFilter(this);

    prf_panel = new PrfPanel(this);
    connect(prf_panel, &PrfPanel::cursor_position_changed, this, &MainWindow::_on_plot_position);
    connect(prf_panel, &PrfPanel::settings_requested, this, &MainWindow::open_prf_settings);
    connect(prf_panel, &PrfPanel::background_requested, this, &MainWindow::edit_background_points);
    connect(prf_panel, &PrfPanel::excluded_regions_requested, this, &MainWindow::edit_excluded_regions_graphically);
    // The pattern dock starts hidden: its plot is put into it, and its title bar made, the
    // first time it is shown, not while the window is built.
    prf_panel->hide();
    prf_dock = make_dock(QStringLiteral("PATTERN"), QStringLiteral("prf_dock"), nullptr);
    addDockWidget(Qt::BottomDockWidgetArea, prf_dock);
    prf_dock->installEventFilter(new DressOnFirstShow(prf_dock, [this] {
        prf_dock->setWidget(prf_panel);
        _fit_with_minimize_button(prf_dock, QStringLiteral("PATTERN"));
    }));

    // The bottom dock spans only the width between the side areas.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    // Hidden before its visibility is followed, so this first hide is not a dismissal.
    prf_dock->hide();
    prf_dock->toggleViewAction()->setEnabled(false);
    connect(prf_dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // A hidden or minimised window hides its docks too; only the user's own closing
        // and showing of the dock count.
        if (_changing_prf_dock || !isVisible() || isMinimized())
            return;
        _prf_dismissed = !visible;
    });
}

void MainWindow::_note_side_width(QObject* watched, QEvent* event)
{
    // Only a drag of the docks' edge sets the width; the window's own resizing and the
    // width given back below move it without a button held.
    if (watched != tree_dock || event->type() != QEvent::Resize || tree_dock->isFloating() || !tree_dock->isVisible()
        || !(QGuiApplication::mouseButtons() & Qt::LeftButton) || width() != _side_window_width)
        return;
    _side_width = tree_dock->width();
}

void MainWindow::_give_side_width_back()
{
    const bool wider = width() > _side_window_width;
    _side_window_width = width();
    if (!wider || !tree_dock || tree_dock->isFloating() || !tree_dock->isVisible()
        || dockWidgetArea(tree_dock) != Qt::LeftDockWidgetArea || tree_dock->width() >= _side_width)
        return;
    // The layout gives the editor its least width first, so asking for the whole is safe.
    resizeDocks({tree_dock}, {_side_width}, Qt::Horizontal);
}

void MainWindow::_fit_with_minimize_button(QDockWidget* dock, const QString& title)
{
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetFloatable);
    QPointer<QDockWidget> weak(dock);
    auto* bar = panel::dock_title_bar(
        title, [this, weak, title] { if (weak) _minimize_dock(weak, title); },
        [this, weak] { if (weak) _toggle_maximize_dock(weak); }, [weak] { if (weak) weak->close(); },
        [this, weak] { if (weak) _toggle_float_dock(weak); });
    dock->setTitleBarWidget(bar);
    connect(dock, &QDockWidget::visibilityChanged, this, [this, weak](bool visible) {
        if (visible && weak)
            _clear_minimized_tab(weak);
    });
    connect(dock->toggleViewAction(), &QAction::toggled, this, [weak](bool on) {
        if (on && weak)
            weak->raise();
    });
    connect(dock, &QObject::destroyed, this, [this, dock] { _maximized_docks.remove(dock); });
}

void MainWindow::_minimize_dock(QDockWidget* dock, const QString& title)
{
    if (_minimized_docks.contains(dock))
        return;
    dock->hide();
    QPushButton* button = panel::flat_button(title, std::nullopt, std::nullopt, _minimized_row);
    button->setToolTip(QStringLiteral("Show %1").arg(title));
    QPointer<QDockWidget> weak(dock);
    connect(button, &QPushButton::clicked, this, [this, weak] {
        if (weak)
            _restore_dock(weak);
    });
    _minimized_row->layout()->addWidget(button);
    _minimized_docks.insert(dock, button);
    _minimized_row->show();
}

void MainWindow::_restore_dock(QDockWidget* dock)
{
    _clear_minimized_tab(dock);
    dock->show();
    dock->raise();
}

void MainWindow::_clear_minimized_tab(QDockWidget* dock)
{
    QPushButton* button = _minimized_docks.take(dock);
    if (!button)
        return;
    _minimized_row->layout()->removeWidget(button);
    button->hide();
    button->deleteLater();
    _minimized_row->setVisible(!_minimized_docks.isEmpty());
}

void MainWindow::_toggle_maximize_dock(QDockWidget* dock)
{
    auto* bar = qobject_cast<panel::DockTitleBar*>(dock->titleBarWidget());
    if (_maximized_docks.contains(dock)) {
        const auto [was_floating, geometry] = _maximized_docks.take(dock);
        if (was_floating)
            dock->setGeometry(geometry);
        else
            dock->setFloating(false);
        panel::set_dock_maximized_icon(bar, false);
        return;
    }
    _maximized_docks.insert(dock, {dock->isFloating(), dock->geometry()});
    if (!dock->isFloating())
        dock->setFloating(true);
    panel::set_dock_maximized_icon(bar, true);
    QPointer<QDockWidget> weak(dock);
    // One turn later the floating dock has reached its screen.
    QTimer::singleShot(0, this, [this, weak] {
        if (!weak)
            return;
        QScreen* screen = weak->screen() ? weak->screen() : this->screen();
        if (screen)
            weak->setGeometry(screen->availableGeometry());
    });
}

void MainWindow::_toggle_float_dock(QDockWidget* dock)
{
    if (_maximized_docks.remove(dock) > 0)
        panel::set_dock_maximized_icon(qobject_cast<panel::DockTitleBar*>(dock->titleBarWidget()), false);
    dock->setFloating(!dock->isFloating());
}

void MainWindow::_set_prf_dock_visible(bool visible)
{
    _changing_prf_dock = true;
    prf_dock->setVisible(visible);
    _changing_prf_dock = false;
}

void MainWindow::_refresh_tree()
{
    if (!structure_tree)
        return;
    QList<DocumentEntry> documents;
    for (const OpenDocument& doc : _documents.all()) {
        const bool is_qcf = doc.editor->path() ? is_qcf_path(doc.editor->path()) : doc.editor->treat_as_qcf;
        DocumentEntry entry{document_key(doc.editor), doc.view->tabText(doc.index), current_lines(doc.editor), is_qcf,
                            std::nullopt};
        if (const std::optional<QString> path = doc.editor->absolute_path())
            entry.folder = QFileInfo(*path).absolutePath();
        // The sections the re-analysis found for this very text are taken as they are.
        // The sections and the tree's nodes the re-analysis made for this very text are taken
        // as they are: the reading ran off the interface thread.
        if (doc.editor->tree_pending()) {
            // The editor reads them after its analysis and announces them when they are in.
            entry.pending = true;
        } else if (doc.editor->analysis_is_current()) {
            entry.sections = doc.editor->analysis().sections;
            entry.nodes = doc.editor->analysis().tree_plans;
            entry.walk = doc.editor->analysis().tree_walk;
        }
        documents << entry;
    }
    QcfEditor* current = current_editor();
    structure_tree->rebuild(documents, current ? std::optional<QString>(document_key(current)) : std::nullopt);
    _constraint_editors_document_changed();
}

void MainWindow::_refresh_history_panel()
{
    if (!history_panel)
        return;
    QcfEditor* editor = current_editor();
    history_panel->set_document(editor ? editor->absolute_path() : std::nullopt);
}

void MainWindow::_refresh_prf_panel()
{
    if (!prf_panel)
        return;
    QcfEditor* editor = current_editor();
    const bool has = editor ? prf_panel->update_for(editor->absolute_path(), current_lines(editor))
                            : prf_panel->update_for(std::nullopt, std::nullopt);
    if (!has) {
        _set_prf_dock_visible(false);
    } else if (!_prf_dismissed) {
        _set_prf_dock_visible(true);
        if (!_prf_sized) {
            resizeDocks({prf_dock}, {std::max(240, height() / 3)}, Qt::Vertical);
            _prf_sized = true;
        }
    }
    prf_dock->toggleViewAction()->setEnabled(has);
}

void MainWindow::show_pattern_for(const QString& path)
{
    QcfEditor* editor = current_editor();
    if (!editor || editor->absolute_path() != QFileInfo(path).absoluteFilePath())
        return;
    prf_panel->set_path(std::nullopt);
    if (!prf_panel->update_for(editor->absolute_path(), std::nullopt))
        return;
    if (_minimized_docks.contains(prf_dock))
        return;
    _prf_dismissed = false;
    _set_prf_dock_visible(true);
    prf_dock->toggleViewAction()->setEnabled(true);
}

void MainWindow::load_history_entry(const QString& qcf_path, int number)
{
    std::optional<core::history::Entry> state;
    for (const core::history::Entry& entry : core::history::entries(qcf_path))
        if (entry.number == number)
            state = entry;
    if (!state)
        return;
    const QList<QcfEditor*> on_file = _documents.on_file(QFileInfo(qcf_path).absoluteFilePath());
    QcfEditor* editor = on_file.isEmpty() ? nullptr : on_file.first();
    if (!editor)
        editor = open_path(qcf_path);
    if (!editor)
        return;
    QString error;
    const std::optional<QString> archived = read_document_file(state->path, &error);
    if (!archived) {
        _prompter->warning(this, QStringLiteral("Could not load archived state"), QStringLiteral("%1:\n%2").arg(state->path, error));
        return;
    }
    QTabWidget* view = _owning_tabs(editor);
    if (!view)
        return;
    view->setCurrentWidget(editor);

    // Unsaved edits are offered for saving first; whatever the answer, loading is one undo
    // step, so the text the tab held comes back with Undo.
    if (editor->document()->isModified()) {
        QPointer<QcfEditor> weak(editor);
        const QMessageBox::StandardButton answer = _prompter->question(
            this, QStringLiteral("Unsaved changes"),
            QStringLiteral("%1 has unsaved changes.\n\nSave them before loading archived state %2?").arg(base_title(editor)).arg(number),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (!weak || !_owning_tabs(weak))
            return;
        if (answer == QMessageBox::Save) {
            if (!_write(editor, *editor->path()))
                return;
        } else if (answer != QMessageBox::Discard) {
            return; // Cancel, or the box closed without an answer
        }
    }

    // Equal lines change nothing, the modified flag included; other lines make the tab
    // modified, as any edit does.
    _replace_text(editor, core::text::split_lines(*archived));
    _update_tab_title(editor);
    _refresh_tree();

    if (editor == current_editor()) {
        // The dock shows this state's own pattern, not the working file's.
        const bool shown = prf_panel->show_prf(state->prf_path);
        if (shown) {
            _prf_dismissed = false;
            _set_prf_dock_visible(true);
        } else {
            _set_prf_dock_visible(false);
        }
        prf_dock->toggleViewAction()->setEnabled(shown);
    }
    _status(QStringLiteral("Loaded state %1 of %2").arg(number).arg(QFileInfo(qcf_path).fileName()), 4000);
}


void MainWindow::activate_document(const QString& key)
{
    QcfEditor* editor = editor_for_key(key);
    QTabWidget* view = _owning_tabs(editor);
    if (!view)
        return;
    view->setCurrentWidget(editor);
    _active_tabs = view;
    editor->setFocus();
}

void MainWindow::goto_line(const QString& key, int line)
{
    QcfEditor* editor = editor_for_key(key);
    QTabWidget* view = _owning_tabs(editor);
    if (!view)
        return;
    view->setCurrentWidget(editor);
    const QTextBlock block = editor->document()->findBlockByNumber(line);
    if (line < 0 || !block.isValid())
        return;
    QTextCursor cursor(block);
    editor->setTextCursor(cursor);
    editor->centerCursor();
    _active_tabs = view;
    editor->setFocus();
}

} // namespace edit_orvel::ui
