// The control-file editor: replace_lines, re-analysis, zoom, drops and the caret-line tint.
#include "ui/qcf_editor.h"
#include "ui/qcf_highlighter.h"

#include "core/text.h"
#include "ui/background_pool.h"
#include "ui/theme.h"

#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTextBlock>
#include <QUrl>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <stdexcept>

namespace test_qcf_editor {

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace {

QStringList L(std::initializer_list<const char*> lines)
{
    QStringList out;
    for (const char* l : lines)
        out << QString::fromUtf8(l);
    return out;
}

struct ReplaceCase {
    const char* name;
    const char* old_text;
    QStringList new_lines;
    int caret; // character position of the caret afterwards
};

class ReplaceLines : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceLines, RewritesOnlyTheChangedLinesAsOneUndoStep)
{
    const ReplaceCase& c = GetParam();
    QcfEditor editor;
    editor.setPlainText(QString::fromUtf8(c.old_text));
    const QString old_text = editor.toPlainText();
    // The block states serve as marks here; the colouring, which keeps its own states in
    // them and carries a changed state down the following lines, is taken off the document.
    editor.highlighter()->setDocument(nullptr);
    // Mark every line: a line the rewrite leaves alone keeps its mark, a rewritten one loses it.
    for (QTextBlock b = editor.document()->begin(); b.isValid(); b = b.next())
        b.setUserState(1000 + b.blockNumber());
    const QStringList old_lines = core::text::split_lines(old_text);

    editor.replace_lines(c.new_lines);

    EXPECT_EQ(editor.toPlainText(), c.new_lines.join(QLatin1Char('\n')));
    EXPECT_TRUE(editor.document()->isUndoAvailable());
    EXPECT_EQ(editor.textCursor().position(), c.caret);
    EXPECT_FALSE(editor.textCursor().hasSelection());

    // The common head keeps its blocks untouched (but for the last head line, whose line
    // feed goes when trailing lines are removed).
    int head = 0;
    while (head < old_lines.size() && head < c.new_lines.size() && old_lines[head] == c.new_lines[head])
        ++head;
    for (int i = 0; i + 1 < head; ++i)
        EXPECT_EQ(editor.document()->findBlockByNumber(i).userState(), 1000 + i) << "head line " << i;
    // So does the common tail, counted so that it never reaches into the head.
    int tail = 0;
    while (tail < old_lines.size() - head && tail < c.new_lines.size() - head &&
           old_lines[old_lines.size() - 1 - tail] == c.new_lines[c.new_lines.size() - 1 - tail])
        ++tail;
    for (int k = 0; k < tail; ++k) {
        const int new_index = int(c.new_lines.size()) - 1 - k;
        const int old_index = int(old_lines.size()) - 1 - k;
        EXPECT_EQ(editor.document()->findBlockByNumber(new_index).userState(), 1000 + old_index) << "tail line " << new_index;
    }

    // One undo takes the whole rewrite back, and nothing is left to undo after it.
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), old_text);
    EXPECT_FALSE(editor.document()->isUndoAvailable());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceLines,
    ::testing::Values(ReplaceCase{"middle_line", "a\nb\nc", L({"a", "X", "c"}), 2},
                      ReplaceCase{"first_line", "a\nb", L({"z", "b"}), 0},
                      ReplaceCase{"remove_last_two", "a\nb\nc", L({"a"}), 1},
                      ReplaceCase{"append_after_last", "a\nb", L({"a", "b", "c"}), 3},
                      ReplaceCase{"append_to_empty", "", L({"", "x"}), 0},
                      ReplaceCase{"remove_inner_line", "a\nb\na", L({"a", "a"}), 2},
                      ReplaceCase{"tail_never_overlaps_head", "x\nx", L({"x", "x", "x"}), 3},
                      ReplaceCase{"insert_inner_line", "a\nc", L({"a", "b", "c"}), 2},
                      ReplaceCase{"empty_list_empties", "a\nb", QStringList(), 0},
                      ReplaceCase{"change_and_grow", "a\nb\nc\nd", L({"a", "B1", "B2", "d"}), 2}),
    [](const ::testing::TestParamInfo<ReplaceCase>& row) { return std::string(row.param.name); });

TEST(ReplaceLinesUnchanged, AddsNoUndoStepAndLeavesTheCaret)
{
    QcfEditor editor;
    editor.setPlainText(QStringLiteral("one\ntwo\nthree"));
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(6);
    editor.setTextCursor(cursor);
    editor.replace_lines(L({"one", "two", "three"}));
    EXPECT_FALSE(editor.document()->isUndoAvailable());
    EXPECT_EQ(editor.textCursor().position(), 6);
}

TEST(ReplaceLinesLargeFile, TouchesOnlyTheOneChangedLine)
{
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines << QStringLiteral("  %1   0.00   11.00").arg(i);
    QcfEditor editor;
    editor.setPlainText(lines.join(QLatin1Char('\n')));
    QTextCursor far(editor.document()->findBlockByNumber(1500));
    far.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
    const QString far_text = far.block().text();
    QStringList changed = lines;
    changed[700] = QStringLiteral("  700   0.00   21.00");
    editor.replace_lines(changed);
    // A cursor in an untouched line still stands in the same line at the same column.
    EXPECT_EQ(far.block().text(), far_text);
    EXPECT_EQ(far.positionInBlock(), 3);
    EXPECT_EQ(editor.textCursor().blockNumber(), 700);
    EXPECT_EQ(editor.textCursor().positionInBlock(), 0);
}

// Taking in a whole text leaves the editor as the toolkit's own setPlainText leaves a bare
// text widget: whatever the text, the history and the caret before it, and also when the
// caret carries a character format of its own.
struct TakeInCase {
    const char* name;
    const char* before;
    const char* text;
    bool bold_caret;
};

class TakingInAWholeText : public ::testing::TestWithParam<TakeInCase> {};

TEST_P(TakingInAWholeText, LeavesTheEditorAsTheToolkitLeavesABareWidget)
{
    const TakeInCase& c = GetParam();
    QcfEditor editor;
    QPlainTextEdit bare;
    for (QPlainTextEdit* widget : {static_cast<QPlainTextEdit*>(&editor), &bare}) {
        widget->setPlainText(QString::fromUtf8(c.before));
        // An edit, a selection and, for some, a bold caret: all of them go with the old text.
        QTextCursor cursor = widget->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("!"));
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor);
        if (c.bold_caret) {
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            cursor.setCharFormat(bold);
            cursor.clearSelection();
            cursor.setCharFormat(bold);
        }
        widget->setTextCursor(cursor);
    }
    QSignalSpy moved(&editor, &QPlainTextEdit::cursorPositionChanged);
    QSignalSpy changed(&editor, &QPlainTextEdit::textChanged);
    editor.setPlainText(QString::fromUtf8(c.text));
    bare.setPlainText(QString::fromUtf8(c.text));

    EXPECT_EQ(editor.toPlainText(), bare.toPlainText());
    EXPECT_EQ(editor.document()->blockCount(), bare.document()->blockCount());
    EXPECT_FALSE(editor.document()->isUndoAvailable());
    EXPECT_FALSE(editor.document()->isRedoAvailable());
    EXPECT_FALSE(editor.document()->isModified());
    EXPECT_EQ(editor.textCursor().position(), bare.textCursor().position());
    EXPECT_FALSE(editor.textCursor().hasSelection());
    EXPECT_EQ(editor.textCursor().charFormat(), bare.textCursor().charFormat());
    for (QTextBlock e = editor.document()->begin(), b = bare.document()->begin(); e.isValid() && b.isValid();
         e = e.next(), b = b.next())
        EXPECT_EQ(e.charFormat(), b.charFormat()) << "line " << e.blockNumber();
    EXPECT_GE(moved.count(), 1);
    EXPECT_GE(changed.count(), 1);
    // A first edit after it is one undo step back to the text taken in.
    editor.textCursor().insertText(QStringLiteral("x"));
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), bare.toPlainText());
    EXPECT_FALSE(editor.document()->isUndoAvailable());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TakingInAWholeText,
    ::testing::Values(TakeInCase{"into_an_empty_editor", "", "a\nb\nc", false},
                      TakeInCase{"over_an_edited_text", "one\ntwo", "three\n\nfour\n", false},
                      TakeInCase{"an_empty_text", "one\ntwo", "", false},
                      TakeInCase{"after_a_bold_caret", "one\ntwo", "three\nfour", true}),
    [](const ::testing::TestParamInfo<TakeInCase>& row) { return std::string(row.param.name); });

TEST(IsQcfPath, DecidesByTheExtensionOnly)
{
    EXPECT_TRUE(is_qcf_path(std::nullopt));
    EXPECT_TRUE(is_qcf_path(QStringLiteral("/data/run.qcf")));
    EXPECT_TRUE(is_qcf_path(QStringLiteral("C:\\data\\RUN.QCF")));
    EXPECT_FALSE(is_qcf_path(QStringLiteral("run.qcf.bak")));
    EXPECT_FALSE(is_qcf_path(QStringLiteral("phase.cif")));
    EXPECT_FALSE(is_qcf_path(QStringLiteral("run.out")));
}

TEST(LocalFilePaths, KeepsOnlyLocalFilesInOrder)
{
    QMimeData none;
    none.setText(QStringLiteral("just text"));
    EXPECT_FALSE(local_file_paths(&none).has_value());

    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/a.qcf"))});
    EXPECT_FALSE(local_file_paths(&remote).has_value());

    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/b.qcf")), QUrl(QStringLiteral("https://example.org/a.qcf")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/a.dat"))});
    const std::optional<QStringList> paths = local_file_paths(&mixed);
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(*paths, (QStringList{QStringLiteral("/tmp/b.qcf"), QStringLiteral("/tmp/a.dat")}));
}

TEST(Reanalysis, SetPlainTextAnalysesAtOnceThenTheTimerOnceMore)
{
    QcfEditor editor;
    QSignalSpy analysed(&editor, &QcfEditor::analysed);
    editor.setPlainText(QStringLiteral("!  Data for PHASE number:   1\nphase one\n!  2Th1/TOF1    2Th2/TOF2\n  1 2"));
    EXPECT_EQ(analysed.count(), 1);
    ASSERT_EQ(editor.analysis().sections.size(), 1);
    EXPECT_EQ(editor.analysis().sections[0].kind, QStringLiteral("phase"));
    EXPECT_EQ(editor.analysis().lines.size(), 4);
    EXPECT_TRUE(analysed.wait(1000));
    EXPECT_EQ(analysed.count(), 2);
}

// The caller's work on a new text's lines sees the lines the editor holds once the text is
// in: a large text's on the analysis's thread, a small one's here; what it throws comes back
// to the caller, and a large text's work is done once.
TEST(Reanalysis, WorkOnTheNewLinesSeesTheTextTakenInAndItsFailureComesBack)
{
    QString large;
    for (int i = 0; i < LAZY_COLOUR_LINES + 10; ++i)
        large += QStringLiteral("! line %1\n").arg(i);
    const struct {
        const char* name;
        QString text;
        bool here;
    } cases[] = {{"small", QStringLiteral("COMM small\nNPATT 1 1\n"), true},
                 {"large, with a carriage return", QStringLiteral("COMM\r\n") + large, true},
                 {"large", large, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QcfEditor editor;
        QStringList seen;
        int calls = 0;
        bool here = false;
        editor.setPlainText(QString(c.text), [&](const QStringList& lines) {
            seen = lines;
            ++calls;
            here = QThread::currentThread() == editor.thread();
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(here, c.here);
        EXPECT_EQ(seen, editor.file_lines());
        EXPECT_EQ(seen, editor.current_lines());

        const QString before = editor.file_text();
        QString more = c.text + QStringLiteral("! more\n");
        EXPECT_THROW(editor.setPlainText(std::move(more), [](const QStringList&) { throw std::runtime_error("refused"); }),
                     std::runtime_error);
        // The text is in all the same; only the caller's work failed.
        EXPECT_NE(editor.file_text(), before);
        EXPECT_EQ(editor.current_lines(), editor.file_lines());
    }
}

TEST(Reanalysis, ARunOfChangesCostsOneAnalysisAfterTheQuietTime)
{
    QcfEditor editor;
    editor.setPlainText(QStringLiteral("line"));
    {
        // The timer's own analysis after setPlainText.
        QSignalSpy first(&editor, &QcfEditor::analysed);
        ASSERT_TRUE(first.wait(5000));
    }
    QSignalSpy analysed(&editor, &QcfEditor::analysed);
    QElapsedTimer since_last;
    for (int i = 0; i < 5; ++i) {
        editor.insertPlainText(QStringLiteral("x"));
        since_last.start();
        QCoreApplication::processEvents(); // each change restarts the quiet time
    }
    EXPECT_EQ(analysed.count(), 0);
    ASSERT_TRUE(analysed.wait(5000));
    EXPECT_GE(since_last.elapsed(), QcfEditor::REANALYSE_DELAY_MS - 10);
    EXPECT_FALSE(analysed.wait(QcfEditor::REANALYSE_DELAY_MS * 2));
    EXPECT_EQ(analysed.count(), 1);
}

TEST(Zoom, StepsAndClampsTheFontSize)
{
    QcfEditor editor;
    EXPECT_EQ(editor.font().pointSize(), QcfEditor::DEFAULT_POINT_SIZE);
    editor.zoom_by(3);
    EXPECT_EQ(editor.font().pointSize(), 13);
    editor.zoom_by(100);
    EXPECT_EQ(editor.font().pointSize(), QcfEditor::MAX_POINT_SIZE);
    editor.zoom_by(1);
    EXPECT_EQ(editor.font().pointSize(), QcfEditor::MAX_POINT_SIZE);
    editor.zoom_by(-100);
    EXPECT_EQ(editor.font().pointSize(), QcfEditor::MIN_POINT_SIZE);
    editor.reset_zoom();
    EXPECT_EQ(editor.font().pointSize(), QcfEditor::DEFAULT_POINT_SIZE);
}

TEST(Zoom, CtrlWheelZoomsOneStepAndSidewaysDoesNothing)
{
    QcfEditor editor;
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("line %1 with some width to allow horizontal scrolling of the view").arg(i);
    editor.setPlainText(lines.join(QLatin1Char('\n')));
    editor.resize(200, 200);
    editor.show();
    const QPointF at(50, 50);
    const auto wheel = [&](QPoint delta) {
        QWheelEvent event(at, editor.viewport()->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(editor.viewport(), &event);
    };
    wheel(QPoint(0, 720)); // a big turn is still one step
    EXPECT_EQ(editor.font().pointSize(), QcfEditor::DEFAULT_POINT_SIZE + 1);
    wheel(QPoint(0, -120));
    EXPECT_EQ(editor.font().pointSize(), QcfEditor::DEFAULT_POINT_SIZE);
    const int h = editor.horizontalScrollBar()->value();
    const int v = editor.verticalScrollBar()->value();
    wheel(QPoint(120, 0));
    EXPECT_EQ(editor.font().pointSize(), QcfEditor::DEFAULT_POINT_SIZE);
    EXPECT_EQ(editor.horizontalScrollBar()->value(), h);
    EXPECT_EQ(editor.verticalScrollBar()->value(), v);
}

TEST(FileDrops, ReportThePathsAndInsertNothing)
{
    QcfEditor editor;
    editor.setPlainText(QStringLiteral("keep me"));
    editor.show();
    QSignalSpy dropped(&editor, &QcfEditor::files_dropped);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/one.qcf")), QUrl::fromLocalFile(QStringLiteral("/tmp/two.dat"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &drop);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toStringList(), (QStringList{QStringLiteral("/tmp/one.qcf"), QStringLiteral("/tmp/two.dat")}));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("keep me"));
}

TEST(Editor, DocumentSerialsNeverRepeat)
{
    quint64 last = 0;
    for (int i = 0; i < 20; ++i) {
        auto* editor = new QcfEditor();
        EXPECT_GT(editor->serial(), last);
        last = editor->serial();
        delete editor; // the next one may well get the same address
    }
}

TEST(Editor, CaretLineTintFollowsTheTheme)
{
    theme::set_preference(QStringLiteral("light"));
    QcfEditor editor;
    editor.setPlainText(QStringLiteral("a\nb"));
    ASSERT_EQ(editor.extraSelections().size(), 1);
    EXPECT_TRUE(editor.extraSelections()[0].format.property(QTextFormat::FullWidthSelection).toBool());
    EXPECT_EQ(editor.extraSelections()[0].format.background().color(), QColor(QStringLiteral("#E8E8E8")));
    EXPECT_EQ(editor.palette().color(QPalette::Base), QColor(QStringLiteral("#FFFFFF")));
    theme::set_preference(QStringLiteral("dark"));
    theme::refresh();
    EXPECT_EQ(editor.extraSelections()[0].format.background().color(), QColor(QStringLiteral("#383838")));
    EXPECT_EQ(editor.palette().color(QPalette::Base), QColor(QStringLiteral("#1B1F25")));
    EXPECT_EQ(editor.palette().color(QPalette::Text), QColor(QStringLiteral("#E6EAF0")));
    theme::set_preference(QStringLiteral("light"));
    theme::refresh();
}

TEST(Editor, ThemeChangeSchedulesNoReanalysis)
{
    QcfEditor editor;
    editor.setPlainText(QStringLiteral("a"));
    QSignalSpy analysed(&editor, &QcfEditor::analysed);
    ASSERT_TRUE(analysed.wait(5000)); // the timer's own analysis after setPlainText
    analysed.clear();
    theme::refresh();
    EXPECT_FALSE(analysed.wait(QcfEditor::REANALYSE_DELAY_MS * 2));
}

} // namespace

namespace {

TEST(Reanalysis, TheAnalysisFollowsTheTextItWasMadeFrom)
{
    QcfEditor editor;
    editor.setPlainText(QStringLiteral("one\ntwo"));
    EXPECT_TRUE(editor.analysis_is_current());
    QSignalSpy analysed(&editor, &QcfEditor::analysed);
    editor.moveCursor(QTextCursor::End);
    editor.insertPlainText(QStringLiteral("\nthree"));
    EXPECT_FALSE(editor.analysis_is_current());
    EXPECT_EQ(editor.analysis().lines.size(), 2);
    ASSERT_TRUE(analysed.wait(2000));
    EXPECT_TRUE(editor.analysis_is_current());
    EXPECT_EQ(editor.analysis().lines, (QStringList{"one", "two", "three"}));
}

TEST(Reanalysis, IsAnnouncedOnceBeforeItCountsAsDone)
{
    // Whoever waits for the re-analysis of an edit to be over (the analysis current, none
    // being applied) finds it announced, once for each edit waited for, and no more.
    QcfEditor editor;
    editor.setPlainText(QStringLiteral("one\ntwo"));
    QSignalSpy analysed(&editor, &QcfEditor::analysed);
    editor.moveCursor(QTextCursor::End);
    editor.insertPlainText(QStringLiteral("\nthree"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.analysis_is_current() && !editor.is_reanalysing(); }, 5000));
    EXPECT_EQ(analysed.count(), 1);
    editor.insertPlainText(QStringLiteral(" four"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.analysis_is_current() && !editor.is_reanalysing(); }, 5000));
    EXPECT_EQ(analysed.count(), 2);
    EXPECT_EQ(editor.analysis().lines, (QStringList{"one", "two", "three four"}));
    EXPECT_FALSE(analysed.wait(QcfEditor::REANALYSE_DELAY_MS * 3));
}

TEST(Reanalysis, AnEditorClosedWhileItsAnalysisRunsIsLeftAlone)
{
    auto* editor = new QcfEditor();
    QStringList lines;
    for (int i = 0; i < 20000; ++i)
        lines << QStringLiteral("  %1   0.00   11.00").arg(i);
    editor->setPlainText(lines.join(QLatin1Char('\n')));
    editor->insertPlainText(QStringLiteral("x"));
    // The timer has fired and the scan is under way on the pool.
    [[maybe_unused]] const bool scanning =
        QTest::qWaitFor([] { return ui::background_pool()->activeThreadCount() > 0; }, 5000);
    delete editor;
    // Its result arrives for nobody.
    EXPECT_TRUE(QTest::qWaitFor([] { return ui::background_pool()->activeThreadCount() == 0; }, 10000));
    QCoreApplication::processEvents();
    SUCCEED();
}

} // namespace

} // namespace test_qcf_editor
