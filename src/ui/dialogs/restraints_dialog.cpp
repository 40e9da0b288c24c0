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

QString g(double value)
{
    return QString::asprintf("%g", value);
}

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
        for (const auto& [number, description] : descriptions) {
            if (number != term.parameter)
                continue;
            if (!description.isEmpty()) {
                const qsizetype cut = description.lastIndexOf(QStringLiteral(" / "));
                name = cut >= 0 ? description.mid(cut + 3) : description;
            }
            break;
        }
        if (term.coefficient < 0)
            terms += QStringLiteral(" - ");
        else if (!first)
            terms += QStringLiteral(" + ");
        const double magnitude = std::abs(term.coefficient);
        terms += magnitude == 1.0 ? name : QStringLiteral("%1\u00D7%2").arg(g(magnitude), name);
        first = false;
    }
    return QStringLiteral("%1 = %2 \u00B1 %3").arg(terms, g(restraint.value), g(restraint.sigma));
}

QPair<QString, int> insert_parameter(const QString& text, int caret, int number)
{
    caret = std::clamp(caret, 0, int(text.size()));
    const QString before = text.left(caret);
    QString insert = QString::number(number);
    const QString trimmed = before.trimmed();
    if (!trimmed.isEmpty()) {
        const QChar last = trimmed.back();
        if (last != QLatin1Char('+') && last != QLatin1Char('-') && last != QLatin1Char('*') && last != QLatin1Char('='))
            insert = QStringLiteral(" + ") + insert;
    }
    return {before + insert + text.mid(caret), caret + int(insert.size())};
}

RestraintsDialog::RestraintsDialog(WriteThroughHost host, QWidget* parent)
    : EntryEditorDialog(std::move(host), QStringLiteral("Linear restraints"), {&restraints::read, &restraints::write}, parent)
{
    resize(760, 560);
    const EditorFrame frame = build_editor_frame(
        this, EditorFrameTexts{QStringLiteral("Each restraint is an equation over refined parameters, written by their "
                                              "number:   <b>9 + 2*10 = 0.5(0.0001)</b>"),
                               true, QStringLiteral("Add drops the number into the equation."),
                               QStringLiteral("Add to equation"), QStringLiteral("Restraints in this file")});
    frame.hand_out(picker_model, picker, add_button, entry_list, new_button, delete_button, buttons);
    picker->setSelectionMode(QAbstractItemView::SingleSelection);
    QSplitter* right = frame.right;

    auto* form_box = new QGroupBox(QStringLiteral("Equation"), right);
    auto* form_layout = new QVBoxLayout(form_box);
    auto* name_row = new QHBoxLayout();
    name_row->addWidget(new QLabel(QStringLiteral("Name:"), form_box));
    name_field = new QLineEdit(form_box);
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
    _finish_form(form_box, form_layout, right, QStringLiteral("Save this restraint"));

    connect(add_button, &QPushButton::clicked, this, &RestraintsDialog::_add_to_equation);
    connect(picker, &QListView::doubleClicked, this, &RestraintsDialog::_add_to_equation);
    connect(name_field, &QLineEdit::textChanged, this, &RestraintsDialog::_refresh_preview);
    connect(equation_field, &QLineEdit::textChanged, this, &RestraintsDialog::_refresh_preview);

    _reload();
    theme::apply_view_palette(this);
}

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

void RestraintsDialog::_refresh_preview()
{
    QString message;
    const std::optional<Restraint> restraint = _parsed(&message, {});
    if (!restraint) {
        reading_line->clear();
        problems_line->setText(message);
        save_button->setEnabled(false);
    } else {
        const ParameterFacts& facts = parameter_facts(current_lines());
        reading_line->setText(QStringLiteral("Reads as:  ") + restraint_in_words(*restraint, facts.descriptions));
        problems_line->setText(restraints::validate(*restraint, facts.available).join(QLatin1Char('\n')));
        save_button->setEnabled(true);
    }
    QStringList block;
    try {
        block = restraints::format_block(_result_entries(restraint));
    } catch (const core::FormatError& error) {
        // A name that could not be read back; the problems line already says why.
        block = QStringList{error.message()};
    }
    preview->setPlainText(block.join(QLatin1Char('\n')));
}

QString RestraintsDialog::_entry_row(const Restraint& restraint) const
{
    return entry_row(restraint);
}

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

void RestraintsDialog::_add_to_equation()
{
    const std::optional<int> number = selected_parameter();
    if (!number)
        return;
    const auto [text, caret] = insert_parameter(equation_field->text(), equation_field->cursorPosition(), *number);
    equation_field->setText(text);
    equation_field->setCursorPosition(caret);
    equation_field->setFocus();
}

} // namespace edit_orvel::ui
