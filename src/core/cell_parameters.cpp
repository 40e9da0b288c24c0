// Cell rows of a phase and the next free parameter number.
#include "core/cell_parameters.h"

#include <QSet>

#include "core/codes.h"
#include "core/operations.h"
#include "core/single_crystal.h"
#include "core/structure.h"
#include "core/text.h"

namespace edit_orvel::core::cell_parameters {

const QRegularExpression CELL_HEADER_RE =
    text::line_pattern(QStringLiteral("!\\s*a b c alpha beta gamma\\b"));

namespace {

constexpr int CELL_FIELDS = 6;

QStringList first_six(const QStringList& lines, int line)
{
    if (line < 0 || line >= lines.size())
        return {};
    QStringList all = text::tokens(lines[line]);
    if (all.size() > CELL_FIELDS)
        all.resize(CELL_FIELDS);
    return all;
}

// The first cell header from `from` to `to`, or -1; a single-crystal header met first
// stops the search, so a block without a cell row never borrows the next block's.
int cell_header_in(const QStringList& lines, int from, int to)
{
    to = std::min<int>(to, static_cast<int>(lines.size()) - 1);
    for (int i = from; i <= to; ++i) {
        const QStringView s = text::left_stripped(lines[i]);
        if (s.isEmpty() || s[0] != QLatin1Char('!'))
            continue;
        if (structure::SINGLE_CRYSTAL_HEADER_RE.match(s).hasMatch())
            return -1;
        if (CELL_HEADER_RE.match(s).hasMatch())
            return i;
    }
    return -1;
}

CellBlock block_at(int pattern, int header, bool refinable)
{
    return CellBlock{pattern, header, header + 1, header + 2, refinable};
}

} // namespace

QStringList CellBlock::values(const QStringList& lines) const
{
    return first_six(lines, values_line);
}

QStringList CellBlock::codes(const QStringList& lines) const
{
    return first_six(lines, codes_line);
}

QList<CellBlock> find_cell_blocks(const QStringList& lines, int phase_number)
{
    QList<CellBlock> out;
    for (const structure::ProfileSection& section : structure::find_profile_sections(lines)) {
        if (section.phase != phase_number)
            continue;
        const int header = cell_header_in(lines, section.first_line, section.last_line);
        if (header >= 0)
            out.append(block_at(section.pattern, header, true));
    }
    // A single-crystal block's cell is searched inside the block only: past its end lie
    // other blocks, and past the phase's end another phase's cell.
    for (const single_crystal::SingleCrystalBlock& block : single_crystal::find_blocks(lines, phase_number)) {
        const int header = cell_header_in(lines, block.ext_codes_line + 1, block.last_line);
        if (header >= 0)
            out.append(block_at(block.pattern, header, false));
    }
    return out;
}

bool can_refine_cell(const QStringList& lines, int phase_number)
{
    for (const CellBlock& block : find_cell_blocks(lines, phase_number))
        if (block.refinable)
            return true;
    return false;
}

QSet<int> phases_with_refinable_cell(const QStringList& lines, const QList<structure::ProfileSection>& profiles)
{
    // Only a powder profile block's cell is refinable, so the profile blocks alone answer.
    QSet<int> out;
    for (const structure::ProfileSection& section : profiles)
        if (!out.contains(section.phase) && cell_header_in(lines, section.first_line, section.last_line) >= 0)
            out.insert(section.phase);
    return out;
}

bool in_sync(const QStringList& lines, const QList<CellBlock>& blocks)
{
    if (blocks.size() < 2)
        return true;
    const QStringList values = blocks.first().values(lines);
    const QStringList codes = blocks.first().codes(lines);
    for (qsizetype i = 1; i < blocks.size(); ++i)
        if (blocks[i].values(lines) != values || blocks[i].codes(lines) != codes)
            return false;
    return true;
}

qint64 next_free_number(const QStringList& lines)
{
    const QMap<int, int> numbers = codes::build_code_map(lines).parameter_numbers();
    return numbers.isEmpty() ? 1 : qint64(numbers.lastKey()) + 1;
}

QStringList set_cell_parameters(const QStringList& lines, int phase_number, const QStringList& values,
                                const QList<bool>& free)
{
    QList<CellBlock> writable;
    for (const CellBlock& block : find_cell_blocks(lines, phase_number))
        if (block.refinable)
            writable.append(block);
    if (writable.isEmpty())
        return lines;

    // A field refined before under a number keeps it: other codes (a = b, links to other
    // phases) and the box limits and restraints that name the number still mean this field.
    const QStringList old_codes = writable.first().codes(lines);
    qint64 n = next_free_number(lines);
    QStringList new_codes;
    for (qsizetype i = 0; i < std::min<qsizetype>(free.size(), CELL_FIELDS); ++i) {
        if (!free[i]) {
            new_codes.append(QStringLiteral("0.00"));
        } else if (i < old_codes.size() && codes::parameter_number(old_codes[i])) {
            new_codes.append(old_codes[i]);
        } else {
            new_codes.append(codes::fresh_code(n));
            ++n;
        }
    }

    QStringList out = lines;
    for (const CellBlock& block : writable) {
        if (block.values_line < out.size()) {
            QString row = out[block.values_line];
            for (qsizetype i = 0; i < std::min<qsizetype>(values.size(), CELL_FIELDS); ++i)
                row = operations::replace_token_in_place(row, i, values[i]);
            out[block.values_line] = row;
        }
        if (block.codes_line < out.size()) {
            QString row = out[block.codes_line];
            for (qsizetype i = 0; i < new_codes.size(); ++i)
                row = operations::replace_token_in_place(row, i, new_codes[i]);
            out[block.codes_line] = row;
        }
    }
    return out;
}

} // namespace edit_orvel::core::cell_parameters
