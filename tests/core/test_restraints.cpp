// Linear restraints: the equation notation, the block's pairs of lines, NLI, renumbering.
#include <gtest/gtest.h>

#include "constraints_fixture.h"
#include "core/box_limits.h"
#include "core/errors.h"
#include "core/restraints.h"

namespace test_restraints {

namespace rs = edit_orvel::core::restraints;
using edit_orvel::core::InvalidRequestError;
using rs::Restraint;
using rs::Term;
using constraints_test::fixture;
using constraints_test::L;
using constraints_test::line_of;

namespace {

// Hands back the exact sentence of a refused equation, so a table can compare whole messages. When
// the parse succeeds it returns "(no error)", which equals none of the expected sentences, so an
// equation accepted by mistake fails as a text mismatch. Only RestraintError is caught; an
// exception of another type leaves the helper and fails the test.
QString message_of(const QString& equation)
{
    try {
        rs::parse_equation(equation);
    } catch (const rs::RestraintError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// A block of two restraints under NLI 2, before the plot-range line.
QStringList with_block()
{
    // Tests index these lines directly, counting from 0: 1 is the flag values, 2 the block header,
    // 3 the legend, 4 and 5 the first pair, 6 and 7 the second, 8 the plot-range header. Inserting
    // a line here shifts all those numbers. The second pair is spaced unevenly on purpose of the
    // checks: once rewritten, it shows the standard columns.
    return L({
        "!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana",
        "   0   0   1   0   1   0   4   0   2   1   1   0   0   0   0   0   0",
        "!  Set of  2 linear restraints:",
        "!  Identifier, number of coeff., value, sigma / List of coeff & Parameters",
        "P5              2       0.70000       0.00010  -> Current Obs/Calc values: 0.69 0.70",
        "  1.0000    5  1.0000    6",
        "occ   2   1.0   0.001",
        "   1.00000   7   1.0 8   ",
        "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot",
        "  20.000      150.000       1",
    });
}

} // namespace

TEST(RestraintEquation, ParsesTable)
{
    // An empty term list marks a text that must be refused; the value and sigma of such a row are
    // never compared.
    struct Case {
        const char* text;
        QList<Term> terms;
        double value;
        double sigma;
    };
    // A sign belongs to the term after it, so "-9 - 0.5*3" gives the coefficients -1 and -0.5. A
    // bare number has coefficient 1, and a missing sigma becomes 0.0001, as the second row shows
    // against the first.
    const Case cases[] = {
        {"9 + 2*10 = 0.5(0.0001)", {{1, 9}, {2, 10}}, 0.5, 0.0001},
        {"9 + 2*10 = 0.5", {{1, 9}, {2, 10}}, 0.5, 0.0001},
        {"  -9 - 0.5*3 =  1.5 ( 0.02 )  ", {{-1, 9}, {-0.5, 3}}, 1.5, 0.02},
        {"1.5e2 * 4 = -.5", {{150, 4}}, -0.5, 0.0001},
        {"+3 -- 4 = 0 (1e-3)", {}, 0, 0}, // a sign standing alone is no parameter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.terms.isEmpty()) {
            EXPECT_THROW(rs::parse_equation(QString::fromLatin1(c.text)), rs::RestraintError);
            continue;
        }
        const Restraint r = rs::parse_equation(QString::fromLatin1(c.text));
        EXPECT_EQ(r.terms, c.terms);
        EXPECT_DOUBLE_EQ(r.value, c.value);
        EXPECT_DOUBLE_EQ(r.sigma, c.sigma);
        EXPECT_TRUE(r.note.isEmpty());
    }
    // Without a name the identifier is "P" and the first term's parameter number. It is cut to 8
    // characters, so parameter 123456789 gives "P1234567"; a name passed as the second argument is
    // used instead.
    EXPECT_EQ(rs::parse_equation(QStringLiteral("9 + 2*10 = 0.5")).identifier, QStringLiteral("P9"));
    EXPECT_EQ(rs::parse_equation(QStringLiteral("9 = 0.5"), QStringLiteral("mine")).identifier, QStringLiteral("mine"));
    EXPECT_EQ(rs::suggested_identifier({{1, 123456789}}), QStringLiteral("P1234567"));
}

TEST(RestraintEquation, RefusesNumbersThatAreNotFinite)
{
    // These texts have the shape of numbers but overflow a double, whose largest value is about
    // 1.8e308. Each of the three places for a number, target, sigma and coefficient, has its own
    // wording, and the message quotes the number as typed, with its sign and capital E.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"9 + 10 = 1e999", "The target value '1e999' is not a finite number."},
        {"9 + 10 = 0.5(1e999)", "The sigma '1e999' is not a finite number."},
        {"1e999*9 + 10 = 0.5", "The coefficient '1e999' is not a finite number."},
        {"9 + 10 = -1E400 (0.01)", "The target value '-1E400' is not a finite number."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(message_of(QString::fromLatin1(c.text)), QString::fromLatin1(c.message)) << c.text;
    // The largest finite values still read.
    EXPECT_DOUBLE_EQ(rs::parse_equation(QStringLiteral("9 = 1e308")).value, 1e308);
}

TEST(RestraintEquation, ErrorMessages)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // The left side is cut into terms at each plus or minus, which explains two rows: "9 - = 1"
    // leaves an empty term, quoted as '', and "1e-3*9" is cut inside its exponent, leaving '1e'.
    // 99999999999 does not fit a 32-bit int, so it counts as unreadable. A target needs a digit
    // after its point: "5." is refused, though ".5" is read.
    const Case cases[] = {
        {"9 + 2*10", "A restraint needs an '=' - for example  9 + 2*10 = 0.5(0.0001)"},
        {" = 0.5", "A restraint needs at least one parameter on the left"},
        {"Biso + 3 = 1", "Could not read 'Biso' as a parameter. Write the parameter's NUMBER, optionally with a "
                         "multiplier - 9, or 2*10"},
        {"9 - = 1", "Could not read '' as a parameter. Write the parameter's NUMBER, optionally with a multiplier - "
                    "9, or 2*10"},
        {"0 + 3 = 1", "Parameter numbers start at 1 (got 0)"},
        {"9 + 99999999999 = 1", "Could not read '99999999999' as a parameter. Write the parameter's NUMBER, "
                                "optionally with a multiplier - 9, or 2*10"},
        {"1+2+3+4+5+6+7+8+9+10+11 = 1", "At most 10 coefficients per restraint (this one has 11)"},
        {"9 = 0.5 0.7 ", "Could not read the target value from '0.5 0.7'. Expected something like  0.5  or  "
                         "0.5(0.0001)"},
        {"9 = 5.", "Could not read the target value from '5.'. Expected something like  0.5  or  0.5(0.0001)"},
        {"1e-3*9 = 1", "Could not read '1e' as a parameter. Write the parameter's NUMBER, optionally with a "
                       "multiplier - 9, or 2*10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(message_of(QString::fromLatin1(c.text)), QString::fromLatin1(c.message));
    }
    // A name with a blank would be written but not read back.
    try {
        // The name goes through the same error type as the equation. ADD_FAILURE is reached only
        // when nothing was thrown.
        rs::parse_equation(QStringLiteral("9 = 1"), QStringLiteral("my name"));
        ADD_FAILURE() << "a name with a blank was accepted";
    } catch (const rs::RestraintError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The name cannot contain blanks - Tessorak reads it as a single word."));
    }
}

TEST(RestraintEquation, ToEquationRoundTrip)
{
    // The texts are already in the form to_equation writes: a coefficient of 1 left out, a first
    // minus attached to its number, later signs between blanks, and sigma in brackets right after
    // the value. Another spelling of the same restraint would parse but not come back letter for
    // letter.
    const char* texts[] = {"9 + 2*10 = 0.5(0.0001)", "-9 - 0.5*3 = 1(0.02)", "4 = -0.25(0.5)",
                           "1.25*4 - 2*7 + 8 = 0(0.001)"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const Restraint r = rs::parse_equation(QString::fromLatin1(t));
        EXPECT_EQ(rs::to_equation(r), QString::fromLatin1(t));
        // Restraints are compared whole, identifier included. Both parses go without a name, so
        // both derive it from the first term.
        EXPECT_EQ(rs::parse_equation(rs::to_equation(r)), r);
    }
    // Passing false drops the sigma from the text. Parsing that shorter text again would give the
    // default 0.0001, whatever the sigma had been.
    EXPECT_EQ(rs::to_equation(rs::parse_equation(QStringLiteral("9 = 0.5(0.0001)")), false), QStringLiteral("9 = 0.5"));
}

TEST(RestraintEquation, TinySigmaIsNotShownAsZero)
{
    // The editor parses the shown text back on Save: a sigma shown as 0 would be written as 0.
    Restraint r{QStringLiteral("P9"), {{0.0000002, 9}}, 0.0, 0.00000005, {}};
    // The small numbers must come out in plain decimals. On the left side an exponent could not be
    // read back, since "2e-7*9" would be cut at its minus sign, as "1e-3*9" is in ErrorMessages.
    const QString eq = rs::to_equation(r);
    EXPECT_EQ(eq, QStringLiteral("0.0000002*9 = 0(0.00000005)"));
    const Restraint back = rs::parse_equation(eq, QStringLiteral("P9"));
    EXPECT_DOUBLE_EQ(back.sigma, r.sigma);
    EXPECT_DOUBLE_EQ(back.terms[0].coefficient, r.terms[0].coefficient);
}

TEST(RestraintPair, ReadTable)
{
    // The expected restraint is empty when the pair as a whole must be refused, rather than read
    // in part.
    struct Case {
        const char* header;
        const char* coefficients;
        std::optional<Restraint> restraint;
    };
    // The header gives identifier, count, value and sigma; the rest is the note, trimmed at its
    // ends but with inner blanks kept. Two rows guard against looking for the sigma by its text:
    // "0.50000" also ends the value 10.50000, and it is also an identifier. Taking the first match
    // would turn "0.50000", or "1 3 0.50000", into a note.
    const Case cases[] = {
        {"P9              2       0.50000       0.00010", "  1.0000    9  2.0000   10",
         Restraint{"P9", {{1, 9}, {2, 10}}, 0.5, 0.0001, ""}},
        // The note is what follows the sigma token where it stands.
        {"x 1 10.50000 0.50000", "1 4", Restraint{"x", {{1, 4}}, 10.5, 0.5, ""}},
        {"0.50000 1 3 0.50000", "1 4", Restraint{"0.50000", {{1, 4}}, 3, 0.5, ""}},
        {"n 1 1 0.1   keep  this ", "1 4", Restraint{"n", {{1, 4}}, 1, 0.1, "keep  this"}},
        // A count of 0 keeps every pair; a count of 1 keeps the first; a count above keeps all.
        {"n 0 1 0.1", "1 4 -2 5", Restraint{"n", {{1, 4}, {-2, 5}}, 1, 0.1, ""}},
        {"n 1 1 0.1", "1 4 -2 5", Restraint{"n", {{1, 4}}, 1, 0.1, ""}},
        {"n 3 1 0.1", "1 4 -2 5 7", Restraint{"n", {{1, 4}, {-2, 5}}, 1, 0.1, ""}},
        // Reading stops at the first pair that does not parse.
        {"n 3 1 0.1", "1 4 x 5 1 6", Restraint{"n", {{1, 4}}, 1, 0.1, ""}},
        {"n 1 1", "1 4", std::nullopt},
        {"n two 1 0.1", "1 4", std::nullopt},
        {"n 1 1 0.1", "x 4", std::nullopt},
        // A parameter number or count past the whole-number range does not parse.
        {"n 2 1 0.1", "1 4 1 3.0E+10", Restraint{"n", {{1, 4}}, 1, 0.1, ""}},
        {"n 3.0E+10 1 0.1", "1 4", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Comparing optionals covers both outcomes at once: a refused pair must equal nullopt, and
        // a read one must match in every field.
        EXPECT_EQ(rs::parse_pair(QString::fromLatin1(c.header), QString::fromLatin1(c.coefficients)), c.restraint);
    }
}

TEST(RestraintPair, FormatMatchesColumns)
{
    // The identifier and the count fill 17 columns, and value and sigma 14 each: 17 + 14 + 14 =
    // 45. On the second line each term takes 8 columns for the coefficient and 5 for the parameter
    // number.
    const QStringList pair = rs::format_restraint(Restraint{"P9", {{1, 9}, {2, 10}}, 0.5, 0.0001, ""});
    EXPECT_EQ(pair[0], QStringLiteral("P9              2       0.50000       0.00010"));
    EXPECT_EQ(pair[0].size(), 45);
    EXPECT_EQ(pair[1], QStringLiteral("  1.0000    9  2.0000   10"));
    // The nine-character name is cut to eight, and the note follows the sigma after two blanks.
    EXPECT_EQ(rs::format_restraint(Restraint{"LongName9", {{1, 9}}, 0, 0.1, "a note"})[0],
              QStringLiteral("LongName        1       0.00000       0.10000  a note"));
}

TEST(RestraintPair, WideAndTinyFieldsReadBack)
{
    // Coefficients of -10 or less and of 100 or more fill their 8 columns, numbers of 10000
    // or more their 5, values of a billion their 14: a blank must stay between fields, and
    // small nonzero values must not become zero.
    const Restraint cases[] = {
        {"wide", {{-10, 5}, {100, 6}, {-250.5, 12345}, {1, 7}}, 1234567890.5, 0.5, ""},
        {"tiny", {{0.00001, 5}, {1, 6}}, 0.000001, 0.000000123, ""},
        {"ten", {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {-99.5, 10000}}, 0, 1, ""},
    };
    // Each restraint is written and read back through parse_pair, because the reader splits at
    // blanks: two fields grown together would be taken as one token and change the terms or lose
    // them.
    for (const Restraint& r : cases) {
        const QStringList pair = rs::format_restraint(r);
        SCOPED_TRACE(pair.join(QLatin1Char('|')).toStdString());
        const auto back = rs::parse_pair(pair[0], pair[1]);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->identifier, r.identifier);
        EXPECT_EQ(back->parameters(), r.parameters());
        for (qsizetype k = 0; k < r.terms.size(); ++k)
            EXPECT_NEAR(back->terms[k].coefficient, r.terms[k].coefficient, 1e-9);
        // The tolerances are narrower than the smallest values in the table, so a value rounded to
        // zero fails: 0.000001 would be off by 1e-6, a thousand times the 1e-9 allowed.
        EXPECT_NEAR(back->value, r.value, 1e-9);
        EXPECT_NEAR(back->sigma, r.sigma, 1e-12);
        EXPECT_GT(back->sigma, 0.0);
    }
    // "100.0000" fills its 8 columns, so a blank is put before it. "-250.5000" needs 9 and pushes
    // the rest of the line right, and 12345 fills its 5 and gets a blank too. "  1.0000" brings
    // its own padding and gets none.
    EXPECT_EQ(rs::format_restraint(cases[0])[1],
              QStringLiteral("-10.0000    5 100.0000    6 -250.5000 12345  1.0000    7"));
}

TEST(RestraintPair, IdentifierThatCannotBeReadBackIsRefused)
{
    // Each of these would come back as something else. "two words" would be read as the name "two"
    // with the count "words", an empty or blank name would put the count in the name's place, and
    // "!bang" would begin the line with a comment mark.
    for (const char* id : {"two words", "", "   ", "!bang"}) {
        SCOPED_TRACE(id);
        const Restraint r{QString::fromLatin1(id), {{1, 5}}, 0.5, 0.001, ""};
        EXPECT_THROW(rs::format_restraint(r), InvalidRequestError);
        const QStringList lines = with_block();
        EXPECT_THROW(rs::write(lines, {r}), InvalidRequestError);
    }
    // Only the part the file keeps matters.
    EXPECT_NO_THROW(rs::format_restraint(Restraint{"ABCDEFGH more", {{1, 5}}, 0.5, 0.001, ""}));
    // validate reports the same problem as a sentence in its list, where format_restraint and
    // write throw.
    EXPECT_TRUE(rs::validate(Restraint{"a b", {{1, 5}}, 0.5, 0.001, ""}, fixture("ceria.qcf"))
                    .contains(QStringLiteral("The name cannot contain blanks - Tessorak reads it as a single word.")));
}

TEST(RestraintBlock, FindReadAndCount)
{
    const QStringList lines = with_block();
    // The span counts from 0 and includes both ends: the block header at 2 and the last
    // coefficient line at 7. The plot-range line at 8 stays outside.
    EXPECT_EQ(rs::find_block(lines), (rs::BlockSpan{2, 7}));
    const auto rows = rs::read_with_lines(lines);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].line, 4);
    // Reading keeps the note as it stands in the file, so writing can put it back unchanged; the
    // calculated values are hidden only by note_for_display.
    EXPECT_EQ(rows[0].restraint.note, QStringLiteral("-> Current Obs/Calc values: 0.69 0.70"));
    EXPECT_EQ(rows[0].restraint.note_for_display(), QString());
    EXPECT_EQ(rows[1], (rs::RestraintRow{6, Restraint{"occ", {{1, 7}, {1, 8}}, 1.0, 0.001, ""}}));
    // The declared count is the NLI value: its line is 1, the row of flag values, not the block
    // header at 2, which states a number of its own. count_mismatch compares it with the number of
    // restraints actually read.
    EXPECT_EQ(rs::declared_count(lines), 2);
    EXPECT_EQ(rs::declared_count_line(lines), 1);
    EXPECT_FALSE(rs::count_mismatch(lines).has_value());

    // A pair whose header has three tokens is skipped; an unpaired last line is ignored.
    QStringList bad = lines;
    // Without its sigma the "occ" header cannot be read, and the orphan has no partner because it
    // stands right before the plot-range line. One restraint is left against the declared 2, hence
    // the mismatch {2, 1}.
    bad[6] = QStringLiteral("occ   2   1.0");
    bad.insert(8, QStringLiteral("orphan 1 1 1"));
    EXPECT_EQ(rs::read(bad).size(), 1);
    EXPECT_EQ(rs::count_mismatch(bad), (rs::CountMismatch{2, 1}));

    // Without a legend the data start right after the header.
    const QStringList bare = L({"!Set of 1 linear restraints", "a 1 1 0.1", "1 4"});
    EXPECT_EQ(rs::find_block(bare), (rs::BlockSpan{0, 2}));
    EXPECT_EQ(rs::read(bare).size(), 1);
}

TEST(RestraintBlock, NoteForDisplay)
{
    Restraint r;
    // The arrow with its "Obs/Calc values" text is found whatever its case and spacing, and
    // everything from the arrow on is cut. A note without it is only trimmed.
    r.note = QStringLiteral("my note  ->  current  obs/calc   values : 1 2");
    EXPECT_EQ(r.note_for_display(), QStringLiteral("my note"));
    EXPECT_EQ(r.with_display_note().note, QStringLiteral("my note"));
    r.note = QStringLiteral("  plain note ");
    EXPECT_EQ(r.note_for_display(), QStringLiteral("plain note"));
}

TEST(RestraintWrite, ReplacesBlockKeepsLegendSetsNli)
{
    const QStringList lines = with_block();
    QList<Restraint> list = rs::read(lines);
    list[1].sigma = 0.002;
    // The list now holds one untouched, one changed and one new restraint, so a single write shows
    // all three.
    list.append(rs::parse_equation(QStringLiteral("3 - 4 = 0"), QStringLiteral("Pd")));
    const QStringList out = rs::write(lines, list);
    // The count goes to two places, NLI and the block header, and both must become 3. The legend
    // is kept as found. The first pair looks untouched because it already stood in the standard
    // columns and its note is kept in full, while "occ" is moved into those columns.
    EXPECT_EQ(out, L({
                       "!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana",
                       "   0   0   1   0   1   0   4   0   3   1   1   0   0   0   0   0   0",
                       "!  Set of  3 linear restraints:",
                       "!  Identifier, number of coeff., value, sigma / List of coeff & Parameters",
                       "P5              2       0.70000       0.00010  -> Current Obs/Calc values: 0.69 0.70",
                       "  1.0000    5  1.0000    6",
                       "occ             2       1.00000       0.00200",
                       "  1.0000    7  1.0000    8",
                       "Pd              2       0.00000       0.00010",
                       "  1.0000    3 -1.0000    4",
                       "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot",
                       "  20.000      150.000       1",
                   }));
    // Round trip: what was written reads back as the list, and writing it again changes nothing.
    EXPECT_EQ(rs::read(out), list);
    // A second write must change nothing; otherwise each save would alter the file a little more.
    EXPECT_EQ(rs::write(out, rs::read(out)), out);
}

TEST(RestraintWrite, EmptyListRemovesHeaderLegendAndPairs)
{
    // An empty list removes all six lines from 2 to 7 and sets NLI to 0, so ten lines become four.
    const QStringList out = rs::write(with_block(), {});
    EXPECT_EQ(out, L({
                       "!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana",
                       "   0   0   1   0   1   0   4   0   0   1   1   0   0   0   0   0   0",
                       "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot",
                       "  20.000      150.000       1",
                   }));
}

TEST(RestraintWrite, NewBlockPlacement)
{
    const Restraint r{"P5", {{1, 5}}, 0.5, 0.001, ""};
    struct Case {
        const char* name;
        QStringList lines;
        int header_at;
    };
    // The place is sought after the box limits when there are any. In the first case the
    // plot-range header at 0 is therefore passed over for the one at 3. With no such header after
    // the limits, the block goes to the end of the file. The last case shows that case and spacing
    // of "2Th1/TOF1" do not matter.
    const Case cases[] = {
        {"after the box limits, before the plot range",
         L({"!  2Th1/TOF1 (an early copy)", "! Limits for selected parameters", "5 0 1 0 0 a", "!  2Th1/TOF1",
            "20 150 1"}),
         3},
        {"box limits last in the file", L({"!  2Th1/TOF1", "! Limits for selected parameters", "5 0 1 0 0 a"}), 3},
        {"no box limits", L({"a", "!2th1/tof1", "20 150 1"}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList out = rs::write(c.lines, {r});
        // A new block with one restraint adds four lines: header, legend and the pair. The lines
        // from the insertion point on must follow unchanged.
        ASSERT_EQ(out.size(), c.lines.size() + 4);
        EXPECT_EQ(out[c.header_at], QStringLiteral("!  Set of  1 linear restraints:"));
        EXPECT_EQ(out[c.header_at + 1], rs::DEFAULT_LEGEND);
        EXPECT_EQ(out.mid(c.header_at + 4), c.lines.mid(c.header_at));
    }
    // Box limits written afterwards still land before the restraints.
    const QStringList both = edit_orvel::core::box_limits::write(rs::write(L({"a", "!  2Th1/TOF1"}), {r}),
                                                                 {{5, 0.0, 1.0, 0.0, false, "a"}});
    EXPECT_LT(line_of(both, "Limits for"), line_of(both, "linear restraints"));
    EXPECT_LT(line_of(both, "linear restraints"), line_of(both, "2Th1"));
}

TEST(RestraintWrite, UnreadablePairsStayWhereTheyStood)
{
    QStringList lines = with_block();
    // The value "one" is no number, so this pair cannot be read. It stands between the two good
    // ones, at 6 and 7, which moves "occ" to 8 and 9 and the plot-range header to 10.
    lines.insert(6, QStringLiteral("broken  2  one  0.1"));
    lines.insert(7, QStringLiteral("1 5 1 6"));
    // Remove the first restraint: the broken pair keeps its place, the other moves up.
    const QList<Restraint> kept{rs::read(lines)[1]};
    // The list given to write has no entry for the broken pair, since read skips it; index 1 of
    // the list is "occ". The header counts only the readable restraints, so it says 1 although two
    // pairs stand below it.
    const QStringList out = rs::write(lines, kept);
    EXPECT_EQ(out.mid(2, 6), L({
                                 "!  Set of  1 linear restraints:",
                                 "!  Identifier, number of coeff., value, sigma / List of coeff & Parameters",
                                 "occ             2       1.00000       0.00100",
                                 "  1.0000    7  1.0000    8",
                                 "broken  2  one  0.1",
                                 "1 5 1 6",
                             }));
    // Only two lines are gone, so the plot-range header moves from 10 to 8.
    EXPECT_EQ(out[8], lines[10]);
}

// A line left alone at the block's end is no restraint but the user's text: it stays after
// the written pairs, and keeps a header (its count 0) over it when every restraint goes.
TEST(RestraintWrite, UnpairedLastLineStaysAndKeepsAnEmptiedBlock)
{
    QStringList lines = with_block();
    lines.insert(8, QStringLiteral("orphan 1 1 1"));
    // The orphan is not in the list, so write has to take it over from the old lines itself.
    const QList<Restraint> both = rs::read(lines);
    ASSERT_EQ(both.size(), 2);
    const QStringList rewritten = rs::write(lines, both);
    EXPECT_EQ(rewritten.size(), lines.size());
    EXPECT_EQ(rewritten[8], QStringLiteral("orphan 1 1 1"));
    const QStringList emptied = rs::write(lines, {});
    EXPECT_EQ(emptied.mid(2, 4), L({
                                     "!  Set of  0 linear restraints:",
                                     "!  Identifier, number of coeff., value, sigma / List of coeff & Parameters",
                                     "orphan 1 1 1",
                                     "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot",
                                 }));
    EXPECT_EQ(rs::declared_count(emptied), 0);
}

TEST(RestraintRenumber, RewritesOnlyCoefficientLinesNamingMovedNumbers)
{
    const QStringList lines = with_block();
    // Only the line naming parameter 8 changes, and it is then written anew in standard columns,
    // with 7 kept as it was. Nothing names 9, so that entry of the map has no effect; the pair
    // with 5 and 6 keeps its text.
    const QStringList out = rs::renumber(lines, {{8, 3}, {9, 4}});
    QStringList expected = lines;
    expected[7] = QStringLiteral("  1.0000    7  1.0000    3");
    EXPECT_EQ(out, expected);
    // More decimals than four come back with four; the header line is never touched.
    const QStringList fine = L({"!Set of 1 linear restraints", "x 1 1 0.1 note", "0.123456 5"});
    // 0.123456 becomes 0.1235: a rewritten line loses decimals, which is why lines without a moved
    // number must stay untouched.
    EXPECT_EQ(rs::renumber(fine, {{5, 2}}), L({"!Set of 1 linear restraints", "x 1 1 0.1 note", "  0.1235    2"}));
    // What the reader does not take as terms stays as written: the pair naming 3.0E+10 is
    // not renumbered into another parameter, and terms past the count are not dropped.
    const QStringList tails = L({"!Set of 2 linear restraints", "h 2 1 0.1", "1 5 1 3.0E+10", "c 1 1 0.1",
                                 "1 5  -2 8"});
    // In "h" the first term moves from 5 to 2, and the unreadable rest follows as text. In "c" the
    // count of 1 ends the terms before "-2 8", so that 8 stays 8 although the map moves it to 3.
    EXPECT_EQ(rs::renumber(tails, {{5, 2}, {8, 3}}), L({"!Set of 2 linear restraints", "h 2 1 0.1",
                                                       "  1.0000    2 1 3.0E+10", "c 1 1 0.1",
                                                       "  1.0000    2  -2 8"}));
}

TEST(RestraintValidate, Sentences)
{
    const QStringList lines = fixture("ceria.qcf"); // parameters 1 to 8 are refined
    EXPECT_TRUE(rs::validate(rs::parse_equation(QStringLiteral("5 + 6 = 0.7")), lines).isEmpty());
    Restraint r{"", {{1, 9}, {1, 5}, {2, 9}, {1, 12}, {1, 5}}, 0.5, 0.0, ""};
    // The sentences come in a fixed order: name, sigma, numbers not refined, repeated numbers.
    // Within a sentence each number is listed once and in rising order: 5 stands before 9 although
    // the terms begin with 9.
    EXPECT_EQ(rs::validate(r, lines),
              QStringList({"The restraint needs a name.", "Sigma must be greater than zero.",
                           "No refined parameter 9, 12 in this file yet - free it first, or check the number.",
                           "Parameter 5, 9 appears more than once; combine the coefficients into one term."}));
    Restraint many{"LongName9", {}, 0.5, 0.1, ""};
    // 1 + k % 8 gives 1 to 8 and then 1 to 3 again: eleven terms, all on refined parameters. The
    // repeats may add a sentence of their own, so only the first two are compared.
    for (int k = 0; k < 11; ++k)
        many.terms.append(Term{1.0, 1 + k % 8});
    const QStringList problems = rs::validate(many, lines);
    EXPECT_EQ(problems.mid(0, 2), QStringList({"The name is longer than the 8 characters Tessorak reads.",
                                               "At most 10 coefficients per restraint."}));
}

TEST(RestraintWrite, RoundTripOfFixture)
{
    const QStringList lines = fixture("ceria.qcf");
    const QList<Restraint> list = rs::read(lines);
    // Checked with ASSERT because the next line reads list[0], which an empty list does not have.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0], (Restraint{"P5", {{1, 5}, {1, 6}}, 0.7, 0.0001, ""}));
    const QStringList written = rs::write(lines, list);
    EXPECT_EQ(written, lines); // the fixture is written in the block's own format
    EXPECT_EQ(rs::read(written), list);
}

} // namespace test_restraints
