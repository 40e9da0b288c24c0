// The functions every end-of-file constraint block offers under its own namespace (box_limits,
// restraints): its count column kept in step with its entries, and the parameters in use.
#pragma once

#include "core/constraint_blocks.h"
#include "core/text.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::constraint_family {

using constraint_blocks::BlockSpan;

// The first block whose header is a "!" line opening with the word `opener` and matching
// `header`: the header and its last row. A line matching `legend` right below the header is
// the block's own, although as a "!" line it would end the rows.
inline std::optional<BlockSpan> find_block(const QStringList& lines, QLatin1String opener, const QRegularExpression& header,
                                           const QRegularExpression* legend = nullptr)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (!text::comment_opens_with(lines[i], opener) || !header.match(text::trimmed(lines[i])).hasMatch())
            continue;
        int last = i;
        if (legend && last + 1 < lines.size() && legend->match(text::trimmed(lines[last + 1])).hasMatch())
            ++last;
        while (last + 1 < lines.size() && !constraint_blocks::ends_rows(lines[last + 1]))
            ++last;
        return BlockSpan{i, last};
    }
    return std::nullopt;
}

// How a block lays out its entries: where they stand, how they read and how they are written.
template <class Entry>
struct Layout {
    std::optional<BlockSpan> (*find_block)(const QStringList& lines) = nullptr;
    // 0-based index of a found block's first entry line (below its header and legend).
    int (*first_line)(const QStringList& lines, const BlockSpan& span) = nullptr;
    // How many lines one entry takes; the block is read in steps of as many, so that an
    // entry that does not read is passed over whole.
    int height = 1;
    // The entry whose lines start at `at`, or nothing when they are none.
    std::optional<Entry> (*parse)(const QStringList& lines, int at) = nullptr;
    // The `height` lines of one entry; may refuse an entry that cannot be written.
    QStringList (*format)(const Entry& entry) = nullptr;
    // The lines that open a block of `count` entries, keeping those of the found block
    // (`span`) that stay; without one, those of a new block.
    QStringList (*head)(const QStringList& lines, const std::optional<BlockSpan>& span, int count) = nullptr;
    // Where a new block goes in a file that has none.
    int (*insertion_point)(const QStringList& lines) = nullptr;
};

// Calls `take(at, entry)` for every readable entry of the found block, in file order.
template <class Entry, class Take>
void for_each_entry(const QStringList& lines, const BlockSpan& span, const Layout<Entry>& layout, Take take)
{
    for (int at = layout.first_line(lines, span); at + layout.height - 1 <= span.last_line; at += layout.height)
        if (std::optional<Entry> entry = layout.parse(lines, at))
            take(at, *entry);
}

// The readable entries with the 0-based index of their first line, as `Row{line, entry}`.
template <class Row, class Entry>
QList<Row> read_rows(const QStringList& lines, const Layout<Entry>& layout)
{
    QList<Row> rows;
    if (const std::optional<BlockSpan> span = layout.find_block(lines))
        for_each_entry(lines, *span, layout, [&](int at, Entry& entry) { rows.append(Row{at, std::move(entry)}); });
    return rows;
}

// The entries of `rows`, without their lines.
template <class Entry, class Row>
QList<Entry> entries_of(const QList<Row>& rows, Entry Row::*entry)
{
    QList<Entry> entries;
    entries.reserve(rows.size());
    for (const Row& row : rows)
        entries.append(row.*entry);
    return entries;
}

// The lines with every readable entry handed to `rewrite(out, at, entry)`, which changes
// the entry's lines in `out` where a number of `mapping` (old -> new) moves it.
template <class Entry, class Rewrite>
QStringList renumber(const QStringList& lines, const QMap<int, int>& mapping, const Layout<Entry>& layout, Rewrite rewrite)
{
    const std::optional<BlockSpan> span = layout.find_block(lines);
    if (!span || mapping.isEmpty())
        return lines;
    QStringList out = lines;
    for_each_entry(lines, *span, layout, [&](int at, Entry& entry) { rewrite(out, at, entry); });
    return out;
}

// The lines with the block's entries replaced by `entries`, and the count column set to
// their number. They take the places of the readable entries in order, and further ones
// follow; lines that do not read as an entry are not among them and would otherwise vanish
// unseen, so they stay where they stood (and keep an emptied block). Without a block, a new
// one goes in at the layout's insertion point. Every entry is formatted before anything is
// written, so that one that cannot be written refuses the whole write.
template <class Entry>
QStringList write(const QStringList& lines, const QList<Entry>& entries, const Layout<Entry>& layout,
                  const constraint_blocks::CountColumn& count)
{
    QStringList formatted;
    for (const Entry& entry : entries)
        formatted += layout.format(entry);
    const int n = int(entries.size());

    QStringList out = lines;
    if (const std::optional<BlockSpan> span = layout.find_block(lines)) {
        QStringList body;
        bool kept_unreadable = false;
        qsizetype next = 0;
        int at = layout.first_line(lines, *span);
        for (; at + layout.height - 1 <= span->last_line; at += layout.height) {
            if (layout.parse(lines, at)) {
                if (next < formatted.size()) {
                    body += formatted.mid(next, layout.height);
                    next += layout.height;
                }
            } else {
                body += lines.mid(at, layout.height);
                kept_unreadable = true;
            }
        }
        // A last entry cut short by the block's end.
        if (at <= span->last_line) {
            body += lines.mid(at, span->last_line - at + 1);
            kept_unreadable = true;
        }
        body += formatted.mid(next);
        const QStringList block = n > 0 || kept_unreadable ? layout.head(lines, span, n) + body : QStringList();
        out = text::apply_edits(lines, {{span->header_line, span->last_line - span->header_line + 1, block}});
    } else if (n > 0) {
        out = text::apply_edits(lines, {{layout.insertion_point(lines), 0, layout.head(lines, std::nullopt, n) + formatted}});
    }
    return constraint_blocks::set_count(out, count, n);
}

} // namespace edit_orvel::core::constraint_family

// Declares them in a block's namespace; `Entry` is the block's record.
#define EDIT_ORVEL_CONSTRAINT_FAMILY(Entry)                                                             \
    /* The count column set to `count`; unchanged without the column. */                              \
    QStringList set_count(const QStringList& lines, int count);                                         \
    std::optional<int> declared_count(const QStringList& lines);                                        \
    /* 0-based index of the line that holds the count's value (not its header), or nothing. */        \
    std::optional<int> declared_count_line(const QStringList& lines);                                   \
    /* Nothing without the column or when the declared count matches the readable entries. */         \
    std::optional<CountMismatch> count_mismatch(const QStringList& lines);                              \
    /* Parameter number -> number of codes using it, read from the current text. */                   \
    QMap<int, int> available_parameters(const QStringList& lines);                                      \
    /* (parameter number, description) ascending by number. */                                        \
    QList<QPair<int, QString>> describe_parameters(const QStringList& lines);                           \
    /* Problems of an entry, in the user's words; empty when it can be written as it is. */           \
    QStringList validate(const Entry& entry, const QStringList& lines);                                 \
    /* The same against the parameter numbers in use (available_parameters), read once for many. */   \
    QStringList validate(const Entry& entry, const QMap<int, int>& available)

// Defines them in the block's source, from its CountColumn `column`, together with the
// block's read, read_with_lines and write from its constraint_family::Layout `layout`, whose
// rows are `Row{line, member}`; the source includes core/links.h, which reads the parameters.
#define EDIT_ORVEL_CONSTRAINT_FAMILY_DEFINITIONS(Entry, Row, member, layout, column)                   \
    QList<Row> read_with_lines(const QStringList& lines)                                                \
    {                                                                                                   \
        return ::edit_orvel::core::constraint_family::read_rows<Row>(lines, layout);                    \
    }                                                                                                   \
    QList<Entry> read(const QStringList& lines)                                                         \
    {                                                                                                   \
        return ::edit_orvel::core::constraint_family::entries_of(read_with_lines(lines), &Row::member); \
    }                                                                                                   \
    QStringList write(const QStringList& lines, const QList<Entry>& entries)                            \
    {                                                                                                   \
        return ::edit_orvel::core::constraint_family::write(lines, entries, layout, column);            \
    }                                                                                                   \
    QStringList set_count(const QStringList& lines, int count)                                          \
    {                                                                                                   \
        return ::edit_orvel::core::constraint_blocks::set_count(lines, column, count);                  \
    }                                                                                                   \
    std::optional<int> declared_count(const QStringList& lines)                                         \
    {                                                                                                   \
        return ::edit_orvel::core::constraint_blocks::declared_count(lines, column);                    \
    }                                                                                                   \
    std::optional<int> declared_count_line(const QStringList& lines)                                    \
    {                                                                                                   \
        return ::edit_orvel::core::constraint_blocks::declared_count_line(lines, column);               \
    }                                                                                                   \
    std::optional<CountMismatch> count_mismatch(const QStringList& lines)                               \
    {                                                                                                   \
        return ::edit_orvel::core::constraint_blocks::count_mismatch(lines, column);                    \
    }                                                                                                   \
    QMap<int, int> available_parameters(const QStringList& lines)                                       \
    {                                                                                                   \
        return ::edit_orvel::core::links::available_parameters(lines);                                  \
    }                                                                                                   \
    QList<QPair<int, QString>> describe_parameters(const QStringList& lines)                            \
    {                                                                                                   \
        return ::edit_orvel::core::links::describe_parameters(lines);                                   \
    }                                                                                                   \
    QStringList validate(const Entry& entry, const QStringList& lines)                                  \
    {                                                                                                   \
        return validate(entry, available_parameters(lines));                                            \
    }                                                                                                   \
    static_assert(true, "")
