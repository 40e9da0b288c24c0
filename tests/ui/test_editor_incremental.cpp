// What the editor keeps between analyses: the lines it hands out, the colours of lines never
// shown, the text it analyses after a whole-text replacement, and the gutter's margin.
#include "ui/editor_margins.h"
#include "ui/qcf_editor.h"
#include "ui/qcf_highlighter.h"

#include "core/text.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

namespace test_editor_incremental {

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace {

const QString SAMPLE = QStringLiteral(
    "COMM sample\n"
    "!  Zero    Code    SyCos    Code\n"
    "  0.01000   21.00  0.00000   31.00\n"
    "!  Zero    Code    SyCos    Code\n"
    "  0.01000   22.00  0.00000   41.00\n"
    "Commands\n"
    "VARY xyz\n"
    "End_Commands\n"
    "SYMM x,y,z\n"
    "! last line");

void wait_until_analysed(QcfEditor& e)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.analysis_is_current() && !e.highlighter()->is_recolouring(); }, 20000));
}

// --- the lines handed out between analyses -------------------------------------------------

struct EditCase {
    const char* name;
    std::function<void(QcfEditor&)> edit;
};

class CurrentLines : public ::testing::TestWithParam<EditCase> {};

TEST_P(CurrentLines, ReadAsTheTextSplitAtLineFeeds)
{
    QcfEditor e;
    e.setPlainText(SAMPLE);
    ASSERT_TRUE(e.analysis_is_current());
    GetParam().edit(e);
    EXPECT_EQ(e.current_lines(), core::text::split_lines(e.file_text()));
    wait_until_analysed(e);
    EXPECT_EQ(e.current_lines(), core::text::split_lines(e.file_text()));
}

void type_at(QcfEditor& e, int line, int column, const QString& text)
{
    QTextCursor c(e.document()->findBlockByNumber(line));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
    c.insertText(text);
}

TEST_P(CurrentLines, ReanalyseToWhatAnAnalysisOfTheWholeTextFinds)
{
    // Typing on one line is analysed from the last analysis's lines and that line: the
    // result must be the one the whole text gives.
    QcfEditor e;
    e.setPlainText(SAMPLE);
    GetParam().edit(e);
    wait_until_analysed(e);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e.is_reanalysing(); }, 5000));
    const QcfAnalysis whole = analyse_text(e.file_text());
    EXPECT_EQ(e.analysis().lines, whole.lines);
    EXPECT_EQ(e.analysis().keyword_lines, whole.keyword_lines);
    EXPECT_EQ(e.analysis().fold_regions, whole.fold_regions);
    EXPECT_EQ(e.analysis().line_inputs, whole.line_inputs);
    EXPECT_EQ(e.analysis().code_map.lines_with_codes(), whole.code_map.lines_with_codes());
}

INSTANTIATE_TEST_SUITE_P(
    Edits, CurrentLines,
    ::testing::Values(
        EditCase{"NoEdit", [](QcfEditor&) {}},
        EditCase{"TypedOnOneLine", [](QcfEditor& e) { type_at(e, 2, 3, QStringLiteral("7")); }},
        EditCase{"TypedTwiceOnOneLine",
                 [](QcfEditor& e) {
                     type_at(e, 2, 3, QStringLiteral("7"));
                     type_at(e, 2, 0, QStringLiteral("x"));
                 }},
        EditCase{"TypedOnTwoLines",
                 [](QcfEditor& e) {
                     type_at(e, 2, 3, QStringLiteral("7"));
                     type_at(e, 6, 4, QStringLiteral(" b"));
                 }},
        EditCase{"LineBreakTyped", [](QcfEditor& e) { type_at(e, 6, 4, QStringLiteral("\n")); }},
        EditCase{"LineBreakRemoved",
                 [](QcfEditor& e) {
                     QTextCursor c(e.document()->findBlockByNumber(6));
                     c.movePosition(QTextCursor::EndOfBlock);
                     c.deleteChar();
                 }},
        EditCase{"LineBreakThenTypedOnTheSameLine",
                 [](QcfEditor& e) {
                     type_at(e, 6, 4, QStringLiteral("\n"));
                     type_at(e, 6, 0, QStringLiteral("q"));
                 }},
        EditCase{"LinesReplaced",
                 [](QcfEditor& e) {
                     QStringList lines = core::text::split_lines(e.file_text());
                     lines[4] = QStringLiteral("  0.01000   21.00  0.00000   41.00");
                     e.replace_lines(lines);
                 }},
        EditCase{"TypedThenUndone",
                 [](QcfEditor& e) {
                     type_at(e, 2, 3, QStringLiteral("7"));
                     e.undo();
                 }},
        EditCase{"NoBreakSpaceTyped", [](QcfEditor& e) { type_at(e, 0, 4, QString(QChar(0x00A0))); }}),
    [](const ::testing::TestParamInfo<EditCase>& row) { return std::string(row.param.name); });

// --- the text analysed after a whole-text replacement ---------------------------------------

// The one-pass scan of a whole text reads as a character-by-character count and search would,
// wherever its line feeds and breaks stand: in the wide part, in the tail, past the point
// where the counts are added up, and in texts of every length.
TEST(ScanText, CountsLineFeedsAndFindsBreaksAsACharacterByCharacterReadingWould)
{
    const auto expected = [](const QString& text) {
        TextScan out;
        out.line_feeds = text.count(QLatin1Char('\n'));
        out.reads_back_unchanged = !text.contains(u'\r') && !text.contains(QChar(0x2029)) &&
                                   !text.contains(QChar(0xFDD0)) && !text.contains(QChar(0xFDD1));
        return out;
    };
    const auto check = [&](const QString& text, const std::string& what) {
        const TextScan got = scan_text(text);
        const TextScan want = expected(text);
        EXPECT_EQ(got.line_feeds, want.line_feeds) << what;
        EXPECT_EQ(got.reads_back_unchanged, want.reads_back_unchanged) << what;
    };
    check(QString(), "empty");
    // Each character that matters, and its neighbours that do not, at every place of a short text.
    const char16_t marks[] = {u'\n', u'\r', 0x2029, 0x2028, 0xFDD0, 0xFDD1, 0xFDD2, 0xFDCF, 0x00A0, 0x0A0D};
    for (const char16_t mark : marks)
        for (int at = 0; at < 21; ++at) {
            QString text(21, QLatin1Char('x'));
            text[at] = QChar(mark);
            check(text, "U+" + std::to_string(int(mark)) + " at " + std::to_string(at));
        }
    // Longer than the counts hold in one go: a feed every third character, then a break at the very end.
    QString lines;
    for (int i = 0; i < 8 * 0x7FFF / 3 * 2 + 7; ++i)
        lines += QStringLiteral("ab\n");
    check(lines, "many feeds");
    check(lines + QChar(0xFDD1), "many feeds and a frame mark last");
    // Texts of random length and make.
    QRandomGenerator random(46);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = int(random.bounded(80));
        for (int i = 0; i < length; ++i)
            text += QChar(random.bounded(4) == 0 ? marks[random.bounded(int(std::size(marks)))] : u'a');
        check(text, "random round " + std::to_string(round));
    }
}

struct TextCase {
    const char* name;
    QString text;
    bool unchanged;
};

class WholeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(WholeText, IsAnalysedAsTheDocumentHoldsIt)
{
    EXPECT_EQ(scan_text(GetParam().text).reads_back_unchanged, GetParam().unchanged);
    QcfEditor e;
    e.setPlainText(GetParam().text);
    // Whatever the toolkit made line breaks of, the analysis has the document's lines.
    EXPECT_EQ(e.analysis().lines, core::text::split_lines(e.file_text()));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WholeText,
    ::testing::Values(TextCase{"LineFeeds", QStringLiteral("a\nb\n"), true},
                      TextCase{"NoBreakSpaceAndLineSeparator", QStringLiteral("a\u00A0b\u2028c\nd"), true},
                      TextCase{"CarriageReturnLineFeed", QStringLiteral("a\r\nb\r\nc"), false},
                      TextCase{"LoneCarriageReturn", QStringLiteral("a\rb"), false},
                      TextCase{"ParagraphSeparator", QStringLiteral("a\u2029b"), false},
                      TextCase{"FrameMark", QString(QStringLiteral("a")) + QChar(0xFDD0) + QStringLiteral("b"), false}),
    [](const ::testing::TestParamInfo<TextCase>& row) { return std::string(row.param.name); });

// --- lines coloured without being laid out --------------------------------------------------

QList<QList<QTextLayout::FormatRange>> all_formats(const QcfEditor& e)
{
    QList<QList<QTextLayout::FormatRange>> out;
    for (QTextBlock b = e.document()->begin(); b.isValid(); b = b.next())
        out << b.layout()->formats();
    return out;
}

QList<int> all_states(const QcfEditor& e)
{
    QList<int> out;
    for (QTextBlock b = e.document()->begin(); b.isValid(); b = b.next())
        out << b.userState();
    return out;
}

TEST(UnshownLines, TakeTheColoursAndStatesTheToolkitPathGives)
{
    QcfEditor e; // never shown: no line is laid out
    e.setPlainText(SAMPLE);
    wait_until_analysed(e);
    const auto formats = all_formats(e);
    const auto states = all_states(e);
    EXPECT_FALSE(formats[2].isEmpty());
    EXPECT_EQ(states[6], 1); // inside the commands block
    EXPECT_EQ(e.document()->findBlockByNumber(2).layout()->lineCount(), 0);
    // Every line coloured again through the toolkit's own path.
    e.highlighter()->rehighlight();
    EXPECT_EQ(all_formats(e), formats);
    EXPECT_EQ(all_states(e), states);
}

TEST(UnshownLines, LeaveNoChangeForTheNextEditToReport)
{
    // A shown editor on a file taller than its window: the lines below were coloured
    // without layout, and the first keystroke reports only itself.
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << (i % 2 ? "  0.01000   21.00  0.00000   31.00" : "!  Zero    Code    SyCos    Code");
    QcfEditor e;
    e.resize(600, 400);
    e.show();
    e.setPlainText(lines.join('\n'));
    wait_until_analysed(e);
    EXPECT_EQ(e.document()->findBlockByNumber(2999).layout()->lineCount(), 0);
    EXPECT_FALSE(e.document()->findBlockByNumber(2999).layout()->formats().isEmpty());
    QSignalSpy changes(e.document(), &QTextDocument::contentsChange);
    type_at(e, 1, 2, QStringLiteral("5"));
    ASSERT_EQ(changes.count(), 1);
    const int from = changes[0][0].toInt();
    const int added = changes[0][2].toInt();
    const int line_start = e.document()->findBlockByNumber(1).position();
    EXPECT_GE(from, line_start);
    EXPECT_LE(from + added, e.document()->findBlockByNumber(2).position());
}

// --- the gutter's margin ----------------------------------------------------------------------

TEST(GutterMargin, FollowsTheDigitsOfTheLineCountWhileTyping)
{
    QcfEditor e;
    e.resize(600, 400);
    e.show();
    QStringList lines;
    for (int i = 0; i < 99; ++i)
        lines << QStringLiteral("line");
    e.setPlainText(lines.join('\n'));
    const int two_digits = e.gutter_width();
    EXPECT_EQ(e.viewport()->geometry().left() - e.contentsRect().left(), two_digits);
    QTextCursor end(e.document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("\nline"));
    EXPECT_GT(e.gutter_width(), two_digits);
    EXPECT_EQ(e.gutter()->width(), e.gutter_width());
    EXPECT_EQ(e.viewport()->geometry().left() - e.contentsRect().left(), e.gutter_width());
    e.undo();
    EXPECT_EQ(e.gutter_width(), two_digits);
    EXPECT_EQ(e.viewport()->geometry().left() - e.contentsRect().left(), two_digits);
    e.zoom_by(4);
    EXPECT_EQ(e.viewport()->geometry().left() - e.contentsRect().left(), e.gutter_width());
}

} // namespace

} // namespace test_editor_incremental
