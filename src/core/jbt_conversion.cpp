// Moving a phase between Rietveld refinement (Jbt 0) and profile matching (Jbt 2).
#include "core/jbt_conversion.h"

#include "core/atoms.h"

#include <optional>

namespace edit_orvel::core::jbt_conversion {

namespace {

std::optional<int> jbt_of(const QStringList& lines, int phase_number)
{
    // Read from the same phase row the writers change: a list of the readable Jbt values
    // would shift every later phase by one when one row cannot be read.
    return atoms::phase_row_value(lines, phase_number, QStringLiteral("Jbt"));
}

// A Jbt that cannot be read is shown as "?".
QString shown(std::optional<int> jbt)
{
    return jbt ? QString::number(*jbt) : QStringLiteral("?");
}

} // namespace

Capability can_convert_to_profile_matching(const QStringList& lines, int phase_number)
{
    const auto jbt = jbt_of(lines, phase_number);
    if (jbt == 0)
        return Capability::yes();
    return Capability::no(QStringLiteral("This phase's own Jbt=%1 isn't Rietveld - only a Jbt=0 phase can move to "
                                         "Profile Matching.")
                              .arg(shown(jbt)));
}

QStringList convert_to_profile_matching(const QStringList& lines, int phase_number)
{
    const QStringList emptied = atoms::replace_atoms(lines, phase_number, {});
    return atoms::set_jbt(emptied, phase_number, 2);
}

Capability can_convert_to_rietveld(const QStringList& lines, int phase_number)
{
    const auto jbt = jbt_of(lines, phase_number);
    if (jbt == 2)
        return Capability::yes();
    return Capability::no(QStringLiteral("This phase's own Jbt=%1 isn't Profile Matching - only a Jbt=2 phase can "
                                         "move to Rietveld.")
                              .arg(shown(jbt)));
}

QStringList convert_to_rietveld(const QStringList& lines, int phase_number)
{
    return atoms::set_jbt(atoms::ensure_atom_header(lines, phase_number), phase_number, 0);
}

} // namespace edit_orvel::core::jbt_conversion
