// Right-aligned fixed-width fields that never run into their left neighbour.
#include "core/fixed_fields.h"

namespace edit_orvel::core::fixed_fields {

QString field(const QString& value, int width, bool first)
{
    if (value.size() < width)
        return value.rightJustified(width, QLatin1Char(' '));
    return first ? value : QStringLiteral(" ") + value;
}

QString row(const QStringList& values, int width)
{
    QString out;
    for (qsizetype i = 0; i < values.size(); ++i)
        out += field(values[i], width, i == 0);
    return out;
}

} // namespace edit_orvel::core::fixed_fields
