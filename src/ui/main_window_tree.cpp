// The dispatch of the structure tree's action keys to the main window's commands.
#include "ui/main_window.h"

namespace edit_orvel::ui {

void MainWindow::on_tree_action(const QString& action_key, const TreeNodeData& node)
{
    // The key-to-command table joins here with the tree's context menus; until then
    // every key is one the dispatch does not know.
    _not_implemented(action_key);
}

} // namespace edit_orvel::ui
