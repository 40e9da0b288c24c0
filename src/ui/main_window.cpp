// The main window's frame: construction, views, documents, tab titles, status labels and closing.
#include "ui/main_window.h"

#include "core/app_version.h"
#include "core/text.h"
#include "ui/background_pool.h"
#include "ui/icons.h"
#include "ui/panels/history_panel.h"
#include "ui/panels/prf_panel.h"
#include "ui/process_memory.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"
#include "ui/widgets/tab_bar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTimer>

namespace edit_orvel::ui {

const QList<QPair<QString, QString>> MainWindow::THEME_CHOICES = {
    {QStringLiteral("system"), QStringLiteral("Match the &system")},
    {QStringLiteral("light"), QStringLiteral("&Light")},
    {QStringLiteral("dark"), QStringLiteral("&Dark")},
};

namespace {

const QString APP_TITLE = QStringLiteral("Edit Orvel - Tessorak QCF Editor");

} // namespace

IrfGuardResult no_irf_resets(const QStringList& lines, const QString& qcf_path)
{
    return IrfGuardResult{lines, {}};
}

QPair<QString, int> reset_phase_list(const QList<QPair<int, int>>& resets)
{
    QList<int> phases;
    for (const auto& reset : resets)
        if (!phases.contains(reset.first))
            phases.append(reset.first);
    QStringList texts;
    for (int phase : phases)
        texts << QString::number(phase);
    return {texts.join(QStringLiteral(", ")), int(phases.size())};
}

void MainWindow::prepare_first_window()
{
    icons::prepare_app_icon();
    // The lookup is made once per process: the window's own call waits for this one's.
    if (const QString root = core::app_version::source_root(); !root.isEmpty())
        run_in_background([root] { core::app_version::short_commit(root); });
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), _prompter(std::make_unique<DialogPrompter>()), _documents([this] { return _all_tab_widgets(); })
{
    // 1. Title, icon and size.
    setWindowTitle(QStringLiteral("%1 %2").arg(APP_TITLE, core::app_version::display_version()));
    setWindowIcon(icons::app_icon());
    resize(1100, 750);

    // 2. Settings and theme. A stored preference the theme refuses (a hand-edited file)
    // falls back to following the desktop rather than stopping the start.
    settings = new QSettings(QStringLiteral("Tessorak"), QStringLiteral("Tessorak Editor"), this);
    try {
        theme::set_preference(settings->value(QStringLiteral("theme/preference"), QStringLiteral("system")).toString());
    } catch (const theme::ThemeError&) {
        theme::set_preference(QStringLiteral("system"));
    }
    theme::apply_view_palette(this);
    theme::on_change(this, [this] { _retheme_window(); });
    _desktop_scheme = theme::system_scheme();
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this, [this] {
        _desktop_scheme = theme::system_scheme();
        _desktop_scheme_changed();
    });
#endif

    // 3. The file watcher.
    file_watcher = new QFileSystemWatcher(this);
    connect(file_watcher, &QFileSystemWatcher::fileChanged, this, &MainWindow::_on_file_changed_on_disk);

    // 5. The views.
    tabs = _make_tab_view();
    _active_tabs = tabs;
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { _track_active_view(now); });
    view_splitter = new QSplitter(Qt::Horizontal, this);
    view_splitter->setChildrenCollapsible(false);
    view_splitter->addWidget(tabs);
    setCentralWidget(view_splitter);

    // 6. The structure tree and its seven signals.
    structure_tree = new StructureTree(this);
    // The editors' re-analysis reads the tree's nodes off the interface thread from now on.
    set_reads_tree_nodes(true);
    connect(structure_tree, &StructureTree::line_selected, this, &MainWindow::goto_line);
    connect(structure_tree, &StructureTree::document_activated, this, &MainWindow::activate_document);
    connect(structure_tree, &StructureTree::reorder_requested, this, &MainWindow::reorder_sections);
    connect(structure_tree, &StructureTree::action_requested, this, &MainWindow::on_tree_action);
    connect(structure_tree, &StructureTree::phase_dropped, this,
            [this](const QString& source, int index, const QString& target, int target_index) {
                copy_phase_between_files(source, index, target, target_index);
            });
    connect(structure_tree, &StructureTree::experiment_dropped, this, &MainWindow::copy_experiment_between_files);
    connect(structure_tree, &StructureTree::experiment_reordered, this, &MainWindow::reorder_experiment);

    // 7. Docks and the window's own stylesheet (the tab look of every view).
    theme::styled(this, [] { return QStringLiteral("QTabBar { qproperty-drawBase: false; }\n") + panel::tab_bar_style() + panel::tooltip_style(); });
    _build_docks();

    // 8 and 9. Run actions, menus and toolbar.
    _build_run_actions();
    _build_menus();
    _build_toolbar();

    // 10. The status bar and its two permanent labels.
    path_label = new QLabel(this);
    path_label->setContentsMargins(0, 0, 12, 0);
    position_label = new QLabel(this);
    position_label->setContentsMargins(0, 0, 6, 0);
    for (QLabel* label : {path_label, position_label})
        theme::styled(label, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.text_dim")).value()); });
    statusBar()->addPermanentWidget(path_label);
    statusBar()->addPermanentWidget(position_label);
    statusBar()->setSizeGripEnabled(false);
    theme::styled(statusBar(), [] {
        return QStringLiteral("QStatusBar { background:%1; color:%2; }\nQStatusBar::item { border:0; }")
            .arg(theme::color(QStringLiteral("view.window")).value(), theme::color(QStringLiteral("panel.text")).value());
    });

    // 11. First fill.
    _update_position_status();
    _update_path_status();
    theme::apply_view_palette(this);
    statusBar()->showMessage(QStringLiteral("Ready"));
}

MainWindow::~MainWindow()
{
    // No refinement or check outlives the window, and none leaves its file half written.
    _end_runs_on_close();
    // The docks die with the window's children, after its members: their destroyed
    // signals must no longer reach the dock bookkeeping, which is gone by then.
    for (QDockWidget* dock : findChildren<QDockWidget*>())
        dock->disconnect(this);
    // The same for the application's signals: the focus leaving the children as they are torn
    // down must not reach a window whose own part is gone.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->disconnect(this);
}

void MainWindow::set_prompter(std::unique_ptr<Prompter> prompter)
{
    if (prompter)
        _prompter = std::move(prompter);
}

// --- Views -------------------------------------------------------------------------------

QTabWidget* MainWindow::_make_tab_view()
{
    auto* view = new DocumentTabs(this);
    view->setDocumentMode(true);
    view->setTabsClosable(true);
    view->setMovable(true);
    view->setAcceptDrops(true);
    view->installEventFilter(this);
    theme::styled(view, [] { return panel::tab_bar_style(); });
    connect(view, &QTabWidget::tabCloseRequested, this, [this, view](int index) { close_tab(index, view); });
    connect(view, &QTabWidget::currentChanged, this, [this, view](int index) { _on_current_tab_changed(view, index); });
    if (auto* documents = qobject_cast<DocumentTabs*>(view))
        connect(documents->italic_bar(), &ItalicTabBar::tab_moved_to_other_bar, this, &MainWindow::_on_tab_moved_to_other_bar);
    return view;
}

void MainWindow::_on_current_tab_changed(QTabWidget* view, int index)
{
    _refresh_tree();
    _refresh_history_panel();
    _refresh_prf_panel();
    _refresh_refinement_summary();
    _sync_column_mode_action();
    if (show_all_action) {
        QcfEditor* editor = current_editor();
        show_all_action->setEnabled(editor && editor->is_focused());
    }
    _sync_strategy_indicator();
    _update_position_status();
    _update_path_status();
    _activate_pending_reload(view, index);
}

void MainWindow::_track_active_view(QWidget* now)
{
    for (QWidget* w = now; w; w = w->parentWidget()) {
        if (w == tabs || (tabs2 && w == tabs2.data())) {
            _active_tabs = static_cast<QTabWidget*>(w);
            return;
        }
    }
}

QList<QTabWidget*> MainWindow::_all_tab_widgets() const
{
    QList<QTabWidget*> out{tabs};
    if (tabs2)
        out << tabs2.data();
    return out;
}

QTabWidget* MainWindow::_owning_tabs(const QcfEditor* editor) const
{
    return _documents.locate(editor).view;
}

void MainWindow::_collapse_empty_view()
{
    if (!tabs2 || (tabs->count() > 0 && tabs2->count() > 0))
        return;
    QTabWidget* doomed = nullptr;
    if (tabs->count() == 0 && tabs2->count() > 0) {
        doomed = tabs;
        tabs = tabs2.data();
    } else {
        doomed = tabs2.data();
    }
    tabs2.clear();
    if (_active_tabs == doomed || !_active_tabs)
        _active_tabs = tabs;
    doomed->hide();
    doomed->setParent(nullptr);
    doomed->deleteLater();
}

// --- Documents ---------------------------------------------------------------------------

QcfEditor* MainWindow::current_editor() const
{
    if (!_active_tabs)
        return nullptr;
    auto* editor = qobject_cast<QcfEditor*>(_active_tabs->currentWidget());
    // A file whose text is still coming in is no document to work on yet.
    return editor && !editor->is_taking_in() ? editor : nullptr;
}

QString MainWindow::document_key(const QcfEditor* editor)
{
    return DocumentRegistry::key_of(editor);
}

QcfEditor* MainWindow::editor_for_key(const QString& key) const
{
    return _documents.find(key);
}

void MainWindow::_replace_text(QcfEditor* editor, const QStringList& lines)
{
    if (editor)
        editor->replace_lines(lines);
}

QString MainWindow::base_title(const QcfEditor* editor)
{
    if (!editor || !editor->path() || editor->path()->isEmpty())
        return QStringLiteral("untitled");
    return QFileInfo(*editor->path()).fileName();
}

QString MainWindow::_tab_title_of(QcfEditor* editor) const
{
    if (QTabWidget* view = _owning_tabs(editor))
        return view->tabText(view->indexOf(editor));
    return base_title(editor);
}

void MainWindow::_update_tab_title(QcfEditor* editor)
{
    QTabWidget* view = _owning_tabs(editor);
    if (!view)
        return;
    const int index = view->indexOf(editor);
    const bool modified = editor->document()->isModified();
    const QString text = base_title(editor) + (_is_gone(editor) ? QStringLiteral(" (gone)") : QString())
                         + (modified ? QStringLiteral("*") : QString());
    if (view->tabText(index) != text)
        view->setTabText(index, text);
    if (auto* bar = qobject_cast<ItalicTabBar*>(view->tabBar()))
        bar->set_italic(index, modified);
}

void MainWindow::_wire_editor(QcfEditor* editor)
{
    connect(editor, &QcfEditor::analysed, this, [this, editor] { _on_editor_analysed(editor); });
    // Every tab's tree nodes read after its text was taken in are shown, the tab current or not.
    connect(editor, &QcfEditor::tree_nodes_read, this, &MainWindow::_refresh_tree);
    connect(editor, &QcfEditor::focus_changed, this, &MainWindow::_on_focus_changed);
    connect(editor->document(), &QTextDocument::modificationChanged, this, [this, editor](bool) { _on_modification_changed(editor); });
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, &MainWindow::_update_position_status);
    connect(editor, &QPlainTextEdit::selectionChanged, this, &MainWindow::_update_position_status);
    connect(editor, &QcfEditor::column_selection_changed, this, &MainWindow::_update_position_status);
    connect(editor, &QcfEditor::files_dropped, this, [this, editor](const QStringList& paths) {
        _open_dropped(_owning_tabs(editor), paths);
    });
}

std::pair<QTabWidget*, int> MainWindow::_add_editor_tab(QcfEditor* editor, const QString& title,
                                                        const QString& tooltip, bool quiet)
{
    QTabWidget* view = _active_tabs ? _active_tabs.data() : tabs;
    const QSignalBlocker blocker(quiet ? view : nullptr);
    const int index = view->addTab(editor, title);
    view->setTabToolTip(index, tooltip);
    view->setCurrentIndex(index);
    return {view, index};
}

void MainWindow::_on_editor_analysed(QcfEditor* editor)
{
    // A background tab's re-analysis leaves the tree alone.
    if (editor == current_editor())
        _refresh_tree();
}

void MainWindow::_on_modification_changed(QcfEditor* editor)
{
    // A slice of a file coming in flags its document for a moment: no edit of the user's.
    if (editor->is_taking_in())
        return;
    _update_tab_title(editor);
    // The flag flips inside the first key press, before the text is analysed again: only the
    // root's title changes now, and the re-analysis that follows rebuilds the tree.
    if (structure_tree)
        if (QTabWidget* view = _owning_tabs(editor))
            structure_tree->set_document_title(document_key(editor), view->tabText(view->indexOf(editor)));
}

QcfEditor* MainWindow::new_file(bool treat_as_qcf)
{
    auto* editor = new QcfEditor();
    editor->treat_as_qcf = treat_as_qcf;
    _wire_editor(editor);
    _add_editor_tab(editor, QStringLiteral("untitled"), QString());
    editor->setFocus();
    return editor;
}

void MainWindow::new_blank_file()
{
    new_file(false);
}

QcfEditor* MainWindow::open_path(const QString& path)
{
    return open_path(path, std::nullopt);
}

QcfEditor* MainWindow::open_path(const QString& path, std::optional<DiskDocument> read)
{
    // Every file-system access uses the absolute form, fixed now: a later change of the
    // working folder (a conversion sets it for its length) cannot point the tab elsewhere.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QElapsedTimer opening;
    opening.start();
    QString error;
    std::optional<DiskDocument> decoded = read ? std::move(read) : read_document(absolute, &error);
    if (!decoded) {
        _prompter->warning(this, QStringLiteral("Could not open file"), QStringLiteral("%1:\n%2").arg(path, error));
        return nullptr;
    }
    if (decoded->holds_nul) {
        // An executable or data file under a control file's name: opening it is harmless,
        // saving it from a text editor is not.
        const QMessageBox::StandardButton answer = _prompter->question(
            this, QStringLiteral("Open binary file"),
            QStringLiteral("%1 holds NUL bytes: it looks like a binary file, not a text file. Saving it from the editor "
                           "may damage it.\n\nOpen it anyway?")
                .arg(QFileInfo(path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return nullptr;
    }
    std::optional<QString> text = std::move(decoded->text);

    auto* editor = new QcfEditor();
    _wire_editor(editor);
    editor->set_path(path, absolute);
    editor->file_format = decoded->format;
    editor->disk_digest = decoded->digest;
    // The editor takes its place, and with it its size, before its text: the toolkit lays
    // every line out again when an editor's width changes, and an empty one has none. The
    // new tab becomes current, and the tab change refreshes the docks once the text is in.
    const auto [view, index] = _add_editor_tab(editor, QFileInfo(path).fileName(), path, true);
    if (_opening_in_slices && _take_in_slices(editor, *text))
        return editor;
    // The guard reads the lines the editor's analysis splits the text into, a large file's
    // on the analysis's thread while the toolkit takes the text in: a large file is not
    // split or read through once more on this thread before it is shown.
    std::optional<IrfGuardResult> guarding;
    const QcfEditor::LinesWork guard = [&guarding, check = irf_guard, &absolute](const QStringList& lines) {
        guarding = check ? check(lines, absolute) : no_irf_resets(lines, absolute);
    };
    editor->setPlainText(std::move(*text), is_qcf_path(path) ? guard : QcfEditor::LinesWork());
    // What was just read is what the disk holds: the tab opens clean, an empty file too
    // (taking in an empty text leaves the document's flag and the tab's title out of step).
    editor->document()->setModified(false);
    _update_tab_title(editor);
    // A reset puts the guarded text in before anything is painted or any dock reads it.
    QString note;
    bool guarded = false;
    if (guarding && !guarding->resets.isEmpty()) {
        note = _take_irf_resets(editor, *guarding);
        guarded = true;
    }
    _on_current_tab_changed(view, index);
    _add_recent_file(absolute);
    _watch(absolute);
    _say_how_it_opened(editor, note, guarded);
    if (opening.nsecsElapsed() > PAINT_AFTER_A_TURN_NS)
        _paint_after_a_turn();
    return editor;
}

void MainWindow::_paint_after_a_turn()
{
    // The window's repaint waits in the queue as an update request, which the loop would
    // take on the same pass as the event that asked for it, before any input or timer: a
    // large file's first paint (its lines coloured, laid out and drawn) then lengthens the
    // open's block by as much again as a frame. The request is taken out and made again from
    // a timer, which comes after whatever else is due. What was marked for repainting stays
    // marked; a repaint asked for meanwhile joins it.
    QWidget* top = window();
    QCoreApplication::removePostedEvents(top, QEvent::UpdateRequest);
    QTimer::singleShot(1, Qt::PreciseTimer, top, [top] {
        QCoreApplication::postEvent(top, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    });
}

void MainWindow::_open_dropped(QTabWidget* view, const QStringList& paths)
{
    if (view)
        _active_tabs = view;
    open_chosen_files(paths);
}

bool MainWindow::close_tab(int index, QTabWidget* view)
{
    if (!view)
        view = tabs;
    auto* editor = qobject_cast<QcfEditor*>(view->widget(index));
    if (!editor)
        return false;
    if (editor->document()->isModified()) {
        const QMessageBox::StandardButton answer =
            _prompter->question(this, QStringLiteral("Unsaved changes"),
                                QStringLiteral("%1 has unsaved changes.\n\nSave before closing?").arg(base_title(editor)),
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Save) {
            view->setCurrentIndex(index);
            _active_tabs = view;
            if (!save_current())
                return false;
        } else if (answer != QMessageBox::Discard) {
            return false; // Cancel, or the box closed without an answer
        }
    }
    const int now = view->indexOf(editor);
    if (now < 0)
        return false;
    view->removeTab(now);
    _pending_external_reload.remove(editor);
    _gone_tabs.remove(editor->serial());
    for (qsizetype i = _reload_questions.size() - 1; i >= 0; --i)
        if (_reload_questions[i].editor == editor)
            _reload_questions.removeAt(i);
    if (editor->absolute_path())
        _unwatch(*editor->absolute_path(), editor);
    _collapse_empty_view();
    _refresh_tree();
    editor->deleteLater();
    return_freed_memory_when_idle();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QList<QPointer<QTabWidget>> views;
    for (QTabWidget* view : _all_tab_widgets())
        views << QPointer<QTabWidget>(view);
    for (const QPointer<QTabWidget>& view : views) {
        if (!view)
            continue;
        for (int i = view->count() - 1; i >= 0; --i) {
            if (!close_tab(i, view)) {
                event->ignore();
                return;
            }
            if (!view)
                break;
        }
    }
    _end_runs_on_close();
    event->accept();
}

// --- Events ------------------------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    _note_side_width(watched, event);
    auto* view = qobject_cast<QTabWidget*>(watched);
    if (view && (view == tabs || view == tabs2.data())) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (local_file_paths(drag->mimeData())) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (const std::optional<QStringList> paths = local_file_paths(drop->mimeData())) {
                drop->acceptProposedAction();
                _open_dropped(view, *paths);
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Resize)
        _give_side_width_back();
    // This Qt reports no colour-scheme change of its own; a switch of the desktop reaches
    // the application as a new palette, which is where the scheme is read from.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        const QString now = theme::system_scheme();
        if (now != _desktop_scheme) {
            _desktop_scheme = now;
            _desktop_scheme_changed();
        }
    }
    return handled;
}

// --- Status bar --------------------------------------------------------------------------

void MainWindow::_status(const QString& text, int ms)
{
    statusBar()->showMessage(text, ms);
}

void MainWindow::_not_implemented(const QString& what)
{
    _status(QStringLiteral("'%1' is not implemented yet").arg(what), 3000);
}

void MainWindow::_update_position_status()
{
    if (!position_label)
        return;
    QcfEditor* editor = current_editor();
    if (!editor) {
        position_label->clear();
        return;
    }
    const QTextCursor cursor = editor->textCursor();
    QString text = QStringLiteral("Ln %1, Col %2").arg(cursor.blockNumber() + 1).arg(cursor.positionInBlock() + 1);
    // A rectangular selection counts its own lines, unless it is a caret on one line.
    const std::optional<core::columns::Block> block = editor->column_block();
    if (block && (block->line_count() > 1 || !block->is_empty())) {
        const int count = block->line_count();
        text += QStringLiteral("   |   %1 line%2 selected").arg(count).arg(core::text::plural(count));
    } else if (cursor.hasSelection()) {
        const QTextDocument* doc = editor->document();
        const int first = doc->findBlock(cursor.selectionStart()).blockNumber();
        const int last = doc->findBlock(cursor.selectionEnd()).blockNumber();
        const int count = last - first + 1;
        text += QStringLiteral("   |   %1 line%2 selected").arg(count).arg(core::text::plural(count));
    }
    position_label->setText(text);
}

void MainWindow::_update_path_status()
{
    if (!path_label)
        return;
    QcfEditor* editor = current_editor();
    if (!editor) {
        path_label->clear();
        path_label->setToolTip(QString());
    } else if (!editor->path() || editor->path()->isEmpty()) {
        path_label->setText(QStringLiteral("(not saved yet)"));
        path_label->setToolTip(QString());
    } else {
        // The folder as it is on disk: a path given relative to the start folder would
        // otherwise show as nothing at all.
        const QFileInfo info(editor->absolute_path().value_or(*editor->path()));
        const QString folder = QDir::toNativeSeparators(info.absolutePath());
        path_label->setText(_is_gone(editor) ? QStringLiteral("%1 (file gone: deleted, renamed or moved)").arg(folder) : folder);
        path_label->setToolTip(QDir::toNativeSeparators(info.absoluteFilePath()));
    }
}

void MainWindow::_on_plot_position(const std::optional<PlotPosition>& position)
{
    if (!position) {
        _update_path_status();
        return;
    }
    path_label->setText(QStringLiteral("X: %1 = %2   |   Y: %3 = %4")
                            .arg(position->x_label)
                            .arg(position->x, 0, 'f', 4)
                            .arg(position->y_label)
                            .arg(position->y, 0, 'f', 4));
    path_label->setToolTip(QString());
}

void MainWindow::_on_focus_changed(bool on, const QString& label)
{
    if (show_all_action)
        show_all_action->setEnabled(on);
    if (on)
        _status(QStringLiteral("Showing only '%1' - the rest of the file is hidden, not deleted. Saving still writes the whole file.")
                    .arg(label),
                8000);
    else
        _status(QStringLiteral("Showing the whole file"), 3000);
}

void MainWindow::_sync_column_mode_action()
{
    if (!column_mode_action)
        return;
    QcfEditor* editor = current_editor();
    column_mode_action->setChecked(editor && editor->column_mode_enabled);
}

} // namespace edit_orvel::ui
