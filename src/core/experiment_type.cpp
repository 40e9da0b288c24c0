// Changing a classic pattern's radiation among the four constant-wavelength Jobs.
#include "core/experiment_type.h"

#include "core/operations.h"
#include "core/patterns.h"
#include "core/single_crystal.h"
#include "core/text.h"

namespace edit_orvel::core::experiment_type {

namespace {

using patterns::classic_main_row;

// A missing Job equals neither constant, so an empty optional gives false and the result of
// read_job can be passed in unchecked.
bool is_calculation(std::optional<int> job)
{
    return job == XRAY_CALCULATION || job == NEUTRON_CW_CALCULATION;
}

} // namespace

std::optional<QString> label_for(int job)
{
    switch (job) {
    case XRAY: return QStringLiteral("X-ray");
    case NEUTRON_CW: return QStringLiteral("Neutron (constant wavelength)");
    case XRAY_CALCULATION: return QStringLiteral("X-ray (pattern calculation)");
    case NEUTRON_CW_CALCULATION: return QStringLiteral("Neutron, constant wavelength (pattern calculation)");
    default: return std::nullopt;
    }
}

// Job is read from the row directly below the main header; no header, or a header on the last
// line, gives nothing instead of an out-of-range index.
std::optional<int> read_job(const QStringList& lines)
{
    const int header = classic_main_row(lines);
    if (header < 0 || header + 1 >= lines.size())
        return std::nullopt;
    return text::parse_int(text::token_at(lines[header + 1], patterns::JOB_COLUMN));
}

// An unreadable Job and a readable one outside CHOICES are refused with different reasons; Job 5,
// for example, gets the second, with its number in the text.
Capability can_set_radiation(const QStringList& lines)
{
    const auto job = read_job(lines);
    if (!job)
        return Capability::no(QStringLiteral("This file's layout isn't recognised."));
    if (!CHOICES.contains(*job))
        return Capability::no(QStringLiteral(
            "This pattern's own Job is %1, not one of the four X-ray/Neutron (constant wavelength) values - only "
            "those share the same instrument-line shape, so only they can be changed directly.").arg(*job));
    return Capability::yes();
}

QStringList set_radiation(const QStringList& lines, int job, const std::optional<QString>& lambda_value)
{
    // Tested before the file is looked at, so a bad `job` throws InvalidRequestError even when the
    // layout is not recognised.
    if (!CHOICES.contains(job))
        throw InvalidRequestError(QStringLiteral("Job %1 is not one of the four constant-wavelength values").arg(job));
    const Capability gate = can_set_radiation(lines);
    if (!gate.allowed)
        throw ChangeRefused(gate.reason);
    const auto current = read_job(lines);
    const auto cry = single_crystal::read_cry(lines);
    const bool to_calculation = is_calculation(job);
    const bool was_calculation = is_calculation(current);

    QStringList out = lines;
    // Only crossing between refinement and calculation touches Cry and the trailer. With Cry 1,
    // Job 0 to 3 enters here; Job 0 to 1, or 2 to 3, skips both branches and changes just the Job
    // token.
    if (cry == 1 && !was_calculation && to_calculation) {
        const auto wavelength = lambda_value ? text::parse_number(text::trimmed(*lambda_value)) : std::nullopt;
        // The negated comparison also turns away NaN, along with zero and negative values.
        if (!wavelength || !(*wavelength > 0.0))
            throw NeedsWavelength(QStringLiteral(
                "This single-crystal file has no wavelength on record - it was removed when the file stopped being "
                "powder - so there is nothing to put in the calculation trailer without being given one."));
        // Cry first: set_cry raises rather than leave a trailer under another Cry.
        out = single_crystal::append_calculation_trailer(single_crystal::set_cry(out, 4), *wavelength);
    } else if (cry == 4 && was_calculation && !to_calculation) {
        // The reverse order of the branch above: the trailer goes first, then Cry drops from 4 to
        // 1.
        out = single_crystal::set_cry(single_crystal::remove_calculation_trailer(out), 1);
    }
    // Looked up again in `out`, because the trailer and Cry edits may have shifted the rows.
    const int header = classic_main_row(out);
    out[header + 1] = operations::replace_token_in_place(out[header + 1], patterns::JOB_COLUMN, QString::number(job));
    return out;
}

} // namespace edit_orvel::core::experiment_type
