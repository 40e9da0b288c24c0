// The simulated-annealing control row of a control file.
#pragma once

#include <QRegularExpression>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::simulated_annealing {

// "!T_ini Anneal Accept NumTemps ..." on the trimmed line, any case; more columns may follow.
extern const QRegularExpression SAnn_HEADER_RE;
inline constexpr int NUMTEMPS_COLUMN = 3;

// The number of temperature steps: the fourth value under the first annealing header, cut to
// a whole number toward zero; nothing without the row or a readable value.
std::optional<int> declared_numtemps(const QStringList& lines);

} // namespace edit_orvel::core::simulated_annealing
