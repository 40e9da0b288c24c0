// Which lines fold and which lines show: fold regions from the sections, and line
// positions carried across an edit.
#pragma once

#include "core/structure.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <optional>
#include <utility>

namespace edit_orvel::core::folding {

// Header line index -> last line index (0-based) of every section with a body.
QMap<int, int> fold_regions(const QStringList& lines);
// The same from the sections of find_sections, when the caller has them already.
QMap<int, int> fold_regions_of(const QList<structure::Section>& sections);

// The hidden stretches of a fold set: for each folded header that heads a region, the lines
// after the header up to the region's last line, as inclusive (first, last) pairs in order.
QList<std::pair<int, int>> hidden_ranges(const QMap<int, int>& regions, const QSet<int>& fold_set);

// One edit in line terms: the `old_count` lines from `first_line` on were replaced by
// `new_count` lines.
struct LineEdit {
    int first_line = 0;
    int old_count = 0;
    int new_count = 0;
    bool operator==(const LineEdit&) const = default;
};

// The smallest edit that turns `old_lines` into `new_lines`: the common head and the common
// tail (never overlapping the head) stay, the middle was replaced.
LineEdit line_edit_between(const QStringList& old_lines, const QStringList& new_lines);

// Where a 0-based line stands after the edit: lines above it stay, lines below it move by
// the change in length, and a line inside the replaced middle keeps its index while the
// new middle still reaches it; nothing when its line was removed.
std::optional<int> map_line(int line, const LineEdit& edit);

// An inclusive line range carried across the edit: each end that was removed is pulled to
// the nearest line of the new middle; nothing when the whole range was removed.
std::optional<std::pair<int, int>> map_range(std::pair<int, int> range, const LineEdit& edit);

// Where each line of an old text stands in a new one, for a replacement of the whole text
// (a reload, a refinement's rewrite). The common head and tail map directly; inside the
// differing middle, lines that occur once in the old middle and once in the new one anchor
// the mapping, and the lines between two anchors follow them while the stretch between
// has kept its length.
class LineMapping {
public:
    LineMapping() = default;
    LineMapping(const QStringList& old_lines, const QStringList& new_lines);

    // The new 0-based index of an old line, or nothing when it has no counterpart.
    std::optional<int> map(int old_line) const;
    // An inclusive range carried over: each end moves inwards to the nearest line that has
    // a counterpart; nothing when none has.
    std::optional<std::pair<int, int>> map_range(std::pair<int, int> range) const;

private:
    LineEdit edit_;
    QList<std::pair<int, int>> anchors_; // (old, new) inside the middle, both increasing
};

} // namespace edit_orvel::core::folding
