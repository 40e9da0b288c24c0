// Rebuilding a classic constant-wavelength pattern (pseudo-Voigt phases) in the time-of-flight shape.
#pragma once

#include "core/capability.h"
#include "core/errors.h"
#include "core/structure.h"

#include <QStringList>

namespace edit_orvel::core::tof_conversion {

// A refused conversion (distinct from the radiation change's refusal).
EDIT_ORVEL_REFUSAL(ChangeRefused);

// Whether the classic file's pattern can become time of flight; the reason when not.
Capability can_convert_to_tof(const QStringList& lines, int pattern = 1);
// The same with the file's phase sections and profile blocks already found (phase_sections
// and find_profile_sections of the same lines): each phase's block is then looked up, not
// searched for over the whole file.
Capability can_convert_to_tof(const QStringList& lines, int pattern, const QList<structure::Section>& phases,
                              const QList<structure::ProfileSection>& profiles);
// The converted lines: instrument values reset to zero, sample values kept, background and
// excluded regions removed, every phase on Npr 9, Job -1 or -3. Throws ChangeRefused.
QStringList convert_to_tof(const QStringList& lines, int pattern = 1);

} // namespace edit_orvel::core::tof_conversion
