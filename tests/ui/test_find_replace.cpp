// Searching and replacing in an editor's document: wrapping, replacing, Replace All as one undo.
#include <gtest/gtest.h>

#include "ui/dialogs/find_replace_dialog.h"
#include "ui/document_find.h"
#include "ui/qcf_editor.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace test_find_replace {

using edit_orvel::ui::FindReplaceDialog;
using edit_orvel::ui::QcfEditor;
namespace df = edit_orvel::ui::document_find;

namespace {

// One editor and the request the find window would send; each call reports its status
// line as the window would show it.
struct Fixture {
    QcfEditor a;
    // The request outlives each call. Options set on it stay in force when find() later changes
    // only the texts.
    df::FindRequest request;
    QString last_status;

    explicit Fixture(const QString& text) { a.setPlainText(text); }
    // Stores the texts without searching. Leaving out the second argument resets the replacement
    // to empty, so nothing carries over from an earlier call.
    void find(const QString& what, const QString& with = {})
    {
        request.find_text = what;
        request.replacement = with;
    }
    bool find_next(bool backward = false)
    {
        const df::FindOutcome outcome = df::find_next(a, request, backward);
        last_status = outcome.status;
        return outcome.found;
    }
    void replace_one() { last_status = df::replace_one(a, request).status; }
    void replace_all(bool in_selection = false) { last_status = df::replace_all(a, request, in_selection).status; }
    QString status() const { return last_status; }
    QString selected() const { return a.textCursor().selectedText(); }
    // selectionStart() is the lower end whichever way the selection was made, so forward and
    // backward searches can be checked alike.
    int selection_start() const { return a.textCursor().selectionStart(); }
};

TEST(FindReplace, FindNextWrapsAroundTheEndAndFindPreviousAroundTheStart)
{
    // The matches start at 0, 9 and 18. The calls below visit 0, 9, 18, wrap to 0, and step
    // backward over the start to 18.
    Fixture f(QStringLiteral("Biso one\nbiso two\nBISO three"));
    f.find("biso");
    ASSERT_TRUE(f.find_next());
    EXPECT_EQ(f.selection_start(), 0);
    f.find_next();
    f.find_next();
    EXPECT_EQ(f.selected(), "BISO");
    ASSERT_TRUE(f.find_next()); // from the last match to the first
    EXPECT_EQ(f.selection_start(), 0);
    ASSERT_TRUE(f.find_next(true)); // and back to the last
    EXPECT_EQ(f.selected(), "BISO");
    // Wrapping counts as an ordinary success and leaves no message.
    EXPECT_TRUE(f.status().isEmpty());

    f.request.options.match_case = true;
    // The search goes on from the match at 18. With case respected, the only match is the one at
    // 9, so it has to wrap to reach it.
    ASSERT_TRUE(f.find_next());
    EXPECT_EQ(f.selected(), "biso");
}

TEST(FindReplace, NoMatchReportsAndLeavesTheCaretAtTheEdge)
{
    Fixture f(QStringLiteral("abc\ndef"));
    QTextCursor c = f.a.textCursor();
    // Position 5 lies inside "def", away from both ends, so the moves to 0 and then to 7, the
    // text's length, can both be seen.
    c.setPosition(5);
    f.a.setTextCursor(c);
    f.find("zzz");
    EXPECT_FALSE(f.find_next());
    EXPECT_EQ(f.status(), "Phrase not found.");
    EXPECT_EQ(f.a.textCursor().position(), 0);
    EXPECT_FALSE(f.find_next(true));
    EXPECT_EQ(f.a.textCursor().position(), 7);
}

TEST(FindReplace, ReplaceTouchesOnlyAMatchingSelection)
{
    Fixture f(QStringLiteral("x1 y x2"));
    // The two matches are at 0 and 5, and the selection made below covers position 3 to 4 between
    // them.
    f.find("x", "Z");
    QTextCursor c = f.a.textCursor();
    c.setPosition(3);
    c.setPosition(4, QTextCursor::KeepAnchor); // "y", no match
    f.a.setTextCursor(c);
    f.replace_one();
    EXPECT_EQ(f.a.toPlainText(), "x1 y x2");
    EXPECT_EQ(f.selection_start(), 5); // the next match is only selected
    // The selection is now a match, so it is replaced. The search then runs on from behind the
    // inserted "Z", finds nothing up to the end and wraps to the "x" at 0.
    f.replace_one();
    EXPECT_EQ(f.a.toPlainText(), "x1 y Z2");
    EXPECT_EQ(f.selected(), "x"); // and the one after it, wrapping
}

TEST(FindReplace, RegularExpressionsFollowTheCaseOption)
{
    Fixture f(QStringLiteral("ATOM Fe1\natom O2"));
    f.request.options.regular_expression = true;
    // Case is ignored unless match_case is set, for patterns too, so the lower-case pattern finds
    // "ATOM Fe1" first.
    f.find("atom\\s+\\w+", "X");
    ASSERT_TRUE(f.find_next());
    EXPECT_EQ(f.selected(), "ATOM Fe1");
    f.replace_one();
    EXPECT_EQ(f.a.toPlainText(), "X\natom O2");

    // The unclosed group makes the pattern invalid. The find reports that, and Replace All must
    // leave the text alone and not fall back to a literal search.
    f.find("atom(", "X");
    EXPECT_FALSE(f.find_next());
    EXPECT_TRUE(f.status().startsWith("Invalid regular expression: "));
    f.replace_all();
    EXPECT_EQ(f.a.toPlainText(), "X\natom O2");
}

TEST(FindReplace, ReplaceAllIsOneUndoStepAndNeverSearchesInsertedText)
{
    Fixture f(QStringLiteral("ab ab\nab"));
    // The replacement contains the searched text. A search that resumed inside what it had just
    // inserted would find "ab" again each time and never finish.
    f.find("ab", "abab");
    f.replace_all();
    EXPECT_EQ(f.a.toPlainText(), "abab abab\nabab");
    EXPECT_EQ(f.status(), "3 replacements made.");
    f.a.undo();
    EXPECT_EQ(f.a.toPlainText(), "ab ab\nab");
    f.find("zz", "y");
    f.replace_all();
    EXPECT_EQ(f.status(), "0 replacements made.");
    // After the undo only the first "ab" is followed by a space; the second meets a line break and
    // the third the end. That gives a count of one and the singular wording.
    f.find("ab ", "");
    f.replace_all();
    EXPECT_EQ(f.status(), "1 replacement made.");
}

TEST(FindReplace, ReplacingATextByItselfMarksNothingAndLeavesNoUndoStep)
{
    // The flag for a changed document is derived from text and after, so a row needs no separate
    // field for it.
    struct Case {
        const char* name;
        QString text, find, with;
        bool regular_expression;
        QString status, after;
    };
    const Case cases[] = {
        {"every match the same", "ab ab\nab", "ab", "ab", false, "Nothing to change", "ab ab\nab"},
        {"an empty match by nothing", "ab", "x*", "", true, "Nothing to change", "ab"},
        // Without Match case "AB" is a match too, and only it changes.
        {"one match differs in case", "AB ab", "ab", "ab", false, "1 replacement made.", "ab ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.text);
        f.a.document()->setModified(false);
        // The number of steps is taken after the text is set, so the check compares against this
        // baseline and does not assume it is zero.
        const int steps = f.a.document()->availableUndoSteps();
        f.request.options.regular_expression = c.regular_expression;
        f.find(c.find, c.with);
        f.replace_all();
        EXPECT_EQ(f.status(), c.status);
        EXPECT_EQ(f.a.toPlainText(), c.after);
        const bool changed = c.after != c.text;
        EXPECT_EQ(f.a.document()->isModified(), changed);
        if (changed) {
            f.a.undo(); // one step takes the whole replacement back
            EXPECT_EQ(f.a.toPlainText(), c.text);
        } else {
            EXPECT_EQ(f.a.document()->availableUndoSteps(), steps);
        }
    }

    // Replace on a selected match that already reads as its replacement moves on only.
    Fixture f(QStringLiteral("ab ab"));
    f.a.document()->setModified(false);
    f.find("ab", "ab");
    ASSERT_TRUE(f.find_next());
    f.replace_one();
    EXPECT_FALSE(f.a.document()->isModified());
    // The second "ab" starts at 3: the call moved the selection on although it replaced nothing.
    EXPECT_EQ(f.selection_start(), 3);
}

TEST(FindReplace, AnEmptyMatchAdvancesAndEnds)
{
    Fixture f(QStringLiteral("ab"));
    f.request.options.regular_expression = true;
    // The pattern matches the empty text at 0, 1 and 2. After an empty match the search has to
    // step over a character, or it would find the same place for ever.
    f.find("x*", "-");
    f.replace_all();
    EXPECT_EQ(f.a.toPlainText(), "-a-b-");
    EXPECT_EQ(f.status(), "3 replacements made.");
}

TEST(FindReplace, ReplaceInSelectionStopsAtTheSelectionsEnd)
{
    Fixture f(QStringLiteral("a a a a"));
    f.find("a", "bbb");
    // Nothing is selected yet. The call must say so and not widen to the whole document.
    f.replace_all(true);
    EXPECT_EQ(f.status(), "Nothing selected.");
    QTextCursor c = f.a.textCursor();
    c.setPosition(0);
    // The range must keep pace with the growing text. Once the first "a" has become "bbb", the
    // second stands at 4, past the old end at 3, yet it still belongs to the selection.
    c.setPosition(3, QTextCursor::KeepAnchor); // "a a"
    f.a.setTextCursor(c);
    f.replace_all(true);
    EXPECT_EQ(f.a.toPlainText(), "bbb bbb a a");
    EXPECT_EQ(f.status(), "2 replacements made.");
}

TEST(FindReplace, WholeWordSkipsPartsOfWords)
{
    // The "cell" at 0 runs on into an "s" and is skipped; the separate word starts at 6.
    Fixture f(QStringLiteral("cells cell"));
    f.request.options.whole_word = true;
    f.find("cell");
    ASSERT_TRUE(f.find_next());
    EXPECT_EQ(f.selection_start(), 6);
}

TEST(FindReplaceDialog, ReportsWhatIsAskedWithTheOptionsAndNeverSearchesItself)
{
    FindReplaceDialog dialog;
    // The spies are attached before any click, since a QSignalSpy records only what is emitted
    // after its creation.
    QSignalSpy finds(&dialog, &FindReplaceDialog::find_requested);
    QSignalSpy replaces(&dialog, &FindReplaceDialog::replace_requested);
    QSignalSpy replace_alls(&dialog, &FindReplaceDialog::replace_all_requested);
    dialog.find_edit->setText(QStringLiteral("Biso"));
    dialog.replace_edit->setText(QStringLiteral("B"));
    dialog.match_case_box->setChecked(true);
    dialog.regex_box->setChecked(true);
    // No button has been pressed yet: the request is put together from the widgets as they stand.
    const df::FindRequest request = dialog.request();
    EXPECT_EQ(request.find_text, QStringLiteral("Biso"));
    EXPECT_EQ(request.replacement, QStringLiteral("B"));
    EXPECT_TRUE(request.options.match_case);
    EXPECT_FALSE(request.options.whole_word);
    EXPECT_TRUE(request.options.regular_expression);

    dialog.find_next_button->click();
    dialog.find_previous_button->click();
    // Return in the find field acts as Find Next, so the third signal carries false for backward,
    // like the first.
    QTest::keyClick(dialog.find_edit, Qt::Key_Return);
    dialog.replace_button->click();
    dialog.replace_all_button->click();
    dialog.replace_in_selection_button->click();
    ASSERT_EQ(finds.size(), 3);
    EXPECT_EQ(finds[0].at(0).toBool(), false);
    EXPECT_EQ(finds[1].at(0).toBool(), true);
    EXPECT_EQ(finds[2].at(0).toBool(), false);
    EXPECT_EQ(replaces.size(), 1);
    ASSERT_EQ(replace_alls.size(), 2);
    // The argument tells the two buttons apart: false for the whole document, true for the
    // selection.
    EXPECT_EQ(replace_alls[0].at(0).toBool(), false);
    EXPECT_EQ(replace_alls[1].at(0).toBool(), true);
}

TEST(FindReplaceDialog, EditingTheFindTextOrAnOptionClearsTheStatus)
{
    FindReplaceDialog dialog;
    dialog.report(QStringLiteral("Phrase not found."));
    QTest::keyClicks(dialog.find_edit, "a");
    EXPECT_TRUE(dialog.status().isEmpty());
    dialog.report(QStringLiteral("Phrase not found."));
    // A check box signals only a change of state, so this relies on the box starting out unticked.
    dialog.whole_word_box->setChecked(true);
    EXPECT_TRUE(dialog.status().isEmpty());
}

TEST(FindReplaceDialog, ReopensWhereItWasClosed)
{
    FindReplaceDialog dialog;
    dialog.present();
    dialog.move(dialog.pos() + QPoint(37, 23));
    // The position is read back after the move and not computed, so the comparison uses what the
    // dialog itself reports.
    const QPoint placed = dialog.pos();
    dialog.close_button->click();
    ASSERT_FALSE(dialog.isVisible());
    dialog.move(0, 0); // as a window manager may do with a window shown anew
    dialog.present();
    EXPECT_TRUE(dialog.isVisible());
    // present() has to restore the position held at closing, overriding the move made while the
    // dialog was hidden.
    EXPECT_EQ(dialog.pos(), placed);
}

} // namespace

} // namespace test_find_replace
