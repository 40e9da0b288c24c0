// The main window's side of the constraint editors: opening them on the active tab and applying their writes.
#include "ui/main_window.h"

#include "core/box_limits.h"
#include "core/restraints.h"
#include "core/text.h"
#include "ui/dialogs/box_limits_dialog.h"
#include "ui/dialogs/link_editor_dialog.h"
#include "ui/dialogs/restraints_dialog.h"
#include "ui/qcf_editor.h"

#include <QStatusBar>

namespace edit_orvel::ui {

namespace {

template <class Dialog>
void show_editor(Dialog* dialog)
{
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// The lines a constraint editor or command has computed, as the edit the window applies.
std::function<QStringList(const QStringList&)> ready(const QStringList& updated)
{
    return [updated](const QStringList&) { return updated; };
}

// A constraint write says what the block now holds also when its lines came back equal
// ("Update NLI to match" on a matching NLI), and the tree is rebuilt all the same.
CoreEditReport constraint_report(const QString& message)
{
    return CoreEditReport{.done_message = message,
                          .done_ms = 6000,
                          .unchanged_message = message,
                          .unchanged_ms = 6000,
                          .refresh_tree_when_unchanged = true};
}

// One block of numbered constraints (linear restraints, box limits): how it is read with
// the line of each entry, and how it is written back with its count.
template <class Record, class Row>
struct ConstraintBlock {
    QList<Row> (*read_with_lines)(const QStringList&);
    Record Row::*record;
    QStringList (*write)(const QStringList&, const QList<Record>&);
    QStringList (*set_count)(const QStringList&, int);
};

const ConstraintBlock<core::restraints::Restraint, core::restraints::RestraintRow> RESTRAINTS{
    &core::restraints::read_with_lines, &core::restraints::RestraintRow::restraint, &core::restraints::write,
    &core::restraints::set_count};
const ConstraintBlock<core::box_limits::BoxLimit, core::box_limits::LimitRow> BOX_LIMITS{
    &core::box_limits::read_with_lines, &core::box_limits::LimitRow::limit, &core::box_limits::write,
    &core::box_limits::set_count};

// The block written without its entry at 0-based `line` (as it was), and how many entries stay.
template <class Record, class Row>
QPair<QStringList, int> without_entry(const ConstraintBlock<Record, Row>& block, const QStringList& lines, int line)
{
    QList<Record> kept;
    for (const Row& row : block.read_with_lines(lines))
        if (row.line != line)
            kept.append(row.*block.record);
    return {block.write(lines, kept), int(kept.size())};
}

// The block's declared count set to the number of its entries, and that number.
template <class Record, class Row>
QPair<QStringList, int> with_true_count(const ConstraintBlock<Record, Row>& block, const QStringList& lines)
{
    const int count = int(block.read_with_lines(lines).size());
    return {block.set_count(lines, count), count};
}

// Edits a block on the tab of a document key, when a tab holds it, and hands the lines and
// the entry count to the block's apply method.
template <class Edit>
void edit_block_on_tab(MainWindow& window, const QString& document_key, Edit edit,
                       void (MainWindow::*apply)(QcfEditor*, const QStringList&, int))
{
    if (QcfEditor* editor = window.editor_for_key(document_key)) {
        const auto [updated, count] = edit(editor_lines(editor));
        (window.*apply)(editor, updated, count);
    }
}

} // namespace

// --- The constraint commands of the tree ----------------------------------------------------
// Each works on the tab of a document key and writes through the block's own apply method.

void MainWindow::remove_restraint(const QString& document_key, int line)
{
    edit_block_on_tab(*this, document_key, [&](const QStringList& lines) { return without_entry(RESTRAINTS, lines, line); },
                      &MainWindow::apply_restraints);
}

void MainWindow::update_restraints_count(const QString& document_key)
{
    edit_block_on_tab(*this, document_key, [](const QStringList& lines) { return with_true_count(RESTRAINTS, lines); },
                      &MainWindow::apply_restraints);
}

void MainWindow::remove_box_limit(const QString& document_key, int line)
{
    edit_block_on_tab(*this, document_key, [&](const QStringList& lines) { return without_entry(BOX_LIMITS, lines, line); },
                      &MainWindow::apply_box_limits);
}

void MainWindow::update_box_limits_count(const QString& document_key)
{
    edit_block_on_tab(*this, document_key, [](const QStringList& lines) { return with_true_count(BOX_LIMITS, lines); },
                      &MainWindow::apply_box_limits);
}

void MainWindow::edit_restraints(const std::optional<QString>&)
{
    if (!current_editor())
        return;
    if (!_restraints_dialog)
        _restraints_dialog = new RestraintsDialog(
            WriteThroughHost{[this] { return current_editor(); }, &MainWindow::base_title,
                             [this](QcfEditor* editor, const QStringList& updated, int count) {
                                 apply_restraints(editor, updated, count);
                             }},
            this);
    show_editor(_restraints_dialog.data());
}

void MainWindow::edit_box_limits(const std::optional<QString>&)
{
    if (!current_editor())
        return;
    if (!_box_limits_dialog)
        _box_limits_dialog = new BoxLimitsDialog(
            WriteThroughHost{[this] { return current_editor(); }, &MainWindow::base_title,
                             [this](QcfEditor* editor, const QStringList& updated, int count) {
                                 apply_box_limits(editor, updated, count);
                             }},
            this);
    show_editor(_box_limits_dialog.data());
}

void MainWindow::edit_links(const std::optional<QString>&)
{
    if (!current_editor())
        return;
    if (!_link_editor_dialog)
        _link_editor_dialog = new LinkEditorDialog(
            WriteThroughHost{[this] { return current_editor(); }, &MainWindow::base_title,
                             [this](QcfEditor* editor, const QStringList& updated, int) { apply_link_group(editor, updated); }},
            this);
    show_editor(_link_editor_dialog.data());
}

RestraintsDialog* MainWindow::restraints_dialog() const
{
    return _restraints_dialog.data();
}

BoxLimitsDialog* MainWindow::box_limits_dialog() const
{
    return _box_limits_dialog.data();
}

LinkEditorDialog* MainWindow::link_editor_dialog() const
{
    return _link_editor_dialog.data();
}

void MainWindow::_constraint_editors_document_changed()
{
    if (_restraints_dialog)
        _restraints_dialog->document_changed();
    if (_box_limits_dialog)
        _box_limits_dialog->document_changed();
    if (_link_editor_dialog)
        _link_editor_dialog->document_changed();
}

void MainWindow::apply_restraints(QcfEditor* editor, const QStringList& updated, int count)
{
    _apply_core_edit_to(editor, QStringLiteral("Linear restraints"), ready(updated),
                        constraint_report(QStringLiteral("%1 linear restraint%2 in this file, and NLI set to match")
                                              .arg(count)
                                              .arg(core::text::plural(count))));
    if (_restraints_dialog)
        _restraints_dialog->note_applied();
}

void MainWindow::apply_box_limits(QcfEditor* editor, const QStringList& updated, int count)
{
    _apply_core_edit_to(editor, QStringLiteral("Box limits"), ready(updated),
                        constraint_report(QStringLiteral("%1 box limit%2 in this file, and Nre set to match").arg(count).arg(core::text::plural(count))));
    if (_box_limits_dialog)
        _box_limits_dialog->note_applied();
}

void MainWindow::apply_link_group(QcfEditor* editor, const QStringList& updated)
{
    _apply_core_edit_to(editor, QStringLiteral("Constrained parameters"), ready(updated),
                        constraint_report(QStringLiteral("Constrained parameters updated")));
    if (_link_editor_dialog)
        _link_editor_dialog->note_applied();
}

} // namespace edit_orvel::ui
