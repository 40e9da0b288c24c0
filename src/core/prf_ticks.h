// Labelling and grouping of reflection rows into ticks, shared by the pattern-file and
// live-snapshot readers.
#pragma once

#include "core/prf.h"

#include <cstdint>
#include <functional>

namespace edit_orvel::core::prf::ticks {

// Sets every reflection's selector kind, labels the reflections and fills phases, bragg,
// bragg_hkl and bragg_types: one entry per identifier of `phase_ids`, or per distinct
// phase number of the reflections (ascending) when there are none.
void label_and_group(PatternData& data, bool superspace, const std::optional<QStringList>& phase_ids);

// What the labels of a set of reflections show beside the indices.
struct LabelForm {
    bool show_wavelength = false; // some reflection is of another wavelength than the first
    bool show_k_index = false;    // two nonzero propagation-vector selectors, no superspace
};
// Sets every reflection's selector kind and the selector it reads as; answers the form
// their labels take.
LabelForm set_selectors(QList<BraggReflection>& reflections, bool superspace);
// The distinct phase numbers of the reflections, ascending, as identifiers.
QStringList phase_numbers(const QList<BraggReflection>& reflections);

// How `group` hands out the labels of a tick that starts with reflection `i` (by index).
struct GroupOptions {
    // A one-label list for a tick that holds reflection `i` alone so far; by default a list
    // of its own. A reader that builds every distinct label once can hand out one shared list
    // per label instead (a tick that gains a second label detaches its copy on the append).
    std::function<QStringList(std::uint32_t i)> alone_label;
};

// Fills phases (`ids`), bragg, bragg_hkl and bragg_types from the reflections labelled
// `labels` (one per reflection): per phase, reflections within 1e-05 of each other's
// position form one tick, in (position, label) order, with the type codes in (position,
// code) order.
void group(PatternData& data, const QStringList& ids, const QStringList& labels, const GroupOptions& options = {});

// Whether any reflection's indices have four or more blank-separated parts.
bool has_superspace_indices(const QList<BraggReflection>& reflections);

} // namespace edit_orvel::core::prf::ticks
