// Shared readers of the multi-pattern layout's rows, for the sources of module multipattern.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace edit_orvel::core::multipattern::detail {

// The text of a row before its first "!".
QStringView before_bang(QStringView line);
// The words of a "!" header: the left-stripped text without its leading "!" characters.
QStringList header_words(QStringView line);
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

// The values rows under a per-pattern header row.
QList<int> values_rows(const QStringList& lines, int header);
// Every per-pattern header row of the file, in document order.
QList<int> per_pattern_headers(const QStringList& lines);

// The data-file list: its header and the lines of its non-blank entries.
struct DataFileList {
    int header = -1;
    QList<int> entries;
};
std::optional<DataFileList> data_file_list(const QStringList& lines);

// Lines from `at` on replaced: `count` lines taken out and `fresh` put in their place.
QStringList spliced(const QStringList& lines, int at, int count, const QStringList& fresh);

} // namespace edit_orvel::core::multipattern::detail
