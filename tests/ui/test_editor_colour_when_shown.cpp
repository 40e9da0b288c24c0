// A file of more lines than LAZY_COLOUR_LINES is coloured as its lines come into view: what is
// shown must read exactly as in a file coloured whole, and every line's block state must be
// right whether it was ever shown or not, before and after the re-analysis of an edit.
#include "core/highlighting.h"
#include "core/text.h"
#include "ui/document_find.h"
#include "ui/qcf_analysis.h"
#include "ui/qcf_editor.h"
#include "ui/qcf_highlighter.h"
#include "ui/theme.h"

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace test_editor_colour_when_shown {

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace {

const QString HEADER = QStringLiteral("!  Zero    Code    SyCos    Code");
const QString ROW = QStringLiteral("  0.01000   21.00  0.00000   31.00");

// A first line, `pairs` pairs of a code header and its row, and a block's closing word.
QStringList sample_lines(int pairs)
{
    QStringList lines{QStringLiteral("COMM sample")};
    for (int i = 0; i < pairs; ++i)
        lines << HEADER << ROW;
    lines << QStringLiteral("End_Commands");
    return lines;
}

constexpr int LARGE_PAIRS = LAZY_COLOUR_LINES / 2 + 300;
constexpr int SMALL_PAIRS = 300;

void settle(QcfEditor& e)
{
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return e.analysis_is_current() && !e.is_reanalysing() && !e.highlighter()->is_recolouring(); }, 20000));
}

QList<QTextLayout::FormatRange> formats_of(const QcfEditor& e, int line)
{
    return e.document()->findBlockByNumber(line).layout()->formats();
}

// The states the span engine hands from line to line, from the text as it stands.
QList<int> engine_states(const QcfEditor& e)
{
    const QStringList lines = core::text::split_lines(e.file_text());
    const QSet<int> whole = core::highlighting::keyword1_lines(lines);
    QList<int> out;
    int state = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        state = core::highlighting::spans_for_line(lines[i], state, {}, whole.contains(int(i))).next_state;
        out << state;
    }
    return out;
}

QList<int> block_states(const QcfEditor& e)
{
    QList<int> out;
    for (QTextBlock b = e.document()->begin(); b.isValid(); b = b.next())
        out << b.userState();
    return out;
}

// Shows line `line` at the top of the editor and paints it.
void show_line(QcfEditor& e, int line)
{
    e.verticalScrollBar()->setValue(line);
    e.viewport()->repaint();
}

struct Editors {
    QcfEditor large; // coloured as shown
    QcfEditor small; // coloured whole
    Editors()
        : Editors(sample_lines(LARGE_PAIRS).join(QLatin1Char('\n')), sample_lines(SMALL_PAIRS).join(QLatin1Char('\n')))
    {
    }
    Editors(const QString& large_text, const QString& small_text)
    {
        for (QcfEditor* e : {&large, &small}) {
            e->resize(600, 400);
            e->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(e));
        }
        large.setPlainText(large_text);
        small.setPlainText(small_text);
    }
    // Both editors have a header at odd lines and its row at the even line after it.
    void expect_same_colours(int large_line, int small_line, bool coloured = true)
    {
        ASSERT_EQ(large.document()->findBlockByNumber(large_line).text(),
                  small.document()->findBlockByNumber(small_line).text());
        EXPECT_EQ(formats_of(large, large_line).isEmpty(), !coloured) << large_line;
        EXPECT_EQ(formats_of(large, large_line), formats_of(small, small_line)) << large_line;
    }
};

TEST(ColourWhenShown, OnlyLargeFilesAreColouredAsShown)
{
    Editors e;
    settle(e.large);
    settle(e.small);
    EXPECT_TRUE(e.large.highlighter()->colours_when_shown());
    EXPECT_FALSE(e.small.highlighter()->colours_when_shown());
    // The small file is coloured to its end without being shown there.
    EXPECT_FALSE(formats_of(e.small, 2 * SMALL_PAIRS).isEmpty());
}

struct ScrollCase {
    const char* name;
    int line;            // shown at the top, in the large file
    bool in_first_view;  // in view already when the text comes in, at the editor's top
};

class ScrolledIntoView : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrolledIntoView, ReadsAsTheFileColouredWhole)
{
    Editors e;
    settle(e.large);
    settle(e.small);
    const int last = e.large.blockCount() - 1;
    const int target = std::min(GetParam().line, last);
    // The editor stands shown at its top: the lines there are painted, and so coloured, as
    // soon as the event loop runs, which on a slow machine it did while the small file was
    // being coloured. Painted here, whatever ran before, so the view is the same everywhere.
    e.large.viewport()->repaint();
    // A line in that view is coloured; one never shown has no formats and no layout, but
    // the state its analysis gave.
    EXPECT_EQ(formats_of(e.large, target).isEmpty(), !GetParam().in_first_view);
    EXPECT_EQ(block_states(e.large), engine_states(e.large));

    show_line(e.large, target);
    const int top = e.large.cursorForPosition(QPoint(0, 0)).blockNumber();
    for (int line = top; line < top + 10 && line < last; ++line)
        e.expect_same_colours(line, line == 0 ? 0 : 100 + (line % 2));
    if (target + 20 >= last)
        e.expect_same_colours(last, 2 * SMALL_PAIRS + 1, false); // a closing word outside its block
    // Lines far from the view are still uncoloured.
    const int far = target > last / 2 ? 1000 : last - 1000;
    EXPECT_TRUE(formats_of(e.large, far).isEmpty());
    EXPECT_EQ(e.large.document()->findBlockByNumber(far).layout()->lineCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Places, ScrolledIntoView,
                         ::testing::Values(ScrollCase{"Top", 0, true}, ScrollCase{"Middle", LARGE_PAIRS, false},
                                           ScrollCase{"End", 2 * LARGE_PAIRS + 10, false}),
                         [](const ::testing::TestParamInfo<ScrollCase>& row) { return std::string(row.param.name); });

// --- edits above lines never shown ---------------------------------------------------------------

struct EditCase {
    const char* name;
    std::function<void(QcfEditor&)> edit;
};

void insert_line(QcfEditor& e, int before, const QString& text)
{
    QTextCursor c(e.document()->findBlockByNumber(before));
    c.insertText(text + QLatin1Char('\n'));
}

void remove_line(QcfEditor& e, int line)
{
    QTextCursor c(e.document()->findBlockByNumber(line));
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

class EditAboveUnshownLines : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditAboveUnshownLines, CarriesTheBlockStatesAndColoursRight)
{
    Editors e;
    settle(e.large);
    settle(e.small);
    show_line(e.large, 0);
    show_line(e.small, 0);
    GetParam().edit(e.large);
    GetParam().edit(e.small);
    // Carried through the edit at once, before any re-analysis.
    EXPECT_EQ(block_states(e.large), engine_states(e.large));
    settle(e.large);
    settle(e.small);
    EXPECT_EQ(block_states(e.large), engine_states(e.large));
    EXPECT_EQ(block_states(e.small), engine_states(e.small));
    // Lines shown only now read as in the small file, whose every line was coloured.
    show_line(e.large, LARGE_PAIRS);
    const int shift = e.large.document()->findBlockByNumber(LARGE_PAIRS).text() ==
                              e.small.document()->findBlockByNumber(100).text()
                          ? 0
                          : 1;
    for (int line = LARGE_PAIRS; line < LARGE_PAIRS + 10; ++line)
        e.expect_same_colours(line, 100 + shift + (line - LARGE_PAIRS));
    // The lines shown before the edit were coloured again with it.
    show_line(e.large, 0);
    for (int line = 0; line < 6; ++line)
        e.expect_same_colours(line, line);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditAboveUnshownLines,
    ::testing::Values(
        EditCase{"BlockOpened", [](QcfEditor& e) { insert_line(e, 1, QStringLiteral("Commands")); }},
        EditCase{"BlockOpenedThenRemoved",
                 [](QcfEditor& e) {
                     insert_line(e, 1, QStringLiteral("Commands"));
                     remove_line(e, 1);
                 }},
        EditCase{"LinesReplacedAbove",
                 [](QcfEditor& e) {
                     QStringList lines = core::text::split_lines(e.file_text());
                     lines.insert(1, QStringLiteral("Commands"));
                     lines.insert(1, QStringLiteral("! a note"));
                     lines.removeAt(3);
                     e.replace_lines(lines);
                 }},
        EditCase{"TypedOnAShownLine",
                 [](QcfEditor& e) {
                     QTextCursor c(e.document()->findBlockByNumber(0));
                     c.movePosition(QTextCursor::EndOfBlock);
                     c.insertText(QStringLiteral(" x"));
                 }}),
    [](const ::testing::TestParamInfo<EditCase>& row) { return std::string(row.param.name); });

TEST(ColourWhenShown, ATextReplacedWholeForgetsTheOldColours)
{
    Editors e;
    settle(e.large);
    show_line(e.large, LARGE_PAIRS);
    QStringList lines = sample_lines(LARGE_PAIRS);
    lines.insert(1, QStringLiteral("Commands"));
    e.large.setPlainText(lines.join(QLatin1Char('\n')));
    settle(e.large);
    EXPECT_EQ(block_states(e.large), engine_states(e.large));
    EXPECT_TRUE(formats_of(e.large, 2 * LARGE_PAIRS).isEmpty());
    e.small.setPlainText(sample_lines(SMALL_PAIRS).join(QLatin1Char('\n')).replace(
        QStringLiteral("COMM sample\n"), QStringLiteral("COMM sample\nCommands\n")));
    settle(e.small);
    show_line(e.large, LARGE_PAIRS);
    for (int line = LARGE_PAIRS; line < LARGE_PAIRS + 6; ++line)
        e.expect_same_colours(line, 100 + (line - LARGE_PAIRS));
}

TEST(ColourWhenShown, ThemeSwitchRecoloursTheLinesShown)
{
    const QString before = theme::preference();
    Editors e;
    settle(e.large);
    settle(e.small);
    show_line(e.large, LARGE_PAIRS);
    for (const char* scheme : {"dark", "light"}) {
        theme::set_preference(QString::fromLatin1(scheme));
        theme::refresh();
        e.large.viewport()->repaint();
        for (int line = LARGE_PAIRS; line < LARGE_PAIRS + 4; ++line)
            e.expect_same_colours(line, 100 + (line - LARGE_PAIRS));
    }
    theme::set_preference(before);
    theme::refresh();
}

} // namespace

namespace {

// A run of plain rows, a comment, and code pairs enough to make the file large.
QString rows_then_pairs(int rows, int pairs)
{
    QStringList lines{QStringLiteral("COMM sample")};
    for (int i = 0; i < rows; ++i)
        lines << QStringLiteral("  1.0  2.0  3.0");
    lines << QStringLiteral("! end of the rows");
    for (int i = 0; i < pairs; ++i)
        lines << HEADER << ROW;
    return lines.join(QLatin1Char('\n'));
}

TEST(ColourWhenShown, MoreShownLinesThanTheLimitChangingWithoutTheirTextEndRight)
{
    // Every row is shown once; then one new line above them makes the whole run a keyword
    // run: the rows keep their text, only the analysis says they are painted whole now.
    const int rows = QcfHighlighter::RECOLOUR_LINE_LIMIT + 500;
    Editors pair(rows_then_pairs(rows, LAZY_COLOUR_LINES / 2), rows_then_pairs(300, 10));
    QcfEditor& large = pair.large;
    QcfEditor& small = pair.small;
    settle(large);
    settle(small);
    ASSERT_TRUE(large.highlighter()->colours_when_shown());
    for (int line = 0; line <= rows; line += 20)
        show_line(large, line);
    ASSERT_FALSE(formats_of(large, rows).isEmpty());
    for (QcfEditor* e : {&large, &small}) {
        QTextCursor c(e->document()->findBlockByNumber(1));
        c.insertText(QStringLiteral("Q_coeff\n"));
        settle(*e);
    }
    for (int top : {2, rows / 2, rows - 20}) {
        show_line(large, top);
        for (int line = top; line < top + 8; ++line) {
            ASSERT_EQ(large.document()->findBlockByNumber(line).text(), small.document()->findBlockByNumber(100).text());
            EXPECT_EQ(formats_of(large, line), formats_of(small, 100)) << line;
        }
    }
    EXPECT_EQ(block_states(large), engine_states(large));
}

} // namespace

namespace {

// A short file with a background section and a phase, the phase made long by code pairs.
QStringList with_sections(int pairs)
{
    QStringList lines{
        "COMM test",
        "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut",
        "   0   7   1   2   0   0   0   0   0   0   0   0   0   0   0   0   0   0   1",
        "!2Theta/TOF/E(Kev)   Background  for Pattern#  1",
        "   10.0  100.0  0.00",
        "   90.0  120.0  0.00",
        "!",
        "!-------------------------------------------------------------------------------",
        "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:  0.00",
        "!-------------------------------------------------------------------------------",
        "Quartz",
    };
    for (int i = 0; i < pairs; ++i)
        lines << HEADER << ROW;
    return lines;
}

TEST(ColourWhenShown, FoldsAreTheSameAndLinesShownPastAFoldAreColoured)
{
    Editors pair(with_sections(LAZY_COLOUR_LINES / 2 + 100).join(QLatin1Char('\n')), with_sections(200).join(QLatin1Char('\n')));
    QcfEditor& large = pair.large;
    QcfEditor& small = pair.small;
    settle(large);
    settle(small);
    ASSERT_TRUE(large.highlighter()->colours_when_shown());
    EXPECT_EQ(large.fold_regions(), analyse_text(large.file_text()).fold_regions);
    EXPECT_EQ(large.fold_regions().keys(), small.fold_regions().keys());
    ASSERT_TRUE(large.is_foldable(3));
    // The lines that come up into view when a section is folded are coloured as shown.
    for (QcfEditor* e : {&large, &small})
        e->toggle_fold(3);
    large.viewport()->repaint();
    for (int line = 0; line < 40; ++line) {
        ASSERT_EQ(large.document()->findBlockByNumber(line).isVisible(), small.document()->findBlockByNumber(line).isVisible());
        if (large.document()->findBlockByNumber(line).isVisible()) {
            EXPECT_EQ(formats_of(large, line), formats_of(small, line)) << line;
        }
    }
    for (QcfEditor* e : {&large, &small})
        e->toggle_fold(3);
    large.viewport()->repaint();
    for (int line = 0; line < 40; ++line)
        EXPECT_EQ(formats_of(large, line), formats_of(small, line)) << line;
}

} // namespace

namespace {

// Rows whose codes each name a parameter of their own, so that a code typed on one row links
// it with a row anywhere in the file; every few hundred rows a short command block and a
// keyword run, whose lines hand their states on otherwise.
QStringList own_code_lines(int pairs)
{
    QStringList lines{QStringLiteral("COMM sample")};
    for (int i = 0; i < pairs; ++i) {
        lines << HEADER
              << QStringLiteral("  0.01000   %1.00  0.00000   %2.00").arg((100 + 2 * i) * 10 + 1).arg((101 + 2 * i) * 10 + 1);
        if (i % 400 == 399)
            lines << QStringLiteral("Commands") << QStringLiteral("  Res  1  2") << QStringLiteral("End_Commands")
                  << QStringLiteral("Q_coeff") << QStringLiteral("  1.0  2.0") << QStringLiteral("  3.0  4.0")
                  << QStringLiteral("! end of the run");
    }
    lines << QStringLiteral("End_Commands");
    return lines;
}

// A row's first code.
QString first_code(const QString& row)
{
    return row.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(1);
}

void type_at_end(QcfEditor& e, int line, const QString& text)
{
    QTextCursor c(e.document()->findBlockByNumber(line));
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText(text);
}

// Every line the editor has coloured, and the lines in its view, against the same text
// coloured afresh, line by line as they are shown there.
void expect_as_coloured_afresh(QcfEditor& e, QcfEditor& fresh, const std::string& done)
{
    e.viewport()->repaint();
    fresh.setPlainText(e.file_text());
    settle(fresh);
    ASSERT_EQ(fresh.blockCount(), e.blockCount());
    EXPECT_EQ(block_states(e), engine_states(e)) << done;
    int mismatches = 0;
    for (int line = 0; line < e.blockCount() && mismatches < 5; ++line) {
        const QList<QTextLayout::FormatRange> coloured = formats_of(e, line);
        if (coloured.isEmpty())
            continue;
        if (formats_of(fresh, line).isEmpty())
            show_line(fresh, line);
        if (coloured != formats_of(fresh, line)) {
            ++mismatches;
            ADD_FAILURE() << "line " << line << " '" << e.document()->findBlockByNumber(line).text().toStdString()
                          << "' coloured otherwise than afresh, after:" << done;
        }
    }
}

// After edits of every kind anywhere in a file coloured as shown (lines typed in, rows
// linked with rows far away, lines added and taken away above and below, lines shown
// between an edit and its re-analysis), every coloured line reads as the same text
// coloured afresh and every line carries the state the colouring hands on.
TEST(ColourWhenShown, EditsAnywhereLeaveEveryColouredLineAsColouredAfresh)
{
    const int pairs = LAZY_COLOUR_LINES / 2 + 300;
    Editors pair(own_code_lines(pairs).join(QLatin1Char('\n')), QStringLiteral("COMM small"));
    QcfEditor& e = pair.large;
    QcfEditor& fresh = pair.small;
    settle(e);
    ASSERT_TRUE(e.highlighter()->colours_when_shown());
    std::mt19937 random(46);
    // Each round's edits near one place, as a person types; the rows linked anywhere.
    int centre = 0;
    const auto anywhere = [&] { return std::uniform_int_distribution<int>(1, e.blockCount() - 2)(random); };
    const auto any_line = [&] {
        return std::clamp(centre + std::uniform_int_distribution<int>(-40, 40)(random), 1, e.blockCount() - 2);
    };
    const auto any_row = [&](int line) {
        while (line + 1 < e.blockCount() && !e.document()->findBlockByNumber(line).text().startsWith(QLatin1String("  0.01")))
            ++line;
        return line;
    };
    std::string done;
    for (int round = 0; round < 24; ++round) {
        centre = anywhere();
        const int edits = std::uniform_int_distribution<int>(1, 3)(random);
        for (int k = 0; k < edits; ++k) {
            const int kind = std::uniform_int_distribution<int>(0, 7)(random);
            int line = any_line();
            switch (kind) {
            case 0: // typed at the end of a line shown
                show_line(e, line);
                type_at_end(e, line, QStringLiteral(" 7"));
                break;
            case 1: { // a row shown far away is linked by a code typed elsewhere
                const int far = any_row(anywhere());
                show_line(e, far);
                const int row = any_row(any_line());
                const QString text = e.document()->findBlockByNumber(row).text();
                const QString code = first_code(text);
                QTextCursor c(e.document()->findBlockByNumber(row));
                c.setPosition(c.position() + int(text.indexOf(code)));
                c.setPosition(c.position() + int(code.size()), QTextCursor::KeepAnchor);
                c.insertText(first_code(e.document()->findBlockByNumber(far).text()));
                line = row;
                break;
            }
            case 2: // a line added above, the rows below shifted
                insert_line(e, line, QStringLiteral("! a note"));
                break;
            case 3: // a line taken away
                remove_line(e, line);
                break;
            case 4: { // lines pasted
                QTextCursor c(e.document()->findBlockByNumber(line));
                c.insertText(HEADER + QLatin1Char('\n') + QStringLiteral("  0.01000   51.00  0.00000   61.00\n"));
                break;
            }
            case 5: // typed near the end
                line = e.blockCount() - 1 - std::uniform_int_distribution<int>(1, 4)(random);
                type_at_end(e, line, QStringLiteral(" 3"));
                break;
            case 6: // undone
                e.document()->undo();
                break;
            default: // a block opened: every state below changes
                insert_line(e, line, QStringLiteral("Commands"));
                break;
            }
            done.append(" ").append(std::to_string(kind)).append("@").append(std::to_string(line));
            // Lines shown between the edit and its re-analysis, coloured from the analysis
            // of the text before it.
            if (std::uniform_int_distribution<int>(0, 1)(random))
                show_line(e, std::max(0, any_line() - 10));
        }
        settle(e);
        expect_as_coloured_afresh(e, fresh, done);
        if (::testing::Test::HasFailure())
            return;
    }
}


// A Replace All changes lines across the whole file in one edit block, and its undo and redo
// do again: the lines coloured so far that it changed, those in view and those shown before
// its re-analysis came, read as the text coloured afresh, and so does every state handed on,
// also where a replaced word opens or closes a block.
TEST(ColourWhenShown, ReplaceAllAcrossTheFileAndItsUndoLeaveEveryColouredLineAsColouredAfresh)
{
    const int pairs = LAZY_COLOUR_LINES / 2 + 300;
    Editors pair(own_code_lines(pairs).join(QLatin1Char('\n')), QStringLiteral("COMM small"));
    QcfEditor& e = pair.large;
    QcfEditor& fresh = pair.small;
    settle(e);
    ASSERT_TRUE(e.highlighter()->colours_when_shown());
    // Lines coloured in three places, the header rows among them.
    for (const int line : {1, e.blockCount() / 2, e.blockCount() - 60})
        show_line(e, line);
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const auto replace = [&e](const char* find, const char* by) {
        document_find::FindRequest request{QString::fromLatin1(find), QString::fromLatin1(by), {}};
        request.options.match_case = true;
        request.options.whole_word = true;
        EXPECT_GT(document_find::replace_all(e, request).replacements, 0) << find;
    };
    const std::vector<Step> steps{
        {"a word of every header replaced by a shorter one", [&] { replace("Zero", "Z"); }},
        {"every block closed where it opened", [&] { replace("Commands", "End_Commands"); }},
        {"undone", [&] { e.document()->undo(); }},
        {"undone again", [&] { e.document()->undo(); }},
        {"redone", [&] { e.document()->redo(); }},
    };
    for (const Step& step : steps) {
        step.act();
        // Lines shown between the edit and its re-analysis.
        show_line(e, e.blockCount() / 2 + 30);
        settle(e);
        expect_as_coloured_afresh(e, fresh, step.what);
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace

} // namespace test_editor_colour_when_shown
