// Modal questions through the toolkit's dialogs.
#include "ui/prompter.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

#include "ui/dialogs/dialog_kit.h"
#include "ui/theme.h"

namespace edit_orvel::ui {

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
    return message(parent, MessageRequest{QMessageBox::Question, title, text, buttons, default_button});
}

QString Prompter::open_file(QWidget* parent, const QString& title, const QString& directory, const QString& filter)
{
    const QStringList chosen = files(parent, FileRequest{FileRequest::Mode::open_one, title, directory, filter});
    return chosen.isEmpty() ? QString() : chosen.first();
}

QStringList Prompter::open_files(QWidget* parent, const QString& title, const QString& directory, const QString& filter)
{
    return files(parent, FileRequest{FileRequest::Mode::open_many, title, directory, filter});
}

QString Prompter::save_file(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)
{
    const QStringList chosen = files(parent, FileRequest{FileRequest::Mode::save, title, proposed, filter});
    return chosen.isEmpty() ? QString() : chosen.first();
}

QMessageBox::StandardButton DialogPrompter::message(QWidget* parent, const MessageRequest& request)
{
    QMessageBox box(request.icon, request.title, request.text, request.buttons, parent);
    if (request.default_button != QMessageBox::NoButton)
        box.setDefaultButton(request.default_button);
    dialog_kit::dress(&box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QStringList DialogPrompter::files(QWidget* parent, const FileRequest& request)
{
    switch (request.mode) {
    case FileRequest::Mode::open_one: {
        const QString path = QFileDialog::getOpenFileName(parent, request.title, request.directory, request.filter);
        return path.isEmpty() ? QStringList() : QStringList{path};
    }
    case FileRequest::Mode::open_many:
        return QFileDialog::getOpenFileNames(parent, request.title, request.directory, request.filter);
    case FileRequest::Mode::save: {
        const QString path = QFileDialog::getSaveFileName(parent, request.title, request.directory, request.filter);
        return path.isEmpty() ? QStringList() : QStringList{path};
    }
    case FileRequest::Mode::folder: {
        const QString path = QFileDialog::getExistingDirectory(parent, request.title, request.directory);
        return path.isEmpty() ? QStringList() : QStringList{path};
    }
    }
    return {};
}

std::optional<QVariant> DialogPrompter::input(QWidget* parent, const InputRequest& request)
{
    bool ok = false;
    QVariant answer;
    switch (request.kind) {
    case InputRequest::Kind::text:
        answer = QInputDialog::getText(parent, request.title, request.label, QLineEdit::Normal, request.text, &ok);
        break;
    case InputRequest::Kind::item:
        answer = QInputDialog::getItem(parent, request.title, request.label, request.items, request.current, false, &ok);
        break;
    case InputRequest::Kind::integer:
        answer = QInputDialog::getInt(parent, request.title, request.label, int(request.value), int(request.minimum),
                                      int(request.maximum), 1, &ok);
        break;
    case InputRequest::Kind::number:
        answer = QInputDialog::getDouble(parent, request.title, request.label, request.value, request.minimum,
                                         request.maximum, request.decimals, &ok);
        break;
    }
    if (!ok)
        return std::nullopt;
    return answer;
}

int DialogPrompter::exec(QDialog& dialog)
{
    return dialog.exec();
}

} // namespace edit_orvel::ui
