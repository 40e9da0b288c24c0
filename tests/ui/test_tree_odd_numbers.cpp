// The structure tree over small files whose numbers are absurd: a parameter number of a
// hundred million, a pattern count of two thousand million or far above the patterns
// written, a code of twenty digits. Each is read and shown at once, with what the file
// really holds.
#include "ui/panels/structure_tree.h"

#include "ui/theme.h"
#include "thread_clock.h"

#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace test_tree_odd_numbers {

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace {

QString dump(QTreeWidgetItem* item, int depth = 0)
{
    QString out = QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QLatin1Char('\n');
    for (int i = 0; i < item->childCount(); ++i)
        out += dump(item->child(i), depth + 1);
    return out;
}

struct OddFile {
    const char* name;
    QStringList lines;
    const char* tree;
};

class OddNumbers : public ::testing::TestWithParam<OddFile> {};

TEST_P(OddNumbers, AreReadAndShownAtOnce)
{
    theme::set_preference(QStringLiteral("light"));
    StructureTree tree;
    tree.resize(420, 700);
    const OddFile& c = GetParam();
    thread_clock::ThreadClock clock;
    tree.rebuild({DocumentEntry{QStringLiteral("a"), QStringLiteral("a.qcf"), c.lines}}, QStringLiteral("a"));
    // A file of thousands of lines is read on the editor's pool.
    ASSERT_TRUE(QTest::qWaitFor([&tree] { return !tree.reading_elsewhere(); }, 5000));
    // Milliseconds in a release build; the bound only tells a stall from a slow machine.
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_EQ(tree.tree->topLevelItemCount(), 1);
    EXPECT_EQ(dump(tree.tree->topLevelItem(0)).toStdString(), c.tree);
}

QStringList codes_file(const char* code)
{
    return {QStringLiteral("! values, then their flags"), QStringLiteral("  1.0"), QString::fromLatin1(code)};
}

INSTANTIATE_TEST_SUITE_P(
    Tree, OddNumbers,
    ::testing::Values(
        OddFile{"HugeParameterNumber", codes_file("  1000000001.00"),
                R"(a.qcf
  Experiments (1)
    Pattern 1 - Not specified
      Data file: (not set)
  Linear restraints (0)
  Box limits (0)
  Constrained parameters (0)
    Parameter numbers are not consecutive - 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50 and 99999949 more missing. Tessorak may refine something other than intended.
)"},
        OddFile{"TwentyDigitCode", codes_file("  12345678901234567890.00"),
                R"(a.qcf
  Experiments (1)
    Pattern 1 - Not specified
      Data file: (not set)
)"},
        OddFile{"AbsurdPatternCount", QStringList{QStringLiteral("NPATT 2000000000")},
                R"(a.qcf
  Experiments (1)
    NPATT says 2000000000, but 1 pattern is written
    Pattern 1 - Not specified
      Data file: (not set)
)"},
        // A count the lines could hold, far above the patterns the file writes: the
        // patterns written, and the count's warning, not nine thousand phantoms.
        OddFile{"PatternCountAboveThePatternsWritten",
                [] {
                    QStringList lines{QStringLiteral("NPATT 9000 1 1 1 1 1")};
                    for (int i = 0; i < 10000; ++i)
                        lines << QStringLiteral("! a comment line");
                    return lines;
                }(),
                R"(a.qcf
  Experiments (5)
    NPATT says 9000, but 5 patterns are written
    Pattern 1 - Not specified
      Data file: (not set)
    Pattern 2 - Not specified
      Data file: (not set)
    Pattern 3 - Not specified
      Data file: (not set)
    Pattern 4 - Not specified
      Data file: (not set)
    Pattern 5 - Not specified
      Data file: (not set)
)"},
        OddFile{"AbsurdPatternCountWithTwoInstruments",
                QStringList{QStringLiteral("NPATT 3000000"), QStringLiteral("! Lambda1 Cthm -> Patt# 2"),
                            QStringLiteral("! Bkpos Iabscor -> Patt# 1")},
                // Past what the lines could hold, only the two patterns written count.
                R"(a.qcf
  Experiments (2)
    NPATT says 3000000, but 2 patterns are written
    Pattern 1 - Time of flight
      Data file: (not set)
    Pattern 2 - Constant wavelength
      Data file: (not set)
)"}),
    [](const ::testing::TestParamInfo<OddFile>& row) { return std::string(row.param.name); });

} // namespace

} // namespace test_tree_odd_numbers
