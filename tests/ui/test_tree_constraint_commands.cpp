// The constraint commands the structure tree offers: removing restraints and limits, counts, renumbering, links.
#include "ui/main_window.h"

#include "core/box_limits.h"
#include "core/links.h"
#include "core/restraints.h"
#include "core/text.h"
#include "ui/qcf_editor.h"
#include "window_fixture.h"

#include <QFile>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace test_tree_constraint_commands {

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace {

QString ceria()
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/constraints/ceria.qcf"));
    // EXPECT does not stop the caller: if the file cannot be opened, the failure is recorded and
    // the text comes back empty.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

// Ceria with parameter 5 on three lines: the background row (16), Ce's codes (41) and O's codes (43).
QString ceria_with_three_rows()
{
    // Lines are counted from zero here and in the tree nodes. The tens of a code give its
    // parameter, so changing 31.00 and 61.00 to 51.00 ties those rows to parameter 5. A replace
    // that finds nothing changes nothing, without an error.
    QStringList lines = core::text::split_lines(ceria());
    lines[16].replace(QStringLiteral("31.00"), QStringLiteral("51.00"));
    lines[43].replace(QStringLiteral("61.00"), QStringLiteral("51.00"));
    return core::text::join_lines(lines);
}

class TreeConstraintCommands : public test_support::WindowTest {
protected:
    // Opens the text through a file and remembers its document key. Call it before node(), which
    // puts that key into what it builds.
    QcfEditor* open(const QString& text, const QString& name = QStringLiteral("ceria.qcf"))
    {
        QcfEditor* editor = window->open_path(file(name, text.toUtf8()));
        EXPECT_NE(editor, nullptr);
        key = MainWindow::document_key(editor);
        return editor;
    }
    // Splits the text afresh on each call, so a list taken before a command stays as the picture
    // of the earlier state.
    QStringList lines_of(QcfEditor* editor) const { return core::text::split_lines(editor->file_text()); }
    // Builds the data that a tree entry hands to on_tree_action. The role is section for every
    // kind; kind, line and column are what the tests vary.
    TreeNodeData node(const char* kind, std::optional<int> line = std::nullopt, std::optional<int> column = std::nullopt) const
    {
        TreeNodeData n = TreeNodeData::of(NodeRole::section, key, QString::fromLatin1(kind));
        n.line = line;
        n.column = column;
        return n;
    }
    // Block numbers start at zero, like the line indexes used in these tests.
    int caret_line(QcfEditor* editor) const { return editor->textCursor().blockNumber(); }

    // The document last opened, or a value set by hand to stand for one that is not open.
    QString key;
};

TEST_F(TreeConstraintCommands, RemovingTheLastRestraintRemovesTheBlockInOneUndoStep)
{
    QcfEditor* editor = open(ceria());
    // Taken from the editor and not from ceria(), so the undo is compared with what the editor
    // itself returned before the command.
    const QString before = editor->file_text();
    window->on_tree_action(QStringLiteral("restraints.remove"), node("restraints", 62));
    EXPECT_TRUE(core::restraints::read(lines_of(editor)).isEmpty());
    EXPECT_FALSE(editor->file_text().contains(QStringLiteral("linear restraints")));
    EXPECT_EQ(core::restraints::declared_count(lines_of(editor)), 0);
    EXPECT_EQ(status(), QStringLiteral("0 linear restraints in this file, and NLI set to match"));
    editor->undo();
    // One undo must bring back both the block and the declared count, so the command has to make
    // them a single step.
    EXPECT_EQ(editor->file_text(), before);
}

TEST_F(TreeConstraintCommands, RemovingWhereNoRestraintStartsKeepsEveryRestraint)
{
    QcfEditor* editor = open(ceria());
    window->on_tree_action(QStringLiteral("restraints.remove"), node("restraints", 10));
    EXPECT_EQ(core::restraints::read(lines_of(editor)).size(), 1);
    EXPECT_EQ(status(), QStringLiteral("1 linear restraint in this file, and NLI set to match"));
}

TEST_F(TreeConstraintCommands, RemovingABoxLimitKeepsTheOtherAndSetsNre)
{
    QcfEditor* editor = open(ceria());
    window->on_tree_action(QStringLiteral("box_limits.remove"), node("box_limits", 58));
    const QList<core::box_limits::BoxLimit> left = core::box_limits::read(lines_of(editor));
    // Stops the test before left[0] is read if the list is not of the expected length.
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].number, 8);
    EXPECT_EQ(core::box_limits::declared_count(lines_of(editor)), 1);
    EXPECT_EQ(status(), QStringLiteral("1 box limit in this file, and Nre set to match"));
}

// Bringing a count in line: a count that disagrees is rewritten; one that already matches
// makes no edit, and the message still says what the file holds.
struct CountCase {
    const char* name;
    const char* key;
    // Applied to the lines before the file is opened, so the wrong count is part of the loaded
    // text and not an edit of its own.
    std::function<QStringList(const QStringList&)> spoil; // breaks the count, or leaves it
    // Reads the count back as the file declares it, or nothing where none is declared.
    std::function<std::optional<int>(const QStringList&)> declared;
    int expected;
    const char* message;
};

class CountCommands : public TreeConstraintCommands, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountCommands, SetTheDeclaredCountToWhatIsWritten)
{
    const CountCase& c = GetParam();
    QcfEditor* editor = open(core::text::join_lines(c.spoil(core::text::split_lines(ceria()))));
    // From here on an available undo can come only from the command under test.
    editor->document()->clearUndoRedoStacks();
    const QStringList before = lines_of(editor);
    // Worked out from the file and not from the case name: declared 3 against 1 restraint is
    // spoiled, while 1 against 1 is not.
    const bool spoiled = c.declared(before) != c.expected;
    window->on_tree_action(QString::fromLatin1(c.key), node("count"));
    EXPECT_EQ(c.declared(lines_of(editor)), c.expected);
    // A matching count must leave no undo step behind, not even one that changes nothing.
    EXPECT_EQ(editor->document()->isUndoAvailable(), spoiled);
    EXPECT_EQ(status(), QString::fromLatin1(c.message));
    // Only the count changed.
    int differing = 0;
    // value(i) gives an empty string past the end, so lines lost from the end of the file count as
    // differences unless they were empty.
    for (qsizetype i = 0; i < before.size(); ++i)
        differing += before[i] != lines_of(editor).value(i);
    EXPECT_EQ(differing, spoiled ? 1 : 0);
}

// Leaves the count as it is, for the cases where it already matches.
const auto keep = [](const QStringList& lines) { return lines; };

// The file holds 1 restraint, 2 box limits and 8 refined parameters. The spoiled counts of 3, 7
// and 5 differ from these, so each wrong case needs exactly one line rewritten.
INSTANTIATE_TEST_SUITE_P(
    TreeConstraintCommands, CountCommands,
    ::testing::Values(
        CountCase{"NliWrong", "restraints.update_count", [](const QStringList& l) { return core::restraints::set_count(l, 3); },
                  &core::restraints::declared_count, 1, "1 linear restraint in this file, and NLI set to match"},
        CountCase{"NliRight", "restraints.update_count", keep, &core::restraints::declared_count, 1,
                  "1 linear restraint in this file, and NLI set to match"},
        CountCase{"NreWrong", "box_limits.update_count", [](const QStringList& l) { return core::box_limits::set_count(l, 7); },
                  &core::box_limits::declared_count, 2, "2 box limits in this file, and Nre set to match"},
        CountCase{"NreRight", "box_limits.update_count", keep, &core::box_limits::declared_count, 2,
                  "2 box limits in this file, and Nre set to match"},
        CountCase{"ParametersWrong", "links.update_parameter_count",
                  [](const QStringList& l) { return core::links::set_declared_parameter_count(l, 5); },
                  &core::links::declared_parameter_count, 8, "Number of refined parameters is now 8"},
        CountCase{"ParametersRight", "links.update_parameter_count", keep, &core::links::declared_parameter_count, 8,
                  "Number of refined parameters is now 8"}),
    [](const ::testing::TestParamInfo<CountCase>& row) { return std::string(row.param.name); });

TEST_F(TreeConstraintCommands, RenumberingATidyFileMakesNoUndoStep)
{
    QcfEditor* editor = open(ceria());
    // Cleared so that the last check sees only a step made by the renumbering.
    editor->document()->clearUndoRedoStacks();
    window->on_tree_action(QStringLiteral("links.renumber_parameters"), node("parameter_count"));
    EXPECT_EQ(status(), QStringLiteral("The parameter numbering is already tidy"));
    EXPECT_FALSE(editor->document()->isUndoAvailable());
}

TEST_F(TreeConstraintCommands, RenumberingClosesAGapInOneStep)
{
    QStringList lines = core::text::split_lines(ceria());
    lines[50].replace(QStringLiteral("71.000"), QStringLiteral("91.000")); // 7 is unused, 8 and 9 are
    QcfEditor* editor = open(core::text::join_lines(lines));
    editor->document()->clearUndoRedoStacks();
    window->on_tree_action(QStringLiteral("links.renumber_parameters"), node("parameter_count"));
    EXPECT_EQ(status(), QStringLiteral("Parameters renumbered"));
    EXPECT_TRUE(lines_of(editor)[53].startsWith(QStringLiteral("   71.00000   71.00000   71.00000")));
    EXPECT_TRUE(lines_of(editor)[50].contains(QStringLiteral("81.000")));
    editor->undo();
    // Both lines return with a single undo, to the text with the gap that was opened.
    EXPECT_EQ(lines_of(editor), lines);
}

TEST_F(TreeConstraintCommands, GoToWalksTheGroupsRowsUpwardAndWraps)
{
    QcfEditor* editor = open(ceria_with_three_rows());
    // The leaf on line 41 while the caret is elsewhere: the row after 41.
    window->goto_line(key, 3);
    window->on_tree_action(QStringLiteral("links.goto"), node("links", 41, 3));
    // The tied rows are 16, 41 and 43. With the caret on none of them the walk starts from the
    // leaf's own row, so the next is 43.
    EXPECT_EQ(caret_line(editor), 43);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Parameter 5, tied here: "))) << status().toStdString();
    // Again from the same leaf: the walk goes on from where the caret was left.
    window->on_tree_action(QStringLiteral("links.goto"), node("links", 41, 3));
    // The node is the same as before, so only the caret, now on 43, can move the walk on. It was
    // on the last row, so it wraps to the first.
    EXPECT_EQ(caret_line(editor), 16);
    window->on_tree_action(QStringLiteral("links.goto"), node("links", 41, 3));
    // Three steps visit all three rows and end on the leaf's own.
    EXPECT_EQ(caret_line(editor), 41);
}

TEST_F(TreeConstraintCommands, GoToAndUnlinkRefuseWhatIsNotALinkAnyMore)
{
    QcfEditor* editor = open(ceria());
    const QString before = editor->file_text();
    // 51.00 on line 41 is alone in its group; token 2 of line 53 is a code of the group of three.
    for (const char* action : {"links.goto", "links.unlink"}) {
        window->on_tree_action(QString::fromLatin1(action), node("links", 41, 3));
        // A parameter used only once is no link, so both commands refuse it with the same message.
        EXPECT_EQ(status(), QStringLiteral("That parameter is not part of a link any more")) << action;
    }
    window->on_tree_action(QStringLiteral("links.goto"), node("links", 53, 1));
    EXPECT_EQ(status(), QStringLiteral("Every parameter tied to this one is on this same line"));
    EXPECT_EQ(editor->file_text(), before);
}

TEST_F(TreeConstraintCommands, BreakingOneOfTwoMembersLeavesNoGroup)
{
    QStringList lines = core::text::split_lines(ceria());
    lines[43].replace(QStringLiteral("61.00"), QStringLiteral("51.00"));
    QcfEditor* editor = open(core::text::join_lines(lines));
    // linked_only leaves out parameters with a single member, so the two groups are this pair and
    // the cell's three codes.
    ASSERT_EQ(core::links::find_link_groups(lines, {.linked_only = true}).size(), 2);
    window->on_tree_action(QStringLiteral("links.unlink"), node("links", 43, 3));
    const QList<core::links::LinkGroup> linked = core::links::find_link_groups(lines_of(editor), {.linked_only = true});
    ASSERT_EQ(linked.size(), 1); // only the cell's group of three is left
    EXPECT_EQ(linked[0].number, 8);
    // The member left behind keeps its code; the one that was unlinked must move to another
    // number.
    EXPECT_TRUE(lines_of(editor)[41].contains(QStringLiteral("51.00")));
    EXPECT_FALSE(lines_of(editor)[43].contains(QStringLiteral("51.00")));
    EXPECT_EQ(status(), QStringLiteral("Constrained parameters updated"));
    editor->undo();
    // The undo restores the tie in one step.
    EXPECT_EQ(lines_of(editor), lines);
}

TEST_F(TreeConstraintCommands, ACommandOnADocumentNoLongerOpenDoesNothing)
{
    QcfEditor* editor = open(ceria());
    const QString before = editor->file_text();
    // The editor stays open and only the key is changed, so its text can still be checked at the
    // end.
    key = QStringLiteral("no-such-document");
    for (const char* action : {"restraints.remove", "restraints.update_count", "box_limits.remove", "box_limits.update_count",
                               "links.update_parameter_count", "links.renumber_parameters", "links.goto", "links.unlink"}) {
        // Cleared in every round, so a message left by an earlier action cannot be taken for this
        // one's.
        window->statusBar()->clearMessage();
        window->on_tree_action(QString::fromLatin1(action), node("links", 62, 0));
        EXPECT_EQ(status(), QString()) << action;
    }
    EXPECT_EQ(editor->file_text(), before);
}

} // namespace

} // namespace test_tree_constraint_commands
