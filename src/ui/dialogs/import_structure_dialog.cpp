// Reading a CIF into the include-structure dialog and comparing it with the phase's own cell and symbol.
#include "ui/dialogs/import_structure_dialog.h"

#include "core/cell_parameters.h"
#include "core/space_group.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/prompter.h"
#include "ui/widgets/panel_kit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace edit_orvel::ui {

namespace cif = core::cif_reader;

namespace {

// Reads a crystal structure from a CIF, shows its main values and warns when they differ from the
// phase already in lines_. A path can come from Browse, from typing, or from a last check when OK
// is pressed, and each way leads to read_file(). That method sets structure_, the label texts and
// the state of the OK button together. read_path_ remembers the last path tried, so that finishing
// the field again doesn't repeat the reading. The dialog can be accepted only while structure_ is
// filled.
const QString NOTHING_READ = QStringLiteral("-");

// Compares the six cell values as numbers, so "5.4310" and "5.431" are equal, while 5.431 and
// 5.433 differ by 0.002 and exceed the 0.001 tolerance. A value that is missing or unreadable on
// either side counts as a difference, which leads to a warning rather than to silence.
bool cells_differ(const QStringList& ours, const QStringList& theirs)
{
    for (int i = 0; i < 6; ++i) {
        const std::optional<double> a = i < ours.size() ? cif::to_float(ours[i]) : std::nullopt;
        const std::optional<double> b = i < theirs.size() ? cif::to_float(theirs[i]) : std::nullopt;
        // The two emptiness tests must stay in front, because they keep the subtraction from
        // dereferencing an empty optional.
        if (!a || !b || std::abs(*a - *b) > 0.001)
            return true;
    }
    return false;
}

} // namespace

ImportStructureDialog::ImportStructureDialog(const QStringList& lines, int phase_number, const QString& phase_title, QWidget* parent,
                                             Prompter* prompter)
    : ThemedDialog(parent), lines_(lines), phase_number_(phase_number), prompter_(prompter)
{
    setWindowTitle(dialog_kit::window_title(QStringLiteral("Include structure from..."), phase_title));
    resize(panel::opening_size(480, 330));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(dialog_kit::coloured_label(
        QStringLiteral("Reads the cell, space group and atoms straight out of a CIF's own text - anisotropic ADPs are converted to "
                       "Tessorak's own beta convention using the cell's reciprocal metric. Every imported atom starts entirely "
                       "fixed; use \"Edit atoms...\" afterwards to decide what to refine."),
        QStringLiteral("panel.text_dim"), false, this));

    auto* row = new QHBoxLayout;
    path = new QLineEdit(this);
    row->addWidget(path, 1);
    browse_button = panel::flat_button(QStringLiteral("Browse..."), std::nullopt, std::nullopt, this);
    row->addWidget(browse_button);
    layout->addLayout(row);

    QFrame* card = panel::card(QStringLiteral("import_structure_card"), panel::CARD_RADIUS, this);
    auto* form = new QFormLayout(card);
    form->setContentsMargins(panel::CARD_MARGINS);
    const auto value_label = [this] {
        auto* label = new QLabel(NOTHING_READ, this);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    cell_value = value_label();
    space_group_value = value_label();
    atoms_value = value_label();
    comment_value = value_label();
    form->addRow(QStringLiteral("Cell:"), cell_value);
    form->addRow(QStringLiteral("Space group:"), space_group_value);
    form->addRow(QStringLiteral("Atoms:"), atoms_value);
    form->addRow(QStringLiteral("Comment:"), comment_value);
    layout->addWidget(card);

    warning = dialog_kit::coloured_label(QString(), QStringLiteral("panel.warn"), true, this);
    warning->hide();
    layout->addWidget(warning);
    error = dialog_kit::coloured_label(QString(), QStringLiteral("panel.bad"), false, this);
    error->hide();
    layout->addWidget(error);

    // The dialog itself changes no codes. It just reports the tick through result_fix_all(), and
    // the caller has to act on it.
    fix_all = panel::check_box(QStringLiteral("Fix all parameters of this phase"), this);
    fix_all->setChecked(true);
    fix_all->setToolTip(QStringLiteral(
        "Also sets every OTHER refinement code already in this phase (profile Scale, Shape1, U/V/W...) back to fixed - a freshly "
        "imported structure is not the one those codes were refining against, so \"Edit atoms...\"/\"Edit cell...\" is where to "
        "turn refinement back on deliberately, one field at a time."));
    layout->addWidget(fix_all);
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    panel::style_button_box(buttons);
    ok_button = buttons->button(QDialogButtonBox::Ok);
    ok_button->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &ImportStructureDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(browse_button, &QPushButton::clicked, this, [this] { browse(); });
    // A path typed or pasted is read as a chosen one is, once it is finished (Return, or the
    // field left); OK reads it too when it has not been read yet.
    connect(path, &QLineEdit::editingFinished, this, [this] {
        const QString typed = typed_path();
        if (!typed.isEmpty() && typed != read_path_)
            read_file(typed);
    });
    // The field is read only when it is finished, so OK has to become available while the user is
    // still typing; accept() then does the reading. setText() doesn't emit textEdited, so a path
    // set by browse() leaves the button to read_file().
    connect(path, &QLineEdit::textEdited, this, [this] { ok_button->setEnabled(structure_ || !typed_path().isEmpty()); });
    path->installEventFilter(this);
}

// Return in the path field reads a new path and goes no further, since the dialog would otherwise
// take the key as a press of OK and close before the user had seen the values. A second Return on
// the same path is passed on and can accept the dialog.
bool ImportStructureDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == path && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the number pad carries KeypadModifier, so that one is masked out. Return with
        // Ctrl, Shift or Alt is left to the normal handling.
        if (enter && !(key->modifiers() & ~Qt::KeypadModifier)) {
            const QString typed = typed_path();
            if (!typed.isEmpty() && typed != read_path_) {
                read_file(typed);
                return true;
            }
        }
    }
    return ThemedDialog::eventFilter(watched, event);
}

// Trims, removes one pair of enclosing quotes and trims again, so that "C:/my data/a.cif" in
// quotes gives the bare path. The size test keeps a lone quotation mark from counting as both the
// opening and the closing one.
QString ImportStructureDialog::typed_path() const
{
    QString typed = path->text().trimmed();
    // A path copied from a file manager often comes in quotation marks.
    if (typed.size() >= 2 && typed.startsWith(QLatin1Char('"')) && typed.endsWith(QLatin1Char('"')))
        typed = typed.mid(1, typed.size() - 2).trimmed();
    return typed;
}

bool ImportStructureDialog::result_fix_all() const
{
    return fix_all->isChecked();
}

void ImportStructureDialog::accept()
{
    // What the field names is what is imported: a path typed since the last reading is read
    // first, and a refusal keeps the window open with its reason.
    const QString typed = typed_path();
    if (!typed.isEmpty() && typed != read_path_)
        read_file(typed);
    // read_file() empties structure_ before it tries, so after a refusal this test fails and the
    // window stays open.
    if (structure_)
        QDialog::accept();
}

void ImportStructureDialog::browse()
{
    const QString title = QStringLiteral("Select a CIF file");
    const QString filter = QStringLiteral("CIF files (*.cif);;All files (*)");
    // Without a prompter from the caller, a temporary DialogPrompter asks instead. An empty answer
    // means that nothing was chosen and leaves the earlier reading in place.
    const QString chosen = prompter_ ? prompter_->open_file(this, title, path->text(), filter)
                                     : DialogPrompter().open_file(this, title, path->text(), filter);
    if (chosen.isEmpty())
        return;
    path->setText(chosen);
    // Called directly because setText() emits neither textEdited nor editingFinished. There is no
    // comparison with read_path_ here, so choosing the same file again reads it anew, for instance
    // after it was changed on disk.
    read_file(chosen);
}

void ImportStructureDialog::read_file(const QString& file)
{
    // The old result is dropped before anything can fail, so a refused file can't leave the
    // previous structure ready for import. read_path_ is set even for a path that fails, which
    // keeps editingFinished from reading it a second time.
    structure_.reset();
    read_path_ = file;
    ok_button->setEnabled(false);
    error->hide();
    warning->hide();
    const auto refuse = [this](const QString& message) {
        for (QLabel* label : {cell_value, space_group_value, atoms_value, comment_value})
            label->setText(NOTHING_READ);
        error->setText(message);
        error->show();
    };
    if (!QFileInfo(file).isFile()) {
        refuse(QStringLiteral("That file doesn't exist: %1").arg(file));
        return;
    }
    try {
        // If this throws, the assignment never happens and structure_ stays empty, as accept()
        // expects.
        structure_ = cif::read_structure_file(file);
    } catch (const core::FormatError& refusal) {
        refuse(refusal.message());
        return;
    }
    const QStringList& c = structure_->cell;
    // Gives an empty string for a cell value that isn't there, so a short list shows gaps and
    // isn't indexed past its end.
    const auto at = [&c](int i) { return i < c.size() ? c[i] : QString(); };
    cell_value->setText(QStringLiteral("a=%1  b=%2  c=%3  alpha=%4  beta=%5  gamma=%6")
                            .arg(at(0), at(1), at(2), at(3), at(4), at(5)));
    space_group_value->setText(structure_->space_group);
    atoms_value->setText(QStringLiteral("%1 - %2").arg(structure_->atoms.size()).arg(cif::occupancy_note(*structure_)));
    comment_value->setText(structure_->comment ? *structure_->comment : QStringLiteral("(none found in the CIF)"));
    ok_button->setEnabled(true);
    // Has to follow a successful reading, since it dereferences structure_ without testing it.
    _update_warning();
}

void ImportStructureDialog::_update_warning()
{
    const std::optional<QString> symbol = core::space_group::read(lines_, phase_number_);
    // A phase without a readable symbol has nothing to be replaced and raises no warning.
    // Otherwise the symbols are compared as exact text, so a difference in case or spacing counts.
    const bool symbol_differs = symbol && !symbol->isEmpty() && *symbol != structure_->space_group;
    bool cell_differs = false;
    // Only the first refinable block is compared. If the phase has none, cell_differs stays false
    // and the cell isn't mentioned.
    for (const auto& block : core::cell_parameters::find_cell_blocks(lines_, phase_number_))
        if (block.refinable) {
            cell_differs = cells_differ(block.values(lines_), structure_->cell);
            break;
        }
    if (!symbol_differs && !cell_differs) {
        warning->hide();
        return;
    }
    // The wording follows which of the two differ: both give "cell and space group" with "them",
    // and a single one is named alone with "it".
    const QString what = symbol_differs && cell_differs ? QStringLiteral("cell and space group")
                         : cell_differs                 ? QStringLiteral("cell")
                                                        : QStringLiteral("space group");
    warning->setText(QStringLiteral("This phase already has a different %1 - continuing will replace %2 with what the CIF gives.")
                         .arg(what, symbol_differs && cell_differs ? QStringLiteral("them") : QStringLiteral("it")));
    warning->show();
}

} // namespace edit_orvel::ui
