// The profile parameters dialog: powder and single-crystal pages, the live switches that rebuild
// parts of them, the number check on OK and the result accessors the write-back reads.
#include "ui/dialogs/profile_parameters_dialog.h"

#include "core/codes.h"
#include "core/instrument_qcf.h"
#include "core/profile_shape.h"
#include "core/structure.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/hint_tooltip.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <algorithm>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace pparams = core::profile_parameters;
namespace sc = core::single_crystal;
namespace shape = core::profile_shape;
namespace iq = core::instrument_qcf;
namespace ip = core::instrument_parameters;

namespace {

// Zero text and zero code shown when the file has no entry for a field. code_refines reads the
// code "0.00" as fixed, so a field filled from these defaults opens with its Refine box clear.
const QString ZERO_VALUE = QStringLiteral("0.00000");
const QString ZERO_CODE = QStringLiteral("0.00");
// The order is significant: the strain code compares a name's index here with the number of active
// fields, so a model with two active fields enables Str1 (0) and Str2 (1) and greys Str3 (2).
const QStringList STR_NAMES = {QStringLiteral("Str1"), QStringLiteral("Str2"), QStringLiteral("Str3")};

// A code refines when it is a number other than zero: "21.00" and "-11.00" do, while "0.00", an
// empty string and text that fails either number test do not. The sign plays no part.
bool code_refines(const QString& code)
{
    bool ok = false;
    const double value = code.toDouble(&ok);
    return ok && core::codes::is_number(code) && value != 0.0;
}

// The code a field's Refine box stands for. A box left as the page showed it keeps the code
// the file holds: two fields sharing one number on purpose stay linked, and a multiplier or
// a fixed code's decimals stay as written. Only a box the user ticked takes a fresh number,
// and only one the user unticked is fixed.
QString code_of(const ProfileParametersDialog::FieldEdit& edit, qint64& counter)
{
    // A field built without a code has no Refine box and counts as fixed. No number is taken from
    // the counter for it.
    if (!edit.refine)
        return ZERO_CODE;
    const bool ticked = edit.refine->isChecked();
    // This compares states, not clicks: a box ticked and then unticked again still matches the
    // file. With a file code of "21.00" and a ticked box, "21.00" comes back untouched. An empty
    // file code with a clear box also matches, but falls through so that "0.00" is returned rather
    // than an empty string.
    if (ticked == code_refines(edit.file_code) && !edit.file_code.isEmpty())
        return edit.file_code;
    if (!ticked)
        return ZERO_CODE;
    // The counter belongs to the caller and moves on by one for each newly ticked field. Pass the
    // same counter through all the result calls of one write-back; restarting it would give two
    // fields the same number and so link them. Calling an accessor twice uses up numbers twice.
    return core::codes::fresh_code(counter++);
}

// The struct is const but holds widget pointers, so the widgets can still be changed through it.
// The Refine box is null for fields that have no code, hence the test.
void set_field_enabled(const ProfileParametersDialog::FieldEdit& edit, bool on)
{
    edit.value->setEnabled(on);
    if (edit.refine)
        edit.refine->setEnabled(on);
}

// Combos keep a closed box of at least 18 characters, wide enough for their longest item
// up to 44 (a model label cut to "0 - None - no size-broadeni" says nothing); the popup
// list is as wide as its items need.
void size_combo_box(QComboBox* combo)
{
    // Starting from 18 builds the lower limit into the maximum. A longest item of 30 characters
    // gives 30, one of 60 is capped at 44 below, and a list of short items stays at 18. The items
    // must already be in the combo when this runs.
    qsizetype longest = 18;
    for (int i = 0; i < combo->count(); ++i)
        longest = std::max(longest, combo->itemText(i).size());
    // Under this policy the closed box takes its width from the minimum contents length set next,
    // not from the items themselves, which is what makes the 44-character cap effective.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(int(std::min<qsizetype>(longest, 44)));
    combo->setSizePolicy(QSizePolicy::Fixed, combo->sizePolicy().verticalPolicy());
    combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 24);
}

} // namespace

// Finds the phase's blocks once and builds the lasting frame: tabs, cards, notes, error line and
// buttons. The fields themselves come from _build, which runs last because it clears the forms,
// the notes and the error label and so needs them to exist. Switching pattern later repeats only
// that last step.
ProfileParametersDialog::ProfileParametersDialog(const QStringList& lines, int phase_number, std::optional<int> pattern,
                                                 const QString& title, QWidget* parent)
    : ThemedDialog(parent), lines_(lines), phase_number_(phase_number), first_free_number_(pparams::next_free_number(lines))
{
    // If a pattern turns up in more than one block, the first one found is kept and the later ones
    // are ignored. The same holds for the single-crystal blocks below.
    for (const pparams::ProfileBlock& block : pparams::find_blocks(lines_, phase_number_))
        if (!powder_.contains(block.pattern))
            powder_.insert(block.pattern, block);
    for (const sc::SingleCrystalBlock& block : sc::find_blocks(lines_, phase_number_))
        if (!crystal_.contains(block.pattern))
            crystal_.insert(block.pattern, block);
    // std::unique removes only neighbouring duplicates, so the sort must come first. Powder
    // patterns 1 and 3 with crystal patterns 2 and 3 give 1, 2, 3. The combo is filled in this
    // order, which lets its index be used directly as an index into patterns_.
    QList<int> all = powder_.keys() + crystal_.keys();
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    patterns_ = all;

    setWindowTitle(dialog_kit::window_title(QStringLiteral("Edit profile parameters"), title));
    resize(panel::opening_size(560, 480));
    theme::apply_view_palette(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    // With a single pattern there is nothing to choose, so no combo is made; the code further down
    // tests start_from before using it.
    if (patterns_.size() > 1) {
        auto* top = new QFormLayout;
        start_from = new QComboBox(this);
        for (int p : patterns_)
            start_from->addItem(QStringLiteral("Pattern %1").arg(p), p);
        top->addRow(QStringLiteral("Start from:"), start_from);
        layout->addLayout(top);
    }

    tabs = new QTabWidget(this);
    theme::styled(tabs, [] { return panel::tab_bar_style(); });
    // Builds one tab page and hands the card and its form back through the two reference
    // parameters, which are bound to members. The notes sit under the card, outside the form, so
    // emptying the form does not delete them. The holder starts without a parent and gets its
    // owner from the scroll area or the tab widget.
    const auto page = [this](const QString& card_name, QFrame*& card, QFormLayout*& form, QList<QLabel*> notes, bool scroll) {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        card = panel::card(card_name, panel::CARD_RADIUS, holder);
        form = new QFormLayout(card);
        form->setContentsMargins(10, 10, 10, 10);
        // The frame rule selects by object name because QLabel is itself a QFrame: a plain QFrame
        // rule would draw the card's style around every caption inside it.
        theme::styled(card, [card_name] {
            return QStringLiteral("QFrame#%1 { %2 } QLabel { color:%3; border:0; background:transparent; }")
                .arg(card_name, panel::card_style(), theme::color(QStringLiteral("panel.text")).value());
        });
        column->addWidget(card);
        for (QLabel* note : notes) {
            note->hide();
            column->addWidget(note);
        }
        column->addStretch(1);
        if (!scroll)
            return static_cast<QWidget*>(holder);
        auto* area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setWidget(holder);
        return static_cast<QWidget*>(area);
    };
    // The notes must be created before the page calls below, which receive the pointers by value.
    // They start as children of the dialog and move to a page's holder when added to its column.
    const auto note = [this] { return dialog_kit::coloured_label(QString(), QStringLiteral("panel.text_dim"), false, this); };
    strain_note = note();
    size_note = note();
    orientation_note = note();
    shape_note = note();
    tabs->addTab(page(QStringLiteral("profile_scale_card"), scale_card, scale_form_, {strain_note, size_note}, true),
                 QStringLiteral("Scale && Strain"));
    tabs->addTab(page(QStringLiteral("profile_orientation_card"), orientation_card, orientation_form_, {orientation_note}, false),
                 QStringLiteral("Preferred orientation"));
    tabs->addTab(page(QStringLiteral("profile_shape_card"), shape_card, shape_form_, {shape_note}, false),
                 QStringLiteral("Profile shape"));
    layout->addWidget(tabs, 1);

    error = dialog_kit::coloured_label(QString(), QStringLiteral("panel.bad"), false, this);
    error->hide();
    layout->addWidget(error);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    panel::style_button_box(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ProfileParametersDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The requested pattern is used only if this phase has a block in it; otherwise the lowest
    // pattern number is shown. With no blocks at all the start is 0, which neither map contains,
    // so the pages stay empty.
    int start = patterns_.isEmpty() ? 0 : patterns_.first();
    if (pattern && patterns_.contains(*pattern))
        start = *pattern;
    if (start_from) {
        // The index is set before the signal is connected, so it does not start a build of its own
        // and the call at the end does the first one. A later change of pattern builds afresh from
        // lines_, and what was typed for the previous pattern is not carried over.
        start_from->setCurrentIndex(int(patterns_.indexOf(start)));
        connect(start_from, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index >= 0 && index < patterns_.size())
                _build(patterns_[index]);
        });
    }
    _build(start);
}

// --- building ----------------------------------------------------------------------------------

void ProfileParametersDialog::_remove_rows(QFormLayout* form, QList<QWidget*>& rows)
{
    // removeRow deletes the widgets of the row, caption and field alike, so a tracked caption is
    // enough to remove both. The caller must also empty the group whose FieldEdits point into
    // these rows.
    for (QWidget* row : rows)
        form->removeRow(row);
    rows.clear();
}

// Deletes every form row and then drops each pointer into them. Both halves belong together: a
// group or combo pointer left behind would point at a deleted widget, and the result accessors use
// null combos and empty groups to tell what the current page offers.
void ProfileParametersDialog::_clear()
{
    for (QFormLayout* form : {scale_form_, orientation_form_, shape_form_})
        while (form->rowCount() > 0)
            form->removeRow(0);
    strain_rows_.clear();
    laue_rows_.clear();
    tof_rows_.clear();
    scale_group.clear();
    strain_group.clear();
    orientation_group.clear();
    shape_group.clear();
    tof_group.clear();
    strain_combo = size_combo = npr_combo = tof_npr_combo = ext_model_combo = nullptr;
    family_box = nullptr;
    xi.reset();
    strain_editable = false;
    laue_family_ = false;
    tof_ = false;
    tof_kind_.clear();
    strain_selector_.clear();
    block_.reset();
    crystal_block_.reset();
    file_state_ = {};
    error->hide();
    // These labels live outside the forms and survive the loop above, so their text from the
    // previous pattern has to be removed by hand.
    for (QLabel* label : {strain_note, size_note, orientation_note, shape_note}) {
        label->clear();
        label->hide();
    }
}

// Every page starts here from a cleared state. The pattern number is stored before the builders
// run because the time-of-flight lookup reads it. A pattern present in both maps is shown as
// single crystal, since that map is asked first.
void ProfileParametersDialog::_build(int pattern)
{
    _clear();
    pattern_ = pattern;
    single_crystal_ = crystal_.contains(pattern);
    if (single_crystal_)
        _build_crystal(crystal_.value(pattern));
    else if (powder_.contains(pattern))
        _build_powder(powder_.value(pattern));
}

// Makes the line edit and, if a code is given, the Refine box under it. An empty optional means no
// box at all, whereas "0.00" means a box that is clear. The file's text and code are remembered
// beside the widgets, so that accept and code_of can tell an untouched field from an edited one.
ProfileParametersDialog::FieldEdit ProfileParametersDialog::_field_widget(QWidget* parent, const QString& name, const QString& value,
                                                                          const std::optional<QString>& code)
{
    FieldEdit edit;
    auto* holder = new QWidget(parent);
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    edit.value = new QLineEdit(value, holder);
    edit.value->setObjectName(name);
    edit.file_text = value;
    hint_tooltip::apply(edit.value, name);
    stack->addWidget(edit.value);
    if (code) {
        edit.refine = panel::check_box(QStringLiteral("Refine"), holder);
        edit.refine->setChecked(code_refines(*code));
        edit.file_code = code->trimmed();
        stack->addWidget(edit.refine);
    }
    // FieldEdit does not carry the enclosing widget, so callers fetch it from this property to
    // place the field in a layout. It is stored as QObject* because they read it back with that
    // exact type.
    edit.value->setProperty("holder", QVariant::fromValue(static_cast<QObject*>(holder)));
    return edit;
}

// Adds a caption and one field as a form row. A null group makes the row display-only: accept does
// not check it and the results do not contain it. The caption is returned and tracked as the
// handle by which _remove_rows can delete the whole row.
QWidget* ProfileParametersDialog::_field_row(QFormLayout* form, const QString& name, const QString& value,
                                             const std::optional<QString>& code, Group* group, QList<QWidget*>* tracked,
                                             const QString& label)
{
    QWidget* card = form->parentWidget();
    QLabel* caption = label.isEmpty() ? hint_tooltip::label(name, card) : new QLabel(label, card);
    FieldEdit edit = _field_widget(card, name, value, code);
    form->addRow(caption, qobject_cast<QWidget*>(edit.value->property("holder").value<QObject*>()));
    if (group)
        group->append({name, edit});
    if (tracked)
        tracked->append(caption);
    return caption;
}

// Puts several fields side by side in a single form row, two grid columns each. The row widget
// spans the form and has no caption, so it is itself what gets tracked for removal.
QWidget* ProfileParametersDialog::_compact_row(QFormLayout* form,
                                               const QList<std::tuple<QString, QString, std::optional<QString>>>& fields,
                                               Group* group, QList<QWidget*>* tracked)
{
    auto* row = new QWidget(form->parentWidget());
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    int column = 0;
    for (const auto& [name, value, code] : fields) {
        FieldEdit edit = _field_widget(row, name, value, code);
        grid->addWidget(hint_tooltip::label(name, row), 0, column, Qt::AlignTop);
        grid->addWidget(qobject_cast<QWidget*>(edit.value->property("holder").value<QObject*>()), 0, column + 1);
        column += 2;
        if (group)
            group->append({name, edit});
    }
    // The loop leaves column just past the last field. Three fields fill columns 0 to 5, and
    // column 6 takes the spare width so that the fields stay together on the left.
    grid->setColumnStretch(column, 1);
    form->addRow(row);
    if (tracked)
        tracked->append(row);
    return row;
}

// Each item carries its number as data, so callers read the choice with currentData and not from
// the index. If the current number is absent or not among the items, the first item is selected.
// Callers connect their signals afterwards, so this selection triggers nothing.
QComboBox* ProfileParametersDialog::_combo_row(QFormLayout* form, const QString& label, const QList<QPair<QString, int>>& items,
                                               std::optional<int> current, QList<QWidget*>* tracked)
{
    QWidget* card = form->parentWidget();
    auto* combo = new QComboBox(card);
    theme::styled(combo, [] { return panel::combo_style(); });
    int selected = 0;
    for (int i = 0; i < items.size(); ++i) {
        combo->addItem(items[i].first, items[i].second);
        if (current && items[i].second == *current)
            selected = i;
    }
    combo->setCurrentIndex(selected);
    size_combo_box(combo);
    QLabel* caption = hint_tooltip::label(label, card);
    form->addRow(caption, combo);
    if (tracked)
        tracked->append(caption);
    return combo;
}

void ProfileParametersDialog::_build_powder(const pparams::ProfileBlock& block)
{
    block_ = block;
    // Taken from the file before any widget exists: npr preselects the profile function,
    // strain_model the strain entry, and str decides which strain family the page opens with.
    file_state_ = {pparams::phase_npr(lines_, block.scale_row), pparams::current_strain_model(lines_, block.scale_row),
                   pparams::phase_str_flag(lines_, block.scale_row)};
    // The dialog may have shown a single-crystal pattern just before, which renames this tab and
    // hides the orientation card. Both are put back here.
    tabs->setTabText(2, QStringLiteral("Profile shape"));
    orientation_card->show();
    const pparams::ProfileRow& scale_row = block.scale_row;
    const QHash<QString, QString> scale_values = scale_row.fields(lines_);
    const QHash<QString, QString> scale_codes = scale_row.codes(lines_);

    // Scale, Extinc, Bov.
    for (const QString& name : {QStringLiteral("Scale"), QStringLiteral("Extinc"), QStringLiteral("Bov")})
        if (scale_values.contains(name))
            _field_row(scale_form_, name, scale_values.value(name), scale_codes.value(name, ZERO_CODE), &scale_group, nullptr);

    // Size-Model.
    const core::Capability size_gate = pparams::size_editable(lines_, block.size_row);
    // When the size model cannot be edited, the reason appears under the card and the file's value
    // is shown greyed below. size_combo then stays null, which keeps Size-Model out of the
    // results.
    if (!size_gate.allowed) {
        size_note->setText(size_gate.reason);
        size_note->show();
    }
    if (block.size_row) {
        const QHash<QString, QString> size_values = block.size_row->fields(lines_);
        if (size_values.contains(QStringLiteral("Size-Model"))) {
            if (size_gate.allowed) {
                QList<QPair<QString, int>> items;
                for (const auto& [value, label] : pparams::size_model_choices())
                    items.append({QStringLiteral("%1 - %2").arg(value).arg(label), value});
                size_combo = _combo_row(scale_form_, QStringLiteral("Size-Model"), items,
                                        pparams::current_size_model(lines_, *block.size_row), nullptr);
            } else {
                // With neither code nor group, the field has no Refine box and is not written
                // back.
                QWidget* caption = _field_row(scale_form_, QStringLiteral("Size-Model"),
                                              size_values.value(QStringLiteral("Size-Model"), QStringLiteral("0")), std::nullopt,
                                              nullptr, nullptr);
                // The row just added is the last one. Its field widget is the holder, and
                // disabling that also disables the line edit inside.
                if (QWidget* w = scale_form_->itemAt(scale_form_->rowCount() - 1, QFormLayout::FieldRole)->widget())
                    w->setEnabled(false);
                Q_UNUSED(caption);
            }
        }
    }

    // The strain group.
    const core::Capability strain_gate = pparams::strain_editable(lines_, scale_row, block.laue_strain);
    // One flag governs the whole strain group: without it accept skips those fields, and the
    // value, code and XI results leave them out.
    strain_editable = strain_gate.allowed;
    if (!strain_gate.allowed) {
        strain_note->setText(strain_gate.reason);
        strain_note->show();
    }
    laue_family_ = file_state_.str == 1;
    const std::optional<QString> selector = pparams::strain_model_name(scale_row, lines_);
    strain_selector_ = selector.value_or(QString());
    if (selector && pparams::activation_available(lines_, scale_row, block.laue_strain).allowed) {
        family_box = panel::check_box(QStringLiteral("Anisotropic strain (Laue class)"), scale_card);
        family_box->setChecked(laue_family_);
        if (powder_.size() > 1)
            family_box->setToolTip(QStringLiteral("Str applies to the whole phase - this will also affect Scale/Strain-Model on its "
                                                  "other patterns' own rows."));
        // Str is one flag for the whole phase: a phase refined against several powder
        // patterns cannot switch families from one of its blocks.
        const core::Capability can_switch = pparams::family_switch_available(lines_, phase_number_);
        // The tooltip may already warn about the phase's other patterns, so the reason goes on a
        // second line instead of replacing it.
        if (!can_switch.allowed) {
            family_box->setEnabled(false);
            family_box->setToolTip(family_box->toolTip().isEmpty() ? can_switch.reason
                                                                   : family_box->toolTip() + QStringLiteral("\n") + can_switch.reason);
        }
        scale_form_->addRow(family_box);
        // Connected after setChecked, so opening the page does not count as a switch. A switch
        // passes from_file as false: the Laue side opens with its first class and the other side
        // with model 0, both with zero values. Switching back does not bring the file's numbers
        // back.
        connect(family_box, &QCheckBox::toggled, this, [this](bool on) {
            laue_family_ = on;
            if (on) {
                const QList<std::pair<int, QString>> classes = pparams::laue_strain_model_choices();
                _build_strain_rows(true, classes.isEmpty() ? std::nullopt : std::optional<int>(classes.first().first), false);
            } else {
                _build_strain_rows(false, 0, false);
            }
        });
    }
    if (selector) {
        if (strain_editable) {
            _build_strain_rows(laue_family_, file_state_.strain_model, true);
        } else {
            // The strain model cannot be edited, so its raw number is shown greyed, without a
            // group. No strain_combo is made, and result_strain_model then returns nothing.
            _field_row(scale_form_, *selector, scale_values.value(*selector, QStringLiteral("0")), std::nullopt, nullptr, nullptr);
            scale_form_->itemAt(scale_form_->rowCount() - 1, QFormLayout::FieldRole)->widget()->setEnabled(false);
        }
    }
    // XI is kept as a FieldEdit of its own, not in strain_group, because it comes from a separate
    // row and is returned by result_lorentzian_values. It also survives a change of model or
    // family, which empties strain_group.
    if (block.lorentzian_strain) {
        const pparams::LorentzianStrainRow& line = *block.lorentzian_strain;
        FieldEdit edit = _field_widget(scale_card, QStringLiteral("XI"), line.value(lines_).value_or(ZERO_VALUE),
                                       line.code(lines_).value_or(ZERO_CODE));
        scale_form_->addRow(new QLabel(QStringLiteral("XI (Lorentzian mixing)"), scale_card),
                            qobject_cast<QWidget*>(edit.value->property("holder").value<QObject*>()));
        set_field_enabled(edit, strain_editable);
        xi = edit;
    }

    // Preferred orientation.
    if (block.orientation_row) {
        const QHash<QString, QString> values = block.orientation_row->fields(lines_);
        const QHash<QString, QString> codes = block.orientation_row->codes(lines_);
        for (const QString& name : {QStringLiteral("Pref1"), QStringLiteral("Pref2"), QStringLiteral("Asy3"), QStringLiteral("Asy4")})
            if (values.contains(name))
                _field_row(orientation_form_, name, values.value(name), codes.value(name, ZERO_CODE), &orientation_group, nullptr);
    }

    // Profile shape.
    const core::Capability shape_gate = shape::shape_editable(lines_, scale_row);
    // The third tab ends in one of three ways: editable Npr with its shape fields, time-of-flight
    // rows, or just the reason why nothing can be edited. The first two return early, so the note
    // at the end is reached only when neither applies.
    if (shape_gate.allowed) {
        QList<QPair<QString, int>> items;
        for (const auto& [value, label] : shape::npr_choices())
            items.append({QStringLiteral("%1 - %2").arg(value).arg(label), value});
        npr_combo = _combo_row(shape_form_, QStringLiteral("Npr"), items, file_state_.npr, nullptr);
        if (scale_values.contains(QStringLiteral("Shape1")))
            _field_row(shape_form_, QStringLiteral("Shape1"), scale_values.value(QStringLiteral("Shape1")),
                       scale_codes.value(QStringLiteral("Shape1"), ZERO_CODE), &shape_group, nullptr);
        if (block.size_row) {
            const QHash<QString, QString> values = block.size_row->fields(lines_);
            const QHash<QString, QString> codes = block.size_row->codes(lines_);
            // Names the file's row does not hold are left out, and a row with none of its names is
            // not added.
            for (const QStringList& names : {QStringList{"U", "V", "W"}, QStringList{"X", "Y", "GauSiz", "LorSiz"}}) {
                QList<std::tuple<QString, QString, std::optional<QString>>> row;
                for (const QString& name : names)
                    if (values.contains(name))
                        row.append({name, values.value(name), codes.value(name, ZERO_CODE)});
                if (!row.isEmpty())
                    _compact_row(shape_form_, row, &shape_group, nullptr);
            }
        }
        // S_L and D_L come from the orientation row but go into shape_group, since the choice of
        // Npr decides whether they are enabled. Unlike the width fields above, they are shown with
        // zeros even if the row lacks them.
        if (block.orientation_row) {
            const QHash<QString, QString> values = block.orientation_row->fields(lines_);
            const QHash<QString, QString> codes = block.orientation_row->codes(lines_);
            _compact_row(shape_form_,
                         {{QStringLiteral("S_L"), values.value(QStringLiteral("S_L"), ZERO_VALUE), codes.value(QStringLiteral("S_L"), ZERO_CODE)},
                          {QStringLiteral("D_L"), values.value(QStringLiteral("D_L"), ZERO_VALUE), codes.value(QStringLiteral("D_L"), ZERO_CODE)}},
                         &shape_group, nullptr);
        }
        // Must follow the rows above, because it enables whatever shape_group holds at this
        // moment.
        _apply_shape_enabling();
        connect(npr_combo, &QComboBox::currentIndexChanged, this, [this] { _apply_shape_enabling(); });
        return;
    }
    // The phase's own block of the pattern, found by the phase: an earlier phase that sits
    // this pattern out has no block here, and "phase number - 1" would name the next one's.
    const std::optional<int> position = iq::block_position_of_phase(lines_, pattern_, phase_number_);
    // The pointer stays null if the file has no Npr for this row or the phase has no block in this
    // pattern. The next condition tests it first, so its later parts can read through it.
    const ip::ProfileKind* kind = file_state_.npr && position ? iq::current_kind(lines_, pattern_, *position) : nullptr;
    if (kind && iq::SUPPORTED_KINDS.contains(kind->key) && kind->sample_format == QLatin1String("tof")) {
        tof_ = true;
        tof_kind_ = kind->key;
        const QStringList kinds = iq::switchable_tof_kinds(kind->key);
        if (kinds.size() > 1) {
            QList<QPair<QString, int>> items;
            for (int i = 0; i < kinds.size(); ++i)
                items.append({ip::get(kinds[i]).label, i});
            // No list tracks this row, so _build_tof_rows does not delete it. That matters because
            // the combo's own signal calls that method.
            tof_npr_combo = _combo_row(shape_form_, QStringLiteral("Npr"), items, int(kinds.indexOf(kind->key)), nullptr);
            // The list is captured by value because the local one is gone by the time the signal
            // fires. The index passed in is a position in that list.
            connect(tof_npr_combo, &QComboBox::currentIndexChanged, this, [this, kinds](int index) {
                if (index >= 0 && index < kinds.size())
                    _build_tof_rows(kinds[index]);
            });
        } else {
            auto* label = new QLabel(kind->label, shape_card);
            label->setWordWrap(true);
            shape_form_->addRow(hint_tooltip::label(QStringLiteral("Npr"), shape_card), label);
        }
        _build_tof_rows(kind->key);
        return;
    }
    shape_note->setText(shape_gate.reason);
    shape_note->show();
}

// Replaces the model combo and everything under it for one of the two strain families. With
// from_file the fields take the file's values and codes; without it they start at zero and fixed.
// It is called from the page build and the family box, not from strain_combo, which it deletes.
void ProfileParametersDialog::_build_strain_rows(bool laue, std::optional<int> model, bool from_file)
{
    _remove_rows(scale_form_, strain_rows_);
    laue_rows_.clear();
    strain_group.clear();
    if (!block_)
        return;
    QList<QPair<QString, int>> items;
    if (laue)
        for (const auto& [value, label] : pparams::laue_strain_model_choices())
            items.append({label, value});
    else
        for (const auto& [value, label] : pparams::strain_model_choices())
            items.append({QStringLiteral("%1 - %2").arg(value).arg(label), value});
    strain_combo = _combo_row(scale_form_, strain_selector_, items, model, &strain_rows_);
    if (laue) {
        // The class is read back from the combo instead of the model argument, because the combo
        // falls back to its first item when that number is not listed. The grid then matches what
        // the user sees.
        _build_laue_grid(strain_combo->currentData().toInt(), from_file);
        connect(strain_combo, &QComboBox::currentIndexChanged, this, [this] { _build_laue_grid(strain_combo->currentData().toInt(), false); });
        return;
    }
    const QHash<QString, QString> values = block_->scale_row.fields(lines_);
    const QHash<QString, QString> codes = block_->scale_row.codes(lines_);
    for (const QString& name : STR_NAMES)
        if (values.contains(name))
            _field_row(scale_form_, name, from_file ? values.value(name) : ZERO_VALUE,
                       from_file ? codes.value(name, ZERO_CODE) : ZERO_CODE, &strain_group, &strain_rows_);
    // An unknown model counts as zero active fields, so all are greyed. On this first pass greyed
    // fields keep the file's text; they are zeroed only when the user picks another model.
    const int active = pparams::active_strain_field_count(strain_combo->currentData().toInt()).value_or(0);
    for (const auto& [name, edit] : strain_group)
        set_field_enabled(edit, STR_NAMES.indexOf(name) < active);
    connect(strain_combo, &QComboBox::currentIndexChanged, this, [this] { _canned_model_chosen(); });
}

// Applies a model picked by the user. Fields the new model does not use are set to zero and
// unticked, so a value such as "0.12000" with code "31.00" is written back as "0.00000" with
// "0.00". Fields that stay active keep what was typed, and one that becomes active again starts
// from zero.
void ProfileParametersDialog::_canned_model_chosen()
{
    const int active = pparams::active_strain_field_count(strain_combo->currentData().toInt()).value_or(0);
    for (const auto& [name, edit] : strain_group) {
        const bool on = STR_NAMES.indexOf(name) < active;
        set_field_enabled(edit, on);
        if (!on) {
            edit.value->setText(ZERO_VALUE);
            if (edit.refine)
                edit.refine->setChecked(false);
        }
    }
}

void ProfileParametersDialog::_build_laue_grid(int laue_class, bool from_file)
{
    // Only the grid is deleted here, not the combo, whose signal may be running at this moment.
    // The row is also taken out of strain_rows_ first; otherwise a later change of family would
    // try to remove a widget that no longer exists.
    for (QWidget* row : laue_rows_) {
        strain_rows_.removeAll(row);
        scale_form_->removeRow(row);
    }
    laue_rows_.clear();
    strain_group.clear();
    // Left empty when the class was changed by hand, so every lookup below falls back to zero and
    // fixed. A name missing from the file's row ends the same way.
    QHash<QString, QString> values, codes;
    if (from_file && block_ && block_->laue_strain) {
        values = block_->laue_strain->fields(lines_);
        codes = block_->laue_strain->codes(lines_);
    }
    auto* row = new QWidget(scale_card);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    // Each group becomes a column pair and its names run downwards. The third name of the second
    // group (g = 1, r = 2) has its caption in row 2, column 2 and its field in column 3.
    const QList<QStringList> groups = pparams::laue_field_groups(laue_class);
    for (int g = 0; g < groups.size(); ++g)
        for (int r = 0; r < groups[g].size(); ++r) {
            const QString& name = groups[g][r];
            FieldEdit edit = _field_widget(row, name, values.value(name, ZERO_VALUE), codes.value(name, ZERO_CODE));
            grid->addWidget(hint_tooltip::label(name, row), r, 2 * g, Qt::AlignTop);
            grid->addWidget(qobject_cast<QWidget*>(edit.value->property("holder").value<QObject*>()), r, 2 * g + 1);
            strain_group.append({name, edit});
        }
    grid->setColumnStretch(2 * int(groups.size()), 1);
    scale_form_->addRow(row);
    // The row goes into both lists: laue_rows_ serves a change of class, strain_rows_ a change of
    // family.
    laue_rows_.append(row);
    strain_rows_.append(row);
}

// Greys the fields the chosen Npr does not use but leaves their text and ticks alone, unlike the
// strain fields. Their values remain in the results, and choosing the earlier Npr again makes them
// editable as they were.
void ProfileParametersDialog::_apply_shape_enabling()
{
    if (!npr_combo)
        return;
    const QStringList names = shape::shape_field_names(npr_combo->currentData().toInt());
    for (const auto& [name, edit] : shape_group)
        set_field_enabled(edit, names.contains(name));
}

// Rebuilds the per-phase fields for one kind, reading the file again, so numbers typed for the
// previous kind are dropped. The kind is recorded here, which makes result_tof_kind follow the
// combo.
void ProfileParametersDialog::_build_tof_rows(const QString& kind_key)
{
    _remove_rows(shape_form_, tof_rows_);
    tof_group.clear();
    tof_kind_ = kind_key;
    const ip::ProfileKind& kind = ip::get(kind_key);
    const int position = iq::block_position_of_phase(lines_, pattern_, phase_number_).value_or(-1);
    const iq::FieldValues values = iq::read_fields(lines_, kind, pattern_, position);
    const iq::FieldValues codes = iq::read_codes(lines_, kind, pattern_, position);
    for (const ip::Group& group : kind.groups) {
        // Only groups that belong to a phase are shown in this dialog.
        if (group.scope != ip::PER_PHASE)
            continue;
        QList<std::tuple<QString, QString, std::optional<QString>>> row;
        bool any = false;
        for (const ip::Field& f : group.fields) {
            // One field found in the file is enough to show the whole group, with zeros for the
            // rest; a group with none is skipped. A field without a code in the file gets no
            // Refine box and is therefore absent from result_tof_codes.
            any = any || values.contains(f.name);
            row.append({f.name, values.value(f.name, ZERO_VALUE),
                        codes.contains(f.name) ? std::optional<QString>(codes.value(f.name)) : std::nullopt});
        }
        if (any)
            _compact_row(shape_form_, row, &tof_group, &tof_rows_);
    }
}

// Fills the same three tabs for a single crystal: scale_group holds the Sc fields and shape_group
// the Ext fields. block_ stays empty, so the accessors that return powder rows give nothing.
void ProfileParametersDialog::_build_crystal(const sc::SingleCrystalBlock& block)
{
    crystal_block_ = block;
    QStringList scales = block.scales(lines_), scale_codes = block.scale_codes(lines_);
    QStringList ext = block.extinctions(lines_), ext_codes = block.extinction_codes(lines_);
    // A short row shows zeros for what it lacks; the writers leave missing tokens alone.
    for (QStringList* list : {&scales, &ext})
        while (list->size() < sc::SCALE_COUNT)
            list->append(ZERO_VALUE);
    for (QStringList* list : {&scale_codes, &ext_codes})
        while (list->size() < sc::SCALE_COUNT)
            list->append(ZERO_CODE);
    // Two rows of three, Sc1 to Sc3 and Sc4 to Sc6. The indices run up to 5, so the lists must
    // hold six entries by now. The order of appending is also the order in which result_scales
    // returns them.
    for (int first : {0, 3}) {
        QList<std::tuple<QString, QString, std::optional<QString>>> row;
        for (int i = first; i < first + 3; ++i)
            row.append({QStringLiteral("Sc%1").arg(i + 1), scales[i], scale_codes[i]});
        _compact_row(scale_form_, row, &scale_group, nullptr);
    }
    strain_note->setText(QStringLiteral("Single-crystal phases have no profile Strain group - only the scale factors above and the "
                                        "extinction parameters on the Extinction tab apply."));
    strain_note->show();
    orientation_card->hide();
    orientation_note->setText(QStringLiteral("Not applicable to single-crystal phases."));
    orientation_note->show();
    tabs->setTabText(2, QStringLiteral("Extinction"));

    QList<QPair<QString, int>> items;
    for (const auto& [value, label] : sc::extinction_model_choices())
        items.append({QStringLiteral("%1 - %2").arg(value).arg(label), value});
    bool ok = false;
    // A model that does not parse as a whole number is treated as 0.
    const int model = block.extinction_model(lines_).toInt(&ok);
    ext_model_combo = _combo_row(shape_form_, QStringLiteral("Ext-Model"), items, ok ? model : 0, nullptr);
    for (int first : {0, 3}) {
        QList<std::tuple<QString, QString, std::optional<QString>>> row;
        for (int i = first; i < first + 3; ++i)
            row.append({QStringLiteral("Ext%1").arg(i + 1), ext[i], ext_codes[i]});
        _compact_row(shape_form_, row, &shape_group, nullptr);
    }
    _apply_extinction_enabling();
    connect(ext_model_combo, &QComboBox::currentIndexChanged, this, [this] { _apply_extinction_enabling(); });
}

// Enables the first fields up to the model's count: with four active, Ext1 to Ext4 can be edited
// and the other two are greyed. This relies on shape_group holding them in number order.
void ProfileParametersDialog::_apply_extinction_enabling()
{
    // Kept in a named variable because QStringView does not own its characters; the string must
    // live until the call below has used it.
    const QString model = QString::number(ext_model_combo->currentData().toInt());
    const int active = sc::active_extinction_count(QStringView(model));
    for (int i = 0; i < shape_group.size(); ++i)
        set_field_enabled(shape_group[i].second, i < active);
}

// --- OK ------------------------------------------------------------------------------------------

void ProfileParametersDialog::accept()
{
    // Collects the fields to check in the order used to report them, since only the first bad one
    // is named in the message.
    QList<const FieldEdit*> order;
    for (const Group* group : {&scale_group})
        for (const auto& entry : *group)
            order.append(&entry.second);
    // Strain fields that cannot be edited are not written back either, so they are not checked.
    if (strain_editable) {
        for (const auto& entry : strain_group)
            order.append(&entry.second);
        if (xi)
            order.append(&*xi);
    }
    for (const Group* group : {&orientation_group, &shape_group, &tof_group})
        for (const auto& entry : *group)
            order.append(&entry.second);
    for (const FieldEdit* edit : order) {
        const QString text = edit->value->text().trimmed();
        // A greyed field still holding what the file holds is written back as it was; it
        // cannot be corrected here, so it must not keep the page from being accepted.
        if (!edit->value->isEnabled() && edit->value->text() == edit->file_text)
            continue;
        // The check uses trimmed text, as the result accessors do, so spaces around a number do no
        // harm. At the first failure the dialog stays open with everything typed still in place.
        if (!core::codes::is_number(text)) {
            error->setText(dialog_kit::not_a_number_message(text));
            error->show();
            return;
        }
    }
    error->hide();
    QDialog::accept();
}

// --- results -------------------------------------------------------------------------------------

const ProfileParametersDialog::FieldEdit* ProfileParametersDialog::field(const QString& name) const
{
    // The pointer returned leads into a group's list. It holds until that group is rebuilt by a
    // change of pattern, strain model family, Laue class or time-of-flight kind, so look the field
    // up again after such a change.
    for (const Group* group : {&scale_group, &strain_group, &orientation_group, &shape_group, &tof_group})
        for (const auto& entry : *group)
            if (entry.first == name)
                return &entry.second;
    if (xi && name == QLatin1String("XI"))
        return &*xi;
    return nullptr;
}

std::optional<sc::SingleCrystalBlock> ProfileParametersDialog::result_crystal_block() const
{
    return single_crystal_ ? crystal_block_ : std::nullopt;
}

std::optional<int> ProfileParametersDialog::result_extinction_model() const
{
    // An empty result means the page is not a single-crystal one, which callers must keep apart
    // from model 0.
    if (!single_crystal_ || !ext_model_combo)
        return std::nullopt;
    return ext_model_combo->currentData().toInt();
}

// Returns two parallel lists, values first and codes second, where index 0 is Sc1. Entries padded
// with zeros during the build are included, so the lists can be longer than the file's row.
std::optional<QPair<QStringList, QStringList>> ProfileParametersDialog::result_scales(qint64& counter) const
{
    if (!single_crystal_)
        return std::nullopt;
    QPair<QStringList, QStringList> out;
    for (const auto& [name, edit] : scale_group) {
        out.first.append(edit.value->text().trimmed());
        out.second.append(code_of(edit, counter));
    }
    return out;
}

// Takes the Ext fields from shape_group in the same parallel form. Greyed fields are included too,
// with the text they still hold.
std::optional<QPair<QStringList, QStringList>> ProfileParametersDialog::result_extinctions(qint64& counter) const
{
    if (!single_crystal_)
        return std::nullopt;
    QPair<QStringList, QStringList> out;
    for (const auto& [name, edit] : shape_group) {
        out.first.append(edit.value->text().trimmed());
        out.second.append(code_of(edit, counter));
    }
    return out;
}

// The row as found when the page was built, not the edited values. It tells the caller where to
// write what result_field_values and result_codes return.
std::optional<pparams::ProfileRow> ProfileParametersDialog::result_scale_row() const
{
    return block_ ? std::optional<pparams::ProfileRow>(block_->scale_row) : std::nullopt;
}

std::optional<pparams::ProfileRow> ProfileParametersDialog::result_orientation_row() const
{
    return block_ ? block_->orientation_row : std::nullopt;
}

std::optional<pparams::ProfileRow> ProfileParametersDialog::result_size_row() const
{
    return block_ ? block_->size_row : std::nullopt;
}

// Merges the powder fields of several file rows into one map keyed by name. XI and the
// time-of-flight fields are left out because they have their own accessors, and the strain model
// and Npr choices are returned separately as well.
ProfileParametersDialog::Values ProfileParametersDialog::result_field_values() const
{
    Values out;
    QList<const Group*> groups = {&scale_group};
    if (strain_editable)
        groups.append(&strain_group);
    groups << &orientation_group << &shape_group;
    for (const Group* group : groups)
        for (const auto& [name, edit] : *group)
            out.insert(name, edit.value->text().trimmed());
    if (size_combo)
        out.insert(QStringLiteral("Size-Model"), QString::number(size_combo->currentData().toInt()));
    return out;
}

// Goes through the groups in the same order as the values, so newly ticked fields take their
// numbers in that order: with the counter at 31, the first takes 31 and the second 32. Fields
// without a Refine box are left out instead of being reported as fixed.
QList<QPair<QString, QString>> ProfileParametersDialog::result_codes(qint64& counter) const
{
    QList<QPair<QString, QString>> out;
    QList<const Group*> groups = {&scale_group};
    if (strain_editable)
        groups.append(&strain_group);
    groups << &orientation_group << &shape_group;
    for (const Group* group : groups)
        for (const auto& [name, edit] : *group)
            if (edit.refine)
                out.append({name, code_of(edit, counter)});
    return out;
}

// The number is a Laue class or an ordinary strain model depending on the family shown, so it has
// to be read together with the Str flag.
std::optional<int> ProfileParametersDialog::result_strain_model() const
{
    return strain_combo ? std::optional<int>(strain_combo->currentData().toInt()) : std::nullopt;
}

// Empty when no family box was offered, so that the caller can tell "no choice given" from 0. A
// greyed box still reports the family that the file has.
std::optional<int> ProfileParametersDialog::result_str_flag() const
{
    return family_box ? std::optional<int>(laue_family_ ? 1 : 0) : std::nullopt;
}

std::optional<QPair<QString, QString>> ProfileParametersDialog::result_lorentzian_values(qint64& counter) const
{
    if (!xi || !strain_editable)
        return std::nullopt;
    return QPair<QString, QString>{xi->value->text().trimmed(), code_of(*xi, counter)};
}

// Empty on single-crystal pages, on time-of-flight pages and wherever the shape cannot be edited,
// since npr_combo exists only on the first kind of shape page.
std::optional<int> ProfileParametersDialog::result_npr() const
{
    return npr_combo ? std::optional<int>(npr_combo->currentData().toInt()) : std::nullopt;
}

// Reports the kind even when there was only one and it was shown as plain text.
std::optional<QString> ProfileParametersDialog::result_tof_kind() const
{
    return tof_ ? std::optional<QString>(tof_kind_) : std::nullopt;
}

ProfileParametersDialog::Values ProfileParametersDialog::result_tof_field_values() const
{
    Values out;
    for (const auto& [name, edit] : tof_group)
        out.insert(name, edit.value->text().trimmed());
    return out;
}

// Draws on the same counter as the other code results. Fields without a code in the file are
// missing from the map, though result_tof_field_values still lists their values.
ProfileParametersDialog::Values ProfileParametersDialog::result_tof_codes(qint64& counter) const
{
    Values out;
    for (const auto& [name, edit] : tof_group)
        if (edit.refine)
            out.insert(name, code_of(edit, counter));
    return out;
}

} // namespace edit_orvel::ui
