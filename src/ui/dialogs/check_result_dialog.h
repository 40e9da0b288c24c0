// The answer of "Check this file": whether the refinement program reached its normal end,
// over the transcript it printed.
#pragma once

#include "core/refine_console.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace edit_orvel::ui {

class CheckResultDialog : public ThemedDialog {
    Q_OBJECT
public:
    CheckResultDialog(const QString& filename, const core::refine_console::RunOutcome& outcome, const QString& transcript,
                      QWidget* parent = nullptr);

    QLabel* banner = nullptr;
    QPlainTextEdit* transcript_view = nullptr;
};

} // namespace edit_orvel::ui
