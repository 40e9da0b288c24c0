// The "Edit cell parameters" dialog: a phase's six cell values with a Refine box each.
#pragma once

#include "core/cell_parameters.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace edit_orvel::ui {

// Shows one copy of the phase's cell at a time; OK hands back the six texts and boxes,
// which the caller writes into every powder copy.
class CellDialog : public ThemedDialog {
    Q_OBJECT
public:
    CellDialog(const QStringList& lines, int phase_number, const QString& phase_title, QWidget* parent = nullptr);

    // a, b, c, alpha, beta, gamma without surrounding blanks.
    QStringList result_values() const;
    QList<bool> result_free() const;
    // Whether the phase has a copy that OK can write.
    bool has_refinable_copy() const;

    void accept() override;

    QLabel* warning = nullptr;
    QComboBox* start_from = nullptr;  // only with more than one copy
    QList<QLineEdit*> fields;
    QList<QCheckBox*> boxes;
    QLabel* note = nullptr;
    QLabel* error = nullptr;

private:
    void _show_copy(int index);

    QStringList lines_;
    QList<core::cell_parameters::CellBlock> blocks_;
};

} // namespace edit_orvel::ui
