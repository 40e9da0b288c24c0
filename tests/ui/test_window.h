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
    using MainWindow::_open_find_dialog;
    using MainWindow::_open_replace_dialog;
    using MainWindow::_owning_tabs;
    using MainWindow::_recent_files;
    using MainWindow::_reload_from_disk;
    using MainWindow::_replace_text;
    using MainWindow::_tab_title_of;
    using MainWindow::_write;
    using MainWindow::_check_current_file;
    using MainWindow::_load_refine_thresholds;
    using MainWindow::_save_refine_thresholds;
    using MainWindow::kill_stray_tsk9;
    using MainWindow::refine_current;
    using MainWindow::refinement_window;
    using MainWindow::apply_core_edit;
    using MainWindow::apply_core_edit_on;
    using MainWindow::duplicate_phase;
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
    using MainWindow::set_theme;
    using MainWindow::show_only;
    using MainWindow::show_whole_file;
    using MainWindow::unfold_all;
};

} // namespace edit_orvel::ui::test_support
