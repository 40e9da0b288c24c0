// The small dialogs of the pattern commands: radiation, wavelength, global commands, weights.
#pragma once

#include "core/command_lines.h"
#include "core/patterns.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace edit_orvel::ui {

class ExperimentTypeDialog : public ThemedDialog {
    Q_OBJECT
public:
    ExperimentTypeDialog(const QStringList& lines, int pattern, QWidget* parent = nullptr);
    // The Job of the selected row, or nothing.
    std::optional<int> selected_job() const;

    QLabel* current_label = nullptr;
    QListWidget* jobs = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

class WavelengthDialog : public ThemedDialog {
    Q_OBJECT
public:
    explicit WavelengthDialog(const QString& explanation, QWidget* parent = nullptr);
    // The value entered, in Ångström.
    double wavelength() const;

    QDoubleSpinBox* spin = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

class GlobalCommandsDialog : public ThemedDialog {
    Q_OBJECT
public:
    // What each combo offers, in order; "(not set)" stands for nothing.
    static const QStringList CHOICES;

    GlobalCommandsDialog(const QStringList& lines, int pattern, const QString& instrument_type,
                         const QString& pattern_title = QString(), QWidget* parent = nullptr);
    // Each managed group mapped to "VARY", "FIX" or nothing.
    core::command_lines::CommandState result_state() const;

    QMap<QString, QComboBox*> combos;
    QPlainTextEdit* unmanaged = nullptr;   // only when the zone holds such lines
    QDialogButtonBox* buttons = nullptr;

private:
    QStringList groups_;
};

class WeightsDialog : public ThemedDialog {
    Q_OBJECT
public:
    WeightsDialog(const QStringList& lines, const QList<core::patterns::Pattern>& patterns, QWidget* parent = nullptr);
    // One weight text per pattern as typed, trimmed.
    QStringList result_weights() const;

    QList<QLineEdit*> fields;
    QLabel* total_label = nullptr;
    QLabel* error_label = nullptr;
    QDialogButtonBox* buttons = nullptr;

    void accept() override;

private:
    void _update_total();
};

} // namespace edit_orvel::ui
