// VARY and FIX command lines: the state they set and the narrow rewrite both scopes share.
#include "core/command_lines.h"

#include "core/text.h"

#include <QSet>

namespace edit_orvel::core::command_lines {

// Reads which keywords a range of lines sets to VARY or FIX, and rewrites such a range to match a
// wanted state. Both directions go through managed_line, which decides whether a line counts at
// all; the rewrite copies lines it rejects unchanged. rewrite_body first filters the existing
// lines, then places the wanted keywords that none of them settled.
const QRegularExpression COMMANDS_RE(QStringLiteral("\\Acommands\\z"), QRegularExpression::CaseInsensitiveOption);
const QRegularExpression END_COMMANDS_RE(QStringLiteral("\\Aend[\\s_]+commands\\z"),
                                         QRegularExpression::CaseInsensitiveOption);
const QRegularExpression BARE_COMMENT_RE(QStringLiteral("\\A!\\s*\\z"));
const QRegularExpression NCY_RE(QStringLiteral("\\A!\\s*NCY\\b"), QRegularExpression::CaseInsensitiveOption);
const QRegularExpression ANY_VERB_RE(QStringLiteral("\\A(?:VARY|FIX)\\b"), QRegularExpression::CaseInsensitiveOption);

bool is_blank(QStringView line)
{
    return text::trimmed(line).isEmpty();
}

std::optional<ManagedLine> managed_line(QStringView line, const QStringList& managed)
{
    const QStringList t = text::tokens(line);
    // Verbs and keywords are case-sensitive: "vary xyz" or "VARY XYZ" is the user's own
    // line and is never rewritten.
    if (t.size() < 2 || (t[0] != VARY && t[0] != FIX))
        return std::nullopt;
    // One token outside the managed list makes the whole line unmanaged: with X and Y managed,
    // "VARY X Z" is left alone.
    for (qsizetype k = 1; k < t.size(); ++k)
        if (!managed.contains(t[k]))
            return std::nullopt;
    return ManagedLine{t[0], t.mid(1)};
}

CommandState read_state(const QStringList& lines, int first, int end, const QStringList& managed)
{
    CommandState state;
    // Seeding with nothing gives every managed keyword an entry, even when no line sets it.
    for (const QString& k : managed)
        state.insert(k, std::nullopt);
    for (int i = std::max(0, first); i < end && i < lines.size(); ++i)
        if (const auto ml = managed_line(lines[i], managed))
            for (const QString& k : ml->keywords)
                state[k] = ml->verb;
    return state;
}

// Unlike in read_state, the range is not clamped: first and end must lie within the lines.
QStringList rewrite_body(const QStringList& lines, int first, int end, const QStringList& managed,
                         const CommandState& state, Placement placement)
{
    auto wants = [&](const QString& keyword, const QString& verb) {
        const auto v = state.value(keyword);
        return v && *v == verb;
    };
    QSet<QString> settled;
    QStringList body;
    // Positions here index body, not lines, because dropped lines shift what follows.
    QMap<QString, qsizetype> last_of_verb;
    qsizetype last_unmanaged = -1;
    for (int i = first; i < end; ++i) {
        const QString& line = lines[i];
        const auto ml = managed_line(line, managed);
        if (!ml) {
            body.append(line);
            // Blank lines and a lone "!" do not prevent a later join.
            if (!is_blank(line) && !BARE_COMMENT_RE.match(text::trimmed(line)).hasMatch())
                last_unmanaged = body.size() - 1;
            continue;
        }
        QStringList kept;
        for (const QString& k : ml->keywords) {
            // Only the first mention under the wanted verb stays. With A wanted as FIX and B as
            // VARY, "VARY A B" becomes "VARY B", and A is placed after the loop unless a FIX line
            // already holds it.
            if (wants(k, ml->verb) && !settled.contains(k)) {
                kept.append(k);
                settled.insert(k);
            }
        }
        if (kept.isEmpty())
            continue; // a managed line left without keywords goes
        // A line that loses nothing keeps its own spacing; otherwise it is rebuilt with single
        // blanks.
        body.append(kept.size() == ml->keywords.size() ? line : ml->verb + QLatin1Char(' ') + kept.join(QLatin1Char(' ')));
        last_of_verb.insert(ml->verb, body.size() - 1);
    }
    // The refinement program applies the lines in order, so a keyword switched on anew
    // goes where nothing after it can cancel it.
    for (const QString& verb : {VARY, FIX}) {
        QStringList added;
        for (const QString& k : managed)
            if (wants(k, verb) && !settled.contains(k))
                added.append(k);
        if (added.isEmpty())
            continue;
        const qsizetype at = last_of_verb.value(verb, -1);
        // Joining edits in place and new lines go at the end, so the position stored for FIX still
        // holds after VARY.
        if (placement == Placement::JoinLastOfVerb && at >= 0 && last_unmanaged < at)
            body[at] = text::right_stripped(body[at]).toString() + QLatin1Char(' ') + added.join(QLatin1Char(' '));
        else
            body.append(verb + QLatin1Char(' ') + added.join(QLatin1Char(' ')));
    }
    return body;
}

} // namespace edit_orvel::core::command_lines
