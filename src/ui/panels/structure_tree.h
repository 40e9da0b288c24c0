// The "STRUCTURE" panel: one tree over every open document, rebuilt whole from the documents' texts.
#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <optional>
#include <utility>

#include "core/structure.h"
#include "ui/panels/tree_actions.h"
#include "ui/panels/tree_node.h"
#include "ui/panels/tree_nodes.h"
#include "ui/panels/tree_reconcile.h"
#include "ui/panels/tree_walk.h"

class QFrame;
class QMenu;
class QTreeWidgetItem;

namespace edit_orvel::ui {

// What the main window hands the tree for each open tab, in view and tab order.
struct DocumentEntry {
    DocumentEntry() = default;
    DocumentEntry(QString key_, QString title_, QStringList lines_, bool is_qcf_ = true,
                  std::optional<QList<core::structure::Section>> sections_ = std::nullopt,
                  std::optional<QList<tree_nodes::NodePlan>> nodes_ = std::nullopt)
        : key(std::move(key_)), title(std::move(title_)), lines(std::move(lines_)), is_qcf(is_qcf_),
          sections(std::move(sections_)), nodes(std::move(nodes_))
    {
    }

    QString key;   // the document key
    QString title; // the tab's title as shown, with its "*"
    QStringList lines; // the whole text, split at line feeds
    bool is_qcf = true; // whether the text is read as a control file
    // find_sections of `lines` when the editor's last re-analysis was made from this very
    // text; the tree then takes them instead of finding them again.
    std::optional<QList<core::structure::Section>> sections;
    // The children of the document's root as that same re-analysis built them from `lines`
    // (see tree_nodes::build_document); the tree then reads nothing itself.
    std::optional<QList<tree_nodes::NodePlan>> nodes;
    // The walk of `nodes` that same re-analysis made, when it made it under this entry's key.
    std::optional<tree_walk::Walk> walk;
    // The nodes of `lines` are still being read elsewhere and come in a later rebuild: the
    // document's items stay as they are (a document not shown yet shows its root alone).
    bool pending = false;
    // The folder of the document's file, for a tab that has one: its declared data files are
    // looked for there, and read in their patterns' formats.
    std::optional<QString> folder;
};

// The item data role that holds a node's TreeNodeData (column 0).
inline constexpr int NODE_DATA_ROLE = Qt::UserRole;

// The data of a tree item; a document root of no key for an item that carries none.
TreeNodeData node_data(const QTreeWidgetItem* item);

// A group that starts shut has its children made when it is first opened once it holds at
// least this many nodes below it.
inline constexpr int LATE_CHILDREN_FROM = 256;
// Below such a group, when its children are made, a group that starts shut has its own made
// when it first opens once it holds at least this many nodes: a file written out again and
// again ties a hundred codes or more to each of many parameters.
inline constexpr int LATE_NESTED_FROM = 64;
// Whether an item shows that it opens but has no children made yet.
bool children_to_come(const QTreeWidgetItem* item);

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
    // document whose text is the one of the last rebuild is not read again. The texts to
    // read are read here, in tab order, while they come to fewer than READ_HERE_LINES lines
    // together; the others are read on the editor's pool. Their documents keep what they show
    // until each one's nodes are in, and the tree is then rebuilt from the documents of its
    // last rebuild, one text at a time.
    void rebuild(const QList<DocumentEntry>& documents, const std::optional<QString>& current_key);
    // About as many lines as this thread reads in four milliseconds.
    static constexpr qsizetype READ_HERE_LINES = 4000;
    // Whether texts read on the pool are still to come.
    bool reading_elsewhere() const { return !in_flight_.isEmpty(); }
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
    // Items were moved by hand: the next rebuild makes them all anew.
    void _note_items_moved() { items_moved_ = true; }

    // Of two lists of sibling plans of different lengths, how many equal nodes they share at
    // the front and at the back (the back not reaching into the front); none for lists of one
    // length.
    struct Matched {
        qsizetype head = 0;
        qsizetype tail = 0;
    };
    static Matched match_ends(const QList<tree_nodes::NodePlan>& shown, const QList<tree_nodes::NodePlan>& wanted);

Q_SIGNALS:
    void line_selected(const QString& document_key, int line);
    void document_activated(const QString& document_key);
    void reorder_requested(const QString& document_key, const QString& kind, int from_index, int to_index);
    void action_requested(const QString& action_key, const edit_orvel::ui::TreeNodeData& node);
    void phase_dropped(const QString& source_key, int source_index, const QString& target_key, int target_index);
    void experiment_dropped(const QString& source_key, int pattern_number, const QString& target_key);
    void experiment_reordered(const QString& document_key, int from_number, int to_number);
    // The nodes of a text read on the pool are in and shown.
    void read_elsewhere_shown();

private:
    // What a document's root shows: the text it was read from and the plans its items were
    // made from (none for a text not read as a control file).
    struct Cached {
        QStringList lines;
        QList<tree_nodes::NodePlan> nodes;
        bool is_qcf = true;
        // The walk of the document's root and its nodes, made from `nodes`, and the items in
        // the same order (they stand for the nodes until a rebuild changes them).
        QList<tree_reconcile::WalkNode> walk;
        // None at the positions of nodes whose items are not made yet (see make_item).
        QList<QTreeWidgetItem*> items;
        // For each walk position, the position just after its node's last descendant.
        QList<int> ends;
        // Walk positions of nodes without items that open once their items are made.
        QSet<int> open_later;
        // The data files the nodes were marked by, each with the size and time it had then
        // (empty where there was no file): a tab switch that changes only the roots keeps
        // the marks only while these still hold.
        QList<std::pair<QString, QString>> data_file_stamps;
    };

    void on_item_clicked(QTreeWidgetItem* item);
    void on_item_double_clicked(QTreeWidgetItem* item);
    void on_context_menu(const QPoint& position);
    // The item of a node and, unless it is a group that starts shut and holds `late_from` nodes,
    // the items of all below it. Such a group shows that it can open, and its children are
    // made when it first opens (`make_children`): the thousands of tied parameters of a large
    // file are then items only once someone looks at them.
    QTreeWidgetItem* make_item(const tree_nodes::NodePlan& plan, const QString& document_key,
                               int late_from = LATE_CHILDREN_FROM);
    // Makes the children of an item made without them, from the plans of its document's last
    // rebuild, and puts them in that document's item list.
    void make_children(QTreeWidgetItem* item);
    void make_children(Cached& doc, int position);
    // When the tree shows these very documents, in this order, each from the text it was
    // last read from (another tab made current, say): only the roots change, the current
    // document's bold and open, and answers true. Otherwise nothing, and false.
    bool only_roots_change(const QList<DocumentEntry>& documents, const std::optional<QString>& current_key);
    // The item at a walk position of a document, its ancestors' children made where needed.
    QTreeWidgetItem* item_at(Cached& doc, int position);
    void set_item(QTreeWidgetItem* item, const tree_nodes::NodePlan& plan, const QString& document_key);
    // Brings the children of `parent`, made from `shown`, to `wanted`, touching only what differs.
    void update_children(QTreeWidgetItem* parent, const QList<tree_nodes::NodePlan>& shown,
                         const QList<tree_nodes::NodePlan>& wanted, const QString& document_key);
    tree_reconcile::ExpansionSnapshot snapshot() const;
    // The open flags of every root's walk, by document, and the current item's path, read
    // through the walks of the last rebuild; false when they no longer stand for the items.
    bool open_states(QHash<QString, QList<bool>>& open, std::optional<tree_reconcile::NodePath>& current) const;
    QList<tree_reconcile::WalkNode> walk(QList<QTreeWidgetItem*>* items) const;
    // The nodes of each text, read side by side; a reader's error is raised here.
    static QHash<const DocumentEntry*, QList<tree_nodes::NodePlan>> read_documents(const QList<const DocumentEntry*>& documents);
    // The walk of `wanted` made from `doc`'s walk of `shown` by visiting only the nodes that
    // changed, or false when a node came or went or changed its expansion key.
    static bool patch_walk(Cached& doc, const QList<tree_nodes::NodePlan>& shown,
                           const QList<tree_nodes::NodePlan>& wanted, const QString& document_key);

    QHash<QString, Cached> cache_;
    QStringList shown_order_; // the document keys of the roots, in tree order, as the last rebuild left them
    // Set when something other than a rebuild moved items (a drop): the next rebuild makes
    // every item anew instead of updating the ones its cache says are shown.
    bool items_moved_ = false;
    // What each data file read last said, by format and path, with the size and time it had.
    struct DataFileRead {
        QString stamp;
        tree_nodes::DataFileState state;
    };
    QHash<QString, DataFileRead> data_files_;
    tree_nodes::DataFileState data_file_state(const QString& path, int ins, bool tof);
    static QString data_file_stamp(const QString& path);
    std::pair<QColor, QColor> tints_; // the danger and disabled colours the items were made in
    QHash<QString, QIcon> swatches_;
    int documents_read_ = 0;

    // A text being read on the pool, by its document's key.
    struct InFlight {
        QString key;
        QStringList lines;
    };
    // Starts reading each text on the pool; each one's nodes come in `take_arrival`.
    void read_elsewhere(const QList<const DocumentEntry*>& documents);
    // A text's nodes read on the pool (none when its reading failed there).
    struct Arrival {
        QString key;
        QStringList lines;
        std::optional<QList<tree_nodes::NodePlan>> nodes;
        std::optional<tree_walk::Walk> walk;
    };
    // Shows the first text that came in, and comes again from a timer while others wait.
    void take_arrival();
    QList<InFlight> in_flight_;
    QList<Arrival> arrived_;
    QTimer arrival_timer_;
    // What the last rebuild was given, for the rebuild that shows a text read on the pool.
    QList<DocumentEntry> last_documents_;
    std::optional<QString> last_current_;
    // Set while a reading that failed on the pool is done again here, where its error is raised.
    bool read_all_here_ = false;
};

} // namespace edit_orvel::ui
