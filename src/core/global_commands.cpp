// A pattern's global refinement commands: the VARY and FIX lines under its instrument
// values line, and the NCY row that follows them.
#include "core/global_commands.h"

#include "core/patterns.h"
#include "core/text.h"

namespace edit_orvel::core::global_commands {

using namespace command_lines;

// Locates the lines between a pattern's instrument values line and the row that closes its
// commands, then reads, filters or rewrites them. The instrument type picks the keyword list, and
// reading, filtering and rewriting all take that same list, so they agree on which lines are
// managed. A block holds plain line indices, so it fits only the text it was found in;
// set_commands finds its own on each call.
const QStringList SHARED_GROUPS{
    QStringLiteral("Scale_Factors"), QStringLiteral("Cells"),   QStringLiteral("Boveralls"),
    QStringLiteral("Ysize"),         QStringLiteral("Gsize"),   QStringLiteral("Xstrain"),
    QStringLiteral("Ustrain"),       QStringLiteral("backgd"),  QStringLiteral("add_back"),
    QStringLiteral("Microabs"),
};

const QStringList CW_GROUPS{
    QStringLiteral("zero"), QStringLiteral("sycos"), QStringLiteral("sysin"), QStringLiteral("P0"),
    QStringLiteral("Cp"),   QStringLiteral("Tau"),   QStringLiteral("ratio"),
};

const QStringList TOF_GROUPS{
    QStringLiteral("zero"),  QStringLiteral("dtt1"),   QStringLiteral("dtt2"),
    QStringLiteral("Zt"),    QStringLiteral("dtt1t"),  QStringLiteral("dtt2t"),
    QStringLiteral("xcross"), QStringLiteral("width"), QStringLiteral("dtt_1overd"),
};

// Every keyword of the three lists has an entry here; zero is in both instrument lists but needs
// one. The map sorts by key, so display order has to come from the lists.
const QMap<QString, QString> GROUP_LABELS{
    {QStringLiteral("Scale_Factors"), QStringLiteral("Scale factors, all phases")},
    {QStringLiteral("Cells"), QStringLiteral("Cell parameters, all phases")},
    {QStringLiteral("Boveralls"), QStringLiteral("Overall B factors, all phases")},
    {QStringLiteral("Ysize"), QStringLiteral("Y - Lorentzian size, all phases")},
    {QStringLiteral("Gsize"), QStringLiteral("G - Gaussian size, all phases")},
    {QStringLiteral("Xstrain"), QStringLiteral("X - Lorentzian strain, all phases")},
    {QStringLiteral("Ustrain"), QStringLiteral("U - Gaussian strain, all phases")},
    {QStringLiteral("backgd"), QStringLiteral("All linear-interpolation background points")},
    {QStringLiteral("add_back"), QStringLiteral("Linear combination of external profiles")},
    {QStringLiteral("Microabs"), QStringLiteral("Micro-absorption (P0, Cp, Tau)")},
    {QStringLiteral("zero"), QStringLiteral("Zero-point")},
    {QStringLiteral("sycos"), QStringLiteral("Sycos - axial displacement")},
    {QStringLiteral("sysin"), QStringLiteral("Sysin - axial displacement")},
    {QStringLiteral("P0"), QStringLiteral("P0 - micro-absorption")},
    {QStringLiteral("Cp"), QStringLiteral("Cp - micro-absorption")},
    {QStringLiteral("Tau"), QStringLiteral("Tau - micro-absorption")},
    {QStringLiteral("ratio"), QStringLiteral("Ratio of the two wavelength components")},
    {QStringLiteral("dtt1"), QStringLiteral("DTT1 - TOF linear term")},
    {QStringLiteral("dtt2"), QStringLiteral("DTT2 - TOF quadratic term")},
    {QStringLiteral("Zt"), QStringLiteral("Zt - TOF zero point")},
    {QStringLiteral("dtt1t"), QStringLiteral("DTT1t - thermal-neutron term")},
    {QStringLiteral("dtt2t"), QStringLiteral("DTT2t - thermal-neutron term")},
    {QStringLiteral("xcross"), QStringLiteral("Xcross - epithermal/thermal crossover")},
    {QStringLiteral("width"), QStringLiteral("Width - crossover width")},
    {QStringLiteral("dtt_1overd"), QStringLiteral("Dtt_1overd - 1/d term")},
};

namespace {

// Both header kinds are tried, since the next pattern may be of another instrument type than the
// one being scanned.
bool is_instrument_header(QStringView line)
{
    const QStringView s = text::left_stripped(line);
    return patterns::CW_HEADER_RE.match(s).hasMatch() || patterns::TOF_HEADER_RE.match(s).hasMatch();
}

} // namespace

QStringList managed_groups(const QString& instrument_type)
{
    if (instrument_type == QLatin1String("CW"))
        return SHARED_GROUPS + CW_GROUPS;
    if (instrument_type == QLatin1String("TOF"))
        return SHARED_GROUPS + TOF_GROUPS;
    return {};
}

std::optional<GlobalCommandsBlock> find_block(const QStringList& lines, int pattern_number)
{
    std::optional<patterns::Pattern> pattern;
    // The loop runs on after a hit, so the last pattern bearing the number wins.
    for (const patterns::Pattern& p : patterns::find_patterns(lines))
        if (p.number == pattern_number)
            pattern = p;
    if (!pattern || pattern->header_line < 0)
        return std::nullopt;
    if (pattern->instrument_type != QLatin1String("CW") && pattern->instrument_type != QLatin1String("TOF"))
        return std::nullopt;
    const int values_line = pattern->header_line + 1;
    if (values_line >= lines.size())
        return std::nullopt;
    for (int i = values_line + 1; i < lines.size(); ++i) {
        const QStringView t = text::trimmed(lines[i]);
        // Tested before the filler check below, so a line that fits both ends the zone instead of
        // being passed over.
        if (NCY_RE.match(t).hasMatch() || is_instrument_header(lines[i]))
            return GlobalCommandsBlock{pattern_number, pattern->instrument_type, values_line + 1, i};
        // Anything but blanks, bare comments and verb lines means the layout is not the
        // expected one, and the zone is not guessed at.
        if (!t.isEmpty() && !BARE_COMMENT_RE.match(t).hasMatch() && !ANY_VERB_RE.match(t).hasMatch())
            return std::nullopt;
    }
    // The text ended with no closing row, so the zone has no known end and is refused.
    return std::nullopt;
}

CommandState read_state(const QStringList& lines, const GlobalCommandsBlock& block)
{
    // The qualifier is required: this namespace's own two-argument read_state hides the one
    // brought in by the using directive.
    return command_lines::read_state(lines, block.start, block.end, managed_groups(block.instrument_type));
}

QStringList unmanaged_lines(const QStringList& lines, const GlobalCommandsBlock& block)
{
    const QStringList managed = managed_groups(block.instrument_type);
    QStringList out;
    // The second bound keeps a block that reaches past the end of the text from reading beyond it.
    for (int i = block.start; i < block.end && i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (is_blank(line) || BARE_COMMENT_RE.match(text::trimmed(line)).hasMatch() || managed_line(line, managed))
            continue;
        out.append(line);
    }
    return out;
}

QStringList set_commands(const QStringList& lines, int pattern_number, const CommandState& state)
{
    const auto block = find_block(lines, pattern_number);
    if (!block)
        return lines;
    const QStringList body = rewrite_body(lines, block->start, block->end, managed_groups(block->instrument_type),
                                          state, Placement::JoinLastOfVerb);
    // The body was built from the untouched lines, so the old zone can now be dropped and the new
    // one inserted at the same start. Replacing [12, 14) with three lines moves the closing row
    // from 14 to 15, so a block held from before no longer fits the result.
    QStringList out = lines;
    out.remove(block->start, block->end - block->start);
    for (qsizetype k = 0; k < body.size(); ++k)
        out.insert(block->start + k, body[k]);
    return out;
}

std::optional<int> declared_ncy(const QStringList& lines)
{
    // Stops one line early because the value sits on the next line; an NCY row that ends the text
    // therefore gives nothing.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!NCY_RE.match(text::trimmed(lines[i])).hasMatch())
            continue;
        // The first NCY row settles the answer, whatever its value line yields; later rows are not
        // tried.
        return text::truncated_int(text::token_at(lines[i + 1], 0));
    }
    return std::nullopt;
}

} // namespace edit_orvel::core::global_commands
