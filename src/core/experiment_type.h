// A pattern's radiation among the four constant-wavelength Jobs of the classic layout, with
// Cry and the single-crystal calculation trailer kept in step.
#pragma once

#include "core/capability.h"
#include "core/errors.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::experiment_type {

inline constexpr int XRAY = 0;
inline constexpr int NEUTRON_CW = 1;
inline constexpr int XRAY_CALCULATION = 2;
inline constexpr int NEUTRON_CW_CALCULATION = 3;
// The Jobs offered, in order.
inline const QList<int> CHOICES = {XRAY, NEUTRON_CW, XRAY_CALCULATION, NEUTRON_CW_CALCULATION};

// A refused radiation change.
EDIT_ORVEL_REFUSAL(ChangeRefused);
// The retryable refusal: a wavelength is needed that the caller can ask for and pass again.
class NeedsWavelength : public ChangeRefused {
public:
    using ChangeRefused::ChangeRefused;
};

// The label of one of the four Jobs, or nothing.
std::optional<QString> label_for(int job);
// The Job of the classic main row, or nothing.
std::optional<int> read_job(const QStringList& lines);
// Whether the file's Job is one of the four and can be changed.
Capability can_set_radiation(const QStringList& lines);
// The lines with Job set to one of CHOICES (another value throws InvalidRequestError).
// `lambda_value` is the wavelength for a single-crystal calculation trailer, as text; it is
// written as the shortest text of its number. Throws ChangeRefused or NeedsWavelength.
QStringList set_radiation(const QStringList& lines, int job, const std::optional<QString>& lambda_value = std::nullopt);

} // namespace edit_orvel::core::experiment_type
