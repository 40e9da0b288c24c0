// The refinement-command dialog: one choice per managed group, the block's other lines for reference.
#include "ui/dialogs/commands_dialog.h"

#include "ui/dialogs/dialog_kit.h"
#include "ui/widgets/panel_kit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace pc = core::phase_commands;

// Turns one phase's command block into a form of combo boxes and the chosen entries back into a
// state; the file's lines are only read here. The constructor reads the block once and fills the
// choices map, which result_state() later walks. That method does not look at how the dialog was
// closed, so a caller must check for acceptance before using its answer.
CommandsDialog::CommandsDialog(const QStringList& lines, int phase_number, const QString& phase_title, QWidget* parent)
    : ThemedDialog(parent)
{
    setWindowTitle(dialog_kit::window_title(QStringLiteral("Edit refinement commands"), phase_title));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    // A phase without a block is no error: the empty state leaves each group at "(not set)" and
    // the dialog opens as usual.
    const std::optional<pc::CommandsBlock> block = pc::find_commands_block(lines, phase_number);
    const pc::CommandState state = block ? pc::read_state(lines, *block) : pc::CommandState{};
    auto* form = new QFormLayout;
    for (const QString& group : pc::MANAGED_GROUPS) {
        auto* choice = new QComboBox(this);
        // This entry must stay first, since result_state() reads index 0 as no value.
        choice->addItem(QStringLiteral("(not set)"));
        choice->addItem(core::command_lines::VARY);
        choice->addItem(core::command_lines::FIX);
        // Looked up in place rather than copied out with a default: the optimiser could not
        // see that the copy of an unset default is never read.
        const auto found = state.constFind(group);
        // A group can be missing from the state or present without a value; both leave the combo
        // box at index 0.
        if (found != state.cend() && found->has_value())
            choice->setCurrentText(found->value());
        auto* label = new QLabel(group, this);
        const QString description = pc::GROUP_LABELS.value(group);
        label->setToolTip(description);
        choice->setToolTip(description);
        form->addRow(label, choice);
        choices.insert(group, choice);
    }
    layout->addLayout(form);

    const QStringList others = block ? pc::unmanaged_lines(lines, *block) : QStringList{};
    if (!others.isEmpty()) {
        other_label = new QLabel(QStringLiteral("Other commands in this block - shown for reference, not editable here:"), this);
        other_label->setWordWrap(true);
        layout->addWidget(other_label);
        other_lines = new QPlainTextEdit(others.join(QLatin1Char('\n')), this);
        other_lines->setReadOnly(true);
        other_lines->setMaximumHeight(panel::scaled(120));
        layout->addWidget(other_lines);
    }
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    panel::style_button_box(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

pc::CommandState CommandsDialog::result_state() const
{
    pc::CommandState state;
    for (auto it = choices.cbegin(); it != choices.cend(); ++it) {
        const int index = it.value()->currentIndex();
        // Unset groups are inserted too, with nullopt, so the result has a key for each combo box.
        // Index 2 gives "FIX", index 0 gives nullopt, and so does -1, an empty selection.
        state.insert(it.key(), index <= 0 ? std::nullopt : std::optional<QString>(it.value()->currentText()));
    }
    return state;
}

} // namespace edit_orvel::ui
