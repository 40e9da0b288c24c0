// Right-aligned fixed-width fields that never run into their left neighbour.
#pragma once

#include <QString>
#include <QStringList>

namespace edit_orvel::core::fixed_fields {

// `value` right-aligned in `width` characters. A value that fills or overflows its field
// gets one blank in front of it unless it opens the row, so two values never fuse and the
// row reads back as the same tokens.
QString field(const QString& value, int width, bool first);

// The values one after the other, each in a field of `width` characters (see `field`).
QString row(const QStringList& values, int width);

} // namespace edit_orvel::core::fixed_fields
