// The main window's side of the constraint editors: opening them on the active tab and applying their writes.
#include "ui/main_window.h"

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

QString plural(int count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

} // namespace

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
    _replace_text(editor, updated);
    _status(QStringLiteral("%1 linear restraint%2 in this file, and NLI set to match").arg(count).arg(plural(count)), 6000);
    _refresh_tree();
    if (_restraints_dialog)
        _restraints_dialog->note_applied();
}

void MainWindow::apply_box_limits(QcfEditor* editor, const QStringList& updated, int count)
{
    _replace_text(editor, updated);
    _status(QStringLiteral("%1 box limit%2 in this file, and Nre set to match").arg(count).arg(plural(count)), 6000);
    _refresh_tree();
    if (_box_limits_dialog)
        _box_limits_dialog->note_applied();
}

void MainWindow::apply_link_group(QcfEditor* editor, const QStringList& updated)
{
    _replace_text(editor, updated);
    _status(QStringLiteral("Constrained parameters updated"), 6000);
    _refresh_tree();
    if (_link_editor_dialog)
        _link_editor_dialog->note_applied();
}

} // namespace edit_orvel::ui
