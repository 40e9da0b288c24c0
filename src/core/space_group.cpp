// A phase's space-group line: the symbol before its "<--Space group symbol" comment.
#include "core/space_group.h"

#include "core/structure.h"

#include <QRegularExpression>

namespace edit_orvel::core::space_group {

namespace {

// Finds, reads and rewrites the one line of a phase that holds its symbol and the "<--" comment.
// Reading and rewriting both get their line from the same search, then match it again with this
// pattern to split the symbol from the comment, so a line that was found is sure to split. Without
// such a line, reading gives nothing and rewriting returns the list as it came.
const QRegularExpression& line_re()
{
    // Group 1 the symbol, group 2 the comment from "<--" on.
    static const QRegularExpression RE(QStringLiteral("^(.*?)\\s*(<--\\s*Space group symbol.*)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return RE;
}

} // namespace

std::optional<int> find_line(const QStringList& lines, int phase_number)
{
    const QList<structure::Section> phases = structure::phase_sections(lines);
    if (phase_number < 1 || phase_number > phases.size())
        return std::nullopt;
    const structure::Section& s = phases[phase_number - 1];
    for (int i = s.header_line; i <= s.last_line && i < lines.size(); ++i)
        if (lines[i].contains(QLatin1String("<--")) && line_re().match(lines[i]).hasMatch())
            return i;
    return std::nullopt;
}

std::optional<QString> read(const QStringList& lines, int phase_number)
{
    const auto i = find_line(lines, phase_number);
    if (!i)
        return std::nullopt;
    return line_re().match(lines[*i]).captured(1).trimmed();
}

QStringList set_symbol(const QStringList& lines, int phase_number, const QString& symbol)
{
    const auto i = find_line(lines, phase_number);
    if (!i)
        return lines;
    QStringList out = lines;
    const QString comment = line_re().match(lines[*i]).captured(2);
    // leftJustified pads but never cuts: a 7-character symbol gets 18 blanks, while one of 25 or
    // more runs straight into the comment, which the pattern still splits.
    out[*i] = symbol.leftJustified(25) + comment;
    return out;
}

} // namespace edit_orvel::core::space_group
