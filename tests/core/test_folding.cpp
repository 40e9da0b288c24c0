// Fold regions of both layouts, hidden stretches, and lines carried across edits.
#include <gtest/gtest.h>

#include "core/folding.h"

namespace test_folding {

namespace fold = edit_orvel::core::folding;

namespace {

// The number beside a line is its index, and the tests below use these indices as region bounds
// and as mapping input, so a line added or removed here shifts their expectations. The bare
// comment rows at 6 and 8 are equal, and so are the dashed rows at 9 and 11, which means none of
// them can serve as a unique anchor in the mapping test.
const QStringList CLASSIC = {
    "COMM test",                                                            // 0
    "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut",
    "   0   7   1   2   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1",
    "!2Theta/TOF/E(Kev)   Background  for Pattern#  1",                     // 3
    "   10.0  100.0  0.00",
    "   90.0  120.0  0.00",                                                 // 5
    "!",
    "!  Excluded regions (LowT  HighT) for Pattern#  1",                    // 7: no body
    "!",
    "!-------------------------------------------------------------------------------",
    "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:  0.00", // 10
    "!-------------------------------------------------------------------------------",
    "Quartz",
    "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth       ATZ    Nvk Npr More", // 13
    "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot",
    "   10.000     90.000       1",
};

// Phase 1 has one header per pattern, at 8 and 9, and phase 2 has a single one, so the data can
// tell a repeated header from the start of a new phase.
const QStringList MULTI = {
    "NPATT 2 1 1",                                                          // 0
    "!2Theta/TOF/E(Kev)   Background  for Pattern#  1",                     // 1
    "   10.0  1.0  0.00",
    "!",
    "!2Theta/TOF/E(Kev)   Background  for Pattern#  2",                     // 4
    "   20.0  2.0  0.00",
    "   30.0  3.0  0.00",                                                   // 6
    "!",
    "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:  0.00", // 8
    "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  2:  0.00", // repeat
    "!-------------------------------------------------------------------------------",
    "Quartz",
    "!Contributions (0/1) of this phase to the  2 patterns",
    "  1  1",                                                               // 13
    "!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1:  0.00", // 14
    "Si",                                                                   // 15
    "! Limits for selected parameters:",
};

TEST(FoldRegions, EverySectionWithABodyFoldsInBothLayouts)
{
    // Both bounds are inclusive. The background section ends at its last row 5, before the bare
    // comment, and the phase ends at 13, before the plot range header at 14. The excluded regions
    // header at 7 gets no entry.
    EXPECT_EQ(fold::fold_regions(CLASSIC), (QMap<int, int>{{3, 5}, {10, 13}}));
    // The second header of phase 1 opens no region of its own but lies inside the one from 8,
    // which runs on to the contributions row at 13.
    EXPECT_EQ(fold::fold_regions(MULTI), (QMap<int, int>{{1, 2}, {4, 6}, {8, 13}, {14, 15}}));
    EXPECT_TRUE(fold::fold_regions({}).isEmpty());
}

TEST(FoldRegions, HiddenRangesOnlyForFoldedRegionHeaders)
{
    const QMap<int, int> regions{{3, 5}, {10, 13}};
    EXPECT_EQ(fold::hidden_ranges(regions, {10, 99}), (QList<std::pair<int, int>>{{11, 13}}));
    EXPECT_EQ(fold::hidden_ranges(regions, {3, 10}), (QList<std::pair<int, int>>{{4, 5}, {11, 13}}));
    EXPECT_TRUE(fold::hidden_ranges(regions, {}).isEmpty());
}

TEST(LineEdit, CommonHeadAndTailNeverOverlap)
{
    struct C {
        QStringList before, after;
        // Its fields are the first changed line, the count of lines taken out and the count put
        // in.
        fold::LineEdit edit;
    };
    // The head is matched first and the tail gets only what is left. From x,x to x,x,x the head
    // takes both old lines, so the edit is one line inserted at 2. From a,b,a to a,a head and tail
    // take one line each, which leaves b as the removed line.
    const std::vector<C> cases = {
        {{"a", "b", "c"}, {"a", "b", "c"}, {3, 0, 0}},
        {{"a", "b", "c"}, {"a", "B", "c"}, {1, 1, 1}},
        {{"a", "b", "a"}, {"a", "a"}, {1, 1, 0}},
        {{"x", "x"}, {"x", "x", "x"}, {2, 0, 1}},
        {{"a", "b"}, {}, {0, 2, 0}},
        {{"p", "q"}, {"n", "p", "q"}, {0, 0, 1}},
    };
    for (const C& c : cases)
        EXPECT_EQ(fold::line_edit_between(c.before, c.after), c.edit) << c.before.join(",").toStdString();
}

TEST(LineEdit, LinesMoveWithTheTextAroundAnEdit)
{
    const fold::LineEdit grow{5, 2, 3};   // lines 5 and 6 became three lines
    const fold::LineEdit shrink{5, 3, 1}; // lines 5 to 7 became one line
    const fold::LineEdit insert_above{0, 0, 2};
    EXPECT_EQ(fold::map_line(4, grow), 4);
    EXPECT_EQ(fold::map_line(5, grow), 5);
    EXPECT_EQ(fold::map_line(6, grow), 6);
    // Past the edit a line shifts by added minus removed: 7 + 3 - 2 = 8.
    EXPECT_EQ(fold::map_line(7, grow), 8);
    EXPECT_EQ(fold::map_line(5, shrink), 5);
    // Inside the edit a line keeps its offset only while the new text has a line there. One new
    // line remains, so 5 survives and 6 and 7 do not.
    EXPECT_EQ(fold::map_line(6, shrink), std::nullopt);
    EXPECT_EQ(fold::map_line(7, shrink), std::nullopt);
    EXPECT_EQ(fold::map_line(8, shrink), 6);
    EXPECT_EQ(fold::map_line(0, insert_above), 2);

    using R = std::optional<std::pair<int, int>>;
    EXPECT_EQ(fold::map_range({3, 8}, shrink), R({3, 6}));
    EXPECT_EQ(fold::map_range({5, 6}, shrink), R({5, 5}));
    // A lost start moves forward instead: 6 and 7 are gone, 8 becomes 6 and 10 becomes 8.
    EXPECT_EQ(fold::map_range({6, 10}, shrink), R({6, 8}));
    EXPECT_EQ(fold::map_range({6, 7}, shrink), std::nullopt);
    EXPECT_EQ(fold::map_range({2, 4}, shrink), R({2, 4}));
    EXPECT_EQ(fold::map_range({3, 8}, insert_above), R({5, 10}));
    EXPECT_EQ(fold::map_range({3, 8}, grow), R({3, 9}));
}

TEST(LineMapping, AnchorsOnUniqueLinesCarryFoldsThroughARewrite)
{
    // A rewrite that adds a first line and renames the phase: the middle spans almost the
    // whole file, yet the section headers keep their counterparts.
    QStringList rewritten = CLASSIC;
    // The rename must come before the insert, which shifts the indices by one; afterwards 12 would
    // be the dashed row.
    rewritten[12] = "Cristobalite";
    rewritten.insert(0, "! refined");
    const fold::LineMapping m(CLASSIC, rewritten);
    EXPECT_EQ(m.map(0), 1);
    EXPECT_EQ(m.map(3), 4);
    EXPECT_EQ(m.map(10), 11);
    EXPECT_EQ(m.map(12), 13); // changed in place between two anchors
    EXPECT_EQ(m.map(15), 16); // the common tail
    EXPECT_EQ(m.map_range({10, 13}), std::make_optional(std::pair{11, 14}));
    EXPECT_EQ(fold::LineMapping(CLASSIC, CLASSIC).map(7), 7);
}

TEST(LineMapping, RemovedLinesHaveNoCounterpart)
{
    const QStringList before = {"a", "b", "c", "d", "e"};
    const QStringList after = {"a", "e"};
    const fold::LineMapping m(before, after);
    EXPECT_EQ(m.map(0), 0);
    EXPECT_EQ(m.map(2), std::nullopt);
    EXPECT_EQ(m.map(4), 1);
    EXPECT_EQ(m.map_range({1, 3}), std::nullopt);
    EXPECT_EQ(m.map_range({0, 3}), std::make_optional(std::pair{0, 0}));
    // Lines that swapped places: the first keeps its counterpart, the one that would cross it is lost.
    const fold::LineMapping swapped({"x", "p", "q", "y"}, {"x", "q", "p", "y"});
    EXPECT_EQ(swapped.map(1), 2);
    EXPECT_EQ(swapped.map(2), std::nullopt);
}

} // namespace

} // namespace test_folding
