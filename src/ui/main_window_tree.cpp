// The dispatch of the structure tree's action keys to the main window's commands, and the
// constraint commands the tree itself offers.
#include "ui/main_window.h"

#include "core/box_limits.h"
#include "core/links.h"
#include "core/restraints.h"
#include "core/text.h"
#include "ui/panels/tree_actions.h"
#include "ui/qcf_editor.h"

#include <QHash>
#include <QTabWidget>
#include <QTextBlock>
#include <algorithm>

namespace edit_orvel::ui {

namespace {

// The fields a command takes, with the defaults for a node that lacks them.
struct Args {
    // The whole node is kept beside the unpacked fields because show_only takes the node itself,
    // not values picked from it.
    TreeNodeData node;
    QString document;
    int index = 0;
    QString title;
    // Phase and pattern fall back to 1 while index falls back to 0: the first two count from one.
    // A builder that hands a phase to a command wanting an index has to subtract one, as
    // profile_edit does.
    int phase = 1;
    int pattern = 1;
    // Holds the pattern exactly as the node gave it. The plain pattern field turns a missing value
    // into 1, so a command that must tell "no pattern" from "pattern 1" has to take this one.
    std::optional<int> pattern_or_none;
    bool on = true;
    QString kind;
    int line = 0;
    int column = 0;

    // The list names every field, so its value_or defaults are the ones that count and the
    // initialisers beside the fields never take effect. A default that changes has to change here.
    explicit Args(const TreeNodeData& from)
        : node(from), document(from.document), index(from.index.value_or(0)), title(from.title.value_or(QString())),
          phase(from.phase.value_or(1)), pattern(from.pattern.value_or(1)), pattern_or_none(from.pattern),
          on(from.on.value_or(true)), kind(from.kind.value_or(QStringLiteral("background"))), line(from.line.value_or(0)),
          column(from.column.value_or(0))
    {
    }
};

// An empty optional becomes an invalid QVariant, so a reader of the argument list can tell "none"
// from 0. As a plain function it wins over the template below for this type, which would otherwise
// wrap the optional itself.
QVariant to_variant(const std::optional<int>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// The same rule for text: no value gives an invalid QVariant, while an empty string that is
// present stays a string.
QVariant to_variant(const std::optional<QString>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// Takes every argument type without an overload of its own, from int and bool to TreeNodeData. A
// new argument type must be one that Qt's meta-type system can store in a QVariant.
template <class T>
QVariant to_variant(const T& value)
{
    return QVariant::fromValue(value);
}

} // namespace

// One row of the dispatch: the command's name and one function that takes the command's
// arguments from the node, used both to call it and to say what it would be called with.
struct TreeRoute {
    // The name is typed by hand in _tree_route beside the method pointer, and the compiler does
    // not compare the two. Renaming a command means changing both.
    QString command;
    // Works out the argument list and calls no command, so it needs no window.
    std::function<QVariantList(const TreeNodeData&)> arguments;
    std::function<void(MainWindow&, const TreeNodeData&)> run;
};

namespace {

// Builds a row from one method and one builder. The parameter types P are deduced from the method
// pointer, so the builder's tuple must match them in number and convert to each, or the row does
// not compile. Default arguments are lost through a method pointer: the builder has to supply
// every parameter.
template <class R, class... P, class Build>
TreeRoute route(const char* command, R (MainWindow::*method)(P...), Build build)
{
    return TreeRoute{
        QString::fromLatin1(command),
        [build](const TreeNodeData& node) {
            // The tuple is converted to the method's own parameter types before it is listed, so
            // the variants show what the command would receive. std::decay_t turns a const
            // QString& parameter into a stored QString, so no element refers to the Args
            // temporary, which is gone after this line.
            const std::tuple<std::decay_t<P>...> values = build(Args(node));
            return std::apply([](const auto&... v) { return QVariantList{to_variant(v)...}; }, values);
        },
        [method, build](MainWindow& window, const TreeNodeData& node) {
            // Runs the same builder as the listing above, which keeps the reported arguments and
            // the passed ones from drifting apart.
            const std::tuple<std::decay_t<P>...> values = build(Args(node));
            // The values are passed on as const, so a routed method must take its parameters by
            // value or by const reference. Whatever it returns is dropped.
            std::apply([&](const auto&... v) { (window.*method)(v...); }, values);
        },
    };
}

} // namespace

// Answers what a key would do without doing it: no command runs and no tab is switched. For a
// phase at index 2, the move-up action gives "reorder_sections" with the document key, "phase", 2
// and 1. A key that find_tree_action does not know gives no value.
std::optional<TreeCall> MainWindow::tree_call(const QString& action_key, const TreeNodeData& node)
{
    const std::optional<TreeAction> action = find_tree_action(action_key);
    if (!action)
        return std::nullopt;
    const TreeRoute route = _tree_route(*action);
    return TreeCall{route.command, route.arguments(node)};
}

// Runs the command for an action key on the node's document, through the same route that tree_call
// describes.
void MainWindow::on_tree_action(const QString& action_key, const TreeNodeData& node)
{
    // The key is resolved before any tab is touched, so an unknown one is reported and leaves the
    // current view as it was.
    const std::optional<TreeAction> action = find_tree_action(action_key);
    if (!action) {
        _not_implemented(action_key);
        return;
    }
    // A node may belong to a tab in the background or in the other view: its command edits
    // that tab, so the tab comes to the front first, where the user sees the change and
    // where Save and Undo act on it. The switch may rebuild the tree, so the node is held
    // as a copy.
    const TreeNodeData held = node;
    // When no tab holds the key, the switch is skipped and the command still runs. The commands
    // further down look the key up again and return quietly when they find no editor.
    if (QcfEditor* editor = editor_for_key(held.document))
        if (QTabWidget* view = _owning_tabs(editor)) {
            // Choosing the tab inside its view does not say which of the two views is active.
            // _active_tabs records that separately, so both are set.
            view->setCurrentWidget(editor);
            _active_tabs = view;
        }
    // From here on only the copy is used, since the caller's reference may point into a tree that
    // the switch has just rebuilt.
    _tree_route(*action).run(*this, held);
}

// Pairs each action with its command and with the builder that picks the arguments from the node.
// Several actions may share a command and differ only in a fixed argument, such as the two phase
// moves or the refine and fix pair of the background.
TreeRoute MainWindow::_tree_route(TreeAction action)
{
    using W = MainWindow;
    using A = TreeAction;
    using std::make_tuple;
    // The builders capture this by value because they live on inside the returned route after this
    // function has ended.
    const QString phase = QStringLiteral("phase");
    // Every action of the shared table has its case: a new action without one does not build.
    switch (action) {
    case A::show_only:
        return route("show_only", &W::show_only, [](const Args& a) { return make_tuple(a.node); });
    case A::phase_move_up:
        return route("reorder_sections", &W::reorder_sections, [phase](const Args& a) { return make_tuple(a.document, phase, a.index, a.index - 1); });
    case A::phase_move_down:
        return route("reorder_sections", &W::reorder_sections, [phase](const Args& a) { return make_tuple(a.document, phase, a.index, a.index + 1); });
    case A::phase_fix_codes:
        return route("fix_phase_codes", &W::fix_phase_codes, [](const Args& a) { return make_tuple(a.document, a.index); });
    case A::phase_duplicate:
        return route("duplicate_phase", &W::duplicate_phase, [](const Args& a) { return make_tuple(a.document, a.index); });
    case A::phase_delete:
        return route("delete_phase", &W::delete_phase, [](const Args& a) { return make_tuple(a.document, a.index); });
    case A::phase_cell:
        return route("edit_phase_cell", &W::edit_phase_cell, [](const Args& a) { return make_tuple(a.document, a.index, a.title); });
    case A::phase_atoms:
        return route("edit_phase_atoms", &W::edit_phase_atoms, [](const Args& a) { return make_tuple(a.document, a.index, a.title); });
    case A::phase_include_structure:
        return route("include_structure_from_cif", &W::include_structure_from_cif, [](const Args& a) { return make_tuple(a.document, a.index, a.title); });
    case A::phase_to_profile_matching:
        return route("convert_phase_to_profile_matching", &W::convert_phase_to_profile_matching, [](const Args& a) { return make_tuple(a.document, a.index); });
    case A::phase_to_rietveld:
        return route("convert_phase_to_rietveld", &W::convert_phase_to_rietveld, [](const Args& a) { return make_tuple(a.document, a.index, a.title); });
    case A::atoms_update_count:
        return route("update_atom_count", &W::update_atom_count, [](const Args& a) { return make_tuple(a.document, a.index); });
    case A::profile_edit:
        // The node's phase counts from one and the command is given it from zero: phase 3 is
        // passed as 2, and a node without a phase as 0. The pattern goes through as an optional,
        // so its absence reaches the command.
        return route("edit_phase_profile", &W::edit_phase_profile, [](const Args& a) { return make_tuple(a.document, a.phase - 1, a.pattern_or_none, a.title); });
    case A::phase_commands:
        return route("edit_phase_commands", &W::edit_phase_commands, [](const Args& a) { return make_tuple(a.document, a.index, a.title); });
    case A::contribution_toggle:
        // The command receives the wanted state, not the present one: a node that is on passes
        // false. A node without the flag counts as on, so it passes false too.
        return route("toggle_contribution", &W::toggle_contribution, [](const Args& a) { return make_tuple(a.document, a.phase, a.pattern, !a.on); });
    case A::experiment_weights:
        return route("edit_pattern_weights", &W::edit_pattern_weights, [](const Args& a) { return make_tuple(a.document); });
    case A::experiment_remove:
        return route("remove_experiment", &W::remove_experiment, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::experiment_duplicate:
        return route("duplicate_experiment", &W::duplicate_experiment, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::experiment_commands:
        return route("edit_global_commands", &W::edit_global_commands, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::links_restraints:
        // The key is wrapped as a present value, so even an empty key reaches the command as a
        // string and not as "no document". The next two rows do the same.
        return route("edit_restraints", &W::edit_restraints, [](const Args& a) { return make_tuple(std::optional<QString>(a.document)); });
    case A::links_box_limits:
        return route("edit_box_limits", &W::edit_box_limits, [](const Args& a) { return make_tuple(std::optional<QString>(a.document)); });
    case A::links_edit:
        return route("edit_links", &W::edit_links, [](const Args& a) { return make_tuple(std::optional<QString>(a.document)); });
    case A::links_update_parameter_count:
        return route("update_parameter_count", &W::update_parameter_count, [](const Args& a) { return make_tuple(a.document); });
    case A::links_renumber_parameters:
        return route("renumber_parameters", &W::renumber_parameters, [](const Args& a) { return make_tuple(a.document); });
    case A::links_goto:
        return route("go_to_tied_parameter", &W::go_to_tied_parameter, [](const Args& a) { return make_tuple(a.document, a.line, a.column); });
    case A::links_unlink:
        return route("unlink_parameter", &W::unlink_parameter, [](const Args& a) { return make_tuple(a.document, a.line, a.column); });
    case A::restraints_remove:
        return route("remove_restraint", &W::remove_restraint, [](const Args& a) { return make_tuple(a.document, a.line); });
    case A::box_limits_remove:
        return route("remove_box_limit", &W::remove_box_limit, [](const Args& a) { return make_tuple(a.document, a.line); });
    case A::restraints_update_count:
        return route("update_restraints_count", &W::update_restraints_count, [](const Args& a) { return make_tuple(a.document); });
    case A::box_limits_update_count:
        return route("update_box_limits_count", &W::update_box_limits_count, [](const Args& a) { return make_tuple(a.document); });
    case A::background_edit:
        // A node that names no kind passes "background", the default set in Args.
        return route("edit_background", &W::edit_background, [](const Args& a) { return make_tuple(a.document, a.pattern, a.kind); });
    case A::background_update_count:
        return route("update_background_count", &W::update_background_count, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::background_type:
        return route("change_background_type", &W::change_background_type, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::background_import:
        return route("import_background_points", &W::import_background_points, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::background_refine_all:
        // The last argument is the only difference from the fix row below: true here, false there.
        return route("set_background_codes", &W::set_background_codes, [](const Args& a) { return make_tuple(a.document, a.pattern, a.kind, true); });
    case A::background_fix_all:
        return route("set_background_codes", &W::set_background_codes, [](const Args& a) { return make_tuple(a.document, a.pattern, a.kind, false); });
    case A::excluded_add:
        return route("edit_excluded_regions", &W::edit_excluded_regions, [](const Args& a) { return make_tuple(a.document, a.pattern, true); });
    case A::excluded_edit:
        return route("edit_excluded_regions", &W::edit_excluded_regions, [](const Args& a) { return make_tuple(a.document, a.pattern, false); });
    case A::excluded_update_count:
        return route("update_excluded_count", &W::update_excluded_count, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::instrument_data_file:
        return route("set_data_file_for", &W::set_data_file_for, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::instrument_edit:
        return route("edit_instrument_parameters", &W::edit_instrument_parameters, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::instrument_save_irf:
        return route("save_irf_from", &W::save_irf_from, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::instrument_library:
        return route("choose_irf_from_library", &W::choose_irf_from_library, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::instrument_radiation:
        return route("change_radiation", &W::change_radiation, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::instrument_single_crystal:
        return route("convert_to_single_crystal", &W::convert_to_single_crystal, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::instrument_tof:
        return route("convert_to_tof", &W::convert_to_tof, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    case A::instrument_load_irf:
        return route("load_irf_for", &W::load_irf_for, [](const Args& a) { return make_tuple(a.document, a.pattern); });
    }
    // An enum variable can hold a value that is no enumerator, so the function still needs a
    // result after the switch.
    return route("show_only", &W::show_only, [](const Args& a) { return make_tuple(a.node); });
}

namespace {

// The tab of a document key with its text as lines; no editor when no tab holds the key.
struct OpenText {
    // Null is the sign that no tab was found. The lines alone do not tell, so callers test this
    // first.
    QcfEditor* editor = nullptr;
    QStringList lines;
};

// Takes the text once, so a caller's line numbers and its later lookups all refer to the same
// snapshot.
OpenText open_text(const MainWindow& window, const QString& document_key)
{
    QcfEditor* editor = window.editor_for_key(document_key);
    if (!editor)
        return {};
    return {editor, core::text::split_lines(editor->file_text())};
}

} // namespace

// --- The constraint commands of the tree ----------------------------------------------------

void MainWindow::update_parameter_count(const QString& document_key)
{
    const auto [editor, lines] = open_text(*this, document_key);
    if (!editor)
        return;
    // Fixed codes and codes the program numbers itself are not in the numbered groups.
    const int count = int(core::links::find_link_groups(lines).size());
    // A count that already matched is still the count, and says so.
    const QString message = QStringLiteral("Number of refined parameters is now %1").arg(count);
    // The count is captured by value from the snapshot and written into the lines the edit is
    // handed. The tree is refreshed even when nothing changed.
    _apply_core_edit_to(editor, QStringLiteral("Number of refined parameters"),
                        [count](const QStringList& now) { return core::links::set_declared_parameter_count(now, count); },
                        CoreEditReport{.done_message = message,
                                       .done_ms = 5000,
                                       .unchanged_message = message,
                                       .unchanged_ms = 5000,
                                       .refresh_tree_when_unchanged = true});
}

void MainWindow::renumber_parameters(const QString& document_key)
{
    QcfEditor* editor = editor_for_key(document_key);
    if (!editor)
        return;
    _apply_core_edit_to(editor, QStringLiteral("Auto-renumber parameters"), &core::links::renumber_parameters,
                        CoreEditReport{.done_message = QStringLiteral("Parameters renumbered"),
                                       .done_ms = 5000,
                                       .unchanged_message = QStringLiteral("The parameter numbering is already tidy"),
                                       .unchanged_ms = 4000});
}

namespace {

// The first linked group with a member at exactly (line, column), and that member.
std::optional<std::pair<core::links::LinkGroup, core::links::LinkedParameter>> linked_member_at(const QStringList& lines, int line, int column)
{
    // Both coordinates must match exactly. A node built before an edit may point at a place that
    // has since moved, and the search then finds nothing.
    for (const core::links::LinkGroup& group : core::links::find_link_groups(lines, {.linked_only = true}))
        for (const core::links::LinkedParameter& member : group.members)
            if (member.line == line && member.column == column)
                return std::make_pair(group, member);
    return std::nullopt;
}

} // namespace

// Moves the caret to the next line that holds a parameter tied to the one at (line, column). With
// tied rows 4, 9 and 15, a caret on 9 goes to 15, and a caret on 15 wraps round to 4. A caret on
// any other row starts from the node's own line.
void MainWindow::go_to_tied_parameter(const QString& document_key, int line, int column)
{
    const auto [editor, lines] = open_text(*this, document_key);
    if (!editor)
        return;
    const auto found = linked_member_at(lines, line, column);
    if (!found) {
        _status(QStringLiteral("That parameter is not part of a link any more"), 4000);
        return;
    }
    const core::links::LinkGroup& group = found->first;
    QList<int> rows;
    // Members sharing a line give one row, otherwise a step could land on the line it started
    // from.
    for (const core::links::LinkedParameter& member : group.members)
        if (!rows.contains(member.line))
            rows.append(member.line);
    std::sort(rows.begin(), rows.end());
    if (rows.size() < 2) {
        _status(QStringLiteral("Every parameter tied to this one is on this same line"), 4000);
        return;
    }
    // Repeated calls walk the rows from wherever the caret was left, wrapping at the end.
    const int caret = editor->textCursor().blockNumber();
    // Rows are compared directly with the caret's block number, which Qt counts from zero. The
    // node's line is itself among the rows, because linked_member_at matched a member there, so
    // the start has a place in the list either way.
    const int start = rows.contains(caret) ? caret : line;
    const qsizetype at = rows.indexOf(start);
    const int target = at < 0 ? rows.first() : rows[(at + 1) % rows.size()];
    goto_line(document_key, target);
    QString description;
    // When several members stand on the target line, the status names the first one in the group's
    // order.
    for (const core::links::LinkedParameter& member : group.members)
        if (member.line == target) {
            description = member.describe();
            break;
        }
    _status(QStringLiteral("Parameter %1, tied here: %2").arg(group.number.value_or(0)).arg(description), 6000);
}

// Looks the member up afresh in the current text, so a node that no longer matches a link changes
// nothing and only leaves a status message.
void MainWindow::unlink_parameter(const QString& document_key, int line, int column)
{
    const auto [editor, lines] = open_text(*this, document_key);
    if (!editor)
        return;
    const auto found = linked_member_at(lines, line, column);
    if (!found) {
        _status(QStringLiteral("That parameter is not part of a link any more"), 4000);
        return;
    }
    // The member was found in these same lines, so its position fits the text that unlink_member
    // works on. Passing a newer split of the text here would break that match.
    apply_link_group(editor, core::links::unlink_member(lines, found->second));
}

} // namespace edit_orvel::ui
