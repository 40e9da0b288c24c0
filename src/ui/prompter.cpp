// Modal questions through the toolkit's dialogs.
#include "ui/prompter.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

#include "ui/dialogs/dialog_kit.h"
#include "ui/theme.h"

namespace edit_orvel::ui {

// Asks the user modal questions and hands back the answers. The Prompter calls only fill in a
// request and pass it to message or files, while DialogPrompter builds the matching toolkit
// dialog, dresses it and blocks until it closes. A cancelled file dialog comes back as an empty
// list, or an empty string where one path is asked for, and a cancelled input as nothing. Each
// dialog built here lives on the stack and ends with its call.
void Prompter::warning(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, MessageRequest{QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok});
}

void Prompter::information(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, MessageRequest{QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok});
}

QMessageBox::StandardButton Prompter::question(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
    // Unlike the two notices above, the answer matters here, so the button chosen is returned.
    return message(parent, MessageRequest{QMessageBox::Question, title, text, buttons, default_button});
}

QString Prompter::open_file(QWidget* parent, const QString& title, const QString& directory, const QString& filter)
{
    const QStringList chosen = files(parent, FileRequest{FileRequest::Mode::open_one, title, directory, filter});
    // The list is empty after a cancel, and first() may not be called on an empty list.
    return chosen.isEmpty() ? QString() : chosen.first();
}

QStringList Prompter::open_files(QWidget* parent, const QString& title, const QString& directory, const QString& filter)
{
    return files(parent, FileRequest{FileRequest::Mode::open_many, title, directory, filter});
}

QString Prompter::save_file(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)
{
    // The proposed path travels in the request's directory field, which files gives to the dialog
    // as its starting place.
    const QStringList chosen = files(parent, FileRequest{FileRequest::Mode::save, title, proposed, filter});
    return chosen.isEmpty() ? QString() : chosen.first();
}

QMessageBox::StandardButton DialogPrompter::message(QWidget* parent, const MessageRequest& request)
{
    QMessageBox box(request.icon, request.title, request.text, request.buttons, parent);
    // NoButton leaves the choice of default to the toolkit.
    if (request.default_button != QMessageBox::NoButton)
        box.setDefaultButton(request.default_button);
    dialog_kit::dress(&box);
    // With standard buttons, exec returns the value of the one pressed, hence the cast. Escape on
    // a box with a single Ok also gives Ok.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QStringList DialogPrompter::files(QWidget* parent, const FileRequest& request)
{
    // The toolkit's own dialog, dressed as the window's are. The desktop's dialog is taken
    // only where it shows the theme in force, that is where the desktop's scheme is it.
    QFileDialog dialog(parent, request.title, request.directory, request.filter);
    // Set before the modes below, as the toolkit wants this option in place before other
    // properties change.
    if (theme::scheme() != theme::system_scheme())
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    switch (request.mode) {
    case FileRequest::Mode::open_one:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case FileRequest::Mode::open_many:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case FileRequest::Mode::save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile accepts a name that does not exist yet, which ExistingFile would refuse.
        dialog.setFileMode(QFileDialog::AnyFile);
        break;
    case FileRequest::Mode::folder:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        // Takes effect only together with the Directory mode set above.
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        break;
    }
    dialog_kit::dress(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

std::optional<QVariant> DialogPrompter::input(QWidget* parent, const InputRequest& request)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(request.title);
    dialog.setLabelText(request.label);
    switch (request.kind) {
    case InputRequest::Kind::text:
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextValue(request.text);
        break;
    case InputRequest::Kind::item:
        // No input mode is set: text is the dialog's initial mode, and it shows a combo box once
        // there are items.
        dialog.setComboBoxItems(request.items);
        dialog.setComboBoxEditable(false);
        // A position outside the list, such as -1, leaves the dialog's own first choice instead of
        // reading past the items.
        if (request.current >= 0 && request.current < request.items.size())
            dialog.setTextValue(request.items.at(request.current));
        break;
    case InputRequest::Kind::integer:
        dialog.setInputMode(QInputDialog::IntInput);
        // The range goes before the value, which is clamped to the range in force: 500 set first
        // would be cut to the spin box's initial maximum of 99.
        dialog.setIntRange(int(request.minimum), int(request.maximum));
        dialog.setIntValue(int(request.value));
        break;
    case InputRequest::Kind::number:
        dialog.setInputMode(QInputDialog::DoubleInput);
        // Decimals come first because range and value are rounded to them: 0.0004 would become 0
        // under the initial precision.
        dialog.setDoubleDecimals(request.decimals);
        dialog.setDoubleRange(request.minimum, request.maximum);
        dialog.setDoubleValue(request.value);
        break;
    }
    dialog_kit::dress(&dialog);
    // Nothing, rather than an empty value, lets the caller tell a cancel from an empty text that
    // was accepted.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    switch (request.kind) {
    case InputRequest::Kind::text:
    case InputRequest::Kind::item:
        // An item is answered by its text, not its position, so two equal entries cannot be told
        // apart.
        return QVariant(dialog.textValue());
    case InputRequest::Kind::integer:
        return QVariant(dialog.intValue());
    case InputRequest::Kind::number:
        return QVariant(dialog.doubleValue());
    }
    return std::nullopt;
}

int DialogPrompter::exec(QDialog& dialog)
{
    // The caller keeps the dialog and can read its fields afterwards; it is run as it comes,
    // without being dressed here.
    return dialog.exec();
}

} // namespace edit_orvel::ui
