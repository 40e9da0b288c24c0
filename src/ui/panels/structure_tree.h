// The "STRUCTURE" panel: one tree over every open document, rebuilt whole from the documents' texts.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "ui/panels/tree_actions.h"
#include "ui/panels/tree_node.h"

class QFrame;
class QTreeWidget;
class QTreeWidgetItem;

namespace edit_orvel::ui {

// What the main window hands the tree for each open tab, in view and tab order.
struct DocumentEntry {
    QString key;   // the document key
    QString title; // the tab's title as shown, with its "*"
    QStringList lines; // the whole text, split at line feeds
    bool is_qcf = true; // whether the text is read as a control file
};

// The item data role that holds a node's TreeNodeData (column 0).
inline constexpr int NODE_DATA_ROLE = Qt::UserRole;

// The data of a tree item; a document root of no key for an item that carries none.
TreeNodeData node_data(const QTreeWidgetItem* item);

// A tree of the open documents and the sections of each control file.
class StructureTree : public QWidget {
    Q_OBJECT
public:
    explicit StructureTree(QWidget* parent = nullptr);

    // Regenerates the whole tree; `current_key` names the current editor's document.
    void rebuild(const QList<DocumentEntry>& documents, const std::optional<QString>& current_key);

    QTreeWidget* tree = nullptr;
    QFrame* card = nullptr;

Q_SIGNALS:
    void line_selected(const QString& document_key, int line);
    void document_activated(const QString& document_key);
    void reorder_requested(const QString& document_key, const QString& kind, int from_index, int to_index);
    void action_requested(const QString& action_key, const edit_orvel::ui::TreeNodeData& node);
    void phase_dropped(const QString& source_key, int source_index, const QString& target_key, int target_index);
    void experiment_dropped(const QString& source_key, int pattern_number, const QString& target_key);
    void experiment_reordered(const QString& document_key, int from_number, int to_number);

private:
    void on_item_clicked(QTreeWidgetItem* item);

    QList<DocumentEntry> shown_;
    std::optional<QString> current_key_;
    QStringList collapsed_; // document keys whose root the user closed
    bool rebuilding_ = false;
};

} // namespace edit_orvel::ui
