// The box-limits editor: a parameter picker, the file's limits, a form for one limit and the block it writes.
#include "ui/dialogs/box_limits_dialog.h"

#include "core/errors.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace box_limits = core::box_limits;
using box_limits::BoxLimit;

// Edits the box limits of a file one entry at a time, on top of a base class that is given the
// functions to read, write, validate and format them. The overrides carry one BoxLimit between the
// widgets and that base: _parsed() reads the form, while _load_form(), _clear_form() and the
// function returned by _form_snapshot() fill it. While they fill it, loading_ is set, which keeps
// the field signals from refreshing the preview on half-filled values.
QString box_limit_row(const BoxLimit& limit)
{
    // The number is left-aligned in four columns and %g drops trailing zeros, so 9, 0.0, 1.5,
    // periodic and the name Scale give "9    [0, 1.5] periodic  Scale".
    return QString::asprintf("%-4d [%g, %g]", limit.number, limit.low, limit.high)
           + (limit.periodic ? QStringLiteral(" periodic") : QString()) + QStringLiteral("  ") + limit.name;
}

namespace {

// The range has to be set because a spin box otherwise stops at 0 and 99.99. A value outside the
// range is clamped, and setValue() rounds to four decimals, so 0.12345678 is held as 0.1235.
QDoubleSpinBox* number_box(QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(-1000000.0, 1000000.0);
    box->setDecimals(4);
    box->setSingleStep(0.1);
    return box;
}

} // namespace

BoxLimitsDialog::BoxLimitsDialog(WriteThroughHost host, QWidget* parent)
    : EntryEditorDialog(std::move(host), QStringLiteral("Box limits"),
                        {&box_limits::read, &box_limits::write, &box_limits::validate, &box_limits::format_block, &box_limit_row},
                        parent)
{
    // The form frame is opened before any field is made, because form.box is the parent of the
    // fields and form.layout takes them in.
    const EntryForm form = _open_form(
        EditorFrameTexts{QStringLiteral("Each entry keeps one refined parameter, by number, inside [Low, High] - used "
                                        "for Montecarlo/Simulated Annealing, or simply to stop a parameter drifting "
                                        "somewhere impossible."),
                         false, QStringLiteral("Add fills the parameter number in from here."),
                         QStringLiteral("Use this parameter"), QStringLiteral("Box limits in this file")},
        use_button, QStringLiteral("Limit"));
    QGroupBox* form_box = form.box;
    auto* fields = new QFormLayout();
    number_field = new QLineEdit(form_box);
    number_field->setPlaceholderText(QStringLiteral("9"));
    fields->addRow(QStringLiteral("Parameter number:"), number_field);
    low_box = number_box(form_box);
    fields->addRow(QStringLiteral("Low:"), low_box);
    high_box = number_box(form_box);
    fields->addRow(QStringLiteral("High:"), high_box);
    step_box = number_box(form_box);
    const QString step_tip = QStringLiteral("Only used for Simulated Annealing.");
    step_box->setToolTip(step_tip);
    auto* step_label = new QLabel(QStringLiteral("Step:"), form_box);
    step_label->setToolTip(step_tip);
    fields->addRow(step_label, step_box);
    periodic_box = panel::check_box(QStringLiteral("Periodic"), form_box);
    periodic_box->setToolTip(QStringLiteral("IBOUND. Unchecked: hard limit - a value past the edge is clamped to it.\n"
                                            "Checked: periodic - a value past the edge wraps back in by (High - Low)."));
    fields->addRow(QString(), periodic_box);
    name_field = new QLineEdit(form_box);
    fields->addRow(QStringLiteral("Name:"), name_field);
    form.layout->addLayout(fields);
    _finish_form(form, use_button, QStringLiteral("Save this limit"), [this] { _use_parameter(); });

    // Setting a field from code emits the same signals as typing, so the flag is what tells the
    // two apart.
    const auto changed = [this] {
        if (!loading_)
            _refresh_preview();
    };
    connect(number_field, &QLineEdit::textChanged, this, changed);
    connect(name_field, &QLineEdit::textChanged, this, changed);
    for (QDoubleSpinBox* box : {low_box, high_box, step_box})
        connect(box, &QDoubleSpinBox::valueChanged, this, changed);
    connect(periodic_box, &QCheckBox::toggled, this, changed);

    // By now all the fields exist and the object is a full BoxLimitsDialog, so any virtual call
    // made during the reload reaches the overrides below.
    _reload();
    theme::apply_view_palette(this);
}

// There are three outcomes: a limit, nothing with an empty message when the number is blank, and
// nothing with a message when it is wrong. "9" gives a limit, "9.5" is refused as not whole, and
// "0" is refused as below 1. A number too large for int fails the conversion and gets the first
// message.
std::optional<BoxLimit> BoxLimitsDialog::_parsed(QString* message, const QStringList& lines) const
{
    message->clear();
    const QString text = number_field->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool whole = false;
    const int number = text.toInt(&whole);
    if (!whole) {
        *message = QStringLiteral("The parameter number must be a whole number.");
        return std::nullopt;
    }
    if (number <= 0) {
        *message = QStringLiteral("Parameter numbers start at 1.");
        return std::nullopt;
    }
    const QString name = name_field->text().trimmed();
    // A blank name is replaced by one suggested from the descriptions found in the given lines, so
    // the result can hold a name the form does not show.
    return BoxLimit{number, low_box->value(), high_box->value(), step_box->value(), periodic_box->isChecked(),
                    name.isEmpty() ? box_limits::suggested_name(number, parameter_facts(lines).descriptions) : name};
}

// The preview is refreshed once at the end; without the flag it would run after each changed field
// and mix the old entry with the new.
void BoxLimitsDialog::_load_form(const BoxLimit& limit)
{
    loading_ = true;
    number_field->setText(QString::number(limit.number));
    low_box->setValue(limit.low);
    high_box->setValue(limit.high);
    step_box->setValue(limit.step);
    periodic_box->setChecked(limit.periodic);
    name_field->setText(limit.name);
    loading_ = false;
    _refresh_preview();
}

// The values set here are the ones _form_is_blank() tests for, so a cleared form counts as blank;
// a change to one needs the same change in the other.
void BoxLimitsDialog::_clear_form()
{
    loading_ = true;
    number_field->clear();
    low_box->setValue(0.0);
    high_box->setValue(0.0);
    step_box->setValue(0.0);
    periodic_box->setChecked(false);
    name_field->clear();
    loading_ = false;
    _refresh_preview();
    number_field->setFocus();
}

bool BoxLimitsDialog::_form_is_blank() const
{
    // Blanks in the text fields are ignored, but a single nonzero number or a ticked box makes the
    // form count as filled.
    return number_field->text().trimmed().isEmpty() && name_field->text().trimmed().isEmpty() && low_box->value() == 0.0
           && high_box->value() == 0.0 && step_box->value() == 0.0 && !periodic_box->isChecked();
}

std::function<void()> BoxLimitsDialog::_form_snapshot()
{
    // The values are captured as copies and the texts untrimmed, so a half-typed number comes back
    // exactly. The function also holds this and must not be called after the dialog is gone. It
    // leaves the preview alone.
    return [this, number = number_field->text(), low = low_box->value(), high = high_box->value(), step = step_box->value(),
            periodic = periodic_box->isChecked(), name = name_field->text()] {
        loading_ = true;
        number_field->setText(number);
        low_box->setValue(low);
        high_box->setValue(high);
        step_box->setValue(step);
        periodic_box->setChecked(periodic);
        name_field->setText(name);
        loading_ = false;
    };
}

void BoxLimitsDialog::_use_parameter()
{
    const std::optional<int> number = selected_parameter();
    if (!number)
        return;
    // loading_ is not set here, so a changed number refreshes the preview through the normal
    // signal.
    number_field->setText(QString::number(*number));
    // A name the user has already typed is kept.
    if (name_field->text().trimmed().isEmpty())
        name_field->setText(box_limits::suggested_name(*number, parameter_facts(current_lines()).descriptions));
    number_field->setFocus();
}

} // namespace edit_orvel::ui
