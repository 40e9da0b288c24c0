// Box limits: reading rows, writing the block where it belongs, Nre, renumbering, validation.
#include <gtest/gtest.h>

#include "constraints_fixture.h"
#include "core/box_limits.h"
#include "core/restraints.h"

namespace test_box_limits {

namespace bl = edit_orvel::core::box_limits;
using bl::BoxLimit;
using constraints_test::fixture;
using constraints_test::L;
using constraints_test::line_of;

namespace {

// A classic header whose Nre (token 13) is 2, then a block, then the plot-range line.
QStringList classic_with_block()
{
    return L({
        "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut",
        "   0   5   1   3   0   0   0   0   0   0   0   0   0   2   0   0   0   0   0",
        "! Limits for selected parameters: steps for simulated annealing",
        "   5      0.0000      1.0000      0.0000   0  Biso_Ce",
        "   7   0.1 0.9   0.0   1  occ_O   ",
        "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot",
        "  20.000      150.000       1",
    });
}

} // namespace

TEST(BoxLimitRow, ReadTable)
{
    struct Case {
        const char* row;
        std::optional<BoxLimit> limit;
    };
    const Case cases[] = {
        {"   5      0.0000      1.0000      0.0000   0  Biso_Ce", BoxLimit{5, 0.0, 1.0, 0.0, false, "Biso_Ce"}},
        {"5 0 1 0.5 1", BoxLimit{5, 0.0, 1.0, 0.5, true, ""}},
        // IBOUND other than 1 reads as hard; the number and IBOUND are cut to their integer part.
        {"12.0 -1 1 0 2 x", BoxLimit{12, -1.0, 1.0, 0.0, false, "x"}},
        {"3 0 1 0 1.9", BoxLimit{3, 0.0, 1.0, 0.0, true, ""}},
        // A name with blanks comes back joined by single blanks.
        {"4 0 1 0 0  two   words", BoxLimit{4, 0.0, 1.0, 0.0, false, "two words"}},
        {"4 0 1 0", std::nullopt},
        {"4 0 one 0 0 x", std::nullopt},
        {"x 0 1 0 0", std::nullopt},
        // A number or IBOUND past the whole-number range is no limit, never a wrapped one.
        {"3.0E+10 0 1 0 0 huge", std::nullopt},
        {"-2147483649 0 1 0 0", std::nullopt},
        {"5 0 1 0 1E12", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(bl::parse_row(QString::fromLatin1(c.row)), c.limit);
    }
}

TEST(BoxLimitRow, FormatMatchesColumns)
{
    // The row of the example: 53 characters, each field right-aligned in its width.
    const QString row = bl::format_row(BoxLimit{5, 0.0, 1.0, 0.0, false, "Biso_Ce"});
    EXPECT_EQ(row, QStringLiteral("   5      0.0000      1.0000      0.0000   0  Biso_Ce"));
    EXPECT_EQ(row.size(), 53);
    // A row without a name ends at column 44.
    EXPECT_EQ(bl::format_row(BoxLimit{12, -1.5, 2.0, 0.1, true, ""}),
              QStringLiteral("  12     -1.5000      2.0000      0.1000   1"));
}

TEST(BoxLimitRow, WideAndTinyValuesReadBackUnchanged)
{
    // A value that fills its 12 columns must not fuse with the field before it, and a
    // nonzero limit smaller than the fourth decimal must not be written as zero.
    const BoxLimit cases[] = {
        {5, -1234567.5, 12345678.25, 0.0, false, "wide"},
        {10000, 0.0, 1.0, 0.0, false, ""},
        {6, 0.00001, 0.00004, 0.000002, false, "tiny"},
        {7, -0.00003, 0.0, 0.0, true, ""},
    };
    for (const BoxLimit& limit : cases) {
        const QString row = bl::format_row(limit);
        SCOPED_TRACE(row.toStdString());
        const auto back = bl::parse_row(row);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->number, limit.number);
        EXPECT_DOUBLE_EQ(back->low, limit.low);
        EXPECT_DOUBLE_EQ(back->high, limit.high);
        EXPECT_NEAR(back->step, limit.step, 1e-12);
        EXPECT_EQ(back->periodic, limit.periodic);
        EXPECT_EQ(back->name, limit.name);
    }
    EXPECT_EQ(bl::format_row(BoxLimit{6, 0.00001, 1.0, 0.0, false, ""}),
              QStringLiteral("   6   1.000E-05      1.0000      0.0000   0"));
}

TEST(BoxLimitBlock, FindAndRead)
{
    const QStringList lines = classic_with_block();
    EXPECT_EQ(bl::find_block(lines), (bl::BlockSpan{2, 4}));
    const auto rows = bl::read_with_lines(lines);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].line, 3);
    EXPECT_EQ(rows[1], (bl::LimitRow{4, BoxLimit{7, 0.1, 0.9, 0.0, true, "occ_O"}}));

    // The rows end at a blank line, a "!" line or the end of the file; an unreadable row
    // is skipped but does not end the block.
    const QStringList gap = L({"x", "!Limits  for selected   PARAMETERS", "5 0 1 0 0 a", "5 0 1", "6 0 1 0 0 b", "",
                               "7 0 1 0 0 c"});
    EXPECT_EQ(bl::find_block(gap), (bl::BlockSpan{1, 4}));
    EXPECT_EQ(bl::read(gap).size(), 2);
    EXPECT_EQ(bl::find_block(L({"! Limits for selected parameters"})), (bl::BlockSpan{0, 0}));
    EXPECT_FALSE(bl::find_block(L({"! Limits for parameters", "5 0 1 0 0"})).has_value());
}

TEST(BoxLimitBlock, DeclaredCountInBothLayouts)
{
    const QStringList classic = classic_with_block();
    EXPECT_EQ(bl::declared_count(classic), 2);
    EXPECT_EQ(bl::declared_count_line(classic), 1);
    EXPECT_FALSE(bl::count_mismatch(classic).has_value());

    // The multi-pattern file-wide row; a "!" line that names Nre over a shorter row is passed over.
    const QStringList multi = L({
        "NPATT 2 1 1",
        "! Nre is the number of box limits",
        "  3",
        "!Nph Dum Ias Nre Nli Cor Opt Aut NCY Eps",
        "   1   0   0   3   0   0   0   1  10 0.1",
    });
    EXPECT_EQ(bl::declared_count(multi), 3);
    EXPECT_EQ(bl::declared_count_line(multi), 4);
    EXPECT_EQ(bl::count_mismatch(multi), (bl::CountMismatch{3, 0}));
    EXPECT_EQ(bl::set_count(multi, 12)[4], QStringLiteral("   1   0   0  12   0   0   0   1  10 0.1"));

    // The word is matched with its case as written; without it nothing is declared.
    const QStringList none = L({"!Job NRE", "  0   1"});
    EXPECT_FALSE(bl::declared_count(none).has_value());
    EXPECT_FALSE(bl::count_mismatch(none).has_value());
    EXPECT_EQ(bl::set_count(none, 4), none);
}

TEST(BoxLimitBlock, CountMismatchCountsReadableRowsOnly)
{
    QStringList lines = classic_with_block();
    lines.insert(4, QStringLiteral("   6   0.0 1.0 0.0")); // four tokens: not a limit
    EXPECT_FALSE(bl::count_mismatch(lines).has_value());
    lines[1] = QStringLiteral("   0   5   1   3   0   0   0   0   0   0   0   0   0   3   0   0   0   0   0");
    EXPECT_EQ(bl::count_mismatch(lines), (bl::CountMismatch{3, 2}));

    // A row whose number is out of range is unreadable too: it neither counts nor moves.
    lines.insert(4, QStringLiteral("   3.0E+10   0.0 1.0 0.0 0 big"));
    const auto mismatch = bl::count_mismatch(lines);
    ASSERT_TRUE(mismatch.has_value());
    EXPECT_EQ(mismatch->declared, 3);
    EXPECT_EQ(mismatch->actual, 2);
    EXPECT_EQ(bl::renumber(lines, {{5, 2}, {7, 3}})[4], lines[4]);
}

TEST(BoxLimitWrite, ReplacesBlockKeepsHeaderAndSetsNre)
{
    const QStringList lines = classic_with_block();
    const QList<BoxLimit> limits{{5, 0.0, 2.0, 0.0, false, "Biso_Ce"}, {7, 0.1, 0.9, 0.0, true, "occ_O"},
                                 {9, 5.3, 5.5, 0.01, false, "a"}};
    const QStringList out = bl::write(lines, limits);
    EXPECT_EQ(out, L({
                       "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut",
                       "   0   5   1   3   0   0   0   0   0   0   0   0   0   3   0   0   0   0   0",
                       "! Limits for selected parameters: steps for simulated annealing",
                       "   5      0.0000      2.0000      0.0000   0  Biso_Ce",
                       "   7      0.1000      0.9000      0.0000   1  occ_O",
                       "   9      5.3000      5.5000      0.0100   0  a",
                       "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot",
                       "  20.000      150.000       1",
                   }));
    EXPECT_EQ(bl::read(out), limits);
}

TEST(BoxLimitWrite, EmptyListRemovesBlockAndZeroesNre)
{
    const QStringList out = bl::write(classic_with_block(), {});
    EXPECT_EQ(out.size(), 4);
    EXPECT_FALSE(bl::find_block(out).has_value());
    EXPECT_EQ(bl::declared_count(out), 0);

    // Without a block an empty list changes nothing but Nre.
    QStringList bare = classic_with_block();
    bare.remove(2, 3);
    QStringList expected = bare;
    expected[1] = QStringLiteral("   0   5   1   3   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0");
    EXPECT_EQ(bl::write(bare, {}), expected);
}

TEST(BoxLimitWrite, NewBlockGoesBeforeRestraintsThenPlotRangeThenEnd)
{
    const QList<BoxLimit> one{{5, 0.0, 1.0, 0.0, false, "B"}};
    const QString row = QStringLiteral("   5      0.0000      1.0000      0.0000   0  B");
    struct Case {
        const char* name;
        QStringList lines;
        int header_at;
    };
    const Case cases[] = {
        {"before the restraints", L({"a", "!  Set of  1 linear restraints:", "P5 1 0.5 0.001", "1.0 5",
                                     "!  2Th1/TOF1    2Th2/TOF2"}),
         1},
        {"before the plot range", L({"a", "!  2Th1/TOF1    2Th2/TOF2", "  20 150 1"}), 1},
        {"at the end", L({"a", "b"}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList out = bl::write(c.lines, one);
        ASSERT_EQ(out.size(), c.lines.size() + 2);
        EXPECT_EQ(out[c.header_at], bl::DEFAULT_HEADER);
        EXPECT_EQ(out[c.header_at + 1], row);
        EXPECT_EQ(out.mid(0, c.header_at), c.lines.mid(0, c.header_at));
        EXPECT_EQ(out.mid(c.header_at + 2), c.lines.mid(c.header_at));
    }
}

TEST(BoxLimitWrite, UnreadableRowsStayWhereTheyStood)
{
    // The editors pass back only the limits `read` returns; a row it cannot parse must not
    // silently disappear from the file on the next write.
    const QStringList lines = L({
        "! Limits for selected parameters:",
        "   5      0.0000      1.0000      0.0000   0  a",
        "   6   0.0 1.0   (kept as typed)",
        "   7      0.0000      1.0000      0.0000   0  c",
        "!  2Th1/TOF1",
    });
    const QList<BoxLimit> after_removing_5{{7, 0.0, 1.0, 0.0, false, "c"}};
    EXPECT_EQ(bl::write(lines, after_removing_5), L({
                                                      "! Limits for selected parameters:",
                                                      "   7      0.0000      1.0000      0.0000   0  c",
                                                      "   6   0.0 1.0   (kept as typed)",
                                                      "!  2Th1/TOF1",
                                                  }));
    // Even an empty list keeps the header over a row that is still there.
    EXPECT_EQ(bl::write(lines, {}), L({"! Limits for selected parameters:", "   6   0.0 1.0   (kept as typed)",
                                       "!  2Th1/TOF1"}));
    // A new limit goes after the rows that are there.
    QList<BoxLimit> grown = bl::read(lines);
    grown.append(BoxLimit{8, 0.0, 1.0, 0.0, false, "d"});
    const QStringList out = bl::write(lines, grown);
    EXPECT_EQ(out[2], lines[2]);
    EXPECT_EQ(out[4], QStringLiteral("   8      0.0000      1.0000      0.0000   0  d"));
}

TEST(BoxLimitWrite, RoundTripOfFixture)
{
    const QStringList lines = fixture("ceria.qcf");
    const QList<BoxLimit> limits = bl::read(lines);
    ASSERT_EQ(limits.size(), 2);
    const QStringList written = bl::write(lines, limits);
    EXPECT_EQ(bl::read(written), limits);
    // The header with its own note survives; the rows come back in the row format.
    EXPECT_EQ(written[line_of(written, "Limits for")], lines[line_of(lines, "Limits for")]);
    EXPECT_EQ(bl::write(written, bl::read(written)), written);
    // Every line outside the block is as it was.
    const auto span = bl::find_block(lines);
    EXPECT_EQ(written.mid(0, span->header_line), lines.mid(0, span->header_line));
    EXPECT_EQ(written.mid(span->last_line + 1), lines.mid(span->last_line + 1));
}

TEST(BoxLimitRenumber, RewritesOnlyMovedRows)
{
    const QStringList lines = classic_with_block();
    const QStringList out = bl::renumber(lines, {{5, 2}});
    QStringList expected = lines;
    expected[3] = QStringLiteral("   2      0.0000      1.0000      0.0000   0  Biso_Ce");
    EXPECT_EQ(out, expected); // row 7 keeps its own spacing and trailing blanks
    EXPECT_EQ(bl::renumber(lines, {{3, 4}}), lines);
    EXPECT_EQ(bl::renumber(L({"a"}), {{5, 2}}), L({"a"}));
}

TEST(BoxLimitValidate, Sentences)
{
    const QStringList lines = fixture("ceria.qcf"); // parameters 1 to 8 are refined
    EXPECT_TRUE(bl::validate(BoxLimit{5, 0.0, 1.0, 0.0, false, "Biso_Ce[1]"}, lines).isEmpty());
    EXPECT_TRUE(bl::validate(BoxLimit{5, 0.0, 1.0, 0.0, false, ""}, lines).isEmpty());
    EXPECT_EQ(bl::validate(BoxLimit{9, 1.0, 1.0, 0.0, false, "two words"}, lines),
              QStringList({"The lower limit must be smaller than the upper limit.",
                           "The name can only use letters, digits, '_' and '[]' - Tessorak reads it as a single word.",
                           "No refined parameter 9 in this file yet - free it first, or check the number."}));
}

TEST(BoxLimitName, SuggestedFromDescription)
{
    const QStringList lines = fixture("ceria.qcf");
    EXPECT_EQ(bl::suggested_name(5, lines), QStringLiteral("Biso_Ce"));
    EXPECT_EQ(bl::suggested_name(2, lines), QStringLiteral("Scale"));
    EXPECT_EQ(bl::suggested_name(42, lines), QStringLiteral("P42"));
}

} // namespace test_box_limits
