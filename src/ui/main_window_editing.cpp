// The main window's folding, focus-mode and find/replace commands, answering until the editor offers them.
#include "ui/main_window.h"

#include "ui/qcf_editor.h"

namespace edit_orvel::ui {

// Hands each command's label to _not_implemented and touches no document text itself; folding all,
// unfolding all and showing the whole file do so only with a current editor, and otherwise return
// silently.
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
    // The node has no effect on the result, and no current editor is needed here.
    Q_UNUSED(node);
    _not_implemented(QStringLiteral("Show only this"));
}

void MainWindow::show_whole_file()
{
    if (current_editor())
        _not_implemented(QStringLiteral("Show whole file"));
}

void MainWindow::_open_find_dialog()
{
    _not_implemented(QStringLiteral("Find"));
}

void MainWindow::_open_replace_dialog()
{
    _not_implemented(QStringLiteral("Replace"));
}

void MainWindow::_find_next_or_open(bool backward)
{
    // The direction only picks the label: true gives "Find Previous", false "Find Next".
    _not_implemented(backward ? QStringLiteral("Find Previous") : QStringLiteral("Find Next"));
}

} // namespace edit_orvel::ui
