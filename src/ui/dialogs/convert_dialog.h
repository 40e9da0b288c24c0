// The window that runs one of the suite's converter programs on one input file.
#pragma once

#include "tools/conversions.h"
#include "tools/runner.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace edit_orvel::ui {

class Prompter;

// Runs the converter off the interface thread; owns copies of all it uses, so it may outlive
// the window that started it.
class ConverterRun : public QThread {
    Q_OBJECT
public:
    ConverterRun(QString program, tools::runner::RunOptions options);

Q_SIGNALS:
    // Either a result or the text of the error that ended the run.
    void done(int returncode, const QString& output, const QStringList& output_files, const QString& error);

protected:
    void run() override;

private:
    QString program_;
    tools::runner::RunOptions options_;
};

class ConvertToQcfDialog : public ThemedDialog {
    Q_OBJECT
public:
    ConvertToQcfDialog(tools::conversions::Conversion conversion, QWidget* parent = nullptr, QStringList extra_roots = {},
                       Prompter* prompter = nullptr);
    ~ConvertToQcfDialog() override;

    std::optional<QString> produced_path;
    QLineEdit* input = nullptr;
    QPushButton* browse_button = nullptr;
    QLabel* status = nullptr;
    QPlainTextEdit* log = nullptr;
    QPushButton* convert_button = nullptr;
    QPushButton* close_button = nullptr;

    // Looks the program up again and shows what was found; answers its path.
    std::optional<QString> look_up();
    void convert();
    bool running() const { return run_ != nullptr; }

private:
    void _finished(int returncode, const QString& output, const QStringList& output_files, const QString& error);

    tools::conversions::Conversion conversion_;
    QStringList extra_roots_;
    Prompter* _prompter = nullptr; // not owned
    QPointer<ConverterRun> run_;
    QString running_input_;
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        qint64 modified = 0;
    } expected_before_;
};

} // namespace edit_orvel::ui
