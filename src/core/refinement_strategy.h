// A staged refinement: which refinable code positions join (or leave) at each step, and
// the rewrite of a file's codes for one step.
#pragma once

#include "core/errors.h"
#include "core/links.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::refinement_strategy {

// A step that cannot be written because the file no longer has a refinement code where
// the strategy captured one (lines were added or removed above it since).
EDIT_ORVEL_REFUSAL(StrategyOutOfDate);

// One code position as captured when the strategy was made.
struct SlotMember {
    int line = 0;   // 0-based line index
    int token = 0;  // 0-based token index on that line
    QString code;   // the code text as written then
    bool operator==(const SlotMember&) const = default;
};

// One refinable parameter group, identified by the position of its first member.
struct Slot {
    QList<SlotMember> members;
    QString label;
    QString section;
    std::optional<int> phase;
    std::optional<int> pattern;

    static Slot from_group(const links::LinkGroup& group);
    // Same slot: same first position, whatever else they hold.
    bool same_slot(const Slot& other) const;
    bool operator==(const Slot&) const = default;
};

struct Step {
    QList<Slot> slots;   // added at this step
    QList<Slot> removed; // fixed again from this step on
    bool operator==(const Step&) const = default;
};

struct Strategy {
    QList<Slot> all_slots;
    QList<Step> steps;

    int step_count() const { return int(steps.size()); }
    // The slots active at the end of step `index` (0-based), each once, in the order in
    // which they first became active.
    QList<Slot> active_through(int index) const;
    bool operator==(const Strategy&) const = default;
};

using GroupStep = QPair<QList<links::LinkGroup>, QList<links::LinkGroup>>; // (added, removed)

Strategy build_strategy(const QList<links::LinkGroup>& groups, const QList<GroupStep>& steps);
// Every slot fixed, then the active ones of step `index` numbered 1..M with their captured
// multipliers, and the declared number of refined parameters set to M. Values are never
// touched. The strategy is first followed onto the lines with `moved_onto`. Throws
// StrategyOutOfDate when a captured position still holds no code.
QStringList apply_step(const QStringList& lines, const Strategy& strategy, int index);

// How far the strategy's positions lie from the code positions of `lines`: 0 when every
// captured position holds a code; 1 when they all do one line further down and the lines
// carry the global Chi2 line that the refinement program inserts under the title after a
// run of a file that had none; nothing otherwise.
std::optional<int> line_shift(const Strategy& strategy, const QStringList& lines);
// The strategy with every position below the title moved down by `line_shift` when that is
// 1; otherwise the strategy as it is.
Strategy moved_onto(const Strategy& strategy, const QStringList& lines);
// The strategy with every captured position moved to where its line now stands, `line_map`
// giving for each 0-based line of the text it was captured on its index now, or -1 for a line
// that is not there unchanged (line_changes::line_map); nothing when a captured line is not.
std::optional<Strategy> carried_onto(const Strategy& strategy, const QList<int>& line_map);

} // namespace edit_orvel::core::refinement_strategy
