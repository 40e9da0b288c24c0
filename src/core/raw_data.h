// Raw intensity data files, read by the Ins value that names their format, for drawing
// the observed curve of a pattern not yet refined.
#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace edit_orvel::core::raw_data {

// Every refusal of a read: an Ins value not read here, or a file that does not hold what
// its format requires (an unreadable file included).
EDIT_ORVEL_REFUSAL(UnsupportedFormat);

struct RawPattern {
    QList<double> x;
    QList<double> y;
    QList<double> sigma;
    int ins = 0;
    QString title;  // trimmed; empty when the format has none
    bool operator==(const RawPattern&) const = default;
};

// The Ins values read here.
inline const QList<int> SUPPORTED = {0, 1, 3, 6, 8, 10, 12, 14};

// A label for any Ins value ("Unknown (Ins=5)" outside the table).
QString describe(int ins);

// Reads a file in the format of `ins`. `bank` (1-based) picks the BANK section of Ins 12
// and 14 files; `tof` is true for a time-of-flight pattern (Ins 12's STD and ESD data).
RawPattern read(const QString& path, int ins, int bank = 1, bool tof = false);
RawPattern read_bytes(const QByteArray& bytes, int ins, int bank = 1, bool tof = false);

} // namespace edit_orvel::core::raw_data
