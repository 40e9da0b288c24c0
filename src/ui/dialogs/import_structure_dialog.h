// The "Include structure from..." dialog: picks a CIF, shows what it gives, warns where the phase differs.
#pragma once

#include "core/cif_reader.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QStringList>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace edit_orvel::ui {

class Prompter;

class ImportStructureDialog : public ThemedDialog {
    Q_OBJECT
public:
    // The file chooser is asked through `prompter` (not owned) when one is given.
    ImportStructureDialog(const QStringList& lines, int phase_number, const QString& phase_title, QWidget* parent = nullptr,
                          Prompter* prompter = nullptr);

    const std::optional<core::cif_reader::Structure>& result_structure() const { return structure_; }
    bool result_fix_all() const;

    // Reads a CIF and shows it, or its refusal in the error line; what Browse does after a choice.
    void read_file(const QString& path);
    void browse();
    // Reads the path in the field first when it names another file than the one last read;
    // closes accepted only while a structure is held.
    void accept() override;
    // The path in the field, without surrounding blanks or quotation marks.
    QString typed_path() const;

    QLineEdit* path = nullptr;
    QPushButton* browse_button = nullptr;
    QLabel* cell_value = nullptr;
    QLabel* space_group_value = nullptr;
    QLabel* atoms_value = nullptr;
    QLabel* comment_value = nullptr;
    QLabel* warning = nullptr;
    QLabel* error = nullptr;
    QCheckBox* fix_all = nullptr;
    QPushButton* ok_button = nullptr;

protected:
    // Return in the path field reads a path not read yet, and goes no further: its preview
    // (and its warning) is seen before OK applies it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _update_warning();

    QStringList lines_;
    int phase_number_ = 1;
    Prompter* prompter_ = nullptr; // not owned
    std::optional<core::cif_reader::Structure> structure_;
    QString read_path_; // the path of the last reading, whatever came of it
};

} // namespace edit_orvel::ui
