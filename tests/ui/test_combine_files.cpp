// Combining open control files: one new multi-pattern file, or phases gathered into one target.
#include "ui/main_window.h"

#include "core/multipattern.h"
#include "core/text.h"
#include "ui/dialogs/combine_dialogs.h"
#include "ui/qcf_editor.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QStatusBar>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace test_combine_files {

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace {

// Drives the window's two combine commands on control files written from fixtures, and checks the
// tab, text and status message they leave. The commands run their picker as a modal dialog, so a
// test fills prompter->on_exec before it calls the command. That callback ticks rows, presses OK,
// notes what it saw in the test's locals and returns the dialog's result. The checks after the
// call then compare the outcome with text built by the core functions, and the source editors with
// the bytes they were opened from.
QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/multipattern/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Decodes and splits the way the tests split an editor's text, so line ends count the same on both
// sides of a comparison.
QStringList lines(const QByteArray& bytes)
{
    return core::text::split_lines(QString::fromUtf8(bytes));
}

class CombineFiles : public test_support::WindowTest {
protected:
    // The check is an EXPECT because a function that returns a value cannot use ASSERT. A failed
    // open therefore comes back to the test as null.
    QcfEditor* open(const char* name, const QByteArray& bytes)
    {
        QcfEditor* editor = window->open_path(file(QString::fromLatin1(name), bytes));
        EXPECT_NE(editor, nullptr) << name;
        return editor;
    }
    static void check(QListWidget* list, int row) { list->item(row)->setCheckState(Qt::Checked); }
    // Clicks the real button, so the dialog's own check of the selection runs first and may refuse
    // to close.
    static void press_ok(QDialog& dialog)
    {
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }
};

TEST_F(CombineFiles, CheckedFilesBecomeOnePatternEachInTabOrder)
{
    const QByteArray a = fixture("classic_cw.qcf");
    const QByteArray b = fixture("classic_two_phases.qcf");
    // This replaced text is all that sets c apart from a, so a result that took either of them
    // twice would not match.
    const QByteArray c = fixture("classic_cw.qcf").replace("Cerium dioxide", "Ceria again");
    QcfEditor* first = open("a.qcf", a);
    QcfEditor* second = open("b.qcf", b);
    QcfEditor* third = open("c.qcf", c);
    open("m.qcf", fixture("multi_three.qcf"));

    QStringList listed;
    bool multi_offered = true;
    QString multi_tooltip;
    prompter->on_exec = [&](QDialog& dialog) {
        // The cast to a reference throws if another kind of dialog is shown, so a wrong picker
        // cannot pass unnoticed.
        auto& picker = dynamic_cast<CombineMultiPatternDialog&>(dialog);
        for (int i = 0; i < picker.list->count(); ++i)
            listed << picker.list->item(i)->text();
        // Row 3 is m.qcf, the fourth file opened. It is listed but cannot be ticked, and its
        // tooltip gives the reason.
        multi_offered = picker.list->item(3)->flags() & Qt::ItemIsEnabled;
        multi_tooltip = picker.list->item(3)->toolTip();
        // Checked last first: the order of the result is the list's.
        check(picker.list, 2);
        check(picker.list, 0);
        check(picker.list, 1);
        press_ok(dialog);
        return dialog.result();
    };
    const int tabs_before = window->tabs->count();
    window->combine_into_multi_pattern();

    EXPECT_EQ(listed, (QStringList{"a.qcf", "b.qcf", "c.qcf", "m.qcf"}));
    EXPECT_FALSE(multi_offered);
    EXPECT_EQ(multi_tooltip, QStringLiteral("Already multi-pattern - combine its patterns individually for now."));
    ASSERT_EQ(window->tabs->count(), tabs_before + 1);
    QcfEditor* result = window->current_editor();
    ASSERT_NE(result, nullptr);
    // a is converted first, then pattern 1 of b and of c is copied in, each call working on the
    // previous result. The order of these calls is the order of patterns that the command must
    // give.
    QStringList expected = core::multipattern::to_multi_pattern(lines(a));
    expected = core::multipattern::copy_pattern_into(lines(b), 1, expected);
    expected = core::multipattern::copy_pattern_into(lines(c), 1, expected);
    EXPECT_EQ(core::text::split_lines(result->file_text()), expected);
    // Holds both for no path and for an empty one: the result belongs to no file yet.
    EXPECT_FALSE(result->path().has_value() && !result->path()->isEmpty());
    EXPECT_EQ(window->tabs->tabText(window->tabs->currentIndex()), QStringLiteral("untitled*"));
    // The combined text is the document's starting state, so Undo cannot empty the new tab.
    EXPECT_FALSE(result->document()->isUndoAvailable());
    EXPECT_EQ(status(), QStringLiteral("Combined 3 patterns into a new multi-pattern file"));
    EXPECT_EQ(first->file_text().toUtf8(), a);
    EXPECT_EQ(second->file_text().toUtf8(), b);
    EXPECT_EQ(third->file_text().toUtf8(), c);
}

TEST_F(CombineFiles, OneCheckedFileKeepsThePickerOpen)
{
    open("a.qcf", fixture("classic_cw.qcf"));
    open("b.qcf", fixture("classic_two_phases.qcf"));
    QString error;
    bool shown = false;
    // Neither Accepted (1) nor Rejected (0), so the check at the end also proves that the callback
    // ran.
    int result = -1;
    prompter->on_exec = [&](QDialog& dialog) {
        auto& picker = dynamic_cast<CombineMultiPatternDialog&>(dialog);
        check(picker.list, 1);
        press_ok(dialog);
        error = picker.error_label->text();
        // isHidden() reads the label's own state. isVisible() would be false whenever the dialog
        // around it is not on screen.
        shown = !picker.error_label->isHidden();
        result = dialog.result();
        EXPECT_FALSE(picker.result_document_keys());
        return int(QDialog::Rejected);
    };
    const int tabs_before = window->tabs->count();
    window->combine_into_multi_pattern();
    EXPECT_EQ(error, QStringLiteral("Pick at least 2 files to combine."));
    EXPECT_TRUE(shown);
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_EQ(window->tabs->count(), tabs_before);
}

// Too few files to combine: a message, and no picker at all.
TEST_F(CombineFiles, TooFewFilesOnlySaySo)
{
    int pickers = 0;
    prompter->on_exec = [&](QDialog&) {
        ++pickers;
        return int(QDialog::Rejected);
    };
    // Two files are open, but the multi-pattern one does not count, which leaves one.
    open("a.qcf", fixture("classic_cw.qcf"));
    open("m.qcf", fixture("multi_three.qcf"));
    window->combine_into_multi_pattern();
    EXPECT_EQ(status(), QStringLiteral("Open at least 2 single-pattern .qcf files to combine them"));

    // Closes m.qcf, the last file opened, so a.qcf stays as the one control file for either
    // command.
    window->close_tab(window->tabs->currentIndex());
    open("s.cif", "data_x\n_cell_length_a 5.4\n"); // not read as a control file: not counted
    window->combine_into_multi_pattern();
    EXPECT_EQ(status(), QStringLiteral("Open at least 2 single-pattern .qcf files to combine them"));
    window->combine_multiphase();
    EXPECT_EQ(status(), QStringLiteral("Open at least 2 .qcf files to combine phases between them"));
    // The Create menu's entries are these commands.
    QMenu* create = window->menus.value(QStringLiteral("Create"));
    ASSERT_NE(create, nullptr);
    for (QAction* action : create->actions()) {
        // Menu texts may carry an ampersand that marks the shortcut letter. It is taken out before
        // titles are compared.
        const QString title = QString(action->text()).remove(QLatin1Char('&'));
        if (title == QLatin1String("Combine into multi-pattern...")) {
            // The earlier calls left the same message, so it is cleared to show that the menu
            // entry itself brings it back.
            window->statusBar()->clearMessage();
            action->trigger();
            EXPECT_EQ(status(), QStringLiteral("Open at least 2 single-pattern .qcf files to combine them"));
        } else if (title == QLatin1String("Combine into multi-phase...")) {
            window->statusBar()->clearMessage();
            action->trigger();
            EXPECT_EQ(status(), QStringLiteral("Open at least 2 .qcf files to combine phases between them"));
        }
    }
    EXPECT_EQ(pickers, 0);
}

TEST_F(CombineFiles, ThePhasePickerOffersTheOtherFilesPhasesOnly)
{
    const QByteArray a = fixture("classic_cw.qcf");
    const QByteArray b = fixture("classic_two_phases.qcf");
    QcfEditor* first = open("a.qcf", a);
    QcfEditor* second = open("b.qcf", b);
    QStringList for_first;
    QStringList for_second;
    bool all_unchecked = true;
    QString error;
    std::optional<MultiPhaseSelection> chosen;
    prompter->on_exec = [&](QDialog& dialog) {
        auto& picker = dynamic_cast<CombineMultiPhaseDialog&>(dialog);
        for (int i = 0; i < picker.list->count(); ++i)
            for_first << picker.list->item(i)->text();
        // This tick is made for the first target and must not survive the change of target below.
        check(picker.list, 0);
        // Makes b.qcf the target, so the list changes from the two phases of b to the single phase
        // of a.
        picker.target_combo->setCurrentIndex(1);
        for (int i = 0; i < picker.list->count(); ++i) {
            for_second << picker.list->item(i)->text();
            all_unchecked = all_unchecked && picker.list->item(i)->checkState() == Qt::Unchecked;
        }
        // Nothing is ticked at this point, so OK is refused and the picker stays usable. The
        // second press, after a tick, is accepted.
        press_ok(dialog);
        error = picker.error_label->text();
        check(picker.list, 0);
        press_ok(dialog);
        chosen = picker.result_selection();
        return dialog.result();
    };
    window->combine_multiphase();
    ASSERT_EQ(for_first.size(), 2);
    EXPECT_TRUE(for_first[0].startsWith(QStringLiteral("b.qcf \u2014 "))) << for_first[0].toStdString();
    ASSERT_EQ(for_second.size(), 1);
    EXPECT_TRUE(for_second[0].startsWith(QStringLiteral("a.qcf \u2014 ")));
    EXPECT_TRUE(all_unchecked);
    EXPECT_EQ(error, QStringLiteral("Check at least 1 phase to add."));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->target, MainWindow::document_key(second));
    // Phases are numbered from 0 within their file, so the only phase of a.qcf is 0.
    EXPECT_EQ(chosen->phases, (QList<QPair<QString, int>>{{MainWindow::document_key(first), 0}}));
    // The closing message counts the copies that changed the target.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Added [01] phase\\(s\\) to b\\.qcf\\*?$")).match(status()).hasMatch())
        << status().toStdString();
    // The source file of a copied phase keeps its text.
    EXPECT_EQ(first->file_text().toUtf8(), a);
}

} // namespace

} // namespace test_combine_files
