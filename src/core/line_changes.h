// What changed between two versions of a file's lines, and carrying one version's changes onto another.
#pragma once

#include "core/text.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::line_changes {

// Beyond this many changed lines between two versions (after their common first and last
// lines), the lines between are taken as one change: finding the fewest changes would cost
// more than a window's write-back is worth.
inline constexpr int MAX_CHANGED_LINES = 2000;

// The changes that turn `before` into `after`, as edits of `before` in line order, each
// between two lines the versions share (text::apply_edits(before, changes) is `after`).
QList<text::LineEdit> changes(const QStringList& before, const QStringList& after);

// For each 0-based line of `before`, its 0-based index in `after` when it is a line the two
// share (unchanged and in order), else -1.
QList<int> line_map(const QStringList& before, const QStringList& after);

// `edited` and `now` both made from `base`: `now` with every change of `edited` made where
// its lines stand in `now`. Nothing when a change of `edited` meets lines that `now` changed
// too (the same lines other than by the very same change, or an insertion at the edge of the
// other's change): which of the two should hold is not for the lines to say.
std::optional<QStringList> carry_over(const QStringList& base, const QStringList& edited, const QStringList& now);

} // namespace edit_orvel::core::line_changes
