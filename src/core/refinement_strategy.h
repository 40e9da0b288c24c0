// A staged refinement: which refinable code positions join (or leave) at each step, and
// the rewrite of a file's codes for one step.
#pragma once

#include "core/errors.h"
#include "core/links.h"

#include <QList>
#include <QMap>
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

// The text a staged run starts from, as its box limits and linear restraints need it: those
// blocks name parameters by the numbers of this text, which the steps hand out anew.
struct StepOrigin {
    QStringList lines;
    // For each slot of the strategy's `all_slots`, in that order, the parameter number its
    // first code carries in `lines`, or nothing for a fixed code.
    QList<std::optional<int>> numbers;
};
// The origin of a staged run on `lines`, the text the strategy's positions stand on (after
// `moved_onto`).
StepOrigin origin_of(const QStringList& lines, const Strategy& strategy);

// Every slot fixed, then the active ones of step `index` numbered 1..M with their captured
// multipliers, and the declared number of refined parameters set to M. Values are never
// touched. The strategy is first followed onto the lines with `moved_onto`. Throws
// StrategyOutOfDate when a captured position still holds no code.
// A code fixed by the step keeps its own zero when it reads as zero (as captured, or as it
// stands), so that "0", "0.0" and "0.000" stay as written.
// The box limits and linear restraints of `origin` (the text the staged run started from;
// `lines` themselves without one) follow the step's numbering: a row whose parameters the
// step refines names them by their new numbers, one that names a parameter the step leaves
// fixed is left out, and Nre, NLI and the restraints' header count what is written.
QStringList apply_step(const QStringList& lines, const Strategy& strategy, int index);
QStringList apply_step(const QStringList& lines, const Strategy& strategy, int index, const StepOrigin& origin);
// The old-to-new parameter numbers of step `index`: for every active slot whose first code
// carries a number in the origin, that number and the slot's place (1..M) in the step.
QMap<int, int> step_numbering(const Strategy& strategy, int index, const StepOrigin& origin);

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
