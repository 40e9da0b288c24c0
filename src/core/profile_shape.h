// A phase's peak-profile function (Npr) for constant-wavelength patterns and which of the
// peak-shape columns it uses.
#pragma once

#include "core/capability.h"
#include "core/profile_parameters.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::profile_shape {

// Npr to its label, 0 to 13.
const QMap<int, QString>& NPR_LABELS();
// The Npr values offered and edited here.
inline const QList<int> SAFE_NPR_VALUES = {0, 1, 2, 3, 5, 6, 7, 12};
inline const QList<int> NPR_USES_SHAPE1 = {4, 5, 6, 12};
inline const QList<int> NPR_USES_X = {4, 5, 6, 7, 12};
inline const QList<int> NPR_USES_Y = {4, 6, 7};

QList<std::pair<int, QString>> npr_choices();
// Shape1 (if used), U, V, W, X (if used), Y (if used), GauSiz, LorSiz, and S_L, D_L for 7.
QStringList shape_field_names(int npr);
Capability shape_editable(const QStringList& lines, const profile_parameters::ProfileRow& scale_row);
// The Npr written, and the orientation row widened by S_L and D_L on entering 7 or
// narrowed on leaving it.
QStringList set_npr(const QStringList& lines, const profile_parameters::ProfileRow& scale_row,
                    const std::optional<profile_parameters::ProfileRow>& orientation_row, int npr);

} // namespace edit_orvel::core::profile_shape
