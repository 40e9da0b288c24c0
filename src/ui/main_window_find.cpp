// The main window's find and replace commands, answering until the find window exists.
#include "ui/main_window.h"

namespace edit_orvel::ui {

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
    _not_implemented(backward ? QStringLiteral("Find Previous") : QStringLiteral("Find Next"));
}

} // namespace edit_orvel::ui
