// The non-modal "Pattern settings" window: what one plot draws, how and where, applied
// at once while the user watches, and stored for every new plot when the window closes.
#pragma once

#include "ui/dialogs/dialog_kit.h"
#include "ui/widgets/pattern_plot.h"

#include <QDialog>
#include <QMap>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;

namespace edit_orvel::ui {

class PrfSettingsDialog : public ThemedDialog {
    Q_OBJECT
public:
    explicit PrfSettingsDialog(PrfPlot* plot, QWidget* parent = nullptr);

    // The controls, by the keys of the plot's options and values.
    QCheckBox* option_box(const QString& key) const { return options_.value(key, nullptr); }
    QCheckBox* log_box() const { return log_box_; }
    QComboBox* view_choice() const { return view_; }
    QDoubleSpinBox* value_box(const QString& key) const { return values_.value(key, nullptr); }
    QPushButton* reset_button() const { return reset_; }
    PrfPlot* plot() const { return plot_; }

private:
    void reset_values();
    void store();

    // The plot is bound at opening; when its tab goes away while the window is open, the
    // window stores the last values it applied.
    QPointer<PrfPlot> plot_;
    pattern_plot::PlotSettings last_;
    QMap<QString, QCheckBox*> options_;
    QMap<QString, QDoubleSpinBox*> values_;
    QCheckBox* log_box_ = nullptr;
    QComboBox* view_ = nullptr;
    QPushButton* reset_ = nullptr;
};

} // namespace edit_orvel::ui
