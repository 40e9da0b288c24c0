// The "Edit refinement commands" dialog: VARY, FIX or not set for each whole-parameter group of a phase.
#pragma once

#include "core/phase_commands.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QMap>
#include <QStringList>

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace edit_orvel::ui {

class CommandsDialog : public ThemedDialog {
    Q_OBJECT
public:
    CommandsDialog(const QStringList& lines, int phase_number, const QString& phase_title, QWidget* parent = nullptr);

    // Every managed group to "VARY", "FIX" or nothing for "(not set)".
    core::phase_commands::CommandState result_state() const;

    QMap<QString, QComboBox*> choices;
    QLabel* other_label = nullptr;       // only when the block holds other lines
    QPlainTextEdit* other_lines = nullptr;
};

} // namespace edit_orvel::ui
