// Instrumental parameters by group, the resolution-file catalogue picker and the resolution-file writer.
#include "ui/dialogs/instrument_dialogs.h"


#include "core/instrument_qcf.h"
#include "core/irf_writer.h"
#include "core/text.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/hint_tooltip.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QHeaderView>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace edit_orvel::ui {

namespace ip = core::instrument_parameters;
namespace iq = core::instrument_qcf;
namespace cat = core::irf_catalogue;

using dialog_kit::ok_cancel;
using dialog_kit::coloured_label;

namespace {

// A column whose text wraps at the column's width, with each row as tall as its lines: the
// view alone measures a row as if the text had all the width it wants.
class WrappedColumnDelegate : public QStyledItemDelegate {
public:
    // The view is also the delegate's QObject parent, so it deletes the delegate along with itself
    // and view_ stays valid for as long as sizes are asked for.
    explicit WrappedColumnDelegate(QTreeView* view) : QStyledItemDelegate(view), view_(view) {}

    // The height is measured against the section's width at the moment of the call, so it goes
    // stale when the column is resized; `_fit_columns` lays the items out again for that reason.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem wrapped(option);
        // The style wraps only within a valid rectangle: its height is a bound, not a size.
        wrapped.rect = QRect(0, 0, view_->header()->sectionSize(index.column()), QWIDGETSIZE_MAX);
        wrapped.features |= QStyleOptionViewItem::WrapText;
        return QStyledItemDelegate::sizeHint(wrapped, index);
    }

private:
    QTreeView* view_;
};

// Turns a group label into the tail of an object name by dropping blanks and punctuation and
// lowering the case: "Zero, Shift 2" gives "zeroshift2". Letters and digits outside ASCII are kept
// too.
QString letters_and_digits(const QString& label)
{
    QString out;
    for (const QChar c : label)
        if (c.isLetterOrNumber())
            out += c.toLower();
    return out;
}

} // namespace

// A greedy deal by weight. For weights {3, 5, 2, 4} the order is 1, 3, 0, 2: group 1 goes left
// (5), 3 right (4), 0 right (7), 2 left (7), which gives {{1, 2}, {0, 3}} with both totals at 7.
QList<QList<int>> _pack_into_columns(const QList<int>& weights, int column_count)
{
    // There are no more columns than groups, so a single card gets the full width instead of
    // sharing it with an empty column. No weights, or a column_count of zero or less, gives an
    // empty result.
    const int columns = std::min<int>(std::min(2, column_count), int(weights.size()));
    QList<QList<int>> out(std::max(columns, 0));
    if (columns <= 0)
        return out;
    QList<int> order(weights.size());
    for (int i = 0; i < weights.size(); ++i)
        order[i] = i;
    // The sort is stable, so groups of equal weight are dealt in the kind's order and the layout
    // is the same at each opening: {2, 2, 2} gives {{0, 2}, {1}}.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return weights[a] > weights[b]; });
    QList<int> totals(columns, 0);
    for (int g : order) {
        int best = 0;
        for (int c = 1; c < columns; ++c)
            if (totals[c] < totals[best])
                best = c;
        out[best].append(g);
        totals[best] += weights[g];
    }
    // The deal went by weight, so a column can hold its indices out of order; in the example above
    // the right one received 3 and then 0, and becomes {0, 3} here.
    for (auto& column : out)
        std::sort(column.begin(), column.end());
    return out;
}

// ---- InstrumentParametersDialog -------------------------------------------------------------

InstrumentParametersDialog::InstrumentParametersDialog(const QStringList& lines, const ip::ProfileKind& kind, int pattern,
                                                       int phase, const QString& pattern_label, QWidget* parent)
    : ThemedDialog(parent)
{
    setWindowTitle(pattern_label.isEmpty() ? QStringLiteral("Edit instrument parameters")
                                           : QStringLiteral("Edit instrument parameters - ") + pattern_label);
    // The style sheet below selects the dialog by this object name, so the two must change
    // together. Selecting by name keeps the background off the child widgets.
    setObjectName(QStringLiteral("instrument_parameters_dialog"));
    theme::styled(this, [] {
        return QStringLiteral("QDialog#instrument_parameters_dialog { background:%1; }")
            .arg(theme::color(QStringLiteral("panel.background")));
    });
    theme::apply_view_palette(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* caption = coloured_label(kind.label, QStringLiteral("panel.text"), this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    layout->addWidget(caption);

    // The two maps have separate roles: a field is shown when `values` has it, and gets a Refine
    // box when `codes` has it as well.
    const iq::FieldValues values = iq::read_fields(lines, kind, pattern, phase);
    const iq::FieldValues codes = iq::read_global_codes(lines, kind, pattern);
    QList<QWidget*> group_cards;
    QList<int> weights;
    for (const ip::Group& group : kind.groups) {
        if (group.scope != ip::GLOBAL)
            continue;
        // The pointers reach into `kind`, which outlives the loop, and `found` keeps the fields in
        // the kind's order.
        QList<const ip::Field*> found;
        for (const ip::Field& f : group.fields)
            if (values.contains(f.name))
                found.append(&f);
        // A group with no field in the file gets no card, so an index into group_cards or weights
        // is not an index into kind.groups.
        if (found.isEmpty())
            continue;
        // The card is given no parent here. It passes to columns_widget once the column layout
        // that holds it is added to columns_layout.
        QFrame* frame = panel::card(QStringLiteral("instrument_group_") + letters_and_digits(group.label));
        auto* card_layout = new QVBoxLayout(frame);
        card_layout->setContentsMargins(panel::PANEL_MARGINS);
        card_layout->setSpacing(6);
        auto* title = new QLabel(group.label.toUpper(), frame);
        theme::styled(title, [] {
            return QStringLiteral("QLabel { font-size:%2px; font-weight:bold; letter-spacing:1px; color:%1; }")
                .arg(theme::color(QStringLiteral("panel.text_dim")).value())
                .arg(panel::scaled(10));
        });
        card_layout->addWidget(title);
        auto* form = new QFormLayout;
        // The weight stands for the card's height in rows: one for each field and one more for
        // each Refine box under it. Three fields of which two have a box weigh 5.
        int weight = 0;
        for (const ip::Field* f : found) {
            auto* name = coloured_label(f->name, QStringLiteral("panel.text"), frame);
            name->setWordWrap(false);
            auto* edit = new QLineEdit(values.value(f->name), frame);
            theme::styled(edit, [] { return panel::text_style(); });
            if (!f->definition.isEmpty())
                edit->setToolTip(f->definition);
            else
                hint_tooltip::apply(edit, f->name);
            edits.insert(f->name, edit);
            // The QMap members iterate by name, so the order on screen is kept separately;
            // accept() and result_free() walk this list.
            order_.append(f->name);
            ++weight;
            if (codes.contains(f->name)) {
                auto* cell = new QWidget(frame);
                auto* cell_layout = new QVBoxLayout(cell);
                cell_layout->setContentsMargins(0, 0, 0, 0);
                cell_layout->setSpacing(2);
                cell_layout->addWidget(edit);
                QCheckBox* box = panel::check_box(QStringLiteral("Refine"), cell);
                // The code is compared as a number, not as text, so "0" and "0.00" both leave the
                // box unticked. A code that does not parse leaves it unticked too.
                const auto code = core::text::parse_number(core::text::trimmed(codes.value(f->name)));
                box->setChecked(code && *code != 0.0);
                cell_layout->addWidget(box);
                refine_boxes.insert(f->name, box);
                form->addRow(name, cell);
                ++weight;
            } else {
                form->addRow(name, edit);
            }
        }
        card_layout->addLayout(form);
        // Card and weight are appended together, so an index returned by _pack_into_columns names
        // the very card that was weighed.
        group_cards.append(frame);
        weights.append(weight);
    }
    cards = group_cards;

    auto* columns_widget = new QWidget;
    auto* columns_layout = new QHBoxLayout(columns_widget);
    columns_layout->setContentsMargins(0, 0, 0, 0);
    for (const QList<int>& column : _pack_into_columns(weights, 2)) {
        auto* column_layout = new QVBoxLayout;
        for (int g : column)
            column_layout->addWidget(group_cards[g]);
        // The stretch takes the spare height of the shorter column, so its cards stay at the top
        // at their own height instead of being pulled apart.
        column_layout->addStretch(1);
        columns_layout->addLayout(column_layout, 1);
    }
    // none_note is created only in this branch and stays null when there is at least one card, so
    // code that uses it must check it first.
    if (group_cards.isEmpty()) {
        none_note = coloured_label(QStringLiteral("None of this pattern's %1 fields were found in the file.").arg(kind.label),
                                   QStringLiteral("panel.text_dim"), this);
        layout->addWidget(none_note);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(columns_widget);
    // The cards stand on the dialog's own background, not on a field of the scroll area's.
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns automatic filling on for the widget it receives, so this has to
    // come after that call.
    columns_widget->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    error_label = coloured_label(QString(), QStringLiteral("danger"), this);
    error_label->hide();
    layout->addWidget(error_label);
    buttons = ok_cancel(this);
    layout->addWidget(buttons);
    // The opening size follows the cards, with an allowance for what surrounds them, within fixed
    // bounds. Cards wanting 380 x 150 open at 460 x 300, while cards wanting 700 x 800 open at 740
    // x 620 and scroll.
    const QSize preferred = columns_widget->sizeHint();
    resize(std::clamp(preferred.width() + 40, 460, 900), std::clamp(preferred.height() + 110, 300, 620));
    // Its least size is the least it opens at: the heading and the error line read on a line
    // or two there, beside a row of cards and the buttons, where a narrower window cut them.
    setMinimumSize(std::min(460, width()), std::min(300, height()));
}

// Reads the boxes as they stand now, whereas result_values() is filled by accept(). A field
// without a box yields a null pointer from value() and is left out.
QList<QPair<QString, bool>> InstrumentParametersDialog::result_free() const
{
    QList<QPair<QString, bool>> out;
    for (const QString& name : order_)
        if (const QCheckBox* box = refine_boxes.value(name))
            out.append({name, box->isChecked()});
    return out;
}

void InstrumentParametersDialog::show_error(const QString& message)
{
    // The line takes its room from the dialog, not from the cards: the dialog grows by what
    // the line takes from them (as far as the screen allows), so that no card row slips
    // under a scroll bar.
    auto* scroll = findChild<QScrollArea*>();
    // The height is taken before the message is set, because the difference from this value is
    // what the dialog grows by.
    const int cards_before = scroll ? scroll->height() : 0;
    error_label->setText(message);
    error_label->show();
    // Until the dialog is on screen its layout has not settled, so there is no meaningful height
    // to compare and the message is merely set.
    if (!scroll || !isVisible())
        return;
    // Showing the label only schedules a new layout. Without activating it here the scroll area
    // would still report its old height and the growth would come out as zero.
    layout()->activate();
    // Cards shrinking from 400 to 378 pixels give 22. A second message of the same height takes
    // nothing more from them, so repeated failures do not keep enlarging the dialog.
    const int grow = cards_before - scroll->height();
    if (grow <= 0)
        return;
    int target = height() + grow;
    // The limit is 80 pixels less than the available screen height, but not less than the present
    // height, so this never shrinks the dialog. With 700 available, a height of 610 growing by 30
    // stops at 620, and a height of 650 stays at 650.
    if (const QScreen* screen = this->screen())
        target = std::min(target, std::max(height(), screen->availableGeometry().height() - 80));
    resize(width(), target);
}

// The check runs in the order shown and stops at the first field that is not a number. Values are
// collected in a local map and stored once all have passed, so a refusal leaves values_ as it was.
// With no fields shown the dialog accepts with an empty map.
void InstrumentParametersDialog::accept()
{
    QMap<QString, QString> values;
    for (const QString& name : order_) {
        const QString text = core::text::trimmed(edits.value(name)->text()).toString();
        if (!core::text::is_number_text(text)) {
            show_error(QStringLiteral("Every value must be a number - '%1' (%2) isn't.").arg(text, name));
            return;
        }
        values.insert(name, text);
    }
    values_ = values;
    error_label->hide();
    QDialog::accept();
}

// ---- IrfLibraryDialog -----------------------------------------------------------------------

IrfLibraryDialog::IrfLibraryDialog(const QList<cat::CatalogueEntry>& entries, const QString& folder, QWidget* parent)
    : ThemedDialog(parent), entries_(entries)
{
    setWindowTitle(QStringLiteral("Choose from the .irf library"));
    resize(panel::opening_size(720, 480));
    theme::apply_view_palette(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(coloured_label(folder.isEmpty() ? QStringLiteral("no Tessorak installation found") : folder,
                                     QStringLiteral("text.muted"), this));
    tree = new QTreeWidget(this);
    tree->setColumnCount(3);
    tree->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Kind"), QStringLiteral("Description")});
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setAlternatingRowColors(true);
    // The reason an entry cannot be loaded is read whole: it wraps within its column.
    tree->setWordWrap(true);
    // With uniform heights the view would give each row the height of the first one, and the lines
    // that the delegate of column 2 makes room for would be cut.
    tree->setUniformRowHeights(false);
    tree->setItemDelegateForColumn(2, new WrappedColumnDelegate(tree));
    for (const QString& facility : cat::facilities(entries)) {
        auto* top = new QTreeWidgetItem(tree, {facility});
        top->setFirstColumnSpanned(true);
        // -1 marks a facility heading, which selected_entry() rejects as an index, so a heading
        // can be current without enabling the load button.
        top->setData(0, Qt::UserRole, -1);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const cat::CatalogueEntry& e = entries[i];
            if (e.facility != facility)
                continue;
            auto* item = new QTreeWidgetItem(top, {e.name(), e.kind ? e.kind->label : QString(),
                                                   e.usable() ? e.title : e.problem});
            // The index is the position in the whole entry list, not under this heading. It is
            // looked up later in entries_, the dialog's copy, so that list must keep its order.
            item->setData(0, Qt::UserRole, int(i));
            if (!e.usable()) {
                item->setDisabled(true);
                item->setToolTip(2, e.problem);
            }
        }
        top->setExpanded(true);
    }
    // A cut name has its tooltip; the widths follow the view's (`_fit_columns`).
    tree->viewport()->installEventFilter(this);
    for (int t = 0; t < tree->topLevelItemCount(); ++t)
        for (int k = 0; k < tree->topLevelItem(t)->childCount(); ++k) {
            QTreeWidgetItem* item = tree->topLevelItem(t)->child(k);
            // Only empty tooltips are filled, which leaves the reason set above for an unusable
            // entry in place.
            for (int column : {0, 1, 2})
                if (item->toolTip(column).isEmpty())
                    item->setToolTip(column, item->text(column));
        }
    layout->addWidget(tree, 1);
    layout->addWidget(coloured_label(cat::NOTE, QStringLiteral("text.muted"), this));
    buttons = ok_cancel(this);
    load_button = buttons->button(QDialogButtonBox::Ok);
    load_button->setText(QStringLiteral("Load this one"));
    panel::style_button_box(buttons);
    // Nothing has been chosen yet; the currentItemChanged handler below enables the button once
    // the current row is a usable entry.
    load_button->setEnabled(false);
    layout->addWidget(buttons);
    connect(tree, &QTreeWidget::currentItemChanged, this, [this] { load_button->setEnabled(selected_entry().has_value()); });
    // A double click closes the dialog only on the row that selected_entry() would return. On a
    // facility heading or an unusable entry it does not accept.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item && item == tree->currentItem() && selected_entry())
            accept();
    });
}

void IrfLibraryDialog::_fit_columns()
{
    // File names are shown whole while they leave the kinds and the description (which says
    // why an entry is disabled, and wraps) their least; the kinds are whole while they leave
    // the description a quarter of the width. Past that the kinds give way first.
    tree->resizeColumnToContents(0);
    // Both columns start again from their natural widths on each call, so a view made wider gives
    // back what a narrower one took.
    tree->resizeColumnToContents(1);
    const int names = tree->columnWidth(0);
    const int kinds = tree->columnWidth(1);
    const int width = tree->viewport()->width();
    // At a width of 600 the description is left 150 and the budget is 449. Names of 300 and kinds
    // of 200 exceed it, so names stay at 300 and kinds drop to 149. The lower bound of two
    // MIN_COLUMN holds when the view is very narrow.
    const int budget = std::max(width - std::max(MIN_COLUMN, width / 4) - 1, 2 * MIN_COLUMN);
    // The rows are measured again at the new widths, so that a wrapped reason has its lines.
    const auto relayout = qScopeGuard([this] { tree->doItemsLayout(); });
    // Both columns fit at their natural widths. The guard above still lays the rows out again on
    // this return.
    if (names + kinds <= budget)
        return;
    // Very long names are cut as well, so that two MIN_COLUMN remain for the others: at a width of
    // 600, names of 500 become 439, and the kinds then get their least, 80.
    const int name_width = std::min(names, std::max(MIN_COLUMN, width - 2 * MIN_COLUMN - 1));
    tree->setColumnWidth(0, name_width);
    tree->setColumnWidth(1, std::max(MIN_COLUMN, std::min(kinds, budget - name_width)));
}

// The viewport already has its new width when the resize event arrives, so `_fit_columns` can
// measure it directly. The event is passed on, not consumed, because the view needs it too.
bool IrfLibraryDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && tree && watched == tree->viewport())
        _fit_columns();
    return QDialog::eventFilter(watched, event);
}

// Gives a copy of the entry, or nothing when there is no current row, when it is a heading (index
// -1), or when the entry is not usable.
std::optional<cat::CatalogueEntry> IrfLibraryDialog::selected_entry() const
{
    const QTreeWidgetItem* item = tree->currentItem();
    if (!item || item->isDisabled())
        return std::nullopt;
    const int index = item->data(0, Qt::UserRole).toInt();
    if (index < 0 || index >= entries_.size() || !entries_[index].usable())
        return std::nullopt;
    return entries_[index];
}

// ---- SaveIrfDialog --------------------------------------------------------------------------

SaveIrfDialog::SaveIrfDialog(const QStringList& lines, int pattern, const QString& source_name, QWidget* parent)
    : ThemedDialog(parent), lines_(lines), pattern_(pattern), source_name_(source_name), kinds_(core::irf_writer::writable_kinds())
{
    setWindowTitle(QStringLiteral("Generate an .irf from this refinement"));
    resize(panel::opening_size(760, 560));
    theme::apply_view_palette(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(coloured_label(
        QStringLiteral("The half-width parameters below are this refinement's, and they stand for the instrument only if "
                       "the sample is a standard whose own broadening is negligible - LaB6, Na2Ca3Al2F14, NBS-Si. From an "
                       "ordinary sample they carry its broadening too, and are not a resolution function."),
        QStringLiteral("panel.warn"), this));
    auto* form = new QFormLayout;
    // Items are added in the order of kinds_, because selected_kind() uses the combo's index
    // directly as an index into that list.
    format = new QComboBox(this);
    for (const ip::ProfileKind* kind : kinds_)
        format->addItem(QStringLiteral("%1  -  Res=%2").arg(kind->label).arg(kind->res));
    theme::styled(format, [] { return panel::combo_style(); });
    form->addRow(QStringLiteral("Format"), format);
    phase = new QComboBox(this);
    // At least one phase is offered even when the count is zero. Labels count from 1 and the
    // combo's index from 0, so "Phase 2" reaches the writer as 1.
    const int phases = std::max(1, iq::phase_count_for(lines, pattern));
    for (int i = 1; i <= phases; ++i)
        phase->addItem(QStringLiteral("Phase %1").arg(i));
    phase->setEnabled(phases >= 2);
    theme::styled(phase, [] { return panel::combo_style(); });
    form->addRow(QStringLiteral("Half-widths from"), phase);
    description = new QLineEdit(this);
    description->setPlaceholderText(QStringLiteral("e.g. Resolution function of K7N obtained from Na2Ca3Al2F14"));
    theme::styled(description, [] { return panel::text_style(); });
    form->addRow(QStringLiteral("Description"), description);
    layout->addLayout(form);
    preview = new QPlainTextEdit(this);
    preview->setReadOnly(true);
    // The file is written in columns: only a fixed-width font shows them lined up, and a
    // wrapped line would break a row in two.
    preview->setFont(panel::fixed_font());
    preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(preview, 1);
    problem = coloured_label(QString(), QStringLiteral("danger"), this);
    layout->addWidget(problem);
    buttons = ok_cancel(this);
    save_button = buttons->button(QDialogButtonBox::Ok);
    save_button->setText(QStringLiteral("Save .irf..."));
    panel::style_button_box(buttons);
    layout->addWidget(buttons);
    // The signals are connected after the combos are filled and the other widgets exist. Adding
    // the first item to an empty combo changes its index, which would otherwise run `_rebuild`
    // while the preview and the Save button were still null.
    connect(format, &QComboBox::currentIndexChanged, this, &SaveIrfDialog::_rebuild);
    connect(phase, &QComboBox::currentIndexChanged, this, &SaveIrfDialog::_rebuild);
    connect(description, &QLineEdit::textChanged, this, &SaveIrfDialog::_rebuild);
    // The fills above went unheard, so the first preview and the state of the Save button are set
    // by this call.
    _rebuild();
}

const ip::ProfileKind* SaveIrfDialog::selected_kind() const
{
    const int i = format->currentIndex();
    return i >= 0 && i < kinds_.size() ? kinds_[i] : nullptr;
}

// An empty combo has index -1, which becomes the first phase.
int SaveIrfDialog::selected_phase() const
{
    return std::max(0, phase->currentIndex());
}

// The folder and the last suffix alone are dropped: "runs/sample.v2.qcf" suggests "sample.v2.irf".
QString SaveIrfDialog::suggested_filename() const
{
    if (source_name_.isEmpty())
        return QStringLiteral("resolution.irf");
    return QFileInfo(source_name_).completeBaseName() + QStringLiteral(".irf");
}

// Runs after each change of format, phase or description. text_ is emptied first and filled only
// by a successful write, so text() is empty whenever the Save button is disabled here.
void SaveIrfDialog::_rebuild()
{
    text_.clear();
    const ip::ProfileKind* kind = selected_kind();
    if (!kind) {
        preview->setPlainText(QString());
        problem->setText(QStringLiteral("No format available."));
        save_button->setEnabled(false);
        return;
    }
    try {
        // When write() throws, the assignment does not happen and text_ stays empty. Missing
        // columns are the one failure turned into a message here; other exceptions pass through.
        text_ = core::irf_writer::write(lines_, *kind, pattern_, selected_phase(), description->text());
    } catch (const core::irf_writer::MissingFields& missing) {
        preview->setPlainText(QString());
        problem->setText(QStringLiteral("This .qcf has no %1 column, so a %2 file cannot be written from it.")
                             .arg(missing.missing.join(QStringLiteral(", ")), kind->label));
        save_button->setEnabled(false);
        return;
    }
    preview->setPlainText(text_);
    problem->setText(QString());
    save_button->setEnabled(true);
}

} // namespace edit_orvel::ui
