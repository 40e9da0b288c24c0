// A phase's free-text name line, right below the phase's banner.
#include "core/phase_title.h"

#include "core/structure.h"
#include "core/text.h"

namespace edit_orvel::core::phase_title {

std::optional<int> find_line(const QStringList& lines, int phase_number)
{
    const QList<structure::Section> phases = structure::phase_sections(lines);
    if (phase_number < 1 || phase_number > phases.size())
        return std::nullopt;
    const structure::Section& s = phases[phase_number - 1];
    for (int i = s.header_line + 1; i <= s.last_line && i < lines.size(); ++i) {
        const QStringView t = text::trimmed(lines[i]);
        if (!t.isEmpty() && !t.startsWith(QLatin1Char('!')))
            return i;
    }
    return std::nullopt;
}

std::optional<QString> read(const QStringList& lines, int phase_number)
{
    const auto i = find_line(lines, phase_number);
    if (!i)
        return std::nullopt;
    return lines[*i];
}

QStringList set_title(const QStringList& lines, int phase_number, const QString& text)
{
    // A line break would add lines to the phase, and a blank text or a leading "!" would
    // make the next reading take a later line (the phase row, say) for the name.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))
        || text::trimmed(text).isEmpty() || text::trimmed(text).startsWith(QLatin1Char('!')))
        return lines;
    const auto i = find_line(lines, phase_number);
    if (!i)
        return lines;
    QStringList out = lines;
    out[*i] = text;
    return out;
}

} // namespace edit_orvel::core::phase_title
