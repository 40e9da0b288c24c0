// Shared readers of the multi-pattern layout's rows, for the sources of module multipattern.
#pragma once

#include "core/patterns.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace edit_orvel::core::multipattern::detail {

bool starts_with_bang(QStringView line);

// The NPATT line cut into its five pieces.
struct NpattLine {
    int index = -1;
    QString keyword;   // "NPATT" and its whitespace
    QString count;
    QString space;     // the whitespace after the count
    QStringList flags;
    QString rest;
    // The line rebuilt from its pieces, flags joined by single blanks.
    QString rebuilt() const;
};
std::optional<NpattLine> npatt_line(const QStringList& lines);

// The W_PAT line cut into its keyword, the whitespace after it and the weights.
struct WpatLine {
    int index = -1;
    QString keyword;
    QString space;
    QStringList weights;
    QString rebuilt() const;
};
std::optional<WpatLine> wpat_line(const QStringList& lines);

// The values rows under a header row and the data-file list are the patterns module's.
using patterns::values_rows;
// Every per-pattern header row of the file, in document order.
QList<int> per_pattern_headers(const QStringList& lines);

using patterns::data_file_list;
using patterns::DataFileList;

} // namespace edit_orvel::core::multipattern::detail
