// The write-through protocol shared by the restraints, box-limits and linked-parameter editors.
#include "ui/dialogs/write_through_dialog.h"

#include "core/links.h"
#include "core/text.h"
#include "ui/document_registry.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"

#include "ui/widgets/panel_kit.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace edit_orvel::ui {

// Gives editors that write their changes straight into a document a common base: cached readings
// of its lines, list widgets, a ready-made window frame and the dialog class that ties them to the
// active editor. build_editor_frame makes the widgets and returns pointers to them, and
// fill_picker later fills the picker, whose rows are known by id. In WriteThroughDialog, _apply
// sends new lines to the host with the _applying flag up, so that the resulting document_changed
// does not reload the window in the middle of its own write. Changes made while the window is
// hidden are ignored, and showEvent makes up for them with a full reload.
QStringList editor_lines(const QcfEditor* editor)
{
    // The editor's own reading: the analysis's lines, patched for one edited line, or the
    // text split anew.
    return editor ? editor->current_lines() : QStringList();
}

QString editor_key(const QcfEditor* editor)
{
    return editor ? DocumentRegistry::key_of(editor) : QString();
}

// The answer refers to the single stored reading, which a call with other lines overwrites. Copy
// what must outlive such a call.
const ParameterFacts& parameter_facts(const QStringList& lines)
{
    // One reading shared by the three editors (interface thread only). Comparing a list that
    // shares the analysis's own lines costs nothing; another text is compared line by line.
    static QStringList read_from;
    static ParameterFacts facts;
    static bool valid = false;
    // The separate flag matters for an empty document: read_from also starts empty, so comparison
    // alone would take the unfilled facts for a finished reading.
    if (!valid || read_from != lines) {
        facts = ParameterFacts{core::links::available_parameters(lines), core::links::describe_parameters(lines)};
        read_from = lines;
        valid = true;
    }
    return facts;
}

// Keeps one reading under the same rule as parameter_facts but in its own store, so each is
// computed only when asked for. Two documents asked about in turn are read anew at each switch.
const QList<core::links::LinkGroup>& link_groups(const QStringList& lines)
{
    static QStringList read_from;
    static QList<core::links::LinkGroup> groups;
    static bool valid = false;
    if (!valid || read_from != lines) {
        groups = core::links::find_link_groups(lines);
        read_from = lines;
        valid = true;
    }
    return groups;
}

// The two lists run in parallel, one id for each text, and must have the same length. The reset
// makes views drop their current row, which is why fill_picker notes the selection beforehand.
void TextRowsModel::set_rows(QStringList texts, QList<int> ids)
{
    beginResetModel();
    texts_ = std::move(texts);
    ids_ = std::move(ids);
    endResetModel();
}

int TextRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a row is being asked for its children, and a flat list has none.
    return parent.isValid() ? 0 : int(texts_.size());
}

QVariant TextRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= texts_.size())
        return {};
    if (role == Qt::DisplayRole)
        return texts_[index.row()];
    // The id travels beside the text, so the visible wording can change without affecting which
    // parameter a row stands for.
    if (role == Qt::UserRole)
        return ids_.value(index.row());
    return {};
}

// setModel does not take ownership, so the model needs an owner of its own and should live as long
// as the view. Rows are neither cut short nor wrapped; a long one is reached with the sideways
// scroll bar.
QListView* text_rows_view(TextRowsModel* model, QWidget* parent)
{
    auto* view = new QListView(parent);
    view->setModel(model);
    view->setTextElideMode(Qt::ElideNone);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setWordWrap(false);
    // Every row is one line of the same height: the view need not measure thousands of rows.
    view->setUniformItemSizes(true);
    return view;
}

// With no current item the row is -1, and a negative answer from id_at becomes nullopt. Ids must
// therefore not be negative, while 0 is a valid one.
std::optional<int> current_id(const TextRowsModel* model, const QListView* view)
{
    const int id = model->id_at(view->currentIndex().row());
    return id >= 0 ? std::optional<int>(id) : std::nullopt;
}

namespace {
// The most width a picker takes for its longest row.
constexpr int PICKER_WIDEST = 560;
} // namespace

void fit_rows_width(QListView* view, const QStringList& texts)
{
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, view->fontMetrics().horizontalAdvance(text));
    const int chrome = 2 * view->frameWidth() + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view) + 12;
    // With a frame of 1 and a scroll bar of 16 the extra is 30: a longest row of 300 gives 330,
    // one of 600 gives 630 and is held to 560. This is only a minimum, so the user can still widen
    // the list.
    view->setMinimumWidth(std::min(widest + chrome, PICKER_WIDEST));
}

// Keeps the selection by id, not by row, since a parameter may move when others are added or
// removed. If parameter 12 was current and now sits two rows lower, it is current there; if it is
// gone, nothing is selected again.
void fill_picker(TextRowsModel* model, QListView* view, const QList<QPair<int, QString>>& descriptions)
{
    const std::optional<int> selected = current_id(model, view);
    QStringList texts;
    QList<int> ids;
    texts.reserve(descriptions.size());
    ids.reserve(descriptions.size());
    for (const auto& [number, description] : descriptions) {
        // Parameter 12 reads "12 - description", or just "12" when it has none.
        texts << (description.isEmpty() ? QString::number(number) : QStringLiteral("%1 - %2").arg(number).arg(description));
        ids << number;
    }
    // Has to come before set_rows, because the texts are moved into the model there and would no
    // longer be here to measure.
    fit_rows_width(view, texts);
    model->set_rows(std::move(texts), std::move(ids));
    if (selected) {
        const int row = model->row_of(*selected);
        if (row >= 0)
            view->setCurrentIndex(model->index(row));
    }
}

// Unlike fill_picker this does not restore the earlier choice: the list ends with no current row,
// and selecting one is left to the caller.
void fill_entry_list(QListWidget* list, const QStringList& rows)
{
    list->clear();
    list->addItems(rows);
    list->setCurrentRow(-1);
}

QListWidget* wide_list(QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setTextElideMode(Qt::ElideNone);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return list;
}

QPlainTextEdit* preview_view(QWidget* parent)
{
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The lines' columns as the file holds them.
    view->setFont(panel::fixed_font());
    view->setMaximumHeight(panel::scaled(120));
    return view;
}

QLabel* problems_label(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    theme::styled(label, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("danger")).value()); });
    return label;
}

QPushButton* save_button_for(const QString& text, QWidget* parent)
{
    const theme::Colour ok = theme::color(QStringLiteral("panel.ok"));
    return panel::flat_button(text, ok, ok, parent);
}

// Sets its own layout on the dialog, so the dialog must not have one yet. All the widgets hang
// below the dialog in the ownership tree, so the frame's pointers own nothing and are valid only
// while it lives. The right-hand splitter is handed back too, so that an editor can add panes
// under the entries.
EditorFrame build_editor_frame(QDialog* dialog, const EditorFrameTexts& texts)
{
    EditorFrame frame;
    auto* layout = new QVBoxLayout(dialog);
    auto* hint = new QLabel(texts.hint, dialog);
    if (texts.rich_hint)
        hint->setTextFormat(Qt::RichText);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* splitter = new QSplitter(Qt::Horizontal, dialog);
    splitter->setChildrenCollapsible(false);

    auto* left = new QGroupBox(QStringLiteral("Refined parameters"), splitter);
    auto* left_layout = new QVBoxLayout(left);
    // Owned by the dialog rather than the view, as the view would not delete it.
    frame.picker_model = new TextRowsModel(dialog);
    frame.picker = text_rows_view(frame.picker_model, left);
    frame.picker->setToolTip(texts.picker_tip);
    frame.pick_button = panel::flat_button(texts.pick_button, std::nullopt, std::nullopt, left);
    left_layout->addWidget(frame.picker, 1);
    left_layout->addWidget(frame.pick_button);

    frame.right = new QSplitter(Qt::Vertical, splitter);
    frame.right->setChildrenCollapsible(false);
    auto* entries_box = new QGroupBox(texts.entries_title, frame.right);
    auto* entries_layout = new QVBoxLayout(entries_box);
    frame.entry_list = wide_list(entries_box);
    entries_layout->addWidget(frame.entry_list, 1);
    auto* entry_buttons = new QHBoxLayout();
    frame.new_button = panel::flat_button(QStringLiteral("New"), std::nullopt, std::nullopt, entries_box);
    frame.delete_button =
        panel::flat_button(QStringLiteral("Delete"), theme::color(QStringLiteral("panel.bad")), std::nullopt, entries_box);
    entry_buttons->addWidget(frame.new_button);
    entry_buttons->addWidget(frame.delete_button);
    entry_buttons->addStretch(1);
    entries_layout->addLayout(entry_buttons);
    frame.right->addWidget(entries_box);

    splitter->addWidget(left);
    splitter->addWidget(frame.right);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    frame.buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    panel::style_button_box(frame.buttons);
    layout->addWidget(frame.buttons);
    // Close reports as rejected and merely hides the window, so its widgets survive for the next
    // showing, when showEvent reloads them.
    QObject::connect(frame.buttons, &QDialogButtonBox::rejected, dialog, &QDialog::hide);
    return frame;
}

// Not modal, so the document can be edited while this window is open; document_changed is how it
// keeps up.
WriteThroughDialog::WriteThroughDialog(WriteThroughHost host, QString title_stem, QWidget* parent)
    : ThemedDialog(parent), host_(std::move(host)), title_stem_(std::move(title_stem))
{
    setModal(false);
    setWindowTitle(title_stem_);
}

QStringList WriteThroughDialog::current_lines() const
{
    return editor_lines(_active_editor());
}

// Skips the reload during the window's own write, and while hidden, when the work would go unseen
// and be repeated on showing.
void WriteThroughDialog::document_changed()
{
    if (_applying || !isVisible())
        return;
    _reload();
}

// Called while the host is still applying, this lowers the flag early, so that a document_changed
// arriving afterwards reloads the window again.
void WriteThroughDialog::note_applied()
{
    _applying = false;
}

void WriteThroughDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    _reload();
}

void WriteThroughDialog::_set_title()
{
    QcfEditor* editor = _active_editor();
    // The host's title function may be unset, so it is tested before the call; without it, or
    // without an editor, the title ends in "no file".
    const QString name = editor && host_.base_title ? host_.base_title(editor) : QStringLiteral("no file");
    setWindowTitle(QStringLiteral("%1 - %2").arg(title_stem_, name));
}

void WriteThroughDialog::_show_refusal(QLabel* problems, const QString& message)
{
    problems->setText(message);
}

// Without an apply function in the host nothing happens and the flag stays down. Otherwise it goes
// up before the call, because the host may report the change back before it returns.
void WriteThroughDialog::_apply(QcfEditor* editor, const QStringList& updated, int count)
{
    if (!host_.apply)
        return;
    _applying = true;
    // Cleared however the apply ends, so that a failed write never leaves the editor deaf.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{_applying};
    host_.apply(editor, updated, count);
}

} // namespace edit_orvel::ui
