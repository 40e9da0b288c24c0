// The thresholds dialog: one "green below" box per group, and the ideal where a group has one.
#include "ui/dialogs/refine_thresholds_dialog.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace rt = core::refine_thresholds;

// Keys and captions in form order. The constructor and result_thresholds() both walk this list, so
// a group missing here is neither shown nor returned. The list is built on the first call and
// lives on, which makes returning a reference valid.
const QList<QPair<QString, QString>>& RefineThresholdsDialog::GROUP_LABELS()
{
    static const QList<QPair<QString, QString>> labels{
        {QStringLiteral("chi2"), QStringLiteral("Chi2  (global, Chi2(Intens))")},
        {QStringLiteral("r_factor"), QStringLiteral("R_Bragg  (and RF-factor)")},
        {QStringLiteral("weighted_r_factor"), QStringLiteral("Rwp  (and RF2w)")},
    };
    return labels;
}

namespace {

// Makes one threshold box, owned by its parent. The value comes back rounded to three decimals:
// 2.34567 is shown and later read as 2.346.
QDoubleSpinBox* spin(double value, QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    // The range has to be widened before setValue, because a new QDoubleSpinBox stops at 99.99 and
    // would clamp a threshold of 150 to that.
    box->setRange(0.0001, 1000000.0);
    box->setDecimals(3);
    box->setValue(value);
    theme::styled(box, [] { return panel::spin_style(); });
    return box;
}

} // namespace

RefineThresholdsDialog::RefineThresholdsDialog(const rt::Thresholds& thresholds, QWidget* parent) : ThemedDialog(parent)
{
    setWindowTitle(QStringLiteral("Refinement quality thresholds"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Green at or below this value; red once it reaches 10x this value. Each group already "
                                            "covers a second metric that's the same physical quantity in a different variant - see the label."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    const rt::Thresholds defaults = rt::default_thresholds();
    for (const auto& [key, label] : GROUP_LABELS()) {
        // A group absent from the caller's map starts from its default, so every group gets a row.
        const rt::Threshold threshold = thresholds.contains(key) ? thresholds.value(key) : defaults.value(key);
        // The chosen threshold decides: a caller's entry without an ideal gets no ideal row, even
        // if the default has one.
        if (threshold.ideal) {
            QDoubleSpinBox* box = spin(*threshold.ideal, this);
            form->addRow(QStringLiteral("%1 - ideal").arg(label), box);
            ideal_boxes.insert(key, box);
        }
        QDoubleSpinBox* box = spin(threshold.green_at, this);
        form->addRow(QStringLiteral("%1 - green below").arg(label), box);
        green_boxes.insert(key, box);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    panel::style_button_box(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    theme::apply_view_palette(this);
}

// Builds a fresh map from the boxes; keys outside GROUP_LABELS() that the caller passed in are not
// carried over.
rt::Thresholds RefineThresholdsDialog::result_thresholds() const
{
    rt::Thresholds out;
    for (const auto& group : GROUP_LABELS()) {
        rt::Threshold threshold;
        // value() gives a null pointer for a group without an ideal box, and its ideal then stays
        // unset.
        if (QDoubleSpinBox* ideal = ideal_boxes.value(group.first))
            threshold.ideal = ideal->value();
        // Needs no null test, since the constructor inserts a green box for every label.
        threshold.green_at = green_boxes.value(group.first)->value();
        out.insert(group.first, threshold);
    }
    return out;
}

} // namespace edit_orvel::ui
