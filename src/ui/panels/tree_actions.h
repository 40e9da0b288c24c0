// The one table of the structure tree's action keys, shared by the tree's context menus and
// the main window's dispatcher, and the menus each node kind offers.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace edit_orvel::ui {

// Every action a tree menu can send, in the order of the main window's dispatch.
enum class TreeAction {
    show_only,
    phase_move_up,
    phase_move_down,
    phase_fix_codes,
    phase_duplicate,
    phase_delete,
    phase_cell,
    phase_atoms,
    phase_include_structure,
    phase_to_profile_matching,
    phase_to_rietveld,
    atoms_update_count,
    profile_edit,
    phase_commands,
    contribution_toggle,
    experiment_weights,
    experiment_remove,
    experiment_duplicate,
    experiment_commands,
    links_restraints,
    links_box_limits,
    links_edit,
    links_update_parameter_count,
    links_renumber_parameters,
    links_goto,
    links_unlink,
    restraints_remove,
    box_limits_remove,
    restraints_update_count,
    box_limits_update_count,
    background_edit,
    background_update_count,
    background_type,
    background_import,
    background_refine_all,
    background_fix_all,
    excluded_add,
    excluded_edit,
    excluded_update_count,
    instrument_data_file,
    instrument_edit,
    instrument_save_irf,
    instrument_library,
    instrument_radiation,
    instrument_single_crystal,
    instrument_tof,
    instrument_load_irf,
};

// One action: its key as the signal carries it and its usual menu title (a few menus title
// the same key after what the node holds, as "Edit points..." and "Edit coefficients...").
struct TreeActionInfo {
    TreeAction action;
    const char* key;
    const char* label;
};

inline constexpr std::array<TreeActionInfo, 47> TREE_ACTIONS{{
    {TreeAction::show_only, "show.only", "Show only this"},
    {TreeAction::phase_move_up, "phase.move_up", "Move up"},
    {TreeAction::phase_move_down, "phase.move_down", "Move down"},
    {TreeAction::phase_fix_codes, "phase.fix_codes", "Fix all codes"},
    {TreeAction::phase_duplicate, "phase.duplicate", "Duplicate phase"},
    {TreeAction::phase_delete, "phase.delete", "Delete phase"},
    {TreeAction::phase_cell, "phase.cell", "Edit cell parameters..."},
    {TreeAction::phase_atoms, "phase.atoms", "Edit atoms..."},
    {TreeAction::phase_include_structure, "phase.include_structure", "Include structure from..."},
    {TreeAction::phase_to_profile_matching, "phase.to_profile_matching", "Move to Profile Matching"},
    {TreeAction::phase_to_rietveld, "phase.to_rietveld", "Move to Rietveld"},
    {TreeAction::atoms_update_count, "atoms.update_count", "Update Nat to match"},
    {TreeAction::profile_edit, "profile.edit", "Edit profile parameters..."},
    {TreeAction::phase_commands, "phase.commands", "Edit refinement commands..."},
    {TreeAction::contribution_toggle, "contribution.toggle", "Refine this phase against this pattern"},
    {TreeAction::experiment_weights, "experiment.weights", "Edit pattern weights..."},
    {TreeAction::experiment_remove, "experiment.remove", "Remove this experiment"},
    {TreeAction::experiment_duplicate, "experiment.duplicate", "Duplicate this experiment"},
    {TreeAction::experiment_commands, "experiment.commands", "Edit global commands..."},
    {TreeAction::links_restraints, "links.restraints", "Edit linear restraints..."},
    {TreeAction::links_box_limits, "links.box_limits", "Edit box limits..."},
    {TreeAction::links_edit, "links.edit", "Edit constrained parameters..."},
    {TreeAction::links_update_parameter_count, "links.update_parameter_count", "Update to match"},
    {TreeAction::links_renumber_parameters, "links.renumber_parameters", "Auto-renumber parameters"},
    {TreeAction::links_goto, "links.goto", "Go to the next tied parameter"},
    {TreeAction::links_unlink, "links.unlink", "Break this link"},
    {TreeAction::restraints_remove, "restraints.remove", "Remove this restraint"},
    {TreeAction::box_limits_remove, "box_limits.remove", "Remove this limit"},
    {TreeAction::restraints_update_count, "restraints.update_count", "Update NLI to match"},
    {TreeAction::box_limits_update_count, "box_limits.update_count", "Update Nre to match"},
    {TreeAction::background_edit, "background.edit", "Edit points..."},
    {TreeAction::background_update_count, "background.update_count", "Update Nba to match"},
    {TreeAction::background_type, "background.type", "Change background type..."},
    {TreeAction::background_import, "background.import", "Import points from a file..."},
    {TreeAction::background_refine_all, "background.refine_all", "Refine all points"},
    {TreeAction::background_fix_all, "background.fix_all", "Fix all points"},
    {TreeAction::excluded_add, "excluded.add", "Add a region..."},
    {TreeAction::excluded_edit, "excluded.edit", "Edit regions..."},
    {TreeAction::excluded_update_count, "excluded.update_count", "Update Nex to match"},
    {TreeAction::instrument_data_file, "instrument.data_file", "Set data file..."},
    {TreeAction::instrument_edit, "instrument.edit", "Edit instrument parameters..."},
    {TreeAction::instrument_save_irf, "instrument.save_irf", "Save these parameters to the library..."},
    {TreeAction::instrument_library, "instrument.library", "Choose from the .irf library..."},
    {TreeAction::instrument_radiation, "instrument.radiation", "Change radiation..."},
    {TreeAction::instrument_single_crystal, "instrument.single_crystal", "Convert to single crystal..."},
    {TreeAction::instrument_tof, "instrument.tof", "Convert to TOF..."},
    {TreeAction::instrument_load_irf, "instrument.load_irf", "Load an .irf file..."},
}};

// The action a key names, or nothing for a key of no action.
std::optional<TreeAction> find_tree_action(QStringView key);
// The key text of an action, as the tree's `action_requested` carries it.
QString tree_action_key(TreeAction action);
// The usual menu title of an action.
QString tree_action_label(TreeAction action);

// One entry of a node's context menu: an action with its title, or a separator.
struct TreeMenuEntry {
    std::optional<TreeAction> action; // nothing: a separator
    QString title;

    bool is_separator() const { return !action.has_value(); }
};

// The menu of a node of role "section" or "instrument" by its kind; empty when the kind has none.
const QList<TreeMenuEntry>& node_actions(QStringView kind);
// The menu of a node of role "group" by its kind; empty when the kind has none.
const QList<TreeMenuEntry>& group_actions(QStringView kind);
// The action a double-click on a section node of this kind asks for, when it has one.
std::optional<TreeAction> double_click_action(QStringView kind);

} // namespace edit_orvel::ui
