// Staged refinement strategies: which slots are active at a step, and the codes a step writes.
#include "core/refinement_strategy.h"

#include "core/box_limits.h"
#include "core/codes.h"
#include "core/links.h"
#include "core/restraints.h"
#include "core/statistics.h"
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

const links::LinkGroup& group_with(const QList<links::LinkGroup>& groups, const QString& code, int size = 1)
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

// --- Box limits and linear restraints across the steps ---------------------------------

// What a parameter number names in a text: the label, section and phase of its first code,
// which stay with the parameter whatever number a step gives it.
QString named(const QStringList& lines, int number)
{
    for (const links::LinkGroup& g : links::find_link_groups(lines))
        if (g.number == number) {
            const links::LinkedParameter& m = g.members.first();
            return QStringLiteral("%1 / %2 / %3").arg(m.label, m.section).arg(m.phase.value_or(0));
        }
    return QStringLiteral("(no code carries %1)").arg(number);
}

// Each limit by its name and each restraint by its identifier, with what they hold.
QMap<QString, QString> constrained(const QStringList& lines)
{
    QMap<QString, QString> out;
    for (const box_limits::BoxLimit& limit : box_limits::read(lines))
        out.insert(limit.name, named(lines, limit.number));
    for (const restraints::Restraint& r : restraints::read(lines)) {
        QStringList terms;
        for (const restraints::Term& t : r.terms)
            terms << named(lines, t.parameter);
        out.insert(r.identifier, terms.join(QStringLiteral(" + ")));
    }
    return out;
}

// A two-phase file whose box limits hold the Al occupancy, the zero and the Fe scale, and
// whose restraint ties the two occupancies; a step picks them out of file order, the
// occupancies last, and two groups never.
struct LimitedStrategy : ::testing::Test {
    QStringList lines = fixture_lines::read_fixture(QStringLiteral("constraints/two_phases_limited.qcf"));
    QList<links::LinkGroup> groups = links::list_refinable_slots(lines);
    Strategy strategy = build_strategy(groups, {
                                                   {{group_with(groups, "51.00000", 1), group_with(groups, "11.00", 1)}, {}},
                                                   {{group_with(groups, "31.00", 1), group_with(groups, "61.00", 1)}, {}},
                                                   {{group_with(groups, "81.00", 1), group_with(groups, "71.00", 1)}, {}},
                                               });
    QMap<QString, QString> before = constrained(lines);
};

TEST_F(LimitedStrategy, EveryStepNamesTheSameParametersOrLeavesTheRowOut)
{
    ASSERT_EQ(before.size(), 4);
    // What each step refines of the constrained parameters: the rest is left out.
    const QList<QStringList> kept{{"Scale_Fe"}, {"Scale_Fe", "Zero"}, {"OCC", "Occ_Al", "Scale_Fe", "Zero"}};
    const QList<int> limits{1, 2, 3}, restrained{0, 0, 1};
    // Each step both on the text the run started from and on the file the program left
    // after the step before it, which carries the program's Chi2 stamp and whose own
    // blocks were cut to that step.
    const QString stamp = QStringLiteral("! Current global Chi2 (Bragg contrib.) =       4.97");
    const StepOrigin origin = origin_of(lines, strategy);
    QStringList left = lines;
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step + 1);
        const QStringList fresh = apply_step(lines, strategy, step);
        const QStringList chained = apply_step(left, strategy, step, origin);
        for (const QStringList* each : {&fresh, &chained}) {
            const QStringList& written = *each;
            const qsizetype stamped = each == &fresh ? 0 : (step > 0 ? 1 : 0);
            const QMap<QString, QString> now = constrained(written);
            EXPECT_EQ(now.keys(), kept[step]);
            for (auto it = now.cbegin(); it != now.cend(); ++it)
                EXPECT_EQ(it.value(), before.value(it.key())) << it.key().toStdString();
            // The counts say what is written, and nothing else disagrees.
            EXPECT_EQ(box_limits::declared_count(written), limits[step]);
            EXPECT_EQ(restraints::declared_count(written), restrained[step]);
            EXPECT_FALSE(box_limits::count_mismatch(written));
            EXPECT_FALSE(restraints::count_mismatch(written));
            EXPECT_FALSE(links::count_mismatch(written));
            EXPECT_TRUE(restraints::find_block(written).has_value());
            EXPECT_EQ(written.size() - stamped - restrained[step] * 2 - limits[step], lines.size() - 2 - 3);
        }
        if (step > 0) {
            EXPECT_EQ(chained.mid(2), fresh.mid(1)) << "the stamp aside, a chained step writes what a fresh one does";
        } else {
            EXPECT_EQ(chained, fresh);
        }
        left = chained;
        if (step == 0)
            left.insert(1, stamp); // the program's first run stamps its Chi2; later runs rewrite it
    }
}

TEST_F(LimitedStrategy, KeptRowsKeepTheirOwnTextAndOnlyTheirNumbersMove)
{
    const QStringList last = apply_step(lines, strategy, 2);
    // Picked out of file order: Scale_Fe 5 -> 1, Zero 3 -> 3, then the Fe occupancy before
    // the Al one: Occ_Al 7 -> 6, and the occupancies 7 + 8 -> 6 + 5.
    const auto tail = [](const QStringList& l) { return l.mid(l.indexOf(QStringLiteral("! Limits for selected parameters:"))); };
    EXPECT_EQ(tail(last), fixture_lines::L({
                              "! Limits for selected parameters:",
                              "   6      0.0000      1.0000      0.0000   0  Occ_Al",
                              "   3     -0.1000      0.1000      0.0000   0  Zero",
                              "   1      0.1000      0.5000      0.0000   0  Scale_Fe",
                              "!  Set of  1 linear restraints:",
                              "!  Identifier, number of coeff., value, sigma / List of coeff & Parameters",
                              "OCC             2       0.50000       0.00010",
                              "  1.0000    6  1.0000    5",
                              "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot",
                              "   10.000      155.000       1",
                          }));
    const QStringList first = apply_step(lines, strategy, 0);
    EXPECT_EQ(tail(first).mid(0, 4), fixture_lines::L({
                                         "! Limits for selected parameters:",
                                         "   1      0.1000      0.5000      0.0000   0  Scale_Fe",
                                         "!  Set of  0 linear restraints:",
                                         "!  Identifier, number of coeff., value, sigma / List of coeff & Parameters",
                                     }));
}

TEST_F(LimitedStrategy, ACodeLeftAtZeroKeepsItsOwnText)
{
    // "0.0", "0.000" and "0" are the file's own zeros; a picked "0.000" refines as
    // "11.000" and, fixed again, is written as it was.
    QList<links::LinkGroup> all = groups;
    const links::LinkGroup& lambda = group_with(all, "0.000", 1);
    const Strategy back = build_strategy(all, {{{lambda}, {}}, {{group_with(all, "31.00", 1)}, {lambda}}});
    const QStringList first = apply_step(lines, back, 0);
    const QStringList second = apply_step(first, back, 1, origin_of(lines, back));
    const links::LinkedParameter& at = lambda.members.first();
    EXPECT_EQ(text::token_at(first[at.line], at.column), QStringLiteral("11.000"));
    EXPECT_EQ(text::token_at(second[at.line], at.column), QStringLiteral("0.000"));
    // Every line whose codes the step leaves where they were is the file's own.
    const QStringList last = apply_step(lines, strategy, 2);
    for (const QStringList* each : {&last, &second})
        for (const char* own : {"  0.04100   31.00  0.00000     0.0  0.00000    0.00 0.000000   0.000   0",
                                "                    0     0.00     0.00    61.00    71.00"}) {
            const QString line = QString::fromLatin1(own);
            const qsizetype i = lines.indexOf(line);
            ASSERT_GE(i, 0);
            const QStringList want = text::tokens(line);
            const QStringList got = text::tokens((*each)[i]);
            ASSERT_EQ(got.size(), want.size());
            for (qsizetype t = 0; t < want.size(); ++t) {
                if (text::parse_number(want[t]) == 0.0) {
                    EXPECT_EQ(got[t], want[t]) << own << " token " << t;
                }
            }
        }
}

} // namespace

} // namespace test_refinement_strategy
