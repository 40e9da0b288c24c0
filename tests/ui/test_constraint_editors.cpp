// The write-through editors of linear restraints, box limits and linked parameters, driven through their forms.
#include "ui/main_window.h"

#include "core/box_limits.h"
#include "core/links.h"
#include "core/restraints.h"
#include "core/text.h"
#include "ui/dialogs/box_limits_dialog.h"
#include "ui/dialogs/link_editor_dialog.h"
#include "ui/dialogs/restraints_dialog.h"
#include "ui/qcf_editor.h"
#include "ui/widgets/panel_kit.h"
#include "window_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace test_constraint_editors {

using namespace edit_orvel;
using namespace edit_orvel::ui;
namespace restraints = edit_orvel::core::restraints;
namespace box_limits = edit_orvel::core::box_limits;
namespace links = edit_orvel::core::links;

namespace {

// Opens the three constraint editors on copies of one fixture and works their fields, lists and
// buttons as a user would, then reads the result back from the editor's text through the core
// readers. The dialogs stay open beside the text and follow the active tab. A Save writes to the
// text at once, while the lists catch up with outside edits after a re-analysis, so tests call
// settle() between an edit or a tab switch and the checks that depend on it. The fixture's
// entries, line positions and parameter numbers are fixed points for the expected values.
QString ceria()
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/constraints/ceria.qcf"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

// The lists, fields and buttons are reached as public members of the dialogs. The helpers here
// send input to them or read them back, and hold no state between calls.
class ConstraintEditors : public test_support::WindowTest {
protected:
    // Tests that need two files pass different names, since the name decides the path, the tab and
    // the dialog's title.
    QcfEditor* open(const QString& text, const QString& name = QStringLiteral("ceria.qcf"))
    {
        QcfEditor* editor = window->open_path(file(name, text.toUtf8()));
        EXPECT_NE(editor, nullptr);
        return editor;
    }
    static QStringList lines_of(QcfEditor* editor) { return core::text::split_lines(editor->file_text()); }
    // Waits for the re-analysis after an edit and the reload it brings.
    void settle(QcfEditor* editor)
    {
        // Both conditions are needed: the analysis must match the present text and no further run
        // may be under way. A timeout ends this helper but not the test that called it.
        ASSERT_TRUE(wait_for([&] { return editor->analysis_is_current() && !editor->is_reanalysing(); }));
        // Lets queued events run, so the dialogs have taken in the new analysis before the caller
        // looks at them.
        QCoreApplication::processEvents();
    }
    // Replaces the editor's text as a user's edit would (one undo step), then settles.
    void edit_text(QcfEditor* editor, const QStringList& lines)
    {
        editor->replace_lines(lines);
        settle(editor);
    }
    // Sends key presses rather than setting the text, so the field reacts as it does to a user.
    // The old content is deleted first, which makes an empty text leave an empty field.
    static void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    // Replaces the selection with the rows that start with one of the prefixes. The separator
    // belongs in the prefix: "3 - " picks parameter 3, while a bare "3" would also pick 30. A
    // prefix without a match selects nothing and raises no failure.
    static void select_rows(QListView* view, const QStringList& prefixes)
    {
        view->clearSelection();
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QString text = view->model()->index(row, 0).data().toString();
            for (const QString& prefix : prefixes)
                if (text.startsWith(prefix))
                    view->selectionModel()->select(view->model()->index(row, 0), QItemSelectionModel::Select);
        }
    }
    static QStringList rows_of(const QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
};

// --- Linear restraints ---------------------------------------------------------------------

TEST(RestraintReading, ReadsEachParameterByTheLastPartOfItsDescription)
{
    // The part after the last slash is the reading, so 9 reads as Biso and 10 as x. 11 has an
    // empty description and is shown by its number.
    const QList<QPair<int, QString>> names{{9, QStringLiteral("Phase 1 - CeO2 / Biso")}, {10, QStringLiteral("Cell / x")}, {11, {}}};
    struct Case {
        const char* equation;
        const char* reading;
    } cases[] = {
        {"9 + 2*10 = 0.5(0.0001)", "Biso + 2\u00D7x = 0.5 \u00B1 0.0001"},
        {"-9 + 10 = 0(0.00001)", " - Biso + x = 0 \u00B1 1e-05"},
        {"11 - 0.5*9 = 1(0.01)", "11 - 0.5\u00D7Biso = 1 \u00B1 0.01"},
    };
    // A coefficient of 1 is left out and -1 becomes a bare minus, so "-9 + 10" starts with " -
    // Biso" and goes on with "+ x". The texts hold signs beyond ASCII, hence fromUtf8.
    for (const Case& c : cases)
        EXPECT_EQ(restraint_in_words(restraints::parse_equation(QString::fromUtf8(c.equation), QStringLiteral("R")), names),
                  QString::fromUtf8(c.reading))
            << c.equation;
}

TEST(RestraintReading, AddingANumberJoinsItWithAPlusOnlyAfterAnOperand)
{
    // The character before the caret, blanks skipped, decides what is inserted. After "9" it is a
    // number, so " + 10" goes in and the caret moves from 1 to 6. After "9 -" it is an operator,
    // so "10" goes in alone and the caret moves from 3 to 5. The caret ends right behind the new
    // number, also in the middle of a text.
    struct Case {
        const char* text;
        int caret;
        const char* result;
        int caret_after;
    } cases[] = {
        {"", 0, "10", 2},
        {"9", 1, "9 + 10", 6},
        {"9 + ", 4, "9 + 10", 6},
        {"9 -", 3, "9 -10", 5},
        {"2*", 2, "2*10", 4},
        {"9 + 2*5 =  ", 11, "9 + 2*5 =  10", 13},
        {"9 = 1", 1, "9 + 10 = 1", 6}, // in the middle, after a number
        {"   ", 3, "   10", 5},
    };
    for (const Case& c : cases) {
        const auto [text, caret] = insert_parameter(QString::fromLatin1(c.text), c.caret, 10);
        EXPECT_EQ(text, QString::fromLatin1(c.result)) << '"' << c.text << '"';
        EXPECT_EQ(caret, c.caret_after) << '"' << c.text << '"';
    }
}

TEST_F(ConstraintEditors, SavingTheHintsEquationWithoutANameWritesItNamedByItsFirstParameter)
{
    QcfEditor* editor = open(ceria());
    const QString before = editor->file_text();
    window->edit_restraints();
    RestraintsDialog* dialog = window->restraints_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Linear restraints - ceria.qcf"));
    // Starts an entry that is bound to no row, so the save adds to the fixture's single restraint
    // instead of replacing it.
    dialog->new_button->click();
    type(dialog->equation_field, QStringLiteral("9 + 2*10 = 0.5(0.0001)"));
    // Parameters 9 and 10 are not refined: a warning, not a refusal.
    EXPECT_TRUE(dialog->problems_line->text().startsWith(QStringLiteral("No refined parameter 9"))) << dialog->problems_line->text().toStdString();
    EXPECT_TRUE(dialog->reading_line->text().startsWith(QStringLiteral("Reads as:  ")));
    EXPECT_TRUE(dialog->preview->toPlainText().contains(QStringLiteral("P9")));
    ASSERT_TRUE(dialog->save_button->isEnabled());
    dialog->save_button->click();

    const QList<restraints::Restraint> written = restraints::read(lines_of(editor));
    ASSERT_EQ(written.size(), 2);
    // The name was left blank, so it is made from P and the first parameter of the equation, 9.
    // The form then shows the same name.
    EXPECT_EQ(written[1].identifier, QStringLiteral("P9"));
    EXPECT_EQ(dialog->name_field->text(), QStringLiteral("P9"));
    // The count declared in the file has to agree with the number of entries in the block, so one
    // save changes both.
    EXPECT_EQ(restraints::declared_count(lines_of(editor)), 2);
    EXPECT_EQ(status(), QStringLiteral("2 linear restraints in this file, and NLI set to match"));
    editor->undo();
    // A single undo takes back the entry and the count together.
    EXPECT_EQ(editor->file_text(), before);
    // The text is back at once, but the list follows after the re-analysis.
    settle(editor);
    EXPECT_EQ(dialog->entry_list->count(), 1); // the open editor follows the undo
}

TEST_F(ConstraintEditors, AnEquationThatCannotBeReadCannotBeSaved)
{
    QcfEditor* editor = open(ceria());
    window->edit_restraints();
    RestraintsDialog* dialog = window->restraints_dialog();
    // The plus has no operand after it, so there is no equation to put into words or to write.
    type(dialog->equation_field, QStringLiteral("9 + = 0.5"));
    EXPECT_FALSE(dialog->save_button->isEnabled());
    EXPECT_FALSE(dialog->problems_line->text().isEmpty());
    EXPECT_TRUE(dialog->reading_line->text().isEmpty());
    // The preview shows the block as the file has it.
    EXPECT_EQ(dialog->preview->toPlainText(), restraints::format_block(restraints::read(lines_of(editor))).join(QLatin1Char('\n')));
}

TEST_F(ConstraintEditors, DeletingTheOnlyRestraintRemovesTheBlock)
{
    QcfEditor* editor = open(ceria());
    window->edit_restraints();
    RestraintsDialog* dialog = window->restraints_dialog();
    dialog->entry_list->setCurrentRow(0);
    EXPECT_EQ(dialog->name_field->text(), QStringLiteral("P5"));
    dialog->delete_button->click();
    // With the last entry gone the block goes too, and the declared count drops to 0 in the same
    // step.
    EXPECT_TRUE(restraints::read(lines_of(editor)).isEmpty());
    EXPECT_EQ(restraints::declared_count(lines_of(editor)), 0);
    EXPECT_EQ(status(), QStringLiteral("0 linear restraints in this file, and NLI set to match"));
    EXPECT_EQ(dialog->entry_list->count(), 0);
    // Nothing is left to select, so there is nothing Delete could act on.
    EXPECT_FALSE(dialog->delete_button->isEnabled());
}

TEST_F(ConstraintEditors, TwoSavesInARowReplaceTheSameEntry)
{
    QcfEditor* editor = open(ceria());
    window->edit_restraints();
    RestraintsDialog* dialog = window->restraints_dialog();
    dialog->entry_list->setCurrentRow(0);
    type(dialog->equation_field, QStringLiteral("5 + 6 = 0.8(0.001)"));
    dialog->save_button->click();
    settle(editor); // the re-analysis reloads the list without a current row
    // With no current row, the form itself must remember which entry it was loaded from.
    EXPECT_EQ(dialog->entry_list->currentRow(), -1);
    type(dialog->equation_field, QStringLiteral("5 + 6 = 0.9(0.001)"));
    dialog->save_button->click();
    const QList<restraints::Restraint> written = restraints::read(lines_of(editor));
    // A second save that went by the list's current row would have found none and added an entry,
    // giving two.
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].identifier, QStringLiteral("P5"));
    EXPECT_DOUBLE_EQ(written[0].value, 0.9);
}

TEST_F(ConstraintEditors, ASaveNeverReplacesAnEntryOtherThanTheOneTheFormWasLoadedFrom)
{
    QcfEditor* editor = open(ceria());
    window->edit_restraints();
    RestraintsDialog* dialog = window->restraints_dialog();
    dialog->entry_list->setCurrentRow(0); // P5
    // Meanwhile a restraint is written in front of it by hand.
    QList<restraints::Restraint> by_hand = restraints::read(lines_of(editor));
    // Moves P5 from index 0 to index 1. A save that trusted the index from loading would overwrite
    // HAND.
    by_hand.prepend(restraints::parse_equation(QStringLiteral("1 - 2 = 0(0.01)"), QStringLiteral("HAND")));
    edit_text(editor, restraints::write(lines_of(editor), by_hand));
    ASSERT_EQ(dialog->entry_list->count(), 2);
    type(dialog->equation_field, QStringLiteral("5 + 6 = 0.9(0.001)"));
    dialog->save_button->click();
    const QList<restraints::Restraint> written = restraints::read(lines_of(editor));
    ASSERT_EQ(written.size(), 2);
    // The restraint written by hand is unchanged, and the edit has landed on P5 at its new place.
    EXPECT_EQ(written[0], by_hand[0]);
    EXPECT_EQ(written[1].identifier, QStringLiteral("P5"));
    EXPECT_DOUBLE_EQ(written[1].value, 0.9);
}

// The window follows the active tab; a form filled in for one file is kept for that file
// and never written into another, where its parameter numbers name other parameters.
TEST_F(ConstraintEditors, AFormFilledInForOneFileIsKeptForItAndNeverWrittenIntoAnother)
{
    QcfEditor* first = open(ceria(), QStringLiteral("a.qcf"));
    window->edit_restraints();
    RestraintsDialog* dialog = window->restraints_dialog();
    dialog->entry_list->setCurrentRow(0);
    type(dialog->equation_field, QStringLiteral("5 + 6 = 0.9(0.001)"));
    // Taken after typing: what is in the form does not reach the text before Save.
    const QString first_text = first->file_text();
    const QString loaded_name = dialog->name_field->text();

    QcfEditor* second = open(ceria(), QStringLiteral("b.qcf"));
    settle(second);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Linear restraints - b.qcf"));
    EXPECT_TRUE(dialog->equation_field->text().isEmpty());
    EXPECT_TRUE(dialog->name_field->text().isEmpty());
    // The emptied form is bound to no entry of b.qcf, although that file has a restraint at the
    // same index.
    EXPECT_EQ(dialog->current_index(), std::nullopt);
    EXPECT_TRUE(dialog->problems_line->text().startsWith(
        QStringLiteral("The form you were filling in for a.qcf is kept for it: it comes back when a.qcf is the active tab again.")))
        << dialog->problems_line->text().toStdString();
    EXPECT_FALSE(dialog->save_button->isEnabled());
    // Clicking a disabled button does nothing in Qt, so b.qcf must keep its text.
    dialog->save_button->click();
    EXPECT_EQ(second->file_text(), ceria());

    // Back on the first file, its form is there again, bound to the entry it was loaded from.
    window->tabs->setCurrentWidget(first);
    settle(first);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Linear restraints - a.qcf"));
    EXPECT_EQ(dialog->equation_field->text(), QStringLiteral("5 + 6 = 0.9(0.001)"));
    EXPECT_EQ(dialog->name_field->text(), loaded_name);
    EXPECT_EQ(dialog->current_index(), 0);
    dialog->save_button->click();
    const QList<restraints::Restraint> written = restraints::read(lines_of(first));
    // Still one restraint: the restored form replaced the entry it came from and did not add a
    // second.
    ASSERT_EQ(written.size(), 1);
    EXPECT_NE(first->file_text(), first_text);
    EXPECT_DOUBLE_EQ(written[0].value, 0.9);
    EXPECT_EQ(second->file_text(), ceria());
}

TEST_F(ConstraintEditors, ABoxLimitFilledInForOneFileIsNotSavedOntoAParameterOfAnother)
{
    QcfEditor* first = open(ceria(), QStringLiteral("a.qcf"));
    window->edit_box_limits();
    BoxLimitsDialog* dialog = window->box_limits_dialog();
    // A new limit typed for the first file, on its parameter 9.
    dialog->new_button->click();
    type(dialog->number_field, QStringLiteral("9"));
    // This value is kept apart from the fields of the other file, as the return to 0.0 and later
    // to 0.5 shows.
    dialog->high_box->setValue(0.5);

    QcfEditor* second = open(ceria(), QStringLiteral("b.qcf"));
    settle(second);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Box limits - b.qcf"));
    EXPECT_TRUE(dialog->number_field->text().isEmpty());
    EXPECT_DOUBLE_EQ(dialog->high_box->value(), 0.0);
    EXPECT_TRUE(dialog->problems_line->text().startsWith(QStringLiteral("The form you were filling in for a.qcf is kept for it")));
    dialog->save_button->click();
    EXPECT_EQ(second->file_text(), ceria());

    // A Save that comes before the window heard of the switch writes nothing either.
    window->tabs->setCurrentWidget(first);
    settle(first);
    EXPECT_EQ(dialog->number_field->text(), QStringLiteral("9"));
    EXPECT_DOUBLE_EQ(dialog->high_box->value(), 0.5);
    window->tabs->setCurrentWidget(second);
    // There is no settle() between the switch and this click, so the form may still hold the
    // values for a.qcf. The save has to notice by itself that another tab is active.
    dialog->save_button->click();
    EXPECT_EQ(second->file_text(), ceria());
    EXPECT_EQ(first->file_text(), ceria());
    // By now the dialog has caught up with the switch and names the active file.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Box limits - b.qcf"));

    window->tabs->setCurrentWidget(first);
    settle(first);
    dialog->save_button->click();
    const QList<box_limits::BoxLimit> written = box_limits::read(lines_of(first));
    // The fixture has two limits. The new one comes last, at index 2.
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[2].number, 9);
    EXPECT_DOUBLE_EQ(written[2].high, 0.5);
    EXPECT_EQ(second->file_text(), ceria());
}

TEST_F(ConstraintEditors, TypingInTheTextReloadsTheListsAndKeepsTheForm)
{
    QcfEditor* editor = open(ceria());
    window->edit_restraints();
    RestraintsDialog* dialog = window->restraints_dialog();
    type(dialog->equation_field, QStringLiteral("5 - 6 = 0"));
    // Writing an empty list removes the block from the text. The entry list must follow, while the
    // equation typed but not saved must stay.
    edit_text(editor, restraints::write(lines_of(editor), {}));
    EXPECT_EQ(dialog->entry_list->count(), 0);
    EXPECT_EQ(dialog->equation_field->text(), QStringLiteral("5 - 6 = 0"));
}

TEST_F(ConstraintEditors, OpenedFromAnotherFilesNodeTheEditorShowsThatFileBroughtToTheFront)
{
    QcfEditor* other = open(ceria(), QStringLiteral("other.qcf"));
    // This copy has no restraints, while the other file has one. The number of rows at the end
    // therefore tells which file the editor is showing.
    QcfEditor* active = open(core::text::join_lines(restraints::write(core::text::split_lines(ceria()), {})), QStringLiteral("active.qcf"));
    ASSERT_EQ(window->current_editor(), active);
    // The node names its file by document key, which is how the action finds a file that is not
    // the active one.
    TreeNodeData node = TreeNodeData::of(NodeRole::group, MainWindow::document_key(other), QStringLiteral("restraints"));
    window->on_tree_action(QStringLiteral("links.restraints"), node);
    // The editor follows the active file, and the node's file is now the one in front.
    EXPECT_EQ(window->current_editor(), other);
    RestraintsDialog* dialog = window->restraints_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Linear restraints - other.qcf"));
    EXPECT_EQ(dialog->entry_list->count(), int(restraints::read(core::text::split_lines(other->file_text())).size()));
}

TEST_F(ConstraintEditors, AddToEquationDropsThePickedNumberAtTheCaret)
{
    open(ceria());
    window->edit_restraints();
    RestraintsDialog* dialog = window->restraints_dialog();
    type(dialog->equation_field, QStringLiteral("5"));
    // A row in the picker is not the parameter's number, so it is looked up. A negative row would
    // mean that parameter 6 is not listed.
    const int row = dialog->picker_model->row_of(6);
    ASSERT_GE(row, 0);
    dialog->picker->setCurrentIndex(dialog->picker_model->index(row));
    dialog->add_button->click();
    // The caret stands behind the 5, an operand, so the number is joined with a plus.
    EXPECT_EQ(dialog->equation_field->text(), QStringLiteral("5 + 6"));
    EXPECT_EQ(dialog->selected_parameter(), 6);
}

// --- Box limits ----------------------------------------------------------------------------

TEST_F(ConstraintEditors, ABoxLimitNumberMustBeAPositiveWholeNumber)
{
    open(ceria());
    window->edit_box_limits();
    BoxLimitsDialog* dialog = window->box_limits_dialog();
    ASSERT_NE(dialog, nullptr);
    struct Case {
        const char* number;
        const char* problem;
        bool can_save;
    } cases[] = {
        {"", "", false},
        {"1.5", "The parameter number must be a whole number.", false},
        {"x", "The parameter number must be a whole number.", false},
        {"0", "Parameter numbers start at 1.", false},
        {"-3", "Parameter numbers start at 1.", false},
        {"99999999999", "The parameter number must be a whole number.", false},
    };
    // An empty field brings no message but still cannot be saved. 99999999999 is made of digits
    // only, yet it is beyond a 32-bit integer and gets the same message as 1.5 or x.
    for (const Case& c : cases) {
        type(dialog->number_field, QString::fromLatin1(c.number));
        EXPECT_EQ(dialog->problems_line->text(), QString::fromLatin1(c.problem)) << c.number;
        EXPECT_EQ(dialog->save_button->isEnabled(), c.can_save) << c.number;
    }
}

TEST_F(ConstraintEditors, SavingANewLimitAddsItWithANameAndSetsNre)
{
    QcfEditor* editor = open(ceria());
    const QString before = editor->file_text();
    window->edit_box_limits();
    BoxLimitsDialog* dialog = window->box_limits_dialog();
    // Chooses parameter 7 by its row. Use then fills in both the number and a suggested name.
    dialog->picker->setCurrentIndex(dialog->picker_model->index(dialog->picker_model->row_of(7)));
    dialog->use_button->click();
    EXPECT_EQ(dialog->number_field->text(), QStringLiteral("7"));
    // The suggestion is worked out from the text as it is before the save, so it is compared at
    // this point.
    EXPECT_EQ(dialog->name_field->text(), box_limits::suggested_name(7, lines_of(editor)));
    dialog->low_box->setValue(0.001);
    dialog->high_box->setValue(0.05);
    dialog->periodic_box->setChecked(true);
    ASSERT_TRUE(dialog->save_button->isEnabled());
    dialog->save_button->click();
    const QList<box_limits::BoxLimit> written = box_limits::read(lines_of(editor));
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[2].number, 7);
    EXPECT_TRUE(written[2].periodic);
    // Two limits in the fixture and one new one: the declared count must say 3 as well.
    EXPECT_EQ(box_limits::declared_count(lines_of(editor)), 3);
    EXPECT_EQ(status(), QStringLiteral("3 box limits in this file, and Nre set to match"));
    EXPECT_EQ(rows_of(dialog->entry_list).last(), box_limit_row(written[2]));
    editor->undo();
    // One undo removes the new limit and restores the count.
    EXPECT_EQ(editor->file_text(), before);
}

// The editor stays open while another program rewrites the file and the reload is answered
// Yes: its Save replaces the entry where it now stands in the reloaded text.
TEST_F(ConstraintEditors, ASaveAfterAnOutsideReloadReplacesTheEntryWhereItNowStands)
{
    const QString path = file(QStringLiteral("ceria.qcf"), ceria().toUtf8());
    QcfEditor* editor = window->open_path(path);
    window->edit_box_limits();
    BoxLimitsDialog* dialog = window->box_limits_dialog();
    dialog->entry_list->setCurrentRow(0);
    // Read before the file is rewritten, as the reference for the changed limit.
    const box_limits::BoxLimit loaded = box_limits::read(lines_of(editor)).first();

    QStringList rewritten = lines_of(editor);
    // Pushes every line after the first down by one, so a line position remembered by the form
    // would now be wrong.
    rewritten.insert(1, QStringLiteral("! checked by another program"));
    // The answer is queued before the file changes, because the question about reloading comes up
    // while the test is waiting.
    prompter->buttons.push_back(QMessageBox::Yes);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(core::text::join_lines(rewritten).toUtf8());
    // Closing flushes the text to disk, so the reload can read all of it.
    out.close();
    // Waits for the reloaded text itself. settle() alone could return before the change on disk
    // has been noticed.
    ASSERT_TRUE(wait_for([&] { return lines_of(editor) == rewritten; }));
    settle(editor);

    dialog->high_box->setValue(loaded.high + 1.0);
    dialog->save_button->click();
    const QStringList after = lines_of(editor);
    // The line added from outside is still there, so the save worked on the reloaded text and not
    // on an older copy.
    EXPECT_EQ(after[1], rewritten[1]);
    const QList<box_limits::BoxLimit> written = box_limits::read(after);
    ASSERT_EQ(written.size(), box_limits::read(rewritten).size());
    EXPECT_EQ(written[0].number, loaded.number);
    EXPECT_DOUBLE_EQ(written[0].high, loaded.high + 1.0);
    // The limits behind the changed one are exactly as the other program left them.
    EXPECT_EQ(written.mid(1), box_limits::read(rewritten).mid(1));
    editor->undo();
    // Undo goes back to the reloaded text, which shows that the save was one step on top of it.
    EXPECT_EQ(lines_of(editor), rewritten);
}

TEST_F(ConstraintEditors, SavingAChosenLimitPutsTheFormInItsPlace)
{
    QcfEditor* editor = open(ceria());
    window->edit_box_limits();
    BoxLimitsDialog* dialog = window->box_limits_dialog();
    dialog->entry_list->setCurrentRow(1);
    EXPECT_EQ(dialog->number_field->text(), QStringLiteral("8"));
    EXPECT_EQ(dialog->name_field->text(), QStringLiteral("a_CeO2"));
    dialog->high_box->setValue(5.6);
    dialog->save_button->click();
    const QList<box_limits::BoxLimit> written = box_limits::read(lines_of(editor));
    // The count stays at two because the chosen limit is replaced, and the first one keeps its
    // place.
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].number, 5);
    EXPECT_DOUBLE_EQ(written[1].high, 5.6);
    // Saving again unchanged writes nothing.
    editor->document()->clearUndoRedoStacks();
    dialog->save_button->click();
    EXPECT_FALSE(editor->document()->isUndoAvailable());
}

// --- Linked parameters ---------------------------------------------------------------------

TEST_F(ConstraintEditors, TyingTwoParametersGivesThemTheNextNumberInOneUndoStep)
{
    QcfEditor* editor = open(ceria());
    const QString before = editor->file_text();
    window->edit_links();
    LinkEditorDialog* dialog = window->link_editor_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Constrained parameters - ceria.qcf"));
    EXPECT_EQ(rows_of(dialog->group_list).size(), 1); // the cell's a, b and c
    // Parameters 3 and 5 have their codes on different lines, so tying them changes two places in
    // the text.
    select_rows(dialog->parameter_list, {QStringLiteral("3 - "), QStringLiteral("5 - ")});
    dialog->add_button->click();
    ASSERT_EQ(dialog->pending().size(), 2);
    ASSERT_TRUE(dialog->save_button->isEnabled());
    dialog->save_button->click();

    const QStringList lines = lines_of(editor);
    // A code is ten times the parameter number plus the multiplier: 10 * 9 + 1 = 91. Both members
    // get the same code, with 9 as the next number after the highest in use. The indices count
    // lines from 0.
    EXPECT_TRUE(lines[16].contains(QStringLiteral("91.00")));
    EXPECT_TRUE(lines[41].contains(QStringLiteral("91.00")));
    // The count is of distinct numbers, not the highest one. Two numbers give way to one, which
    // leaves 7 although 9 is in use.
    EXPECT_EQ(links::declared_parameter_count(lines), 7);
    EXPECT_EQ(status(), QStringLiteral("Constrained parameters updated"));
    EXPECT_TRUE(dialog->pending().isEmpty());
    const QStringList groups = rows_of(dialog->group_list);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_TRUE(groups[1].startsWith(QStringLiteral("#9: "))) << groups[1].toStdString();
    editor->undo();
    // Both codes and the count come back with one undo.
    EXPECT_EQ(editor->file_text(), before);
}

TEST_F(ConstraintEditors, TyingParametersPastTheLargestParameterNumberIsRefusedAndWritesNothing)
{
    // U refines the largest parameter a code can name, so no fresh number is left for a group.
    QString full = ceria();
    // Replacing a text that is not there would change nothing without a word, and the test would
    // then run on a file with free numbers.
    ASSERT_TRUE(full.contains(QStringLiteral("      71.000      0.000")));
    // 21474836470 is 10 * 2147483647 + 0: the largest 32-bit signed integer as the number, with a
    // multiplier of 0. The next number would be one higher and no longer fit.
    full.replace(QStringLiteral("      71.000      0.000"), QStringLiteral("  21474836470.00      0.000"));
    QcfEditor* editor = open(full);
    const QString before = editor->file_text();
    window->edit_links();
    LinkEditorDialog* dialog = window->link_editor_dialog();
    ASSERT_NE(dialog, nullptr);
    select_rows(dialog->parameter_list, {QStringLiteral("3 - "), QStringLiteral("5 - ")});
    dialog->add_button->click();
    ASSERT_EQ(dialog->pending().size(), 2);
    // The form finds no fault with the group. The refusal comes when Save looks for a free number.
    ASSERT_TRUE(dialog->save_button->isEnabled());
    dialog->save_button->click();
    EXPECT_EQ(dialog->problems_line->text(),
              QStringLiteral("no parameter number is left for a newly refined value: this file already uses 2147483647, the "
                             "largest a code can name - renumber the parameters first"));
    // The members stay in the form, so a refused save loses none of the user's choices.
    EXPECT_EQ(dialog->pending().size(), 2);
    EXPECT_EQ(editor->file_text(), before);
    // No undo step exists, so the text was not changed and then put back.
    EXPECT_FALSE(editor->document()->isUndoAvailable());
}

TEST_F(ConstraintEditors, DeletingAGroupGivesEachMemberANumberOfItsOwn)
{
    QcfEditor* editor = open(ceria());
    window->edit_links();
    LinkEditorDialog* dialog = window->link_editor_dialog();
    dialog->group_list->setCurrentRow(0);
    dialog->delete_button->click();
    const QStringList lines = lines_of(editor);
    // The three cell codes become 10 * 9 + 1, 10 * 10 + 1 and 10 * 11 + 1, so a, b and c refine as
    // parameters 9, 10 and 11.
    EXPECT_TRUE(lines[53].startsWith(QStringLiteral("   91.00000  101.00000  111.00000"))) << lines[53].toStdString();
    // One shared number goes and three come in, a net gain of two. The result is 10, although the
    // numbers now reach 11.
    EXPECT_EQ(links::declared_parameter_count(lines), 10);
    // A group needs a number shared by several codes, and no such number is left.
    EXPECT_EQ(dialog->group_list->count(), 0);
    EXPECT_FALSE(dialog->delete_button->isEnabled());
}

TEST_F(ConstraintEditors, AGroupLoadsWithTheMultipliersOfItsCodes)
{
    QStringList lines = core::text::split_lines(ceria());
    // -51 stands for parameter 5 with multiplier -1: the sign applies to the whole code, as in
    // -(10 * 5 + 1).
    lines[47].replace(QStringLiteral("21.00000"), QStringLiteral("-51.00000"));
    lines[50].replace(QStringLiteral("71.000"), QStringLiteral("50.000")); // multiplier 0 loads as 1
    open(core::text::join_lines(lines));
    window->edit_links();
    LinkEditorDialog* dialog = window->link_editor_dialog();
    // Finds the row by its group number, because the fixture's cell group is in the list too. No
    // match gives -1, which the next check catches.
    const int row = int(rows_of(dialog->group_list).indexOf(QRegularExpression(QStringLiteral("^#5: .*"))));
    ASSERT_GE(row, 0);
    dialog->group_list->setCurrentRow(row);
    QList<double> multipliers;
    for (const links::GroupMember& gm : dialog->pending())
        multipliers << gm.multiplier;
    // The members come in file order: the fixture's own code for parameter 5, then -51, then 50
    // with its 0 read as 1.
    EXPECT_EQ(multipliers, (QList<double>{1.0, -1.0, 1.0}));
    EXPECT_EQ(dialog->group_number(), 5);
}

TEST_F(ConstraintEditors, ProblemsOfTheGroupBeingEditedBlockSave)
{
    open(ceria());
    window->edit_links();
    LinkEditorDialog* dialog = window->link_editor_dialog();

    // A single parameter would be tied to nothing, so it can be gathered but not saved.
    select_rows(dialog->parameter_list, {QStringLiteral("3 - ")});
    dialog->add_button->click();
    EXPECT_EQ(dialog->problems_line->text(), QStringLiteral("A new group needs at least two parameters."));
    EXPECT_FALSE(dialog->save_button->isEnabled());

    // Row 3 is selected again although it is already a member, so this adds parameter 4 alone.
    select_rows(dialog->parameter_list, {QStringLiteral("3 - "), QStringLiteral("4 - ")});
    dialog->add_button->click();
    ASSERT_EQ(dialog->pending().size(), 2); // 3 is not added twice
    EXPECT_TRUE(dialog->save_button->isEnabled());
    struct Case {
        double multiplier;
        const char* problem_start;
    } cases[] = {
        {0.0, "A multiplier of 0 would refine nothing for "},
        // Written as 10 times the number plus 12, the code would read as another parameter.
        {12.0, "A multiplier of 10 or more would make "},
        {-10.0, "A multiplier of 10 or more would make "},
    };
    // For group number 9, a multiplier of 12 would give 90 + 12 = 102, which reads as parameter 10
    // with multiplier 2. With -10 the code would be -100, parameter 10 with multiplier 0.
    for (const Case& c : cases) {
        // The multiplier box works on the current row of the pending list, so the row is chosen
        // before the value is set.
        dialog->pending_list->setCurrentRow(1);
        dialog->multiplier_box->setValue(c.multiplier);
        EXPECT_TRUE(dialog->problems_line->text().startsWith(QString::fromLatin1(c.problem_start))) << c.multiplier;
        EXPECT_FALSE(dialog->save_button->isEnabled()) << c.multiplier;
    }

    dialog->group_list->setCurrentRow(0);
    // Takes out the first member until none is left. This is an existing group, so the message
    // points to Delete and does not ask for two parameters.
    while (!dialog->pending().isEmpty()) {
        dialog->pending_list->setCurrentRow(0);
        dialog->remove_button->click();
    }
    EXPECT_EQ(dialog->problems_line->text(), QStringLiteral("Removing every member deletes the group - use Delete instead of Save."));
    EXPECT_FALSE(dialog->save_button->isEnabled());
}

TEST_F(ConstraintEditors, AGroupWhoseCodesMovedUnderItIsNotWritten)
{
    QcfEditor* editor = open(ceria());
    window->edit_links();
    LinkEditorDialog* dialog = window->link_editor_dialog();
    dialog->group_list->setCurrentRow(0); // a, b and c on line 53
    dialog->pending_list->setCurrentRow(0);
    // Leaves two members, so the changed group is still one that may be saved.
    dialog->remove_button->click();
    // A line typed above the cell moves its codes down while the group is being edited.
    QStringList lines = lines_of(editor);
    lines.insert(30, QStringLiteral("! a note"));
    edit_text(editor, lines);
    const QString before = editor->file_text();
    // Save is still offered, because the members as such have no problem. The mismatch with the
    // text is found on the click.
    ASSERT_TRUE(dialog->save_button->isEnabled());
    dialog->save_button->click();
    EXPECT_EQ(editor->file_text(), before);
    EXPECT_FALSE(dialog->problems_line->text().isEmpty());
}

TEST_F(ConstraintEditors, AGroupReadInOneFileIsKeptForItAndNotWrittenIntoAnother)
{
    QcfEditor* first = open(ceria(), QStringLiteral("a.qcf"));
    window->edit_links();
    LinkEditorDialog* dialog = window->link_editor_dialog();
    dialog->group_list->setCurrentRow(0);
    const qsizetype members = dialog->pending().size();
    // One member is removed below, and at least two must remain for the later save to be allowed.
    ASSERT_GE(members, 3);
    dialog->pending_list->setCurrentRow(0);
    dialog->remove_button->click();
    QcfEditor* second = open(ceria(), QStringLiteral("b.qcf"));
    settle(second);
    EXPECT_TRUE(dialog->pending().isEmpty());
    EXPECT_TRUE(dialog->problems_line->text().startsWith(
        QStringLiteral("The group you were building in a.qcf is kept for it: it comes back when a.qcf is the active tab again.")))
        << dialog->problems_line->text().toStdString();
    dialog->save_button->click();
    EXPECT_EQ(second->file_text(), ceria());

    window->tabs->setCurrentWidget(first);
    settle(first);
    // One fewer than was loaded: the edited group came back, not a fresh reading of the file.
    ASSERT_EQ(dialog->pending().size(), members - 1);
    dialog->save_button->click();
    // The save reaches a.qcf once it is the active tab again, while b.qcf keeps its text
    // throughout.
    EXPECT_NE(first->file_text(), ceria());
    EXPECT_EQ(second->file_text(), ceria());
}

TEST_F(ConstraintEditors, TheQcfMenuOpensTheEditorsOnTheActiveTab)
{
    open(ceria());
    QMenu* menu = window->menus.value(QStringLiteral("QCF"));
    ASSERT_NE(menu, nullptr);
    // Compares titles without their shortcut marks. A title that is not in the menu triggers
    // nothing, which the check after each call then shows.
    const auto trigger = [menu](const char* title) {
        for (QAction* action : menu->actions())
            if (QString(action->text()).remove(QLatin1Char('&')) == QLatin1String(title))
                action->trigger();
    };
    trigger("Linear restraints...");
    ASSERT_NE(window->restraints_dialog(), nullptr);
    EXPECT_TRUE(window->restraints_dialog()->isVisible());
    EXPECT_EQ(window->restraints_dialog()->entry_list->count(), 1);
    trigger("Box limits...");
    ASSERT_NE(window->box_limits_dialog(), nullptr);
    EXPECT_TRUE(window->box_limits_dialog()->isVisible());
    EXPECT_EQ(window->box_limits_dialog()->entry_list->count(), 2);
    // Close hides an editor; the next call shows the same one again.
    RestraintsDialog* first = window->restraints_dialog();
    first->buttons->button(QDialogButtonBox::Close)->click();
    EXPECT_FALSE(first->isVisible());
    trigger("Linear restraints...");
    // The same object is shown again, so pointers to an editor stay usable after Close.
    EXPECT_EQ(window->restraints_dialog(), first);
    EXPECT_TRUE(first->isVisible());
}

// The lines an editor will write keep the file's columns: the kit's fixed-width font, in
// which a narrow and a wide letter take one advance.
TEST_F(ConstraintEditors, TheLinesThatWillBeWrittenShowInTheFixedWidthFont)
{
    open(ceria());
    window->edit_restraints();
    window->edit_box_limits();
    ASSERT_NE(window->restraints_dialog(), nullptr);
    ASSERT_NE(window->box_limits_dialog(), nullptr);
    for (const QPlainTextEdit* preview : {window->restraints_dialog()->preview, window->box_limits_dialog()->preview}) {
        EXPECT_EQ(preview->font(), panel::fixed_font());
        const QFontMetrics metrics(preview->font());
        // Equal fonts alone would not settle it, since the system may put another family in place
        // of the one asked for. The widths are measured on the font really in use.
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
            << QFontInfo(preview->font()).family().toStdString();
    }
}

TEST_F(ConstraintEditors, WithoutATabTheEditorsDoNotOpen)
{
    window->edit_restraints();
    window->edit_box_limits();
    window->edit_links();
    // An editor is created when it is first opened for a file. Without a tab the commands return
    // with none created, and callers of these accessors must expect null.
    EXPECT_EQ(window->restraints_dialog(), nullptr);
    EXPECT_EQ(window->box_limits_dialog(), nullptr);
    EXPECT_EQ(window->link_editor_dialog(), nullptr);
}

} // namespace

} // namespace test_constraint_editors
