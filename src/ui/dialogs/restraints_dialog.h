// The non-modal editor of the linear restraints of the active tab, written through as the user saves.
#pragma once

#include "core/restraints.h"
#include "ui/dialogs/write_through_dialog.h"

#include <QList>
#include <QString>
#include <optional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace edit_orvel::ui {

// "Reads as" text of a restraint: each parameter by the last part of its description.
QString restraint_in_words(const core::restraints::Restraint& restraint,
                           const QList<QPair<int, QString>>& descriptions);
// The equation text with `number` inserted at `caret`: after a number or a name it is added
// as " + number"; after an operator, blanks or nothing it stands alone. Answers the new text
// and the caret after the insertion.
QPair<QString, int> insert_parameter(const QString& text, int caret, int number);

class RestraintsDialog : public WriteThroughDialog {
    Q_OBJECT
public:
    explicit RestraintsDialog(WriteThroughHost host, QWidget* parent = nullptr);

    // The parameter number of the picker's current row, or none.
    std::optional<int> selected_parameter() const;
    // The entries with `pending` in place of the entry the form edits, or appended.
    QList<core::restraints::Restraint> result_restraints(const std::optional<core::restraints::Restraint>& pending = std::nullopt) const;
    // The index, among the entries read last, of the entry the form edits, or none.
    std::optional<int> current_index() const { return _current; }

    TextRowsModel* picker_model = nullptr;
    QListView* picker = nullptr;
    QPushButton* add_button = nullptr;
    QListWidget* entry_list = nullptr;
    QPushButton* new_button = nullptr;
    QPushButton* delete_button = nullptr;
    QLineEdit* name_field = nullptr;
    QLineEdit* equation_field = nullptr;
    QLabel* reading_line = nullptr;
    QLabel* problems_line = nullptr;
    QPushButton* save_button = nullptr;
    QPlainTextEdit* preview = nullptr;
    QDialogButtonBox* buttons = nullptr;

protected:
    void _reload() override;

private:
    // The restraint the form reads as, or none with the parser's message.
    std::optional<core::restraints::Restraint> _parsed(QString* message) const;
    void _refresh_preview();
    void _refresh_picker(const QStringList& lines);
    void _rebuild_entry_list();
    void _row_chosen(int row);
    void _save();
    void _delete();
    void _new();
    void _add_to_equation();
    // Writes the entries into the active tab when they change it.
    void _write_through(const QList<core::restraints::Restraint>& entries);
    // Where the entry the form was loaded from stands now, or none when it is gone.
    std::optional<int> _find_bound(const QList<core::restraints::Restraint>& entries) const;

    QList<core::restraints::Restraint> _restraints;
    std::optional<int> _current;
    // The entry the form was loaded from, and the document it was read from: a Save replaces
    // that entry only, wherever it stands now, and never one of another file.
    std::optional<BoundEntry<core::restraints::Restraint>> bound_;
    bool rebuilding_ = false;
};

} // namespace edit_orvel::ui
