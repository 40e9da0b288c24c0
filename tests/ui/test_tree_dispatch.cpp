// The dispatch of the structure tree's action keys: which command each key reaches, with which arguments.
#include "ui/main_window.h"

#include "ui/panels/tree_actions.h"
#include "ui/qcf_editor.h"
#include "window_fixture.h"

#include <QMap>
#include <gtest/gtest.h>

namespace test_tree_dispatch {

using namespace edit_orvel::ui;

namespace {

// A node carrying every field, each with a value of its own, so that a command handed the
// wrong field shows it.
TreeNodeData full_node()
{
    TreeNodeData node = TreeNodeData::of(NodeRole::section, QStringLiteral("doc-7"), QStringLiteral("excluded_regions"));
    node.index = 4;
    node.line = 40;
    node.first_line = 38;
    node.last_line = 44;
    node.title = QStringLiteral("Corundum");
    node.pattern = 3;
    node.phase = 2;
    node.column = 5;
    node.on = false;
    return node;
}

// A node with no field but role and document: every command takes the dispatch's defaults.
TreeNodeData bare_node()
{
    return TreeNodeData::of(NodeRole::section, QStringLiteral("doc-7"));
}

struct Expected {
    QString command;
    QVariantList full; // the arguments taken from full_node()
    QVariantList bare; // the arguments taken from bare_node()
};

QVariant node_value(const TreeNodeData& node)
{
    return QVariant::fromValue(node);
}

const QMap<QString, Expected>& expected()
{
    const QString d = QStringLiteral("doc-7");
    const QString title = QStringLiteral("Corundum");
    const QString kind = QStringLiteral("excluded_regions");
    const QString background = QStringLiteral("background");
    const QString phase = QStringLiteral("phase");
    const QString none;
    static const QMap<QString, Expected> rows = {
        {"show.only", {"show_only", {node_value(full_node())}, {node_value(bare_node())}}},
        // Offered on the first and last phases too: the phase command decides.
        {"phase.move_up", {"reorder_sections", {d, phase, 4, 3}, {d, phase, 0, -1}}},
        {"phase.move_down", {"reorder_sections", {d, phase, 4, 5}, {d, phase, 0, 1}}},
        {"phase.fix_codes", {"fix_phase_codes", {d, 4}, {d, 0}}},
        {"phase.duplicate", {"duplicate_phase", {d, 4}, {d, 0}}},
        {"phase.delete", {"delete_phase", {d, 4}, {d, 0}}},
        {"phase.cell", {"edit_phase_cell", {d, 4, title}, {d, 0, none}}},
        {"phase.atoms", {"edit_phase_atoms", {d, 4, title}, {d, 0, none}}},
        {"phase.include_structure", {"include_structure_from_cif", {d, 4, title}, {d, 0, none}}},
        {"phase.to_profile_matching", {"convert_phase_to_profile_matching", {d, 4}, {d, 0}}},
        {"phase.to_rietveld", {"convert_phase_to_rietveld", {d, 4, title}, {d, 0, none}}},
        {"atoms.update_count", {"update_atom_count", {d, 4}, {d, 0}}},
        // The phase less one; the node's pattern, or nothing without one.
        {"profile.edit", {"edit_phase_profile", {d, 1, 3, title}, {d, 0, QVariant(), none}}},
        {"phase.commands", {"edit_phase_commands", {d, 4, title}, {d, 0, none}}},
        // The opposite of what the row shows; a row without `on` counts as on.
        {"contribution.toggle", {"toggle_contribution", {d, 2, 3, true}, {d, 1, 1, false}}},
        {"experiment.weights", {"edit_pattern_weights", {d}, {d}}},
        {"experiment.remove", {"remove_experiment", {d, 3}, {d, 1}}},
        {"experiment.duplicate", {"duplicate_experiment", {d, 3}, {d, 1}}},
        {"experiment.commands", {"edit_global_commands", {d, 3}, {d, 1}}},
        {"links.restraints", {"edit_restraints", {d}, {d}}},
        {"links.box_limits", {"edit_box_limits", {d}, {d}}},
        {"links.edit", {"edit_links", {d}, {d}}},
        {"links.update_parameter_count", {"update_parameter_count", {d}, {d}}},
        {"links.renumber_parameters", {"renumber_parameters", {d}, {d}}},
        {"links.goto", {"go_to_tied_parameter", {d, 40, 5}, {d, 0, 0}}},
        {"links.unlink", {"unlink_parameter", {d, 40, 5}, {d, 0, 0}}},
        {"restraints.remove", {"remove_restraint", {d, 40}, {d, 0}}},
        {"box_limits.remove", {"remove_box_limit", {d, 40}, {d, 0}}},
        {"restraints.update_count", {"update_restraints_count", {d}, {d}}},
        {"box_limits.update_count", {"update_box_limits_count", {d}, {d}}},
        // A block that no pattern owns is carried out for pattern 1, of kind "background".
        {"background.edit", {"edit_background", {d, 3, kind}, {d, 1, background}}},
        {"background.update_count", {"update_background_count", {d, 3}, {d, 1}}},
        {"background.type", {"change_background_type", {d, 3}, {d, 1}}},
        {"background.import", {"import_background_points", {d, 3}, {d, 1}}},
        {"background.refine_all", {"set_background_codes", {d, 3, kind, true}, {d, 1, background, true}}},
        {"background.fix_all", {"set_background_codes", {d, 3, kind, false}, {d, 1, background, false}}},
        {"excluded.add", {"edit_excluded_regions", {d, 3, true}, {d, 1, true}}},
        {"excluded.edit", {"edit_excluded_regions", {d, 3, false}, {d, 1, false}}},
        {"excluded.update_count", {"update_excluded_count", {d, 3}, {d, 1}}},
        {"instrument.data_file", {"set_data_file_for", {d, 3}, {d, 1}}},
        {"instrument.edit", {"edit_instrument_parameters", {d, 3}, {d, 1}}},
        {"instrument.save_irf", {"save_irf_from", {d, 3}, {d, 1}}},
        {"instrument.library", {"choose_irf_from_library", {d, 3}, {d, 1}}},
        {"instrument.radiation", {"change_radiation", {d, 3}, {d, 1}}},
        {"instrument.single_crystal", {"convert_to_single_crystal", {d, 3}, {d, 1}}},
        {"instrument.tof", {"convert_to_tof", {d, 3}, {d, 1}}},
        {"instrument.load_irf", {"load_irf_for", {d, 3}, {d, 1}}},
    };
    return rows;
}

class EveryTreeAction : public ::testing::TestWithParam<TreeActionInfo> {};

// Walks the one action table the tree's menus are built from: every key they can send
// reaches its command, with the node's fields or the defaults in the right places.
TEST_P(EveryTreeAction, ReachesItsCommandWithTheNodesFields)
{
    const QString key = QString::fromLatin1(GetParam().key);
    ASSERT_TRUE(expected().contains(key)) << key.toStdString();
    const Expected& want = expected()[key];

    const std::optional<TreeCall> full = test_support::TestWindow::tree_call(key, full_node());
    ASSERT_TRUE(full) << key.toStdString();
    EXPECT_EQ(full->command, want.command);
    EXPECT_EQ(full->arguments, want.full) << key.toStdString();

    const std::optional<TreeCall> bare = test_support::TestWindow::tree_call(key, bare_node());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->command, want.command);
    EXPECT_EQ(bare->arguments, want.bare) << key.toStdString();
}

std::string action_name(const ::testing::TestParamInfo<TreeActionInfo>& info)
{
    std::string name = info.param.key;
    for (char& c : name)
        if (c == '.')
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(TreeDispatch, EveryTreeAction, ::testing::ValuesIn(TREE_ACTIONS), action_name);

class TreeDispatchWindow : public test_support::WindowTest {};

TEST_F(TreeDispatchWindow, AKeyWithoutACommandOnlySaysSo)
{
    QcfEditor* editor = window->open_path(file(QStringLiteral("a.qcf"), "COMM a\n"));
    ASSERT_NE(editor, nullptr);
    const QString before = editor->file_text();
    EXPECT_FALSE(test_support::TestWindow::tree_call(QStringLiteral("foo"), bare_node()));
    TreeNodeData node = bare_node();
    node.document = MainWindow::document_key(editor);
    window->on_tree_action(QStringLiteral("foo"), node);
    EXPECT_EQ(status(), QStringLiteral("'foo' is not implemented yet"));
    EXPECT_EQ(editor->file_text(), before);
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST_F(TreeDispatchWindow, AKeyRunsItsCommandOnTheNodesDocument)
{
    // Two files; the key acts on the one the node names, not on the current tab.
    const QByteArray text = "COMM a\n"
                            "!  Set of  1 linear restraints:\n"
                            "!  Identifier, number of coeff., value, sigma / List of coeff & Parameters\n"
                            "P5              2       0.70000       0.00010\n"
                            "  1.0000    5  1.0000    6\n";
    QcfEditor* first = window->open_path(file(QStringLiteral("a.qcf"), text));
    QcfEditor* second = window->open_path(file(QStringLiteral("b.qcf"), text));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(window->current_editor(), second);
    TreeNodeData node = TreeNodeData::of(NodeRole::section, MainWindow::document_key(first), QStringLiteral("restraints"));
    node.line = 3;
    window->on_tree_action(QStringLiteral("restraints.remove"), node);
    EXPECT_FALSE(first->file_text().contains(QStringLiteral("P5")));
    EXPECT_EQ(second->file_text().toUtf8(), text);
    EXPECT_EQ(status(), QStringLiteral("0 linear restraints in this file, and NLI set to match"));
}

} // namespace

namespace {

// Where the tab of the node's file stands when its command is chosen.
struct HiddenTabCase {
    const char* name;
    bool other_view; // the current tab sits in a second view, the node's tab in the first
};

class TreeCommandOnHiddenTab : public test_support::WindowTest, public ::testing::WithParamInterface<HiddenTabCase> {};

TEST_P(TreeCommandOnHiddenTab, BringsTheEditedTabToTheFrontSoSaveWritesIt)
{
    const QByteArray text = "COMM a\n"
                            "!  Set of  1 linear restraints:\n"
                            "!  Identifier, number of coeff., value, sigma / List of coeff & Parameters\n"
                            "P5              2       0.70000       0.00010\n"
                            "  1.0000    5  1.0000    6\n";
    const QString a_path = file(QStringLiteral("a.qcf"), text);
    const QString b_path = file(QStringLiteral("b.qcf"), text);
    QcfEditor* first = window->open_path(a_path);
    QcfEditor* second = window->open_path(b_path);
    ASSERT_TRUE(first && second);
    if (GetParam().other_view) {
        window->move_current_tab_to_other_view();
        ASSERT_TRUE(window->tabs2);
    }
    ASSERT_EQ(window->current_editor(), second);

    TreeNodeData node = TreeNodeData::of(NodeRole::section, MainWindow::document_key(first), QStringLiteral("restraints"));
    node.line = 3;
    Q_EMIT window->structure_tree->action_requested(QStringLiteral("restraints.remove"), node);
    ASSERT_FALSE(first->file_text().contains(QStringLiteral("P5")));
    EXPECT_EQ(window->current_editor(), first);
    EXPECT_EQ(window->tabs->currentWidget(), first);

    // Ctrl+S saves what the user now sees: the edited file, not the other one.
    ASSERT_TRUE(window->save_current());
    EXPECT_FALSE(test_support::read_file(a_path).contains("P5"));
    EXPECT_EQ(test_support::read_file(b_path), text);
    EXPECT_FALSE(first->document()->isModified());
}

INSTANTIATE_TEST_SUITE_P(Views, TreeCommandOnHiddenTab,
                         ::testing::Values(HiddenTabCase{"behind_the_current_tab", false}, HiddenTabCase{"in_the_other_view", true}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace

} // namespace test_tree_dispatch
