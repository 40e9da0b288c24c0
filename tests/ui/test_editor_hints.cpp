// Completion in command blocks, the word under the mouse, definitions as tooltip or popup.
#include <gtest/gtest.h>

#include "ui/hint_tooltip.h"
#include "ui/qcf_editor.h"
#include "ui/widgets/definition_popup.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTextBlock>

namespace test_editor_hints {

using edit_orvel::ui::DefinitionPopup;
using edit_orvel::ui::QcfEditor;

namespace {

// Sets no path, and the completion tests rely on such an editor being treated as holding a control
// file. A test that wants the opposite sets a path itself.
struct HintEditor {
    QcfEditor e;
    explicit HintEditor(const QString& text)
    {
        e.resize(900, 600);
        e.setPlainText(text);
        e.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&e));
        e.setFocus();
    }
    void caret_to_end_of(int line)
    {
        QTextCursor c(e.document()->findBlockByNumber(line));
        c.movePosition(QTextCursor::EndOfBlock);
        e.setTextCursor(c);
    }
    QString line(int n) const { return e.document()->findBlockByNumber(n).text(); }
    bool list_shown() const { return e.completer()->popup()->isVisible(); }
    // Reads the completer's filtered model, so these are the words matching the current prefix and
    // not the whole word list.
    QStringList offered() const
    {
        QStringList out;
        QAbstractItemModel* m = e.completer()->completionModel();
        for (int i = 0; i < m->rowCount(); ++i)
            out << m->index(i, 0).data().toString();
        return out;
    }
    // Gives a viewport point two pixels right of the column's left edge, so it falls on the
    // character that starts there. The column must lie within the line, because the position is
    // counted on from the line's start.
    QPoint point_in(int line, int column) const
    {
        const QTextBlock b = e.document()->findBlockByNumber(line);
        QTextCursor c(b);
        c.setPosition(b.position() + column);
        const QRect r = e.cursorRect(c);
        return QPoint(r.left() + 2, r.center().y());
    }
};

const QString BLOCK = QStringLiteral("Quartz\nCommands\n\nEnd_Commands\n\n");

TEST(Completion, OffersCommandKeywordsInsideACommandBlockOnly)
{
    HintEditor ed(BLOCK);
    ed.caret_to_end_of(2);
    QTest::keyClicks(&ed.e, "VA");
    EXPECT_TRUE(ed.list_shown());
    EXPECT_EQ(ed.offered(), (QStringList{"VARY"}));
    // Closed by hand, so that the checks below can't see a list left over from this one.
    ed.e.completer()->popup()->hide();

    // On the Commands line itself, and after the closing line, nothing opens.
    ed.caret_to_end_of(1);
    // The leading space keeps VA a word of its own; without it the prefix would be CommandsVA, and
    // no list would prove nothing about the line.
    QTest::keyClicks(&ed.e, " VA");
    EXPECT_FALSE(ed.list_shown());
    ed.caret_to_end_of(4);
    QTest::keyClicks(&ed.e, "VA");
    EXPECT_FALSE(ed.list_shown());
    ed.caret_to_end_of(0);
    QTest::keyClicks(&ed.e, " VA");
    EXPECT_FALSE(ed.list_shown());
}

TEST(Completion, ThePrefixIsTheIdentifierBeforeTheCaret)
{
    HintEditor ed(BLOCK);
    ed.caret_to_end_of(2);
    // The space ends the word VARY, while the underscore belongs to the identifier, so the prefix
    // is x_ alone.
    QTest::keyClicks(&ed.e, "VARY x_");
    EXPECT_TRUE(ed.list_shown());
    EXPECT_EQ(ed.offered(), (QStringList{"x_"}));
    QTest::keyClicks(&ed.e, "q");
    EXPECT_FALSE(ed.list_shown()); // no word begins with x_q
}

TEST(Completion, TabTakesTheWordAndInsertsNoTab)
{
    HintEditor ed(BLOCK);
    ed.caret_to_end_of(2);
    QTest::keyClicks(&ed.e, "va");
    ASSERT_TRUE(ed.list_shown());
    // Keys go to the popup here, as it receives them while it is open. The chosen word replaces
    // the typed letters, so "va" becomes "VARY" and not "vaRY".
    QTest::keyClick(ed.e.completer()->popup(), Qt::Key_Tab);
    EXPECT_EQ(ed.line(2), "VARY");
    EXPECT_FALSE(ed.list_shown());
    // Escape closes the list and leaves the text.
    QTest::keyClicks(&ed.e, " xy");
    ASSERT_TRUE(ed.list_shown());
    QTest::keyClick(ed.e.completer()->popup(), Qt::Key_Escape);
    EXPECT_FALSE(ed.list_shown());
    EXPECT_EQ(ed.line(2), "VARY xy");
}

TEST(Completion, AFileThatIsNoControlFileNeverCompletes)
{
    HintEditor ed(BLOCK);
    // The path has to be set before typing, since the list would open or stay shut on the
    // keystrokes themselves. Text and caret line are those for which VA does open it elsewhere.
    ed.e.set_path(QStringLiteral("/tmp/readme.txt"));
    ed.caret_to_end_of(2);
    QTest::keyClicks(&ed.e, "VA");
    EXPECT_FALSE(ed.list_shown());
}

TEST(HoverDefinitions, TheWordUnderTheMouse)
{
    HintEditor ed(QStringLiteral("VARY xyz Ext-Model\nshort\n"));
    EXPECT_EQ(ed.e.word_at(ed.point_in(0, 1)), "VARY");
    EXPECT_EQ(ed.e.word_at(ed.point_in(0, 6)), "xyz");
    // A keyword holding "-" is found when the whole token is in the dictionary.
    EXPECT_EQ(ed.e.word_at(ed.point_in(0, 11)), "Ext-Model");
    // The blank area right of a short line explains nothing.
    const QPoint right_of_short(ed.point_in(1, 5).x() + 80, ed.point_in(1, 0).y());
    EXPECT_EQ(ed.e.word_at(right_of_short), "");
}

TEST(HoverDefinitions, ShortDefinitionsAreTooltipsLongOnesThePopup)
{
    // Two separate limits, each tested on both sides: up to 700 characters and up to 14 lines stay
    // a tooltip, and passing either one calls for the popup. Fourteen joined lines hold only 13
    // line feeds.
    EXPECT_FALSE(QcfEditor::needs_popup(QString(700, 'x')));
    EXPECT_TRUE(QcfEditor::needs_popup(QString(701, 'x')));
    EXPECT_FALSE(QcfEditor::needs_popup(QStringList(14, "l").join("\n")));
    EXPECT_TRUE(QcfEditor::needs_popup(QStringList(15, "l").join("\n")));
    EXPECT_FALSE(QcfEditor::needs_popup(QString()));

    HintEditor ed(QStringLiteral("VARY"));
    // The lookup ignores case and returns the dictionary's own spelling with the definition. An
    // empty or unknown word gives no value.
    const auto found = ed.e.definition_for("vary");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, "VARY"); // the form written in the dictionary
    EXPECT_FALSE(ed.e.definition_for(""));
    EXPECT_FALSE(ed.e.definition_for("no_such_keyword"));
    // The tooltip is the word as the dictionary spells it, an empty line, then the definition. An
    // unknown word gives an empty string.
    EXPECT_EQ(ed.e.tooltip_for("VARY"), "VARY\n\n" + found->second);
    EXPECT_EQ(ed.e.tooltip_for("no_such_keyword"), "");
}

TEST(DefinitionPopup, OpensAboveAndLeftNearTheLowerRightCorner)
{
    DefinitionPopup popup;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    const QString text = QStringList(30, "a line of the definition").join("\n");
    // Five pixels from the corner leaves no room below or to the right, so the popup has to open
    // on the other side in both directions.
    const QPoint corner(area.right() - 5, area.bottom() - 5);
    popup.show_definition("Npr", text, corner);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.title(), "Npr");
    // The body keeps all thirty lines, whatever height the popup is limited to.
    EXPECT_EQ(popup.body(), text);
    EXPECT_LE(popup.width(), DefinitionPopup::MAX_WIDTH);
    EXPECT_GE(popup.width(), DefinitionPopup::MIN_WIDTH);
    EXPECT_LE(popup.height(), DefinitionPopup::MAX_HEIGHT);
    EXPECT_TRUE(area.contains(popup.geometry())) << popup.geometry().x() << "," << popup.geometry().y();
    // Being on the screen is not enough: the popup must also end above the mouse point and begin
    // left of it.
    EXPECT_LT(popup.geometry().bottom(), corner.y());
    EXPECT_LT(popup.geometry().left(), corner.x());
    QTest::keyClick(&popup, Qt::Key_Escape);
    EXPECT_FALSE(popup.isVisible());
}

TEST(HintTooltip, FieldsTakeTheDefinitionOrKeepTheirOwnTooltip)
{
    namespace ht = edit_orvel::ui::hint_tooltip;
    QLabel known;
    known.setToolTip("old");
    // Found despite the lower case, so the definition replaces the old tooltip. For a name with no
    // definition apply() leaves the tooltip as it was.
    ht::apply(&known, "npr");
    EXPECT_EQ(known.toolTip(), *ht::definition_for("Npr"));
    QLabel unknown;
    unknown.setToolTip("kept");
    ht::apply(&unknown, "no_such_field");
    EXPECT_EQ(unknown.toolTip(), "kept");
    // No parent is given, so the test owns the label and the pointer deletes it.
    std::unique_ptr<QLabel> l(ht::label("Ext-Model"));
    EXPECT_EQ(l->text(), "Ext-Model");
    EXPECT_FALSE(l->toolTip().isEmpty());
}

} // namespace

namespace {

TEST(Completion, AKeywordTypedOutWholeClosesTheListSoEnterStartsANewLine)
{
    // The exact-word check minds case although prefix matching doesn't: "cell" is a keyword as
    // written and shuts the list, "Cell" only matches one and keeps it open.
    struct C {
        const char* typed;
        bool list;
    };
    // Written exactly as a keyword: no list. A prefix of one, another case, or a prefix
    // that only begins keywords: the list.
    const C cases[] = {{"VARY", false}, {"End_Commands", false}, {"cell", false}, {"b", false},
                       {"VAR", true},   {"vary", true},          {"Cell", true},  {"x_", true}};
    for (const C& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new editor for each case, so neither text nor an open list carries over to the next.
        HintEditor ed(BLOCK);
        ed.caret_to_end_of(2);
        QTest::keyClicks(&ed.e, c.typed);
        EXPECT_EQ(ed.list_shown(), c.list);
    }

    HintEditor ed(BLOCK);
    ed.caret_to_end_of(2);
    QTest::keyClicks(&ed.e, "VARY");
    QTest::keyClick(&ed.e, Qt::Key_Return);
    EXPECT_EQ(ed.line(2), "VARY");
    EXPECT_EQ(ed.line(3), "");
    EXPECT_EQ(ed.e.textCursor().blockNumber(), 3);
    // Typing on after a whole keyword opens the list again for the longer words.
    ed.caret_to_end_of(3);
    // The list closes at "cell", a whole keyword, and the final s must open it again. "cells"
    // differs from "Cells" in case, so it doesn't count as typed out.
    QTest::keyClicks(&ed.e, "cells");
    EXPECT_TRUE(ed.list_shown());
    EXPECT_EQ(ed.offered(), (QStringList{"Cells"}));
}

} // namespace

} // namespace test_editor_hints
