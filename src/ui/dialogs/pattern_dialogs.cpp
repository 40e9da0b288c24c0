// Radiation, wavelength, global-command and pattern-weight dialogs.
#include "ui/dialogs/pattern_dialogs.h"


#include "core/experiment_type.h"
#include "core/global_commands.h"
#include "core/multipattern.h"
#include "core/text.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace edit_orvel::ui {

namespace et = core::experiment_type;
namespace gc = core::global_commands;

using dialog_kit::ok_cancel;
using dialog_kit::coloured_label;

namespace {

} // namespace

// ---- ExperimentTypeDialog -------------------------------------------------------------------

ExperimentTypeDialog::ExperimentTypeDialog(const QStringList& lines, int pattern, QWidget* parent) : ThemedDialog(parent)
{
    setWindowTitle(QStringLiteral("Change radiation - pattern %1").arg(pattern));
    resize(panel::opening_size(420, 260));
    theme::apply_view_palette(this);
    auto* layout = new QVBoxLayout(this);
    // Nothing here means the lines gave no job at all. A job that has no label ends in the same
    // fallback sentence, so the text does not tell the two cases apart.
    const std::optional<int> current = et::read_job(lines);
    const std::optional<QString> current_label_text = current ? et::label_for(*current) : std::nullopt;
    // The label is rich text for the sake of the bold tag, so the inserted name is escaped first;
    // a "<" or "&" in it would otherwise be read as markup.
    current_label = new QLabel(QStringLiteral("This pattern currently uses <b>%1</b>.")
                                   .arg(current_label_text.value_or(
                                            QStringLiteral("an instrument type this dialog does not cover yet"))
                                            .toHtmlEscaped()),
                               this);
    current_label->setTextFormat(Qt::RichText);
    current_label->setWordWrap(true);
    layout->addWidget(current_label);
    jobs = new QListWidget(this);
    // Each row carries its job number under UserRole, which is what selected_job reads back, so
    // the wording can change freely. A choice without a label shows its bare number. When the
    // current job is missing or is not among the choices, no row is made current here.
    for (int job : et::CHOICES) {
        auto* item = new QListWidgetItem(et::label_for(job).value_or(QString::number(job)), jobs);
        item->setData(Qt::UserRole, job);
        if (current && *current == job)
            jobs->setCurrentItem(item);
    }
    theme::styled(jobs, [] { return panel::item_view_style(); });
    layout->addWidget(jobs, 1);
    layout->addWidget(coloured_label(
        QStringLiteral("This changes the pattern's radiation and whether it is refined or only calculated. Time of flight "
                       "and single crystal need more than this one flag: use \"Convert to TOF...\" or \"Convert to single "
                       "crystal...\" on the pattern instead."),
        QStringLiteral("text.muted"), this));
    buttons = ok_cancel(this);
    layout->addWidget(buttons);
}

std::optional<int> ExperimentTypeDialog::selected_job() const
{
    // In Qt the current row and the selected row are separate things: keyboard focus can make a
    // row current without selecting it. Both are checked, so a row that is merely focused does not
    // count as an answer.
    const QListWidgetItem* item = jobs->currentItem();
    if (!item || !item->isSelected())
        return std::nullopt;
    return item->data(Qt::UserRole).toInt();
}

// ---- WavelengthDialog -----------------------------------------------------------------------

WavelengthDialog::WavelengthDialog(const QString& explanation, QWidget* parent) : ThemedDialog(parent)
{
    setWindowTitle(QStringLiteral("Wavelength needed"));
    theme::apply_view_palette(this);
    // Wide enough for the explanation to read as a paragraph rather than a column.
    setMinimumWidth(panel::scaled(380));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(explanation, this);
    label->setWordWrap(true);
    layout->addWidget(label);
    spin = new QDoubleSpinBox(this);
    // The bounds are rounded to the decimals in force at this moment, two by default, and 0.01
    // just fits. A finer lower bound would have to come after setDecimals.
    spin->setRange(0.01, 20.0);
    spin->setDecimals(6);
    spin->setSingleStep(0.0001);
    spin->setSuffix(QStringLiteral(" Å"));
    // The box opens on its lower limit, which serves as a placeholder: OK stays disabled below
    // until the value has been changed.
    spin->setValue(spin->minimum());
    theme::styled(spin, [] { return panel::spin_style(); });
    layout->addWidget(spin);
    buttons = ok_cancel(this);
    layout->addWidget(buttons);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    // Connected after the starting value is set, so filling the box in does not enable OK by
    // itself. The first change enables it for good, even if the value later returns to 0.01.
    connect(spin, &QDoubleSpinBox::valueChanged, ok, [ok] { ok->setEnabled(true); });
}

double WavelengthDialog::wavelength() const
{
    // The box rounds to six decimals and holds the value within 0.01 to 20, so the result is in
    // that range. It is meaningful only after the dialog was accepted; before that it may still be
    // the placeholder.
    return spin->value();
}

// ---- GlobalCommandsDialog -------------------------------------------------------------------

const QStringList GlobalCommandsDialog::CHOICES = {QStringLiteral("(not set)"), QStringLiteral("VARY"),
                                                   QStringLiteral("FIX")};

// Builds one combo for each managed group from the pattern's existing block. The lines are only
// read here; the choices come back through result_state, and writing them is left to the caller.
GlobalCommandsDialog::GlobalCommandsDialog(const QStringList& lines, int pattern, const QString& instrument_type,
                                           const QString& pattern_title, QWidget* parent)
    : ThemedDialog(parent)
{
    setWindowTitle(pattern_title.isEmpty() ? QStringLiteral("Edit global commands")
                                           : QStringLiteral("Edit global commands - ") + pattern_title);
    theme::apply_view_palette(this);
    // Wide enough for the title with a pattern's name, and for the combos beside the names.
    setMinimumWidth(panel::scaled(420));
    auto* layout = new QVBoxLayout(this);
    const std::optional<gc::GlobalCommandsBlock> zone = gc::find_block(lines, pattern);
    // A block that exists decides the groups by its own instrument type. The argument is used only
    // when the pattern has no block yet, and then every combo starts at "(not set)".
    groups_ = gc::managed_groups(zone ? zone->instrument_type : instrument_type);
    const core::command_lines::CommandState state = zone ? gc::read_state(lines, *zone) : core::command_lines::CommandState{};
    auto* form = new QFormLayout;
    for (const QString& group : groups_) {
        auto* label = new QLabel(group, this);
        auto* combo = new QComboBox(this);
        combo->addItems(CHOICES);
        const std::optional<QString> verb = state.value(group);
        // The verb's position in CHOICES is the combo's index: "VARY" gives 1 and "FIX" gives 2. A
        // verb that is not listed gives -1, which the max turns into 0, "(not set)".
        combo->setCurrentIndex(verb ? std::max(0, int(CHOICES.indexOf(*verb))) : 0);
        const QString tip = gc::GROUP_LABELS.value(group);
        label->setToolTip(tip);
        combo->setToolTip(tip);
        theme::styled(combo, [] { return panel::combo_style(); });
        form->addRow(label, combo);
        combos.insert(group, combo);
    }
    layout->addLayout(form);
    // Lines of the block outside the managed groups are shown read-only and take no part in
    // result_state. Without any, the unmanaged pointer stays null, so test it before use.
    const QStringList others = zone ? gc::unmanaged_lines(lines, *zone) : QStringList{};
    if (!others.isEmpty()) {
        layout->addWidget(new QLabel(QStringLiteral("Other commands here - shown for reference, not editable here:"), this));
        unmanaged = new QPlainTextEdit(others.join(QLatin1Char('\n')), this);
        unmanaged->setReadOnly(true);
        unmanaged->setMaximumHeight(panel::scaled(120));
        layout->addWidget(unmanaged);
    }
    buttons = ok_cancel(this);
    layout->addWidget(buttons);
}

core::command_lines::CommandState GlobalCommandsDialog::result_state() const
{
    core::command_lines::CommandState out;
    // Every managed group gets an entry, also the unset ones, whose value is nothing. A group the
    // user cleared is therefore present in the result rather than absent from it.
    for (const QString& group : groups_) {
        const QString text = combos.value(group)->currentText();
        out.insert(group, text == CHOICES.first() ? std::nullopt : std::optional<QString>(text));
    }
    return out;
}

// ---- WeightsDialog --------------------------------------------------------------------------

WeightsDialog::WeightsDialog(const QStringList& lines, const QList<core::patterns::Pattern>& patterns, QWidget* parent)
    : ThemedDialog(parent)
{
    setWindowTitle(QStringLiteral("Pattern weights"));
    theme::apply_view_palette(this);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("How much each pattern counts in the refinement. They are normalised to add up to 1 when applied."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // Weights are matched to patterns by position. With three patterns and two written weights,
    // the third field starts at "0.000"; written weights beyond the last pattern are not shown.
    const QStringList written = core::multipattern::weights(lines);
    auto* form = new QFormLayout;
    for (qsizetype i = 0; i < patterns.size(); ++i) {
        auto* field = new QLineEdit(i < written.size() ? written[i] : QStringLiteral("0.000"), this);
        theme::styled(field, [] { return panel::text_style(); });
        form->addRow(patterns[i].title, field);
        fields.append(field);
        // Every edit recomputes the total from all the fields, so no running sum has to be kept in
        // step. The slot writes to total_label, which is created further down; the first call
        // comes at the end of the constructor, once the label exists.
        connect(field, &QLineEdit::textChanged, this, &WeightsDialog::_update_total);
    }
    layout->addLayout(form);
    total_label = new QLabel(this);
    layout->addWidget(total_label);
    error_label = coloured_label(QString(), QStringLiteral("danger"), this);
    error_label->hide();
    layout->addWidget(error_label);
    buttons = ok_cancel(this);
    layout->addWidget(buttons);
    _update_total();
}

QStringList WeightsDialog::result_weights() const
{
    // The texts come back in the order of the patterns and exactly as typed apart from the
    // trimming. Nothing is normalised here, so 2 and 3 stay "2" and "3".
    QStringList out;
    for (const QLineEdit* field : fields)
        out.append(core::text::trimmed(field->text()).toString());
    return out;
}

void WeightsDialog::_update_total()
{
    // One field that does not parse blanks the whole line, since a sum without it would mislead
    // while the user is still typing. The error message is left to accept.
    QList<double> values;
    for (const QLineEdit* field : fields) {
        const auto v = core::text::parse_number(core::text::trimmed(field->text()));
        if (!v) {
            total_label->setText(QString());
            return;
        }
        values.append(*v);
    }
    double sum = 0.0;
    for (double v : values)
        sum += v;
    // Written as a negated comparison so that a sum that is not a number is caught too. It also
    // keeps the division below away from zero.
    if (!(sum > 0.0)) {
        total_label->setText(QStringLiteral("They must add up to more than zero."));
        return;
    }
    QStringList shares;
    // Each share is rounded on its own to a whole percent. Weights 1, 1 and 2 give 25%, 25% and
    // 50%, while three equal weights give 33% each and add up to 99%.
    for (double v : values)
        shares.append(QString::number(std::lround(100.0 * v / sum)) + QLatin1Char('%'));
    total_label->setText(QStringLiteral("Sum %1 - shares: %2").arg(QString::number(sum, 'f', 3), shares.join(QStringLiteral(", "))));
}

// Stands between the OK button and closing: a refused set of weights returns early, which leaves
// the dialog open with the typed text intact.
void WeightsDialog::accept()
{
    double sum = 0.0;
    for (const QLineEdit* field : fields) {
        const QStringView text = core::text::trimmed(field->text());
        if (!core::text::is_number_text(text)) {
            error_label->setText(QStringLiteral("Every weight must be a number - '%1' isn't.").arg(text.toString()));
            error_label->show();
            return;
        }
        sum += core::text::parse_number(text).value_or(0.0);
    }
    // The same condition as in the live total, but here it blocks. A single zero weight is
    // accepted as long as the sum stays above zero.
    if (!(sum > 0.0)) {
        error_label->setText(QStringLiteral("The weights must add up to more than zero."));
        error_label->show();
        return;
    }
    // Clears the message of an earlier refused attempt before the base class closes the dialog.
    error_label->hide();
    QDialog::accept();
}

} // namespace edit_orvel::ui
