// Column selection by mouse and editing by keys on a real editor, each edit one undo step.
#include <gtest/gtest.h>

#include "ui/qcf_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

namespace test_editor_columns {

using edit_orvel::ui::QcfEditor;
namespace col = edit_orvel::core::columns;

namespace {

// Shows a real editor with the given lines and turns line and column numbers into mouse events.
// The window has to be exposed before any drag, because at() reads pixel positions from the
// laid-out text.
struct Editor {
    QcfEditor e;
    explicit Editor(const QStringList& lines)
    {
        // A path that is no control file: these tests are about columns, not colours.
        e.set_path(QStringLiteral("/tmp/columns.txt"));
        e.resize(900, 600);
        e.setPlainText(lines.join('\n'));
        e.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&e));
    }
    // Column may lie past the end of the line, so x comes from column_x() and not from a text
    // cursor, which can't stand there. The cursor sits at the line's start and only supplies the
    // height. The extra pixel puts the point just right of the column's edge.
    QPoint at(int line, int column) const
    {
        const QTextCursor c(e.document()->findBlockByNumber(line));
        return QPoint(e.column_x(line, column) + 1, e.cursorRect(c).center().y());
    }
    // Press, one move and release, all with the same modifiers. The move is built by hand because
    // QTest::mouseMove takes no modifiers; it names no button as its cause but reports the left
    // one as held, as a real drag does.
    void drag(int l0, int c0, int l1, int c1, Qt::KeyboardModifiers mods = Qt::AltModifier)
    {
        QTest::mousePress(e.viewport(), Qt::LeftButton, mods, at(l0, c0));
        QMouseEvent move(QEvent::MouseMove, at(l1, c1), e.viewport()->mapToGlobal(at(l1, c1)), Qt::NoButton,
                         Qt::LeftButton, mods);
        QApplication::sendEvent(e.viewport(), &move);
        QTest::mouseRelease(e.viewport(), Qt::LeftButton, mods, at(l1, c1));
    }
    QStringList lines() const { return e.toPlainText().split('\n'); }
};

// Lines of 25, 16 and 8 characters, with values starting at columns 2, 11 and 19. The uneven ends
// let one rectangle cover text on one line and nothing on another.
const QStringList TABLE = {
    "  0.1000   11.00   0.5000",
    "  0.2000   21.00",
    "  0.3000",
};

TEST(ColumnSelection, AltOrCtrlDragSelectsARectangleInAnyDirection)
{
    Editor ed(TABLE);
    QSignalSpy changed(&ed.e, &QcfEditor::column_selection_changed);
    // Dragged upwards and to the left, yet the block comes out ordered: first line, left column,
    // last line, right column.
    ed.drag(2, 10, 0, 4);
    ASSERT_TRUE(ed.e.column_block());
    EXPECT_EQ(*ed.e.column_block(), col::Block(0, 4, 2, 10));
    EXPECT_GE(changed.size(), 2);
    // A drag past the end of a short line selects virtual columns beyond it.
    ed.drag(0, 2, 2, 14, Qt::ControlModifier);
    EXPECT_EQ(*ed.e.column_block(), col::Block(0, 2, 2, 14));
    // A plain press clears it and moves the caret as usual.
    QTest::mouseClick(ed.e.viewport(), Qt::LeftButton, {}, ed.at(1, 3));
    EXPECT_FALSE(ed.e.column_block());
    EXPECT_EQ(ed.e.textCursor().blockNumber(), 1);
}

TEST(ColumnSelection, ColumnModeMakesAPlainDragSelectAColumn)
{
    Editor ed(TABLE);
    ed.e.column_mode_enabled = true;
    // The empty braces mean no modifier at all, so only the mode flag set above can turn this drag
    // into a column selection.
    ed.drag(0, 2, 1, 8, {});
    EXPECT_EQ(*ed.e.column_block(), col::Block(0, 2, 1, 8));
}

TEST(ColumnEditing, TypingIntoAColumnCaretPadsShortLinesAndMovesOn)
{
    Editor ed(TABLE);
    ed.drag(0, 12, 2, 12);
    QTest::keyClicks(&ed.e, "7");
    EXPECT_EQ(ed.lines(), (QStringList{"  0.1000   171.00   0.5000", "  0.2000   271.00", "  0.3000    7"}));
    EXPECT_EQ(*ed.e.column_block(), col::Block(0, 13, 2, 13));
    QTest::keyClicks(&ed.e, "8");
    EXPECT_EQ(ed.lines()[2], "  0.3000    78");
    // Each keystroke was one undo step.
    ed.e.undo();
    EXPECT_EQ(ed.lines()[2], "  0.3000    7");
    ed.e.undo();
    // The second undo also takes back the padding of the short line, since padding and typed
    // character belong to one step.
    EXPECT_EQ(ed.lines(), TABLE);
}

TEST(ColumnEditing, BackspaceAndDeleteOnAColumnCaret)
{
    Editor ed(TABLE);
    ed.drag(0, 0, 2, 0);
    QTest::keyClick(&ed.e, Qt::Key_Backspace);
    EXPECT_EQ(ed.lines(), TABLE); // nothing left of column 0
    ed.drag(0, 2, 1, 2);
    QTest::keyClick(&ed.e, Qt::Key_Backspace);
    EXPECT_EQ(ed.lines(), (QStringList{" 0.1000   11.00   0.5000", " 0.2000   21.00", "  0.3000"}));
    EXPECT_EQ(*ed.e.column_block(), col::Block(0, 1, 1, 1));
    QTest::keyClick(&ed.e, Qt::Key_Delete);
    // Delete takes the character right of the caret, the 0 at column 1, so the caret itself
    // doesn't move.
    EXPECT_EQ(ed.lines(), (QStringList{" .1000   11.00   0.5000", " .2000   21.00", "  0.3000"}));
    EXPECT_EQ(*ed.e.column_block(), col::Block(0, 1, 1, 1));
}

TEST(ColumnEditing, DeleteShiftsAndShiftDeleteBlanksTheBlock)
{
    Editor ed(TABLE);
    ed.drag(0, 9, 2, 16);
    QTest::keyClick(&ed.e, Qt::Key_Delete, Qt::ShiftModifier);
    // Seven spaces replace the seven characters, so 0.5000 stays at column 19. The short line is
    // not padded.
    EXPECT_EQ(ed.lines(), (QStringList{"  0.1000           0.5000", "  0.2000        ", "  0.3000"}));
    EXPECT_EQ(*ed.e.column_block(), col::Block(0, 9, 2, 16)); // the corners stay
    ed.e.undo();
    EXPECT_EQ(ed.lines(), TABLE);
    QTest::keyClick(&ed.e, Qt::Key_Delete);
    EXPECT_EQ(ed.lines(), (QStringList{"  0.1000    0.5000", "  0.2000 ", "  0.3000"}));
    ed.e.undo();
    EXPECT_EQ(ed.lines(), TABLE);
}

TEST(ColumnEditing, CopyAndPasteAsColumnsSplittingAtEveryLineEnd)
{
    Editor ed(TABLE);
    ed.drag(0, 2, 1, 8);
    QTest::keyClick(&ed.e, Qt::Key_C, Qt::ControlModifier);
    // Rows are joined by one line feed, with none after the last row.
    EXPECT_EQ(QApplication::clipboard()->text(), "0.1000\n0.2000");
    EXPECT_EQ(ed.lines(), TABLE);

    // A clipboard from another platform: CR LF and CR split lines too.
    QApplication::clipboard()->setText("A\r\nB\rC\r\n");
    // Three rows for three lines: CR LF counts as one break, and the one at the end adds no fourth
    // row.
    ed.drag(0, 0, 2, 0);
    QTest::keyClick(&ed.e, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ed.lines(), (QStringList{"A  0.1000   11.00   0.5000", "B  0.2000   21.00", "C  0.3000"}));
    EXPECT_FALSE(ed.e.column_block()); // a paste ends the selection
    ed.e.undo();
    EXPECT_EQ(ed.lines(), TABLE);
}

TEST(ColumnEditing, OneCopiedValuePastesOnEveryLine)
{
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty << "row";
    Editor ed(twenty);
    QApplication::clipboard()->setText("1.5");
    // Column 3 is the end of each "row", so the value is appended. A single value is repeated over
    // the block instead of filling its first line alone.
    ed.drag(0, 3, 19, 3);
    QTest::keyClick(&ed.e, Qt::Key_V, Qt::ControlModifier);
    for (const QString& line : ed.lines())
        EXPECT_EQ(line, "row1.5");
    ed.e.undo();
    EXPECT_EQ(ed.lines(), twenty);
}

TEST(ColumnEditing, EscClearsTheSelectionAndOtherKeysActAsUsual)
{
    Editor ed(TABLE);
    ed.drag(0, 2, 2, 2);
    QTest::keyClick(&ed.e, Qt::Key_Tab);
    EXPECT_TRUE(ed.e.column_block()); // a tab is no column text; the selection stays
    QTest::keyClick(&ed.e, Qt::Key_Escape);
    EXPECT_FALSE(ed.e.column_block());
}

TEST(ColumnSelection, HoldingADragBelowTheTextScrollsAndExtends)
{
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << QStringLiteral("line %1").arg(i);
    Editor ed(many);
    // The drag is spelled out here because the helper would release the button at once, and this
    // test needs it held.
    QTest::mousePress(ed.e.viewport(), Qt::LeftButton, Qt::AltModifier, ed.at(0, 2));
    // The point is still inside the viewport, two pixels above its lower edge, and that is near
    // enough to start the scrolling.
    const QPoint below(ed.at(0, 2).x(), ed.e.viewport()->height() - 2);
    QMouseEvent move(QEvent::MouseMove, below, ed.e.viewport()->mapToGlobal(below), Qt::NoButton, Qt::LeftButton,
                     Qt::AltModifier);
    QApplication::sendEvent(ed.e.viewport(), &move);
    const int before = ed.e.column_block()->last_line;
    // No further mouse event is sent. Waiting runs the event loop, and both the scroll bar and the
    // block's last line must advance by themselves.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ed.e.verticalScrollBar()->value() > 0 && ed.e.column_block()->last_line > before; }, 5000));
    QTest::mouseRelease(ed.e.viewport(), Qt::LeftButton, Qt::AltModifier, below);
    const int stopped = ed.e.verticalScrollBar()->value();
    // The wait is expected to time out: three scroll intervals pass after the release and the
    // scroll bar must not move.
    EXPECT_FALSE(QTest::qWaitFor([&] { return ed.e.verticalScrollBar()->value() != stopped; }, QcfEditor::AUTOSCROLL_INTERVAL_MS * 3));
}

} // namespace

} // namespace test_editor_columns
