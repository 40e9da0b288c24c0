// The main window's pattern and instrument commands; each answers until its editors exist.
#include "ui/main_window.h"

namespace edit_orvel::ui {

void MainWindow::copy_phase_between_files(const QString& source_key, int phase_index, const QString& target_key,
                                          std::optional<int> target_index)
{
    _not_implemented(QStringLiteral("copy_phase_between_files"));
}

void MainWindow::copy_experiment_between_files(const QString& source_key, int pattern_number, const QString& target_key)
{
    _not_implemented(QStringLiteral("copy_experiment_between_files"));
}

void MainWindow::reorder_experiment(const QString& document_key, int from_number, int to_number)
{
    _not_implemented(QStringLiteral("reorder_experiment"));
}

void MainWindow::toggle_contribution(const QString& document_key, int phase_number, int pattern_number, bool on)
{
    _not_implemented(QStringLiteral("toggle_contribution"));
}

void MainWindow::edit_pattern_weights(const QString& document_key)
{
    _not_implemented(QStringLiteral("edit_pattern_weights"));
}

void MainWindow::remove_experiment(const QString& document_key, int pattern_number)
{
    _not_implemented(QStringLiteral("remove_experiment"));
}

void MainWindow::duplicate_experiment(const QString& document_key, int pattern_number)
{
    _not_implemented(QStringLiteral("duplicate_experiment"));
}

void MainWindow::edit_global_commands(const QString& document_key, int pattern_number)
{
    _not_implemented(QStringLiteral("edit_global_commands"));
}

void MainWindow::set_data_file_for(const QString& document_key, int pattern)
{
    _not_implemented(QStringLiteral("set_data_file_for"));
}

void MainWindow::edit_instrument_parameters(const QString& document_key, int pattern)
{
    _not_implemented(QStringLiteral("edit_instrument_parameters"));
}

void MainWindow::load_irf_for(const QString& document_key, int pattern)
{
    _not_implemented(QStringLiteral("load_irf_for"));
}

void MainWindow::choose_irf_from_library(const QString& document_key, int pattern)
{
    _not_implemented(QStringLiteral("choose_irf_from_library"));
}

void MainWindow::save_irf_from(const QString& document_key, int pattern)
{
    _not_implemented(QStringLiteral("save_irf_from"));
}

void MainWindow::change_radiation(const QString& document_key, int pattern)
{
    _not_implemented(QStringLiteral("change_radiation"));
}

void MainWindow::convert_to_single_crystal(const QString& document_key, int pattern)
{
    _not_implemented(QStringLiteral("convert_to_single_crystal"));
}

void MainWindow::convert_to_tof(const QString& document_key, int pattern)
{
    _not_implemented(QStringLiteral("convert_to_tof"));
}

void MainWindow::edit_background(const QString& document_key, int pattern, const QString& kind)
{
    _not_implemented(QStringLiteral("edit_background"));
}

void MainWindow::update_background_count(const QString& document_key, int pattern)
{
    _not_implemented(QStringLiteral("update_background_count"));
}

void MainWindow::change_background_type(const QString& document_key, int pattern)
{
    _not_implemented(QStringLiteral("change_background_type"));
}

void MainWindow::import_background_points(const QString& document_key, int pattern)
{
    _not_implemented(QStringLiteral("import_background_points"));
}

void MainWindow::set_background_codes(const QString& document_key, int pattern, const QString& kind, bool refine)
{
    _not_implemented(QStringLiteral("set_background_codes"));
}

void MainWindow::edit_excluded_regions(const QString& document_key, int pattern, bool start_new)
{
    _not_implemented(QStringLiteral("edit_excluded_regions"));
}

void MainWindow::update_excluded_count(const QString& document_key, int pattern)
{
    _not_implemented(QStringLiteral("update_excluded_count"));
}

} // namespace edit_orvel::ui
