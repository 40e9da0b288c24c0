// The main window with its commands and services opened to the interface tests.
#pragma once

#include "ui/main_window.h"

namespace edit_orvel::ui::test_support {

// The commands are the window's own (menus, the tree and the feature files reach them);
// a test calls them directly, as a menu entry would.
class TestWindow : public MainWindow {
public:
    using MainWindow::MainWindow;

    using MainWindow::_active_tabs;
    using MainWindow::_all_tab_widgets;
    using MainWindow::_desktop_scheme_changed;
    using MainWindow::_find_next_or_open;
    using MainWindow::_guard_profile_matching_irf;
    using MainWindow::_handle_external_change;
    using MainWindow::_open_find_dialog;
    using MainWindow::_open_replace_dialog;
    using MainWindow::_owning_tabs;
    using MainWindow::_recent_files;
    using MainWindow::_refresh_tree;
    using MainWindow::_reload_from_disk;
    using MainWindow::_replace_text;
    using MainWindow::_tab_title_of;
    using MainWindow::_write;
    using MainWindow::open_dialog;
    using MainWindow::_check_current_file;
    using MainWindow::_load_refine_thresholds;
    using MainWindow::_save_refine_thresholds;
    using MainWindow::kill_stray_tsk9;
    using MainWindow::refine_current;
    using MainWindow::refinement_window;
    using MainWindow::edit_refinement_strategy;
    using MainWindow::_show_refinement_summary;
    using MainWindow::sequential_refinement;
    using MainWindow::sequential_window;
    using MainWindow::apply_core_edit;
    using MainWindow::apply_core_edit_on;
    using MainWindow::duplicate_phase;
    using MainWindow::apply_box_limits;
    using MainWindow::apply_link_group;
    using MainWindow::apply_restraints;
    using MainWindow::box_limits_dialog;
    using MainWindow::combine_into_multi_pattern;
    using MainWindow::combine_multiphase;
    using MainWindow::edit_box_limits;
    using MainWindow::edit_links;
    using MainWindow::edit_restraints;
    using MainWindow::go_to_tied_parameter;
    using MainWindow::link_editor_dialog;
    using MainWindow::remove_box_limit;
    using MainWindow::remove_restraint;
    using MainWindow::renumber_parameters;
    using MainWindow::restraints_dialog;
    using MainWindow::unlink_parameter;
    using MainWindow::update_box_limits_count;
    using MainWindow::update_parameter_count;
    using MainWindow::update_restraints_count;
    using MainWindow::_edit_box_limits_of_current;
    using MainWindow::_edit_restraints_of_current;
    using MainWindow::convert_phase_to_profile_matching;
    using MainWindow::convert_phase_to_rietveld;
    using MainWindow::delete_phase;
    using MainWindow::edit_phase_atoms;
    using MainWindow::edit_phase_cell;
    using MainWindow::edit_phase_commands;
    using MainWindow::edit_phase_profile;
    using MainWindow::fix_phase_codes;
    using MainWindow::include_structure_from_cif;
    using MainWindow::reorder_sections;
    using MainWindow::update_atom_count;
    using MainWindow::edit_background_points;
    using MainWindow::edit_excluded_regions_graphically;
    using MainWindow::edit_results_dialog;
    using MainWindow::find_dialog;
    using MainWindow::fold_all;
    using MainWindow::goto_line;
    using MainWindow::load_history_entry;
    using MainWindow::locate_tessorak;
    using MainWindow::run_conversion;
    using MainWindow::tessorak_roots;
    using MainWindow::new_from_template;
    using MainWindow::move_current_tab_to_other_view;
    using MainWindow::new_blank_file;
    using MainWindow::on_tree_action;
    using MainWindow::tree_call;
    using MainWindow::open_prf_settings;
    using MainWindow::set_theme;
    using MainWindow::show_only;
    using MainWindow::show_whole_file;
    using MainWindow::unfold_all;
    // Pattern, background and instrument commands.
    using MainWindow::apply_irf_path;
    using MainWindow::change_background_type;
    using MainWindow::change_radiation;
    using MainWindow::choose_irf_from_library;
    using MainWindow::convert_to_single_crystal;
    using MainWindow::convert_to_tof;
    using MainWindow::copy_experiment_between_files;
    using MainWindow::copy_phase_between_files;
    using MainWindow::duplicate_experiment;
    using MainWindow::edit_background;
    using MainWindow::edit_excluded_regions;
    using MainWindow::edit_global_commands;
    using MainWindow::edit_instrument_parameters;
    using MainWindow::edit_pattern_weights;
    using MainWindow::import_background_points;
    using MainWindow::load_irf_for;
    using MainWindow::remove_experiment;
    using MainWindow::reorder_experiment;
    using MainWindow::save_irf_from;
    using MainWindow::set_background_codes;
    using MainWindow::set_data_file_for;
    using MainWindow::toggle_contribution;
    using MainWindow::update_background_count;
    using MainWindow::update_excluded_count;
};

} // namespace edit_orvel::ui::test_support
