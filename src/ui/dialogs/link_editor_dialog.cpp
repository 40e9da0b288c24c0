// The constrained-parameter editor: every numbered code, the linked groups, and the group being edited.
#include "ui/dialogs/link_editor_dialog.h"

#include "core/codes.h"
#include "core/errors.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

namespace edit_orvel::ui {

namespace links = core::links;
using links::GroupMember;
using links::LinkedParameter;

namespace {

// A parameter is identified by its place in the text, not by its number or label: members of one
// linked group share a number and are still different parameters.
bool same_position(const LinkedParameter& a, const LinkedParameter& b)
{
    return a.line == b.line && a.column == b.column;
}

} // namespace

LinkEditorDialog::LinkEditorDialog(WriteThroughHost host, QWidget* parent)
    : WriteThroughDialog(std::move(host), QStringLiteral("Constrained parameters"), parent)
{
    resize(panel::opening_size(720, 460));
    const EditorFrame frame = build_editor_frame(
        this, EditorFrameTexts{QStringLiteral("Add parameters to a group to tie them together - multiplier 1/-1 makes two "
                                              "equal and opposite, 1/2 makes one move twice as far as the other."),
                               false,
                               QStringLiteral("Select one or more, then Add to group (or double-click one) - a parameter "
                                              "already in a group can be added to a different one being edited too, "
                                              "saving will move it."),
                               QStringLiteral("Add to group"), QStringLiteral("Constrained parameter groups")});
    // hand_out sets the dialog's own widget pointers from the frame, so it must come before their
    // first use on the next line.
    frame.hand_out(parameter_model, parameter_list, add_button, group_list, new_button, delete_button, buttons);
    parameter_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QSplitter* right = frame.right;

    auto* edit_box = new QGroupBox(QStringLiteral("Group being edited"), right);
    auto* edit_layout = new QVBoxLayout(edit_box);
    pending_list = wide_list(edit_box);
    edit_layout->addWidget(pending_list, 1);
    auto* multiplier_row = new QHBoxLayout();
    multiplier_row->addWidget(new QLabel(QStringLiteral("Multiplier:"), edit_box));
    multiplier_box = new QDoubleSpinBox(edit_box);
    multiplier_box->setRange(-1000.0, 1000.0);
    // Four decimals are also the precision the box keeps: 1/3 is held as 0.3333.
    multiplier_box->setDecimals(4);
    multiplier_box->setValue(1.0);
    multiplier_row->addWidget(multiplier_box);
    remove_button = panel::flat_button(QStringLiteral("Remove from group"), std::nullopt, std::nullopt, edit_box);
    multiplier_row->addWidget(remove_button);
    multiplier_row->addStretch(1);
    edit_layout->addLayout(multiplier_row);
    problems_line = problems_label(edit_box);
    edit_layout->addWidget(problems_line);
    save_button = save_button_for(QStringLiteral("Save this group"), edit_box);
    edit_layout->addWidget(save_button, 0, Qt::AlignRight);

    right->addWidget(edit_box);
    right->setStretchFactor(0, 2);
    right->setStretchFactor(1, 1);

    connect(add_button, &QPushButton::clicked, this, &LinkEditorDialog::_add_to_group);
    connect(parameter_list, &QListView::doubleClicked, this, &LinkEditorDialog::_add_to_group);
    connect(group_list, &QListWidget::currentRowChanged, this, &LinkEditorDialog::_group_chosen);
    connect(new_button, &QPushButton::clicked, this, &LinkEditorDialog::_new);
    connect(delete_button, &QPushButton::clicked, this, &LinkEditorDialog::_delete);
    connect(pending_list, &QListWidget::currentRowChanged, this, &LinkEditorDialog::_pending_chosen);
    connect(multiplier_box, &QDoubleSpinBox::valueChanged, this, &LinkEditorDialog::_multiplier_changed);
    connect(remove_button, &QPushButton::clicked, this, &LinkEditorDialog::_remove_from_group);
    connect(save_button, &QPushButton::clicked, this, &LinkEditorDialog::_save);

    // The first fill comes last because it touches the widgets made above, from the parameter list
    // to the Save button.
    _reload();
    theme::apply_view_palette(this);
}

QString LinkEditorDialog::_label(const LinkedParameter& member) const
{
    QStringList origin;
    if (_multi_phase && member.phase)
        origin << QStringLiteral("phase %1").arg(*member.phase);
    if (_multi_pattern && member.pattern)
        origin << QStringLiteral("pattern %1").arg(*member.pattern);
    const QString name = !member.label.isEmpty()   ? member.label
                         : !member.block.isEmpty() ? member.block
                                                   : QStringLiteral("line %1").arg(member.line + 1);
    if (origin.isEmpty())
        return name;
    return QStringLiteral("%1 (%2)").arg(name, origin.join(QStringLiteral(", ")));
}

void LinkEditorDialog::_follow_document(QcfEditor* editor, const QString& document)
{
    // Members are positions in one text: a group begun for another file is kept for it, out
    // of sight, and the group last left for this one comes back.
    QString note;
    // A group is kept only if it belongs to the document being left and has something to keep. An
    // existing group whose members were all removed still counts, because its number is set.
    if (!_shown_document.isEmpty() && _pending_document == _shown_document && (_group_number || !_pending.isEmpty())) {
        _kept.insert(_shown_document, KeptGroup{_group_number, _previous_members, _pending});
        note = QStringLiteral("The group you were building in %1 is kept for it: it comes back when %1 is the active tab again.")
                   .arg(_shown_title);
    }
    // Clearing follows the keeping and precedes the restoring, so a document without a kept group
    // starts with an empty one.
    _discard_group();
    if (const auto back = _kept.find(document); back != _kept.end()) {
        _group_number = back->group_number;
        _previous_members = back->previous_members;
        _pending = back->pending;
        _pending_document = document;
        // The entry is erased after its contents are copied, since `back` points into it. From
        // here on the group lives in the edited state alone, and is kept anew at the next change
        // of tab.
        _kept.erase(back);
    }
    // This replaces any refusal from the document just left. With nothing kept the note is empty
    // and the line is cleared.
    _refusal = note;
    _shown_document = document;
    // The title is read while its editor is at hand; the note above needs it later, when another
    // tab has become active.
    _shown_title = editor && host_.base_title ? host_.base_title(editor) : QString();
}

void LinkEditorDialog::_reload()
{
    QcfEditor* editor = _active_editor();
    // A change of document is handled first, because it decides which group `_rebuild_pending`
    // draws at the end. In the same document the group being edited survives the reload.
    if (const QString document = editor_key(editor); document != _shown_document)
        _follow_document(editor, document);
    const QStringList lines = current_lines();
    _all_groups = link_groups(lines);
    QSet<int> phases;
    QSet<int> patterns;
    for (const links::LinkGroup& group : _all_groups)
        for (const LinkedParameter& m : group.members) {
            if (m.phase)
                phases.insert(*m.phase);
            if (m.pattern)
                patterns.insert(*m.pattern);
        }
    // Both flags must be known before the first `_label` call below, which uses them to decide
    // whether to name the phase and pattern.
    _multi_phase = phases.size() > 1;
    _multi_pattern = patterns.size() > 1;

    // Filling the lists can move their current row. The flag makes `_group_chosen` ignore that,
    // which would otherwise replace the group being edited.
    rebuilding_ = true;
    QStringList texts;
    QList<int> ids;
    _listed.clear();
    for (const links::LinkGroup& group : _all_groups) {
        const QString linked = group.size() > 1 ? QStringLiteral("  (linked x%1)").arg(group.size()) : QString();
        for (const LinkedParameter& m : group.members) {
            texts << QStringLiteral("%1 - %2%3").arg(group.number.value_or(0)).arg(_label(m), linked);
            // A row's id is its index in _listed, so `_add_to_group` can get from a selected row
            // back to its parameter.
            ids << int(_listed.size());
            _listed << m;
        }
    }
    // The widths are measured first because the next line moves the texts away.
    fit_rows_width(parameter_list, texts);
    parameter_model->set_rows(std::move(texts), std::move(ids));

    QStringList group_rows;
    _group_rows.clear();
    for (const links::LinkGroup& group : _all_groups) {
        // A number used once links nothing, so it appears among the parameters but not here.
        // _group_rows skips it too and stays parallel to the rows: row n of the list is the group
        // numbered _group_rows[n].
        if (group.size() < 2)
            continue;
        QStringList labels;
        for (const LinkedParameter& m : group.members)
            labels << _label(m);
        group_rows << QStringLiteral("#%1: %2").arg(group.number.value_or(0)).arg(labels.join(QStringLiteral(", ")));
        _group_rows << group.number.value_or(0);
    }
    fill_entry_list(group_list, group_rows);
    rebuilding_ = false;
    delete_button->setEnabled(!_group_rows.isEmpty());
    _rebuild_pending();
    _refresh_problems();
    _set_title();
}

void LinkEditorDialog::_group_chosen(int row)
{
    if (rebuilding_ || row < 0 || row >= _group_rows.size())
        return;
    for (const links::LinkGroup& group : _all_groups) {
        if (group.number != _group_rows[row])
            continue;
        _group_number = group.number;
        // The members as read are kept beside the editable copy, because save_group takes both the
        // new list and the previous one.
        _previous_members = group.members;
        _pending.clear();
        for (const LinkedParameter& m : group.members) {
            const double multiplier = core::codes::multiplier(m.code_text).value_or(1.0);
            // A multiplier that cannot be read, or is zero, is taken as 1.
            _pending.append(GroupMember{m, multiplier == 0.0 ? 1.0 : multiplier});
        }
        _pending_document = editor_key(_active_editor());
        break;
    }
    _refusal.clear();
    _rebuild_pending();
    _refresh_problems();
}

// The four fields describe one group and are reset together; a document left behind would make
// `_write_through` refuse a later group. _refusal is not touched, so a message can outlive the
// group it is about. Redrawing is left to the caller.
void LinkEditorDialog::_discard_group()
{
    _group_number.reset();
    _previous_members.clear();
    _pending.clear();
    _pending_document.clear();
}

void LinkEditorDialog::_new()
{
    // With no group number set, `_save` takes the next number for whatever is added from now on.
    _discard_group();
    _refusal.clear();
    rebuilding_ = true;
    group_list->setCurrentRow(-1);
    group_list->clearSelection();
    rebuilding_ = false;
    _rebuild_pending();
    _refresh_problems();
}

void LinkEditorDialog::_add_to_group()
{
    const QString document = editor_key(_active_editor());
    // Members are positions in one text: a group begun in another tab is not mixed with this one.
    if (!_pending_document.isEmpty() && _pending_document != document)
        _discard_group();
    for (const QModelIndex& index : parameter_list->selectionModel()->selectedIndexes()) {
        const int id = parameter_model->id_at(index.row());
        if (id < 0 || id >= _listed.size())
            continue;
        const LinkedParameter& member = _listed[id];
        // A parameter already in the group is not added twice and keeps its multiplier; a new one
        // starts at 1. If an existing group is loaded, its number stays, so the additions extend
        // that group.
        const bool already = std::any_of(_pending.begin(), _pending.end(),
                                         [&](const GroupMember& gm) { return same_position(gm.member, member); });
        if (!already)
            _pending.append(GroupMember{member, 1.0});
    }
    if (!_pending.isEmpty())
        _pending_document = document;
    _refusal.clear();
    _rebuild_pending();
    _refresh_problems();
}

void LinkEditorDialog::_rebuild_pending()
{
    // Clearing and refilling moves the current row, and `_pending_chosen` would load the
    // multiplier box from it; the flag holds that back.
    rebuilding_ = true;
    pending_list->clear();
    for (const GroupMember& gm : _pending)
        pending_list->addItem(QStringLiteral("%1   x%2").arg(_label(gm.member), QString::asprintf("%g", gm.multiplier)));
    // The list is left with no current row, so a caller that works on one row has to select it
    // again. The multiplier above is printed with %g, which shows 1.0 as "x1".
    pending_list->setCurrentRow(-1);
    rebuilding_ = false;
}

void LinkEditorDialog::_pending_chosen(int row)
{
    if (rebuilding_ || row < 0 || row >= _pending.size())
        return;
    // The box rounds to its four decimals. Without the blocker, choosing a member with 0.33333
    // would send 0.3333 to `_multiplier_changed` and alter the group just by looking at it.
    const QSignalBlocker quiet(multiplier_box);
    multiplier_box->setValue(_pending[row].multiplier);
}

void LinkEditorDialog::_multiplier_changed(double value)
{
    const int row = pending_list->currentRow();
    if (row < 0 || row >= _pending.size())
        return;
    _pending[row].multiplier = value;
    _refusal.clear();
    _rebuild_pending();
    // The rebuild dropped the selection. It is restored so that the next step of the spin box
    // changes the same member instead of finding no row; the flag keeps the box from being loaded
    // again meanwhile.
    rebuilding_ = true;
    pending_list->setCurrentRow(row);
    rebuilding_ = false;
    _refresh_problems();
}

void LinkEditorDialog::_remove_from_group()
{
    const int row = pending_list->currentRow();
    if (row < 0 || row >= _pending.size())
        return;
    // Only the editable list shrinks. _group_number and _previous_members stay, so saving still
    // passes the removed member to save_group among the previous ones.
    _pending.removeAt(row);
    _refusal.clear();
    _rebuild_pending();
    _refresh_problems();
}

QStringList LinkEditorDialog::problems() const
{
    QStringList out = links::validate_group(_pending);
    // A new group needs two members to link anything, while an existing one may be cut down to one
    // but not to none.
    if (!_group_number && _pending.size() < 2)
        out << QStringLiteral("A new group needs at least two parameters.");
    else if (_group_number && _pending.isEmpty())
        out << QStringLiteral("Removing every member deletes the group - use Delete instead of Save.");
    return out;
}

void LinkEditorDialog::_refresh_problems()
{
    QStringList shown = problems();
    // The button depends on the group's own problems. A refusal or note is added to the text
    // afterwards and does not block saving.
    save_button->setEnabled(shown.isEmpty());
    if (!_refusal.isEmpty())
        shown.prepend(_refusal);
    problems_line->setText(shown.join(QLatin1Char('\n')));
}

void LinkEditorDialog::_save()
{
    if (!problems().isEmpty())
        return;
    int number = 0;
    try {
        // An existing group keeps its number; a new one gets its number from the text as it is
        // now. If that is refused, the message is shown and the group stays as built.
        number = _group_number ? *_group_number : core::codes::checked_parameter(links::next_parameter_number(current_lines()));
    } catch (const core::FormatError& refusal) {
        _refusal = refusal.message();
        _refresh_problems();
        return;
    }
    // Both lists go by reference to the very fields that `_discard_group` empties, so
    // `_write_through` must not read them after that call.
    _write_through(number, _pending, _previous_members);
}

// Deletes the group chosen in the list, which can differ from the one being edited, by saving it
// with no members. A successful delete also drops the group being edited.
void LinkEditorDialog::_delete()
{
    const int row = group_list->currentRow();
    if (row < 0 || row >= _group_rows.size())
        return;
    for (const links::LinkGroup& group : _all_groups)
        if (group.number == _group_rows[row]) {
            // The group as just read from the active tab: its members are this text's own.
            _pending_document = editor_key(_active_editor());
            _write_through(*group.number, {}, group.members);
            // `_write_through` can reload and so replace _all_groups, the list this loop runs
            // over. Returning at once keeps the loop from continuing on storage that is gone.
            return;
        }
}

void LinkEditorDialog::_write_through(int number, const QList<GroupMember>& members, const QList<LinkedParameter>& previous_members)
{
    QcfEditor* editor = _active_editor();
    if (!editor)
        return;
    // Positions are valid only in the text they were read from, so a group of another document is
    // refused and kept. An empty _pending_document passes this check.
    if (!_pending_document.isEmpty() && _pending_document != editor_key(editor)) {
        _refusal = QStringLiteral("This group was read from another file - switch back to it, or choose the group again here.");
        _refresh_problems();
        return;
    }
    const QStringList lines = current_lines();
    QStringList updated;
    try {
        updated = links::save_group(lines, number, members, previous_members);
    } catch (const core::FormatError& refusal) {
        // A member whose code no longer stands where it was read: the text changed under the
        // group being edited. Nothing is written; the lists show the text as it is now.
        _refusal = refusal.message();
        // The refusal is set before this and survives it, so the reload can show the message above
        // an empty group.
        _discard_group();
        _reload();
        return;
    }
    // Saving a group that changes no line leaves the document alone.
    if (updated != lines)
        _apply(editor, updated, 0);
    // The members still carry positions and code text from before the save, so they are dropped
    // and the lists are read again from the document.
    _discard_group();
    _refusal.clear();
    _reload();
}

} // namespace edit_orvel::ui
