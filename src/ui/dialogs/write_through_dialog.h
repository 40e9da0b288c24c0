// The shared ground of the non-modal constraint editors that write each change straight into the active tab.
#pragma once

#include "core/errors.h"
#include "core/links.h"
#include "ui/dialogs/dialog_kit.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDialogButtonBox;
class QLabel;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace edit_orvel::ui {

class QcfEditor;

// What a write-through editor needs of the window it writes through.
struct WriteThroughHost {
    std::function<QcfEditor*()> current_editor;           // the active tab's editor, or none (not owned)
    std::function<QString(const QcfEditor*)> base_title;  // the file name a title names
    // Writes `updated` into the editor as one undo step, reports it and refreshes the panels;
    // `count` is the number of entries written.
    std::function<void(QcfEditor* editor, const QStringList& updated, int count)> apply;
};

// An editor's text as lines: the last analysis's own when it was made from this very text,
// which spares a split of a large file on every keystroke in a form.
QStringList editor_lines(const QcfEditor* editor);
// The document key of an editor, or an empty text for none.
QString editor_key(const QcfEditor* editor);

// What the forms read about the parameters of a text: the numbers in use with their counts,
// and each number's description.
struct ParameterFacts {
    QMap<int, int> available;
    QList<QPair<int, QString>> descriptions;
};
// The facts of `lines`, read anew only when the text differs from the one last asked about:
// a form refreshed on every keystroke would otherwise scan a large file several times per key.
// Keyed by the whole text, so an edit anywhere is never answered from an older reading.
const ParameterFacts& parameter_facts(const QStringList& lines);
// The numbered link groups of `lines` (find_link_groups), read anew only for another text.
const QList<core::links::LinkGroup>& link_groups(const QStringList& lines);

// Rows of text, each carrying a number, replaced whole: a list of thousands of parameters
// costs one reset, not thousands of items.
class TextRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void set_rows(QStringList texts, QList<int> ids);
    int id_at(int row) const { return row >= 0 && row < ids_.size() ? ids_[row] : -1; }
    int row_of(int id) const { return int(ids_.indexOf(id)); }
    const QStringList& texts() const { return texts_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QStringList texts_;
    QList<int> ids_;
};

// A list view over a TextRowsModel that shows long rows whole, with a horizontal scroll bar.
QListView* text_rows_view(TextRowsModel* model, QWidget* parent);

// The parameter number (the row's id) of a list's current row, or none.
std::optional<int> current_id(const TextRowsModel* model, const QListView* view);
// Fills a picker with "number - description" rows (the number alone without a description),
// keeping the current row on the number it showed.
void fill_picker(TextRowsModel* model, QListView* view, const QList<QPair<int, QString>>& descriptions);
// Makes a picker wide enough for the longest of `texts` beside the scroll bar of a long list,
// up to a bound past which the longest rows scroll sideways.
void fit_rows_width(QListView* view, const QStringList& texts);
// Replaces the rows of an entry list, leaving no row current.
void fill_entry_list(QListWidget* list, const QStringList& rows);

// The texts of an editor's frame.
struct EditorFrameTexts {
    QString hint;               // above everything; rich text when `rich_hint`
    bool rich_hint = false;
    QString picker_tip;
    QString pick_button;        // under the parameters
    QString entries_title;      // the box of the file's entries, with New and Delete
};

// The layout the three editors share, built into their dialog: a hint, the refined parameters
// on the left with one button under them, on the right a vertical splitter whose first box
// lists the file's entries with New and Delete, and Close (which hides the dialog) at the
// bottom. Each editor adds its own boxes to `right`, made with `right` as their parent.
struct EditorFrame {
    TextRowsModel* picker_model = nullptr;
    QListView* picker = nullptr;
    QPushButton* pick_button = nullptr;
    QSplitter* right = nullptr;
    QListWidget* entry_list = nullptr;
    QPushButton* new_button = nullptr;
    QPushButton* delete_button = nullptr;
    QDialogButtonBox* buttons = nullptr;

    // Hands the widgets an editor names as its own members over to them.
    void hand_out(TextRowsModel*& model, QListView*& view, QPushButton*& pick, QListWidget*& entries,
                  QPushButton*& add_new, QPushButton*& remove, QDialogButtonBox*& close) const
    {
        model = picker_model;
        view = picker;
        pick = pick_button;
        entries = entry_list;
        add_new = new_button;
        remove = delete_button;
        close = buttons;
    }
};
EditorFrame build_editor_frame(QDialog* dialog, const EditorFrameTexts& texts);
// A wrapping line in the danger colour for the reasons an entry cannot be saved.
QLabel* problems_label(QWidget* parent);
// The form's Save button, in the colour of a good outcome.
QPushButton* save_button_for(const QString& text, QWidget* parent);
// A list whose long rows show whole, with a horizontal scroll bar.
QListWidget* wide_list(QWidget* parent);
// The read-only, unwrapped view of the lines an editor will write, in the fixed-width font.
QPlainTextEdit* preview_view(QWidget* parent);

// What the entry editors (restraints, box limits) keep of the entry their form was loaded from.
template <class Entry>
struct BoundEntry {
    QString document; // the document it was read from
    Entry entry;
};

// Where the bound entry stands among `entries` read now from `document`: at the index last
// known when that still holds it (two equal entries stay apart), else wherever it is; nothing
// when it is gone or was read from another document.
template <class Entry>
std::optional<int> find_bound(const std::optional<BoundEntry<Entry>>& bound, const QString& document,
                              std::optional<int> current, const QList<Entry>& entries)
{
    if (!bound || bound->document != document)
        return std::nullopt;
    if (current && *current >= 0 && *current < entries.size() && entries[*current] == bound->entry)
        return current;
    const qsizetype at = entries.indexOf(bound->entry);
    return at >= 0 ? std::optional<int>(int(at)) : std::nullopt;
}

// The entries with `pending` in place of the one at `current`, or appended.
template <class Entry>
QList<Entry> with_pending(QList<Entry> entries, std::optional<int> current, const std::optional<Entry>& pending)
{
    if (pending) {
        if (current && *current >= 0 && *current < entries.size())
            entries[*current] = *pending;
        else
            entries.append(*pending);
    }
    return entries;
}

// Where the entry listed at `row` stands among `entries` read now, or -1 when it is gone.
template <class Entry>
qsizetype listed_entry_now(const QList<Entry>& entries, const QList<Entry>& listed, int row)
{
    return row < entries.size() && entries[row] == listed[row] ? row : entries.indexOf(listed[row]);
}

// The protocol the three constraint editors share: they work on whichever tab is active when
// they read or write, keep no copy of its text, reload when shown and whenever the window says
// the document changed, and ignore the notices their own write causes while it is applied.
class WriteThroughDialog : public ThemedDialog {
    Q_OBJECT
public:
    WriteThroughDialog(WriteThroughHost host, QString title_stem, QWidget* parent);

    // The active tab's text split at line feeds; empty without an active tab.
    QStringList current_lines() const;
    // Called by the window after every rebuild of the structure tree.
    void document_changed();
    // Called by the window once it applied this editor's write.
    void note_applied();
    bool is_applying() const { return _applying; }

protected:
    void showEvent(QShowEvent* event) override;
    // Reads everything anew from the active tab; sets the title.
    virtual void _reload() = 0;
    void _set_title();
    // Hands `updated` to the window's apply method with `_applying` set for its duration.
    void _apply(QcfEditor* editor, const QStringList& updated, int count);
    // Writes `entries` into the active tab through `write(lines, entries)` when that changes
    // it; a refusal is shown in `problems` and nothing is written.
    template <class Entry, class Write>
    void _write_entries(const QList<Entry>& entries, Write write, QLabel* problems);
    QcfEditor* _active_editor() const { return host_.current_editor ? host_.current_editor() : nullptr; }
    static void _show_refusal(QLabel* problems, const QString& message);

    WriteThroughHost host_;
    bool _applying = false;

private:
    QString title_stem_;
};

template <class Entry, class Write>
void WriteThroughDialog::_write_entries(const QList<Entry>& entries, Write write, QLabel* problems)
{
    QcfEditor* editor = _active_editor();
    if (!editor)
        return;
    const QStringList lines = current_lines();
    QStringList updated;
    try {
        updated = write(lines, entries);
    } catch (const core::FormatError& error) {
        _show_refusal(problems, error.message());
        return;
    }
    if (updated != lines)
        _apply(editor, updated, int(entries.size()));
}

} // namespace edit_orvel::ui
