// Folding, focus mode and the gutter on real editors, and how both follow edits.
#include <gtest/gtest.h>

#include "ui/editor_margins.h"
#include "ui/qcf_editor.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

namespace test_editor_folding {

using edit_orvel::ui::Gutter;
using edit_orvel::ui::QcfEditor;

namespace {

// The tests address these lines by the zero-based numbers noted beside them. Folding 3 hides its
// body, 4 and 5, and leaves the bare "!" at 6 on show; 7 has only comment lines after it and can't
// fold.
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
    "   10.000     90.000       1",                                         // 15
};

// Shows an editor on the given lines, CLASSIC unless told otherwise, and reports which of them
// folding and focus leave on show.
struct FoldingEditor {
    QcfEditor e;
    FoldingEditor(const QStringList& lines = CLASSIC)
    {
        e.resize(900, 700);
        e.setPlainText(lines.join('\n'));
        e.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&e));
    }
    // Goes by each block's visible flag and not by the scroll position, so a line below the
    // window's edge still counts as displayed.
    QList<int> displayed() const
    {
        QList<int> out;
        for (QTextBlock b = e.document()->begin(); b.isValid(); b = b.next())
            if (b.isVisible())
                out << b.blockNumber();
        return out;
    }
};

// The space reserved above the text: the viewport's distance from the frame's inside.
int top_margin(const QcfEditor& e)
{
    return e.viewport()->geometry().top() - e.contentsRect().top();
}

// Both ends are included, as in focus_on(): range(10, 13) gives 10, 11, 12 and 13. A last below
// first gives an empty list.
QList<int> range(int first, int last)
{
    QList<int> out;
    for (int i = first; i <= last; ++i)
        out << i;
    return out;
}

// Gives exactly n lines once joined, because join puts no line feed after the last one. The width
// test depends on this: one line more would turn 99 into 100.
QStringList numbered(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QString::number(i);
    return out;
}

TEST(Gutter, WidthGrowsWithTheDigitsOfTheLineCountAndTheZoom)
{
    FoldingEditor nine(numbered(9));
    FoldingEditor ninety_nine(numbered(99));
    FoldingEditor hundred(numbered(100));
    // Room for two digits is the least the gutter keeps, so 9 and 99 lines need the same width and
    // the 100th adds one digit.
    EXPECT_EQ(nine.e.gutter_width(), ninety_nine.e.gutter_width());
    const int digit = hundred.e.fontMetrics().horizontalAdvance('9');
    EXPECT_EQ(hundred.e.gutter_width(), ninety_nine.e.gutter_width() + digit);
    EXPECT_EQ(nine.e.gutter_width(), 8 + 2 * nine.e.fontMetrics().horizontalAdvance('9') + 8 + Gutter::FOLD_COLUMN_WIDTH);
    EXPECT_EQ(nine.e.gutter()->width(), nine.e.gutter_width());
    nine.e.zoom_by(6);
    // The font metrics are read again after the zoom. Only the digits grow with the font; the two
    // margins of 8 and the fold column keep their size.
    EXPECT_EQ(nine.e.gutter_width(), 8 + 2 * nine.e.fontMetrics().horizontalAdvance('9') + 8 + Gutter::FOLD_COLUMN_WIDTH);
    EXPECT_EQ(nine.e.gutter()->width(), nine.e.gutter_width());
}

TEST(Folding, SectionsFoldAndUnfoldWithoutTouchingTheText)
{
    FoldingEditor ed;
    QcfEditor& e = ed.e;
    EXPECT_TRUE(e.is_foldable(3));
    EXPECT_TRUE(e.is_foldable(10));
    EXPECT_FALSE(e.is_foldable(7)); // a header without a body
    // Taken before the first fold, so that the check at the end shows folding adds no undo step.
    const int undo_steps = e.document()->availableUndoSteps();

    e.toggle_fold(3);
    EXPECT_TRUE(e.is_folded(3));
    QList<int> expected = range(0, 15);
    expected.removeAll(4);
    expected.removeAll(5);
    EXPECT_EQ(ed.displayed(), expected);

    e.toggle_fold(7); // no triangle, nothing happens
    EXPECT_FALSE(e.is_folded(7));

    e.fold_all();
    // fold_all() takes in just the headers that have a body, so 7 is missing from the set.
    EXPECT_EQ(e.fold_set(), (QSet<int>{3, 10}));
    e.unfold_all();
    EXPECT_EQ(ed.displayed(), range(0, 15));
    EXPECT_FALSE(e.document()->isModified());
    EXPECT_EQ(e.document()->availableUndoSteps(), undo_steps);
    EXPECT_EQ(e.toPlainText(), CLASSIC.join('\n'));
}

TEST(Folding, AClickInTheFoldColumnTogglesThatLine)
{
    FoldingEditor ed;
    QcfEditor& e = ed.e;
    // The height is measured in the viewport but used in the gutter, so the click meets the right
    // line only while the two share their top edge.
    const int y = e.cursorRect(QTextCursor(e.document()->findBlockByNumber(3))).center().y();
    // Five pixels from the right edge lies in the fold column; the press on the numbers further
    // down uses two pixels from the left.
    QTest::mouseClick(e.gutter(), Qt::LeftButton, {}, QPoint(e.gutter()->width() - 5, y));
    EXPECT_TRUE(e.is_folded(3));
    // A press on the numbers is not a fold click.
    QTest::mouseClick(e.gutter(), Qt::LeftButton, {}, QPoint(2, y));
    EXPECT_TRUE(e.is_folded(3));
}

TEST(FocusMode, ShowsOneRangeBehindTheBannerAndEscShowsAll)
{
    FoldingEditor ed;
    QcfEditor& e = ed.e;
    QSignalSpy changed(&e, &QcfEditor::focus_changed);
    e.toggle_fold(3);
    e.focus_on(10, 13, QStringLiteral("Phase 1 - Quartz"));
    EXPECT_TRUE(e.is_focused());
    // Lines on both sides of the range are hidden, 14 and 15 as well as 0 to 9.
    EXPECT_EQ(ed.displayed(), range(10, 13));
    EXPECT_TRUE(e.focus_banner()->isVisible());
    EXPECT_EQ(e.focus_banner_height(), e.fontMetrics().height() + 10);
    // The banner takes its space from the viewport's top margin instead of covering the first
    // line. Leaving focus mode has to give that space back, which is checked after Escape.
    EXPECT_EQ(top_margin(e), e.focus_banner_height());
    EXPECT_TRUE(e.focus_banner_text().startsWith("Showing only: Phase 1 - Quartz   -   the rest of the file"));
    ASSERT_EQ(changed.size(), 1);
    // The signal carries whether focus is on, then the label.
    EXPECT_EQ(changed[0][0].toBool(), true);
    EXPECT_EQ(changed[0][1].toString(), "Phase 1 - Quartz");

    QTest::keyClick(&e, Qt::Key_Escape);
    EXPECT_FALSE(e.is_focused());
    EXPECT_FALSE(e.focus_banner()->isVisible());
    EXPECT_EQ(top_margin(e), 0);
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][0].toBool(), false);
    // The fold made before stays.
    QList<int> expected = range(0, 15);
    expected.removeAll(4);
    expected.removeAll(5);
    EXPECT_EQ(ed.displayed(), expected);
    EXPECT_EQ(e.toPlainText(), CLASSIC.join('\n'));
}

TEST(FocusMode, KeepsFoldsInsideItsRangeAndNamesOneSectionWithoutALabel)
{
    FoldingEditor ed;
    QcfEditor& e = ed.e;
    e.toggle_fold(3);
    // The range holds a folded header, so the two rules combine: a line shows only if it is inside
    // the range and not in a folded body.
    e.focus_on(0, 8);
    QList<int> expected = range(0, 8);
    expected.removeAll(4);
    expected.removeAll(5);
    EXPECT_EQ(ed.displayed(), expected);
    EXPECT_TRUE(e.focus_banner_text().startsWith("Showing only: one section   -"));
}

TEST(FoldsAndFocus, FollowLinesInsertedAndRemovedAbove)
{
    FoldingEditor ed;
    QcfEditor& e = ed.e;
    e.toggle_fold(3);
    e.focus_on(0, 13);
    QStringList lines = CLASSIC;
    lines.insert(1, "! inserted a");
    lines.insert(1, "! inserted b");
    e.replace_lines(lines);
    // The spy is made after the edit, so this works only because the analysis reports later, from
    // the event loop, and not from within replace_lines().
    QSignalSpy spy(&e, &QcfEditor::analysed);
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_EQ(e.fold_set(), (QSet<int>{5}));
    // The new lines fall inside the range, so it grows: the start stays at 0 and the end goes from
    // 13 to 15. The folded header simply moves from 3 to 5.
    EXPECT_EQ(e.focus_range(), std::make_optional(std::pair{0, 15}));
    QList<int> expected = range(0, 15);
    expected.removeAll(6);
    expected.removeAll(7);
    EXPECT_EQ(ed.displayed(), expected);

    // Removing them again brings both back to where they were.
    e.replace_lines(CLASSIC);
    // The same spy waits for a second signal, since wait() counts only emissions that arrive after
    // it is called.
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_EQ(e.fold_set(), (QSet<int>{3}));
    EXPECT_EQ(e.focus_range(), std::make_optional(std::pair{0, 13}));
}

TEST(FoldsAndFocus, SurviveAWholeTextReplacementThatChangesOneLine)
{
    FoldingEditor ed;
    QcfEditor& e = ed.e;
    e.toggle_fold(3);
    e.focus_on(10, 13, QStringLiteral("Phase 1"));
    QStringList lines = CLASSIC;
    lines[12] = "Cristobalite";
    lines.insert(0, "! refined");
    e.setPlainText(lines.join('\n'));
    // Checked with no wait, so fold and focus must already be carried over when setPlainText()
    // returns. One line added on top moves 3 to 4 and 10-13 to 11-14.
    EXPECT_EQ(e.fold_set(), (QSet<int>{4}));
    EXPECT_EQ(e.focus_range(), std::make_optional(std::pair{11, 14}));
    EXPECT_EQ(ed.displayed(), range(11, 14));
}

TEST(FoldsAndFocus, AFoldOpensWhenTheCaretGoesInsideIt)
{
    FoldingEditor ed;
    QcfEditor& e = ed.e;
    e.toggle_fold(3);
    QTextCursor c = e.textCursor();
    c.setPosition(e.document()->findBlockByNumber(4).position());
    e.setTextCursor(c);
    EXPECT_FALSE(e.is_folded(3));
    EXPECT_TRUE(e.document()->findBlockByNumber(4).isVisible());
}

TEST(FoldsAndFocus, TheCaretLeavingTheFocusRangeShowsTheWholeFile)
{
    // Typing must never change lines nobody sees: a search or a jump that takes the caret
    // out of the shown range ends focus mode.
    FoldingEditor ed;
    QcfEditor& e = ed.e;
    QSignalSpy changed(&e, &QcfEditor::focus_changed);
    e.focus_on(10, 13, QStringLiteral("Phase 1"));
    e.moveCursor(QTextCursor::End);
    EXPECT_FALSE(e.is_focused());
    // One signal for entering focus mode and one for leaving it.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_FALSE(changed[1][0].toBool());
    EXPECT_EQ(ed.displayed(), range(0, 15));
}

} // namespace

} // namespace test_editor_folding
