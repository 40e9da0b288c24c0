// Rectangular (column) edits over a file's lines: extract, delete, blank, insert, paste.
#include "core/columns.h"

#include "core/text.h"

#include <algorithm>

namespace edit_orvel::core::columns {

Block::Block(int line_a, int column_a, int line_b, int column_b)
    : first_line(std::min(line_a, line_b)),
      first_column(std::min(column_a, column_b)),
      last_line(std::max(line_a, line_b)),
      last_column(std::max(column_a, column_b))
{
}

QList<int> Block::lines() const
{
    QList<int> out;
    for (int i = first_line; i <= last_line; ++i)
        out.append(i);
    return out;
}

QString Block::to_string() const
{
    return QStringLiteral("<Block lines %1-%2 cols %3-%4>")
        .arg(first_line)
        .arg(last_line)
        .arg(first_column)
        .arg(last_column);
}

namespace {

// Line indices are 0-based. A block may reach past either end of the file; the edits skip such
// rows and never add lines for them.
bool exists(const QStringList& lines, int i)
{
    return i >= 0 && i < lines.size();
}

QString padded_to(const QString& line, int column)
{
    if (line.size() >= column)
        return line;
    return line + QString(column - line.size(), QLatin1Char(' '));
}

} // namespace

QStringList extract(const QStringList& lines, const Block& block)
{
    QStringList out;
    for (int i = block.first_line; i <= block.last_line; ++i) {
        if (!exists(lines, i))
            continue;
        const QString& line = lines[i];
        // A line that ends before the block still yields an empty row, so later rows keep their
        // place; only rows outside the file yield none.
        if (line.size() <= block.first_column)
            out.append(QString());
        else
            out.append(line.mid(block.first_column, block.width()));
    }
    return out;
}

QStringList delete_block(const QStringList& lines, const Block& block)
{
    QStringList out = lines;
    for (int i = block.first_line; i <= block.last_line; ++i) {
        if (!exists(out, i) || out[i].size() <= block.first_column)
            continue;
        out[i].remove(block.first_column, block.width());
    }
    return out;
}

QStringList blank(const QStringList& lines, const Block& block)
{
    QStringList out = lines;
    for (int i = block.first_line; i <= block.last_line; ++i) {
        if (!exists(out, i) || out[i].size() <= block.first_column)
            continue;
        // Stopping at the line's end keeps blanking from lengthening it: columns 4-10 of a
        // 7-character line clear 4, 5 and 6. last_column itself is not cleared.
        const qsizetype end = std::min<qsizetype>(block.last_column, out[i].size());
        for (qsizetype c = block.first_column; c < end; ++c)
            out[i][c] = QLatin1Char(' ');
    }
    return out;
}

QStringList insert(const QStringList& lines, const Block& block, const QString& text)
{
    QStringList out = lines;
    for (int i = block.first_line; i <= block.last_line; ++i) {
        if (!exists(out, i))
            continue;
        // Short lines are filled with spaces so the text lands in the same column on each row;
        // this padding stays even when the text is empty.
        out[i] = padded_to(out[i], block.first_column);
        out[i].insert(block.first_column, text);
    }
    return out;
}

QStringList replace(const QStringList& lines, const Block& block, const QString& text)
{
    // The same block serves both steps because insert uses only its line range and first column,
    // which the deletion leaves valid.
    return insert(delete_block(lines, block), block, text);
}

QStringList paste(const QStringList& lines, const Block& block, const QStringList& pasted_lines)
{
    // Also keeps the modulo below from dividing by zero.
    if (pasted_lines.isEmpty())
        return lines;
    QStringList out = block.is_empty() ? lines : delete_block(lines, block);
    for (int i = block.first_line; i <= block.last_line; ++i) {
        if (!exists(out, i))
            continue;
        const int k = i - block.first_line;
        out[i] = padded_to(out[i], block.first_column);
        // Pasted rows repeat down the block: two rows over five lines go in as 0, 1, 0, 1, 0. Rows
        // beyond the block's height are not used.
        out[i].insert(block.first_column, pasted_lines[k % pasted_lines.size()]);
    }
    return out;
}

TextReplacement replace_text_in_block(const QStringList& lines, const Block& block, const QString& old_text,
                                      const QString& new_text)
{
    TextReplacement result{lines, 0};
    // An empty search text would match without moving `from` forward, so the loop below would
    // never end.
    if (old_text.isEmpty())
        return result;
    for (int i = block.first_line; i <= block.last_line; ++i) {
        if (!exists(result.lines, i) || result.lines[i].size() <= block.first_column)
            continue;
        QString& line = result.lines[i];
        // Searching only this slice leaves out matches that straddle a block edge.
        const QString inside = line.mid(block.first_column, block.width());
        QString rewritten;
        int found = 0;
        qsizetype from = 0;
        // The search resumes after the match in the untouched slice, so inserted text is never
        // searched again; "aa" in "aaa" counts once.
        for (qsizetype p = inside.indexOf(old_text); p >= 0; p = inside.indexOf(old_text, from)) {
            rewritten += QStringView(inside).mid(from, p - from);
            rewritten += new_text;
            from = p + old_text.size();
            ++found;
        }
        if (found == 0)
            continue;
        rewritten += QStringView(inside).mid(from);
        // The slice's real size is used because the line may end inside the block. Text to the
        // right shifts when the lengths differ.
        line.replace(block.first_column, inside.size(), rewritten);
        result.count += found;
    }
    return result;
}

QStringList clipboard_lines(const QString& text)
{
    // No rows at all, which paste treats as nothing to do.
    if (text.isEmpty())
        return {};
    QStringList out = edit_orvel::core::text::split_any_line_end(text);
    // Text copied as whole lines ends with a line break; the nothing after it is no line,
    // else every other pasted row would be empty.
    if (out.size() > 1 && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace edit_orvel::core::columns
