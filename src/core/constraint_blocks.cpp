// Pieces shared by the two end-of-file constraint blocks: count columns, fields, block spans.
#include "core/constraint_blocks.h"

#include "core/operations.h"
#include "core/text.h"

#include <cmath>

namespace edit_orvel::core::constraint_blocks {

const QRegularExpression PLOT_RANGE_RE = text::line_pattern(QStringLiteral("!\\s*2Th1/TOF1"));

namespace {

// The words of a "!" header: its trimmed text without the leading "!" characters.
QStringList header_words(QStringView trimmed_line)
{
    qsizetype i = 0;
    while (i < trimmed_line.size() && trimmed_line[i] == QLatin1Char('!'))
        ++i;
    return text::tokens(trimmed_line.mid(i));
}

// The part of a values line that comes before any "!" comment.
QStringView before_comment(QStringView line)
{
    const qsizetype bang = line.indexOf(QLatin1Char('!'));
    return bang < 0 ? line : line.left(bang);
}

} // namespace

std::optional<CountCell> find_count_cell(const QStringList& lines, const QString& word)
{
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QStringView t = text::trimmed(lines[i]);
        if (!t.startsWith(QLatin1Char('!')))
            continue;
        if (!t.contains(word))
            continue; // cheap reject before splitting every comment of a large file
        const QStringList words = header_words(t);
        const int index = int(words.indexOf(word));
        if (index < 0)
            continue;
        // A header whose next line is too short is some other table naming the word:
        // the search goes on rather than reading a value from the wrong row.
        if (text::token_count(before_comment(lines[i + 1])) < words.size())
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
