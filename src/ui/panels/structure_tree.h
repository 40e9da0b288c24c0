// The "STRUCTURE" panel: one tree over every open document, rebuilt whole from the documents' texts.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <optional>

#include "core/structure.h"
#include "ui/panels/tree_actions.h"
#include "ui/panels/tree_node.h"
#include "ui/panels/tree_nodes.h"
#include "ui/panels/tree_reconcile.h"

class QFrame;
class QMenu;
class QTreeWidgetItem;

namespace edit_orvel::ui {

// What the main window hands the tree for each open tab, in view and tab order.
struct DocumentEntry {
    QString key;   // the document key
    QString title; // the tab's title as shown, with its "*"
    QStringList lines; // the whole text, split at line feeds
    bool is_qcf = true; // whether the text is read as a control file
    // find_sections of `lines` when the editor's last re-analysis was made from this very
    // text; the tree then takes them instead of finding them again.
    std::optional<QList<core::structure::Section>> sections;
};

// The item data role that holds a node's TreeNodeData (column 0).
inline constexpr int NODE_DATA_ROLE = Qt::UserRole;

// The data of a tree item; a document root of no key for an item that carries none.
TreeNodeData node_data(const QTreeWidgetItem* item);

class StructureTree;

// The tree widget of the panel: drops of phases and patterns, and scrolling near its edges
// while a drag is held there.
class PhaseTree : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int AUTOSCROLL_MARGIN = 28;
    static constexpr int AUTOSCROLL_STEP = 3;
    static constexpr int AUTOSCROLL_INTERVAL_MS = 16;

    PhaseTree(StructureTree* owner, QWidget* parent);

    int autoscroll_direction() const { return autoscroll_direction_; }
    bool autoscrolling() const { return autoscroll_timer_.isActive(); }
    // Whether a drag of the selected node may be dropped at this viewport position.
    bool drop_allowed_at(const QPoint& position) const;

    // Public for the tests, which drive them with real events.
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;

private:
    enum class Place { on, above, below };
    struct DropPlace {
        QTreeWidgetItem* item = nullptr; // not owned
        Place place = Place::on;
    };
    DropPlace drop_place(const QPoint& position) const;
    QTreeWidgetItem* destination(const DropPlace& place) const;
    bool carries_items(const QDropEvent* event) const;
    void update_autoscroll(const QPoint& position);
    void stop_autoscroll();

    StructureTree* owner_; // not owned: the tree's panel
    int autoscroll_direction_ = 0;
    QTimer autoscroll_timer_;
};

// A tree of the open documents and what each control file holds.
class StructureTree : public QWidget {
    Q_OBJECT
public:
    explicit StructureTree(QWidget* parent = nullptr);

    // Regenerates the whole tree; `current_key` names the current editor's document. A
    // document whose text is the one of the last rebuild is not read again.
    void rebuild(const QList<DocumentEntry>& documents, const std::optional<QString>& current_key);
    // Shows a changed tab title (its "*") on the document's root without reading anything.
    void set_document_title(const QString& document_key, const QString& title);

    // The context menu of an item, parented to `parent`, or none when the item has no menu.
    QMenu* build_menu(QTreeWidgetItem* item, QWidget* parent);
    // How many documents the last rebuild read (not taken from its cache).
    int documents_read() const { return documents_read_; }

    PhaseTree* tree = nullptr;
    QFrame* card = nullptr;
    QSet<QString> _manually_pinned;
    bool _restoring_expansion = false;

    // Snapshots of the items of each document's "Phases" group and "Experiments" group.
    tree_reconcile::DocumentItems _phase_snapshot() const;
    tree_reconcile::DocumentItems _experiment_snapshot() const;
    bool _reconcile_experiment_drop(const tree_reconcile::DocumentItems& before);
    void _reconcile_phase_drop(const tree_reconcile::DocumentItems& before, const tree_reconcile::DocumentItems& after);

Q_SIGNALS:
    void line_selected(const QString& document_key, int line);
    void document_activated(const QString& document_key);
    void reorder_requested(const QString& document_key, const QString& kind, int from_index, int to_index);
    void action_requested(const QString& action_key, const edit_orvel::ui::TreeNodeData& node);
    void phase_dropped(const QString& source_key, int source_index, const QString& target_key, int target_index);
    void experiment_dropped(const QString& source_key, int pattern_number, const QString& target_key);
    void experiment_reordered(const QString& document_key, int from_number, int to_number);

private:
    struct Cached {
        QStringList lines;
        QList<tree_nodes::NodePlan> nodes;
    };

    void on_item_clicked(QTreeWidgetItem* item);
    void on_context_menu(const QPoint& position);
    QTreeWidgetItem* make_item(const tree_nodes::NodePlan& plan);
    tree_reconcile::ExpansionSnapshot snapshot() const;
    QList<tree_reconcile::WalkNode> walk(QList<QTreeWidgetItem*>* items) const;

    QHash<QString, Cached> cache_;
    QHash<QString, QIcon> swatches_;
    int documents_read_ = 0;
};

} // namespace edit_orvel::ui
