// The Find and Replace window on real editors: wrapping, replacing, Replace All as one undo.
#include <gtest/gtest.h>

#include "ui/dialogs/find_replace_dialog.h"
#include "ui/qcf_editor.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using edit_orvel::ui::FindReplaceDialog;
using edit_orvel::ui::QcfEditor;

namespace {

struct Fixture {
    QcfEditor a;
    QcfEditor b;
    QcfEditor* current = &a;
    FindReplaceDialog dialog{nullptr, [this] { return current; }};

    explicit Fixture(const QString& text)
    {
        a.setPlainText(text);
        b.setPlainText(QStringLiteral("other tab"));
    }
    void find(const QString& what, const QString& with = {})
    {
        dialog.find_edit->setText(what);
        dialog.replace_edit->setText(with);
    }
    QString selected() const { return current->textCursor().selectedText(); }
    int selection_start() const { return current->textCursor().selectionStart(); }
};

TEST(FindReplace, FindNextWrapsAroundTheEndAndFindPreviousAroundTheStart)
{
    Fixture f(QStringLiteral("Biso one\nbiso two\nBISO three"));
    f.find("biso");
    ASSERT_TRUE(f.dialog.find_next());
    EXPECT_EQ(f.selection_start(), 0);
    f.dialog.find_next();
    f.dialog.find_next();
    EXPECT_EQ(f.selected(), "BISO");
    ASSERT_TRUE(f.dialog.find_next()); // from the last match to the first
    EXPECT_EQ(f.selection_start(), 0);
    ASSERT_TRUE(f.dialog.find_next(true)); // and back to the last
    EXPECT_EQ(f.selected(), "BISO");
    EXPECT_TRUE(f.dialog.status().isEmpty());

    f.dialog.match_case_box->setChecked(true);
    ASSERT_TRUE(f.dialog.find_next());
    EXPECT_EQ(f.selected(), "biso");
}

TEST(FindReplace, NoMatchReportsAndLeavesTheCaretAtTheEdge)
{
    Fixture f(QStringLiteral("abc\ndef"));
    QTextCursor c = f.a.textCursor();
    c.setPosition(5);
    f.a.setTextCursor(c);
    f.find("zzz");
    EXPECT_FALSE(f.dialog.find_next());
    EXPECT_EQ(f.dialog.status(), "Phrase not found.");
    EXPECT_EQ(f.a.textCursor().position(), 0);
    EXPECT_FALSE(f.dialog.find_next(true));
    EXPECT_EQ(f.a.textCursor().position(), 7);
    // Editing the find text clears the status.
    f.dialog.find_edit->clear();
    QTest::keyClicks(f.dialog.find_edit, "a");
    EXPECT_TRUE(f.dialog.status().isEmpty());
}

TEST(FindReplace, ReplaceTouchesOnlyAMatchingSelection)
{
    Fixture f(QStringLiteral("x1 y x2"));
    f.find("x", "Z");
    QTextCursor c = f.a.textCursor();
    c.setPosition(3);
    c.setPosition(4, QTextCursor::KeepAnchor); // "y", no match
    f.a.setTextCursor(c);
    f.dialog.replace_one();
    EXPECT_EQ(f.a.toPlainText(), "x1 y x2");
    EXPECT_EQ(f.selection_start(), 5); // the next match is only selected
    f.dialog.replace_one();
    EXPECT_EQ(f.a.toPlainText(), "x1 y Z2");
    EXPECT_EQ(f.selected(), "x"); // and the one after it, wrapping
}

TEST(FindReplace, RegularExpressionsFollowTheCaseOption)
{
    Fixture f(QStringLiteral("ATOM Fe1\natom O2"));
    f.dialog.regex_box->setChecked(true);
    f.find("atom\\s+\\w+", "X");
    ASSERT_TRUE(f.dialog.find_next());
    EXPECT_EQ(f.selected(), "ATOM Fe1");
    f.dialog.replace_one();
    EXPECT_EQ(f.a.toPlainText(), "X\natom O2");

    f.find("atom(", "X");
    EXPECT_FALSE(f.dialog.find_next());
    EXPECT_TRUE(f.dialog.status().startsWith("Invalid regular expression: "));
    f.dialog.replace_all();
    EXPECT_EQ(f.a.toPlainText(), "X\natom O2");
}

TEST(FindReplace, ReplaceAllIsOneUndoStepAndNeverSearchesInsertedText)
{
    Fixture f(QStringLiteral("ab ab\nab"));
    f.find("ab", "abab");
    f.dialog.replace_all();
    EXPECT_EQ(f.a.toPlainText(), "abab abab\nabab");
    EXPECT_EQ(f.dialog.status(), "3 replacements made.");
    f.a.undo();
    EXPECT_EQ(f.a.toPlainText(), "ab ab\nab");
    f.find("zz", "y");
    f.dialog.replace_all();
    EXPECT_EQ(f.dialog.status(), "0 replacements made.");
    f.find("ab ", "");
    f.dialog.replace_all();
    EXPECT_EQ(f.dialog.status(), "1 replacement made.");
}

TEST(FindReplace, AnEmptyMatchAdvancesAndEnds)
{
    Fixture f(QStringLiteral("ab"));
    f.dialog.regex_box->setChecked(true);
    f.find("x*", "-");
    f.dialog.replace_all();
    EXPECT_EQ(f.a.toPlainText(), "-a-b-");
    EXPECT_EQ(f.dialog.status(), "3 replacements made.");
}

TEST(FindReplace, ReplaceInSelectionStopsAtTheSelectionsEnd)
{
    Fixture f(QStringLiteral("a a a a"));
    f.find("a", "bbb");
    f.dialog.replace_all(true);
    EXPECT_EQ(f.dialog.status(), "Nothing selected.");
    QTextCursor c = f.a.textCursor();
    c.setPosition(0);
    c.setPosition(3, QTextCursor::KeepAnchor); // "a a"
    f.a.setTextCursor(c);
    f.dialog.replace_all(true);
    EXPECT_EQ(f.a.toPlainText(), "bbb bbb a a");
    EXPECT_EQ(f.dialog.status(), "2 replacements made.");
}

TEST(FindReplace, ButtonsActOnTheTabCurrentWhenPressed)
{
    Fixture f(QStringLiteral("first tab"));
    f.find("tab", "TAB");
    f.current = &f.b;
    f.dialog.replace_all_button->click();
    EXPECT_EQ(f.b.toPlainText(), "other TAB");
    EXPECT_EQ(f.a.toPlainText(), "first tab");
    f.current = nullptr;
    EXPECT_FALSE(f.dialog.find_next());
    f.dialog.replace_all();
}

TEST(FindReplace, WholeWordSkipsPartsOfWords)
{
    Fixture f(QStringLiteral("cells cell"));
    f.dialog.whole_word_box->setChecked(true);
    f.find("cell");
    ASSERT_TRUE(f.dialog.find_next());
    EXPECT_EQ(f.selection_start(), 6);
}

} // namespace
