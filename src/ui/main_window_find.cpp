// Find and replace commands of the main window: the one window, and the searches it asks for.
#include "ui/main_window.h"

#include "ui/dialogs/find_replace_dialog.h"
#include "ui/document_find.h"
#include "ui/qcf_editor.h"

#include <QLineEdit>

namespace edit_orvel::ui {

FindReplaceDialog* MainWindow::find_dialog() const
{
    return _find_dialog.data();
}

void MainWindow::_open_find_dialog()
{
    _show_find_replace();
}

void MainWindow::_open_replace_dialog()
{
    // Opened in "Find" as well: what to replace is typed first.
    _show_find_replace();
}

void MainWindow::_show_find_replace()
{
    if (!_find_dialog) {
        _find_dialog = new FindReplaceDialog(this);
        connect(_find_dialog, &FindReplaceDialog::find_requested, this, &MainWindow::_find_in_current);
        connect(_find_dialog, &FindReplaceDialog::replace_requested, this, &MainWindow::_replace_in_current);
        connect(_find_dialog, &FindReplaceDialog::replace_all_requested, this, &MainWindow::_replace_all_in_current);
    }
    _find_dialog->present();
    if (QcfEditor* editor = current_editor()) {
        // A selection within one line is what the user wants to find; a longer one is not.
        const QString selected = editor->textCursor().selectedText();
        if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
            _find_dialog->find_edit->setText(selected);
    }
    _find_dialog->find_edit->setFocus();
    _find_dialog->find_edit->selectAll();
}

void MainWindow::_find_next_or_open(bool backward)
{
    if (!_find_dialog || _find_dialog->find_edit->text().isEmpty()) {
        _show_find_replace();
        return;
    }
    _find_in_current(backward);
}

// Each button acts on the editor current when it is pressed, not the one current when the
// window opened.
void MainWindow::_find_in_current(bool backward)
{
    QcfEditor* editor = current_editor();
    if (!editor || !_find_dialog || _find_dialog->find_edit->text().isEmpty())
        return;
    _find_dialog->report(document_find::find_next(*editor, _find_dialog->request(), backward).status);
}

void MainWindow::_replace_in_current()
{
    QcfEditor* editor = current_editor();
    if (!editor || !_find_dialog || _find_dialog->find_edit->text().isEmpty())
        return;
    _find_dialog->report(document_find::replace_one(*editor, _find_dialog->request()).status);
}

void MainWindow::_replace_all_in_current(bool in_selection)
{
    QcfEditor* editor = current_editor();
    if (!editor || !_find_dialog || _find_dialog->find_edit->text().isEmpty())
        return;
    _find_dialog->report(document_find::replace_all(*editor, _find_dialog->request(), in_selection).status);
}

} // namespace edit_orvel::ui
