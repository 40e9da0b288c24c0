// A phase's command block: finding it, reading its state, rewriting only managed lines.
#include <gtest/gtest.h>

#include "constraints_fixture.h"
#include "core/errors.h"
#include "core/phase_commands.h"

namespace test_phase_commands {

namespace pc = edit_orvel::core::phase_commands;
using edit_orvel::core::InvalidRequestError;
using pc::CommandState;
using constraints_test::fixture;
using constraints_test::L;
using constraints_test::line_of;

namespace {

// Both are optionals so that they compare directly with what a CommandState holds, where
// std::nullopt stands for a keyword neither varied nor fixed.
const std::optional<QString> VARY = QStringLiteral("VARY");
const std::optional<QString> FIX = QStringLiteral("FIX");

// Two phases; the first has a block whose body is given.
QStringList two_phases(const QStringList& body)
{
    // The tests below index into this list, so its layout must not shift: "Commands" is at index
    // 5, the body starts at 6 and "End_Commands" follows at 6 + body.size(). With a one-line body
    // that is index 7.
    QStringList lines = L({
        "!-------------------------------------------------------------------------------",
        "!  Data for PHASE number:   1",
        "!-------------------------------------------------------------------------------",
        "CeO2",
        "!",
        "Commands",
    });
    lines += body;
    // The second phase has no command block on purpose, so a search that ran past its own phase
    // would show up.
    lines += L({
        "End_Commands",
        "!Nat Dis Ang",
        "   2   0   0",
        "!-------------------------------------------------------------------------------",
        "!  Data for PHASE number:   2",
        "!-------------------------------------------------------------------------------",
        "Si",
        "!",
        "!Nat Dis Ang",
        "   1   0   0",
        "!  2Th1/TOF1    2Th2/TOF2",
    });
    return lines;
}

CommandState state(std::initializer_list<std::pair<const char*, std::optional<QString>>> entries)
{
    // Keywords not listed stay absent, and value() then gives an empty optional, the same answer
    // as for a keyword stored with std::nullopt.
    CommandState s;
    for (const auto& [k, v] : entries)
        s.insert(QString::fromLatin1(k), v);
    return s;
}

} // namespace

TEST(PhaseCommands, FindBlockStaysInsideThePhase)
{
    const QStringList lines = two_phases(L({"VARY xyz"}));
    // Phases count from 1, and the pair holds the indexes of the opening and closing lines. Number
    // 0 and a number past the last phase give no block instead of an error.
    EXPECT_EQ(pc::find_commands_block(lines, 1), (pc::CommandsBlock{5, 7}));
    EXPECT_FALSE(pc::find_commands_block(lines, 2).has_value());
    EXPECT_FALSE(pc::find_commands_block(lines, 0).has_value());
    EXPECT_FALSE(pc::find_commands_block(lines, 3).has_value());

    struct Case {
        const char* open;
        const char* close;
        bool found;
    };
    // Letter case and outer spaces do not matter, and blanks and underscores may mix between "End"
    // and "Commands". Further text on either line, even a "!" remark, stops it from counting as a
    // delimiter.
    const Case cases[] = {
        {"Commands", "End_Commands", true},   {"  COMMANDS  ", "END_COMMANDS", true},
        {"commands", "End Commands", true},   {"Commands", "end__ _commands", true},
        {"Commands ! mine", "End_Commands", false}, {"Commands", "End_Commands please", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open);
        QStringList l = two_phases(L({"VARY xyz"}));
        // Overwriting indexes 5 and 7 relies on the body being exactly one line long.
        l[5] = QString::fromLatin1(c.open);
        l[7] = QString::fromLatin1(c.close);
        EXPECT_EQ(pc::find_commands_block(l, 1).has_value(), c.found);
    }
    // A block never closed within its phase is none, even though phase 2 is further down.
    QStringList unclosed = two_phases(L({"VARY xyz"}));
    unclosed.removeAt(7);
    // After the removal 17 lines are left, so size() - 2 is 15, just below the "!Nat Dis Ang" line
    // of phase 2. The closing line therefore exists, but in the wrong phase.
    unclosed.insert(unclosed.size() - 2, QStringLiteral("End_Commands"));
    EXPECT_FALSE(pc::find_commands_block(unclosed, 1).has_value());
}

TEST(PhaseCommands, ReadStateAndUnmanagedLines)
{
    const QStringList lines = two_phases(L({
        "VARY xyz cell",
        "vary scale",
        "FIX xyz_Ce",
        "VARY b 0.5",
        "EQUAL scale 1 2",
        "!",
        "",
        "  FIX   xyz  ",
        "VARY McosMsin",
    }));
    const auto block = pc::find_commands_block(lines, 1);
    // A fatal check, because the block is dereferenced right after it.
    ASSERT_TRUE(block.has_value());
    const CommandState s = pc::read_state(lines, *block);
    // The state has an entry for every managed group, also for those the block never names.
    EXPECT_EQ(s.size(), pc::MANAGED_GROUPS.size());
    EXPECT_EQ(s.value("xyz"), FIX); // the later line wins
    EXPECT_EQ(s.value("cell"), VARY);
    EXPECT_EQ(s.value("McosMsin"), VARY);
    EXPECT_EQ(s.value("scale"), std::nullopt); // only named by a lower-case verb
    EXPECT_EQ(s.value("b"), std::nullopt);     // only named with a shift multiplier
    // One foreign word makes the whole line unmanaged: the 0.5 in "VARY b 0.5" is enough. A lone
    // "!" is reported, the empty line is not.
    EXPECT_EQ(pc::unmanaged_lines(lines, *block),
              L({"vary scale", "FIX xyz_Ce", "VARY b 0.5", "EQUAL scale 1 2", "!"}));
    EXPECT_EQ(pc::GROUP_LABELS.value("gsz"), QStringLiteral("GauSiz - Gaussian size"));
}

TEST(PhaseCommands, RewriteTable)
{
    struct Case {
        const char* name;
        QStringList body;
        CommandState state;
        QStringList expected;
    };
    // Keywords that no kept line carries are gathered into one line per verb, VARY before FIX. In
    // the fourth case "scale" and "ww" share a new VARY line, while "b" gets its own FIX line
    // because the lower-case "vary b" does not count as managed.
    const Case cases[] = {
        {"a keyword whose verb changed leaves its line and comes back last",
         L({"VARY scale cell"}), state({{"scale", VARY}, {"cell", FIX}}), L({"VARY scale", "FIX cell"})},
        {"a VARY then a FIX of the same keyword: writing that state back drops the VARY line",
         L({"VARY xyz", "FIX xyz"}), state({{"xyz", FIX}}), L({"FIX xyz"})},
        {"lines that keep all their keywords stay byte for byte", L({"  VARY   xyz  cell ", "FIX b"}),
         state({{"xyz", VARY}, {"cell", VARY}, {"b", FIX}}), L({"  VARY   xyz  cell ", "FIX b"})},
        {"unmanaged lines keep their place; new keywords go last in managed order",
         L({"EQUAL scale 1 2", "vary b", "VARY xyz"}), state({{"xyz", VARY}, {"ww", VARY}, {"scale", VARY}, {"b", FIX}}),
         L({"EQUAL scale 1 2", "vary b", "VARY xyz", "VARY scale ww", "FIX b"})},
        {"a keyword named twice with its verb stays only on the first line", L({"VARY xyz cell", "VARY cell"}),
         state({{"xyz", VARY}, {"cell", VARY}}), L({"VARY xyz cell"})},
        {"a keyword set to none goes from every managed line; the block stays", L({"VARY xyz", "FIX xyz b"}),
         state({{"b", FIX}}), L({"FIX b"})},
        {"an empty state empties the body", L({"VARY xyz", "", "FIX b"}), state({}), L({""})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = two_phases(c.body);
        // Whole files are compared, so a change outside the body, in phase 2 for instance, fails
        // too.
        EXPECT_EQ(pc::set_commands(lines, 1, c.state), two_phases(c.expected));
        // What was written reads back as the state asked for.
        const QStringList out = pc::set_commands(lines, 1, c.state);
        // Dereferencing unchecked relies on the block surviving every case, including the empty
        // state, which leaves "Commands" and "End_Commands" in place.
        const CommandState back = pc::read_state(out, *pc::find_commands_block(out, 1));
        for (const QString& k : pc::MANAGED_GROUPS)
            EXPECT_EQ(back.value(k), c.state.value(k)) << k.toStdString();
    }
}

TEST(PhaseCommands, NewBlockAfterNameLineAndSpacer)
{
    const QStringList lines = fixture("ceria.qcf");
    // The fixture's phase name line is followed by a bare "!" in column 1.
    QStringList no_block = lines;
    const int open = line_of(no_block, "Commands");
    // The count of 4 is tied to the length of the block in the fixture, so the two have to change
    // together.
    no_block.remove(open, 4);
    // A keyword explicitly set to none is no reason to create a block.
    EXPECT_EQ(pc::set_commands(no_block, 1, state({{"xyz", std::nullopt}})), no_block);

    const QStringList out = pc::set_commands(no_block, 1, state({{"xyz", VARY}}));
    const int name = line_of(no_block, "CeO2");
    QStringList expected = no_block;
    // The inserts run in rising order, since each one shifts the lines below it. name + 2 is the
    // place just after the "!" spacer.
    expected.insert(name + 2, QStringLiteral("Commands"));
    expected.insert(name + 3, QStringLiteral("VARY xyz"));
    expected.insert(name + 4, QStringLiteral("End_Commands"));
    EXPECT_EQ(out, expected);

    // Without the spacer the block comes right after the name line; an indented "!" is no spacer.
    QStringList indented = no_block;
    indented[name + 1] = QStringLiteral("  !");
    const QStringList out2 = pc::set_commands(indented, 1, state({{"scale", FIX}}));
    EXPECT_EQ(out2.mid(name, 5), L({"CeO2", "Commands", "FIX scale", "End_Commands", "  !"}));

    // A phase that does not exist leaves the file as it is.
    EXPECT_EQ(pc::set_commands(no_block, 2, state({{"xyz", VARY}})), no_block);
}

TEST(PhaseCommands, UnclosedBlockIsRefusedNotDoubled)
{
    QStringList lines = two_phases(L({"VARY xyz"}));
    lines.removeAt(7); // "End_Commands"
    // Adding a fresh block here would leave two opening lines in one phase, so the call throws
    // instead.
    EXPECT_THROW(pc::set_commands(lines, 1, state({{"xyz", VARY}})), InvalidRequestError);
    // Nothing asked for: nothing to write, nothing refused.
    EXPECT_EQ(pc::set_commands(lines, 1, state({})), lines);
}

TEST(PhaseCommands, FixtureRoundTrip)
{
    const QStringList lines = fixture("ceria.qcf");
    const auto block = pc::find_commands_block(lines, 1);
    ASSERT_TRUE(block.has_value());
    const CommandState s = pc::read_state(lines, *block);
    EXPECT_EQ(s.value("xyz"), VARY);
    EXPECT_EQ(s.value("b"), FIX);
    // Each keyword keeps its verb, so no line needs rewriting and the result must equal the input
    // exactly, spacing included.
    EXPECT_EQ(pc::set_commands(lines, 1, s), lines);
}

} // namespace test_phase_commands
