// A staged refinement and the rewrite of a file's codes for one step.
#include "core/refinement_strategy.h"

#include "core/box_limits.h"
#include "core/codes.h"
#include "core/operations.h"
#include "core/restraints.h"
#include "core/statistics.h"
#include "core/text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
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

// The block of `origin` that `find` finds, cut out whole: its first line is the header.
std::optional<QStringList> origin_block(const QStringList& origin, std::optional<constraint_blocks::BlockSpan> (*find)(const QStringList&),
                                        int* header_line)
{
    const std::optional<constraint_blocks::BlockSpan> span = find(origin);
    if (!span)
        return std::nullopt;
    *header_line = span->header_line;
    return origin.mid(span->header_line, span->last_line - span->header_line + 1);
}

// `block` in place of the lines' own block (the one `find` finds), or, where the lines have
// none, `fallback` of them.
template <class Fallback>
QStringList put_block(const QStringList& lines, const QStringList& block,
                      std::optional<constraint_blocks::BlockSpan> (*find)(const QStringList&), Fallback fallback)
{
    const std::optional<constraint_blocks::BlockSpan> span = find(lines);
    if (!span)
        return fallback(lines);
    return text::apply_edits(lines, {{span->header_line, span->last_line - span->header_line + 1, block}});
}

// The box limits of the origin carried onto the step's numbering.
QStringList carry_limits(const QStringList& lines, const QStringList& origin, const QMap<int, int>& numbering)
{
    int header = 0;
    std::optional<QStringList> block = origin_block(origin, &box_limits::find_block, &header);
    if (!block)
        return lines;
    const QList<box_limits::LimitRow> rows = box_limits::read_with_lines(origin);
    QList<box_limits::BoxLimit> kept;
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const int at = rows[i].line - header;
        box_limits::BoxLimit limit = rows[i].limit;
        if (!numbering.contains(limit.number)) {
            block->removeAt(at);
            continue;
        }
        const int now = numbering.value(limit.number);
        if (now != limit.number)
            (*block)[at] = operations::replace_token_in_place((*block)[at], 0, QString::number(now));
        limit.number = now;
        kept.prepend(limit);
    }
    const QStringList out = put_block(lines, *block, &box_limits::find_block,
                                      [&](const QStringList& l) { return box_limits::write(l, kept); });
    return box_limits::set_count(out, int(kept.size()));
}

// The linear restraints of the origin carried onto the step's numbering; a restraint is
// kept only when the step refines every parameter it names.
QStringList carry_restraints(const QStringList& lines, const QStringList& origin, const QMap<int, int>& numbering)
{
    int header = 0;
    std::optional<QStringList> block = origin_block(origin, &restraints::find_block, &header);
    if (!block)
        return lines;
    const QList<restraints::RestraintRow> rows = restraints::read_with_lines(origin);
    QList<restraints::Restraint> kept;
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const int at = rows[i].line - header;
        restraints::Restraint restraint = rows[i].restraint;
        const bool refined = std::all_of(restraint.terms.cbegin(), restraint.terms.cend(),
                                         [&](const restraints::Term& term) { return numbering.contains(term.parameter); });
        if (!refined) {
            block->remove(at, 2);
            continue;
        }
        // The numbers are rewritten in their own places: coefficients, spacing and any
        // text after the terms stay as the user wrote them.
        QString coefficients = (*block)[at + 1];
        for (qsizetype k = 0; k < restraint.terms.size(); ++k) {
            restraints::Term& term = restraint.terms[k];
            const int now = numbering.value(term.parameter);
            if (now != term.parameter)
                coefficients = operations::replace_token_in_place(coefficients, 2 * k + 1, QString::number(now));
            term.parameter = now;
        }
        (*block)[at + 1] = coefficients;
        kept.prepend(restraint);
    }
    // The header says how many restraints follow, as NLI does.
    static const QRegularExpression count_re(QStringLiteral("(Set of\\s+)(\\d+)"));
    const QRegularExpressionMatch count = count_re.match(block->first());
    if (count.hasMatch()) {
        const QString number = QString::number(kept.size());
        const qsizetype width = count.capturedLength(2);
        block->first().replace(count.capturedStart(2), width,
                               number.size() < width ? number.rightJustified(width, QLatin1Char(' ')) : number);
    }
    const QStringList out = put_block(lines, *block, &restraints::find_block,
                                      [&](const QStringList& l) { return restraints::write(l, kept); });
    return restraints::set_count(out, int(kept.size()));
}

// The text a fixed code is written with: its own zero where it reads as zero (as captured
// when the strategy was made, else as it stands now), so that "0", "0.0" and "0.000" stay.
QString fixed_code(const SlotMember& member, QStringView standing)
{
    if (text::parse_number(member.code) == 0.0)
        return member.code;
    if (text::parse_number(standing) == 0.0)
        return standing.toString();
    return FIXED_CODE;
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

StepOrigin origin_of(const QStringList& lines, const Strategy& given)
{
    const Strategy strategy = moved_onto(given, lines);
    const codes::CodeMap map = codes::build_code_map(lines);
    StepOrigin origin;
    origin.lines = lines;
    for (const Slot& slot : strategy.all_slots) {
        std::optional<int> number;
        if (!slot.members.isEmpty()) {
            const SlotMember& first = slot.members.first();
            if (first.line >= 0 && first.line < lines.size() && map.is_code_position(first.line, first.token))
                number = codes::parameter_number(text::token_at(lines[first.line], first.token));
        }
        origin.numbers << number;
    }
    return origin;
}

QMap<int, int> step_numbering(const Strategy& strategy, int index, const StepOrigin& origin)
{
    const QList<Slot> active = strategy.active_through(index);
    QMap<int, int> numbering;
    for (qsizetype n = 0; n < active.size(); ++n) {
        for (qsizetype i = 0; i < strategy.all_slots.size() && i < origin.numbers.size(); ++i) {
            if (!strategy.all_slots[i].same_slot(active[n]))
                continue;
            // One number, one parameter: a second slot on it (tied after the strategy was
            // made) keeps the place of the first.
            if (origin.numbers[i] && !numbering.contains(*origin.numbers[i]))
                numbering.insert(*origin.numbers[i], int(n + 1));
            break;
        }
    }
    return numbering;
}

QStringList apply_step(const QStringList& lines, const Strategy& strategy, int index)
{
    return apply_step(lines, strategy, index, origin_of(lines, strategy));
}

QStringList apply_step(const QStringList& lines, const Strategy& given, int index, const StepOrigin& origin)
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
            out[member.line] = operations::replace_token_in_place(
                out[member.line], member.token, fixed_code(member, text::token_at(out[member.line], member.token)));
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
    const QMap<int, int> numbering = step_numbering(strategy, index, origin);
    out = carry_limits(out, origin.lines, numbering);
    return carry_restraints(out, origin.lines, numbering);
}

} // namespace edit_orvel::core::refinement_strategy
