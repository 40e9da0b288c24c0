// What a shown editor repaints after a change: the line a key or a re-colouring changed, not
// the whole view, and never a line that still shows what it held before the change.
#include <gtest/gtest.h>

#include "ui/qcf_editor.h"
#include "ui/qcf_highlighter.h"
#include "ui/theme.h"
#include "thread_clock.h"
#include "ui_support.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <functional>
#include <malloc.h>
#include <utility>

namespace test_editor_repaint {

using edit_orvel::ui::QcfEditor;
using edit_orvel::ui::test_support::PaintWatch;

namespace {

// A control file of the usual shape: comments, keyword lines, a commands block and rows of
// numbers under the headers that name their codes, long enough to fill the view many times
// over. The rows' codes are all linked; two rows share a code of their own.
QString control_file(int linked_a, int linked_b)
{
    QString text = QStringLiteral("! background and scale of bank 1\n"
                                  "TITLE  five banks of time of flight\n"
                                  "Commands\n"
                                  "VARY all\n"
                                  "End_Commands\n");
    for (int line = 5; line < 405; line += 2)
        text += QStringLiteral("!  Zero    Code    SyCos    Code\n"
                               "  %1   %2  0.00000    0.00\n")
                    .arg(0.01 * line, 0, 'f', 5)
                    .arg(line + 1 == linked_a || line + 1 == linked_b ? QStringLiteral("51.00")
                                                                      : QStringLiteral("21.00"));
    return text;
}

class ShownEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor.resize(700, 500);
        editor.setPlainText(control_file(LINE, LINE + 4));
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        // The caret at the end of a number row in the middle of the view.
        QTextCursor caret(editor.document()->findBlockByNumber(LINE));
        caret.movePosition(QTextCursor::EndOfBlock);
        editor.setTextCursor(caret);
        editor.centerCursor();
        editor.setFocus();
        settle();
    }
    // Until the analysis is current and every paint it asked for is done.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return editor.analysis_is_current(); }, 5000));
        QTest::qWait(50);
    }
    QRect line_rect(int line) const
    {
        const QRect caret = editor.cursorRect(QTextCursor(editor.document()->findBlockByNumber(line)));
        return QRect(0, caret.top(), editor.viewport()->width(), caret.height());
    }

    static constexpr int LINE = 200;
    QcfEditor editor;
};

struct KeyCase {
    const char* name;
    Qt::Key key;
};

class KeyOnAColouredLine : public ShownEditor, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyOnAColouredLine, RepaintsThatLineAlone)
{
    ASSERT_TRUE(editor.highlighter()->is_active());
    ASSERT_FALSE(editor.document()->findBlockByNumber(LINE).layout()->formats().isEmpty());
    if (GetParam().key == Qt::Key_Delete)
        editor.moveCursor(QTextCursor::StartOfBlock);
    PaintWatch watch(editor.viewport());
    QTest::keyClick(&editor, GetParam().key, Qt::NoModifier);
    ASSERT_TRUE(QTest::qWaitFor([&watch] { return watch.paints > 0; }, 2000));
    QApplication::processEvents();
    const QRect line = line_rect(LINE);
    EXPECT_TRUE(watch.painted.contains(line.center()));
    // The line, and no more than a line on either side of it.
    EXPECT_LE(watch.painted.boundingRect().height(), 3 * line.height())
        << "painted " << watch.painted.boundingRect().height() << " of " << editor.viewport()->height();
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyOnAColouredLine,
                         ::testing::Values(KeyCase{"Typed", Qt::Key_X}, KeyCase{"Backspace", Qt::Key_Backspace},
                                           KeyCase{"Delete", Qt::Key_Delete}),
                         [](const ::testing::TestParamInfo<KeyCase>& row) { return std::string(row.param.name); });

// A link broken on one line: the other line of the pair is coloured again once the edit is
// analysed, and only the two lines are repainted.
TEST_F(ShownEditor, ALineColouredAgainByTheAnalysisRepaintsThatLineAlone)
{
    const QTextBlock other = editor.document()->findBlockByNumber(LINE + 4);
    const int code = int(other.text().indexOf(QLatin1String("51.00")));
    const auto weight = [&other, code] {
        for (const QTextLayout::FormatRange& r : other.layout()->formats())
            if (code >= r.start && code < r.start + r.length)
                return r.format.fontWeight();
        return int(QFont::Normal);
    };
    ASSERT_EQ(weight(), QFont::Bold); // linked
    PaintWatch watch(editor.viewport());
    QTextCursor c(editor.document()->findBlockByNumber(LINE));
    c.setPosition(c.position() + code);
    c.setPosition(c.position() + 5, QTextCursor::KeepAnchor);
    c.insertText(QStringLiteral("61.00"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.analysis_is_current() && weight() != QFont::Bold; }, 5000));
    QTest::qWait(50);
    EXPECT_TRUE(watch.painted.contains(line_rect(LINE).center()));
    EXPECT_TRUE(watch.painted.contains(line_rect(LINE + 4).center()));
    EXPECT_LE(watch.painted.boundingRect().height(), 6 * line_rect(LINE).height())
        << "painted " << watch.painted.boundingRect().height() << " of " << editor.viewport()->height();
}

// What the window shows after keys and the analysis repainted only their lines is what a
// repaint of the whole view shows, in either theme: no stripe of an old text, an old colour or
// the old current line is left.
TEST_F(ShownEditor, WhatTheKeysLeftOnScreenIsWhatAWholeRepaintShows)
{
    const QString before = edit_orvel::ui::theme::preference();
    editor.setCursorWidth(0); // the caret's blink is no part of the comparison
    const auto on_screen = [this] {
        QApplication::processEvents();
        return editor.screen()->grabWindow(editor.winId()).toImage();
    };
    for (const char* scheme : {"dark", "light"}) {
        edit_orvel::ui::theme::set_preference(QString::fromLatin1(scheme));
        edit_orvel::ui::theme::refresh();
        editor.repaint();
        settle();
        for (const Qt::Key key : {Qt::Key_X, Qt::Key_Y, Qt::Key_Backspace, Qt::Key_Up, Qt::Key_Z, Qt::Key_Down,
                                  Qt::Key_Backspace, Qt::Key_Backspace})
            QTest::keyClick(&editor, key, Qt::NoModifier);
        settle();
        // A code link broken and made again: the other line of the pair, away from the caret,
        // is coloured anew by the analysis each time.
        for (const auto& [from, to] : {std::pair{"51.00", "61.00"}, std::pair{"61.00", "51.00"}}) {
            QTextCursor c(editor.document()->findBlockByNumber(LINE));
            c.setPosition(c.position() + int(c.block().text().indexOf(QLatin1String(from))));
            c.setPosition(c.position() + 5, QTextCursor::KeepAnchor);
            c.insertText(QLatin1String(to));
            settle();
        }
        const QImage left = on_screen();
        editor.viewport()->repaint();
        EXPECT_EQ(left, on_screen()) << scheme;
    }
    edit_orvel::ui::theme::set_preference(before);
    edit_orvel::ui::theme::refresh();
}

struct EditCase {
    const char* name;
    // Makes the edit with a cursor on the editor's document, from the line given.
    std::function<void(QTextCursor&)> edit;
};

class EditAcrossLines : public ShownEditor, public ::testing::WithParamInterface<EditCase> {};

// However the edit ran, every line in view shows the text it now holds: none is left laid out
// as it was before.
TEST_P(EditAcrossLines, LeavesNoLineShowingItsOldText)
{
    QTextCursor c(editor.document()->findBlockByNumber(LINE));
    GetParam().edit(c);
    editor.viewport()->repaint();
    QApplication::processEvents();
    int checked = 0;
    for (QTextBlock b = editor.cursorForPosition(QPoint(0, 0)).block(); b.isValid(); b = b.next()) {
        if (editor.cursorRect(QTextCursor(b)).top() > editor.viewport()->height())
            break;
        const QTextLayout* layout = b.layout();
        ASSERT_GT(layout->lineCount(), 0) << "line " << b.blockNumber() << " is shown but was not laid out";
        EXPECT_EQ(layout->lineAt(0).textLength(), b.text().size()) << "line " << b.blockNumber() << ": " << b.text().toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditAcrossLines,
    ::testing::Values(
        // As long as what it replaced, but with the line break moved: both lines change.
        EditCase{"SameLengthWithTheBreakMoved",
                 [](QTextCursor& c) {
                     c.movePosition(QTextCursor::EndOfBlock);
                     c.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 2);
                     c.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 6);
                     c.insertText(QStringLiteral("xyzw\n7"));
                 }},
        EditCase{"TwoLinesJoined",
                 [](QTextCursor& c) {
                     c.movePosition(QTextCursor::EndOfBlock);
                     c.deleteChar();
                 }},
        EditCase{"TwoLinesPastedIntoOne",
                 [](QTextCursor& c) {
                     c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
                     c.insertText(QStringLiteral("VARY scale\nFIX all "));
                 }},
        EditCase{"AWholeLineRetyped",
                 [](QTextCursor& c) {
                     c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                     c.insertText(QStringLiteral("TITLE  bank 2 again"));
                 }},
        // A keyword typed that makes the lines below it read as commands: they are coloured
        // again with the line it was typed on.
        EditCase{"ALineThatChangesTheLinesBelow",
                 [](QTextCursor& c) {
                     c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                     c.insertText(QStringLiteral("Commands"));
                 }}),
    [](const ::testing::TestParamInfo<EditCase>& row) { return std::string(row.param.name); });

} // namespace

// A line longer than the editor paints whole is painted only where the view shows it, and
// looks exactly as a shorter line that it paints whole, at each horizontal scroll.
TEST(LongLines, LookAsTheyWouldPaintedWhole)
{
    edit_orvel::ui::theme::set_preference(QStringLiteral("light"));
    const auto file = [](int tokens) {
        QString row;
        for (int i = 0; i < tokens; ++i)
            row += QStringLiteral("  0.5000 x");
        return QStringLiteral("! values\n") + row + QStringLiteral("\n! after them\n");
    };
    QcfEditor in_part;
    QcfEditor whole;
    in_part.setPlainText(file(400)); // 4,000 characters
    whole.setPlainText(file(190));   // 1,900
    ASSERT_GT(in_part.document()->findBlockByNumber(1).length(), QcfEditor::LONG_LINE_CHARS);
    ASSERT_LT(whole.document()->findBlockByNumber(1).length(), QcfEditor::LONG_LINE_CHARS);
    for (QcfEditor* e : {&in_part, &whole}) {
        e->resize(500, 200);
        e->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
        // A selection on the long line, reaching the view's edge.
        QTextCursor c(e->document()->findBlockByNumber(1));
        c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 40);
        c.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 900);
        e->setTextCursor(c);
        ASSERT_TRUE(QTest::qWaitFor([e] { return e->analysis_is_current(); }, 5000));
    }
    for (const int scroll : {0, 333, 5000}) {
        SCOPED_TRACE(scroll);
        in_part.horizontalScrollBar()->setValue(scroll);
        whole.horizontalScrollBar()->setValue(scroll);
        ASSERT_EQ(in_part.horizontalScrollBar()->value(), whole.horizontalScrollBar()->value());
        EXPECT_EQ(in_part.viewport()->grab().toImage(), whole.viewport()->grab().toImage());
    }
}

// The pixels of two images of one size that differ (an image of another size differs in all).
int differing_pixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

// Keys typed on a long line, and the re-colouring that follows them, show the line as it
// then reads: as an editor given that text shows it, at each horizontal scroll.
TEST(LongLines, ShowWhatIsTypedOnThem)
{
    edit_orvel::ui::theme::set_preference(QStringLiteral("light"));
    QString row;
    for (int i = 0; i < 400; ++i)
        row += QStringLiteral("  0.5000 x");
    const auto shown = [](QcfEditor& e, const QString& text, int caret_at) {
        e.setPlainText(text);
        e.resize(500, 200);
        e.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
        QTextCursor c(e.document());
        c.setPosition(caret_at);
        e.setTextCursor(c);
        e.viewport()->repaint();
    };
    QcfEditor typed;
    const QString head = QStringLiteral("! values\n");
    shown(typed, head + row + QStringLiteral("\n! after them\n"), int(head.size()) + 12);
    // "0.5000" becomes "0.50700" and then a word, which colours the rest of the row anew.
    QTest::keyClicks(&typed, QStringLiteral("7"));
    QTest::keyClicks(&typed, QStringLiteral(" VARY "));
    ASSERT_TRUE(QTest::qWaitFor([&typed] { return typed.analysis_is_current(); }, 10000));
    ASSERT_EQ(typed.document()->findBlockByNumber(1).text(), row.left(12) + QStringLiteral("7 VARY ") + row.mid(12));

    QcfEditor given;
    shown(given, typed.toPlainText(), typed.textCursor().position());
    ASSERT_TRUE(QTest::qWaitFor([&given] { return given.analysis_is_current(); }, 10000));
    // No caret drawn in either, whatever its blink.
    typed.setReadOnly(true);
    given.setReadOnly(true);
    for (const int scroll : {0, 333, 5000}) {
        SCOPED_TRACE(scroll);
        typed.horizontalScrollBar()->setValue(scroll);
        given.horizontalScrollBar()->setValue(scroll);
        ASSERT_EQ(typed.horizontalScrollBar()->value(), given.horizontalScrollBar()->value());
        EXPECT_EQ(differing_pixels(typed.viewport()->grab().toImage(), given.viewport()->grab().toImage()), 0);
    }
}

// A line too long to be coloured before it is shown is coloured as it comes into view: its
// start looks as the start of a shorter line, coloured with its file, looks.
TEST(LongLines, AreColouredAsTheyComeIntoView)
{
    edit_orvel::ui::theme::set_preference(QStringLiteral("light"));
    const QString tokens = QStringLiteral("  0.5000 xyz  1.0 b");
    QString very_long = QStringLiteral("  0.5000 x VARY b /");
    while (very_long.size() <= edit_orvel::ui::QcfHighlighter::COLOUR_WHEN_SHOWN_CHARS)
        very_long += tokens;
    const QString shorter = very_long.left(4000);
    QString head;
    for (int i = 0; i < 60; ++i)
        head += QStringLiteral("! line %1\n").arg(i);
    QcfEditor long_one;
    QcfEditor short_one;
    for (QcfEditor* e : {&long_one, &short_one}) {
        e->resize(500, 200);
        e->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
        e->setPlainText(head + (e == &long_one ? very_long : shorter) + QStringLiteral("\n! after it\n"));
        ASSERT_TRUE(QTest::qWaitFor([e] { return e->analysis_is_current(); }, 10000));
        e->setReadOnly(true);
        QTextCursor c(e->document()->findBlockByNumber(60));
        e->setTextCursor(c);
        e->centerCursor();
    }
    EXPECT_EQ(differing_pixels(long_one.viewport()->grab().toImage(), short_one.viewport()->grab().toImage()), 0);
}

// Placing the caret on a megabyte of numbers (no character in it says which way the line
// runs), as every blink of the caret does, takes the time it takes on a short line, also
// before the line is first edited.
TEST(LongLines, ACaretOnARowOfNumbersIsPlacedWithoutReadingTheRow)
{
    for (const QString& lead : {QString(), QStringLiteral("!")}) {
        SCOPED_TRACE(lead.toStdString());
        QString row = lead;
        for (int i = 0; i < 200000; ++i)
            row += QStringLiteral(" 0.00");
        QcfEditor e;
        e.resize(600, 300);
        e.setPlainText(QStringLiteral("! values\n") + row + QStringLiteral("\n! after them\n"));
        e.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
        QTextCursor c(e.document()->findBlockByNumber(1));
        c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
        e.setTextCursor(c);
        e.viewport()->repaint();
        const QRect first = e.cursorRect();
        thread_clock::ThreadClock clock;
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(e.cursorRect(), first);
        // Reading the row for its direction takes milliseconds each time.
        EXPECT_LT(clock.elapsed(), 40);
    }
}

// The lines in view keep their glyphs from one paint to the next, so a view shown again is
// painted without shaping its text anew; a line that leaves the view lets them go, so
// scrolling through a large file leaves no more in memory than one screenful does.
TEST(ShownLinesGlyphs, ScrollingThroughAFileKeepsOnlyTheViewsGlyphs)
{
    QString text;
    for (int line = 0; line < 6000; ++line)
        text += QStringLiteral("  %1   21.00  0.00000    0.00  0.123456  0.00  !  row %2\n").arg(0.01 * line, 0, 'f', 5).arg(line);
    QcfEditor e;
    e.resize(700, 500);
    e.setPlainText(text);
    e.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
    e.viewport()->repaint();
    const auto in_use = [] { return mallinfo2().uordblks; };
    const size_t before = in_use();
    QScrollBar* bar = e.verticalScrollBar();
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        e.viewport()->repaint();
    }
    const size_t after = in_use();
    const QTextBlock last_shown = e.cursorForPosition(QPoint(4, 4)).block();
    // Shaped and kept, each of the 6,000 lines would hold a few kilobytes.
    EXPECT_LT(after, before + 2'000'000) << (after - before);
    EXPECT_TRUE(last_shown.layout()->cacheEnabled());
    EXPECT_FALSE(e.document()->firstBlock().layout()->cacheEnabled());
}

} // namespace test_editor_repaint
