// View commands of the main window: folding, focus mode and column mode of the current editor.
#include "ui/main_window.h"

#include "ui/qcf_editor.h"

#include <QAction>
#include <QTabWidget>

namespace edit_orvel::ui {

void MainWindow::fold_all()
{
    if (QcfEditor* editor = current_editor())
        editor->fold_all();
}

void MainWindow::unfold_all()
{
    if (QcfEditor* editor = current_editor())
        editor->unfold_all();
}

void MainWindow::toggle_column_mode(bool on)
{
    if (QcfEditor* editor = current_editor())
        editor->column_mode_enabled = on;
    // Without a tab there is nothing to switch: the entry shows no check mark then.
    _sync_column_mode_action();
}

void MainWindow::show_whole_file()
{
    if (QcfEditor* editor = current_editor())
        editor->clear_focus();
    if (show_all_action)
        show_all_action->setEnabled(false);
}

void MainWindow::show_only(const TreeNodeData& node)
{
    QcfEditor* editor = editor_for_key(node.document);
    if (!editor)
        return;
    if (!node.first_line || !node.last_line) {
        _status(QStringLiteral("That item doesn't have a line range to show"), 3000);
        return;
    }
    const int first = *node.first_line;
    const int last = *node.last_line;
    if (QTabWidget* view = _owning_tabs(editor))
        view->setCurrentWidget(editor);
    editor->focus_on(first, last, node.title.value_or(QString()));
    if (show_all_action)
        show_all_action->setEnabled(true);
}

} // namespace edit_orvel::ui
