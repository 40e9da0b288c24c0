// The output-format guard: Prf set to 3 in place under the classic and per-pattern rows.
#include <gtest/gtest.h>

#include "core/prf_output.h"
#include "fixture_lines.h"

namespace test_prf_output {

namespace po = edit_orvel::core::prf_output;
using fixture_lines::L;

namespace {
// Prf is the tenth of seventeen names here, so the tenth value of the row beneath belongs to it.
const char* const CLASSIC = "!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana";
// Prf is the seventh of eleven names here. In the classic header the seventh name is Ls2, so one
// fixed index could not serve both layouts.
const char* const PER_PATTERN = "!Ipr Ppl Ioc Ls1 Ls2 Ls3 Prf Ins Hkl Fou Ana";
} // namespace

TEST(PrfGuard, ValuesSetInTheirOwnColumn)
{
    struct Case {
        const char* name;
        const char* value;
        const char* expected;  // nullptr: left alone
    };
    // The whole part decides: 3.0, 3.7 and 3.E0 count as 3 and stay as typed. A replacement keeps
    // the width of the old token, so -3 becomes a blank and 3, and 4.0 becomes two blanks and 3,
    // which leaves the later columns in place.
    const Case cases[] = {
        {"minus three", "-3", " 3"},
        {"one", " 1", " 3"},
        {"three", " 3", nullptr},
        {"three point zero", "3.0", nullptr},
        {"three point seven", "3.7", nullptr},
        {"exponent", "3.E0", nullptr},
        {"four", "4.0", "  3"},
    };
    for (const Case& c : cases) {
        const QString row = QStringLiteral("   0   0   1   0   1   0   4   0   0  %1  10   1   1   1   0   0   0").arg(c.value);
        const QStringList lines = {QStringLiteral("COMM x"), QString::fromUtf8(CLASSIC), row};
        const auto [out, changed] = po::ensure_readable_prf(lines);
        EXPECT_EQ(changed, c.expected != nullptr) << c.name;
        const QString want = c.expected
            ? QStringLiteral("   0   0   1   0   1   0   4   0   0  %1  10   1   1   1   0   0   0").arg(c.expected)
            : row;
        // The whole row is compared, so a shifted neighbour or a changed gap fails as well as a
        // wrong Prf.
        EXPECT_EQ(out[2], want) << c.name;
        EXPECT_EQ(out.mid(0, 2), lines.mid(0, 2)) << c.name;
        EXPECT_EQ(po::writes_a_readable_prf(out), true) << c.name;
    }
}

TEST(PrfGuard, WhichRowsAreRecognised)
{
    const QStringList multi = L({
        "NPATT 2 1 1",
        PER_PATTERN,
        "   0   0   1   0   0   0  -3   6   1   0   0  !-> Patt#: 1",
        "   0   0   1   0   0   0   1   6   1   0   0  !-> Patt#: 2",
        "   0   0   1",                                           // too short for Prf
        "!Ipr Ppl Ioc Ls1 Ls2 Ls3 Prf Ins Hkl Fou Ana Xtra",        // one name more
        "   0   0   1   0   0   0   1   6   1   0   0   0",
        "!Ipr Ppl Ioc Ls1 Ls2 Ls3 Prf Ins Hkl Fou",                 // one name less
        "   0   0   1   0   0   0   1   6   1   0",
        PER_PATTERN,
        "! a comment ends the value rows",
        "   0   0   1   0   0   0   1   6   1   0   0",
    });
    // The tokens come back as written, and only from the two rows that fit their header.
    EXPECT_EQ(po::declared_prf(multi), (QStringList{"-3", "1"}));
    EXPECT_FALSE(po::writes_a_readable_prf(multi));
    const auto [out, changed] = po::ensure_readable_prf(multi);
    EXPECT_TRUE(changed);
    EXPECT_EQ(out[2], "   0   0   1   0   0   0   3   6   1   0   0  !-> Patt#: 1");
    EXPECT_EQ(out[3], "   0   0   1   0   0   0   3   6   1   0   0  !-> Patt#: 2");
    // These are the short row, the rows under the two headers with a wrong number of names, and
    // the row cut off from its header by a comment.
    for (int i : {4, 6, 8, 11})
        EXPECT_EQ(out[i], multi[i]) << i;
    EXPECT_EQ(po::declared_prf(out), (QStringList{"3", "3"}));
    EXPECT_TRUE(po::writes_a_readable_prf(out));

    // With no Prf row there is nothing to change, yet the file still does not count as writing a
    // readable Prf.
    const QStringList none = L({"COMM nothing here", "!Job Npr", "0 7"});
    EXPECT_EQ(po::ensure_readable_prf(none), (std::pair{none, false}));
    EXPECT_FALSE(po::writes_a_readable_prf(none));
}

} // namespace test_prf_output
