// The window's one road for core edits: refusals shown, one undo step, the panels refreshed.
#include "window_fixture.h"

#include "core/errors.h"
#include "ui/dialogs/commands_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QTest>
#include <QTreeWidget>
#include <functional>

namespace test_core_edit {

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

// An edit of a long file leaves its tree to be read on a pool thread: the tree shows the text
// before meanwhile, then the edited one; undone before that reading is in, it shows the text
// as undone.
TEST_F(CoreEdit, TheTreeOfALongFileEditedFollowsTheTextOnceItIsRead)
{
    QByteArray bytes = TWO_PHASES.left(TWO_PHASES.indexOf('\n') + 1);
    for (int i = 0; i <= StructureTree::READ_HERE_LINES; ++i)
        bytes += "! note " + QByteArray::number(i) + "\n";
    bytes += TWO_PHASES.mid(TWO_PHASES.indexOf('\n') + 1);
    QcfEditor* editor = window->open_path(file(QStringLiteral("long.qcf"), bytes));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return phases_shown(editor) == 2 && !window->structure_tree->reading_elsewhere(); }, 10000));

    EXPECT_TRUE(window->apply_core_edit(QStringLiteral("Delete phase"), without_second_phase, QStringLiteral("Phase 2 deleted")));
    EXPECT_TRUE(window->structure_tree->reading_elsewhere());
    EXPECT_EQ(phases_shown(editor), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return phases_shown(editor) == 1; }, 10000));

    EXPECT_TRUE(window->apply_core_edit(QStringLiteral("Delete phase"), [](const QStringList& lines) {
        return lines.mid(0, lines.size() - 3) << QString();
    }, QStringLiteral("Phase 1 deleted")));
    editor->undo();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !window->structure_tree->reading_elsewhere() && editor->analysis_is_current() && !editor->tree_pending();
    }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(phases_shown(editor), 1);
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

// --- The commands of every family on the one road --------------------------------------

QByteArray testdata(const QString& name)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

// Ceria with a background table, one phase with a closed command block, two box limits, one
// linear restraint and, O's Biso tied to Ce's, seven parameter numbers in use where the file
// declares eight.
QByteArray ceria_bytes()
{
    QByteArray bytes = testdata(QStringLiteral("constraints/ceria.qcf"));
    bytes.replace("                  0.00     0.00     0.00    61.00      0.00",
                  "                  0.00     0.00     0.00    51.00      0.00");
    return bytes;
}

using Command = std::function<void(test_support::TestWindow&, const QString& document_key)>;

class OneRoad : public test_support::WindowTest {
protected:
    // Opens the bytes beside a pattern file, so that the pattern dock shows, with the tree
    // read once; `unsaved` first makes the tab modified, so that nothing but the command
    // itself can touch the tree or the dock.
    QcfEditor* open(const QString& stem, const QByteArray& bytes, bool unsaved)
    {
        file(stem + QStringLiteral(".prf"), testdata(QStringLiteral("pattern_files/powder.prf")));
        editor = window->open_path(file(stem + QStringLiteral(".qcf"), bytes));
        if (!editor)
            return nullptr;
        key = MainWindow::document_key(editor);
        if (unsaved) {
            editor->moveCursor(QTextCursor::End);
            editor->insertPlainText(QStringLiteral("\n"));
        }
        // Analysed and announced, so that the window has rebuilt its tree from this very text;
        // an analysis applied but not yet announced would rebuild it later, in the command.
        EXPECT_TRUE(wait_for([this] { return editor->analysis_is_current() && !editor->is_reanalysing(); }, 30000));
        window->_refresh_tree();
        return editor;
    }
    bool dock_offered() const { return window->prf_dock->toggleViewAction()->isEnabled(); }
    int undo_steps() const { return editor->document()->availableUndoSteps(); }

    QcfEditor* editor = nullptr;
    QString key;
};

TEST_F(OneRoad, ACommandOfEveryFamilyIsOneUndoStepAndRefreshesTheTreeAndTheDock)
{
    struct Case {
        const char* name;
        Command run;
        QString message;
    };
    const Case cases[] = {
        {"pattern", [](auto& w, const QString& doc) { w.set_background_codes(doc, 1, QStringLiteral("background"), false); },
         QStringLiteral("Fixed 3 background codes for pattern 1")},
        {"phase", [](auto& w, const QString& doc) { w.fix_phase_codes(doc, 0); }, QStringLiteral("Fixed all codes in phase 1")},
        {"constraint", [](auto& w, const QString& doc) { w.remove_box_limit(doc, 58); },
         QStringLiteral("1 box limit in this file, and Nre set to match")},
        {"tree", [](auto& w, const QString& doc) { w.update_parameter_count(doc); },
         QStringLiteral("Number of refined parameters is now 7")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(QStringLiteral("ceria%1").arg(++n), ceria_bytes(), true));
        ASSERT_TRUE(dock_offered());
        ASSERT_EQ(window->structure_tree->documents_read(), 0);
        // Gone from disk, so that a dock refreshed after the edit has nothing left to show.
        ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("ceria%1.prf").arg(n))));
        const QString before = editor->file_text();

        c.run(*window, key);
        EXPECT_NE(editor->file_text(), before);
        EXPECT_EQ(status(), c.message);
        EXPECT_TRUE(prompter->messages.isEmpty());
        EXPECT_EQ(window->structure_tree->documents_read(), 1) << "the tree did not read the edited text";
        EXPECT_FALSE(dock_offered()) << "the pattern dock was not refreshed";

        // One step: one undo gives the text back exactly, the next takes the keystroke away.
        editor->undo();
        EXPECT_EQ(editor->file_text(), before);
        editor->undo();
        EXPECT_EQ(editor->file_text(), before.chopped(1));
    }
}

TEST_F(OneRoad, ARefusalIsShownOnceAndLeavesTheTextAndTheUndoStackAlone)
{
    // A command block that never closes cannot take new command lines.
    QByteArray unclosed = ceria_bytes();
    unclosed.replace("End_Commands\n", "");
    struct Case {
        const char* name;
        QByteArray bytes;
        Command run;
        QString box_title;      // the warning box of the seam, or
        QString status_prefix;  // the command's own status-bar refusal
    };
    const Case cases[] = {
        {"pattern, a name the file cannot hold", ceria_bytes(),
         [this](auto& w, const QString& doc) {
             prompter->chosen_files.push_back({dir.filePath(QStringLiteral("my data.dat"))});
             w.set_data_file_for(doc, 1);
         },
         QStringLiteral("Data file not changed"), {}},
        {"phase, a command block without its end", unclosed,
         [this](auto& w, const QString& doc) {
             // A group asked for, which only a block of the phase's own could hold.
             prompter->on_exec = [](QDialog& dialog) {
                 EXPECT_NE(dynamic_cast<CommandsDialog*>(&dialog), nullptr);
                 const QList<QComboBox*> groups = dialog.findChildren<QComboBox*>();
                 EXPECT_FALSE(groups.isEmpty());
                 if (!groups.isEmpty())
                     groups.first()->setCurrentText(QStringLiteral("VARY"));
                 return int(QDialog::Accepted);
             };
             w.edit_phase_commands(doc, 0, QStringLiteral("CeO2"));
         },
         QStringLiteral("Edit refinement commands"), {}},
        {"phase, the status line its command has", ceria_bytes(), [](auto& w, const QString& doc) { w.delete_phase(doc, 5); }, {},
         QStringLiteral("Could not delete phase: ")},
        {"pattern, the status line its command has", ceria_bytes(), [](auto& w, const QString& doc) { w.remove_experiment(doc, 1); },
         {}, QStringLiteral("Could not remove the experiment: ")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(QStringLiteral("refused%1").arg(++n), c.bytes, true));
        const QString before = editor->file_text();
        const int steps = undo_steps();
        prompter->messages.clear();

        c.run(*window, key);
        if (c.box_title.isEmpty()) {
            EXPECT_TRUE(prompter->messages.isEmpty());
            EXPECT_TRUE(status().startsWith(c.status_prefix)) << status().toStdString();
        } else {
            ASSERT_EQ(prompter->messages.size(), 1);
            EXPECT_EQ(prompter->messages.first().title, c.box_title);
            EXPECT_EQ(prompter->messages.first().icon, QMessageBox::Warning);
            EXPECT_FALSE(prompter->messages.first().text.isEmpty());
        }
        EXPECT_EQ(editor->file_text(), before);
        EXPECT_EQ(undo_steps(), steps);
        prompter->on_exec = nullptr;
    }
}

TEST_F(OneRoad, AnUnchangedResultMarksNothingAndSaysSo)
{
    const auto accept = [](QDialog&) { return int(QDialog::Accepted); };
    struct Case {
        const char* name;
        Command run;
        QString message;
    };
    const Case cases[] = {
        // OK on a dialog left as it opened.
        {"phase commands as they were",
         [&](auto& w, const QString& doc) {
             prompter->on_exec = accept;
             w.edit_phase_commands(doc, 0, QStringLiteral("CeO2"));
         },
         QStringLiteral("Nothing to change")},
        {"global commands as they were",
         [&](auto& w, const QString& doc) {
             prompter->on_exec = accept;
             w.edit_global_commands(doc, 1);
         },
         QStringLiteral("Nothing to change")},
        // The commands whose no-op has words of its own keep them.
        {"box limits already counted", [](auto& w, const QString& doc) { w.update_box_limits_count(doc); },
         QStringLiteral("2 box limits in this file, and Nre set to match")},
        {"numbering already tidy", [](auto& w, const QString& doc) { w.renumber_parameters(doc); },
         QStringLiteral("The parameter numbering is already tidy")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(QStringLiteral("same%1").arg(++n), testdata(QStringLiteral("constraints/ceria.qcf")), false));
        const QString before = editor->file_text();

        c.run(*window, key);
        EXPECT_EQ(status(), c.message);
        EXPECT_EQ(editor->file_text(), before);
        EXPECT_FALSE(editor->document()->isModified());
        EXPECT_FALSE(editor->document()->isUndoAvailable());
        EXPECT_TRUE(prompter->messages.isEmpty());
        prompter->on_exec = nullptr;
    }
}

} // namespace

} // namespace test_core_edit
