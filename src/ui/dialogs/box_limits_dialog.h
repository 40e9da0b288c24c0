// The non-modal editor of the box limits of the active tab, written through as the user saves.
#pragma once

#include "core/box_limits.h"
#include "ui/dialogs/entry_editor_dialog.h"

#include <QList>
#include <QString>
#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace edit_orvel::ui {

// The entry-list row of a limit: number, interval, " periodic" or nothing, name.
QString box_limit_row(const core::box_limits::BoxLimit& limit);

class BoxLimitsDialog : public EntryEditorDialog<core::box_limits::BoxLimit> {
    Q_OBJECT
public:
    explicit BoxLimitsDialog(WriteThroughHost host, QWidget* parent = nullptr);

    QPushButton* use_button = nullptr;
    QLineEdit* number_field = nullptr;
    QDoubleSpinBox* low_box = nullptr;
    QDoubleSpinBox* high_box = nullptr;
    QDoubleSpinBox* step_box = nullptr;
    QCheckBox* periodic_box = nullptr;
    QLineEdit* name_field = nullptr;

private:
    std::optional<core::box_limits::BoxLimit> _parsed(QString* message, const QStringList& lines) const override;
    void _load_form(const core::box_limits::BoxLimit& limit) override;
    void _clear_form() override;
    bool _form_is_blank() const override;
    std::function<void()> _form_snapshot() override;
    void _use_parameter();

    bool loading_ = false; // the form is being filled from an entry
};

} // namespace edit_orvel::ui
