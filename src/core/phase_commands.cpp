// A phase's refinement commands: the VARY and FIX lines between "Commands" and "End_Commands".
#include "core/phase_commands.h"

#include "core/errors.h"
#include "core/structure.h"
#include "core/text.h"

namespace edit_orvel::core::phase_commands {

using namespace command_lines;

// read_state, unmanaged_lines and set_commands all pass this one list on, so the three agree on
// which body lines are managed.
const QStringList MANAGED_GROUPS{
    QStringLiteral("scale"), QStringLiteral("bov"), QStringLiteral("cell"), QStringLiteral("xyz"),
    QStringLiteral("b"),     QStringLiteral("uu"),  QStringLiteral("vv"),   QStringLiteral("ww"),
    QStringLiteral("xx"),    QStringLiteral("yy"),  QStringLiteral("gsz"),  QStringLiteral("mxmymz"),
    QStringLiteral("McosMsin"),
};

// Holds the same keywords as MANAGED_GROUPS, and nothing ties the two together: a keyword added to
// one needs an entry in the other. A QMap iterates by key, so the display order has to come from
// MANAGED_GROUPS.
const QMap<QString, QString> GROUP_LABELS{
    {QStringLiteral("scale"), QStringLiteral("Scale factor")},
    {QStringLiteral("bov"), QStringLiteral("Overall B factor")},
    {QStringLiteral("cell"), QStringLiteral("Cell parameters")},
    {QStringLiteral("xyz"), QStringLiteral("Coordinates, all atoms")},
    {QStringLiteral("b"), QStringLiteral("Displacement parameters, all atoms")},
    {QStringLiteral("uu"), QStringLiteral("U - Caglioti, Gaussian strain")},
    {QStringLiteral("vv"), QStringLiteral("V - Caglioti")},
    {QStringLiteral("ww"), QStringLiteral("W - Caglioti")},
    {QStringLiteral("xx"), QStringLiteral("X - Lorentzian strain")},
    {QStringLiteral("yy"), QStringLiteral("Y - Lorentzian size")},
    {QStringLiteral("gsz"), QStringLiteral("GauSiz - Gaussian size")},
    {QStringLiteral("mxmymz"), QStringLiteral("Magnetic moments, all magnetic atoms")},
    {QStringLiteral("McosMsin"), QStringLiteral("Modulation functions, all magnetic atoms")},
};

namespace {

bool matches_trimmed(const QRegularExpression& re, QStringView line)
{
    return re.match(text::trimmed(line)).hasMatch();
}

// The ordinal is the position among the phase sections, not the number written in the phase's
// header. The section is returned by value because the list it comes from dies with this call.
std::optional<structure::Section> phase_section(const QStringList& lines, int phase_number)
{
    const QList<structure::Section> phases = structure::phase_sections(lines);
    if (phase_number < 1 || phase_number > phases.size())
        return std::nullopt;
    return phases[phase_number - 1];
}

// The first "Commands" line inside the phase, closed or not.
std::optional<int> open_line_in(const QStringList& lines, const structure::Section& phase)
{
    // The bound on lines.size() guards against a section whose last line lies beyond the list.
    for (int i = phase.header_line; i <= phase.last_line && i < lines.size(); ++i)
        if (matches_trimmed(COMMANDS_RE, lines[i]))
            return i;
    return std::nullopt;
}

// Lets set_commands tell an empty request from a real one: a phase without a block then stays as
// it is instead of gaining an empty pair of lines.
bool asks_for_anything(const CommandState& state)
{
    for (const auto& v : state)
        if (v)
            return true;
    return false;
}

} // namespace

std::optional<CommandsBlock> find_commands_block(const QStringList& lines, int phase_number)
{
    const auto phase = phase_section(lines, phase_number);
    if (!phase)
        return std::nullopt;
    const auto open = open_line_in(lines, *phase);
    if (!open)
        return std::nullopt;
    // The search never leaves the phase, so it cannot borrow another phase's closing line.
    for (int i = *open + 1; i <= phase->last_line && i < lines.size(); ++i)
        if (matches_trimmed(END_COMMANDS_RE, lines[i]))
            return CommandsBlock{*open, i};
    return std::nullopt;
}

CommandState read_state(const QStringList& lines, const CommandsBlock& block)
{
    // The qualification is needed: the bare name would find this two-argument function first.
    return command_lines::read_state(lines, block.body_first(), block.body_end(), MANAGED_GROUPS);
}

QStringList unmanaged_lines(const QStringList& lines, const CommandsBlock& block)
{
    QStringList out;
    for (int i = block.body_first(); i < block.body_end() && i < lines.size(); ++i)
        if (!is_blank(lines[i]) && !managed_line(lines[i], MANAGED_GROUPS))
            out.append(lines[i]);
    return out;
}

QStringList set_commands(const QStringList& lines, int phase_number, const CommandState& state)
{
    QStringList out = lines;
    // The indices are found in `lines` but used on `out`, which holds while the two are still
    // equal. When a block is inserted below, `block` is set anew to its place in `out`.
    auto block = find_commands_block(lines, phase_number);
    if (!block) {
        if (!asks_for_anything(state))
            return lines;
        const auto phase = phase_section(lines, phase_number);
        if (!phase)
            return lines;
        // A second block under an unclosed one would leave the program two "Commands" lines.
        if (open_line_in(lines, *phase))
            throw InvalidRequestError(QStringLiteral("phase %1 has a \"Commands\" line without a closing "
                                                     "\"End_Commands\" line; close the block before editing "
                                                     "its commands")
                                          .arg(phase_number));
        // The name is the first line below the header that is neither blank nor a "!" line.
        // Without one there is no anchor for a new block, and the lines go back unchanged.
        std::optional<int> name_line;
        for (int i = phase->header_line + 1; i <= phase->last_line && i < lines.size(); ++i) {
            const QStringView s = text::left_stripped(lines[i]);
            if (!s.isEmpty() && !s.startsWith(QLatin1Char('!'))) {
                name_line = i;
                break;
            }
        }
        if (!name_line)
            return lines;
        // A bare comment directly below the name stays attached to it. With the name at 12 and
        // such a comment at 13, "Commands" goes to 14 and "End_Commands" to 15. The "!" must stand
        // in the first column here.
        int after = *name_line;
        if (after + 1 < lines.size()) {
            const QString& next = lines[after + 1];
            if (next.startsWith(QLatin1Char('!')) && BARE_COMMENT_RE.match(next).hasMatch())
                after += 1;
        }
        out.insert(after + 1, QStringLiteral("Commands"));
        out.insert(after + 2, QStringLiteral("End_Commands"));
        // The new block has an empty body, since body_first and body_end are both after + 2, so
        // the common path below can fill it like an existing one.
        block = CommandsBlock{after + 1, after + 2};
    }
    const QStringList body =
        rewrite_body(out, block->body_first(), block->body_end(), MANAGED_GROUPS, state, Placement::NewLineAtEnd);
    // The new body may differ in length from the old one, so the old lines are all removed first.
    // The closing line then sits at body_first, and each insertion pushes it down: for a block
    // {14, 17}, a new body of three lines moves "End_Commands" from 17 to 18.
    out.remove(block->body_first(), block->body_end() - block->body_first());
    for (qsizetype k = 0; k < body.size(); ++k)
        out.insert(block->body_first() + k, body[k]);
    return out;
}

} // namespace edit_orvel::core::phase_commands
