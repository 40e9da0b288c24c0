// The main window's refinement-run commands; each answers until the runner and the history exist.
#include "ui/main_window.h"

namespace edit_orvel::ui {

void MainWindow::_refresh_refinement_summary()
{
    // Nothing to re-point while no summary window exists.
}

void MainWindow::refine_current()
{
    _not_implemented(QStringLiteral("Run Tessorak"));
}

void MainWindow::sequential_refinement()
{
    _not_implemented(QStringLiteral("Sequential refinement"));
}

void MainWindow::edit_refinement_strategy()
{
    _not_implemented(QStringLiteral("Strategy"));
}

void MainWindow::kill_stray_tsk9()
{
    _not_implemented(QStringLiteral("Kill tsk9"));
}

void MainWindow::_check_current_file()
{
    _not_implemented(QStringLiteral("Check this file"));
}

void MainWindow::_show_refinement_summary()
{
    _not_implemented(QStringLiteral("Refinement summary"));
}

} // namespace edit_orvel::ui
