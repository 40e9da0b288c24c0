// Edits the quality thresholds of the metric strip; keeps nothing itself.
#pragma once

#include "core/refine_thresholds.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QMap>
#include <QString>

class QDoubleSpinBox;

namespace edit_orvel::ui {

class RefineThresholdsDialog : public ThemedDialog {
    Q_OBJECT
public:
    // (group key, label) in the dialog's order.
    static const QList<QPair<QString, QString>>& GROUP_LABELS();

    explicit RefineThresholdsDialog(const core::refine_thresholds::Thresholds& thresholds, QWidget* parent = nullptr);
    // All three groups as the spin boxes stand.
    core::refine_thresholds::Thresholds result_thresholds() const;

    QMap<QString, QDoubleSpinBox*> ideal_boxes;
    QMap<QString, QDoubleSpinBox*> green_boxes;
};

} // namespace edit_orvel::ui
