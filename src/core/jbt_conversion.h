// Moving a phase between Rietveld refinement (Jbt 0) and profile matching (Jbt 2).
#pragma once

#include "core/capability.h"

#include <QStringList>

namespace edit_orvel::core::jbt_conversion {

// Phases are numbered by phase rows, from 1.
Capability can_convert_to_profile_matching(const QStringList& lines, int phase_number);
// Every atom removed (Nat 0, the atom header kept), then Jbt 2. Throws the atoms module's
// UnsupportedPhaseError for a phase whose Jbt is not 0; ask can_convert_... first.
QStringList convert_to_profile_matching(const QStringList& lines, int phase_number);
Capability can_convert_to_rietveld(const QStringList& lines, int phase_number);
// An atom header inserted when the phase has none, then Jbt 0; nothing else changes.
QStringList convert_to_rietveld(const QStringList& lines, int phase_number);

} // namespace edit_orvel::core::jbt_conversion
