// Rectangular (column) edits over a file's lines: extract, delete, blank, insert, paste.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace edit_orvel::core::columns {

// A rectangle of lines and character columns, all 0-based. The column range is half-open:
// the block covers columns first_column up to but not including last_column, on lines
// first_line to last_line inclusive. A column may lie beyond the end of a short line.
struct Block {
    int first_line = 0;
    int first_column = 0;
    int last_line = 0;
    int last_column = 0;

    Block() = default;
    // Built from two corners (line, column) given in any order; normalised.
    Block(int line_a, int column_a, int line_b, int column_b);

    // Zero width: a column caret spanning lines.
    bool is_empty() const { return first_column == last_column; }
    int line_count() const { return last_line - first_line + 1; }
    int width() const { return last_column - first_column; }
    QList<int> lines() const;
    QString to_string() const;
    bool operator==(const Block&) const = default;
};

// Every operation takes the lines and a block and returns new lines; block lines outside
// the list are skipped.

// The block's text, one entry per existing block line, cut off at each line's end.
QStringList extract(const QStringList& lines, const Block& block);
// Removes the block's characters; the rest of each line shifts left.
QStringList delete_block(const QStringList& lines, const Block& block);
// Turns the block's characters into blanks; nothing moves and no line grows.
QStringList blank(const QStringList& lines, const Block& block);
// Inserts `text` at the first column of every block line, padding short lines with blanks.
QStringList insert(const QStringList& lines, const Block& block, const QString& text);
// delete_block, then insert of `text` at the first column.
QStringList replace(const QStringList& lines, const Block& block, const QString& text);
// Pastes `pasted_lines` down the block: block line k gets pasted line k modulo their count;
// a block with width is deleted first. Nothing to paste gives the lines back unchanged.
QStringList paste(const QStringList& lines, const Block& block, const QStringList& pasted_lines);

struct TextReplacement {
    QStringList lines;
    int count = 0;
};
// Replaces every occurrence of `old_text` inside the block's columns of each line.
TextReplacement replace_text_in_block(const QStringList& lines, const Block& block, const QString& old_text,
                                      const QString& new_text);

// The lines of a clipboard text for pasting as a column: split at CR LF, CR and LF alike;
// the empty remainder after a final line break is not a line of its own.
QStringList clipboard_lines(const QString& text);

} // namespace edit_orvel::core::columns
