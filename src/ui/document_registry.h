// The open documents of the window's views, reached in one place: by key, by file, by view.
#pragma once

#include <QList>
#include <QString>
#include <functional>

class QTabWidget;

namespace edit_orvel::ui {

class QcfEditor;

// One open document: its editor, the view that shows it and its tab there.
struct OpenDocument {
    QcfEditor* editor = nullptr; // not owned: the view owns it
    QTabWidget* view = nullptr;  // not owned
    int index = -1;              // the tab's index in that view
};

// Walks the views the window has (the primary first, then the second while it exists),
// each in tab order. It keeps no list of its own, so it can never disagree with the tabs.
class DocumentRegistry {
public:
    using Views = std::function<QList<QTabWidget*>()>;
    explicit DocumentRegistry(Views views) : views_(std::move(views)) {}

    // Every open document, in view order and tab order. A tab whose text is still coming in
    // is none yet: nothing reads, analyses or edits half a file.
    QList<OpenDocument> all() const;
    QList<QcfEditor*> editors() const;
    // The editor whose document key is `key`, or none.
    QcfEditor* find(const QString& key) const;
    // The open document of an editor, or one without a view when it is in none.
    OpenDocument locate(const QcfEditor* editor) const;
    // The editors whose file is exactly this absolute path, a tab whose text is still coming
    // in too: the file's watch serves it as well.
    QList<QcfEditor*> on_file(const QString& absolute_path) const;

    // The key that names an editor's document in the tree and in every request.
    static QString key_of(const QcfEditor* editor);

private:
    QList<OpenDocument> walk(bool with_incoming) const;
    Views views_;
};

} // namespace edit_orvel::ui
