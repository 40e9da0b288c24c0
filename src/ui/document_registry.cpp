// The open documents of the window's views, reached in one place: by key, by file, by view.
#include "ui/document_registry.h"

#include "ui/qcf_editor.h"

#include <QTabWidget>

namespace edit_orvel::ui {

// Answers each lookup by walking the tabs of the views the callback returns at that moment, so a
// result holds only until a tab is opened, moved or closed. An editor still taking in its text is
// left out here, and so from editors() and find(). on_file() walks with such editors included, and
// locate() asks the views directly, so it reaches them too.
QList<OpenDocument> DocumentRegistry::all() const
{
    return walk(false);
}

QList<OpenDocument> DocumentRegistry::walk(bool with_incoming) const
{
    QList<OpenDocument> out;
    for (QTabWidget* view : views_()) {
        // The stored index is the tab's own, with skipped tabs counted: an editor behind one other
        // widget is reported at 1.
        for (int i = 0; i < view->count(); ++i)
            if (auto* editor = qobject_cast<QcfEditor*>(view->widget(i)); editor && (with_incoming || !editor->is_taking_in()))
                out << OpenDocument{editor, view, i};
    }
    return out;
}

QList<QcfEditor*> DocumentRegistry::editors() const
{
    QList<QcfEditor*> out;
    for (const OpenDocument& doc : all())
        out << doc.editor;
    return out;
}

QcfEditor* DocumentRegistry::find(const QString& key) const
{
    // If two tabs share a key, the first in the walk wins.
    for (const OpenDocument& doc : all())
        if (key_of(doc.editor) == key)
            return doc.editor;
    return nullptr;
}

OpenDocument DocumentRegistry::locate(const QcfEditor* editor) const
{
    if (editor) {
        for (QTabWidget* view : views_()) {
            const int index = view->indexOf(const_cast<QcfEditor*>(editor));
            if (index >= 0)
                return OpenDocument{const_cast<QcfEditor*>(editor), view, index};
        }
    }
    return OpenDocument{const_cast<QcfEditor*>(editor), nullptr, -1};
}

QList<QcfEditor*> DocumentRegistry::on_file(const QString& absolute_path) const
{
    QList<QcfEditor*> out;
    for (const OpenDocument& doc : walk(true))
        if (doc.editor->absolute_path() == absolute_path)
            out << doc.editor;
    return out;
}

QString DocumentRegistry::key_of(const QcfEditor* editor)
{
    return editor ? editor->document_key() : QString();
}

} // namespace edit_orvel::ui
