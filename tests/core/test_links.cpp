// Parameter links: groups, labels, the declared count, tying, untying and renumbering.
#include <gtest/gtest.h>

#include "constraints_fixture.h"
#include "core/box_limits.h"
#include "core/errors.h"
#include "core/links.h"
#include "core/restraints.h"
#include "thread_clock.h"

namespace test_links {

namespace links = edit_orvel::core::links;
namespace bl = edit_orvel::core::box_limits;
namespace rs = edit_orvel::core::restraints;
using edit_orvel::core::InvalidRequestError;
using links::GroupMember;
using links::LinkedParameter;
using constraints_test::fixture;
using constraints_test::L;
using constraints_test::line_of;

namespace {

// The member of a group at (line, token index), found in freshly read groups.
LinkedParameter member_at(const QStringList& lines, int line, int column)
{
    // Searches the refinable slots rather than the numbered groups, so that fixed codes (0.00) and
    // placeholders (1.00) can be found too.
    for (const links::LinkGroup& g : links::list_refinable_slots(lines))
        for (const LinkedParameter& m : g.members)
            if (m.line == line && m.column == column)
                return m;
    // The failure is recorded without stopping the test. The caller goes on with a default member,
    // so expectations after this one may fail as a consequence.
    ADD_FAILURE() << "no code at line " << line << " token " << column;
    return {};
}

// The column counts blank-separated tokens from 0, and leading blanks add none. A column past the
// end gives an empty string, while the line index must exist.
QString code_at(const QStringList& lines, int line, int column)
{
    return lines[line].split(QLatin1Char(' '), Qt::SkipEmptyParts).value(column);
}

// Codes under a header whose words name them: token indices 1 and 3 of each row.
QStringList two_code_columns(std::initializer_list<const char*> rows)
{
    QStringList lines{QStringLiteral("!  Value  Code    Other   Code")};
    for (const char* r : rows)
        lines << QString::fromLatin1(r);
    return lines;
}

} // namespace

TEST(LinkGroups, GroupedByParameterNumberNotByCodeword)
{
    // A code is ten times the parameter number plus the multiplier, with the sign over the whole.
    // So 21.00, -21.00 and 22.000 are parameter 2 with multipliers 1, -1 and 2, although the three
    // codewords differ. A 1.00 has number 0 and is a placeholder waiting for a number.
    const QStringList lines = L({
        "!2Theta/TOF/E(Kev)   Background  for Pattern#  1", // 0
        "     20.0000       100.0000         21.00",         // 1
        "     80.0000        90.0000          1.00",         // 2  placeholder
        "     90.0000        90.0000          1.00",         // 3  placeholder
        "!",                                                 // 4
        "!  Zero    Code    SyCos    Code  ->Patt# 1",       // 5
        "  0.01000  -21.00  0.00000   22.000",               // 6
        "  0.00000    0.00  0.00000   31.00",                // 7
    });
    const QList<links::LinkGroup> groups = links::find_link_groups(lines);
    // Parameters 2 and 3 make the two groups. The placeholders and the zero are left out under the
    // default options.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].number, 2);
    EXPECT_EQ(groups[0].describe(), QStringLiteral("Parameter 2 - 3 tied together"));
    // The section is the title text of the "!" line without its mark. It is expected to be empty
    // for the two codes under the Zero / SyCos line, which serves as a column header instead.
    struct Expected {
        int line;
        int column;
        double multiplier;
        const char* section;
    };
    const Expected members[] = {{1, 2, 1.0, "2Theta/TOF/E(Kev)   Background  for Pattern#  1"},
                                {6, 1, -1.0, ""},
                                {6, 3, 2.0, ""}};
    ASSERT_EQ(groups[0].members.size(), 3);
    for (int k = 0; k < 3; ++k) {
        const LinkedParameter& m = groups[0].members[k];
        EXPECT_EQ(m.line, members[k].line);
        EXPECT_EQ(m.column, members[k].column);
        EXPECT_DOUBLE_EQ(m.multiplier().value(), members[k].multiplier);
        EXPECT_EQ(m.section, QString::fromLatin1(members[k].section));
        // The pattern number is found in both spellings, "Pattern#  1" over the background and
        // "->Patt# 1" over the zero shifts.
        EXPECT_EQ(m.pattern, 1);
    }
    EXPECT_EQ(groups[1].describe(), QStringLiteral("Parameter 3"));
    // A group counts as linked from two members on, and 31.00 stands alone.
    EXPECT_FALSE(groups[1].is_linked());

    // Linked only: parameter 3 is an ordinary parameter.
    const auto linked = links::find_link_groups(lines, {true, true});
    ASSERT_EQ(linked.size(), 1);
    EXPECT_EQ(linked[0].number, 2);

    // With fixed codes every placeholder and every zero is a group of its own, in file order.
    QStringList described;
    for (const links::LinkGroup& g : links::list_refinable_slots(lines))
        described << g.describe();
    EXPECT_EQ(described, QStringList({"Parameter 2 - 3 tied together", "Parameter 3", "Refined (not yet numbered)",
                                      "Refined (not yet numbered)", "Fixed"}));
}

TEST(LinkGroups, FileWithoutNumberedCodes)
{
    // The row has a placeholder and a fixed code but no number in use. Counting therefore starts
    // at 1, and there is nothing to report as missing.
    const QStringList lines = two_code_columns({"  1.0  1.00  2.0  0.00"});
    EXPECT_TRUE(links::find_link_groups(lines).isEmpty());
    EXPECT_EQ(links::next_parameter_number(lines), 1);
    EXPECT_TRUE(links::check_numbering(lines).isEmpty());
    // Text without any codes passes through renumbering unchanged.
    EXPECT_EQ(links::renumber_parameters(L({"nothing here"})), L({"nothing here"}));
}

TEST(LinkLabels, FixtureMembers)
{
    const QStringList lines = fixture("ceria.qcf");
    // The codes of an atom stand on the row below it, hence the + 1. The row for O follows
    // directly, which puts its codes at ce + 2.
    const int ce = line_of(lines, "Ce     CE") + 1;
    const int scale = line_of(lines, "21.00000");
    const int zero = line_of(lines, "0.01000  11.00");
    // The optional fields tell where a code belongs: zero shifts and background have a pattern but
    // no phase, atoms a phase but no pattern, and the profile parameters have both. An expected
    // nullopt is checked as strictly as a number.
    struct Case {
        int line;
        int column;
        const char* label;
        const char* describe;
        std::optional<int> phase;
        std::optional<int> pattern;
    };
    // The column is the token index within the codes row, not in the atom row: Biso is token 3
    // because X, Y and Z come first. The rows at scale + 3 and scale + 6 are later code rows of
    // the same profile block.
    const Case cases[] = {
        {zero, 1, "Zero", "Zero: 0.01000 (code 11.00)", std::nullopt, 1},
        {zero, 3, "SyCos", "SyCos: 0.00000 (code 0.00)", std::nullopt, 1},
        {ce, 3, "Biso (Ce)", "Phase 1 - CeO2 / Biso (Ce): 0.20000 (code 51.00)", 1, std::nullopt},
        {ce, 0, "X (Ce)", "Phase 1 - CeO2 / X (Ce): 0.00000 (code 0.00)", 1, std::nullopt},
        {ce + 2, 3, "Biso (O)", "Phase 1 - CeO2 / Biso (O): 0.50000 (code 61.00)", 1, std::nullopt},
        {scale, 0, "Scale", "Phase 1, Pattern 1 profile parameters / Scale: 0.12345E-01 (code 21.00000)", 1, 1},
        {scale + 3, 0, "U", "Phase 1, Pattern 1 profile parameters / U: 0.010000 (code 71.000)", 1, 1},
        {scale + 6, 2, "c", "Phase 1, Pattern 1 profile parameters / c: 5.411000 (code 81.00000)", 1, 1},
        {line_of(lines, "41.00"), 2, "Background",
         "2Theta/TOF/E(Kev)   Background  for Pattern#  1 / Background: 80.0000 (code 41.00)", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.describe);
        const LinkedParameter m = member_at(lines, c.line, c.column);
        EXPECT_EQ(m.label, QString::fromLatin1(c.label));
        EXPECT_EQ(m.describe(), QString::fromLatin1(c.describe));
        EXPECT_EQ(m.phase, c.phase);
        EXPECT_EQ(m.pattern, c.pattern);
    }
    // The block keeps the whole header line, including the repeated Code words and the pattern
    // reference. Just the "!" and the blanks around the text are dropped.
    EXPECT_EQ(member_at(lines, zero, 1).block,
              QStringLiteral("Zero    Code    SyCos    Code   SySin    Code  Lambda     Code MORE ->Patt# 1"));
}

TEST(LinkLabels, AtomRowPairsAndHeaderStacks)
{
    // Two stacked headers over an atom: the first row pair takes the main header's names,
    // the later unnamed pair the nearest header's, and both find the atom's name.
    const QStringList atom = L({
        "!Atom   Typ       X        Y        Z     Biso       Occ     In Fin N_t Spc /Codes",
        "!                beta11   beta22   beta33   beta12   beta13   beta23  /Codes",
        "Ce     CE     0.00000  0.00000  0.00000  0.20000   0.02083   0   0   0    2",
        "                 0.00     0.00     0.00    51.00      0.00",
        "                0.00100  0.00100  0.00100  0.00000  0.00000  0.00000",
        "                 61.00    -61.00   62.00     0.00     0.00     0.00",
    });
    // The value is the text of the token that the code belongs to, taken from the row above with
    // its digits as written.
    struct Case {
        int line;
        int column;
        const char* label;
        const char* value;
    };
    const Case cases[] = {
        {3, 3, "Biso (Ce)", "0.20000"},
        {3, 0, "X (Ce)", "0.00000"},
        {5, 0, "beta11 (Ce)", "0.00100"},
        {5, 1, "beta22 (Ce)", "0.00100"},
        {5, 5, "beta23 (Ce)", "0.00000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LinkedParameter m = member_at(atom, c.line, c.column);
        EXPECT_EQ(m.label, QString::fromLatin1(c.label));
        EXPECT_EQ(m.value_text, QString::fromLatin1(c.value));
    }
    // A multiplier other than 1 is appended to the description: -61.00 gives x-1 and 62.00 gives
    // x2. There is no section prefix here, since the atom stands outside a titled block and a
    // phase.
    EXPECT_EQ(member_at(atom, 5, 1).describe(), QStringLiteral("beta22 (Ce): 0.00100 (code -61.00)  x-1"));
    EXPECT_EQ(member_at(atom, 5, 2).describe(), QStringLiteral("beta33 (Ce): 0.00100 (code 62.00)  x2"));

    // A values row of plain numbers is the reference: the one-letter U over the wide value
    // names the narrow code below it, which on its own would miss the word.
    const QStringList profile = L({
        "!       U         V          W           X          Y        GauSiz   LorSiz Size-Model",
        "   0.010000  -0.010000   0.005000   0.000000   0.000000   0.000000   0.000000    0",
        "   71.0       0.0        0.0        0.0        0.0        0.0        0.0",
    });
    EXPECT_EQ(member_at(profile, 2, 0).label, QStringLiteral("U"));
    // V is checked beside U to show that the shift needed for the narrow first code does not push
    // the following names one column along.
    EXPECT_EQ(member_at(profile, 2, 1).label, QStringLiteral("V"));

    // Prose with single blanks is no header: the row has no column names.
    const QStringList prose = L({
        "! the values of this little table",
        "   0.010000  -0.010000",
        "     71.0      0.0",
    });
    EXPECT_EQ(member_at(prose, 2, 0).label, QString());
    EXPECT_EQ(member_at(prose, 2, 0).describe(), QStringLiteral("line 3: 0.010000 (code 71.0)"));

    // An inline code names itself by its row's first token.
    const QStringList modes = L({
        "! Amplitudes of Symmetry Modes",
        "A1_Gamma4   0.1234   31.00",
        "!",
    });
    // Value and code share one row here, so the value is the token before the code instead of one
    // from the row above. The title line has no column words and becomes the section.
    const LinkedParameter a1 = member_at(modes, 1, 2);
    EXPECT_EQ(a1.label, QStringLiteral("A1_Gamma4"));
    EXPECT_EQ(a1.value_text, QStringLiteral("0.1234"));
    EXPECT_EQ(a1.section, QStringLiteral("Amplitudes of Symmetry Modes"));
}

// A phase whose atoms stand under a two-line header written with single blanks over the
// atom row, as real files have it: an isotropic atom's own codes take the names of the first
// line, a later pair the betas', an atom labelled "01" keeps its name, and a code under a
// column that holds no parameter (In) is no position to refine.
TEST(LinkLabels, TwoLineAtomHeaderNamesEachRowByItsOwnLine)
{
    const QStringList phase = L({
        "!Atom Typ X Y Z Biso Occ In Fin N_t Spc /Codes",
        "!    beta11    beta22    beta33    beta12    beta13    beta23    /Codes",
        "Pb     PB     0.00000  0.00000  0.25000  0.50000   0.12500   0   0   0    0",
        "                 0.00     0.00    31.00    41.00      0.00      0.00",
        "01     O      0.25000  0.25000  0.00000  0.60000   0.25000   0   0   2    0",
        "                51.00    51.00     0.00     0.00      0.00",
        "     0.00100   0.00100   0.00200   0.00000   0.00000   0.00000",
        "       61.00     61.00     71.00      0.00      0.00      0.00",
    });
    struct Case {
        int line;
        int column;
        const char* label;
    };
    const Case cases[] = {
        {3, 0, "X (Pb)"}, {3, 1, "Y (Pb)"}, {3, 2, "Z (Pb)"}, {3, 3, "Biso (Pb)"}, {3, 4, "Occ (Pb)"},
        {5, 0, "X (01)"}, {5, 1, "Y (01)"}, {5, 3, "Biso (01)"},
        {7, 0, "beta11 (01)"}, {7, 2, "beta33 (01)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(member_at(phase, c.line, c.column).label, QString::fromLatin1(c.label));
    }
    // The sixth code of Pb's row stands under a flag column of the atom row: no list offers it.
    for (const links::LinkGroup& g : links::list_refinable_slots(phase))
        for (const LinkedParameter& m : g.members)
            EXPECT_FALSE(m.line == 3 && m.column == 5) << m.label.toStdString();
    // The pickers of restraints and box limits name the atoms' parameters by the same labels.
    const QList<QPair<int, QString>> described = links::describe_parameters(phase);
    // Seven numbered codes give five parameters, since 51.00 and 61.00 each stand twice. A shared
    // number is described by its first member, so parameter 5 reads X (01) although Y (01) carries
    // it as well.
    ASSERT_EQ(described.size(), 5);
    EXPECT_EQ(described[0], (QPair<int, QString>{3, QStringLiteral("Z (Pb)")}));
    EXPECT_EQ(described[1], (QPair<int, QString>{4, QStringLiteral("Biso (Pb)")}));
    EXPECT_EQ(described[2], (QPair<int, QString>{5, QStringLiteral("X (01)")}));
    EXPECT_EQ(described[3], (QPair<int, QString>{6, QStringLiteral("beta11 (01)")}));
    EXPECT_EQ(described[4], (QPair<int, QString>{7, QStringLiteral("beta33 (01)")}));
}

TEST(LinkLabels, MagneticMomentRows)
{
    // The atom is followed by a moment line with three values and then by a codes row for them.
    // Neither header line has a word for these values.
    const QStringList lines = L({
        "!Atom   Typ  Mag Vek    X      Y      Z       Biso    Occ      Rx      Ry      Rz",
        "!     Ix     Iy     Iz    beta11   beta22   beta33     MagPh",
        "Fe1    MFE3  1   0  0.12500 0.00000 0.25000  0.50000  1.00000   3.000   0.000   0.000",
        "                  0.00    0.00    0.00     0.00     0.00      41.00    0.00    0.00",
        "MagM0-Moment:  2.5  0.0  1.0",
        "  31.00  0.00  -31.00",
    });
    // The names Mx and Mz come from the order of the three moments, and the atom's name is still
    // found across the codes row and the moment line in between.
    EXPECT_EQ(member_at(lines, 5, 0).label, QStringLiteral("Mx (Fe1)"));
    EXPECT_EQ(member_at(lines, 5, 2).label, QStringLiteral("Mz (Fe1)"));
    // The codes row has no tokens for the type and the two flags after it. Counting X, Y, Z, Biso
    // and Occ as 0 to 4 makes the 41.00 at token 5 the code of Rx.
    EXPECT_EQ(member_at(lines, 3, 5).label, QStringLiteral("Rx (Fe1)"));
}

TEST(LinkDescriptions, ParametersForPickers)
{
    const QStringList lines = fixture("ceria.qcf");
    // Maps a parameter number to how many codes carry it. Parameter 8 has three, being shared
    // within the cell.
    const QMap<int, int> available = links::available_parameters(lines);
    EXPECT_EQ(available, (QMap<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 3}}));
    const auto described = links::describe_parameters(lines);
    ASSERT_EQ(described.size(), 8);
    // The brackets name the phase, the pattern or both, as far as the code has them. The cell's
    // shared parameter 8 is listed once, under its first member a.
    EXPECT_EQ(described[0], (QPair<int, QString>{1, "Zero  (pattern 1)"}));
    EXPECT_EQ(described[4], (QPair<int, QString>{5, "Biso (Ce)  (phase 1)"}));
    EXPECT_EQ(described[7], (QPair<int, QString>{8, "a  (phase 1, pattern 1)"}));
    // Box limits must describe parameters as the links do, and restraints must count them alike,
    // so that a number means the same in each picker.
    EXPECT_EQ(bl::describe_parameters(lines), described);
    EXPECT_EQ(rs::available_parameters(lines), available);

    // Without a label the code is named by its place: the section title without its
    // pattern reference, and the token's position.
    const QStringList coefficients = L({
        "! Background coefficients/codes for Pattern# 1",
        "  10.0  20.0  30.0",
        "  0.00  31.00 0.00",
        "!",
    });
    // The code is token 1 and is shown as #2, counted from 1. The words "/codes for Pattern# 1"
    // are dropped from the title because the pattern follows in brackets.
    EXPECT_EQ(links::describe_parameters(coefficients),
              (QList<QPair<int, QString>>{{3, "Background coefficients #2  (pattern 1)"}}));
}

TEST(LinkNumbering, ChecksAndDeclaredCount)
{
    // The codes use the numbers 1, 3 and 6, with 3 standing twice. That leaves 2, 4 and 5 missing
    // below the highest, and three distinct numbers.
    QStringList lines = two_code_columns({"  1.0  11.00  2.0  31.00", "  1.0  31.00  2.0  61.00"});
    EXPECT_EQ(links::check_numbering(lines),
              QStringList({"Parameter numbers are not consecutive - 2, 4, 5 missing. Tessorak may refine something "
                           "other than intended."}));
    // The new first line declares 5, the count the next checks compare with the 3 numbers in use.
    // It adds a second problem after the one about gaps.
    lines.prepend(QStringLiteral("   5   ! number  of REFINED   parameters"));
    EXPECT_EQ(links::declared_parameter_count(lines), 5);
    EXPECT_EQ(links::declared_count_line(lines), 0);
    EXPECT_EQ(links::count_mismatch(lines), (links::CountMismatch{5, 3}));
    EXPECT_EQ(links::check_numbering(lines).value(1),
              QStringLiteral("The file declares 5 refined parameters but 3 distinct numbers are used."));
    // The new count ends at the column where the old one ended. A longer number grows to the left
    // into the blanks, as 123 does below, so the words after it keep their place.
    EXPECT_EQ(links::set_declared_parameter_count(lines, 3)[0], QStringLiteral("   3   ! number  of REFINED   parameters"));
    EXPECT_EQ(links::set_declared_parameter_count(lines, 123)[0],
              QStringLiteral(" 123   ! number  of REFINED   parameters"));
    // The next number follows the highest in use, 6, and depends neither on the declared 5 nor on
    // the gaps.
    EXPECT_EQ(links::next_parameter_number(lines), 7);

    // A count line must start with the number; prose that mentions the words is not one.
    const QStringList none = L({"! 5 Number of refined parameters", "x 5 !Number of refined parameters"});
    EXPECT_FALSE(links::declared_parameter_count(none).has_value());
    // With no count line to rewrite, the text comes back unchanged instead of gaining one.
    EXPECT_EQ(links::set_declared_parameter_count(none, 2), none);
    EXPECT_FALSE(links::count_mismatch(none).has_value());
}

TEST(LinkNumbering, MissingNumbersAreNamedFromTheNumbersInUse)
{
    // A values row and its codes row under a comment without code words: every token of the
    // second row is a code.
    const auto codes_row = [](const char* codes) { return L({"! values, then their flags", "  1.0  2.0  3.0", codes}); };
    QStringList numbers;
    for (int n = 1; n <= 50; ++n)
        numbers << QString::number(n);
    const QString first_fifty = numbers.join(QStringLiteral(", "));
    // Index 2 goes first because removing index 0 would move the 3 to index 1. The 48 numbers left
    // plus 51 and 52 are again the fifty that a message names.
    numbers.removeAt(2); // 3 is in use
    numbers.removeAt(0); // and 1
    const QString around_three = numbers.join(QStringLiteral(", ")) + QStringLiteral(", 51, 52");
    struct Case {
        const char* name;
        QStringList lines;
        // The expected list of missing numbers as it stands in the message, with the tail that
        // counts the rest once fifty are named.
        QString missing; // empty: no numbering problem at all
    };
    // The tails follow from the highest number. For 11.00, 31.00 and 1001.00 the numbers 1, 3 and
    // 100 are in use, so 97 are missing and 47 remain after fifty. The code 21474836470.00 is
    // parameter 2147483647, the largest int, which leaves 2147483646 - 50 = 2147483596. Ten more
    // in the code is one parameter too far, and the code is not counted.
    const QList<Case> cases = {
        {"a few gaps name each one", codes_row("  11.00  41.00  71.00"), "2, 3, 5, 6"},
        {"fifty missing are all named", codes_row("  511.00"), first_fifty},
        {"fifty-one missing name fifty and one more", codes_row("  521.00"), first_fifty + " and 1 more"},
        {"gaps between codes are named in order", codes_row("  11.00  31.00  1001.00"), around_three + " and 47 more"},
        // One code of 100000001 once built a sentence of ten million numbers: 26 s and 1.5 GB.
        {"a huge code", codes_row("  100000001.00"), first_fifty + " and 9999949 more"},
        {"a larger one", codes_row("  1000000001.00"), first_fifty + " and 99999949 more"},
        {"the largest parameter number a whole number holds", codes_row("  21474836470.00"),
         first_fifty + " and 2147483596 more"},
        {"a code too large to be a parameter number is none", codes_row("  21474836480.00"), QString()},
        {"twenty digits are no parameter number either", codes_row("  12345678901234567890.00"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thread_clock::ThreadClock clock;
        const QStringList problems = links::check_numbering(c.lines);
        // The time bound guards the huge codes: the work must follow the codes in the text and the
        // fifty names printed, not the size of the largest number.
        EXPECT_LT(clock.elapsed(), 2000);
        // The row's one code is out of range, so no number is in use and no gap may be reported.
        if (c.missing.isEmpty()) {
            EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('|')).toStdString();
            continue;
        }
        EXPECT_EQ(problems, QStringList{QStringLiteral("Parameter numbers are not consecutive - %1 missing. Tessorak "
                                                       "may refine something other than intended.")
                                            .arg(c.missing)});
    }
}

TEST(LinkEdit, SetCodewordRewritesOnlyThatToken)
{
    const QStringList lines = fixture("ceria.qcf");
    const int ce = line_of(lines, "Ce     CE") + 1;
    // The member remembers its line and token from this reading, and the edit below relies on that
    // place.
    const LinkedParameter biso = member_at(lines, ce, 3);
    const QStringList out = links::set_codeword(lines, biso, 9, -1.0);
    QStringList expected = lines;
    // Parameter 9 with multiplier -1 is -(90 + 1) = -91.00. The token keeps its two decimals and
    // its right edge, so the longer code takes one blank on its left and the columns after it stay
    // put.
    expected[ce] = QStringLiteral("                  0.00     0.00     0.00   -91.00      0.00");
    EXPECT_EQ(out, expected);
    // Parameter 12 with multiplier 0.5 is 120 + 0.5.
    EXPECT_EQ(code_at(links::set_codeword(lines, biso, 12, 0.5), ce, 3), QStringLiteral("120.50"));
}

TEST(LinkEdit, RefusesStaleMembersAndOversizedMultipliers)
{
    const QStringList lines = fixture("ceria.qcf");
    const int ce = line_of(lines, "Ce     CE") + 1;
    const LinkedParameter biso = member_at(lines, ce, 3);

    // The text changed after the member was read: its token is now another value.
    QStringList moved = lines;
    // The added line moves the codes down by one, so the member's place now falls on the atom's
    // own row. Editing there would overwrite a value, and each of the three editing calls has to
    // refuse.
    moved.insert(0, QStringLiteral("COMM a line added above"));
    EXPECT_THROW(links::set_codeword(moved, biso, 9), InvalidRequestError);
    EXPECT_THROW(links::unlink_member(moved, biso), InvalidRequestError);
    EXPECT_THROW(links::save_group(moved, 9, {{biso, 1.0}}), InvalidRequestError);
    LinkedParameter gone = biso;
    // A line past the end of the text has to be refused before it is used as an index.
    gone.line = int(lines.size()) + 3;
    EXPECT_THROW(links::set_codeword(lines, gone, 9), InvalidRequestError);

    // A multiplier of 10 or more, or one that rounds to 10 at the code's decimals, would
    // write a code of the next parameter.
    for (double m : {10.0, -12.0, 9.999}) {
        SCOPED_TRACE(m);
        EXPECT_THROW(links::set_codeword(lines, biso, 9, m), InvalidRequestError);
        // The first member is valid, yet one bad multiplier refuses the whole group, so no
        // half-written group can result.
        EXPECT_THROW(links::save_group(lines, 9, {{biso, 1.0}, {member_at(lines, ce + 2, 3), m}}),
                     InvalidRequestError);
    }
    // The largest multiplier that two decimals can hold below 10 still belongs to parameter 9: 90
    // + 9.99 = 99.99.
    EXPECT_EQ(code_at(links::set_codeword(lines, biso, 9, 9.99), ce, 3), QStringLiteral("99.99"));
}

TEST(LinkEdit, ValidateGroup)
{
    const QStringList lines = fixture("ceria.qcf");
    const int ce = line_of(lines, "Ce     CE") + 1;
    const LinkedParameter ce_biso = member_at(lines, ce, 3);
    const LinkedParameter o_biso = member_at(lines, ce + 2, 3);
    LinkedParameter unnamed = o_biso;
    // Without a label the message has to name the member by its line instead. That is ce + 3,
    // because the codes of O are at index ce + 2 and lines are counted from 1 for the reader.
    unnamed.label.clear();
    EXPECT_TRUE(links::validate_group({{ce_biso, 1.0}, {o_biso, -0.5}}).isEmpty());
    // Members with multiplier 0 share one message, while the multiplier of 10 gets its own.
    // Negative and fractional multipliers, such as the -0.5 above, raise no problem.
    EXPECT_EQ(links::validate_group({{ce_biso, 0.0}, {unnamed, 0.0}, {o_biso, 10.0}}),
              QStringList({QStringLiteral("A multiplier of 0 would refine nothing for Biso (Ce), line %1 - use Remove "
                                          "instead, or give it a real multiplier.")
                               .arg(ce + 3),
                           "A multiplier of 10 or more would make Biso (O) a different parameter - keep multipliers "
                           "below 10."}));
}

TEST(LinkEdit, UnlinkGivesNextNumberAndCount)
{
    const QStringList lines = L({
        "       2    !Number of refined parameters",
        "!  A   Code   B   Code   C   Code",
        "  1.0  41.00  2.0  -41.00  3.0  41.000",
        "!  D   Code",
        "  1.0  91.00",
    });
    const LinkedParameter b = member_at(lines, 2, 3);
    // The highest number in use is 9, so the freed member becomes parameter 10 with multiplier 1.
    // The -41.00 turns into 101.00 and loses its sign. The other two codes stay tied as 4, and the
    // declared count rises to 3 for the numbers 4, 9 and 10.
    const QStringList out = links::unlink_member(lines, b);
    EXPECT_EQ(out, L({
                       "       3    !Number of refined parameters",
                       "!  A   Code   B   Code   C   Code",
                       "  1.0  41.00  2.0  101.00  3.0  41.000",
                       "!  D   Code",
                       "  1.0  91.00",
                   }));

    // A limit that names 10 while no code carries it must not start limiting the
    // unlinked member: the member takes the number after it.
    QStringList with_limit = lines;
    // The limit row holds 10, so the highest number that the text mentions is 10 although the
    // codes end at 9. The freed member gets 11, written 111.00.
    with_limit << QStringLiteral("! Limits for selected parameters") << QStringLiteral("  10  0.0  1.0  0.0  0  x");
    EXPECT_EQ(code_at(links::unlink_member(with_limit, member_at(with_limit, 2, 3)), 2, 3), QStringLiteral("111.00"));
}

TEST(LinkEdit, SaveGroupWritesNewRemovedAndShrunkGroups)
{
    // The numbers in use are 4 and 9, so members leaving a group are numbered from 10 on. The
    // decimals differ on purpose: c is written with three, and its new code must keep them.
    const QStringList lines = L({
        "!  A   Code   B   Code   C   Code",
        "  1.0  41.00  2.0  -41.00  3.0  41.000",
        "  4.0  91.00  5.0  0.00  6.0  1.00",
    });
    const LinkedParameter a = member_at(lines, 1, 1);
    const LinkedParameter b = member_at(lines, 1, 3);
    const LinkedParameter c = member_at(lines, 1, 5);
    const LinkedParameter fixed = member_at(lines, 2, 3);
    const LinkedParameter placeholder = member_at(lines, 2, 5);
    // Members are what the group shall hold, and previous is what it held before. A member found
    // in previous but not in members is untied and gets a new number of its own.
    struct Case {
        const char* name;
        int number;
        QList<GroupMember> members;
        QList<LinkedParameter> previous;
        QStringList codes; // tokens 1, 3, 5 of both rows afterwards
    };
    // In the first case no member stays, and the order c, a, b decides the numbers: c gets 10, a
    // gets 11 and b gets 12. In the second b keeps -41.00 while a and c leave as 10 and 11. In the
    // last, b at 0.5 becomes 40 + 0.5 = 40.50 and c at -1 becomes -41.000.
    const Case cases[] = {
        {"delete: three consecutive new numbers in the order given", 4, {}, {c, a, b},
         {"111.00", "121.00", "101.000", "91.00", "0.00", "1.00"}},
        {"shrink to one member", 4, {{b, -1.0}}, {a, b, c}, {"101.00", "-41.00", "111.000", "91.00", "0.00", "1.00"}},
        {"new group of a fixed code and a placeholder", 10, {{fixed, 1.0}, {placeholder, 2.0}}, {},
         {"41.00", "-41.00", "41.000", "91.00", "101.00", "102.00"}},
        {"same members, other multipliers", 4, {{a, 1.0}, {b, 0.5}, {c, -1.0}}, {a, b, c},
         {"41.00", "40.50", "-41.000", "91.00", "0.00", "1.00"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts again from the unchanged lines, so the cases do not build on one
        // another.
        const QStringList out = links::save_group(lines, k.number, k.members, k.previous);
        QStringList codes;
        for (int row : {1, 2})
            for (int column : {1, 3, 5})
                codes << code_at(out, row, column);
        EXPECT_EQ(codes, k.codes);
    }
}

TEST(LinkRenumber, NumbersInOrderThenPlaceholders)
{
    // The numbers in use are 1, 3, 5 and 81, which become 1 to 4. The three placeholders then take
    // 5, 6 and 7 in file order and drop their minus signs. A numbered code keeps its sign and
    // multiplier, so -52.00 becomes -32.00.
    const QStringList lines = L({
        "       9    !Number of refined parameters",
        "!  A   Code   B   Code   C   Code",
        "  1.0  11.00  2.0  31.00  3.0  -1.000",
        "  1.0  51.00  2.0  811.00  3.0  1.00",
        "  1.0  -52.00  2.0  0.00  3.0  -1.0",
    });
    // The count becomes 7 for four old numbers and three placeholders. Right edges hold: 811.00
    // leaves a blank in front of 41.00, and 1.00 grows by one character into the gap before it.
    EXPECT_EQ(links::renumber_parameters(lines), L({
                                                     "       7    !Number of refined parameters",
                                                     "!  A   Code   B   Code   C   Code",
                                                     "  1.0  11.00  2.0  21.00  3.0  51.000",
                                                     "  1.0  31.00  2.0   41.00  3.0 61.00",
                                                     "  1.0  -32.00  2.0  0.00  3.0  71.0",
                                                 }));

    // A tidy file comes back as it is, even with a wrong declared count.
    const QStringList tidy = L({
        "       9    !Number of refined parameters",
        "!  A   Code   B   Code",
        "  1.0  11.00  2.0  21.00",
        "  1.0  -22.000  2.0  0.00",
    });
    // The declared 9 stays although two numbers are used, because the count line is rewritten
    // along with codes and here no code changes.
    EXPECT_EQ(links::renumber_parameters(tidy), tidy);
    EXPECT_EQ(links::renumber_parameters(fixture("ceria.qcf")), fixture("ceria.qcf"));
}

TEST(LinkRenumber, CodeTooLargeToNameAParameterStaysAsWritten)
{
    // 3.0E+10 and -21474836480.00 name no parameter an int can hold: renumbering leaves
    // them alone instead of rewriting them as one of the file's parameters.
    const QStringList lines = L({
        "       3    !Number of refined parameters",
        "!  A   Code   B   Code   C   Code",
        "  1.0  31.00  2.0  3.0E+10  3.0  1.00",
        "  1.0  -21474836480.00  2.0  51.00",
    });
    EXPECT_EQ(links::renumber_parameters(lines), L({
                                                     "       3    !Number of refined parameters",
                                                     "!  A   Code   B   Code   C   Code",
                                                     "  1.0  11.00  2.0  3.0E+10  3.0 31.00",
                                                     "  1.0  -21474836480.00  2.0  21.00",
                                                 }));
}

TEST(LinkRenumber, CarriesTheMapIntoLimitsAndRestraints)
{
    // The codes use 1, 3, 5 and 81, so the map is 1 to 1, 3 to 2, 5 to 3 and 81 to 4. Limits and
    // restraints name parameters by the plain number, not by a codeword, and have to follow the
    // same map.
    QStringList lines = L({
        "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut",
        "   0   5   1   3   0   0   0   0   0   0   0   0   0   2   0   0   0   0   0",
        "       4    !Number of refined parameters",
        "!  A   Code   B   Code",
        "  1.0  11.00  2.0  31.00",
        "  1.0  51.00  2.0  -812.00",
        "! Limits for selected parameters",
        "   3      0.0000      1.0000      0.0000   0  b",
        "  81  0.0  1.0  0.0  0   keep_me   ",
        "!  Set of  2 linear restraints:",
        "!  Identifier, number of coeff., value, sigma / List of coeff & Parameters",
        "P5              2       0.70000       0.00010",
        "  1.0000    5  1.0000   81",
        "P1              1       0.70000       0.00010",
        "  1.0000    1",
        "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot",
    });
    const QStringList out = links::renumber_parameters(lines);
    // Starting from a copy of the input also checks that the lines not listed below come back as
    // they were, among them the declared count of 4 and the restraint on parameter 1.
    QStringList expected = lines;
    expected[4] = QStringLiteral("  1.0  11.00  2.0  21.00");
    // 812 is parameter 81 with multiplier 2. Under number 4 it becomes 42, with the sign kept.
    expected[5] = QStringLiteral("  1.0  31.00  2.0   -42.00");
    expected[7] = QStringLiteral("   2      0.0000      1.0000      0.0000   0  b");
    // A changed limit row is written anew in aligned columns, so the loosely spaced input comes
    // back in the layout of the row above it. Its name survives without the blanks around it.
    expected[8] = QStringLiteral("   4      0.0000      1.0000      0.0000   0  keep_me");
    // The terms change from 5 and 81 to 3 and 4 while their coefficients stay. The identifier P5
    // on the line above is a name, so its digit does not follow the map.
    expected[12] = QStringLiteral("  1.0000    3  1.0000    4");
    EXPECT_EQ(out, expected);
    // Reading the result back shows that the rewritten rows still parse and name the new numbers.
    EXPECT_EQ(bl::read(out)[1].number, 4);
    EXPECT_EQ(rs::read(out)[0].parameters(), (QList<int>{3, 4}));
}

TEST(LinkRenumber, NumbersThatOnlyConstraintsNameAreNotHandedOut)
{
    // Limit 2 and restraint term 4 name parameters no code carries. Renumbering 3, 5, 7
    // plainly to 1, 2, 3 would make limit 2 hold what was parameter 5; the numbers 2 and
    // 4 stay out of the handed-out ones, so every constraint keeps its meaning.
    const QStringList lines = L({
        "       3    !Number of refined parameters",
        "!  A   Code   B   Code",
        "  1.0  31.00  2.0  51.00",
        "  1.0  71.00  2.0  1.00",
        "! Limits for selected parameters",
        "   2      0.0000      1.0000      0.0000   0  orphan",
        "   5      0.0000      1.0000      0.0000   0  b",
        "!  Set of  1 linear restraints:",
        "x               2       0.70000       0.00010",
        "  1.0000    4  1.0000    7",
    });
    const QStringList out = links::renumber_parameters(lines);
    // Parameter 3 becomes 1, and parameter 5 becomes 3 because 2 is skipped.
    EXPECT_EQ(out[2], QStringLiteral("  1.0  11.00  2.0  31.00"));
    // Parameter 7 becomes 5 because 4 is skipped, and the placeholder takes the next free number,
    // 6.
    EXPECT_EQ(out[3], QStringLiteral("  1.0  51.00  2.0 61.00"));
    // No code carries parameter 2, so the map has no entry for it and the row stays exactly as it
    // was.
    EXPECT_EQ(out[5], lines[5]);
    EXPECT_EQ(out[6], QStringLiteral("   3      0.0000      1.0000      0.0000   0  b"));
    // Term 4 has no code and stays, while term 7 follows its parameter to 5.
    EXPECT_EQ(out[9], QStringLiteral("  1.0000    4  1.0000    5"));
    // The count is the four distinct numbers on codes, not the highest number, which is 6.
    EXPECT_EQ(out[0], QStringLiteral("       4    !Number of refined parameters"));
}

TEST(LinkRenumber, LimitRowsWithoutNamesAreNotCodes)
{
    // Two unnamed limit rows under their header look like a values row and a codes row;
    // renumbering must not give their low and high limits parameter numbers.
    const QStringList lines = L({
        "!  A   Code",
        "  1.0  31.00",
        "! Limits for selected parameters",
        "   3      0.0000      1.0000      0.0000   0",
        "   3      5.3000      5.5000      0.0100   0",
    });
    // Both limit rows follow parameter 3 to 1, and their bounds stay as written.
    const QStringList out = links::renumber_parameters(lines);
    EXPECT_EQ(out, L({
                       "!  A   Code",
                       "  1.0  11.00",
                       "! Limits for selected parameters",
                       "   1      0.0000      1.0000      0.0000   0",
                       "   1      5.3000      5.5000      0.0100   0",
                   }));
    // Parameter 3 is named three times in the text but carried by one code, and limit rows add
    // nothing to the count.
    EXPECT_EQ(links::available_parameters(lines), (QMap<int, int>{{3, 1}}));
}

TEST(LinkReasons, NeverRefinablePositions)
{
    QStringList lines = fixture("ceria.qcf");
    const int ce = line_of(lines, "Ce     CE") + 1;
    const int scale = line_of(lines, "21.00000");
    // The values stand on the row below their header. The cases replace this one row in place, so
    // the indices found above stay valid.
    const int jbt_row = line_of(lines, "!Nat Dis") + 1;
    // Before a case rewrites the row, the fixture's own setting gives no reason against refining
    // the atom.
    EXPECT_FALSE(links::non_refinable_reason(lines, member_at(lines, ce, 3)).has_value());

    // The two optional texts are the expected reasons for an atom's code and for the scale
    // factor's code. nullopt means that the position may be refined.
    struct Case {
        const char* jbt_row;
        std::optional<QString> atom;
        std::optional<QString> scale_factor;
    };
    // Jbt is the seventh number of the row. A 2 holds both the atoms and the scale, a 3 holds the
    // atoms but leaves the scale free, and a 0 holds neither.
    const Case cases[] = {
        {"   2   0   0 0.0 0.0 1.0   2   0   0   0   0        688.46   0   5   0",
         QStringLiteral("Profile matching (Jbt=2): atom positions are not refined"),
         QStringLiteral("Profile matching (Jbt=2): scale factor is held constant")},
        {"   2   0   0 0.0 0.0 1.0   3   0   0   0   0        688.46   0   5   0",
         QStringLiteral("Profile matching (Jbt=3): atom positions are not refined"), std::nullopt},
        {"   2   0   0 0.0 0.0 1.0   0   0   0   0   0        688.46   0   5   0", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jbt_row);
        lines[jbt_row] = QString::fromLatin1(c.jbt_row);
        EXPECT_EQ(links::non_refinable_reason(lines, member_at(lines, ce, 3)), c.atom);
        EXPECT_EQ(links::non_refinable_reason(lines, member_at(lines, scale, 0)), c.scale_factor);
    }

    // A profile block outside every phase belongs to phase 0, which no Jbt names.
    const QStringList outside = L({
        "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt",
        "   2   0   0 0.0 0.0 1.0   2",
        "!-------> Profile Parameters for Pattern #  1",
        "!  Scale        Shape1      Bov      Str1      Str2      Str3   Strain-Model",
        "  0.12345E-01   0.0000   0.0000   0.0000   0.0000   0.0000       0",
        "   21.00000     0.000     0.000     0.000     0.000     0.000",
    });
    const LinkedParameter loose_scale = member_at(outside, 5, 0);
    // Zero differs from an absent phase: the code does stand in a profile block, but no phase was
    // opened before it.
    EXPECT_EQ(loose_scale.phase, 0);
    EXPECT_EQ(loose_scale.label, QStringLiteral("Scale"));
    EXPECT_FALSE(links::non_refinable_reason(outside, loose_scale).has_value());

    const QStringList tof = L({
        "!  Bkpos    Wdt    Iabscor",
        "   30.0    5.0     2",
        "!  Xt     Code    Yt     Code  ->Patt# 1",
        "   1.0    31.00   2.0    0.00",
    });
    EXPECT_EQ(links::non_refinable_reason(tof, member_at(tof, 3, 1)), QStringLiteral("T.O.F.: Xt is never used"));
    // The copy differs in its first line alone, so it is that header, and not the Xt row, which
    // decides whether the reason applies.
    QStringList cw = tof;
    cw[0] = QStringLiteral("! Lambda1  Lambda2  Ratio  Bkpos  Wdt  Cthm");
    EXPECT_FALSE(links::non_refinable_reason(cw, member_at(cw, 3, 1)).has_value());
}

// Whether the "!" line above an inline code is a column header decides whether the code is
// named after a header word. Gaps are counted as a left-to-right pattern match counts them:
// the word after a gap is taken with it, so "!a  b c d" has two gaps, one of them wide.
TEST(LinkLabels, InlineCodeNamedOnlyUnderAColumnHeader)
{
    struct Case {
        const char* header;
        const char* label;
    };
    const Case cases[] = {
        {"!   Wx    Wy    Wz", "Wx"}, // padded words
        {"!a  b c d", "b"},           // one-letter words: two gaps, one wide
        {"!one two three", ""},       // prose
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // The row begins with a number, so it cannot name its code by its first token as a mode
        // row can. What is left is the header word or no label.
        const QStringList lines{QString::fromLatin1(c.header), QStringLiteral("  0.5  21.00  x")};
        const QList<links::LinkGroup> groups = links::find_link_groups(lines);
        // A missing label does not hide the code: 21.00 forms its one group in all three cases,
        // including the prose line.
        ASSERT_EQ(groups.size(), 1);
        ASSERT_EQ(groups[0].members.size(), 1);
        EXPECT_EQ(groups[0].members[0].line, 1);
        EXPECT_EQ(groups[0].members[0].column, 1);
        EXPECT_EQ(groups[0].members[0].label, QString::fromLatin1(c.label));
    }
}

} // namespace test_links
