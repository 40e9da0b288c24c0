// Live snapshots: the pattern files the refinement program rewrites after every cycle,
// read into the pattern record. A snapshot still being written fails cleanly.
#pragma once

#include "core/prf.h"

#include <QRegularExpression>

namespace edit_orvel::core::plt {

using prf::PatternFormatError;

// "_", digits and ".plt" at the end of a file name.
extern const QRegularExpression FILENAME_RE;
// "OBS-CALC Pattern # <pattern> at CYCLE: <cycle>" anywhere in a line.
extern const QRegularExpression HEADER_RE;
// "REFLECTION LIST" at the start of a trimmed line.
extern const QRegularExpression REFLECTION_LIST_RE;
// A whole reflection row: position, phase, (indices), selector, wavelength index.
extern const QRegularExpression REFLECTION_ROW_RE;
// The single-crystal caption, "Sin(Theta)/Lambda".
extern const QRegularExpression MONO_HEADER_RE;

// The pattern number in a file name ending "_07.plt" (7), or nothing.
std::optional<int> pattern_number(const QString& path);

// The record of one snapshot (kind "powder" or "mono"); fails with PatternFormatError or
// file_bytes::FileError.
prf::PatternData parse_plt(const QString& path);
prf::PatternData parse_plt_bytes(const QByteArray& bytes);

namespace detail {
// The same reader with the bulk numeric pass over the data block turned off, so that the
// row-by-row path can be compared with it.
prf::PatternData parse_plt_bytes(const QByteArray& bytes, bool bulk);
} // namespace detail

} // namespace edit_orvel::core::plt
