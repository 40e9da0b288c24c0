// Which pattern files belong to a control file.
#pragma once

#include <QList>
#include <QString>
#include <utility>

namespace edit_orvel::core::prf_plot {

// (pattern number, path) of every pattern file that exists beside the control file, in
// pattern order: "<stem>.prf" for the classic layout, "<stem>_N.prf" for N = 1 .. NPATT
// for the multi-pattern layout. A multi-pattern file that declares a single pattern has
// "<stem>.prf" or "<stem>_1.prf" as its pattern 1, the newer where both exist. Never fails.
QList<std::pair<int, QString>> prf_files_beside(const QString& qcf_path);

} // namespace edit_orvel::core::prf_plot
