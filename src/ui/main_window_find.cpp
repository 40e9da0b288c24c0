// Find and replace commands of the main window: the one window, opened or searched again.
#include "ui/main_window.h"

#include "ui/dialogs/find_replace_dialog.h"
#include "ui/qcf_editor.h"

#include <QLineEdit>

namespace edit_orvel::ui {

FindReplaceDialog* MainWindow::find_dialog() const
{
    return _find_dialog.data();
}

void MainWindow::_open_find_dialog()
{
    _show_find_replace(false);
}

void MainWindow::_open_replace_dialog()
{
    _show_find_replace(true);
}

void MainWindow::_show_find_replace(bool focus_replace)
{
    if (!_find_dialog)
        _find_dialog = new FindReplaceDialog(this, [this] { return current_editor(); });
    _find_dialog->show();
    _find_dialog->raise();
    _find_dialog->activateWindow();
    if (QcfEditor* editor = current_editor()) {
        // A selection within one line is what the user wants to find; a longer one is not.
        const QString selected = editor->textCursor().selectedText();
        if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
            _find_dialog->find_edit->setText(selected);
    }
    QLineEdit* field = focus_replace ? _find_dialog->replace_edit : _find_dialog->find_edit;
    field->setFocus();
    field->selectAll();
}

void MainWindow::_find_next_or_open(bool backward)
{
    if (!_find_dialog || _find_dialog->find_edit->text().isEmpty()) {
        _show_find_replace(false);
        return;
    }
    _find_dialog->find_next(backward);
}

} // namespace edit_orvel::ui
