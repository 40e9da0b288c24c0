// The main window's view commands on the current editor: column mode, folding and focus mode.
#include "ui/main_window.h"

#include "ui/qcf_editor.h"

#include <QAction>

namespace edit_orvel::ui {

void MainWindow::toggle_column_mode(bool on)
{
    if (QcfEditor* editor = current_editor())
        editor->column_mode_enabled = on;
    // Without a tab there is nothing to switch: the entry shows no check mark then.
    _sync_column_mode_action();
}

// Folding and focus mode answer until the editor offers them.

void MainWindow::fold_all()
{
    if (current_editor())
        _not_implemented(QStringLiteral("Fold all sections"));
}

void MainWindow::unfold_all()
{
    if (current_editor())
        _not_implemented(QStringLiteral("Unfold all"));
}

void MainWindow::show_only(const TreeNodeData& node)
{
    Q_UNUSED(node);
    _not_implemented(QStringLiteral("Show only this"));
}

void MainWindow::show_whole_file()
{
    if (current_editor())
        _not_implemented(QStringLiteral("Show whole file"));
}

} // namespace edit_orvel::ui
