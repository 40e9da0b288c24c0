// The simulated-annealing control row of a control file.
#include "core/simulated_annealing.h"

#include "core/text.h"

namespace edit_orvel::core::simulated_annealing {

// The closing lookahead demands a blank or the line's end after NumTemps, so "NumTemps2" does not
// match.
const QRegularExpression SAnn_HEADER_RE(QStringLiteral("^![ \\t]*T_ini[ \\t]+Anneal[ \\t]+Accept[ \\t]+NumTemps(?![^ \\t])"),
                                        QRegularExpression::CaseInsensitiveOption);

std::optional<int> declared_numtemps(const QStringList& lines)
{
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!SAnn_HEADER_RE.match(text::trimmed(lines[i])).hasMatch())
            continue;
        // The first header with a line below it decides: a missing or unreadable value there gives
        // nothing, and no later header is tried.
        const QStringView value = text::token_at(lines[i + 1], NUMTEMPS_COLUMN);
        if (value.isEmpty())
            return std::nullopt;
        return text::truncated_int(value);
    }
    return std::nullopt;
}

} // namespace edit_orvel::core::simulated_annealing
