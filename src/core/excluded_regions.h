// Excluded regions of a pattern and their count Nex.
#pragma once

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace edit_orvel::core::excluded_regions {

// Header of a block, tested on the untrimmed line (never indented); group "pattern" holds
// the pattern it names, if any. A header that names no pattern belongs to pattern 1.
extern const QRegularExpression HEADER_RE;
// printf form of the header the editor writes.
inline const QString DEFAULT_HEADER = QStringLiteral("! Excluded regions (LowT  HighT) for Pattern#%3d");
QString default_header(int pattern);

inline constexpr int NEX_CLASSIC_COLUMN = 4;
inline constexpr int NEX_PER_PATTERN_COLUMN = 3;
// The highest pattern looked at when a new block is placed before a later pattern's block.
inline constexpr int LAST_PATTERN_LOOKED_AT = 8;

// One excluded span of the pattern's axis; `line` is -1 for a region not yet in the file.
struct Region {
    int line = -1;
    double low = 0.0;
    double high = 0.0;
    // Both ends count as inside.
    bool contains(double value) const { return low <= value && value <= high; }
    bool operator==(const Region&) const = default;
};

// (header index, last index) of the pattern's first block, ends included.
std::optional<std::pair<int, int>> find_block(const QStringList& lines, int pattern = 1);
QList<Region> read(const QStringList& lines, int pattern = 1);
bool contains(const QList<Region>& regions, double value);

// Every declared Nex as (pattern, Nex) pairs, numbered over the values read.
QList<std::pair<int, int>> declared_nex(const QStringList& lines);
// The pattern-th declaration row (the same row as Nba's), or nothing.
std::optional<int> declaration_row(const QStringList& lines, int pattern = 1);
std::optional<int> declared_count(const QStringList& lines, int pattern = 1);
QStringList set_declared_nex(const QStringList& lines, int nex, int pattern = 1);
// (declared, read) when the pattern declares Nex and it differs from the rows found.
std::optional<std::pair<int, int>> count_mismatch(const QStringList& lines, int pattern = 1);

// One block of the file: the pattern its header names (1 when it names none, 0 when the
// number cannot be read), its header index and its last index, ends included.
struct Block {
    int pattern = 1;
    int header = 0;
    int last = 0;
    bool operator==(const Block&) const = default;
};
// Every block in file order.
QList<Block> find_blocks(const QStringList& lines);

// What the readers above take from the whole file, read once for all of its patterns: a
// file of hundreds of patterns is then read a few times, not a few times per pattern.
struct FileReading {
    QList<Block> blocks;                  // find_blocks of the lines
    QList<std::pair<int, int>> declared;  // declared_nex of the lines
    QList<int> declaration_rows;          // every declaration row, in document order
    QHash<int, qsizetype> first_block;    // pattern -> its first block in `blocks`
    static FileReading of(const QStringList& lines);
};
// read, declaration_row and count_mismatch of the same lines, from their reading.
QList<Region> read(const QStringList& lines, int pattern, const FileReading& file);
std::optional<int> declaration_row(const FileReading& file, int pattern);
std::optional<std::pair<int, int>> count_mismatch(const QStringList& lines, int pattern, const FileReading& file);

// The block's lines (none at all for no regions), rows in the order given.
QStringList format_block(const QList<Region>& regions, int pattern, const std::optional<QString>& header = std::nullopt);
// New lines in which the pattern's block holds exactly `regions` and Nex counts them;
// an empty list removes the block.
QStringList write(const QStringList& lines, int pattern, const QList<Region>& regions);

} // namespace edit_orvel::core::excluded_regions
