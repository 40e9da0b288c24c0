// The pickers of the Create menu's two combine commands.
#include "ui/dialogs/combine_dialogs.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace {

// Two pickers let the user choose what to combine from the open documents: whole files for a joint
// refinement, or single phases to add to a target file. Both fill a list with checkable rows that
// carry their keys as item data, so the choice is read back from that data and not from the
// displayed text. OK leads to the dialog's own _ok(), which gathers the checked rows and either
// shows an error and stays open or stores result_ and accepts. result_ is therefore set before
// accept() is called.
constexpr int KEY_ROLE = Qt::UserRole;
// Set only on the rows of the multi-phase list, where a key alone does not tell which phase is
// meant.
constexpr int PHASE_ROLE = Qt::UserRole + 1;

// The colour is looked up inside the styling function and not beforehand, so each run of it takes
// the theme's current value.
QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    theme::styled(label, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.text_dim")).value()); });
    return label;
}

QLabel* error_line(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    // Stays hidden until a failed _ok() gives it a text.
    label->hide();
    theme::styled(label, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.bad")).value()); });
    return label;
}

QListWidget* plain_list(QWidget* parent)
{
    auto* list = new QListWidget(parent);
    // Rows cannot be selected, which leaves the check marks as the only sign of what is chosen.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    theme::styled(list, [] { return panel::item_view_style(); });
    return list;
}

// Ok and Cancel, Ok left to the dialog's own check: it accepts only once its choice reads.
QDialogButtonBox* checked_ok_cancel(QDialog* dialog)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    panel::style_button_box(box);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace

CombineMultiPatternDialog::CombineMultiPatternDialog(const QList<MultiPatternEntry>& documents, QWidget* parent) : ThemedDialog(parent)
{
    setWindowTitle(QStringLiteral("Combine into multi-pattern"));
    resize(panel::opening_size(420, 420));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(note(QStringLiteral("Pick at least two open files for a joint refinement: whichever checked file "
                                          "comes FIRST in this list keeps its own phase(s) as the real structure, "
                                          "refined against every pattern - each other file only lends its own pattern "
                                          "(data file, weight, starting profile values). The files you pick are left "
                                          "untouched - the result opens in a new tab."),
                           this));
    QFrame* frame = panel::card(QStringLiteral("combine_multipattern_card"), panel::CARD_RADIUS, this);
    auto* card_layout = new QVBoxLayout(frame);
    card_layout->setContentsMargins(panel::PANEL_MARGINS);
    list = plain_list(frame);
    card_layout->addWidget(list);
    layout->addWidget(frame, 1);
    // Rows keep the order of documents, and that order matters: the first checked file supplies
    // the structure.
    for (const MultiPatternEntry& entry : documents) {
        auto* item = new QListWidgetItem(entry.title, list);
        item->setData(KEY_ROLE, entry.key);
        if (entry.multi_pattern) {
            // List items are checkable by default, so the flag has to be taken away. The row gets
            // no check state either, and so shows no box; it stays in the list with the reason as
            // its tooltip.
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
            item->setToolTip(QStringLiteral("Already multi-pattern - combine its patterns individually for now."));
        } else {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // The box appears only once a check state is set; the flag alone does not show it.
            item->setCheckState(Qt::Unchecked);
        }
    }
    error_label = error_line(this);
    layout->addWidget(error_label);
    buttons = checked_ok_cancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CombineMultiPatternDialog::_ok);
    layout->addWidget(buttons);
    theme::apply_view_palette(this);
}

void CombineMultiPatternDialog::_ok()
{
    QStringList keys;
    // Walks the rows from top to bottom, so the keys follow the list and not the order of
    // clicking. If C is checked first and then A, the result is A, C, and A supplies the
    // structure.
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if ((item->flags() & Qt::ItemIsUserCheckable) && item->checkState() == Qt::Checked)
            keys << item->data(KEY_ROLE).toString();
    }
    // A joint refinement needs two files, so with none or one the dialog stays open and result_ is
    // left as it was.
    if (keys.size() < 2) {
        error_label->setText(QStringLiteral("Pick at least 2 files to combine."));
        error_label->show();
        return;
    }
    error_label->hide();
    result_ = keys;
    accept();
}

// The documents are kept as a member because the phase list is rebuilt from them each time another
// target is chosen.
CombineMultiPhaseDialog::CombineMultiPhaseDialog(const QList<MultiPhaseEntry>& documents, QWidget* parent)
    : ThemedDialog(parent), documents_(documents)
{
    setWindowTitle(QStringLiteral("Combine into multi-phase"));
    resize(panel::opening_size(440, 460));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(note(QStringLiteral("Pick the file that should keep its own instrument parameters, then check which "
                                          "phases from the OTHER open files should join it. Each incoming phase keeps "
                                          "only its own sample parameters (cell, atoms, Scale...) and takes on the "
                                          "target's instrument. The files you pick phases from are left untouched."),
                           this));
    QFrame* frame = panel::card(QStringLiteral("combine_multiphase_card"), panel::CARD_RADIUS, this);
    auto* card_layout = new QVBoxLayout(frame);
    card_layout->setContentsMargins(panel::PANEL_MARGINS);
    card_layout->setSpacing(6);
    const auto card_label = [frame](const QString& text) {
        auto* label = new QLabel(text, frame);
        theme::styled(label, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.text")).value()); });
        return label;
    };
    card_layout->addWidget(card_label(QStringLiteral("Target file (keeps its own instrument):")));
    QList<QPair<QString, QVariant>> targets;
    // The title is what the user sees, while the key is what currentData() later returns to
    // identify the target.
    for (const MultiPhaseEntry& entry : documents_)
        targets.append({entry.title, entry.key});
    target_combo = panel::combo(targets, frame);
    card_layout->addWidget(target_combo);
    card_layout->addWidget(card_label(QStringLiteral("Phases to add:")));
    list = plain_list(frame);
    card_layout->addWidget(list, 1);
    layout->addWidget(frame, 1);
    error_label = error_line(this);
    layout->addWidget(error_label);
    buttons = checked_ok_cancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CombineMultiPhaseDialog::_ok);
    layout->addWidget(buttons);
    // Connected after the combo box is filled, so the first list has to be built by the direct
    // call below. Both come after the list is made, since the rebuild starts by clearing it.
    connect(target_combo, &QComboBox::currentIndexChanged, this, &CombineMultiPhaseDialog::_rebuild_phases);
    _rebuild_phases();
    theme::apply_view_palette(this);
}

void CombineMultiPhaseDialog::_rebuild_phases()
{
    // Changing the target discards all check marks, including those on phases that are offered
    // again.
    list->clear();
    const QString target = target_combo->currentData().toString();
    for (const MultiPhaseEntry& entry : documents_) {
        // The target already holds its own phases, so they are not offered. With target A, two
        // phases in B and one in C, the list has three rows.
        if (entry.key == target)
            continue;
        for (const auto& [position, title] : entry.phases) {
            auto* item = new QListWidgetItem(QStringLiteral("%1 \u2014 %2").arg(entry.title, title), list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            item->setData(KEY_ROLE, entry.key);
            // The position goes with the key of its file; together they identify the phase when
            // _ok() reads the row back.
            item->setData(PHASE_ROLE, position);
        }
    }
}

void CombineMultiPhaseDialog::_ok()
{
    // The target is read at the moment of OK and matches the rows, because a change of target
    // rebuilds them at once.
    MultiPhaseSelection selection{target_combo->currentData().toString(), {}};
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        // Unlike in the multi-pattern picker, each row here is checkable, so the check state alone
        // decides.
        if (item->checkState() == Qt::Checked)
            selection.phases.append({item->data(KEY_ROLE).toString(), item->data(PHASE_ROLE).toInt()});
    }
    // A list without rows, as when only the target is open, ends here too.
    if (selection.phases.isEmpty()) {
        error_label->setText(QStringLiteral("Check at least 1 phase to add."));
        error_label->show();
        return;
    }
    error_label->hide();
    result_ = selection;
    accept();
}

} // namespace edit_orvel::ui
