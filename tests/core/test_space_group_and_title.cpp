// The space-group line and the phase name line of a phase, found by phase section.
#include <gtest/gtest.h>

#include "fixture_lines.h"
#include "qt_printers.h"
#include "core/phase_title.h"
#include "core/space_group.h"

namespace test_space_group_and_title {

namespace sg = edit_orvel::core::space_group;
namespace title = edit_orvel::core::phase_title;
using fixture_lines::L;

namespace {

const QStringList TWO_PHASES = L({
    "!-------------------------------------------------------------------------------",
    "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     5.02",
    "!-------------------------------------------------------------------------------",
    "   Indented name",
    "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth       ATZ    Nvk Npr More",
    "   0   0   0 0.0 0.0 1.0   2   0   0   0   0         0.000   0   5   0",
    "P -1                     <--Space group symbol for hkl generation",
    "!-------------------------------------------------------------------------------",
    "!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1:     5.02",
    "!-------------------------------------------------------------------------------",
    "Second",
    "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth       ATZ    Nvk Npr More",
    "   0   0   0 0.0 0.0 1.0   2   0   0   0   0         0.000   0   5   0",
    "F m -3 m   <--  SPACE GROUP symbol",
});

} // namespace

TEST(SpaceGroupLine, ReadAndRewriteKeepingTheComment)
{
    EXPECT_EQ(sg::find_line(TWO_PHASES, 1), 6);
    EXPECT_EQ(sg::read(TWO_PHASES, 1), QStringLiteral("P -1"));
    EXPECT_EQ(sg::set_symbol(TWO_PHASES, 1, QStringLiteral("P 6/m m m"))[6],
              QStringLiteral("P 6/m m m                <--Space group symbol for hkl generation"));
    // Another spelling of the comment is found and kept as it is written.
    EXPECT_EQ(sg::read(TWO_PHASES, 2), QStringLiteral("F m -3 m"));
    EXPECT_EQ(sg::set_symbol(TWO_PHASES, 2, QStringLiteral("P 1"))[13],
              QStringLiteral("P 1                      <--  SPACE GROUP symbol"));
    // A symbol of 25 characters or more is followed by the comment directly.
    const QString long_symbol = QStringLiteral("P 1 21/c 1 (unusual setting)");
    EXPECT_EQ(sg::set_symbol(TWO_PHASES, 2, long_symbol)[13], long_symbol + QStringLiteral("<--  SPACE GROUP symbol"));
    // No such phase, or no space-group line: nothing.
    EXPECT_EQ(sg::read(TWO_PHASES, 3), std::nullopt);
    EXPECT_EQ(sg::set_symbol(TWO_PHASES, 3, QStringLiteral("P 1")), TWO_PHASES);
    QStringList without = TWO_PHASES;
    without.removeAt(13);
    EXPECT_EQ(sg::read(without, 2), std::nullopt);
    EXPECT_EQ(sg::set_symbol(without, 2, QStringLiteral("P 1")), without);
}

TEST(PhaseTitleLine, FoundBelowTheBannerAndReplacedWhole)
{
    EXPECT_EQ(title::find_line(TWO_PHASES, 1), 3);
    EXPECT_EQ(title::read(TWO_PHASES, 1), QStringLiteral("   Indented name"));
    EXPECT_EQ(title::set_title(TWO_PHASES, 1, QStringLiteral("Calcite"))[3], QStringLiteral("Calcite"));
    EXPECT_EQ(title::find_line(TWO_PHASES, 2), 10);
    EXPECT_EQ(title::find_line(TWO_PHASES, 3), std::nullopt);
    // Texts that would stop being the name line change nothing.
    for (const char* bad : {"two\nlines", "! a comment", "   "})
        EXPECT_EQ(title::set_title(TWO_PHASES, 1, QString::fromLatin1(bad)), TWO_PHASES) << bad;
}

} // namespace test_space_group_and_title
