// The shared ground of the non-modal constraint editors that write each change straight into the active tab.
#pragma once

#include "core/links.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class QListView;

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

// The protocol the three constraint editors share: they work on whichever tab is active when
// they read or write, keep no copy of its text, reload when shown and whenever the window says
// the document changed, and ignore the notices their own write causes while it is applied.
class WriteThroughDialog : public QDialog {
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
    QcfEditor* _active_editor() const { return host_.current_editor ? host_.current_editor() : nullptr; }

    WriteThroughHost host_;
    bool _applying = false;

private:
    QString title_stem_;
};

} // namespace edit_orvel::ui
