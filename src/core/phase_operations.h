// Whole-phase operations: moving, renumbering, copying, duplicating and deleting phases,
// fixing a phase's codes, and keeping the declared phase count in step.
#pragma once

#include "core/structure.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::operations {

// Phase-number header: group 1 the part before the number, group 2 the number.
extern const QRegularExpression PHASE_NUMBER_RE;
// The phase number inside a profile-block header: group 1 the part before it, group 2 the number.
extern const QRegularExpression PHASE_NUMBER_IN_PROFILE_HEADER_RE;
// The first line of the file-global blocks after the last phase.
inline const QRegularExpression& TERMINATOR_RE = structure::PHASE_END_RE;
inline const QString NPH_LABEL = QStringLiteral("Nph");

// Every operation takes a 0-based phase index (the position among the phase sections) and
// names the phase by its 1-based number in its messages.

// The lines of a section, from its header line through its last line.
QStringList section_lines(const QStringList& lines, const structure::Section& section);
// The section of `kind` at `section_index` moved to `target_index` (clamped). Throws
// InvalidRequestError when the file has no such section, OutOfRangeError for the index.
QStringList move_section(const QStringList& lines, int section_index, int target_index,
                         const QString& kind = QStringLiteral("phase"));
// Phase headers (and their repeats and profile-block headers) numbered 1, 2, 3 ...
QStringList renumber_phases(const QStringList& lines);
QStringList reorder_phases(const QStringList& lines, int section_index, int target_index, bool renumber = true);
int phase_count(const QStringList& lines);
// Every refinement code inside the phase set to "0.00". Throws OutOfRangeError.
QStringList fix_phase_codes(const QStringList& lines, int phase_index);
// The target with a copy of the source's phase inserted before the target phase at
// `target_index`, or after the last phase (absent, or not below the target's phase count).
// Throws OutOfRangeError.
QStringList copy_phase_into(const QStringList& source_lines, int phase_index, const QStringList& target_lines,
                            std::optional<int> target_index = std::nullopt, bool renumber = true);
// A copy of the phase right after it, codes included (the two are refined together).
QStringList duplicate_phase(const QStringList& lines, int phase_index);
// The file without the phase, renumbered, Nph updated. Throws OutOfRangeError.
QStringList delete_phase(const QStringList& lines, int phase_index);
// Nph set to the number of phase sections.
QStringList update_phase_count(const QStringList& lines);

} // namespace edit_orvel::core::operations
