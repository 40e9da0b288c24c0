// The non-modal editor of the groups of codes that refine one parameter together, written through on Save and Delete.
#pragma once

#include "core/links.h"
#include "ui/dialogs/write_through_dialog.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QListView;
class QListWidget;
class QPushButton;

namespace edit_orvel::ui {

class LinkEditorDialog : public WriteThroughDialog {
    Q_OBJECT
public:
    explicit LinkEditorDialog(WriteThroughHost host, QWidget* parent = nullptr);

    // The members the group being edited is to have, with their multipliers.
    const QList<core::links::GroupMember>& pending() const { return _pending; }
    std::optional<int> group_number() const { return _group_number; }
    // The sentences that keep Save disabled; empty when the group can be written.
    QStringList problems() const;

    TextRowsModel* parameter_model = nullptr;
    QListView* parameter_list = nullptr;
    QPushButton* add_button = nullptr;
    QListWidget* group_list = nullptr;
    QPushButton* new_button = nullptr;
    QPushButton* delete_button = nullptr;
    QListWidget* pending_list = nullptr;
    QDoubleSpinBox* multiplier_box = nullptr;
    QPushButton* remove_button = nullptr;
    QLabel* problems_line = nullptr;
    QPushButton* save_button = nullptr;
    QDialogButtonBox* buttons = nullptr;

protected:
    void _reload() override;

private:
    QString _label(const core::links::LinkedParameter& member) const;
    void _group_chosen(int row);
    void _new();
    void _add_to_group();
    void _pending_chosen(int row);
    void _multiplier_changed(double value);
    void _remove_from_group();
    void _save();
    void _delete();
    void _rebuild_pending();
    void _refresh_problems();
    void _discard_group();
    // Writes one group's membership into the active tab; always ends by discarding the group
    // being edited and reloading, unless the write is refused.
    void _write_through(int number, const QList<core::links::GroupMember>& members,
                        const QList<core::links::LinkedParameter>& previous_members);

    QList<core::links::LinkGroup> _all_groups;
    QList<core::links::LinkedParameter> _listed; // the parameter list's members, row by row
    QList<int> _group_rows;                       // the group list's numbers, row by row
    bool _multi_phase = false;
    bool _multi_pattern = false;
    std::optional<int> _group_number;
    QList<core::links::LinkedParameter> _previous_members;
    QList<core::links::GroupMember> _pending;
    // The document the group being edited was read from: its members' positions belong to it.
    QString _pending_document;
    // Why the last write was refused; shown until the group being edited changes.
    QString _refusal;
    bool rebuilding_ = false;
    // The group being built for a file that is not the active tab now, kept for that file.
    struct KeptGroup {
        std::optional<int> group_number;
        QList<core::links::LinkedParameter> previous_members;
        QList<core::links::GroupMember> pending;
    };
    QHash<QString, KeptGroup> _kept;
    // The document the window showed at its last reload, and its file name.
    QString _shown_document;
    QString _shown_title;
    // The window follows the active tab (see _kept).
    void _follow_document(QcfEditor* editor, const QString& document);
};

} // namespace edit_orvel::ui
