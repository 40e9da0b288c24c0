// The non-modal editor of the linear restraints of the active tab, written through as the user saves.
#pragma once

#include "core/restraints.h"
#include "ui/dialogs/entry_editor_dialog.h"

#include <QList>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;

namespace edit_orvel::ui {

// "Reads as" text of a restraint: each parameter by the last part of its description.
QString restraint_in_words(const core::restraints::Restraint& restraint,
                           const QList<QPair<int, QString>>& descriptions);
// The equation text with `number` inserted at `caret`: after a number or a name it is added
// as " + number"; after an operator, blanks or nothing it stands alone. Answers the new text
// and the caret after the insertion.
QPair<QString, int> insert_parameter(const QString& text, int caret, int number);

class RestraintsDialog : public EntryEditorDialog<core::restraints::Restraint> {
    Q_OBJECT
public:
    explicit RestraintsDialog(WriteThroughHost host, QWidget* parent = nullptr);

    QPushButton* add_button = nullptr;
    QLineEdit* name_field = nullptr;
    QLineEdit* equation_field = nullptr;
    QLabel* reading_line = nullptr;

private:
    // The restraint the form reads as, or none with the parser's message.
    std::optional<core::restraints::Restraint> _parsed(QString* message, const QStringList& lines) const override;
    void _show_reading(const std::optional<core::restraints::Restraint>& restraint, const QStringList& lines) override;
    void _load_form(const core::restraints::Restraint& restraint) override;
    void _clear_form() override;
    bool _form_is_blank() const override;
    std::function<void()> _form_snapshot() override;
    // A restraint saved over another keeps its note (without the result stamp).
    void _carry_over(core::restraints::Restraint& saved, const core::restraints::Restraint& replaced) const override
    {
        saved.note = replaced.note_for_display();
    }
    void _add_to_equation();
};

} // namespace edit_orvel::ui
