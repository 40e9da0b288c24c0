// The linear-restraints editor: a parameter picker, the file's restraints, an equation form and the block it writes.
#include "ui/dialogs/restraints_dialog.h"

#include "core/errors.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QDialogButtonBox>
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
#include <algorithm>
#include <cmath>

namespace edit_orvel::ui {

namespace restraints = core::restraints;
using restraints::Restraint;

namespace {

// Six significant digits with trailing zeros dropped: 0.50 gives "0.5", 0.0001 stays as it is,
// 0.00001 turns into "1e-05".
QString g(double value)
{
    return QString::asprintf("%g", value);
}

// Names shorter than ten characters are padded so that the equations line up; a longer one is not
// cut, it pushes its equation to the right.
QString entry_row(const Restraint& r)
{
    return r.identifier.leftJustified(10) + QLatin1Char(' ') + restraints::to_equation(r);
}

} // namespace

QString restraint_in_words(const Restraint& restraint, const QList<QPair<int, QString>>& descriptions)
{
    QString terms;
    bool first = true;
    for (const restraints::Term& term : restraint.terms) {
        QString name = QString::number(term.parameter);
        // A linear search that stops at the first entry for the parameter. With no entry, or an
        // empty description, the name stays the parameter's number.
        for (const auto& [number, description] : descriptions) {
            if (number != term.parameter)
                continue;
            if (!description.isEmpty()) {
                // Keeps what follows the last separator, whose three characters are skipped: "A /
                // B / C" becomes "C". A description without one is used whole.
                const qsizetype cut = description.lastIndexOf(QStringLiteral(" / "));
                name = cut >= 0 ? description.mid(cut + 3) : description;
            }
            break;
        }
        // The sign is written here and the magnitude below, so "+ -2" cannot appear. With no
        // descriptions, the terms 1 and -2 on parameters 9 and 10 read "9 - 2×10".
        if (term.coefficient < 0)
            terms += QStringLiteral(" - ");
        else if (!first)
            terms += QStringLiteral(" + ");
        const double magnitude = std::abs(term.coefficient);
        terms += magnitude == 1.0 ? name : QStringLiteral("%1\u00D7%2").arg(g(magnitude), name);
        first = false;
    }
    // The arguments are filled in together in one pass, so a "%2" inside a description is left as
    // text.
    return QStringLiteral("%1 = %2 \u00B1 %3").arg(terms, g(restraint.value), g(restraint.sigma));
}

QPair<QString, int> insert_parameter(const QString& text, int caret, int number)
{
    // A caret outside the text is moved to its nearest end, which keeps the split below within
    // range.
    caret = std::clamp(caret, 0, int(text.size()));
    const QString before = text.left(caret);
    QString insert = QString::number(number);
    // Blanks before the caret are ignored when looking for the last character, but stay in the
    // text. With "9 = 0.5", caret 1 and number 10, the result is "9 + 10 = 0.5" with the caret at
    // 6; after "2*" the number goes in bare, giving "2*10".
    const QString trimmed = before.trimmed();
    if (!trimmed.isEmpty()) {
        const QChar last = trimmed.back();
        if (last != QLatin1Char('+') && last != QLatin1Char('-') && last != QLatin1Char('*') && last != QLatin1Char('='))
            insert = QStringLiteral(" + ") + insert;
    }
    return {before + insert + text.mid(caret), caret + int(insert.size())};
}

RestraintsDialog::RestraintsDialog(WriteThroughHost host, QWidget* parent)
    : EntryEditorDialog(std::move(host), QStringLiteral("Linear restraints"),
                        {&restraints::read, &restraints::write, &restraints::validate, &restraints::format_block, &entry_row},
                        parent)
{
    const EntryForm form = _open_form(
        EditorFrameTexts{QStringLiteral("Each restraint is an equation over refined parameters, written by their "
                                        "number:   <b>9 + 2*10 = 0.5(0.0001)</b>"),
                         true, QStringLiteral("Add drops the number into the equation."), QStringLiteral("Add to equation"),
                         QStringLiteral("Restraints in this file")},
        add_button, QStringLiteral("Equation"));
    QGroupBox* form_box = form.box;
    QVBoxLayout* form_layout = form.layout;
    auto* name_row = new QHBoxLayout();
    name_row->addWidget(new QLabel(QStringLiteral("Name:"), form_box));
    name_field = new QLineEdit(form_box);
    // The limit also applies to setText(), so a longer identifier put in by _load_form() is cut to
    // it.
    name_field->setMaxLength(restraints::MAX_IDENTIFIER);
    name_field->setToolTip(QStringLiteral("Up to %1 characters - what Tessorak reads.").arg(restraints::MAX_IDENTIFIER));
    name_row->addWidget(name_field, 1);
    form_layout->addLayout(name_row);
    equation_field = new QLineEdit(form_box);
    equation_field->setPlaceholderText(QStringLiteral("9 + 2*10 = 0.5(0.0001)"));
    form_layout->addWidget(equation_field);
    reading_line = new QLabel(form_box);
    reading_line->setWordWrap(true);
    // Room for a reading of two rows: a wrapped label asks for one row only, and the
    // splitter would squeeze the form over it.
    reading_line->setMinimumHeight(2 * reading_line->fontMetrics().lineSpacing());
    form_layout->addWidget(reading_line);
    _finish_form(form, add_button, QStringLiteral("Save this restraint"), [this] { _add_to_equation(); });

    // textChanged fires for changes made in code as well as for typing, so loading, clearing,
    // restoring and inserting need no refresh call of their own.
    for (QLineEdit* field : {name_field, equation_field})
        connect(field, &QLineEdit::textChanged, this, [this] { _refresh_preview(); });

    // Comes after the fields are created, because the overrides below use them without a null
    // check.
    _reload();
    theme::apply_view_palette(this);
}

// An empty result has two meanings, told apart by the message: without one the equation is blank,
// even if a name is typed; with one the parser refused the text. Exceptions of other types pass
// through.
std::optional<Restraint> RestraintsDialog::_parsed(QString* message, const QStringList&) const
{
    message->clear();
    const QString text = equation_field->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    try {
        return restraints::parse_equation(text, name_field->text().trimmed());
    } catch (const restraints::RestraintError& error) {
        *message = error.message();
        return std::nullopt;
    }
}

// Without a restraint the line is emptied, so the reading of an earlier equation does not linger.
void RestraintsDialog::_show_reading(const std::optional<Restraint>& restraint, const QStringList& lines)
{
    if (restraint)
        reading_line->setText(QStringLiteral("Reads as:  ") + restraint_in_words(*restraint, parameter_facts(lines).descriptions));
    else
        reading_line->clear();
}

// The equation is rebuilt from the restraint's terms. The note has no field here; _carry_over()
// keeps it when the entry is saved over.
void RestraintsDialog::_load_form(const Restraint& restraint)
{
    name_field->setText(restraint.identifier);
    equation_field->setText(restraints::to_equation(restraint));
}

void RestraintsDialog::_clear_form()
{
    name_field->clear();
    equation_field->clear();
    equation_field->setFocus();
}

bool RestraintsDialog::_form_is_blank() const
{
    return name_field->text().trimmed().isEmpty() && equation_field->text().trimmed().isEmpty();
}

// The texts are captured by value, untrimmed, so later edits do not alter them. The function also
// holds this dialog's pointer and must not be run after the dialog is destroyed.
std::function<void()> RestraintsDialog::_form_snapshot()
{
    return [this, name = name_field->text(), equation = equation_field->text()] {
        name_field->setText(name);
        equation_field->setText(equation);
    };
}

void RestraintsDialog::_add_to_equation()
{
    const std::optional<int> number = selected_parameter();
    if (!number)
        return;
    const auto [text, caret] = insert_parameter(equation_field->text(), equation_field->cursorPosition(), *number);
    equation_field->setText(text);
    // setText() leaves the caret at the end, so it is put back after the inserted number; a
    // further Add then continues from there.
    equation_field->setCursorPosition(caret);
    equation_field->setFocus();
}

} // namespace edit_orvel::ui
