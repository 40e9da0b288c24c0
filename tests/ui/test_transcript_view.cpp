// The transcript view of the progress windows: what appending keeps, following the bottom,
// selecting and copying.
#include "ui/run/transcript_view.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace test_transcript_view {

using namespace edit_orvel::ui::run;

namespace {

// The place in the viewport of (line, column) of a view scrolled to its top and left: the
// view leaves four pixels around its text.
QPoint point_of(const TranscriptView& view, qsizetype line, qsizetype column)
{
    const QFontMetrics metrics(view.font());
    // The x is the left edge of the column: the width of the text before it. A column past the end
    // of the line gives the end of the line.
    const int x = 4 + metrics.horizontalAdvance(view.line(line).left(column));
    const int y = 4 + int(line) * metrics.lineSpacing() + metrics.lineSpacing() / 2;
    return {x, y};
}

// The pieces are appended in order; shown and lines are what the view must hold afterwards. An
// empty view still counts one line.
struct AppendCase {
    const char* name;
    QStringList pieces;
    QString shown;
    qsizetype lines;
};

class TranscriptAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(TranscriptAppend, KeepsTheTextAsReceivedWithoutATrailingEmptyLine)
{
    const AppendCase& c = GetParam();
    TranscriptView view;
    // Tells whether a final line feed is waiting to be shown. It belongs to one view and goes with
    // every append to it: "a\n" shows only a, and the next piece, "b\n", first brings out the
    // waiting line feed, giving "a\nb".
    bool held = false;
    for (const QString& piece : c.pieces)
        append_to_transcript(&view, piece, held);
    EXPECT_EQ(view.plain_text(), c.shown);
    EXPECT_EQ(view.line_count(), c.lines);
    EXPECT_EQ(view.is_empty(), c.shown.isEmpty());

    // The same pieces handed over in two lists, as a window gathers them between showings.
    TranscriptView listed;
    bool listed_held = false;
    // Rounds down, so a case with one piece hands over an empty list first, which must change
    // nothing. Three pieces are split into one and two.
    const qsizetype half = c.pieces.size() / 2;
    append_to_transcript(&listed, c.pieces.mid(0, half), listed_held);
    append_to_transcript(&listed, c.pieces.mid(half), listed_held);
    EXPECT_EQ(listed.plain_text(), c.shown);
    EXPECT_EQ(listed.line_count(), c.lines);
}

// Only the very last line feed is withheld, so "a\n\n\nb\n" makes four lines. A carriage return
// with its line feed is one break, and a carriage return alone is one too.
INSTANTIATE_TEST_SUITE_P(
    Pieces, TranscriptAppend,
    ::testing::Values(AppendCase{"nothing", {QString(), QString()}, QString(), 1},
                      AppendCase{"one_line", {QStringLiteral(" => CYCLE:   1\n")}, QStringLiteral(" => CYCLE:   1"), 1},
                      AppendCase{"lines_in_one_piece", {QStringLiteral("a\nb\nc\n")}, QStringLiteral("a\nb\nc"), 3},
                      AppendCase{"held_line_feed_opens_the_next_line", {QStringLiteral("a\n"), QStringLiteral("b\n")}, QStringLiteral("a\nb"), 2},
                      AppendCase{"piece_without_line_feed_is_continued", {QStringLiteral("Rp: "), QStringLiteral("14.2\n"), QStringLiteral("x")},
                                 QStringLiteral("Rp: 14.2\nx"), 2},
                      AppendCase{"empty_lines_kept", {QStringLiteral("a\n\n\nb\n")}, QStringLiteral("a\n\n\nb"), 4},
                      AppendCase{"crlf_and_cr_break_lines", {QStringLiteral("a\r\nb\rc\n")}, QStringLiteral("a\nb\nc"), 3},
                      AppendCase{"empty_piece_keeps_held_line_feed", {QStringLiteral("a\n"), QString(), QStringLiteral("b\n")}, QStringLiteral("a\nb"), 2},
                      AppendCase{"whole_lines_each_a_piece", {QStringLiteral("a\n"), QStringLiteral("\n"), QStringLiteral("b\n"), QStringLiteral("c\n")},
                                 QStringLiteral("a\n\nb\nc"), 4},
                      AppendCase{"whole_lines_after_a_part", {QStringLiteral("Rp: "), QStringLiteral("a\n"), QStringLiteral("b\n")}, QStringLiteral("Rp: a\nb"), 2}),
    [](const ::testing::TestParamInfo<AppendCase>& row) { return std::string(row.param.name); });

class TranscriptViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The height is far too small for 200 lines, so there is something to scroll in every test
        // of this fixture.
        view.resize(400, 200);
        view.show();
        QString text;
        for (int i = 0; i < 200; ++i)
            text += QStringLiteral(" => CYCLE: %1 Chi2 = %2\n").arg(i).arg(1000.0 / (i + 1));
        append_to_transcript(&view, text, held_);
    }

    TranscriptView view;
    // Goes with view. Tests that append more must pass this one, or the line feed still waiting
    // after SetUp would be lost and the new text would join the last line.
    bool held_ = false;
};

TEST_F(TranscriptViewTest, FollowsTheBottomUnlessScrolledAway)
{
    ASSERT_TRUE(view.at_bottom());
    // With the view at the bottom, the distance from the first visible line to the end is the
    // number of lines on show.
    const qsizetype shown = view.line_count() - view.first_visible_line();
    EXPECT_GT(shown, 1);
    EXPECT_LT(shown, view.line_count());
    append_to_transcript(&view, QStringLiteral("more\nand more\n"), held_);
    EXPECT_TRUE(view.at_bottom());
    // Two lines were added and the distance is unchanged, so the first visible line has moved down
    // by two as well.
    EXPECT_EQ(view.line_count() - view.first_visible_line(), shown);

    // Scrolled up to read: new lines leave the view where it is.
    view.verticalScrollBar()->setValue(10);
    append_to_transcript(&view, QStringLiteral("still more\n"), held_);
    EXPECT_EQ(view.first_visible_line(), 10);
    EXPECT_FALSE(view.at_bottom());
    // Ctrl+End goes back to the bottom, and following resumes.
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(view.at_bottom());
    append_to_transcript(&view, QStringLiteral("last\n"), held_);
    EXPECT_TRUE(view.at_bottom());
    // The final line feed is withheld, so the last line is the text itself and not an empty line
    // after it.
    EXPECT_EQ(view.line(view.line_count() - 1), QStringLiteral("last"));
}

TEST_F(TranscriptViewTest, SelectAllAndCopyGiveTheWholeText)
{
    // The clipboard is shared with everything else in the process, so it is emptied first.
    // Otherwise the check after the first copy could see older text.
    QApplication::clipboard()->clear();
    EXPECT_FALSE(view.has_selection());
    // Copy without a selection leaves the clipboard alone.
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    // Without a selection the next copy would do nothing and the comparisons below would mislead,
    // so the test stops here.
    ASSERT_TRUE(view.has_selection());
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), view.plain_text());
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral(" => CYCLE: 0 Chi2 = 1000\n")));
    view.clear();
    EXPECT_FALSE(view.has_selection());
    EXPECT_TRUE(view.is_empty());
}

TEST_F(TranscriptViewTest, MouseSelectsAcrossLinesAndAWordOnDoubleClick)
{
    // point_of reckons from the top of the text, while SetUp leaves the view at the bottom.
    view.verticalScrollBar()->setValue(0);
    // In a scroll area the viewport receives the mouse events, and the points are in its
    // coordinates.
    QWidget* port = view.viewport();
    // From column 4 of line 1 to column 9 of line 2, dragged either way.
    for (const bool backwards : {false, true}) {
        // The second round swaps the ends, so the same text must come out whichever end the drag
        // starts from.
        const QPoint from = point_of(view, backwards ? 2 : 1, backwards ? 9 : 4);
        const QPoint to = point_of(view, backwards ? 1 : 2, backwards ? 4 : 9);
        QTest::mousePress(port, Qt::LeftButton, {}, from);
        QTest::mouseMove(port, to);
        QTest::mouseRelease(port, Qt::LeftButton, {}, to);
        // Each line starts with four characters before CYCLE, so column 4 is its C, and column 9
        // of the next line falls just after its E.
        EXPECT_EQ(view.selected_text(), QStringLiteral("CYCLE: 1 Chi2 = 500\n => CYCLE")) << (backwards ? "backwards" : "forwards");
    }
    // Shift+click moves the selection's end and keeps its start.
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, point_of(view, 2, 4));
    EXPECT_EQ(view.selected_text(), QStringLiteral("CYCLE"));
    // A plain click drops the selection.
    QTest::mouseClick(port, Qt::LeftButton, {}, point_of(view, 3, 2));
    EXPECT_FALSE(view.has_selection());
    QTest::mouseDClick(port, Qt::LeftButton, {}, point_of(view, 2, 22));
    // Column 22 lies inside the number, which begins at column 20. The decimal point does not
    // break the word.
    EXPECT_EQ(view.selected_text(), QStringLiteral("333.333"));
}

TEST_F(TranscriptViewTest, ClickBelowTheTextEndsOnTheLastLine)
{
    // The fixture's view is filled to its bottom edge, so a short one is needed to have room
    // beneath the text.
    TranscriptView small;
    small.resize(400, 300);
    small.show();
    bool held = false;
    append_to_transcript(&small, QStringLiteral("first\nsecond\n"), held);
    QWidget* port = small.viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, point_of(small, 0, 2));
    // This point is below both lines and to the right of them, so the selection must run to the
    // end of "second" and not to a line that does not exist.
    QTest::mouseMove(port, QPoint(390, 290));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(390, 290));
    EXPECT_EQ(small.selected_text(), QStringLiteral("rst\nsecond"));
}

} // namespace

} // namespace test_transcript_view
