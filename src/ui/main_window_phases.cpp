// The main window's phase commands and the profile-matching Irf guard; commands answer until their editors exist.
#include "ui/main_window.h"

#include "core/profile_matching_irf.h"

namespace edit_orvel::ui {

IrfGuardResult guard_profile_matching_phases(const QStringList& lines, const QString& qcf_path)
{
    const auto guarded = core::profile_matching_irf::guard_all_phases(lines, qcf_path);
    IrfGuardResult result{guarded.lines, {}};
    for (const auto& reset : guarded.resets)
        result.resets.append({reset.phase, reset.irf});
    return result;
}

QPair<QStringList, QString> MainWindow::_guard_profile_matching_irf(const QStringList& lines, const QString& path)
{
    const IrfGuardResult result = irf_guard ? irf_guard(lines, path) : no_irf_resets(lines, path);
    if (result.resets.isEmpty())
        return {lines, QString()};
    const auto [phases, count] = reset_phase_list(result.resets);
    const QString note = count == 1
                             ? QStringLiteral(" - phase %1's own Irf was reset to 0: its CODFILn.hkl isn't next to this file").arg(phases)
                             : QStringLiteral(" - phases %1's own Irf were reset to 0: their CODFILn.hkl files aren't next to this file")
                                   .arg(phases);
    return {result.lines, note};
}

void MainWindow::reorder_sections(const QString& document_key, const QString& kind, int from_index, int to_index)
{
    _not_implemented(QStringLiteral("reorder_sections"));
}

void MainWindow::fix_phase_codes(const QString& document_key, int phase_index)
{
    _not_implemented(QStringLiteral("fix_phase_codes"));
}

void MainWindow::duplicate_phase(const QString& document_key, int phase_index)
{
    _not_implemented(QStringLiteral("duplicate_phase"));
}

void MainWindow::delete_phase(const QString& document_key, int phase_index)
{
    _not_implemented(QStringLiteral("delete_phase"));
}

void MainWindow::edit_phase_cell(const QString& document_key, int phase_index, const QString& phase_title)
{
    _not_implemented(QStringLiteral("edit_phase_cell"));
}

void MainWindow::edit_phase_atoms(const QString& document_key, int phase_index, const QString& phase_title)
{
    _not_implemented(QStringLiteral("edit_phase_atoms"));
}

bool MainWindow::include_structure_from_cif(const QString& document_key, int phase_index, const QString& phase_title)
{
    _not_implemented(QStringLiteral("include_structure_from_cif"));
    return false;
}

void MainWindow::convert_phase_to_profile_matching(const QString& document_key, int phase_index)
{
    _not_implemented(QStringLiteral("convert_phase_to_profile_matching"));
}

void MainWindow::convert_phase_to_rietveld(const QString& document_key, int phase_index, const QString& phase_title)
{
    _not_implemented(QStringLiteral("convert_phase_to_rietveld"));
}

void MainWindow::update_atom_count(const QString& document_key, int phase_index)
{
    _not_implemented(QStringLiteral("update_atom_count"));
}

void MainWindow::edit_phase_profile(const QString& document_key, int phase_index, std::optional<int> pattern, const QString& phase_title)
{
    _not_implemented(QStringLiteral("edit_phase_profile"));
}

void MainWindow::edit_phase_commands(const QString& document_key, int phase_index, const QString& phase_title)
{
    _not_implemented(QStringLiteral("edit_phase_commands"));
}

} // namespace edit_orvel::ui
