// The non-modal editor of the box limits of the active tab, written through as the user saves.
#pragma once

#include "core/box_limits.h"
#include "ui/dialogs/write_through_dialog.h"

#include <QList>
#include <QString>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace edit_orvel::ui {

// The entry-list row of a limit: number, interval, " periodic" or nothing, name.
QString box_limit_row(const core::box_limits::BoxLimit& limit);

class BoxLimitsDialog : public WriteThroughDialog {
    Q_OBJECT
public:
    explicit BoxLimitsDialog(WriteThroughHost host, QWidget* parent = nullptr);

    std::optional<int> selected_parameter() const;
    // The entries with `pending` in place of the entry the form edits, or appended.
    QList<core::box_limits::BoxLimit> result_limits(const std::optional<core::box_limits::BoxLimit>& pending = std::nullopt) const;
    std::optional<int> current_index() const { return _current; }

    TextRowsModel* picker_model = nullptr;
    QListView* picker = nullptr;
    QPushButton* use_button = nullptr;
    QListWidget* entry_list = nullptr;
    QPushButton* new_button = nullptr;
    QPushButton* delete_button = nullptr;
    QLineEdit* number_field = nullptr;
    QDoubleSpinBox* low_box = nullptr;
    QDoubleSpinBox* high_box = nullptr;
    QDoubleSpinBox* step_box = nullptr;
    QCheckBox* periodic_box = nullptr;
    QLineEdit* name_field = nullptr;
    QLabel* problems_line = nullptr;
    QPushButton* save_button = nullptr;
    QPlainTextEdit* preview = nullptr;
    QDialogButtonBox* buttons = nullptr;

protected:
    void _reload() override;

private:
    std::optional<core::box_limits::BoxLimit> _parsed(QString* message, const QStringList& lines) const;
    void _refresh_preview();
    void _refresh_picker(const QStringList& lines);
    void _rebuild_entry_list();
    void _row_chosen(int row);
    void _save();
    void _delete();
    void _new();
    void _use_parameter();
    void _write_through(const QList<core::box_limits::BoxLimit>& entries);
    std::optional<int> _find_bound(const QList<core::box_limits::BoxLimit>& entries) const;

    QList<core::box_limits::BoxLimit> _limits;
    std::optional<int> _current;
    // The entry the form was loaded from and its document (see RestraintsDialog).
    std::optional<BoundEntry<core::box_limits::BoxLimit>> bound_;
    bool rebuilding_ = false;
    bool loading_ = false; // the form is being filled from an entry
};

} // namespace edit_orvel::ui
