// The text of a new resolution file written from a control file being refined.
#pragma once

#include "core/errors.h"
#include "core/instrument_parameters.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace edit_orvel::core::irf_writer {

// The control file lacks values the layout needs; `missing` holds their names in layout order.
class MissingFields : public FormatError {
public:
    explicit MissingFields(const QStringList& missing_names)
        : FormatError(QStringLiteral("This .qcf does not carry: %1").arg(missing_names.join(QStringLiteral(", ")))),
          missing(missing_names) {}
    QStringList missing;
};

// The kinds `write` can produce, most useful first (CW7 alone).
QList<const instrument_parameters::ProfileKind*> writable_kinds();

// The resolution file for a pattern (1-based), with the half-widths of the profile block at
// 0-based position `phase`; every value is the control file's token text. Throws MissingFields.
QString write(const QStringList& lines, const instrument_parameters::ProfileKind& kind, int pattern = 1,
              int phase = 0, const QString& title = QString());

} // namespace edit_orvel::core::irf_writer
