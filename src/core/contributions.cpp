// Phase contribution rows of the multi-pattern layout.
#include "core/contributions.h"

#include "core/structure.h"
#include "core/text.h"

namespace edit_orvel::core::contributions {

// Finds the row of 0/1 flags that tells which patterns a phase contributes to, and rewrites it
// when a flag or the number of patterns changes. The search over the phase sections yields header
// and values line numbers, through which the edit functions read the flags from the same lines.
// Edits go to a copy and replace lines in place, adding and removing none, so line numbers found
// in the input stay good for the output. A request that fits no row gives the lines back
// unchanged.
const QRegularExpression HEADER_RE = text::line_pattern(QStringLiteral(
    "!\\s*Contributions\\s*\\(\\s*0\\s*/\\s*1\\s*\\)\\s*of this phase to the (\\d+)"));

namespace {

// Whether a line may be a contributions header at all: a cheap look before the pattern.
bool may_be_header(QStringView line)
{
    const QStringView s = text::left_stripped(line);
    if (s.isEmpty() || s[0] != QLatin1Char('!'))
        return false;
    return text::left_stripped(s.mid(1)).startsWith(QLatin1String("contrib"), Qt::CaseInsensitive);
}

// A row is always written whole in one form; its former spacing is not kept.
QString written_row(const QStringList& flags)
{
    return QLatin1Char(' ') + flags.join(QLatin1Char(' '));
}

// The header with only the digits of its count replaced.
QString with_count(const QString& header, qsizetype count)
{
    const QStringView stripped = text::left_stripped(header);
    const auto m = HEADER_RE.match(stripped);
    if (!m.hasMatch())
        return header;
    // The match ran on the stripped view, so its positions lack the leading blanks; adding them
    // back makes them fit the full header. With two blanks before "!Contributions (0/1) of this
    // phase to the 9 patterns", the digit is at 42 in the view and 44 in the line, and a count of
    // 10 replaces that one character.
    const qsizetype offset = header.size() - stripped.size();
    return header.left(offset + m.capturedStart(1)) + QString::number(count)
           + header.mid(offset + m.capturedEnd(1));
}

} // namespace

QStringList Contribution::flags(const QStringList& lines) const
{
    if (values_line < 0 || values_line >= lines.size())
        return {};
    return text::tokens(lines[values_line]);
}

bool Contribution::contributes_to(const QStringList& lines, int pattern_number) const
{
    const QStringList row = flags(lines);
    if (pattern_number < 1 || pattern_number > row.size())
        return false;
    // Flag k sits at index k - 1, and a token other than "0" counts as on, even one that is not
    // "1".
    return row[pattern_number - 1] != OFF;
}

QList<Contribution> find_contributions(const QStringList& lines)
{
    return find_contributions(lines, structure::phase_sections(lines));
}

QList<Contribution> find_contributions(const QStringList& lines, const QList<structure::Section>& phases)
{
    QList<Contribution> out;
    const int last = static_cast<int>(lines.size()) - 1;
    for (int p = 0; p < phases.size(); ++p) {
        const structure::Section& phase = phases[p];
        const int end = std::min(phase.last_line, last - 1); // a header needs a line below it
        for (int i = phase.header_line; i <= end; ++i) {
            if (may_be_header(lines[i]) && text::matches_stripped(HEADER_RE, lines[i])) {
                out.append(Contribution{p + 1, i, i + 1});
                // The first header of a section wins, so a phase has at most one entry.
                break;
            }
        }
    }
    return out;
}

std::optional<Contribution> for_phase(const QStringList& lines, int phase_number)
{
    for (const Contribution& c : find_contributions(lines))
        if (c.phase == phase_number)
            return c;
    return std::nullopt;
}

QStringList set_contribution(const QStringList& lines, int phase_number, int pattern_number, bool on)
{
    const auto row = for_phase(lines, phase_number);
    if (!row)
        return lines;
    QStringList flags = row->flags(lines);
    if (pattern_number < 1 || pattern_number > flags.size())
        return lines;
    flags[pattern_number - 1] = on ? ON : OFF;
    QStringList out = lines;
    out[row->values_line] = written_row(flags);
    return out;
}

QStringList add_pattern(const QStringList& lines, int source_pattern)
{
    QStringList out = lines;
    for (const Contribution& c : find_contributions(lines)) {
        QStringList flags = c.flags(lines);
        const bool within = source_pattern >= 1 && source_pattern <= flags.size();
        flags.append(within ? flags[source_pattern - 1] : ON);
        out[c.values_line] = written_row(flags);
        // The count comes from the new row's length, not from the old header: flags 1 0 with
        // source 2 become 1 0 0, and the header says 3.
        out[c.header_line] = with_count(lines[c.header_line], flags.size());
    }
    return out;
}

QStringList remove_pattern(const QStringList& lines, int pattern_number)
{
    QStringList out = lines;
    for (const Contribution& c : find_contributions(lines)) {
        QStringList flags = c.flags(lines);
        // Rows are judged one by one: for pattern 3, a row of two flags is left alone while a row
        // of three loses its last.
        if (pattern_number < 1 || pattern_number > flags.size())
            continue;
        flags.removeAt(pattern_number - 1);
        out[c.values_line] = written_row(flags);
        out[c.header_line] = with_count(lines[c.header_line], flags.size());
    }
    return out;
}

} // namespace edit_orvel::core::contributions
