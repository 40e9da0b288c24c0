// The set-up of a sequential refinement: where the numbered data files are, which numbers,
// and what to keep of each file's run.
#pragma once

#include "core/sequential_refinement.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace edit_orvel::ui {

class SequentialRefinementDialog : public ThemedDialog {
    Q_OBJECT
public:
    // Answers the chosen folder, or an empty text when the picker was cancelled.
    using FolderPicker = std::function<QString(const QString& title, const QString& start)>;

    // `strategy_steps` > 0: the tab holds a staged strategy, and the editor drives the series
    // itself, one run of tsk9 per step and file, rather than tsk9's built-in sequential mode.
    explicit SequentialRefinementDialog(const QString& path, QWidget* parent = nullptr, int strategy_steps = 0);

    core::sequential_refinement::SequentialConfig result_config() const;
    // How "Browse..." asks for a folder (the main window's prompter, so that tests answer it).
    void set_folder_picker(FolderPicker picker) { folder_picker_ = std::move(picker); }

    void browse();
    void detect_files();
    void accept() override;

    QLineEdit* folder_edit = nullptr;
    QPushButton* browse_button = nullptr;
    QLineEdit* code_edit = nullptr;
    QLineEdit* extension_edit = nullptr;
    QSpinBox* from_spin = nullptr;
    QSpinBox* to_spin = nullptr;
    QPushButton* detect_button = nullptr;
    QLabel* status_label = nullptr;
    QLabel* error_label = nullptr;
    QCheckBox* prf_box = nullptr;
    QCheckBox* hkl_box = nullptr;
    QCheckBox* extra_box = nullptr;
    QCheckBox* dis_box = nullptr;
    QCheckBox* calc_box = nullptr;
    QLabel* intro_label = nullptr;
    // Shown on the strategy road: the save options belong to the built-in mode.
    QLabel* save_note = nullptr;

private:
    QString control_folder_;
    FolderPicker folder_picker_;
};

} // namespace edit_orvel::ui
