// A staged refinement and the rewrite of a file's codes for one step.
#include "core/refinement_strategy.h"

#include "core/codes.h"
#include "core/operations.h"
#include "core/statistics.h"
#include "core/text.h"

#include <QHash>
#include <QSet>
#include <limits>

namespace edit_orvel::core::refinement_strategy {

namespace {

const QString FIXED_CODE = QStringLiteral("0.00");

// A slot's identity: the position of its first member (an empty slot has its own key).
qint64 key_of(const Slot& slot)
{
    if (slot.members.isEmpty())
        return std::numeric_limits<qint64>::min();
    return (qint64(slot.members.first().line) << 32) | quint32(slot.members.first().token);
}

bool holds_codes(const Strategy& strategy, const codes::CodeMap& map, qsizetype line_count, int shift)
{
    auto fits = [&](const SlotMember& member) {
        const int line = member.line >= 1 ? member.line + shift : member.line;
        return line >= 0 && line < line_count && map.is_code_position(line, member.token);
    };
    for (const Slot& slot : strategy.all_slots)
        for (const SlotMember& member : slot.members)
            if (!fits(member))
                return false;
    for (const Step& step : strategy.steps)
        for (const QList<Slot>* list : {&step.slots, &step.removed})
            for (const Slot& slot : *list)
                for (const SlotMember& member : slot.members)
                    if (!fits(member))
                        return false;
    return true;
}

void shift_slots(QList<Slot>& slots, int shift)
{
    for (Slot& slot : slots)
        for (SlotMember& member : slot.members)
            if (member.line >= 1)
                member.line += shift;
}

} // namespace

Slot Slot::from_group(const links::LinkGroup& group)
{
    Slot slot;
    for (const links::LinkedParameter& member : group.members)
        slot.members << SlotMember{member.line, member.column, member.code_text};
    if (!group.members.isEmpty()) {
        const links::LinkedParameter& first = group.members.first();
        slot.label = first.label;
        slot.section = first.section;
        slot.phase = first.phase;
        slot.pattern = first.pattern;
    }
    return slot;
}

bool Slot::same_slot(const Slot& other) const
{
    if (members.isEmpty() || other.members.isEmpty())
        return members.isEmpty() && other.members.isEmpty();
    return members.first().line == other.members.first().line && members.first().token == other.members.first().token;
}

QList<Slot> Strategy::active_through(int index) const
{
    // The slot as it was first added, by identity, in the order of first activation; a slot
    // removed and added again keeps its first place.
    QHash<qint64, qsizetype> first_place;
    QList<const Slot*> first_order;
    QSet<qint64> active;
    for (int i = 0; i <= index && i < steps.size(); ++i) {
        for (const Slot& slot : steps[i].slots) {
            const qint64 key = key_of(slot);
            if (!first_place.contains(key)) {
                first_place.insert(key, first_order.size());
                first_order << &slot;
            }
            active.insert(key);
        }
        for (const Slot& slot : steps[i].removed)
            active.remove(key_of(slot));
    }
    QList<Slot> ordered;
    ordered.reserve(active.size());
    for (const Slot* slot : first_order)
        if (active.contains(key_of(*slot)))
            ordered << *slot;
    return ordered;
}

Strategy build_strategy(const QList<links::LinkGroup>& groups, const QList<GroupStep>& steps)
{
    Strategy strategy;
    for (const links::LinkGroup& group : groups)
        strategy.all_slots << Slot::from_group(group);
    for (const GroupStep& pair : steps) {
        Step step;
        for (const links::LinkGroup& group : pair.first)
            step.slots << Slot::from_group(group);
        for (const links::LinkGroup& group : pair.second)
            step.removed << Slot::from_group(group);
        strategy.steps << step;
    }
    return strategy;
}

std::optional<int> line_shift(const Strategy& strategy, const QStringList& lines)
{
    const codes::CodeMap map = codes::build_code_map(lines);
    if (holds_codes(strategy, map, lines.size(), 0))
        return 0;
    // The program stamps its global Chi2 as a new second line on the first run of a file
    // without one, which moves every code below the title down by one line.
    const bool stamped = lines.size() > 1 && statistics::GLOBAL_CHI2_RE.match(text::right_stripped(lines[1])).hasMatch();
    if (stamped && holds_codes(strategy, map, lines.size(), 1))
        return 1;
    return std::nullopt;
}

Strategy moved_onto(const Strategy& strategy, const QStringList& lines)
{
    if (line_shift(strategy, lines) != 1)
        return strategy;
    Strategy moved = strategy;
    shift_slots(moved.all_slots, 1);
    for (Step& step : moved.steps) {
        shift_slots(step.slots, 1);
        shift_slots(step.removed, 1);
    }
    return moved;
}

std::optional<Strategy> carried_onto(const Strategy& strategy, const QList<int>& line_map)
{
    Strategy carried = strategy;
    bool all_there = true;
    const auto carry = [&](QList<Slot>& slots) {
        for (Slot& slot : slots)
            for (SlotMember& member : slot.members) {
                const int now = member.line >= 0 && member.line < line_map.size() ? line_map[member.line] : -1;
                if (now < 0)
                    all_there = false;
                else
                    member.line = now;
            }
    };
    carry(carried.all_slots);
    for (Step& step : carried.steps) {
        carry(step.slots);
        carry(step.removed);
    }
    if (!all_there)
        return std::nullopt;
    return carried;
}

QStringList apply_step(const QStringList& lines, const Strategy& given, int index)
{
    const Strategy strategy = moved_onto(given, lines);
    // The positions come from the text the strategy was made on. Writing a code over a
    // value would corrupt the file silently, so every position is checked to still be a
    // code position of the file as it now stands.
    const codes::CodeMap map = codes::build_code_map(lines);
    auto check = [&](const SlotMember& member) {
        if (member.line < 0 || member.line >= lines.size() || !map.is_code_position(member.line, member.token))
            throw StrategyOutOfDate(
                QStringLiteral("The file has changed since the strategy was made: line %1 no longer holds a refinement code "
                               "at position %2. Make the strategy again.")
                    .arg(member.line + 1)
                    .arg(member.token + 1));
    };
    QStringList out = lines;
    for (const Slot& slot : strategy.all_slots)
        for (const SlotMember& member : slot.members) {
            check(member);
            out[member.line] = operations::replace_token_in_place(out[member.line], member.token, FIXED_CODE);
        }
    const QList<Slot> active = strategy.active_through(index);
    for (qsizetype n = 0; n < active.size(); ++n)
        for (const SlotMember& member : active[n].members) {
            check(member);
            const double m = codes::multiplier(member.code).value_or(1.0);
            out[member.line] = operations::replace_token_in_place(out[member.line], member.token,
                                                                  codes::format_codeword(member.code, int(n + 1), m));
        }
    if (links::declared_count_line(out))
        out = links::set_declared_parameter_count(out, int(active.size()));
    return out;
}

} // namespace edit_orvel::core::refinement_strategy
