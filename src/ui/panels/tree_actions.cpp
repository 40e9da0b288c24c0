// The action-key table and the context menus of the structure tree's node kinds.
#include "ui/panels/tree_actions.h"

#include <QHash>

namespace edit_orvel::ui {

namespace {

using A = TreeAction;

// Holds the fixed tables behind the structure tree's context menus and the translation between an
// action and its key text. The helpers here build single menu entries, the two tables map a node
// kind to its list of entries, and the public functions look a kind or key up and answer with an
// empty list or nothing when it is unknown. Labels and key texts come from TREE_ACTIONS, indexed
// by enum value, which the compile-time checks below keep valid. The tables are built on first use
// and then stay unchanged, so the references handed out remain good.
TreeMenuEntry entry(A action) { return {action, tree_action_label(action)}; }
TreeMenuEntry entry(A action, const char* title) { return {action, QString::fromLatin1(title)}; }
TreeMenuEntry separator() { return {std::nullopt, {}}; }

using MenuTable = QHash<QString, QList<TreeMenuEntry>>;

// Keyed by the kind of a section or instrument node. Some kinds also occur in group_table with
// another menu: "links" offers going to and breaking a link here, but editing the constrained
// parameters there, so the caller has to pick the table by the node's role.
const MenuTable& node_table()
{
    static const MenuTable table{
        {QStringLiteral("instrument"),
         {entry(A::show_only), separator(), entry(A::instrument_data_file), separator(), entry(A::instrument_edit),
          entry(A::instrument_load_irf), entry(A::instrument_library), separator(), entry(A::instrument_save_irf),
          entry(A::instrument_radiation), entry(A::instrument_single_crystal), entry(A::instrument_tof), separator(),
          entry(A::experiment_commands), separator(), entry(A::experiment_duplicate), entry(A::experiment_remove)}},
        {QStringLiteral("phase"),
         {entry(A::show_only), separator(), entry(A::phase_atoms), entry(A::phase_include_structure),
          entry(A::phase_cell), entry(A::phase_commands), separator(), entry(A::phase_to_profile_matching),
          entry(A::phase_to_rietveld), separator(), entry(A::phase_fix_codes), separator(), entry(A::phase_move_up),
          entry(A::phase_move_down), entry(A::phase_duplicate), separator(), entry(A::phase_delete)}},
        {QStringLiteral("atoms_count"), {entry(A::atoms_update_count)}},
        {QStringLiteral("background"),
         {entry(A::show_only), separator(), entry(A::background_import), entry(A::background_type),
          entry(A::background_edit, "Edit points..."), separator(),
          entry(A::background_refine_all, "Refine all points"), entry(A::background_fix_all, "Fix all points")}},
        {QStringLiteral("background_count"), {entry(A::background_update_count)}},
        {QStringLiteral("background_coefficients"),
         {entry(A::show_only), separator(), entry(A::background_type),
          entry(A::background_edit, "Edit coefficients..."), separator(),
          entry(A::background_refine_all, "Refine all coefficients"),
          entry(A::background_fix_all, "Fix all coefficients")}},
        {QStringLiteral("excluded_regions"),
         {entry(A::show_only), separator(), entry(A::excluded_add), entry(A::excluded_edit)}},
        {QStringLiteral("excluded_count"), {entry(A::excluded_update_count)}},
        {QStringLiteral("profile_parameters"), {entry(A::show_only), separator(), entry(A::profile_edit)}},
        // A single crystal's scale factors and extinction are edited in the profile dialog.
        {QStringLiteral("single_crystal_parameters"),
         {entry(A::show_only), separator(), entry(A::profile_edit, "Edit scale and extinction...")}},
        {QStringLiteral("contribution"), {entry(A::contribution_toggle)}},
        {QStringLiteral("links"), {entry(A::links_goto), entry(A::links_unlink)}},
        {QStringLiteral("restraints"), {entry(A::restraints_remove)}},
        {QStringLiteral("box_limits"), {entry(A::box_limits_remove)}},
        {QStringLiteral("restraints_count"), {entry(A::restraints_update_count)}},
        {QStringLiteral("box_limits_count"), {entry(A::box_limits_update_count)}},
        {QStringLiteral("parameter_count_mismatch"), {entry(A::links_update_parameter_count)}},
    };
    return table;
}

// A separate table, because a group row shares its kind with the rows under it. "background" as a
// group offers importing and changing the type, and none of the point actions its node menu has.
const MenuTable& group_table()
{
    static const MenuTable table{
        {QStringLiteral("experiments"), {entry(A::experiment_weights)}},
        {QStringLiteral("data_file"), {entry(A::instrument_data_file)}},
        {QStringLiteral("parameter_count"), {entry(A::links_renumber_parameters)}},
        {QStringLiteral("restraints"), {entry(A::links_restraints)}},
        {QStringLiteral("box_limits"), {entry(A::links_box_limits)}},
        // Serves the "Constrained parameters" group and every link group under it.
        {QStringLiteral("links"), {entry(A::links_edit)}},
        {QStringLiteral("links_numbering"), {entry(A::links_renumber_parameters)}},
        // The top-level groups of blocks that no pattern owns.
        {QStringLiteral("background"), {entry(A::background_import), entry(A::background_type)}},
        {QStringLiteral("excluded_regions"), {entry(A::excluded_add)}},
    };
    return table;
}

const QList<TreeMenuEntry>& lookup(const MenuTable& table, QStringView kind)
{
    // Static, so that the reference returned for an unknown kind outlives the call. Both arms of
    // the conditional below are const lists that already exist, so no temporary is made.
    static const QList<TreeMenuEntry> none;
    const auto it = table.constFind(kind.toString());
    return it == table.constEnd() ? none : *it;
}

const TreeActionInfo& info(TreeAction action)
{
    // Indexes without a bounds check, relying on the two static_asserts below and on the action
    // being a real enumerator.
    return TREE_ACTIONS[static_cast<std::size_t>(action)];
}

// The table is in enum order, so an action's row is found by its value.
constexpr bool table_in_enum_order()
{
    // A row's position has to equal its enum value. Rows short of the declared array size would be
    // zero-filled, read as show_only (0) at a later position, and fail here too.
    for (std::size_t i = 0; i < TREE_ACTIONS.size(); ++i)
        if (static_cast<std::size_t>(TREE_ACTIONS[i].action) != i)
            return false;
    return true;
}
static_assert(table_in_enum_order());
// Ties the table's length to the last enumerator: instrument_load_irf is 46, and 46 + 1 = 47 rows.
// An action added at the end needs its row, the new array size and its name here.
static_assert(static_cast<std::size_t>(TreeAction::instrument_load_irf) + 1 == TREE_ACTIONS.size());

} // namespace

std::optional<TreeAction> find_tree_action(QStringView key)
{
    // Built once from TREE_ACTIONS on the first call. Keys have to be unique, since a later row
    // with the same key would replace the earlier one.
    static const QHash<QString, TreeAction> by_key = [] {
        QHash<QString, TreeAction> map;
        for (const TreeActionInfo& row : TREE_ACTIONS)
            map.insert(QString::fromLatin1(row.key), row.action);
        return map;
    }();
    const auto it = by_key.constFind(key.toString());
    if (it == by_key.constEnd())
        return std::nullopt;
    return *it;
}

QString tree_action_key(TreeAction action)
{
    return QString::fromLatin1(info(action).key);
}

QString tree_action_label(TreeAction action)
{
    return QString::fromLatin1(info(action).label);
}

const QList<TreeMenuEntry>& node_actions(QStringView kind)
{
    return lookup(node_table(), kind);
}

const QList<TreeMenuEntry>& group_actions(QStringView kind)
{
    return lookup(group_table(), kind);
}

std::optional<TreeAction> double_click_action(QStringView kind)
{
    // Kinds missing here have no double-click action. A crystal's parameters open the same dialog
    // as their "Edit scale and extinction..." menu entry.
    static const QHash<QString, TreeAction> table{
        {QStringLiteral("single_crystal_parameters"), A::profile_edit},
    };
    const auto it = table.constFind(kind.toString());
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace edit_orvel::ui
