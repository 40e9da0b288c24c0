// Pieces shared by the two end-of-file constraint blocks: count columns, fields, block spans.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::constraint_blocks {

// Where a constraint block stands: its header line and its last line (0-based, inclusive;
// the header's own index when the block has no rows).
struct BlockSpan {
    int header_line = 0;
    int last_line = 0;
    bool operator==(const BlockSpan&) const = default;
};

// A declared count that disagrees with what is written.
struct CountMismatch {
    int declared = 0;
    int actual = 0;
    bool operator==(const CountMismatch&) const = default;
};

// The plot-range line that closes a control file: "!", optional blanks, "2Th1/TOF1".
extern const QRegularExpression PLOT_RANGE_RE;

// Where a count column's value stands: the 0-based value line and the token index on it.
struct CountCell {
    int line = 0;
    int token = 0;
};

// Finds a count column by its header word (case as written, e.g. "Nre" or "NLI"): the
// first "!" line naming the word whose next line, before any "!", has at least as many
// values as the header has words.
std::optional<CountCell> find_count_cell(const QStringList& lines, const QString& word);
// The count under that column as an integer, or nothing.
std::optional<int> read_count(const QStringList& lines, const QString& word);
// The lines with that count rewritten in place; unchanged without the column.
QStringList write_count(const QStringList& lines, const QString& word, int count);

// The count family a constraint block offers under its own namespace: the column word that
// declares how many entries the block holds, and how many readable entries it has.
struct CountColumn {
    QString word;
    int (*actual)(const QStringList& lines);
};
// How many readable entries a block's own reader finds: the `actual` of its count column.
template <auto read_entries>
int readable_count(const QStringList& lines)
{
    return int(read_entries(lines).size());
}
QStringList set_count(const QStringList& lines, const CountColumn& column, int count);
std::optional<int> declared_count(const QStringList& lines, const CountColumn& column);
// 0-based index of the line that holds the count's value (not its header), or nothing.
std::optional<int> declared_count_line(const QStringList& lines, const CountColumn& column);
// Nothing without the column or when the declared count matches the readable entries.
std::optional<CountMismatch> count_mismatch(const QStringList& lines, const CountColumn& column);

// Whether a line ends a block's rows: empty or blank, or a "!" comment.
bool ends_rows(QStringView line);

// A real number in fixed point with `decimals` decimals; a nonzero value that would print
// as zero in that form is written in exponent form instead, so it is never lost.
QString real_text(double value, int decimals);
// `text` right-aligned in `width` columns. A text that fills its field gets one blank in
// front unless it opens the line, so that two fields never fuse into one token.
QString field(const QString& text, int width, bool opens_line = false);

} // namespace edit_orvel::core::constraint_blocks
