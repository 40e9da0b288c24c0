// A staged refinement and the rewrite of a file's codes for one step.
#include "core/refinement_strategy.h"

#include "core/codes.h"
#include "core/operations.h"

namespace edit_orvel::core::refinement_strategy {

namespace {

const QString FIXED_CODE = QStringLiteral("0.00");

qsizetype index_of(const QList<Slot>& list, const Slot& slot)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].same_slot(slot))
            return i;
    return -1;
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
    QList<Slot> active;
    for (int i = 0; i <= index && i < steps.size(); ++i) {
        for (const Slot& slot : steps[i].slots)
            if (index_of(active, slot) < 0)
                active << slot;
        for (const Slot& slot : steps[i].removed) {
            const qsizetype at = index_of(active, slot);
            if (at >= 0)
                active.removeAt(at);
        }
    }
    // A slot removed and added again keeps its first place: order by first activation.
    QList<Slot> first_order;
    for (int i = 0; i <= index && i < steps.size(); ++i)
        for (const Slot& slot : steps[i].slots)
            if (index_of(first_order, slot) < 0)
                first_order << slot;
    QList<Slot> ordered;
    for (const Slot& slot : first_order) {
        const qsizetype at = index_of(active, slot);
        if (at >= 0)
            ordered << active[at];
    }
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

QStringList apply_step(const QStringList& lines, const Strategy& strategy, int index)
{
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
