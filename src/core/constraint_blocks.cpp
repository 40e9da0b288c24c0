// Pieces shared by the two end-of-file constraint blocks: count columns, fields, block spans.
#include "core/constraint_blocks.h"

#include "core/operations.h"
#include "core/text.h"

#include <cmath>

namespace edit_orvel::core::constraint_blocks {

const QRegularExpression PLOT_RANGE_RE = text::line_pattern(QStringLiteral("!\\s*2Th1/TOF1"));

std::optional<CountCell> find_count_cell(const QStringList& lines, const QString& word)
{
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QStringView t = text::trimmed(lines[i]);
        if (!t.startsWith(QLatin1Char('!')))
            continue;
        if (!t.contains(word))
            continue; // cheap reject before splitting every comment of a large file
        const QStringList words = text::header_words(t);
        const int index = int(words.indexOf(word));
        if (index < 0)
            continue;
        // A header whose next line is too short is some other table naming the word:
        // the search goes on rather than reading a value from the wrong row.
        if (text::token_count(text::before_comment(lines[i + 1])) < words.size())
            continue;
        return CountCell{i + 1, index};
    }
    return std::nullopt;
}

std::optional<int> read_count(const QStringList& lines, const QString& word)
{
    const auto cell = find_count_cell(lines, word);
    if (!cell)
        return std::nullopt;
    return text::parse_int(text::token_at(lines[cell->line], cell->token));
}

QStringList write_count(const QStringList& lines, const QString& word, int count)
{
    const auto cell = find_count_cell(lines, word);
    if (!cell)
        return lines;
    QStringList out = lines;
    out[cell->line] = operations::replace_token_in_place(out[cell->line], cell->token, QString::number(count));
    return out;
}

QStringList set_count(const QStringList& lines, const CountColumn& column, int count)
{
    return write_count(lines, column.word, count);
}

std::optional<int> declared_count(const QStringList& lines, const CountColumn& column)
{
    return read_count(lines, column.word);
}

std::optional<int> declared_count_line(const QStringList& lines, const CountColumn& column)
{
    const auto cell = find_count_cell(lines, column.word);
    if (!cell)
        return std::nullopt;
    return cell->line;
}

std::optional<CountMismatch> count_mismatch(const QStringList& lines, const CountColumn& column)
{
    const auto declared = declared_count(lines, column);
    if (!declared)
        return std::nullopt;
    const int actual = column.actual(lines);
    if (*declared == actual)
        return std::nullopt;
    return CountMismatch{*declared, actual};
}

bool ends_rows(QStringView line)
{
    const QStringView s = text::left_stripped(line);
    return s.isEmpty() || s.startsWith(QLatin1Char('!'));
}

QString real_text(double value, int decimals)
{
    if (value == 0.0)
        return QString::number(0.0, 'f', decimals); // never "-0.0000"
    const QString fixed = QString::number(value, 'f', decimals);
    if (text::parse_number(fixed).value_or(0.0) != 0.0)
        return fixed;
    // A small limit or sigma must not turn into zero: the exponent form keeps it in
    // about as many characters as the fixed form would have taken.
    return QString::number(value, 'E', std::max(1, decimals - 1));
}

QString field(const QString& text, int width, bool opens_line)
{
    if (!opens_line && text.size() >= width)
        return QLatin1Char(' ') + text;
    return text.rightJustified(width, QLatin1Char(' '));
}

} // namespace edit_orvel::core::constraint_blocks
