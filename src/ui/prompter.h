// The one seam through which the main window and its commands ask the user modal questions.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class QDialog;
class QWidget;

namespace edit_orvel::ui {

// A message box: its kind, texts and buttons.
struct MessageRequest {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

// A file dialog: what it asks for, where it starts and what it offers.
struct FileRequest {
    enum class Mode { open_one, open_many, save, folder };
    Mode mode = Mode::open_one;
    QString title;
    QString directory; // the folder to start in, or a proposed file for save
    QString filter;    // ";;"-separated filters, may be empty
};

// An input dialog: a line of text, a choice among items, or a number.
struct InputRequest {
    enum class Kind { text, item, integer, number };
    Kind kind = Kind::text;
    QString title;
    QString label;
    QString text;      // the proposed text (kind text)
    QStringList items; // the choices (kind item)
    int current = 0;   // the proposed choice (kind item)
    double value = 0;  // the proposed number (kinds integer and number)
    double minimum = -2147483647;
    double maximum = 2147483647;
    int decimals = 2;
};

// Asks modal questions. The program uses DialogPrompter; tests put in one that answers
// from a script, so that no real dialog ever blocks an offscreen test.
class Prompter {
public:
    virtual ~Prompter() = default;

    virtual QMessageBox::StandardButton message(QWidget* parent, const MessageRequest& request) = 0;
    // The chosen paths; empty when the dialog was cancelled.
    virtual QStringList files(QWidget* parent, const FileRequest& request) = 0;
    // The answer (a QString, int or double by kind), or nothing when cancelled.
    virtual std::optional<QVariant> input(QWidget* parent, const InputRequest& request) = 0;
    // Runs one of the program's own modal dialogs; answers its result code.
    virtual int exec(QDialog& dialog) = 0;

    // Conveniences over the four questions above.
    void warning(QWidget* parent, const QString& title, const QString& text);
    void information(QWidget* parent, const QString& title, const QString& text);
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button);
    QString open_file(QWidget* parent, const QString& title, const QString& directory, const QString& filter);
    QStringList open_files(QWidget* parent, const QString& title, const QString& directory, const QString& filter);
    QString save_file(QWidget* parent, const QString& title, const QString& proposed, const QString& filter);
};

// The real dialogs of the toolkit.
class DialogPrompter : public Prompter {
public:
    QMessageBox::StandardButton message(QWidget* parent, const MessageRequest& request) override;
    QStringList files(QWidget* parent, const FileRequest& request) override;
    std::optional<QVariant> input(QWidget* parent, const InputRequest& request) override;
    int exec(QDialog& dialog) override;
};

} // namespace edit_orvel::ui
