// Which lines fold and which lines show: fold regions from the sections, and line
// positions carried across an edit.
#include "core/folding.h"

#include "core/structure.h"

#include <algorithm>

namespace edit_orvel::core::folding {

QMap<int, int> fold_regions(const QStringList& lines)
{
    QMap<int, int> regions;
    for (const structure::Section& s : structure::find_sections(lines))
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

} // namespace edit_orvel::core::folding
