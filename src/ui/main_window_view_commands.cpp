// The main window's view commands that act on the current editor's display.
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

} // namespace edit_orvel::ui
