// Colouring in a real editor: formats of spans, code states from the code map, block states.
#include <gtest/gtest.h>

#include "core/highlight_config.h"
#include "ui/qcf_editor.h"
#include "ui/qcf_highlighter.h"
#include "ui/theme.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>

namespace test_editor_colouring {

using edit_orvel::ui::QcfEditor;
namespace cfg = edit_orvel::core::highlight_config;

namespace {

// The format the highlighter put on a character, or an empty one.
QTextCharFormat format_at(const QcfEditor& e, int line, int column)
{
    const QTextBlock b = e.document()->findBlockByNumber(line);
    QTextCharFormat found;
    for (const QTextLayout::FormatRange& r : b.layout()->formats())
        if (column >= r.start && column < r.start + r.length)
            found = r.format;
    return found;
}

QColor colour_of(const char* key)
{
    return QColor(QLatin1Char('#') + cfg::colors(edit_orvel::ui::theme::scheme()).value(key));
}

int column_of(const QcfEditor& e, int line, const char* word)
{
    return int(e.document()->findBlockByNumber(line).text().indexOf(QLatin1String(word)));
}

void wait_for_analysis(QcfEditor& e)
{
    QSignalSpy spy(&e, &QcfEditor::analysed);
    ASSERT_TRUE(spy.wait(2000));
}

const QString CODES_FILE = QStringLiteral(
    "!  Zero    Code    SyCos    Code\n"
    "  0.01000   21.00  0.00000    0.00\n"
    "!  Zero    Code    SyCos    Code\n"
    "  0.01000   22.00  0.00000   31.00\n"
    "Commands\n"
    "VARY xyz\n"
    "End_Commands\n");

TEST(EditorColouring, CodesTakeTheirStateFromTheCodeMap)
{
    QcfEditor e;
    e.setPlainText(CODES_FILE);
    // 21.00 and 22.00 share parameter 2: linked, bold; 31.00 alone: free; 0.00: fixed.
    const QTextCharFormat linked = format_at(e, 1, column_of(e, 1, "21.00"));
    EXPECT_EQ(linked.foreground().color(), colour_of("code_linked"));
    EXPECT_EQ(linked.fontWeight(), QFont::Bold);
    EXPECT_EQ(format_at(e, 3, column_of(e, 3, "31.00")).foreground().color(), colour_of("code_free"));
    const int last_code = int(e.document()->findBlockByNumber(1).text().lastIndexOf(QLatin1String("0.00")));
    EXPECT_EQ(format_at(e, 1, last_code).foreground().color(), colour_of("code_fixed"));
    // A value that is no code is a number.
    EXPECT_EQ(format_at(e, 1, column_of(e, 1, "0.01000")).foreground().color(), colour_of("number"));
}

// A long row of numbers is laid out and painted as one run of their colour, the blanks
// between them included, which shows the same; a short row keeps its blanks uncoloured.
TEST(EditorColouring, ALongRowOfOneStyleIsOneRun)
{
    QString long_row;
    for (int i = 0; i < 300; ++i)
        long_row += QStringLiteral("  0.5000");
    ASSERT_GT(long_row.size(), edit_orvel::ui::QcfHighlighter::MERGED_GAPS_FROM);
    QcfEditor e;
    e.setPlainText(QStringLiteral("! values\n") + long_row + QStringLiteral("\n  0.5000  0.5000 x 0.5000\n"));
    const QList<QTextLayout::FormatRange> ranges = e.document()->findBlockByNumber(1).layout()->formats();
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].start, 2);
    EXPECT_EQ(ranges[0].start + ranges[0].length, long_row.size());
    EXPECT_EQ(ranges[0].format.foreground().color(), colour_of("number"));
    // Short: one run per number; the blanks stay as they are.
    EXPECT_EQ(e.document()->findBlockByNumber(2).layout()->formats().size(), 3);
    EXPECT_EQ(format_at(e, 2, 8).foreground().color(), QTextCharFormat().foreground().color());
}

TEST(EditorColouring, ALinkBrokenOnOneLineRecoloursTheOtherAfterReanalysis)
{
    QcfEditor e;
    e.setPlainText(CODES_FILE);
    QStringList lines = e.toPlainText().split('\n');
    lines[3].replace("22.00", "41.00");
    e.replace_lines(lines);
    wait_for_analysis(e);
    // Line 1 was not edited, but its code no longer shares its parameter number.
    EXPECT_EQ(format_at(e, 1, column_of(e, 1, "21.00")).foreground().color(), colour_of("code_free"));
}

// A long row's colours are laid out again only when they change: a code that gains or loses
// its link through another line's edit takes its new colour, as on a short row.
TEST(EditorColouring, ALongRowTakesTheLinkAnotherLineMakesOrBreaks)
{
    struct Case {
        const char* other_code;
        const char* now_other_code;
        const char* colour;
    };
    for (const Case& c : {Case{"22.00", "21.00", "code_linked"}, Case{"21.00", "41.00", "code_free"}}) {
        SCOPED_TRACE(c.colour);
        QString long_row = QStringLiteral("  0.01000   21.00  0.00000    0.00");
        for (int i = 0; i < 400; ++i)
            long_row += QStringLiteral(" 0.5000");
        ASSERT_GT(long_row.size(), edit_orvel::ui::QcfHighlighter::LONG_LINE_CHARS);
        QString file = CODES_FILE;
        file.replace(QStringLiteral("  0.01000   21.00  0.00000    0.00"), long_row);
        file.replace(QStringLiteral("22.00"), QLatin1String(c.other_code));
        QcfEditor e;
        e.setPlainText(file);
        QStringList lines = e.toPlainText().split('\n');
        lines[3].replace(QLatin1String(c.other_code), QLatin1String(c.now_other_code));
        e.replace_lines(lines);
        wait_for_analysis(e);
        EXPECT_EQ(format_at(e, 1, column_of(e, 1, "21.00")).foreground().color(), colour_of(c.colour));
        // The rest of the row keeps its colour.
        EXPECT_EQ(format_at(e, 1, int(long_row.size()) - 2).foreground().color(), colour_of("number"));
    }
}

// A line of a megabyte is coloured only as it is shown, yet the lines after it know at once
// whether it closed the commands block it stands in.
TEST(EditorColouring, AVeryLongLineHandsItsBlockStateOnBeforeItIsShown)
{
    struct Case {
        const char* name;
        const char* tail; // the end of the long line
        const char* colour; // of the line after it
    };
    QString row;
    while (row.size() <= edit_orvel::ui::QcfHighlighter::COLOUR_WHEN_SHOWN_CHARS)
        row += QStringLiteral(" 0.5000");
    for (const Case& c : {Case{"left open", "", "commands_block"}, Case{"closed", " End_Commands", nullptr}}) {
        SCOPED_TRACE(c.name);
        QcfEditor e;
        e.setPlainText(QStringLiteral("Commands\n") + row + QLatin1String(c.tail) + QStringLiteral("\nfooo\n"));
        const QColor after = format_at(e, 2, 1).foreground().color();
        EXPECT_EQ(after, c.colour ? colour_of(c.colour) : QTextCharFormat().foreground().color());
        EXPECT_EQ(e.document()->findBlockByNumber(2).userState(), c.colour ? 1 : 0);
    }
}

TEST(EditorColouring, LinesThatOnlyMovedKeepTheirColours)
{
    QcfEditor e;
    e.setPlainText(CODES_FILE);
    QStringList lines = e.toPlainText().split('\n');
    lines.prepend("! a new first line");
    e.replace_lines(lines);
    wait_for_analysis(e);
    EXPECT_EQ(format_at(e, 2, column_of(e, 2, "21.00")).foreground().color(), colour_of("code_linked"));
    EXPECT_EQ(format_at(e, 4, column_of(e, 4, "31.00")).foreground().color(), colour_of("code_free"));
    EXPECT_EQ(format_at(e, 0, 2).foreground().color(), colour_of("comment_fg"));
}

TEST(EditorColouring, LinesReachedByAChangedBlockStateAreRightAfterReanalysis)
{
    // Removing the opening line ends the block for every line below and moves them up in
    // the same edit: they are coloured at once from the analysis of the old text, then put
    // right when the new analysis arrives.
    QcfEditor e;
    e.setPlainText(QStringLiteral("Commands\n!  Zero    Code    SyCos    Code\n  0.01000   21.00  0.00000   31.00"));
    EXPECT_EQ(format_at(e, 2, column_of(e, 2, "21.00")).foreground().color(), colour_of("commands_block"));
    QStringList lines = e.toPlainText().split('\n');
    lines.removeFirst();
    e.replace_lines(lines);
    wait_for_analysis(e);
    EXPECT_EQ(format_at(e, 1, column_of(e, 1, "21.00")).foreground().color(), colour_of("code_free"));
    EXPECT_EQ(format_at(e, 1, column_of(e, 1, "0.01000")).foreground().color(), colour_of("number"));
}

TEST(EditorColouring, CommandsBlockCarriesItsStateAndStyle)
{
    QcfEditor e;
    e.setPlainText(CODES_FILE);
    const QTextDocument* doc = e.document();
    EXPECT_EQ(doc->findBlockByNumber(4).userState(), 1);
    EXPECT_EQ(doc->findBlockByNumber(5).userState(), 1);
    EXPECT_EQ(doc->findBlockByNumber(6).userState(), 0);
    EXPECT_EQ(format_at(e, 5, 0).foreground().color(), colour_of("keyword1")); // VARY stands out
    EXPECT_EQ(format_at(e, 5, 5).foreground().color(), colour_of("keyword4")); // xyz
    EXPECT_EQ(format_at(e, 4, 0).foreground().color(), colour_of("commands_block"));
}

TEST(EditorColouring, AFileThatIsNoControlFileShowsNoColours)
{
    QcfEditor e;
    e.set_path(QStringLiteral("/tmp/notes.txt"));
    e.setPlainText(CODES_FILE);
    EXPECT_TRUE(e.document()->findBlockByNumber(0).layout()->formats().isEmpty());
    EXPECT_TRUE(e.document()->findBlockByNumber(5).layout()->formats().isEmpty());
    EXPECT_EQ(e.document()->findBlockByNumber(4).userState(), 0);
    // Saved under the control-file extension, it is coloured.
    e.set_path(QStringLiteral("/tmp/notes.QCF"));
    EXPECT_FALSE(e.document()->findBlockByNumber(0).layout()->formats().isEmpty());
    EXPECT_EQ(e.document()->findBlockByNumber(4).userState(), 1);
}

TEST(EditorColouring, ThemeSwitchTakesTheOtherTable)
{
    const QString before = edit_orvel::ui::theme::preference();
    QcfEditor e;
    e.setPlainText(CODES_FILE);
    for (const char* scheme : {"dark", "light"}) {
        edit_orvel::ui::theme::set_preference(QString::fromLatin1(scheme));
        edit_orvel::ui::theme::refresh();
        const QTextCharFormat f = format_at(e, 0, 0);
        EXPECT_EQ(f.foreground().color(), QColor("#" + cfg::colors(scheme).value("comment_fg"))) << scheme;
        EXPECT_EQ(f.fontWeight(), QFont::Bold) << scheme;
    }
    edit_orvel::ui::theme::set_preference(before);
    edit_orvel::ui::theme::refresh();
}

} // namespace

namespace {

TEST(EditorColouring, ALargeFileIsColouredInSlicesThatScheduleNoReanalysis)
{
    QStringList lines;
    for (int i = 0; i < 20000; ++i)
        lines << (i % 2 ? "  0.01000   21.00  0.00000   31.00" : "!  Zero    Code    SyCos    Code");
    lines.last() = "  0.01000   21.00  0.00000   41.00";
    QcfEditor e;
    e.setPlainText(lines.join('\n'));
    QSignalSpy analysed(&e, &QcfEditor::analysed);
    const int undo_steps = e.document()->availableUndoSteps();
    ASSERT_TRUE(e.highlighter()->is_recolouring());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !e.highlighter()->is_recolouring(); }, 20000));
    EXPECT_EQ(format_at(e, 19999, column_of(e, 19999, "41.00")).foreground().color(), colour_of("code_free"));
    EXPECT_EQ(format_at(e, 19999, column_of(e, 19999, "21.00")).foreground().color(), colour_of("code_linked"));
    // The timer's one after setPlainText, and no more.
    EXPECT_TRUE(QTest::qWaitFor([&] { return analysed.count() >= 1; }, 10000));
    EXPECT_FALSE(analysed.wait(QcfEditor::REANALYSE_DELAY_MS * 3));
    EXPECT_EQ(analysed.count(), 1);
    EXPECT_EQ(e.document()->availableUndoSteps(), undo_steps);
    EXPECT_FALSE(e.document()->isModified());
}

} // namespace

namespace {

TEST(EditorColouring, AHeaderThatNoLongerNamesCodesRecoloursTheRowBelowIt)
{
    // The row keeps its text; only the analysis says its tokens are no codes any more.
    QcfEditor e;
    e.setPlainText(CODES_FILE);
    QStringList lines = e.toPlainText().split('\n');
    lines[0] = "!  Zero    SyCos";
    e.replace_lines(lines);
    wait_for_analysis(e);
    EXPECT_EQ(format_at(e, 1, column_of(e, 1, "21.00")).foreground().color(), colour_of("number"));
    // Its partner on line 3 no longer shares parameter 2.
    EXPECT_EQ(format_at(e, 3, column_of(e, 3, "22.00")).foreground().color(), colour_of("code_free"));
}

TEST(EditorColouring, RenumberingMoreLinesThanTheLimitInOneEditEndsRight)
{
    // Each row's code is alone in its number until one edit gives every row the same
    // number: every row changes colour, more rows than are coloured again line by line.
    const int rows = edit_orvel::ui::QcfHighlighter::RECOLOUR_LINE_LIMIT + 500;
    QStringList lines;
    for (int i = 0; i < rows; ++i)
        lines << "!  Zero    Code" << QStringLiteral("  0.01000   %1.00").arg(10 * (i + 2) + 1);
    QcfEditor e;
    e.setPlainText(lines.join('\n'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e.highlighter()->is_recolouring(); }, 20000));
    ASSERT_EQ(format_at(e, 1, 13).foreground().color(), colour_of("code_free"));
    for (int i = 1; i < lines.size(); i += 2)
        lines[i] = "  0.01000   11.00";
    e.replace_lines(lines);
    wait_for_analysis(e);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e.highlighter()->is_recolouring(); }, 20000));
    for (int line : {1, 2 * (rows / 2) + 1, 2 * rows - 1}) // value rows: first, middle, last
        EXPECT_EQ(format_at(e, line, 13).foreground().color(), colour_of("code_linked")) << line;
}

double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every kind of token reads on what it is drawn over: its own ground when it has one, else
// the editor's ground and the current line's tint, in both palettes.
TEST(EditorColouring, EveryTokenColourReadsOnTheEditorGroundAndTheCurrentLine)
{
    namespace theme = edit_orvel::ui::theme;
    const QString before = theme::preference();
    for (const char* scheme : {"light", "dark"}) {
        theme::set_preference(QString::fromLatin1(scheme));
        const QHash<QString, QString>& table = cfg::colors(QString::fromLatin1(scheme));
        const auto colour = [&](const QString& key) { return QColor(QLatin1Char('#') + table.value(key)); };
        for (const cfg::StyleColors& s : cfg::STYLE_COLORS()) {
            QList<QColor> grounds;
            if (s.background)
                grounds << colour(*s.background);
            else
                grounds << theme::color(QStringLiteral("editor.background")).qcolor()
                        << theme::color(QStringLiteral("editor.current_line")).qcolor();
            for (const QColor& ground : grounds)
                EXPECT_GE(contrast(colour(s.foreground), ground), 4.5)
                    << scheme << ": " << cfg::style_name(s.style).toStdString() << " " << table.value(s.foreground).toStdString()
                    << " on " << ground.name().toStdString();
        }
    }
    theme::set_preference(before);
}

} // namespace

} // namespace test_editor_colouring
