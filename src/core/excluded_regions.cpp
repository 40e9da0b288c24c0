// Excluded regions of a pattern and their count Nex.
#include "core/excluded_regions.h"

#include "core/background.h"
#include "core/codes.h"
#include "core/fixed_fields.h"
#include "core/operations.h"
#include "core/patterns.h"
#include "core/text.h"

#include <cmath>

namespace edit_orvel::core::excluded_regions {

namespace {

using text::trimmed;

// Reads and rewrites the blocks of low/high pairs that a pattern leaves out, and keeps the count
// declared for the pattern in step with them. A block is a header line naming its pattern,
// followed directly by rows of two numbers. Readers either search the lines for one pattern or use
// a FileReading, which gathers blocks and declared counts once for many lookups and fits only the
// lines it was built from. Writing replaces or inserts the block first and then sets the count on
// the result.
constexpr int VALUE_WIDTH = 12;
constexpr int VALUE_DECIMALS = 2;
// The separator line the editor writes around a new block.
const QString SEPARATOR = QStringLiteral("! ");

bool is_bare_comment(QStringView line)
{
    return trimmed(line) == QLatin1String("!");
}

bool is_region_row(QStringView line)
{
    const auto spans = text::token_spans(line);
    // Exactly two numbers make a row; a third token or a word ends the block above it.
    return spans.size() == 2 && codes::is_number(line.mid(spans[0].start, spans[0].length))
        && codes::is_number(line.mid(spans[1].start, spans[1].length));
}

const QRegularExpression& ncy_re()
{
    static const QRegularExpression re(QStringLiteral("\\A!\\s*NCY\\b"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

std::optional<int> nex_column(QStringView line)
{
    // The cheap look comes first so that the two expressions run on few lines. Which of them
    // matches decides the column, since the two layouts hold Nex in different places.
    if (!patterns::may_be_job_header(line))
        return std::nullopt;
    if (background::CLASSIC_HEADER_RE.match(line).hasMatch())
        return NEX_CLASSIC_COLUMN;
    if (background::PER_PATTERN_HEADER_RE.match(line).hasMatch())
        return NEX_PER_PATTERN_COLUMN;
    return std::nullopt;
}

QString format_value(double value)
{
    QString s = QString::number(value, 'f', VALUE_DECIMALS);
    // Rounding can leave a negative zero: -0.004 becomes "-0.00" and is written "0.00", while
    // -0.006 becomes "-0.01" and keeps its sign. Text that does not parse counts as 1.0 here and
    // so stays as it is.
    if (s.startsWith(QLatin1Char('-')) && text::parse_number(s).value_or(1.0) == 0.0)
        s.remove(0, 1);
    return s;
}

// Where a new block goes for a pattern that has none.
int insertion_point(const QStringList& lines, int pattern)
{
    const int n = int(lines.size());
    const auto after = [&](int last) {
        int place = last + 1;
        // Stepping over one bare "!" keeps that separator between the preceding rows and the new
        // block.
        if (place < n && is_bare_comment(lines[place]))
            ++place;
        return place;
    };
    // Part of the pattern's background zone: the table, one separator, then its regions.
    for (const auto& b : background::blocks_for(lines, pattern))
        if (b.kind == QLatin1String("points"))
            return after(b.last_line());
    // Without a points table the nearest lower pattern's block is followed, then the nearest
    // higher one's preceded, which keeps blocks in pattern order.
    for (int q = pattern - 1; q >= 1; --q)
        if (const auto block = find_block(lines, q))
            return after(block->second);
    for (int q = pattern + 1; q <= LAST_PATTERN_LOOKED_AT; ++q)
        if (const auto block = find_block(lines, q))
            return block->first;
    // After the refinement-control rows: the "!NCY" row and, in the multi-pattern layout,
    // each pattern's comment and values pair of its range.
    int i = n;
    // With no NCY row, i stays at n and the block goes to the end of the file.
    for (int k = 0; k < n; ++k) {
        if (ncy_re().match(trimmed(lines[k])).hasMatch()) {
            i = k + 1;
            break;
        }
    }
    while (i < n) {
        if (codes::is_numeric_line(lines[i])) {
            ++i;
            continue;
        }
        const QStringView t = trimmed(lines[i]);
        // A comment is passed only together with a numeric line right below it, hence the step of
        // two; a bare "!" or a comment above anything else ends the control rows.
        if (t.startsWith(QLatin1Char('!')) && !is_bare_comment(t) && i + 1 < n
            && codes::is_numeric_line(lines[i + 1])) {
            i += 2;
            continue;
        }
        break;
    }
    if (i < n && is_bare_comment(lines[i]))
        ++i;
    return i;
}

} // namespace

// The pattern part is optional, so a header without a number still matches, with an empty capture.
// The anchor demands the "!" in the first column.
const QRegularExpression HEADER_RE(
    QStringLiteral("\\A!\\s*Excluded\\s+regions\\b(?:.*?for\\s+Pattern#\\s*(?<pattern>\\d+))?"),
    QRegularExpression::CaseInsensitiveOption);

QString default_header(int pattern)
{
    // The number is padded to three places, so pattern 2 gives "Pattern#  2"; HEADER_RE allows
    // those blanks and reads the header back.
    return QString::asprintf("! Excluded regions (LowT  HighT) for Pattern#%3d", pattern);
}

namespace {

// The pattern an excluded-regions header names (1 where it names none), or none for a line
// that is no such header.
std::optional<int> header_owner(const QString& line)
{
    // A header opens with its "!" (the expression is anchored there): every other line,
    // most of a large file, is passed over without a match.
    if (!line.startsWith(QLatin1Char('!')))
        return std::nullopt;
    const auto m = HEADER_RE.match(text::right_stripped(line));
    if (!m.hasMatch())
        return std::nullopt;
    const QString named = m.captured(QStringLiteral("pattern"));
    // A header without a number belongs to pattern 1. A number that cannot be parsed gives 0
    // instead, so its block is not mistaken for that of pattern 1.
    return named.isEmpty() ? 1 : text::parse_int(named).value_or(0);
}

} // namespace

std::optional<std::pair<int, int>> find_block(const QStringList& lines, int pattern)
{
    for (int i = 0; i < lines.size(); ++i) {
        // An empty optional differs from every number, so lines that are no header are skipped
        // here too. The first header for the pattern wins, and the returned range includes both
        // ends; both are the header's line when no rows follow.
        if (header_owner(lines[i]) != pattern)
            continue;
        int last = i;
        while (last + 1 < lines.size() && is_region_row(lines[last + 1]))
            ++last;
        return std::pair{i, last};
    }
    return std::nullopt;
}

namespace {

QList<Region> regions_of(const QStringList& lines, const std::optional<std::pair<int, int>>& block)
{
    QList<Region> regions;
    if (!block)
        return regions;
    regions.reserve(block->second - block->first);
    for (int row = block->first + 1; row <= block->second; ++row) {
        // Both tokens exist because the block was extended only over lines that is_region_row
        // accepted; the block must therefore come from these same lines.
        const QStringList toks = text::tokens(lines[row]);
        regions.append(Region{row, text::parse_number(toks[0]).value_or(0.0), text::parse_number(toks[1]).value_or(0.0)});
    }
    return regions;
}

} // namespace

QList<Region> read(const QStringList& lines, int pattern)
{
    return regions_of(lines, find_block(lines, pattern));
}

QList<Block> find_blocks(const QStringList& lines)
{
    QList<Block> out;
    for (int i = 0; i < lines.size(); ++i) {
        const std::optional<int> owner = header_owner(lines[i]);
        if (!owner)
            continue;
        Block block;
        block.pattern = *owner;
        block.header = i;
        block.last = i;
        while (block.last + 1 < lines.size() && is_region_row(lines[block.last + 1]))
            ++block.last;
        out.append(block);
        // A row is two numbers, never a header: the next header comes after the rows.
        i = block.last;
    }
    return out;
}

FileReading FileReading::of(const QStringList& lines)
{
    FileReading out;
    out.blocks = find_blocks(lines);
    for (qsizetype i = 0; i < out.blocks.size(); ++i)
        if (!out.first_block.contains(out.blocks[i].pattern))
            out.first_block.insert(out.blocks[i].pattern, i);
    for (int i = 0; i < lines.size(); ++i) {
        const auto column = nex_column(lines[i]);
        if (!column)
            continue;
        for (int row : background::declaration_rows(lines, i)) {
            out.declaration_rows.append(row);
            // The entry's number is its place in the list, so number k is found at index k - 1.
            // Text after a comment mark is cut off before the column is picked.
            if (const auto value = text::truncated_int(text::token_at(text::before_comment(lines[row]), *column)))
                out.declared.append({int(out.declared.size()) + 1, *value});
        }
    }
    return out;
}

QList<Region> read(const QStringList& lines, int pattern, const FileReading& file)
{
    const auto it = file.first_block.constFind(pattern);
    if (it == file.first_block.constEnd())
        return {};
    // Stored line numbers are used as they are: after an edit that adds or removes lines, a new
    // FileReading is needed.
    const Block& block = file.blocks[*it];
    return regions_of(lines, std::pair{block.header, block.last});
}

std::optional<int> declaration_row(const FileReading& file, int pattern)
{
    if (pattern < 1 || pattern > file.declaration_rows.size())
        return std::nullopt;
    return file.declaration_rows[pattern - 1];
}

std::optional<std::pair<int, int>> count_mismatch(const QStringList& lines, int pattern, const FileReading& file)
{
    // Declared values are numbered 1, 2, ... in the order read.
    if (pattern < 1 || pattern > file.declared.size())
        return std::nullopt;
    const int declared = file.declared[pattern - 1].second;
    const int actual = int(read(lines, pattern, file).size());
    if (actual == declared)
        return std::nullopt;
    return std::pair{declared, actual};
}

bool contains(const QList<Region>& regions, double value)
{
    for (const auto& r : regions)
        if (r.contains(value))
            return true;
    return false;
}

QList<std::pair<int, int>> declared_nex(const QStringList& lines)
{
    // The same column chooser goes to the reader here and to the writer in set_declared_nex, so
    // both work on the same value.
    return background::declared_values(lines, nex_column);
}

std::optional<int> declaration_row(const QStringList& lines, int pattern)
{
    return background::declaration_row(lines, pattern);
}

std::optional<int> declared_count(const QStringList& lines, int pattern)
{
    for (const auto& [number, nex] : declared_nex(lines))
        if (number == pattern)
            return nex;
    return std::nullopt;
}

QStringList set_declared_nex(const QStringList& lines, int nex, int pattern)
{
    return background::set_declared_value(lines, nex, pattern, nex_column);
}

std::optional<std::pair<int, int>> count_mismatch(const QStringList& lines, int pattern)
{
    const auto declared = declared_count(lines, pattern);
    // No declared count and an agreeing count both give nothing. A pattern without a block counts
    // as 0 regions, so a declared 2 is then reported as {2, 0}.
    if (!declared)
        return std::nullopt;
    const int actual = int(read(lines, pattern).size());
    if (actual == *declared)
        return std::nullopt;
    return std::pair{*declared, actual};
}

QStringList format_block(const QList<Region>& regions, int pattern, const std::optional<QString>& header)
{
    QStringList out;
    // No regions means no header either, which is how write removes a block.
    if (regions.isEmpty())
        return out;
    out.append(header.value_or(default_header(pattern)));
    for (const auto& r : regions)
        out.append(fixed_fields::field(format_value(r.low), VALUE_WIDTH, true)
                   + fixed_fields::field(format_value(r.high), VALUE_WIDTH, false));
    return out;
}

QStringList write(const QStringList& lines, int pattern, const QList<Region>& regions)
{
    QStringList out = lines;
    if (const auto block = find_block(lines, pattern)) {
        // The block's own header line is passed on, so its wording survives the rewrite. With no
        // regions the fresh block is empty and only the removal takes effect.
        const QStringList fresh = format_block(regions, pattern, lines[block->first]);
        out.remove(block->first, block->second - block->first + 1);
        for (qsizetype i = 0; i < fresh.size(); ++i)
            out.insert(block->first + i, fresh[i]);
    } else if (!regions.isEmpty()) {
        const int place = insertion_point(lines, pattern);
        QStringList fresh = format_block(regions, pattern);
        // A separator is added only on a side whose neighbour is not already a bare "!", and none
        // at the start or end of the file.
        if (place < lines.size() && !is_bare_comment(lines[place]))
            fresh.append(SEPARATOR);
        if (place > 0 && !is_bare_comment(lines[place - 1]))
            fresh.prepend(SEPARATOR);
        for (qsizetype i = 0; i < fresh.size(); ++i)
            out.insert(place + i, fresh[i]);
    }
    // The count is set last and on the edited copy, because the block's change may have moved the
    // declaration rows. It also runs for an empty list, declaring 0.
    return set_declared_nex(out, int(regions.size()), pattern);
}

} // namespace edit_orvel::core::excluded_regions
