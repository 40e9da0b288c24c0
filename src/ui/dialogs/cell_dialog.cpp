// The cell dialog: which copy is shown, the boxes of the first powder copy, the number check.
#include "ui/dialogs/cell_dialog.h"

#include "core/codes.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/hint_tooltip.h"
#include "ui/widgets/panel_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace cp = core::cell_parameters;

namespace {

// Shows the six cell values of one copy of a phase's cell, each with a Refine box, and hands back
// the edited texts and ticks. The constructor finds the copies in lines_, warns if the refinable
// ones disagree, builds the widgets and lets _show_copy() fill them. The values come from the
// chosen copy, but the ticks come from the first refinable one. The names here, fields and boxes
// run in the same order and are matched by index. accept() keeps the dialog open until all six
// texts are numbers.
const QStringList CELL_NAMES = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")};

} // namespace

CellDialog::CellDialog(const QStringList& lines, int phase_number, const QString& phase_title, QWidget* parent)
    : ThemedDialog(parent), lines_(lines), blocks_(cp::find_cell_blocks(lines, phase_number))
{
    setWindowTitle(dialog_kit::window_title(QStringLiteral("Edit cell parameters"), phase_title));
    setMinimumWidth(panel::scaled(420));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    QList<cp::CellBlock> refinable;
    // Only refinable copies are compared, since a single-crystal cell is left unchanged and may
    // differ.
    for (const cp::CellBlock& block : blocks_)
        if (block.refinable)
            refinable.append(block);
    warning = dialog_kit::coloured_label(QString(), QStringLiteral("danger"), true, this);
    // With fewer than two refinable copies there is nothing to disagree, so no warning is given.
    if (refinable.size() > 1 && !cp::in_sync(lines_, refinable))
        warning->setText(QStringLiteral("This phase's cell parameters don't currently agree across its %1 refined patterns. Pick "
                                        "which pattern's values to start from below - applying will make those patterns match "
                                        "what you enter here.")
                             .arg(refinable.size()));
    warning->setVisible(!warning->text().isEmpty());
    layout->addWidget(warning);

    auto* form = new QFormLayout;
    // With a single copy start_from stays null, and its users have to test for that.
    if (blocks_.size() > 1) {
        start_from = new QComboBox(this);
        // Items are added in the order of blocks_, so the index of the combo box is also the index
        // _show_copy() needs.
        for (const cp::CellBlock& block : blocks_)
            start_from->addItem(QStringLiteral("Pattern %1").arg(block.pattern), block.pattern);
        form->addRow(QStringLiteral("Start from:"), start_from);
    }
    for (const QString& name : CELL_NAMES) {
        auto* field = new QLineEdit(this);
        hint_tooltip::apply(field, name);
        auto* box = panel::check_box(QStringLiteral("Refine"), this);
        auto* cell = new QWidget(this);
        auto* stack = new QVBoxLayout(cell);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        stack->addWidget(field);
        stack->addWidget(box);
        form->addRow(hint_tooltip::label(name, this), cell);
        fields.append(field);
        boxes.append(box);
    }
    layout->addLayout(form);

    note = dialog_kit::coloured_label(QString(), QStringLiteral("text.muted"), false, this);
    note->hide();
    layout->addWidget(note);
    error = dialog_kit::coloured_label(QString(), QStringLiteral("danger"), false, this);
    error->hide();
    layout->addWidget(error);
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    panel::style_button_box(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CellDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CellDialog::reject);
    layout->addWidget(buttons);

    // Connected only after the items are in: the first addItem() moves the index from -1 to 0,
    // which would run _show_copy() while note is still null.
    if (start_from)
        connect(start_from, &QComboBox::currentIndexChanged, this, [this](int index) { _show_copy(index); });
    // Fills the first copy by hand, since its selection happened before the connection. A phase
    // without copies falls into the range check there.
    _show_copy(0);
}

bool CellDialog::has_refinable_copy() const
{
    for (const cp::CellBlock& block : blocks_)
        if (block.refinable)
            return true;
    return false;
}

void CellDialog::_show_copy(int index)
{
    // With no copy to show, the fields keep their text and the boxes are disabled.
    if (index < 0 || index >= blocks_.size()) {
        for (QCheckBox* box : boxes)
            box->setEnabled(false);
        return;
    }
    const cp::CellBlock& shown = blocks_[index];
    const QStringList values = shown.values(lines_);
    QStringList codes;
    // A single-crystal copy is not refined, so the codewords are taken from the first refinable
    // copy whichever one is shown. With none, codes stays empty and all the boxes end up unticked.
    for (const cp::CellBlock& block : blocks_)
        if (block.refinable) {
            codes = block.codes(lines_);
            break;
        }
    for (int i = 0; i < fields.size(); ++i) {
        fields[i]->setText(i < values.size() ? values[i] : QString());
        // A missing codeword is a fixed field; one that is no number is not taken as refined.
        const QString code = i < codes.size() ? codes[i] : QStringLiteral("0");
        bool ok = false;
        const double number = code.toDouble(&ok);
        // The number is compared, not the text, so "0.00" is as fixed as "0", while 21.0 ticks the
        // box.
        boxes[i]->setChecked(ok && core::codes::is_number(code) && number != 0.0);
        // A disabled box still shows the state of the refinable copy, and result_free() still
        // reports it.
        boxes[i]->setEnabled(shown.refinable);
    }
    if (shown.refinable) {
        note->hide();
    } else {
        // The wording depends on whether OK has somewhere to write: with a powder copy beside it
        // the single-crystal cell can serve as a starting point, otherwise the note only explains
        // where the values come from.
        note->setText(has_refinable_copy()
                          ? QStringLiteral("Pattern %1 is single-crystal: its cell comes from the data integration, not from "
                                           "refinement, and is left unchanged. The values above can still be used as a starting "
                                           "point; applying writes them to this phase's powder pattern.")
                                .arg(shown.pattern)
                          : QStringLiteral("This is a single-crystal pattern: its cell comes from the data integration, not from "
                                           "refinement."));
        note->show();
    }
}

QStringList CellDialog::result_values() const
{
    QStringList values;
    // Trimmed here, so accept() checks the very texts the caller receives.
    for (const QLineEdit* field : fields)
        values.append(field->text().trimmed());
    return values;
}

// Holds one entry per field in the same order as result_values(), disabled boxes included.
QList<bool> CellDialog::result_free() const
{
    QList<bool> free;
    for (const QCheckBox* box : boxes)
        free.append(box->isChecked());
    return free;
}

void CellDialog::accept()
{
    // Stops at the first text that is no number and names only that one; returning without the
    // base call keeps the dialog open.
    for (const QString& text : result_values())
        if (!core::codes::is_number(text)) {
            error->setText(dialog_kit::not_a_number_message(text));
            error->show();
            return;
        }
    // Clears away the message of an earlier failed attempt.
    error->hide();
    QDialog::accept();
}

} // namespace edit_orvel::ui
