// Labelling and grouping of reflection rows into ticks, shared by the pattern-file and
// live-snapshot readers.
#pragma once

#include "core/prf.h"

namespace edit_orvel::core::prf::ticks {

// Sets every reflection's selector kind, labels the reflections and fills phases, bragg,
// bragg_hkl and bragg_types: one entry per identifier of `phase_ids`, or per distinct
// phase number of the reflections (ascending) when there are none.
void label_and_group(PatternData& data, bool superspace, const std::optional<QStringList>& phase_ids);

// Whether any reflection's indices have four or more blank-separated parts.
bool has_superspace_indices(const QList<BraggReflection>& reflections);

} // namespace edit_orvel::core::prf::ticks
