// Whole-phase operations: moving, renumbering, copying, duplicating and deleting phases,
// fixing a phase's codes, and keeping the declared phase count in step.
#include "core/phase_operations.h"

#include "core/codes.h"
#include "core/errors.h"
#include "core/multipattern.h"
#include "core/operations.h"
#include "core/text.h"

#include <algorithm>

namespace edit_orvel::core::operations {

namespace {

using text::left_stripped;

using text::ci;

bool is_banner_line(const QString& line)
{
    return structure::BANNER_RE.match(left_stripped(line)).hasMatch();
}

// The line with the number (group 2 of `re`, matched on the left-stripped line) replaced.
QString with_number(const QString& line, const QRegularExpression& re, int number)
{
    // The patterns are anchored at the start, so they are matched without the indentation. The
    // offset adds it back: with two leading blanks, a capture at 25 of the stripped text is at 27
    // of the line. Text on both sides of the number is kept, and a line that does not match comes
    // back as it was.
    const QStringView stripped = left_stripped(line);
    const auto m = re.match(stripped);
    if (!m.hasMatch())
        return line;
    const qsizetype offset = line.size() - stripped.size();
    return line.left(offset + m.capturedStart(2)) + QString::number(number) + line.mid(offset + m.capturedEnd(2));
}

QStringList without_trailing_blank_lines(QStringList lines)
{
    while (!lines.isEmpty() && text::trimmed(lines.last()).isEmpty())
        lines.removeLast();
    return lines;
}

// A phase cut in two by another block cannot be handled whole: the part after that block
// belongs to no section and would be left behind, or keep a stale phase number.
void refuse_split_phase(const QStringList& lines, std::optional<int> phase_number, const QString& doing)
{
    // Callers that renumber or move several phases pass no number, those that touch one phase pass
    // its 1-based number. The block's text and `doing` are filled in by one arg call, so a "%3"
    // inside the block's text would not be taken for a placeholder.
    if (const auto split = multipattern::find_split_phase(lines, phase_number))
        throw InvalidRequestError(QStringLiteral("phase %1 is split in two by the block \"%2\" inside it; %3 would "
                                                 "miss the part of the phase after that block")
                                      .arg(split->phase)
                                      .arg(split->block, doing));
}

// In the new order every block but the last ends with the file's banner, and the last does
// not: the banner between two phases is the last line of the earlier one.
QList<QStringList> separated_phase_blocks(const QStringList& lines, const QList<structure::Section>& phases,
                                          QList<QStringList> blocks)
{
    // The first phase that ends with a banner supplies the text for every banner added. A file
    // without any keeps its blocks as they are.
    std::optional<QString> style;
    for (const auto& p : phases) {
        if (p.last_line >= p.header_line && is_banner_line(lines[p.last_line])) {
            style = lines[p.last_line];
            break;
        }
    }
    if (!style)
        return blocks;
    // Moving C to the front of A, B, C gives C, A, B: C gains a banner, A keeps its own, and B,
    // now last, loses the one it had.
    for (int k = 0; k < blocks.size(); ++k) {
        const bool ends_with_banner = !blocks[k].isEmpty() && is_banner_line(blocks[k].last());
        if (k + 1 < blocks.size() && !ends_with_banner)
            blocks[k].append(*style);
        else if (k + 1 == blocks.size() && ends_with_banner)
            blocks[k].removeLast();
    }
    return blocks;
}

} // namespace

// with_number replaces group 2, so the number must stay the second group. The \A anchor expects
// text without leading blanks.
const QRegularExpression PHASE_NUMBER_RE = ci(QStringLiteral("\\A(!\\s*Data\\s+for\\s+PHASE\\s+number\\s*:\\s*)(\\d+)"));
// The pattern number lies inside group 1 and so survives renumbering: in "!---> Profile Parameters
// for Pattern # 3 ---> Phase # 2" only the 2 is replaced.
const QRegularExpression PHASE_NUMBER_IN_PROFILE_HEADER_RE = ci(QStringLiteral(
    "\\A(!-*>\\s*Profile\\s+Parameters\\s+for\\s+Pattern\\s*#?\\s*\\d+\\s*-*>\\s*Phase\\s*#?\\s*)(\\d+)"));

QStringList section_lines(const QStringList& lines, const structure::Section& section)
{
    return lines.mid(section.header_line, section.last_line - section.header_line + 1);
}

// Counts the sections really present, whatever count the file declares; update_phase_count writes
// this value to the file.
int phase_count(const QStringList& lines)
{
    return int(structure::phase_sections(lines).size());
}

QStringList move_section(const QStringList& lines, int section_index, int target_index, const QString& kind)
{
    QList<structure::Section> sections;
    for (const auto& s : structure::find_sections(lines))
        if (s.kind == kind)
            sections.append(s);
    if (sections.isEmpty())
        throw InvalidRequestError(QStringLiteral("no '%1' sections in this file").arg(kind));
    if (section_index < 0 || section_index >= sections.size())
        throw OutOfRangeError(QStringLiteral("no %1 number %2").arg(kind).arg(section_index + 1));
    // The target is the position the section has after the move. With three sections, 99 becomes 2
    // and -1 becomes 0.
    const int target = std::clamp(target_index, 0, int(sections.size()) - 1);
    // A move to the same place returns before the split check, so it does not throw for a split
    // phase.
    if (target == section_index)
        return lines;
    if (kind == QLatin1String("phase"))
        refuse_split_phase(lines, std::nullopt, QStringLiteral("moving phases"));

    QList<QStringList> blocks;
    for (const auto& s : sections)
        blocks.append(section_lines(lines, s));
    // Once the block is taken out, the target counts in the shorter list: moving A from 0 to 2 in
    // A, B, C leaves B, C, and inserting at 2 gives B, C, A.
    blocks.insert(target, blocks.takeAt(section_index));
    if (kind == QLatin1String("phase"))
        blocks = separated_phase_blocks(lines, sections, blocks);

    // Everything outside the sections stays where it was; each slot takes its new block.
    QStringList out;
    // `next` is the first source line not yet written. Gaps are copied by source indices, so a
    // block longer or shorter than the slot it fills does not disturb them. The sections must be
    // in document order for this.
    int next = 0;
    for (int k = 0; k < sections.size(); ++k) {
        for (int i = next; i < sections[k].header_line; ++i)
            out.append(lines[i]);
        out.append(blocks[k]);
        next = sections[k].last_line + 1;
    }
    for (int i = next; i < lines.size(); ++i)
        out.append(lines[i]);
    return out;
}

QStringList renumber_phases(const QStringList& lines)
{
    QStringList out = lines;
    const auto phases = structure::phase_sections(lines);
    for (int p = 0; p < phases.size(); ++p) {
        // Header positions come from the original lines. They stay valid in `out` because a number
        // is replaced within its line and no line is added or removed.
        for (int i : structure::phase_header_lines(lines, phases[p].header_line))
            out[i] = with_number(out[i], PHASE_NUMBER_RE, p + 1);
        // Runs over the whole phase because a phase can hold a profile header per pattern; lines
        // of other kinds do not match and pass through.
        for (int i = phases[p].header_line; i <= phases[p].last_line; ++i)
            out[i] = with_number(out[i], PHASE_NUMBER_IN_PROFILE_HEADER_RE, p + 1);
    }
    return out;
}

QStringList reorder_phases(const QStringList& lines, int section_index, int target_index, bool renumber)
{
    const QStringList moved = move_section(lines, section_index, target_index, QStringLiteral("phase"));
    // Renumbering also runs when the move changed nothing, so stale numbers are still put right.
    // Without it the phases carry their old numbers to their new places.
    return renumber ? renumber_phases(moved) : moved;
}

QStringList fix_phase_codes(const QStringList& lines, int phase_index)
{
    const auto phases = structure::phase_sections(lines);
    if (phase_index < 0 || phase_index >= phases.size())
        throw OutOfRangeError(QStringLiteral("no phase number %1").arg(phase_index + 1));
    refuse_split_phase(lines, phase_index + 1, QStringLiteral("fixing its codes"));
    // The map is built once from the original lines. It stays valid during the edits, since each
    // code is replaced by one token and the token positions of the line do not shift.
    const codes::CodeMap map = codes::build_code_map(lines);
    QStringList out = lines;
    for (int i = phases[phase_index].header_line; i <= phases[phase_index].last_line; ++i) {
        QList<int> positions = map.code_positions(i).values();
        // Sorted so that the edits run from left to right, whatever order values() gives.
        std::sort(positions.begin(), positions.end());
        for (int t : positions)
            out[i] = replace_token_in_place(out[i], t, QStringLiteral("0.00"));
    }
    return out;
}

namespace {

// Shared by copy_phase_into and duplicate_phase: it takes the block from the source, adapts it to
// the target, picks the insertion line, evens out the banners, and then renumbers and updates Nph.
// `same_file` decides whether the copy keeps the source's codes.
QStringList copy_phase(const QStringList& source_lines, int phase_index, const QStringList& target_lines,
                       std::optional<int> target_index, bool renumber, bool same_file)
{
    const auto source_phases = structure::phase_sections(source_lines);
    if (phase_index < 0 || phase_index >= source_phases.size())
        throw OutOfRangeError(QStringLiteral("no phase number %1 in the source file").arg(phase_index + 1));
    refuse_split_phase(source_lines, phase_index + 1, QStringLiteral("copying it"));
    // Blank lines at the end of the target are dropped from the result too, as all later indices
    // refer to this trimmed list.
    const QStringList target = without_trailing_blank_lines(target_lines);
    refuse_split_phase(target, std::nullopt, QStringLiteral("numbering the phases after the copy"));

    const auto& section = source_phases[phase_index];
    // From another file the phase's codes take numbers of their own: the source's numbers
    // mean other parameters in the target.
    QStringList block = same_file ? section_lines(source_lines, section)
                                  : multipattern::CopiedCodes(source_lines, target).lines(section.header_line,
                                                                                         section.last_line);
    block = without_trailing_blank_lines(block);
    // A target that yields no Job has the copy adapted as for "1".
    const QString job = multipattern::_job_of(target, 1).value_or(QStringLiteral("1"));
    block = multipattern::adapt_phase_block(block, target, job, same_file);

    const auto phases = structure::phase_sections(target);
    int at;
    // With three phases, index 1 inserts before the second phase, while 3 or no index goes after
    // the last. A negative index is raised to 0 below.
    const bool before_phase = !phases.isEmpty() && target_index && *target_index < phases.size();
    if (before_phase) {
        // The banner above the target phase stays above the copy, so the copy needs one at its own
        // end to be parted from that phase.
        at = phases[std::max(0, *target_index)].header_line;
        // Before a target phase: the block ends with the banner that stands above it.
        if (at > 0 && is_banner_line(target[at - 1]) && !(block.size() && is_banner_line(block.last())))
            block.append(target[at - 1]);
    } else if (!phases.isEmpty()) {
        // `above` is -1 when the last phase starts on the first line, so it is tested before it is
        // used as an index. No banner is added when one already stands right above the insertion
        // line.
        at = phases.last().last_line + 1;
        // After the last phase: the block opens with the banner above the last phase.
        const int above = phases.last().header_line - 1;
        if (!(at > 0 && is_banner_line(target[at - 1])) && above >= 0 && is_banner_line(target[above]))
            block.prepend(target[above]);
    } else {
        // With no phase to go by, the copy goes before the first file-global block that follows
        // the phases, or at the end when there is none.
        at = int(target.size());
        for (int i = 0; i < target.size(); ++i) {
            if (TERMINATOR_RE.match(left_stripped(target[i])).hasMatch()) {
                at = i;
                break;
            }
        }
    }
    QStringList out = target.mid(0, at);
    out.append(block);
    out.append(target.mid(at));
    if (renumber)
        out = renumber_phases(out);
    // The count is updated even when `renumber` is false, since a phase was added either way.
    return update_phase_count(out);
}

} // namespace

QStringList copy_phase_into(const QStringList& source_lines, int phase_index, const QStringList& target_lines,
                            std::optional<int> target_index, bool renumber)
{
    // The last argument marks the source as another file, so the copy's codes get numbers of their
    // own.
    return copy_phase(source_lines, phase_index, target_lines, target_index, renumber, false);
}

QStringList duplicate_phase(const QStringList& lines, int phase_index)
{
    // For the last phase, phase_index + 1 equals the phase count, which copy_phase takes as "after
    // the last phase".
    return copy_phase(lines, phase_index, lines, phase_index + 1, true, true);
}

QStringList delete_phase(const QStringList& lines, int phase_index)
{
    const auto phases = structure::phase_sections(lines);
    if (phase_index < 0 || phase_index >= phases.size())
        throw OutOfRangeError(QStringLiteral("no phase number %1").arg(phase_index + 1));
    // The whole file is checked, not just the deleted phase, because the phases that remain are
    // renumbered.
    refuse_split_phase(lines, std::nullopt, QStringLiteral("deleting a phase"));
    QStringList out = lines;
    out.remove(phases[phase_index].header_line, phases[phase_index].last_line - phases[phase_index].header_line + 1);
    // Both steps work on the shortened lines, so the numbers and the count reflect the phases
    // left.
    return update_phase_count(renumber_phases(out));
}

QStringList update_phase_count(const QStringList& lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (!text::trimmed(lines[i]).startsWith(QLatin1Char('!')))
            continue;
        // The label's position among the header words is also the position of its value in the row
        // below: in "!Job Npr Nph Nba" Nph is word 2, so token 2 is the count.
        const int column = int(text::header_words(lines[i]).indexOf(NPH_LABEL));
        if (column < 0)
            continue;
        // Only the first header naming Nph is consulted.
        if (i + 1 >= lines.size())
            return lines;
        const QStringView token = text::token_at(lines[i + 1], column);
        const QString count = QString::number(phase_count(lines));
        // An empty token means that the row is too short to hold the count, and nothing is added
        // to it. The comparison is by text, so "02" is rewritten as "2".
        if (token.isEmpty() || token == count)
            return lines;
        QStringList out = lines;
        out[i + 1] = replace_token_in_place(lines[i + 1], column, count);
        return out;
    }
    return lines;
}

} // namespace edit_orvel::core::operations
