// The resolution-flag guard of profile-matching phases.
#include "core/profile_matching_irf.h"

#include "core/multipattern.h"
#include "core/operations.h"
#include "core/profile_parameters.h"
#include "core/structure.h"
#include "core/text.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace edit_orvel::core::profile_matching_irf {

namespace {

// A missing or unreadable Irf counts as needing no file, so callers may pass the parsed optional
// straight in.
bool needs_file(std::optional<int> irf)
{
    return irf && FILE_REQUIRING_IRF_VALUES.contains(*irf);
}

// The per-pattern "!Irf Npr Jtyp" blocks of every phase, by phase ordinal, in one pass.
QHash<int, QList<multipattern::Block>> irf_blocks_by_phase(const QStringList& lines)
{
    QHash<int, QList<multipattern::Block>> out;
    for (const multipattern::Block& b : multipattern::phase_pattern_blocks(lines)) {
        if (!b.phase || b.first >= lines.size())
            continue;
        // The leading marks and blanks are peeled off so that "!Irf Npr" and "!  Irf Npr" both
        // start with the name; other kinds of block fail the test below and are left out.
        QStringView s = lines[b.first];
        while (!s.isEmpty() && (s[0] == QLatin1Char('!') || s[0].isSpace()))
            s = s.mid(1);
        if (s.startsWith(QLatin1String("irf"), Qt::CaseInsensitive))
            out[*b.phase].append(b);
    }
    return out;
}

} // namespace

bool path_exists(const QString& path)
{
    return QFileInfo::exists(path);
}

QStringList reflection_file_candidates(const QString& qcf_path, int phase_number)
{
    const QFileInfo info(qcf_path);
    const QDir folder = info.absoluteDir();
    return {folder.absoluteFilePath(QStringLiteral("%1%2.hkl").arg(info.completeBaseName()).arg(phase_number)),
            folder.absoluteFilePath(QStringLiteral("HKL%1.hkl").arg(phase_number))};
}

GuardResult guard_all_phases(const QStringList& lines, const QString& qcf_path, const ExistsTest& exists)
{
    // The result starts as a full copy and is edited through `out`; an early return therefore
    // still hands back the complete document.
    GuardResult result{lines, {}};
    if (qcf_path.isEmpty())
        return result;
    const bool multi = multipattern::is_multi_pattern_layout(lines);
    // The sections are found once, on the input. Their line numbers stay right for `out` because
    // resets only replace tokens within a line.
    const QList<structure::Section> phases = structure::phase_sections(lines);
    QHash<int, QList<multipattern::Block>> irf_blocks;
    bool blocks_read = false;
    QStringList& out = result.lines;

    for (int n = 1; n <= phases.size(); ++n) {
        const structure::Section& s = phases[n - 1];
        if (profile_parameters::phase_jbt_in_section(out, s.header_line, s.last_line) != 2)
            continue;
        bool found = false;
        // One existing candidate is enough to spare the phase. An empty `exists` function finds
        // nothing, so the phase is then handled as having no file.
        for (const QString& candidate : reflection_file_candidates(qcf_path, n))
            found = found || (exists && exists(candidate));
        if (found)
            continue;
        // Holds the first Irf replaced in this phase. With blocks of Irf 2 and 3, both become 0
        // but a single reset with irf 2 is reported.
        std::optional<int> first_reset;
        if (multi) {
            if (!blocks_read) {
                irf_blocks = irf_blocks_by_phase(out);
                blocks_read = true;
            }
            // Rewriting a token changes no line count, so the blocks read once stay valid.
            for (const multipattern::Block& b : irf_blocks.value(n)) {
                // The block must have a values line below its header, inside the document, before
                // that line is indexed.
                if (b.last <= b.first || b.first + 1 >= out.size())
                    continue;
                // The position of Irf among the header words is also its token position in the
                // values line below.
                const int column = int(text::header_words(out[b.first]).indexOf(QStringLiteral("Irf")));
                if (column < 0)
                    continue;
                const auto irf = text::parse_int(text::token_at(out[b.first + 1], column));
                if (!needs_file(irf))
                    continue;
                out[b.first + 1] = operations::replace_token_in_place(out[b.first + 1], column, QStringLiteral("0"));
                if (!first_reset)
                    first_reset = *irf;
            }
        } else {
            const auto irf = profile_parameters::phase_irf_in_section(out, s.header_line, s.last_line);
            if (needs_file(irf)) {
                // The phase-row search is bounded by this section, so the write lands on the same
                // row that was just read.
                out = profile_parameters::write_phase_irf_in_section(out, s.header_line, s.last_line, 0);
                first_reset = *irf;
            }
        }
        if (first_reset)
            result.resets.append(IrfReset{n, *first_reset});
    }
    return result;
}

} // namespace edit_orvel::core::profile_matching_irf
