// The write-through protocol shared by the restraints, box-limits and linked-parameter editors.
#include "ui/dialogs/write_through_dialog.h"

#include "core/links.h"
#include "core/text.h"
#include "ui/document_registry.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"

#include <QListView>
#include <QShowEvent>

namespace edit_orvel::ui {

QStringList editor_lines(const QcfEditor* editor)
{
    if (!editor)
        return {};
    if (editor->analysis_is_current())
        return editor->analysis().lines;
    return core::text::split_lines(editor->file_text());
}

QString editor_key(const QcfEditor* editor)
{
    return editor ? DocumentRegistry::key_of(editor) : QString();
}

const ParameterFacts& parameter_facts(const QStringList& lines)
{
    // One reading shared by the three editors (interface thread only). Comparing a list that
    // shares the analysis's own lines costs nothing; another text is compared line by line.
    static QStringList read_from;
    static ParameterFacts facts;
    static bool valid = false;
    if (!valid || read_from != lines) {
        facts = ParameterFacts{core::links::available_parameters(lines), core::links::describe_parameters(lines)};
        read_from = lines;
        valid = true;
    }
    return facts;
}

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

void TextRowsModel::set_rows(QStringList texts, QList<int> ids)
{
    beginResetModel();
    texts_ = std::move(texts);
    ids_ = std::move(ids);
    endResetModel();
}

int TextRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(texts_.size());
}

QVariant TextRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= texts_.size())
        return {};
    if (role == Qt::DisplayRole)
        return texts_[index.row()];
    if (role == Qt::UserRole)
        return ids_.value(index.row());
    return {};
}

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

WriteThroughDialog::WriteThroughDialog(WriteThroughHost host, QString title_stem, QWidget* parent)
    : QDialog(parent), host_(std::move(host)), title_stem_(std::move(title_stem))
{
    setModal(false);
    setWindowTitle(title_stem_);
}

QStringList WriteThroughDialog::current_lines() const
{
    return editor_lines(_active_editor());
}

void WriteThroughDialog::document_changed()
{
    if (_applying || !isVisible())
        return;
    _reload();
}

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
    const QString name = editor && host_.base_title ? host_.base_title(editor) : QStringLiteral("no file");
    setWindowTitle(QStringLiteral("%1 - %2").arg(title_stem_, name));
}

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
