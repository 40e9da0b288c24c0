// The window's one road for core edits: refusals shown, one undo step, the panels refreshed.
#include "window_fixture.h"

#include "core/errors.h"

#include <QTreeWidget>

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace {

const QByteArray TWO_PHASES = "COMM two phases\n"
                              "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     3.82\n"
                              "Corundum\n"
                              "!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1:     5.10\n"
                              "Silicon\n";

// Everything before the second phase's header, ending with a line feed.
QStringList without_second_phase(const QStringList& lines)
{
    qsizetype second = 0;
    while (second < lines.size() && !lines[second].contains(QStringLiteral("PHASE number:   2")))
        ++second;
    return lines.mid(0, second) << QString();
}

class CoreEdit : public test_support::WindowTest {
protected:
    QcfEditor* open_two_phases(const QString& name = QStringLiteral("two.qcf"))
    {
        QcfEditor* editor = window->open_path(file(name, TWO_PHASES));
        // Already unsaved, so that nothing but the edit itself can rebuild the tree.
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(QStringLiteral("\n"));
        return editor;
    }
    int phases_shown(const QcfEditor* editor) const
    {
        QTreeWidget* tree = window->structure_tree->tree;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* root = tree->topLevelItem(i);
            if (node_data(root).document != MainWindow::document_key(editor))
                continue;
            for (int k = 0; k < root->childCount(); ++k)
                if (node_data(root->child(k)).kind == QStringLiteral("phase"))
                    return root->child(k)->childCount();
            return 0;
        }
        return -1;
    }
};

TEST_F(CoreEdit, AppliesTheResultAsOneUndoStepAndRefreshesTheTree)
{
    QcfEditor* editor = open_two_phases();
    const QString before = editor->file_text();
    const int sections = phases_shown(editor);

    EXPECT_TRUE(window->apply_core_edit(QStringLiteral("Delete phase"), without_second_phase, QStringLiteral("Phase 2 deleted")));
    EXPECT_EQ(editor->file_text(), QStringLiteral("COMM two phases\n"
                                                  "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     3.82\n"
                                                  "Corundum\n"));
    EXPECT_EQ(status(), QStringLiteral("Phase 2 deleted"));
    EXPECT_EQ(phases_shown(editor), sections - 1);
    EXPECT_TRUE(prompter->messages.isEmpty());

    // One undo step: a single undo gives back the whole text as it was.
    editor->undo();
    EXPECT_EQ(editor->file_text(), before);
}

TEST_F(CoreEdit, ARefusalIsShownUnderTheCommandsTitleAndChangesNothing)
{
    QcfEditor* editor = open_two_phases();
    const QString before = editor->file_text();
    const int undo_steps = editor->document()->availableUndoSteps();
    struct Case {
        const char* name;
        std::function<QStringList(const QStringList&)> edit;
        QString message;
    };
    const Case cases[] = {
        {"out of range", [](const QStringList&) -> QStringList { throw core::OutOfRangeError(QStringLiteral("phase 3 does not exist")); },
         QStringLiteral("phase 3 does not exist")},
        {"invalid request",
         [](const QStringList&) -> QStringList { throw core::InvalidRequestError(QStringLiteral("the file has no cell row")); },
         QStringLiteral("the file has no cell row")},
    };
    for (const Case& c : cases) {
        prompter->messages.clear();
        EXPECT_FALSE(window->apply_core_edit(QStringLiteral("Edit cell"), c.edit, QStringLiteral("done"))) << c.name;
        ASSERT_EQ(prompter->messages.size(), 1) << c.name;
        EXPECT_EQ(prompter->messages.first().title, QStringLiteral("Edit cell")) << c.name;
        EXPECT_EQ(prompter->messages.first().text, c.message) << c.name;
        EXPECT_EQ(prompter->messages.first().icon, QMessageBox::Warning) << c.name;
        EXPECT_EQ(editor->file_text(), before) << c.name;
        EXPECT_EQ(editor->document()->availableUndoSteps(), undo_steps) << c.name;
        EXPECT_NE(status(), QStringLiteral("done")) << c.name;
    }
}

TEST_F(CoreEdit, AnEditThatChangesNothingAddsNoUndoStepAndSaysSo)
{
    QcfEditor* editor = open_two_phases();
    const int undo_steps = editor->document()->availableUndoSteps();
    EXPECT_FALSE(window->apply_core_edit(QStringLiteral("Fix codes"), [](const QStringList& lines) { return lines; },
                                         QStringLiteral("Codes fixed")));
    EXPECT_EQ(editor->document()->availableUndoSteps(), undo_steps);
    EXPECT_EQ(status(), QStringLiteral("Nothing to change"));
}

TEST_F(CoreEdit, AKeyedEditGoesToItsOwnTabNotTheCurrentOne)
{
    QcfEditor* target = open_two_phases(QStringLiteral("target.qcf"));
    QcfEditor* current = open_two_phases(QStringLiteral("current.qcf"));
    ASSERT_EQ(window->current_editor(), current);
    const QString current_before = current->file_text();

    EXPECT_TRUE(window->apply_core_edit_on(MainWindow::document_key(target), QStringLiteral("Delete phase"),
                                           without_second_phase));
    EXPECT_EQ(current->file_text(), current_before);
    EXPECT_FALSE(target->file_text().contains(QStringLiteral("Silicon")));

    // A key no tab has, and no tab at all: nothing happens and nothing is asked.
    EXPECT_FALSE(window->apply_core_edit_on(QStringLiteral("no such key"), QStringLiteral("Delete phase"), without_second_phase));
    forget_changes();
    while (window->tabs->count() > 0)
        ASSERT_TRUE(window->close_tab(0));
    EXPECT_FALSE(window->apply_core_edit(QStringLiteral("Delete phase"), without_second_phase));
    EXPECT_TRUE(prompter->messages.isEmpty());
}

} // namespace
