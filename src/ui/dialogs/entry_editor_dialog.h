// The ground of the write-through editors of a list of entries (box limits, restraints): the
// file's entries, the one the form edits, and the Save, Delete and New that write them through.
#pragma once

#include "ui/dialogs/write_through_dialog.h"
#include "ui/qcf_editor.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <functional>

namespace edit_orvel::ui {

// How the entries of one block are read from and written into a file's lines, checked
// against the parameters in use, and shown as the block they would make.
template <class Entry>
struct EntryFamily {
    QList<Entry> (*read)(const QStringList& lines) = nullptr;
    QStringList (*write)(const QStringList& lines, const QList<Entry>& entries) = nullptr;
    QStringList (*validate)(const Entry& entry, const QMap<int, int>& available) = nullptr;
    QStringList (*format_block)(const QList<Entry>& entries, const std::optional<QString>& opening) = nullptr;
    // The entry list's row of an entry.
    QString (*row)(const Entry& entry) = nullptr;
};

// The box an editor fills with its form, in the frame's right-hand splitter.
struct EntryForm {
    QGroupBox* box = nullptr;
    QVBoxLayout* layout = nullptr;
    QSplitter* right = nullptr;
};

// The form itself (its fields, what it reads as, its preview) is the editor's own; this keeps
// the list of entries and the entry the form is bound to in step with the active tab.
template <class Entry>
class EntryEditorDialog : public WriteThroughDialog {
public:
    // The parameter number of the picker's current row, or none.
    std::optional<int> selected_parameter() const { return current_id(picker_model, picker); }
    // The index, among the entries read last, of the entry the form edits, or none.
    std::optional<int> current_index() const { return _current; }

    TextRowsModel* picker_model = nullptr;
    QListView* picker = nullptr;
    QListWidget* entry_list = nullptr;
    QPushButton* new_button = nullptr;
    QPushButton* delete_button = nullptr;
    QLabel* problems_line = nullptr;
    QPushButton* save_button = nullptr;
    QPlainTextEdit* preview = nullptr;
    QDialogButtonBox* buttons = nullptr;

protected:
    EntryEditorDialog(WriteThroughHost host, QString title_stem, EntryFamily<Entry> family, QWidget* parent)
        : WriteThroughDialog(std::move(host), std::move(title_stem), parent), family_(family)
    {
        resize(760, 560);
    }

    // The entries with `pending` in place of the entry the form edits, or appended.
    QList<Entry> _result_entries(const std::optional<Entry>& pending) const { return with_pending(_entries, _current, pending); }
    // Builds the editor's frame into the dialog (`pick_button` receives the button under the
    // parameters) and opens the form's box, titled `title`, for the editor to fill.
    EntryForm _open_form(const EditorFrameTexts& texts, QPushButton*& pick_button, const QString& title);
    // Closes the form the editor filled with the problems line and the Save button
    // (`save_text`), puts the preview of the lines to be written under it, and connects the
    // entry list, the New, Delete and Save buttons, and the pick button and a double click
    // on a parameter to `pick`.
    void _finish_form(const EntryForm& form, QPushButton* pick_button, const QString& save_text, std::function<void()> pick);
    // Reads the form against the active tab and shows what it would write: its problems (or
    // why it does not read), Save enabled when it reads, and the block with it in place.
    void _refresh_preview();

    void _reload() override;
    void _row_chosen(int row);
    void _save();
    void _delete();
    void _new();

    // The entry the form reads as against `lines`, or none (with the reason in `message`
    // when there is one).
    virtual std::optional<Entry> _parsed(QString* message, const QStringList& lines) const = 0;
    // Shows what the form reads as beside the problems, where the editor has a line for it.
    virtual void _show_reading(const std::optional<Entry>&, const QStringList&) {}
    // Fills the form from an entry, and empties it for a new one.
    virtual void _load_form(const Entry& entry) = 0;
    virtual void _clear_form() = 0;
    // What a saved entry keeps of the one it replaces.
    virtual void _carry_over(Entry& saved, const Entry& replaced) const {}
    // Whether the form holds nothing typed or loaded; and what puts its fields back as they
    // are now, for the file they were filled in for.
    virtual bool _form_is_blank() const = 0;
    virtual std::function<void()> _form_snapshot() = 0;

    QList<Entry> _entries;
    std::optional<int> _current;
    // The entry the form was loaded from, and the document it was read from: a Save replaces
    // that entry only, wherever it stands now, and never one of another file.
    std::optional<BoundEntry<Entry>> bound_;
    bool rebuilding_ = false;

private:
    // The form as it was left for a file that is not the active tab now, and the entry it
    // was bound to there.
    struct KeptForm {
        std::function<void()> restore;
        std::optional<int> current;
        std::optional<BoundEntry<Entry>> bound;
    };
    // The window follows the active tab: the form of the file it showed is kept for that
    // file, and the form last left for the new one (or an empty one) comes back.
    void _follow_document(QcfEditor* editor, const QString& document)
    {
        form_note_.clear();
        if (!form_document_.isEmpty() && !_form_is_blank()) {
            kept_.insert(form_document_, KeptForm{_form_snapshot(), _current, bound_});
            form_note_ = QStringLiteral("The form you were filling in for %1 is kept for it: it comes back when %1 is the active tab again.")
                             .arg(form_title_);
        }
        if (const auto back = kept_.find(document); back != kept_.end()) {
            const KeptForm kept = *back;
            kept_.erase(back);
            kept.restore();
            _current = kept.current;
            bound_ = kept.bound;
        } else {
            _current.reset();
            bound_.reset();
            if (!_form_is_blank())
                _clear_form();
        }
        form_document_ = document;
        form_title_ = editor && host_.base_title ? host_.base_title(editor) : QString();
    }

    // The document the form's fields were filled in for (the active tab at the last
    // reload), its file name, and a word about a form kept for another file.
    QString form_document_;
    QString form_title_;
    QString form_note_;
    QHash<QString, KeptForm> kept_;

    // Where the entry the form was loaded from stands now, or none when it is gone.
    std::optional<int> _find_bound(const QList<Entry>& entries) const
    {
        return find_bound(bound_, editor_key(_active_editor()), _current, entries);
    }
    // Writes the entries into the active tab when they change it.
    void _write_through(const QList<Entry>& entries) { _write_entries(entries, family_.write, problems_line); }
    void _select_row(int row)
    {
        rebuilding_ = true;
        entry_list->setCurrentRow(row);
        rebuilding_ = false;
    }

    EntryFamily<Entry> family_;
};

template <class Entry>
EntryForm EntryEditorDialog<Entry>::_open_form(const EditorFrameTexts& texts, QPushButton*& pick_button, const QString& title)
{
    const EditorFrame frame = build_editor_frame(this, texts);
    frame.hand_out(picker_model, picker, pick_button, entry_list, new_button, delete_button, buttons);
    picker->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* box = new QGroupBox(title, frame.right);
    return EntryForm{box, new QVBoxLayout(box), frame.right};
}

template <class Entry>
void EntryEditorDialog<Entry>::_finish_form(const EntryForm& form, QPushButton* pick_button, const QString& save_text,
                                            std::function<void()> pick)
{
    QGroupBox* form_box = form.box;
    QSplitter* right = form.right;
    problems_line = problems_label(form_box);
    form.layout->addWidget(problems_line);
    save_button = save_button_for(save_text, form_box);
    form.layout->addWidget(save_button, 0, Qt::AlignRight);

    auto* preview_box = new QGroupBox(QStringLiteral("Lines that will be written"), right);
    auto* preview_layout = new QVBoxLayout(preview_box);
    preview = preview_view(preview_box);
    preview_layout->addWidget(preview);

    right->addWidget(form_box);
    right->addWidget(preview_box);
    right->setStretchFactor(0, 2);
    right->setStretchFactor(1, 2);
    right->setStretchFactor(2, 1);

    QObject::connect(entry_list, &QListWidget::currentRowChanged, this, [this](int row) { _row_chosen(row); });
    QObject::connect(new_button, &QPushButton::clicked, this, [this] { _new(); });
    QObject::connect(delete_button, &QPushButton::clicked, this, [this] { _delete(); });
    QObject::connect(save_button, &QPushButton::clicked, this, [this] { _save(); });
    QObject::connect(pick_button, &QPushButton::clicked, this, pick);
    QObject::connect(picker, &QListView::doubleClicked, this, [pick](const QModelIndex&) { pick(); });
}

template <class Entry>
void EntryEditorDialog<Entry>::_refresh_preview()
{
    const QStringList lines = current_lines();
    QString message;
    const std::optional<Entry> entry = _parsed(&message, lines);
    _show_reading(entry, lines);
    QStringList shown;
    if (!form_note_.isEmpty())
        shown << form_note_;
    if (!entry) {
        shown << message;
        save_button->setEnabled(false);
    } else {
        shown << family_.validate(*entry, parameter_facts(lines).available);
        save_button->setEnabled(true);
    }
    shown.removeAll(QString());
    problems_line->setText(shown.join(QLatin1Char('\n')));
    QStringList block;
    try {
        block = family_.format_block(_result_entries(entry), std::nullopt);
    } catch (const core::FormatError& error) {
        // An entry that could not be read back; the problems line already says why.
        block = QStringList{error.message()};
    }
    preview->setPlainText(block.join(QLatin1Char('\n')));
}

template <class Entry>
void EntryEditorDialog<Entry>::_reload()
{
    QcfEditor* editor = _active_editor();
    if (const QString document = editor_key(editor); document != form_document_)
        _follow_document(editor, document);
    const QStringList lines = current_lines();
    _entries = family_.read(lines);
    // The form stays bound to the entry it was loaded from, wherever that entry now stands;
    // an entry edited away by hand, or another tab, releases it.
    _current = _find_bound(_entries);
    if (!_current)
        bound_.reset();
    QStringList rows;
    for (const Entry& entry : _entries)
        rows << family_.row(entry);
    rebuilding_ = true;
    fill_entry_list(entry_list, rows);
    rebuilding_ = false;
    delete_button->setEnabled(!_entries.isEmpty());
    fill_picker(picker_model, picker, parameter_facts(lines).descriptions);
    _refresh_preview();
    _set_title();
}

template <class Entry>
void EntryEditorDialog<Entry>::_row_chosen(int row)
{
    if (rebuilding_ || row < 0 || row >= _entries.size())
        return;
    _current = row;
    bound_ = BoundEntry<Entry>{editor_key(_active_editor()), _entries[row]};
    form_note_.clear();
    _load_form(_entries[row]);
}

template <class Entry>
void EntryEditorDialog<Entry>::_new()
{
    _current.reset();
    bound_.reset();
    rebuilding_ = true;
    entry_list->setCurrentRow(-1);
    entry_list->clearSelection();
    rebuilding_ = false;
    form_note_.clear();
    _clear_form();
}

template <class Entry>
void EntryEditorDialog<Entry>::_save()
{
    QcfEditor* editor = _active_editor();
    // The form writes only into the file it was filled in for: another tab come to the front
    // since the last reload gets its own form first.
    if (editor_key(editor) != form_document_) {
        _reload();
        return;
    }
    const QStringList lines = current_lines();
    QString message;
    std::optional<Entry> entry = _parsed(&message, lines);
    if (!entry || !editor)
        return;
    form_note_.clear();
    // The entries as the text holds them now, not as last reloaded: a hand edit made just
    // before the Save is kept.
    QList<Entry> entries = family_.read(lines);
    const std::optional<int> at = _find_bound(entries);
    int index = 0;
    if (at) {
        _carry_over(*entry, entries[*at]);
        entries[*at] = *entry;
        index = *at;
    } else {
        entries.append(*entry);
        index = int(entries.size()) - 1;
    }
    _write_through(entries);
    // Read back what was written and load that entry into the form, so that a name made up
    // for an empty field shows, and a second Save replaces this same entry.
    _reload();
    if (index < _entries.size()) {
        _row_chosen(index);
        _select_row(index);
    }
    _refresh_preview();
}

template <class Entry>
void EntryEditorDialog<Entry>::_delete()
{
    const int row = entry_list->currentRow();
    if (row < 0 || row >= _entries.size() || !_active_editor())
        return;
    QList<Entry> entries = family_.read(current_lines());
    // The row's entry where it stands now; gone since the list was read, nothing is deleted.
    const qsizetype at = listed_entry_now(entries, _entries, row);
    if (at >= 0) {
        entries.removeAt(at);
        _current.reset();
        bound_.reset();
        _write_through(entries);
    }
    _reload();
}

} // namespace edit_orvel::ui
