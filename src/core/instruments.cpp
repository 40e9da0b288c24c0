// The table of instrument types.
#include "core/instruments.h"

namespace edit_orvel::core::instruments {

// Looks up instrument types in one fixed table: label, color and uses_irf all go through get,
// while selectable copies out the rows a user can choose.
const QList<InstrumentType>& TYPES()
{
    // Built on the first call and shared by all later ones, so the references handed out here and
    // by get stay valid while the program runs.
    static const QList<InstrumentType> table = {
        {CW, QStringLiteral("Constant wavelength"), QStringLiteral("1F6FB4"), true,
         QStringLiteral("Powder diffraction at a fixed wavelength (X-ray or neutron).")},
        {TOF, QStringLiteral("Time of flight"), QStringLiteral("A6551B"), true,
         QStringLiteral("Neutron time-of-flight powder diffraction.")},
        {SINGLE_CRYSTAL, QStringLiteral("Single crystal"), QStringLiteral("6B3FA0"), false,
         QStringLiteral("Integrated intensities from a single crystal; no resolution file.")},
        {UNKNOWN, QStringLiteral("Not specified"), QStringLiteral("8A8A8A"), false,
         QStringLiteral("No instrument type chosen yet.")},
    };
    return table;
}

const InstrumentType& get(QStringView key)
{
    const auto& table = TYPES();
    for (const InstrumentType& type : table)
        if (type.key == key)
            return type;
    // The fallback is whichever row stands last, so UNKNOWN must stay at the end of the table.
    // Matching is case-sensitive, so "cw" lands here too.
    return table.last();
}

QString label(QStringView key) { return get(key).label; }
QString color(QStringView key) { return get(key).color; }
bool uses_irf(QStringView key) { return get(key).uses_irf; }

QList<InstrumentType> selectable()
{
    QList<InstrumentType> out;
    for (const InstrumentType& type : TYPES())
        if (type.key != UNKNOWN)
            out.append(type);
    return out;
}

} // namespace edit_orvel::core::instruments
