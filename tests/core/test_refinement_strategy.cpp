// Staged refinement strategies: which slots are active at a step, and the codes a step writes.
#include "core/refinement_strategy.h"

#include "core/codes.h"
#include "core/links.h"
#include "core/text.h"
#include "fixture_lines.h"

#include <gtest/gtest.h>

namespace test_refinement_strategy {

using namespace edit_orvel::core;
using namespace edit_orvel::core::refinement_strategy;

namespace {

Slot slot_at(int line, int token, const char* code = "0.00")
{
    Slot s;
    s.members << SlotMember{line, token, QString::fromLatin1(code)};
    return s;
}

Step step(QList<Slot> added, QList<Slot> removed = {})
{
    return Step{added, removed};
}

QList<int> first_lines(const QList<Slot>& slots)
{
    QList<int> out;
    for (const Slot& s : slots)
        out << s.members.first().line;
    return out;
}

TEST(RefinementStrategy, ActiveThroughReplaysAddsThenRemoves)
{
    const Slot a = slot_at(1, 0), b = slot_at(2, 0), c = slot_at(3, 0);
    Strategy s;
    s.all_slots = {a, b, c};
    // a from step 1; b added at step 1, removed at step 2, added again at step 3; c at step 2.
    s.steps = {step({b, a}), step({c, a}, {b}), step({b}), step({}, {slot_at(9, 9)})};
    EXPECT_EQ(first_lines(s.active_through(0)), (QList<int>{2, 1}));
    EXPECT_EQ(first_lines(s.active_through(1)), (QList<int>{1, 3}));
    // Back in its first place, listed once.
    EXPECT_EQ(first_lines(s.active_through(2)), (QList<int>{2, 1, 3}));
    EXPECT_EQ(first_lines(s.active_through(3)), (QList<int>{2, 1, 3}));
    EXPECT_EQ(s.step_count(), 4);
    // A slot is its first position, whatever else it holds.
    EXPECT_TRUE(slot_at(1, 0, "11.00").same_slot(a));
    EXPECT_FALSE(slot_at(1, 1).same_slot(a));
}

// The cerium dioxide file, with the two Biso codes linked as 21.00 and -20.50.
QStringList linked_fixture()
{
    QStringList lines = fixture_lines::read_fixture(QStringLiteral("multipattern/classic_cw.qcf"));
    for (QString& line : lines)
        if (line == QLatin1String("                 0.00     0.00     0.00    31.00     0.00"))
            line = QStringLiteral("                 0.00     0.00     0.00   -20.50     0.00");
    return lines;
}

const links::LinkGroup& group_with(const QList<links::LinkGroup>& groups, const QString& code, int size)
{
    for (const links::LinkGroup& g : groups)
        if (g.members.first().code_text == code && g.size() == size)
            return g;
    ADD_FAILURE() << "no group " << code.toStdString();
    return groups.first();
}

TEST(RefinementStrategy, ApplyStepNumbersTheActiveSlotsAndFixesTheRest)
{
    const QStringList lines = linked_fixture();
    const QList<links::LinkGroup> groups = links::list_refinable_slots(lines);
    const links::LinkGroup& linked = group_with(groups, QStringLiteral("21.00"), 2);
    const links::LinkGroup& cell = group_with(groups, QStringLiteral("71.00000"), 3);
    // The cell's alpha code, fixed when the strategy is made, on the line of the linked a, b, c.
    const links::LinkedParameter cell_a = cell.members.first();
    const links::LinkGroup* alpha = nullptr; // not owned
    for (const links::LinkGroup& g : groups)
        if (g.members.first().line == cell_a.line && g.members.first().column == 3)
            alpha = &g;
    ASSERT_NE(alpha, nullptr);

    const Strategy s = build_strategy(groups, {{{*alpha}, {}}, {{linked}, {}}});
    const QStringList first = apply_step(lines, s, 0);
    const QStringList second = apply_step(lines, s, 1);

    auto code = [](const QStringList& l, const links::LinkedParameter& m) { return text::token_at(l[m.line], m.column).toString(); };
    EXPECT_EQ(code(first, cell_a), QStringLiteral("0.00"));
    EXPECT_EQ(code(first, alpha->members.first()), QStringLiteral("11.00000"));
    EXPECT_EQ(code(first, linked.members[0]), QStringLiteral("0.00"));
    EXPECT_EQ(code(first, linked.members[1]), QStringLiteral("0.00"));
    EXPECT_EQ(links::declared_parameter_count(first), 1);

    EXPECT_EQ(code(second, alpha->members.first()), QStringLiteral("11.00000"));
    EXPECT_EQ(code(second, linked.members[0]), QStringLiteral("21.00"));
    EXPECT_EQ(code(second, linked.members[1]), QStringLiteral("-20.50"));
    EXPECT_EQ(links::declared_parameter_count(second), 2);

    // Only codes change: every line without a code position is as it was.
    const codes::CodeMap map = codes::build_code_map(lines);
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!map.has_codes(int(i)) && !lines[i].contains(QLatin1String("Number of refined parameters"))) {
            EXPECT_EQ(second[i], lines[i]) << i;
        }
    // Nothing picked: everything fixed.
    const QStringList none = apply_step(lines, build_strategy(groups, {{{}, {}}}), 0);
    EXPECT_EQ(links::declared_parameter_count(none), 0);
    EXPECT_TRUE(links::find_link_groups(none).isEmpty());
}

TEST(RefinementStrategy, AStepFollowsTheProgramsStampAndRefusesOtherShifts)
{
    const QStringList lines = linked_fixture();
    const QList<links::LinkGroup> groups = links::list_refinable_slots(lines);
    const Strategy s = build_strategy(groups, {{{group_with(groups, QStringLiteral("21.00"), 2)}, {}}});
    const QStringList expected = apply_step(lines, s, 0);
    const QString stamp = QStringLiteral("! Current global Chi2 (Bragg contrib.) =       4.97");

    // The program stamps its global Chi2 as a new second line after the first run of a
    // file without one: every code below the title moves down one line, and the step
    // follows it there.
    QStringList stamped = lines;
    stamped.insert(1, stamp);
    QStringList stamped_expected = expected;
    stamped_expected.insert(1, stamp);
    EXPECT_EQ(line_shift(s, stamped), 1);
    EXPECT_EQ(apply_step(stamped, s, 0), stamped_expected);
    // The dialog reads the picks at their new places too.
    EXPECT_EQ(moved_onto(s, stamped).all_slots.first().members.first().line, s.all_slots.first().members.first().line + 1);

    // Any other line added above the codes leaves the positions pointing at values.
    QStringList edited = lines;
    edited.insert(1, QStringLiteral("! a note of the user's"));
    EXPECT_EQ(line_shift(s, edited), std::nullopt);
    EXPECT_THROW(apply_step(edited, s, 0), StrategyOutOfDate);
    EXPECT_EQ(moved_onto(s, edited), s);
    EXPECT_EQ(line_shift(s, lines), 0);
}

// A strategy made on one text follows each captured line to where it stands in a changed
// text, and is not carried at all when one of its lines changed.
TEST(RefinementStrategy, CarriedOntoAChangedTextFollowsItsLinesOrIsRefused)
{
    const Slot a = slot_at(1, 0), b = slot_at(3, 1, "21.00");
    Strategy s;
    s.all_slots = {a, b};
    s.steps = {step({a}), step({b}, {a})};
    // Two lines inserted above line 1, line 2 removed: line 1 is now 3, line 3 is now 4.
    const std::optional<Strategy> carried = carried_onto(s, QList<int>{0, 3, -1, 4});
    ASSERT_TRUE(carried.has_value());
    EXPECT_EQ(first_lines(carried->all_slots), (QList<int>{3, 4}));
    EXPECT_EQ(first_lines(carried->steps[0].slots), QList<int>{3});
    EXPECT_EQ(first_lines(carried->steps[1].slots), QList<int>{4});
    EXPECT_EQ(first_lines(carried->steps[1].removed), QList<int>{3});
    EXPECT_EQ(carried->all_slots[1].members.first().token, 1);
    // Line 3 changed: the strategy no longer knows where its code is.
    EXPECT_FALSE(carried_onto(s, QList<int>{0, 1, 2, -1}).has_value());
}

} // namespace

} // namespace test_refinement_strategy
