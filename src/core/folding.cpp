// Which lines fold and which lines show: fold regions from the sections, and line
// positions carried across an edit.
#include "core/folding.h"

#include "core/structure.h"

#include <QHash>
#include <algorithm>

namespace edit_orvel::core::folding {

QMap<int, int> fold_regions(const QStringList& lines)
{
    return fold_regions_of(structure::find_sections(lines));
}

QMap<int, int> fold_regions_of(const QList<structure::Section>& sections)
{
    QMap<int, int> regions;
    for (const structure::Section& s : sections)
        if (s.last_line >= s.header_line + 1)
            regions.insert(s.header_line, s.last_line);
    return regions;
}

QList<std::pair<int, int>> hidden_ranges(const QMap<int, int>& regions, const QSet<int>& fold_set)
{
    QList<std::pair<int, int>> out;
    for (auto it = regions.begin(); it != regions.end(); ++it)
        if (fold_set.contains(it.key()))
            out.append({it.key() + 1, it.value()});
    return out;
}

LineEdit line_edit_between(const QStringList& old_lines, const QStringList& new_lines)
{
    const int old_n = int(old_lines.size());
    const int new_n = int(new_lines.size());
    int start = 0;
    while (start < old_n && start < new_n && old_lines[start] == new_lines[start])
        ++start;
    int old_end = old_n;
    int new_end = new_n;
    while (old_end > start && new_end > start && old_lines[old_end - 1] == new_lines[new_end - 1]) {
        --old_end;
        --new_end;
    }
    return LineEdit{start, old_end - start, new_end - start};
}

std::optional<int> map_line(int line, const LineEdit& edit)
{
    if (line < edit.first_line)
        return line;
    if (line >= edit.first_line + edit.old_count)
        return line + edit.new_count - edit.old_count;
    if (line - edit.first_line < edit.new_count)
        return line;
    return std::nullopt;
}

std::optional<std::pair<int, int>> map_range(std::pair<int, int> range, const LineEdit& edit)
{
    const int old_end = edit.first_line + edit.old_count; // one past the replaced middle
    const int delta = edit.new_count - edit.old_count;
    int first = range.first;
    int last = range.second;
    if (first < edit.first_line) {
        // stays
    } else if (first >= old_end) {
        first += delta;
    } else if (first - edit.first_line >= edit.new_count) {
        // Its line went away: the range now starts where the text after the middle begins.
        first = edit.first_line + edit.new_count;
    }
    if (last < edit.first_line) {
        // stays
    } else if (last >= old_end) {
        last += delta;
    } else if (last - edit.first_line >= edit.new_count) {
        // Its line went away: the range now ends on the last new line of the middle, or
        // on the line before the middle when nothing new came.
        last = edit.first_line + edit.new_count - 1;
    }
    if (last < first)
        return std::nullopt;
    return std::pair{first, last};
}

LineMapping::LineMapping(const QStringList& old_lines, const QStringList& new_lines)
    : edit_(line_edit_between(old_lines, new_lines))
{
    const int first = edit_.first_line;
    // Occurrences in the old and new middle: a line counts as an anchor only when it is
    // unique on both sides.
    QHash<QStringView, std::pair<int, int>> old_seen; // text -> (count, index)
    QHash<QStringView, std::pair<int, int>> new_seen;
    for (int i = first; i < first + edit_.old_count; ++i) {
        auto& e = old_seen[QStringView(old_lines[i])];
        e = {e.first + 1, i};
    }
    for (int i = first; i < first + edit_.new_count; ++i) {
        auto& e = new_seen[QStringView(new_lines[i])];
        e = {e.first + 1, i};
    }
    int last_new = first - 1;
    for (int i = first; i < first + edit_.old_count; ++i) {
        const QStringView text(old_lines[i]);
        const auto o = old_seen.constFind(text);
        const auto n = new_seen.constFind(text);
        if (o->first != 1 || n == new_seen.constEnd() || n->first != 1)
            continue;
        // Anchors keep their order; one that would cross an earlier one is dropped.
        if (n->second <= last_new)
            continue;
        anchors_.append({i, n->second});
        last_new = n->second;
    }
}

std::optional<int> LineMapping::map(int old_line) const
{
    const int first = edit_.first_line;
    const int old_end = first + edit_.old_count;
    if (old_line < first)
        return old_line;
    if (old_line >= old_end)
        return old_line + edit_.new_count - edit_.old_count;
    // The anchors around the line; the head and the tail of the text bound the middle.
    std::pair<int, int> before{first - 1, first - 1};
    std::pair<int, int> after{old_end, first + edit_.new_count};
    for (const auto& a : anchors_) {
        if (a.first == old_line)
            return a.second;
        if (a.first < old_line)
            before = a;
        else {
            after = a;
            break;
        }
    }
    // Between two anchors a stretch of the same length has only changed in place.
    const int offset = old_line - before.first;
    if (after.first - before.first == after.second - before.second || before.second + offset < after.second)
        return before.second + offset;
    return std::nullopt;
}

std::optional<std::pair<int, int>> LineMapping::map_range(std::pair<int, int> range) const
{
    std::optional<int> first;
    for (int i = range.first; i <= range.second && !first; ++i)
        first = map(i);
    std::optional<int> last;
    for (int i = range.second; i >= range.first && !last; --i)
        last = map(i);
    if (!first || !last || *last < *first)
        return std::nullopt;
    return std::pair{*first, *last};
}

} // namespace edit_orvel::core::folding
