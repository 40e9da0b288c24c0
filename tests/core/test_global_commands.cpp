// A pattern's global command zone: where it is, its state, the narrow rewrite, and NCY.
#include <gtest/gtest.h>

#include "constraints_fixture.h"
#include "core/global_commands.h"

namespace test_global_commands {

namespace gc = edit_orvel::core::global_commands;
using gc::CommandState;
using constraints_test::fixture;
using constraints_test::L;

namespace {

// A state value is an optional verb, with nullopt for a keyword that is not set. The constants
// carry the optional type so that they compare directly with what value() returns.
const std::optional<QString> VARY = QStringLiteral("VARY");
const std::optional<QString> FIX = QStringLiteral("FIX");

// Keywords left out of the list are absent from the state, and value() gives nullopt for them just
// as for an entry stored without a verb, so a test names only the keywords it sets.
CommandState state(std::initializer_list<std::pair<const char*, std::optional<QString>>> entries)
{
    CommandState s;
    for (const auto& [k, v] : entries)
        s.insert(QString::fromLatin1(k), v);
    return s;
}

// A single constant-wavelength pattern whose zone holds `zone`.
QStringList cw_file(const QStringList& zone)
{
    // The header and its values row take indices 0 and 1, so the zone starts at 2.
    QStringList lines = L({
        "! Lambda1  Lambda2    Ratio    Bkpos    Wdt    Cthm     muR   AsyLim",
        " 1.540560 1.544390  0.50000   40.000  8.0000  0.7998  0.0000  160.00",
    });
    lines += zone;
    // The !NCY header closes the zone; with no such end before the end of the file, find_block
    // gives no block.
    lines += L({"!NCY  Eps  R_at", " 15  0.10  1.00"});
    return lines;
}

} // namespace

TEST(GlobalCommands, ManagedGroupsByInstrumentType)
{
    EXPECT_EQ(gc::managed_groups("CW").size(), 17);
    EXPECT_EQ(gc::managed_groups("TOF").size(), 19);
    // The order of the list is checked too, not just its content: these three keywords must sit at
    // 9 to 11.
    EXPECT_EQ(gc::managed_groups("CW").mid(9, 3), QStringList({"Microabs", "zero", "sycos"}));
    EXPECT_EQ(gc::managed_groups("TOF").last(), QStringLiteral("dtt_1overd"));
    EXPECT_TRUE(gc::managed_groups("SingleCrystal").isEmpty());
    EXPECT_TRUE(gc::managed_groups("Unknown").isEmpty());
    EXPECT_EQ(gc::GROUP_LABELS.size(), 25);
    EXPECT_EQ(gc::GROUP_LABELS.value("zero"), QStringLiteral("Zero-point"));
}

TEST(GlobalCommands, ZonesOfAMultiPatternFile)
{
    const QStringList lines = fixture("two_patterns.qcf");
    // Pattern 1's zone ends at pattern 2's instrument header, the last one at "!NCY".
    EXPECT_EQ(gc::find_block(lines, 1), (gc::GlobalCommandsBlock{1, "CW", 5, 8}));
    // The last two numbers are a half-open range. Pattern 1 ends at 8, which is this pattern's
    // header; its values row is 9, so the zone starts at 10 and stops before 13.
    EXPECT_EQ(gc::find_block(lines, 2), (gc::GlobalCommandsBlock{2, "TOF", 10, 13}));
    EXPECT_FALSE(gc::find_block(lines, 3).has_value());

    const CommandState first = gc::read_state(lines, *gc::find_block(lines, 1));
    // One entry for each of the 17 managed CW keywords.
    EXPECT_EQ(first.size(), 17);
    EXPECT_EQ(first.value("zero"), VARY);
    EXPECT_EQ(first.value("Cells"), FIX);
    EXPECT_TRUE(gc::unmanaged_lines(lines, *gc::find_block(lines, 1)).isEmpty());

    // back_7 is no managed keyword: the line is the user's, and dtt1 reads as not set.
    const auto second = gc::find_block(lines, 2);
    EXPECT_EQ(gc::read_state(lines, *second).value("dtt1"), std::nullopt);
    // One unknown keyword makes the whole line unmanaged, so its dtt1 is not read either, although
    // dtt1 is a keyword known elsewhere.
    EXPECT_EQ(gc::unmanaged_lines(lines, *second), QStringList({"VARY dtt1 back_7"}));
}

TEST(GlobalCommands, RewriteTable)
{
    struct Case {
        const char* name;
        QStringList zone;
        CommandState state;
        QStringList expected;
    };
    // Expected zones show where a keyword lands. Cells changing from VARY to FIX leaves its old
    // line and is appended to "FIX P0". With "VARY back_7" after "VARY zero", Cells does not join
    // the earlier line but gets its own after the closing "!". In an empty zone the VARY line
    // comes before the FIX line and zero before Tau, although the state lists ratio and Tau first.
    // Blank and bare comment lines stay where they are.
    const Case cases[] = {
        {"switching a keyword on joins the existing line", L({"VARY zero", "!"}),
         state({{"zero", VARY}, {"Cells", VARY}}), L({"VARY zero Cells", "!"})},
        {"a verb change moves the keyword onto the other verb's line", L({"VARY zero Cells", "FIX P0"}),
         state({{"zero", VARY}, {"Cells", FIX}, {"P0", FIX}}), L({"VARY zero", "FIX P0 Cells"})},
        {"after an unmanaged line a new line goes to the end of the zone", L({"VARY zero", "VARY back_7", "!"}),
         state({{"zero", VARY}, {"Cells", VARY}}), L({"VARY zero", "VARY back_7", "!", "VARY Cells"})},
        {"the user's line stays untouched and its keywords read as not set",
         L({"VARY Scale_Factors Cells back_7"}), state({{"Ysize", FIX}}), L({"VARY Scale_Factors Cells back_7", "FIX Ysize"})},
        {"an empty zone gets new lines", L({}), state({{"ratio", FIX}, {"Tau", VARY}, {"zero", VARY}}),
         L({"VARY zero Tau", "FIX ratio"})},
        {"a keyword set to none leaves; a line left empty goes", L({"", "VARY zero", "FIX Cells", "!"}),
         state({{"zero", VARY}}), L({"", "VARY zero", "!"})},
        {"trailing blanks of a joined line are dropped", L({"VARY zero   "}), state({{"zero", VARY}, {"sycos", VARY}}),
         L({"VARY zero sycos"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = cw_file(c.zone);
        const QStringList out = gc::set_commands(lines, 1, c.state);
        // The whole file is compared, so a change outside the zone fails as well.
        EXPECT_EQ(out, cw_file(c.expected));
        const auto block = gc::find_block(out, 1);
        ASSERT_TRUE(block.has_value());
        const CommandState back = gc::read_state(out, *block);
        // Keywords hidden on an unmanaged line are not the state's to see.
        if (c.zone.join(' ').contains("back_7"))
            continue;
        // Going through the full managed list also catches a keyword that was written without
        // being asked for; for those both sides must be nullopt.
        for (const QString& k : gc::managed_groups("CW")) {
            EXPECT_EQ(back.value(k), c.state.value(k)) << k.toStdString();
        }
    }
}

TEST(GlobalCommands, ZonesThatAreNotGuessedAt)
{
    struct Case {
        const char* name;
        QStringList lines;
    };
    // A bare "!" is accepted inside a zone, but a comment with text or a row of numbers makes
    // find_block give up on the pattern. Verb lines and !NCY alone are not enough either: the
    // instrument header and its values row must come first.
    const Case cases[] = {
        {"a comment with text in the zone", cw_file(L({"VARY zero", "! my note"}))},
        {"a values line in the zone", cw_file(L({"  1 2 3"}))},
        {"no end before the end of the file", L({"! Lambda1 Lambda2 Cthm", " 1.54 1.54 0.8", "VARY zero"})},
        {"no values line", L({"! Lambda1 Lambda2 Cthm"})},
        {"no instrument header", L({"COMM x", "VARY zero", "!NCY", "15"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(gc::find_block(c.lines, 1).has_value());
        // Without a block the rewrite returns its input unchanged, even though a verb was
        // requested.
        EXPECT_EQ(gc::set_commands(c.lines, 1, state({{"zero", FIX}})), c.lines);
    }
    // A lower-case verb line is a verb line: it belongs to the zone but is not managed.
    const QStringList lower = cw_file(L({"vary zero"}));
    ASSERT_TRUE(gc::find_block(lower, 1).has_value());
    // The lower-case line does not count as setting zero, so a second line is added below it and
    // the first keeps its spelling.
    EXPECT_EQ(gc::set_commands(lower, 1, state({{"zero", VARY}})), cw_file(L({"vary zero", "VARY zero"})));
}

TEST(GlobalCommands, DeclaredNcy)
{
    struct Case {
        QStringList lines;
        std::optional<int> ncy;
    };
    // The header matches in any case and with blanks around the "!", but NCY must be a whole word,
    // which rules out !NCYCLES. The value is the first token of the next line; 15.0 is taken as
    // 15, while 3.0E+10 is beyond the range of a 32-bit int and gives nullopt.
    const Case cases[] = {
        {L({"!NCY  Eps", " 15  0.10"}), 15},
        {L({"  ! ncy Eps", "15.0 0.1"}), 15},
        {L({"!NCY  Eps", "   "}), std::nullopt},
        {L({"!NCY  Eps", "x 0.1"}), std::nullopt},
        {L({"!NCY  Eps", "3.0E+10 0.1"}), std::nullopt},
        {L({"!NCY  Eps"}), std::nullopt},
        {L({"!NCYCLES", "15"}), std::nullopt},
        {L({"COMM", "15"}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.join('|').toStdString());
        EXPECT_EQ(gc::declared_ncy(c.lines), c.ncy);
    }
    EXPECT_EQ(gc::declared_ncy(fixture("ceria.qcf")), 15);
}

TEST(GlobalCommands, FixtureRoundTrip)
{
    for (const char* name : {"ceria.qcf", "two_patterns.qcf"}) {
        SCOPED_TRACE(name);
        const QStringList lines = fixture(name);
        const auto block = gc::find_block(lines, 1);
        ASSERT_TRUE(block.has_value());
        // Writing back the state just read must be a no-op, so lines that already match the state
        // are not reordered, merged or respaced.
        EXPECT_EQ(gc::set_commands(lines, 1, gc::read_state(lines, *block)), lines);
    }
}

} // namespace test_global_commands
