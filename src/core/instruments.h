// The table of instrument types: the one label and colour every view shows for a kind.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace edit_orvel::core::instruments {

inline const QString CW = QStringLiteral("CW");
inline const QString TOF = QStringLiteral("TOF");
inline const QString SINGLE_CRYSTAL = QStringLiteral("SingleCrystal");
inline const QString UNKNOWN = QStringLiteral("Unknown");

// One kind of instrument a pattern can be measured on.
struct InstrumentType {
    QString key;
    QString label;
    QString color;         // six hexadecimal digits without "#"
    bool uses_irf = false; // whether a resolution file applies
    QString description;
    bool operator==(const InstrumentType&) const = default;
};

// The ordered table: CW, TOF, SingleCrystal, Unknown.
const QList<InstrumentType>& TYPES();

// The row of `key`; the "Unknown" row for any other key.
const InstrumentType& get(QStringView key);
QString label(QStringView key);
QString color(QStringView key);
bool uses_irf(QStringView key);
// Every type but "Unknown", in table order.
QList<InstrumentType> selectable();

} // namespace edit_orvel::core::instruments
