// The one main window: documents in tabs, the docks, the status bar and every command's entry point.
#pragma once

#include "core/document_file.h"
#include "core/refine_thresholds.h"
#include "ui/document_registry.h"
#include "ui/panels/structure_tree.h"

#include <QByteArray>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QVariantList>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>

class QAction;
class QDockWidget;
class QFileSystemWatcher;
class QLabel;
class QMenu;
class QSettings;
class QSplitter;
class QTabWidget;
class QToolBar;
class QPushButton;
class QTimer;

namespace edit_orvel::ui {

class BoxLimitsDialog;
class FindReplaceDialog;
class HistoryPanel;
class LinkEditorDialog;
class RestraintsDialog;
class ItalicTabBar;
class PrfPanel;
class Prompter;
class QcfEditor;
class RefinementProgressPanel;
class SequentialRefinementProgressDialog;
struct PlotPosition;
namespace run {
struct DataFileLookup;
struct RunStart;
struct RefineRun;
struct RunEnd;
class RefineThread;
} // namespace run

// What the profile-matching resolution-flag guard answers: the new lines and, in file
// order, each (phase number, Irf before) it reset.
struct IrfGuardResult {
    QStringList lines;
    QList<QPair<int, int>> resets;
};
using IrfGuard = std::function<IrfGuardResult(const QStringList& lines, const QString& qcf_path)>;

// A guard that resets nothing (for tests that open files as they are).
IrfGuardResult no_irf_resets(const QStringList& lines, const QString& qcf_path);
// The format layer's guard: the Irf of a profile-matching phase whose reflection file is
// not beside the control file is reset to 0.
IrfGuardResult guard_profile_matching_phases(const QStringList& lines, const QString& qcf_path);
// The reset phases, each once in file order, joined by ", "; and how many there are.
QPair<QString, int> reset_phase_list(const QList<QPair<int, int>>& resets);

// A file as it was read from disk: its decoding, and a digest of the very bytes, which tells
// a later reading of the same bytes from any other.
struct DiskDocument : core::document_file::Decoded {
    QByteArray digest;
};
// The digest of DiskDocument.
QByteArray content_digest(const QByteArray& bytes);

// Reads a file the way the window reads every document (core/document_file: UTF-8, or
// Latin-1 when it is not valid UTF-8; every line end read as a line feed), with how it was
// written. Nothing, with the system's error text in `error`, when it cannot be read.
std::optional<DiskDocument> read_document(const QString& path, QString* error);
// The text alone of read_document.
std::optional<QString> read_document_file(const QString& path, QString* error);

// A file named at the start, read and decoded on a thread of its own while the toolkit starts
// and the window is built; opening it then takes that reading instead of reading again.
class FileReadAhead {
public:
    explicit FileReadAhead(const QString& path);
    ~FileReadAhead();
    FileReadAhead(const FileReadAhead&) = delete;
    FileReadAhead& operator=(const FileReadAhead&) = delete;

    // The reading of `path` (as given to the constructor) when it could be read, waiting for
    // it; once. Nothing for another path, a file that could not be read, or a second call.
    std::optional<DiskDocument> take(const QString& path);

private:
    QString path_;
    std::future<std::optional<DiskDocument>> reading_;
};

// A conversion offered in the Create menu and on the toolbar.
struct ShippedConversion {
    QString key;
    QString title;
    QString description;
};
// The conversions that ship with the program, in menu order.
const QList<ShippedConversion>& shipped_conversions();

// The command a tree action key reaches, and the arguments it takes from the node.
struct TreeCall {
    QString command;
    QVariantList arguments;
    bool operator==(const TreeCall&) const = default;
};
struct TreeRoute;
enum class TreeAction;

// How a command's core edit reads when it is done, refused or changes nothing. The defaults
// are every command's: a refusal in a warning box titled by the command, and "Nothing to
// change" when the lines come back equal; a command whose refusal or no-op has words of its
// own on the status bar says so here.
struct CoreEditReport {
    QString done_message{};
    int done_ms = 6000;
    // The refusal on the status bar, as this prefix and the refusal's message, not in a box.
    std::optional<QString> refusal_prefix{};
    int refusal_ms = 5000;
    bool refresh_tree_on_refusal = false;
    // What equal lines say in place of "Nothing to change"; an empty text says nothing.
    std::optional<QString> unchanged_message{};
    int unchanged_ms = 4000;
    bool refresh_tree_when_unchanged = false;
    // The lines a window of the command read from the tab when it opened, when one did. The
    // edit is made on them; when the tab's text changed while the window was open (a reload
    // answered meanwhile), its changes are carried onto the text as it is now where their
    // lines still stand, or refused in a box with nothing written. Never written at lines
    // that have moved.
    std::optional<QStringList> read_at_open{};
};

// The refusal of a window's write-back when the file's text changed under it, naming the file.
QString changed_while_open(const QString& file_name);
// What a window made of the lines it read when it opened (`edited` from `read`), carried onto
// the tab's text as it is now (`now`, also made from `read`): nothing when a line it changes
// changed meanwhile, or when it took a parameter number fresh that the text has taken since.
std::optional<QStringList> carried_onto(const QStringList& read, const QStringList& edited, const QStringList& now);

// The main window of the editor; one per standalone process.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int EXTERNAL_CHANGE_RETRIES = 20;
    static constexpr int EXTERNAL_CHANGE_RETRY_MS = 150;
    static constexpr int MAX_RECENT_FILES = 10;
    static constexpr int REFINE_TIMEOUT_SECONDS = 900;
    static constexpr int CHECK_TIMEOUT_SECONDS = 60;
    // How often a watched file that vanished is looked for again.
    static constexpr int MISSING_FILE_POLL_MS = 250;
    // (preference name, menu label) in menu order.
    static const QList<QPair<QString, QString>> THEME_CHOICES;

    explicit MainWindow(QWidget* parent = nullptr);
    // Starts on pool threads what the first window's construction and first showing wait
    // for and need not make themselves: the commit its title shows and the application
    // icon's images. Once the application object exists, before the window is built; a
    // window built meanwhile waits for the commit and takes the same answer.
    static void prepare_first_window();
    ~MainWindow() override;

    // --- The one seam for modal questions -------------------------------------------
    Prompter& prompter() const { return *_prompter; }
    // Replaces how questions are asked (tests answer them from a script).
    void set_prompter(std::unique_ptr<Prompter> prompter);
    // The profile-matching Irf guard run on opening a control file and after phase copies.
    IrfGuard irf_guard = guard_profile_matching_phases;
    // How long a run's and a check's child may take to exit once its output has ended.
    int refine_timeout_seconds = REFINE_TIMEOUT_SECONDS;
    int check_timeout_seconds = CHECK_TIMEOUT_SECONDS;

    // --- Documents ----------------------------------------------------------------------
    // The open documents of both views.
    const DocumentRegistry& documents() const { return _documents; }
    QcfEditor* current_editor() const;
    static QString document_key(const QcfEditor* editor);
    QcfEditor* editor_for_key(const QString& key) const;
    static QString base_title(const QcfEditor* editor);
    // Opens the file into a new tab of the active view; nothing after a warning.
    QcfEditor* open_path(const QString& path);
    // The same with the file's reading already made (FileReadAhead): what the file held when
    // it was read is what opens.
    QcfEditor* open_path(const QString& path, std::optional<DiskDocument> read);
    // Opens files the user chose (File ▸ Open, a drop, a recent file) in order, each into a
    // new tab, the window turning meanwhile: a large file is read on a pool thread (the next
    // waits for it), and a file of many lines comes into its tab a slice at a time, the status
    // bar saying how far; until its text is whole, the tab is no document of the window's.
    // `opened` hears of each file's editor (none after a warning) once it has its tab.
    void open_chosen_files(QStringList paths, std::function<void(QcfEditor*)> opened = {});
    QcfEditor* new_file(bool treat_as_qcf = true);
    bool save_current();
    bool save_current_as();
    bool close_tab(int index, QTabWidget* view = nullptr);
    void activate_document(const QString& key);

    // --- Attributes -------------------------------------------------------------------------
    QSettings* settings = nullptr;
    QFileSystemWatcher* file_watcher = nullptr;
    QTabWidget* tabs = nullptr;          // the primary view, always present
    QPointer<QTabWidget> tabs2;          // the second view, only while split
    QSplitter* view_splitter = nullptr;
    StructureTree* structure_tree = nullptr;
    HistoryPanel* history_panel = nullptr;
    PrfPanel* prf_panel = nullptr;
    QDockWidget* tree_dock = nullptr;
    QDockWidget* history_dock = nullptr;
    QDockWidget* prf_dock = nullptr;
    QAction* refine_action = nullptr;
    QAction* sequential_refinement_action = nullptr;
    QAction* strategy_action = nullptr;
    QAction* kill_tsk9_action = nullptr;
    QAction* check_action = nullptr;
    QAction* column_mode_action = nullptr;
    QAction* show_all_action = nullptr;
    QAction* edit_results_action = nullptr;
    QMenu* recent_menu = nullptr;
    QMap<QString, QAction*> theme_actions;
    QMap<QString, QMenu*> menus;
    QToolBar* toolbar = nullptr;
    QLabel* path_label = nullptr;
    QLabel* position_label = nullptr;

protected:
    // Commands and services: reached by the feature files (members of this class) and by
    // the interface tests through a subclass.
    // --- Services for the commands of every feature ----------------------------------
    // A core edit: the tab's lines in, the new lines out; it throws a core::FormatError to refuse.
    using CoreEdit = std::function<QStringList(const QStringList& lines)>;
    // Every command's edit goes here: runs `edit` on the current tab's lines, shows a refusal through the prompter titled `title`, applies the result as one undo step (says so when nothing changed), shows `done_message` and refreshes the tree and side panels; true when the text changed.
    bool apply_core_edit(const QString& title, const CoreEdit& edit, const QString& done_message = {});
    // The same on the tab whose document key is `document_key` (requests aimed at another tab).
    bool apply_core_edit_on(const QString& document_key, const QString& title, const CoreEdit& edit,
                            const QString& done_message = {});
    // Hands the lines to the editor's replace_lines: one undo step, only the changed lines.
    void _replace_text(QcfEditor* editor, const QStringList& lines);
    void _refresh_tree();
    QString _tab_title_of(QcfEditor* editor) const;
    void _update_tab_title(QcfEditor* editor);
    void new_blank_file();
    QTabWidget* _owning_tabs(const QcfEditor* editor) const;
    QList<QTabWidget*> _all_tab_widgets() const;
    void open_dialog();
    void edit_results_dialog();

    bool _write(QcfEditor* editor, const QString& path);
    // The tab's text written back over a refinement's result (Discard, Run again with edits):
    // the answer itself is the overwrite, so neither a run's hold on the file nor a change of
    // the file on disk stops it.
    bool _write_over_result(QcfEditor* editor, const QString& path);
    void _watch(const QString& path);
    void _unwatch(const QString& path, QcfEditor* exclude = nullptr);
    QStringList _recent_files() const;
    void _add_recent_file(const QString& path);
    void _clear_recent_files();
    void _rebuild_recent_menu();
    // The reload question of a changed file, asked once its turn comes (one at a time).
    void _prompt_reload(QcfEditor* editor, QTabWidget* view, int index, const QString& path);
    // A tab holding unsaved edits takes the file as one undo step, so that Undo brings the
    // edits back; a clean tab's undo history ends there. `say_so` shows "Reloaded ...".
    void _reload_from_disk(QcfEditor* editor, const QString& path, bool say_so = true);
    // While a run of this window writes a file (the refinement program, a strategy's steps,
    // the run's own saves), its change notices are held; when the run ends every tab on the
    // file compares it once, as a write of this window. Held once per run.
    void _hold_outside_changes(const QString& absolute);
    // `answered` is the run's own tab, which has taken or declined the result already.
    // Unless `left_by_this_window` is false (another program wrote the file after the run
    // ended), what the file holds then is taken as this window's own write.
    void _release_outside_changes(const QString& absolute, QcfEditor* answered = nullptr, bool left_by_this_window = true);

    void move_current_tab_to_other_view();
    void goto_line(const QString& key, int line);
    void show_pattern_for(const QString& path);
    void _refresh_prf_panel();
    void _refresh_history_panel();
    void load_history_entry(const QString& qcf_path, int number);
    // (guarded lines, note to append to a status message; empty when nothing was reset).
    QPair<QStringList, QString> _guard_profile_matching_irf(const QStringList& lines, const QString& path);
    void _fit_with_minimize_button(QDockWidget* dock, const QString& title);
    // The side docks' column keeps the width the user gave it: a window made narrower takes
    // it from them, and one made wider again gives it back.
    void _note_side_width(QObject* watched, QEvent* event);
    void _give_side_width_back();
    void show_only(const TreeNodeData& node);
    void show_whole_file();
    void fold_all();
    void unfold_all();
    void toggle_column_mode(bool on);
    void _sync_strategy_indicator();

    void set_theme(const QString& name);
    void _desktop_scheme_changed();
    void _retheme_window();

    // --- Find and replace (main_window_find.cpp) ------------------------------------------
    void _open_find_dialog();
    void _open_replace_dialog();
    // Shows the one find window (made on first use), taking a one-line selection as the
    // find text, and focuses its replace field or its find field.
    void _show_find_replace();
    void _find_next_or_open(bool backward);
    // The one find/replace window, or nothing until first opened.
    FindReplaceDialog* find_dialog() const;
    void _find_in_current(bool backward);
    void _replace_in_current();
    void _replace_all_in_current(bool in_selection);

    // --- Creating files, constraints and the installation -------------------------------
    void run_conversion(const QString& conversion_key);
    void new_from_template();
    void combine_multiphase();
    void combine_into_multi_pattern();
    void _edit_restraints_of_current();
    void _edit_box_limits_of_current();
    void locate_tessorak();
    // The stored installation folder as the one extra root of the runner's lookups, or none.
    QStringList tessorak_roots() const;

    // --- Structure-tree dispatch --------------------------------------------------------
    void on_tree_action(const QString& action_key, const TreeNodeData& node);
    // What on_tree_action would run for the key, or nothing for a key without a command.
    static std::optional<TreeCall> tree_call(const QString& action_key, const TreeNodeData& node);
    static TreeRoute _tree_route(TreeAction action);

    // --- Constraint editors and the tree-side constraint commands ------------------------
    // The three write-through editors, each built on first use; they work on the active tab
    // (the document key of the tree node that asked is not used).
    void edit_restraints(const std::optional<QString>& document_key = std::nullopt);
    void edit_box_limits(const std::optional<QString>& document_key = std::nullopt);
    void edit_links(const std::optional<QString>& document_key = std::nullopt);
    // A write of a constraint editor or command: one undo step, the status message, the tree
    // refreshed, then the writing editor told its change is in.
    void apply_restraints(QcfEditor* editor, const QStringList& updated, int count);
    void apply_box_limits(QcfEditor* editor, const QStringList& updated, int count);
    void apply_link_group(QcfEditor* editor, const QStringList& updated);
    // `line` is 0-based; `column` the 0-based token index of the code on that line.
    void remove_restraint(const QString& document_key, int line);
    void update_restraints_count(const QString& document_key);
    void remove_box_limit(const QString& document_key, int line);
    void update_box_limits_count(const QString& document_key);
    void update_parameter_count(const QString& document_key);
    void renumber_parameters(const QString& document_key);
    void go_to_tied_parameter(const QString& document_key, int line, int column);
    void unlink_parameter(const QString& document_key, int line, int column);
    // The constraint editors that exist, or nothing (tests drive them).
    RestraintsDialog* restraints_dialog() const;
    BoxLimitsDialog* box_limits_dialog() const;
    LinkEditorDialog* link_editor_dialog() const;

    // --- Pattern and instrument commands ------------------------------------------------
    void copy_phase_between_files(const QString& source_key, int phase_index, const QString& target_key,
                                  std::optional<int> target_index = std::nullopt);
    void copy_experiment_between_files(const QString& source_key, int pattern_number, const QString& target_key);
    void reorder_experiment(const QString& document_key, int from_number, int to_number);
    void toggle_contribution(const QString& document_key, int phase_number, int pattern_number, bool on);
    void edit_pattern_weights(const QString& document_key);
    void remove_experiment(const QString& document_key, int pattern_number);
    void duplicate_experiment(const QString& document_key, int pattern_number);
    void edit_global_commands(const QString& document_key, int pattern_number);
    void set_data_file_for(const QString& document_key, int pattern);
    void edit_instrument_parameters(const QString& document_key, int pattern);
    void load_irf_for(const QString& document_key, int pattern);
    void choose_irf_from_library(const QString& document_key, int pattern);
    void save_irf_from(const QString& document_key, int pattern);
    // Reads a resolution file and wires it into the pattern (both ways of choosing one end here).
    void apply_irf_path(const QString& document_key, const QString& path, int pattern);
    void change_radiation(const QString& document_key, int pattern);
    void convert_to_single_crystal(const QString& document_key, int pattern);
    void convert_to_tof(const QString& document_key, int pattern);
    void edit_background(const QString& document_key, int pattern, const QString& kind);
    void update_background_count(const QString& document_key, int pattern);
    void change_background_type(const QString& document_key, int pattern);
    void import_background_points(const QString& document_key, int pattern);
    void set_background_codes(const QString& document_key, int pattern, const QString& kind, bool refine);
    void edit_excluded_regions(const QString& document_key, int pattern, bool start_new = false);
    void update_excluded_count(const QString& document_key, int pattern);
    void edit_background_points();
    void edit_excluded_regions_graphically();
    void open_prf_settings();

    // --- Phase commands -------------------------------------------------------------------
    void reorder_sections(const QString& document_key, const QString& kind, int from_index, int to_index);
    void fix_phase_codes(const QString& document_key, int phase_index);
    void duplicate_phase(const QString& document_key, int phase_index);
    void delete_phase(const QString& document_key, int phase_index);
    void edit_phase_cell(const QString& document_key, int phase_index, const QString& phase_title);
    void edit_phase_atoms(const QString& document_key, int phase_index, const QString& phase_title);
    bool include_structure_from_cif(const QString& document_key, int phase_index, const QString& phase_title);
    void convert_phase_to_profile_matching(const QString& document_key, int phase_index);
    void convert_phase_to_rietveld(const QString& document_key, int phase_index, const QString& phase_title);
    void update_atom_count(const QString& document_key, int phase_index);
    void edit_phase_profile(const QString& document_key, int phase_index, std::optional<int> pattern, const QString& phase_title);
    void edit_phase_commands(const QString& document_key, int phase_index, const QString& phase_title);
    // The editor of a phase command's document; without one the tree is rebuilt.
    QcfEditor* _phase_editor(const QString& document_key);

    // --- Refinement runs ------------------------------------------------------------------
    void _handle_external_change(QcfEditor* editor, const QString& path, int retries_left);
    // The tab widget holding the editor and its index there; nothing once the tab has
    // closed or edits another path.
    std::optional<QPair<QTabWidget*, int>> _tab_index_for(QcfEditor* editor, const QString& path) const;
    void _accept_refinement(QcfEditor* editor, const QString& path);
    void _discard_refinement(QcfEditor* editor, const QString& path);
    void _refresh_refinement_summary();
    void refine_current();
    void sequential_refinement();
    void edit_refinement_strategy();
    void kill_stray_tsk9();
    void _check_current_file();
    void _show_refinement_summary();
    // The run control (main_window_runs.cpp).
    run::DataFileLookup _data_file_to_refine_against(const QStringList& lines, const QString& path);
    // The step before Run, Check and Sequential refinement: an unsaved or untitled tab is
    // saved first (nothing when that fails or the tab is gone), then, unless told not to
    // yet, tsk9 is found, or the user is told it was not.
    std::optional<run::RunStart> _prepare_run(QcfEditor* editor, bool find_program = true);
    // Whether a run of the tab can start: tsk9 and the data file are there (the user is told
    // when not). Looked at before anything touches the tab or its file.
    bool _may_start_run(QcfEditor* editor);
    // Whether the file still holds what the run's latest end left there; when not, the user
    // is told and the run marked so.
    bool _run_result_on_disk(const std::shared_ptr<run::RefineRun>& run);
    // tsk9 in the installation or on PATH; nothing, and the user told, when it is not found.
    std::optional<QString> _find_refinement_program();
    // The output-format fix on the tab's text; true when it changed the text.
    bool _ensure_prf_output(QcfEditor* editor);
    void _launch_refinement(const std::shared_ptr<run::RefineRun>& run);
    void _cancel_refinement();
    // The step before each run in a run's window (a strategy's next step, Run again): tsk9 and
    // the data file `lines` name found again and the run filled in to start from `lines`;
    // false, and the window told, when either is gone.
    bool _fill_next_run(run::RefineRun& run, const QStringList& lines);
    void _advance_strategy_step(const std::shared_ptr<run::RefineRun>& run, int step);
    void _on_refine_finished(const std::shared_ptr<run::RefineRun>& run, run::RefineThread* worker, const run::RunEnd& end);
    void _rerun_refinement(const std::shared_ptr<run::RefineRun>& run);
    void _reset_chi2_and_rerun(const std::shared_ptr<run::RefineRun>& run);
    void _on_refine_dialog_closed(const std::shared_ptr<run::RefineRun>& run, bool accepted);
    // A run's own Accept and Discard of the result on disk.
    void _accept_refined_file(QcfEditor* editor, const QString& path);
    void _discard_refined_file(QcfEditor* editor, const QString& path);
    // Accept of a run whose program wrote its parameters to a file of extension
    // `extension` and left the control file as it was: that file's text goes into the tab
    // as one undo step, is saved and archived.
    void _take_result_from(QcfEditor* editor, const QString& path, const QString& extension);
    // Archives the file's state, watching it again first: the state's number, or nothing after a failure shown.
    std::optional<int> _archive_state(QcfEditor* editor, const QString& path);
    // The pattern files beside a control file, by path, with their file stamps.
    static QHash<QString, QString> _pattern_file_stamps(const QString& qcf_path);
    core::refine_thresholds::Thresholds _load_refine_thresholds() const;
    void _save_refine_thresholds(const core::refine_thresholds::Thresholds& thresholds);
    void _on_check_line(const QString& line);
    void _on_check_finished(const QString& copy_path, const run::RunEnd& end);
    void _cleanup_check_files(const QString& copy_path);
    // Ends a refinement or check still running when the window closes.
    void _end_runs_on_close();
    // The open progress window, or nothing.
    RefinementProgressPanel* refinement_window() const;
    // Brings the window of the series under way, or else the open progress window, to the
    // front with the keyboard's focus; says so on the status bar when there is none.
    void show_run_window();
    // The sequential series (main_window_sequential.cpp): its end watches the file again
    // and reloads the tab; the window of the series under way, or nothing.
    void _on_sequential_refinement_finished(QPointer<QcfEditor> editor, const QString& path);
    SequentialRefinementProgressDialog* sequential_window() const;

    QPointer<QTabWidget> _active_tabs; // the view that last held keyboard focus

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QTabWidget* _make_tab_view();
    void _wire_editor(QcfEditor* editor);
    // Adds the editor as the current tab of the active view. With `quiet`, the tab change is
    // not heard: the caller hands it on itself (to _on_current_tab_changed) once it is ready.
    std::pair<QTabWidget*, int> _add_editor_tab(QcfEditor* editor, const QString& title, const QString& tooltip,
                                                bool quiet = false);
    void _on_current_tab_changed(QTabWidget* view, int index);
    void _on_editor_analysed(QcfEditor* editor);
    void _on_modification_changed(QcfEditor* editor);
    void _on_focus_changed(bool on, const QString& label);
    void _track_active_view(QWidget* now);
    void _open_dropped(QTabWidget* view, const QStringList& paths);
    void _update_position_status();
    void _update_path_status();
    void _on_plot_position(const std::optional<PlotPosition>& position);
    void _collapse_empty_view();
    void _on_tab_moved_to_other_bar(ItalicTabBar* source_bar, int index, ItalicTabBar* target_bar);
    void _move_tab_to(QTabWidget* source, int index, QTabWidget* target);
    void _sync_column_mode_action();
    void _on_file_changed_on_disk(const QString& path);
    void _on_non_qcf_file_changed(QcfEditor* editor, QTabWidget* view, int index);
    void _activate_pending_reload(QTabWidget* view, int index);
    void _ask_queued_reload_questions();
    void _ask_reload(QcfEditor* editor, const QString& path);
    QList<QcfEditor*> _editors_on(const QString& absolute) const;
    // A tab of this window wrote the file: every other tab on it takes that as a change.
    void _take_write_of_another_tab(QcfEditor* editor);
    // Whether a save of the tab may replace the file at `absolute`: never while a run of this
    // window holds it (the status says so), and only after a question when the file changed
    // on disk since the tab read or saved it.
    bool _may_save_over(QcfEditor* editor, const QString& absolute);
    void _wait_for_missing_file(const QString& absolute);
    void _look_for_missing_files();
    // A file deleted by another program: its tabs are marked and count as unsaved until it
    // comes back or is saved again.
    void _mark_file_gone(const QString& absolute);
    bool _is_gone(const QcfEditor* editor) const;
    // The file of a tab marked gone exists again: the mark goes, and with it the unsaved
    // state it brought, unless the tab was edited meanwhile.
    void _file_is_back(QcfEditor* editor);
    void _not_implemented(const QString& what);
    // Tells each constraint editor that exists that the document changed (restraints, box
    // limits, links, in that order).
    void _constraint_editors_document_changed();
    bool _apply_core_edit_to(QcfEditor* editor, const QString& title, const CoreEdit& edit, const QString& done_message);
    // The seam itself, for a command whose report differs from the defaults.
    bool _apply_core_edit_to(QcfEditor* editor, const QString& title, const CoreEdit& edit, const CoreEditReport& report);
    void _status(const QString& text, int ms);
    // Has the window's next repaint wait for the event loop to turn once: an open or a
    // reload that held the loop longer than a frame calls it.
    static constexpr qint64 PAINT_AFTER_A_TURN_NS = 16'000'000;
    void _paint_after_a_turn();
    // The open of a file the user chose, whose text comes in slices: answers whether it does
    // (the editor then takes `text`) and finishes the open once the text is whole.
    bool _opening_in_slices = false;
    QcfEditor* _open_in_slices(const QString& path, std::optional<DiskDocument> read);
    bool _take_in_slices(QcfEditor* editor, QString& text);
    void _opened_in_slices(QcfEditor* editor, const std::optional<IrfGuardResult>& guarding, std::exception_ptr failure);
    // Puts a guard's resets into the tab's text; answers the note that says so, or none.
    QString _take_irf_resets(QcfEditor* editor, const IrfGuardResult& result);
    // The end of an open, however its text came in: a tab whose Irf flags were reset is
    // marked edited, and the reset's `note` is said with the file format's, if any. Answers
    // whether anything was said.
    bool _say_how_it_opened(QcfEditor* editor, const QString& note, bool guarded);

    // Docks.
    void _build_docks();
    void _minimize_dock(QDockWidget* dock, const QString& title);
    void _restore_dock(QDockWidget* dock);
    void _clear_minimized_tab(QDockWidget* dock);
    void _toggle_maximize_dock(QDockWidget* dock);
    void _toggle_float_dock(QDockWidget* dock);
    void _set_prf_dock_visible(bool visible);

    // Actions, menus and toolbar.
    QAction* _tool(QStyle::StandardPixmap pixmap, const QString& label, std::function<void()> slot, const QString& tooltip,
                   const QString& icon = QString(), bool danger = false);
    QMenu* _menu(QWidget* parent, const QString& title);
    QAction* _add(QWidget* menu, const QString& title, std::function<void()> slot, const QKeySequence& shortcut = {});
    // With every key binding the desktop gives the role.
    QAction* _add(QWidget* menu, const QString& title, std::function<void()> slot, QKeySequence::StandardKey shortcut);
    void _build_run_actions();
    void _build_menus();
    void _build_toolbar();
    QMenu* _build_theme_menu(QMenu* parent);
    void _on_editor(const QString& operation);
    void _zoom(int steps);
    void _reset_zoom();
    void _about();
    void _not_yet();

    std::unique_ptr<Prompter> _prompter;
    DocumentRegistry _documents;
    QSet<QcfEditor*> _pending_external_reload;
    // Reload questions waiting for their turn, and the editor whose question is open.
    struct PendingQuestion {
        QPointer<QcfEditor> editor;
        QString path;
    };
    QList<PendingQuestion> _reload_questions;
    QPointer<QcfEditor> _asking_reload;
    bool _reload_questions_scheduled = false;
    bool _asking_reload_questions = false; // the loop that asks them is running
    // Editors (by serial) with a re-read of their changed control file due.
    QSet<quint64> _rereading;
    // Absolute path to a digest of what a tab of this window last wrote there, forgotten as
    // soon as the file is seen to hold anything else.
    QHash<QString, QByteArray> _own_writes;
    // Absolute paths a run of this window is writing, with the number of runs holding each.
    QHash<QString, int> _held_files;
    bool _writing_over_result = false; // _write_over_result is under way
    // Tabs (by serial) whose file was deleted by another program: whether the tab was
    // modified then, and its text's revision then.
    struct GoneTab {
        bool was_modified = false;
        int revision = 0;
    };
    QHash<quint64, GoneTab> _gone_tabs;
    // Watched files that vanished, looked for until they reappear or their tabs close.
    QSet<QString> _missing_files;
    QTimer* _missing_file_timer = nullptr;
    QWidget* _minimized_row = nullptr;
    int _side_width = 0;          // the side column's width as the user last set it
    int _side_window_width = 0;   // the window's width when the side column was last looked at
    QMap<QDockWidget*, QPushButton*> _minimized_docks;
    QMap<QDockWidget*, QPair<bool, QRect>> _maximized_docks;
    bool _prf_dismissed = false;
    bool _changing_prf_dock = false;
    bool _prf_sized = false;
    QString _desktop_scheme;
    // The tools that exist once, each empty until first opened.
    QPointer<FindReplaceDialog> _find_dialog;
    QPointer<RestraintsDialog> _restraints_dialog;
    QPointer<BoxLimitsDialog> _box_limits_dialog;
    QPointer<LinkEditorDialog> _link_editor_dialog;
    QPointer<QWidget> _refinement_summary_dialog;
    // The latest refinement window's run, and the check under way.
    std::shared_ptr<run::RefineRun> _refine_run;
    QPointer<run::RefineThread> _check_worker;
    QString _check_name;
    QString _check_transcript;
    QStringList _check_names_before;
    QPointer<SequentialRefinementProgressDialog> _sequential_window;
};

} // namespace edit_orvel::ui
