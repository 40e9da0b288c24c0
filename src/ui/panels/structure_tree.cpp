// The structure panel: items made from the node records, expansion memory, clicks, context
// menus and drag and drop.
#include "ui/panels/structure_tree.h"

#include "core/raw_data.h"
#include "ui/background_pool.h"
#include "ui/theme.h"
#include "ui/widgets/clipped_bars.h"
#include "ui/widgets/elide.h"
#include "ui/widgets/panel_kit.h"

#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QDateTime>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QThreadPool>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

namespace edit_orvel::ui {

using tree_nodes::NodePlan;
using tree_nodes::Tint;

TreeNodeData node_data(const QTreeWidgetItem* item)
{
    if (!item)
        return {};
    return item->data(0, NODE_DATA_ROLE).value<TreeNodeData>();
}

bool children_to_come(const QTreeWidgetItem* item)
{
    return item && item->childCount() == 0 && item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

namespace {

// A row shortened to the dock's width keeps its whole text in its tooltip, above the node's
// own tip: a warning cut in its middle would hide the very numbers it names.
class WholeTextDelegate : public elide::TailKeepingDelegate {
public:
    using TailKeepingDelegate::TailKeepingDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
            return TailKeepingDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        const QString tip = index.data(Qt::ToolTipRole).toString();
        const QString whole = tip.isEmpty() || tip.contains(text) ? (tip.isEmpty() ? text : tip)
                                                                 : text + QStringLiteral("\n\n") + tip;
        if (whole.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPos(), whole, view->viewport(), option.rect);
        return true;
    }
};

bool is_kind(const TreeNodeData& data, NodeRole role, const char* kind)
{
    return data.role == role && data.kind == QLatin1String(kind);
}

QIcon swatch_icon(const QString& color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(QColor(color));
    return QIcon(pixmap);
}

// The child group of a root with this role and kind, or none.
QTreeWidgetItem* child_group(QTreeWidgetItem* root, NodeRole role, const char* kind)
{
    for (int i = 0; i < root->childCount(); ++i)
        if (is_kind(node_data(root->child(i)), role, kind))
            return root->child(i);
    return nullptr;
}

tree_reconcile::ItemId id_of(const QTreeWidgetItem* item)
{
    return reinterpret_cast<tree_reconcile::ItemId>(item);
}

// Whether the nodes below `plans` number at least `limit`, counted up to it.
bool at_least(const QList<NodePlan>& plans, qsizetype& limit)
{
    for (const NodePlan& plan : plans) {
        if (--limit <= 0 || at_least(plan.children, limit))
            return true;
    }
    return false;
}

// Whether a group of this kind starts shut.
bool shut_kind(const TreeNodeData& data)
{
    return data.role == GROUP_ROLE && data.kind && tree_reconcile::COLLAPSED_BY_DEFAULT.contains(*data.kind);
}

// A group of a kind that starts shut, with at least `many` nodes below it: its children are
// made when it opens.
bool starts_shut_with_many(const NodePlan& plan, int many)
{
    if (!shut_kind(plan.data))
        return false;
    qsizetype limit = many;
    return at_least(plan.children, limit);
}

} // namespace

// --- PhaseTree -----------------------------------------------------------------------

PhaseTree::PhaseTree(StructureTree* owner, QWidget* parent) : QTreeWidget(parent), owner_(owner)
{
    autoscroll_timer_.setInterval(AUTOSCROLL_INTERVAL_MS);
    connect(&autoscroll_timer_, &QTimer::timeout, this, [this] {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + autoscroll_direction_ * AUTOSCROLL_STEP);
    });
}

PhaseTree::DropPlace PhaseTree::drop_place(const QPoint& position) const
{
    DropPlace out;
    out.item = itemAt(position);
    if (!out.item)
        return out;
    // The bands the view itself uses for its drop indicator above and below a row.
    const QRect rect = visualItemRect(out.item);
    const int margin = std::clamp(int(rect.height() / 5.5), 2, 12);
    if (position.y() - rect.top() < margin)
        out.place = Place::above;
    else if (rect.bottom() - position.y() < margin)
        out.place = Place::below;
    else if (out.item->flags() & Qt::ItemIsDropEnabled)
        out.place = Place::on;
    else
        out.place = position.y() < rect.center().y() ? Place::above : Place::below;
    return out;
}

QTreeWidgetItem* PhaseTree::destination(const DropPlace& place) const
{
    if (!place.item)
        return nullptr;
    return place.place == Place::on ? place.item : place.item->parent();
}

bool PhaseTree::drop_allowed_at(const QPoint& position) const
{
    const TreeNodeData dragged = node_data(currentItem());
    std::optional<QString> drag_kind;
    if (is_kind(dragged, SECTION_ROLE, "phase"))
        drag_kind = QStringLiteral("phase");
    else if (dragged.role == INSTRUMENT_ROLE && currentItem())
        drag_kind = QStringLiteral("experiment");
    if (!drag_kind)
        return false;
    QTreeWidgetItem* target = destination(drop_place(position));
    if (!target)
        return false;
    const TreeNodeData group = node_data(target);
    if (is_kind(group, GROUP_ROLE, "phase"))
        return *drag_kind == QLatin1String("phase");
    if (is_kind(group, GROUP_ROLE, "experiments"))
        return *drag_kind == QLatin1String("experiment");
    return false;
}

void PhaseTree::update_autoscroll(const QPoint& position)
{
    const int height = viewport()->height();
    autoscroll_direction_ = position.y() < AUTOSCROLL_MARGIN ? -1 : position.y() > height - AUTOSCROLL_MARGIN ? 1 : 0;
    if (autoscroll_direction_ != 0 && !autoscroll_timer_.isActive())
        autoscroll_timer_.start();
    else if (autoscroll_direction_ == 0 && autoscroll_timer_.isActive())
        autoscroll_timer_.stop();
}

void PhaseTree::stop_autoscroll()
{
    autoscroll_timer_.stop();
    autoscroll_direction_ = 0;
}

void PhaseTree::dragMoveEvent(QDragMoveEvent* event)
{
    QTreeWidget::dragMoveEvent(event);
    const QPoint position = event->position().toPoint();
    update_autoscroll(position);
    // Only a node of this tree is taken, and only where its kind of group is.
    if (drop_allowed_at(position) && carries_items(event))
        event->accept();
    else
        event->ignore();
}

bool PhaseTree::carries_items(const QDropEvent* event) const
{
    const QStringList types = model()->mimeTypes();
    return event->mimeData() && !types.isEmpty() && event->mimeData()->hasFormat(types.first());
}

void PhaseTree::dragLeaveEvent(QDragLeaveEvent* event)
{
    stop_autoscroll();
    QTreeWidget::dragLeaveEvent(event);
}

void PhaseTree::dropEvent(QDropEvent* event)
{
    stop_autoscroll();
    const QPoint position = event->position().toPoint();
    QTreeWidgetItem* moved = currentItem();
    if (!moved || !drop_allowed_at(position) || !carries_items(event)) {
        event->ignore();
        return;
    }
    const tree_reconcile::DocumentItems phases_before = owner_->_phase_snapshot();
    const tree_reconcile::DocumentItems experiments_before = owner_->_experiment_snapshot();

    // The node itself is moved, so that the reading below compares item identities: dropped
    // on a group it becomes the group's last child, between two nodes it lands between them.
    const DropPlace place = drop_place(position);
    QTreeWidgetItem* target = destination(place);
    QTreeWidgetItem* from = moved->parent();
    int row = target->childCount();
    if (place.place != Place::on)
        row = target->indexOfChild(place.item) + (place.place == Place::below ? 1 : 0);
    if (from == target && from->indexOfChild(moved) < row)
        --row;
    from->takeChild(from->indexOfChild(moved));
    target->insertChild(row, moved);
    owner_->_note_items_moved();
    setCurrentItem(moved);
    event->setDropAction(Qt::MoveAction);
    event->accept();

    const tree_reconcile::DocumentItems phases_after = owner_->_phase_snapshot();
    if (!owner_->_reconcile_experiment_drop(experiments_before))
        owner_->_reconcile_phase_drop(phases_before, phases_after);
}

// --- StructureTree -------------------------------------------------------------------

StructureTree::StructureTree(QWidget* parent) : QWidget(parent)
{
    arrival_timer_.setSingleShot(true);
    arrival_timer_.setInterval(1);
    arrival_timer_.setTimerType(Qt::PreciseTimer);
    connect(&arrival_timer_, &QTimer::timeout, this, &StructureTree::take_arrival);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(panel::DOCK_MARGIN, panel::DOCK_MARGIN, panel::DOCK_MARGIN, panel::DOCK_MARGIN);
    card = panel::card(QStringLiteral("structure_tree"), panel::PANEL_RADIUS, this);
    outer->addWidget(card);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(panel::PANEL_MARGINS);
    tree = new PhaseTree(this, card);
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setDragDropMode(QAbstractItemView::InternalMove);
    // The tree scrolls near its edges on its own terms while a drag is held there.
    tree->setAutoScroll(false);
    tree->setFrameShape(QFrame::NoFrame);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setUniformRowHeights(true);
    // Every rebuild after an edit repaints the tree's bars.
    clipped_bars::draw_clipped(tree);
    // A narrow dock shortens rows in their middle: the "*" of an unsaved document and the
    // pattern number of a per-pattern block stay readable.
    tree->setItemDelegate(new WholeTextDelegate(tree));
    inner->addWidget(tree);
    theme::styled(tree, [] {
        return panel::item_view_style(false, theme::color(QStringLiteral("structure_tree.selection")),
                                      theme::color(QStringLiteral("structure_tree.selection_text")));
    });
    theme::apply_view_palette(this);

    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { on_item_clicked(item); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { on_item_double_clicked(item); });
    // The node the user moves to shows its whole text in the window's status bar, however
    // narrow the dock; a rebuild that restores the current node leaves the status bar alone.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (!current || !tree->hasFocus())
            return;
        QStatusTipEvent tip(current->text(0));
        QCoreApplication::sendEvent(tree, &tip);
    });
    connect(tree, &QTreeWidget::customContextMenuRequested, this, &StructureTree::on_context_menu);
    connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (children_to_come(item))
            make_children(item);
        if (!_restoring_expansion && !item->parent())
            _manually_pinned.insert(node_data(item).document);
    });
    connect(tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (!_restoring_expansion && !item->parent())
            _manually_pinned.remove(node_data(item).document);
    });
}

void StructureTree::set_item(QTreeWidgetItem* item, const NodePlan& plan, const QString& document_key)
{
    item->setText(0, plan.text);
    TreeNodeData record = plan.data;
    record.document = document_key;
    item->setData(0, NODE_DATA_ROLE, QVariant::fromValue(record));
    if (plan.tint == Tint::danger)
        item->setForeground(0, theme::color(QStringLiteral("danger")).qcolor());
    else if (plan.tint == Tint::disabled)
        item->setForeground(0, theme::color(QStringLiteral("text.disabled")).qcolor());
    else
        item->setData(0, Qt::ForegroundRole, QVariant());
    if (plan.swatch) {
        auto it = swatches_.find(*plan.swatch);
        if (it == swatches_.end())
            it = swatches_.insert(*plan.swatch, swatch_icon(*plan.swatch));
        item->setIcon(0, *it);
    } else {
        item->setData(0, Qt::DecorationRole, QVariant());
    }
    item->setToolTip(0, plan.tooltip.value_or(QString()));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (plan.draggable)
        flags |= Qt::ItemIsDragEnabled;
    if (plan.drop_target)
        flags |= Qt::ItemIsDropEnabled;
    item->setFlags(flags);
}

QTreeWidgetItem* StructureTree::make_item(const NodePlan& plan, const QString& document_key, int late_from)
{
    auto* item = new QTreeWidgetItem(QStringList{plan.text});
    TreeNodeData record = plan.data;
    record.document = document_key;
    item->setData(0, NODE_DATA_ROLE, QVariant::fromValue(record));
    if (plan.tint == Tint::danger)
        item->setForeground(0, theme::color(QStringLiteral("danger")).qcolor());
    else if (plan.tint == Tint::disabled)
        item->setForeground(0, theme::color(QStringLiteral("text.disabled")).qcolor());
    if (plan.swatch) {
        auto it = swatches_.find(*plan.swatch);
        if (it == swatches_.end())
            it = swatches_.insert(*plan.swatch, swatch_icon(*plan.swatch));
        item->setIcon(0, *it);
    }
    if (plan.tooltip && !plan.tooltip->isEmpty())
        item->setToolTip(0, *plan.tooltip);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (plan.draggable)
        flags |= Qt::ItemIsDragEnabled;
    if (plan.drop_target)
        flags |= Qt::ItemIsDropEnabled;
    item->setFlags(flags);
    if (plan.children.isEmpty())
        return item;
    if (starts_shut_with_many(plan, late_from)) {
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        return item;
    }
    QList<QTreeWidgetItem*> children;
    children.reserve(plan.children.size());
    for (const NodePlan& child : plan.children)
        children << make_item(child, document_key);
    item->addChildren(children);
    return item;
}

namespace {
int fill_items(QTreeWidgetItem* item, const QList<int>& ends, int at, QList<QTreeWidgetItem*>& out);
const NodePlan* plan_at(const QList<NodePlan>& nodes, const QList<int>& ends, int position);
} // namespace

void StructureTree::make_children(QTreeWidgetItem* item)
{
    const auto doc = cache_.find(node_data(item).document);
    if (doc == cache_.end())
        return;
    const qsizetype at = doc->items.indexOf(item);
    if (at > 0)
        make_children(*doc, int(at));
}

void StructureTree::make_children(Cached& doc, int position)
{
    if (position <= 0 || position >= doc.items.size() || doc.ends.size() != doc.items.size())
        return;
    QTreeWidgetItem* item = doc.items[position];
    if (!children_to_come(item))
        return;
    const NodePlan* plan = plan_at(doc.nodes, doc.ends, position);
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (!plan)
        return;
    const QString document_key = node_data(item).document;
    QList<QTreeWidgetItem*> children;
    children.reserve(plan->children.size());
    for (const NodePlan& child : plan->children)
        children << make_item(child, document_key, LATE_NESTED_FROM);
    item->addChildren(children);
    fill_items(item, doc.ends, position, doc.items);
    // Children that were open when their items were last made open again.
    for (int at = position + 1; at < doc.ends[position] && !doc.open_later.isEmpty(); ++at) {
        if (!doc.items[at] || !doc.open_later.remove(at))
            continue;
        make_children(doc, at);
        doc.items[at]->setExpanded(true);
    }
}

QTreeWidgetItem* StructureTree::item_at(Cached& doc, int position)
{
    if (position < 0 || position >= doc.items.size() || position >= doc.walk.size())
        return nullptr;
    if (!doc.items[position]) {
        // The nearest ancestor with an item, then down again.
        QList<int> chain;
        for (int at = doc.walk[position].parent; at >= 0 && !doc.items[at]; at = doc.walk[at].parent)
            chain.prepend(at);
        const int made = chain.isEmpty() ? doc.walk[position].parent : doc.walk[chain.first()].parent;
        if (made < 0)
            return nullptr;
        make_children(doc, made);
        for (const int at : chain)
            make_children(doc, at);
    }
    return doc.items[position];
}

namespace {

// Whether an item made from `before` shows what one made from `after` would, children aside.
bool same_item(const NodePlan& before, const NodePlan& after)
{
    return before.text == after.text && before.data == after.data && before.tint == after.tint &&
           before.swatch == after.swatch && before.tooltip == after.tooltip && before.draggable == after.draggable &&
           before.drop_target == after.drop_target;
}

} // namespace

StructureTree::Matched StructureTree::match_ends(const QList<NodePlan>& shown, const QList<NodePlan>& wanted)
{
    // Lists of one length are compared node by node: an edit keeps the nodes where they are.
    // Where nodes came or went (a tie undone, an atom added), the equal nodes at both ends
    // are kept, so that those after the change are not all taken for changed ones.
    Matched out;
    if (shown.size() == wanted.size())
        return out;
    const qsizetype shorter = std::min(shown.size(), wanted.size());
    while (out.head < shorter && shown[out.head] == wanted[out.head])
        ++out.head;
    while (out.head + out.tail < shorter &&
           shown[shown.size() - 1 - out.tail] == wanted[wanted.size() - 1 - out.tail])
        ++out.tail;
    return out;
}

namespace {

// How many nodes of `shown` differ from those of `wanted` in any field (each node added or
// taken away counts too), counted up to `limit`: 0 exactly when the two are equal.
int changed_items(const QList<NodePlan>& shown, const QList<NodePlan>& wanted, int limit)
{
    if (shown.constData() == wanted.constData() && shown.size() == wanted.size())
        return 0;
    const StructureTree::Matched ends = StructureTree::match_ends(shown, wanted);
    const qsizetype common = std::min(shown.size(), wanted.size()) - ends.tail;
    // Each node added or taken away counts with all below it (the root of a file whose
    // nodes were not read yet gains them all at once).
    const auto subtree = [](auto&& self, const NodePlan& plan, int left) -> int {
        int n = 1;
        for (qsizetype i = 0; i < plan.children.size() && n < left; ++i)
            n += self(self, plan.children[i], left - n);
        return n;
    };
    int n = 0;
    const QList<NodePlan>& longer = shown.size() > wanted.size() ? shown : wanted;
    for (qsizetype i = common; i < longer.size() - ends.tail && n < limit; ++i)
        n += subtree(subtree, longer[i], limit - n);
    for (qsizetype i = ends.head; i < common && n < limit; ++i) {
        n += !same_item(shown[i], wanted[i]) || shown[i].bold != wanted[i].bold;
        n += changed_items(shown[i].children, wanted[i].children, limit - n);
    }
    return n;
}

// Whether two texts' lines read the same; lines still shared between them are not compared
// (a re-analysis after typing on one line shares all the others with the one before).
bool same_lines(const QStringList& a, const QStringList& b)
{
    if (a.constData() == b.constData() && a.size() == b.size())
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].constData() != b[i].constData() && a[i] != b[i])
            return false;
    return true;
}

// Up to this many changed items a root is updated where it stands; past it, it leaves the
// view while its items change (the view hears of two changes, not of each item).
constexpr int FEW_CHANGES = 64;

} // namespace

void StructureTree::update_children(QTreeWidgetItem* parent, const QList<NodePlan>& shown, const QList<NodePlan>& wanted,
                                    const QString& document_key)
{
    if (shown.constData() == wanted.constData() && shown.size() == wanted.size())
        return;
    // Children not made yet are made, when the item opens, from the plans of that moment.
    if (children_to_come(parent)) {
        if (wanted.isEmpty())
            parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        return;
    }
    // The equal nodes at both ends keep their items; those between are updated in order, and
    // the surplus of either list is taken away or added just before the equal tail.
    const Matched ends = match_ends(shown, wanted);
    const qsizetype common = std::min(shown.size(), wanted.size()) - ends.tail;
    for (qsizetype i = ends.head; i < common; ++i) {
        const NodePlan& before = shown[i];
        const NodePlan& after = wanted[i];
        if (before == after)
            continue;
        QTreeWidgetItem* item = parent->child(int(i));
        if (!same_item(before, after))
            set_item(item, after, document_key);
        update_children(item, before.children, after.children, document_key);
    }
    if (shown.size() > wanted.size()) {
        if (wanted.isEmpty()) {
            qDeleteAll(parent->takeChildren());
        } else {
            for (qsizetype i = shown.size() - 1 - ends.tail; i >= common; --i)
                delete parent->takeChild(int(i));
        }
    } else if (wanted.size() > shown.size()) {
        QList<QTreeWidgetItem*> added;
        added.reserve(wanted.size() - shown.size());
        // Below a group made late, as its children are made when it opens.
        qsizetype many = LATE_CHILDREN_FROM;
        const int late_from = shut_kind(node_data(parent)) && at_least(wanted, many) ? LATE_NESTED_FROM : LATE_CHILDREN_FROM;
        for (qsizetype i = common; i < wanted.size() - ends.tail; ++i)
            added << make_item(wanted[i], document_key, late_from);
        if (ends.tail == 0)
            parent->addChildren(added);
        else
            parent->insertChildren(int(common), added);
    }
}

QList<tree_reconcile::WalkNode> StructureTree::walk(QList<QTreeWidgetItem*>* items) const
{
    QList<tree_reconcile::WalkNode> out;
    // Depth first, each node after its parent.
    const auto visit = [&](auto&& self, QTreeWidgetItem* item, int parent) -> void {
        tree_reconcile::WalkNode node;
        const TreeNodeData record = node_data(item);
        node.data = record;
        const QString key = tree_reconcile::expansion_key(record, item->text(0));
        node.path = parent < 0 ? tree_reconcile::NodePath(key) : out[parent].path.child(key);
        node.parent = parent;
        const int here = int(out.size());
        out << node;
        if (items)
            *items << item;
        for (int i = 0; i < item->childCount(); ++i)
            self(self, item->child(i), here);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        visit(visit, tree->topLevelItem(i), -1);
    return out;
}

namespace {
bool patch_siblings(QList<tree_reconcile::WalkNode>& walk, const QList<int>& ends, int& at,
                    const QList<NodePlan>& shown, const QList<NodePlan>& wanted, const QString& document_key);
} // namespace

bool StructureTree::patch_walk(Cached& doc, const QList<NodePlan>& shown, const QList<NodePlan>& wanted,
                               const QString& document_key)
{
    if (doc.walk.isEmpty() || doc.ends.size() != doc.walk.size())
        return false;
    int at = 1; // after the root
    return patch_siblings(doc.walk, doc.ends, at, shown, wanted, document_key) && at == doc.walk.size();
}

namespace {

bool same_fields(const NodePlan& a, const NodePlan& b)
{
    return a.text == b.text && a.data == b.data && a.tint == b.tint && a.swatch == b.swatch && a.tooltip == b.tooltip &&
           a.draggable == b.draggable && a.drop_target == b.drop_target && a.bold == b.bold;
}

// Walks the changed nodes of one list of siblings, `at` the walk position of the first.
bool patch_siblings(QList<tree_reconcile::WalkNode>& walk, const QList<int>& ends, int& at,
                    const QList<NodePlan>& shown, const QList<NodePlan>& wanted, const QString& document_key)
{
    if (shown.size() != wanted.size())
        return false;
    const bool shared = shown.constData() == wanted.constData();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (at >= walk.size())
            return false;
        const int here = at;
        const NodePlan& before = shown[i];
        const NodePlan& after = wanted[i];
        const bool same_children =
            before.children.size() == after.children.size() && before.children.constData() == after.children.constData();
        if (shared || (same_children && same_fields(before, after))) {
            at = ends[here];
            continue;
        }
        if (!same_fields(before, after)) {
            TreeNodeData data = after.data;
            data.document = document_key;
            const QString key = tree_reconcile::expansion_key(data, after.text);
            const int parent = walk[here].parent;
            if (parent < 0 || walk[here].path != walk[parent].path.child(key))
                return false;
            const tree_reconcile::WalkData kept(data);
            if (!(walk[here].data == kept))
                walk[here].data = kept;
        }
        ++at;
        if (!patch_siblings(walk, ends, at, before.children, after.children, document_key) || at != ends[here])
            return false;
    }
    return true;
}

// Puts an item and all below it at their walk positions in `out` (sized as the walk), the
// item at `at`; positions of nodes without items stay empty. Returns the position after the
// item's last descendant.
int fill_items(QTreeWidgetItem* item, const QList<int>& ends, int at, QList<QTreeWidgetItem*>& out)
{
    if (at < 0 || at >= out.size() || at >= ends.size())
        return at;
    out[at] = item;
    const int end = ends[at];
    int next = at + 1;
    for (int i = 0; i < item->childCount() && next < end; ++i)
        next = fill_items(item->child(i), ends, next, out);
    return end;
}

// The plan of the node at a walk position (0 is the root, which has none), or none.
const NodePlan* plan_at(const QList<NodePlan>& nodes, const QList<int>& ends, int position)
{
    const QList<NodePlan>* siblings = &nodes;
    int at = 1;
    while (at < ends.size()) {
        const NodePlan* below = nullptr;
        for (const NodePlan& plan : *siblings) {
            if (at >= ends.size())
                return nullptr;
            if (at == position)
                return &plan;
            if (position < ends[at]) {
                below = &plan;
                break;
            }
            at = ends[at];
        }
        if (!below)
            return nullptr;
        siblings = &below->children;
        ++at;
    }
    return nullptr;
}

} // namespace

bool StructureTree::open_states(QHash<QString, QList<bool>>& open, std::optional<tree_reconcile::NodePath>& current) const
{
    // The walks the last rebuild left stand for the items while nothing else moved them.
    bool cached = !items_moved_ && tree->topLevelItemCount() == shown_order_.size();
    for (int i = 0; cached && i < shown_order_.size(); ++i) {
        const auto it = cache_.constFind(shown_order_[i]);
        cached = it != cache_.constEnd() && !it->items.isEmpty() && it->items.first() == tree->topLevelItem(i) &&
                 it->items.size() == it->walk.size() && !open.contains(shown_order_[i]);
        if (cached)
            open.insert(shown_order_[i], {});
    }
    if (!cached) {
        open.clear();
        return false;
    }
    QTreeWidgetItem* now_current = tree->currentItem();
    for (const QString& key : shown_order_) {
        const Cached& doc = cache_[key];
        QList<bool>& flags = open[key];
        flags.resize(doc.items.size());
        for (qsizetype i = 0; i < doc.items.size(); ++i) {
            QTreeWidgetItem* item = doc.items[i];
            flags[i] = item ? item->childCount() > 0 && item->isExpanded() : doc.open_later.contains(int(i));
            if (item && item == now_current)
                current = doc.walk[i].path;
        }
    }
    return true;
}

tree_reconcile::ExpansionSnapshot StructureTree::snapshot() const
{
    tree_reconcile::ExpansionSnapshot out;
    QTreeWidgetItem* current = tree->currentItem();
    QList<QTreeWidgetItem*> items;
    const QList<tree_reconcile::WalkNode> nodes = walk(&items);
    out.seen.reserve(nodes.size());
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        out.seen.insert(nodes[i].path);
        if (items[i]->childCount() > 0 && items[i]->isExpanded())
            out.open.insert(nodes[i].path);
        if (items[i] == current)
            out.current = nodes[i].path;
    }
    return out;
}

namespace {

// The nodes of a text, from the sections its re-analysis found when it has them.
QList<NodePlan> read_nodes(const QStringList& lines, const std::optional<QList<core::structure::Section>>& sections)
{
    return tree_nodes::build_document(QString(), lines, sections ? *sections : core::structure::find_sections(lines));
}

} // namespace

QHash<const DocumentEntry*, QList<NodePlan>> StructureTree::read_documents(const QList<const DocumentEntry*>& documents)
{
    const auto read = [](const DocumentEntry& doc) { return read_nodes(doc.lines, doc.sections); };
    QHash<const DocumentEntry*, QList<NodePlan>> out;
    if (documents.size() == 1)
        out.insert(documents.first(), read(*documents.first()));
    if (documents.size() <= 1)
        return out;
    // One task per text but the first, which this thread reads while the others run; the
    // pool is the tree's own, so that waiting for it waits for nothing else.
    static QThreadPool pool;
    std::vector<QList<NodePlan>> results(size_t(documents.size()));
    std::vector<std::exception_ptr> failures(size_t(documents.size()));
    for (qsizetype i = 1; i < documents.size(); ++i)
        pool.start([&, i] {
            try {
                results[size_t(i)] = read(*documents[i]);
            } catch (...) {
                failures[size_t(i)] = std::current_exception();
            }
        });
    try {
        results[0] = read(*documents.first());
    } catch (...) {
        failures[0] = std::current_exception();
    }
    pool.waitForDone();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    for (qsizetype i = 0; i < documents.size(); ++i)
        out.insert(documents[i], std::move(results[size_t(i)]));
    return out;
}

bool StructureTree::only_roots_change(const QList<DocumentEntry>& documents, const std::optional<QString>& current_key)
{
    if (items_moved_ || reading_elsewhere() || documents.size() != shown_order_.size()
        || tree->topLevelItemCount() != documents.size())
        return false;
    const std::pair<QColor, QColor> tints{theme::color(QStringLiteral("danger")).qcolor(),
                                          theme::color(QStringLiteral("text.disabled")).qcolor()};
    if (tints != tints_)
        return false;
    // Each data file is looked at once, however many open files name it: copies of one file
    // in one folder name the same ones.
    QHash<QString, QString> stamps;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const DocumentEntry& doc = documents[i];
        const auto it = cache_.constFind(doc.key);
        if (doc.key != shown_order_[i] || it == cache_.constEnd() || doc.pending || it->is_qcf != doc.is_qcf
            || it->items.isEmpty() || it->items.first() != tree->topLevelItem(int(i))
            || it->items.size() != it->walk.size() || it->items.first()->text(0) != doc.title
            || !same_lines(it->lines, doc.lines))
            return false;
        // A data file that came, went or was rewritten changes what its row says.
        for (const auto& [path, stamp] : it->data_file_stamps) {
            auto now = stamps.constFind(path);
            if (now == stamps.cend())
                now = stamps.insert(path, data_file_stamp(path));
            if (*now != stamp)
                return false;
        }
    }
    // As a rebuild would leave them: the current document's root open, a pinned one as it
    // stands, any other shut unless a warning stands below it.
    const QSignalBlocker quiet(tree);
    _restoring_expansion = true;
    for (const DocumentEntry& doc : documents) {
        Cached& entry = cache_[doc.key];
        QTreeWidgetItem* root = entry.items.first();
        const bool current = current_key && *current_key == doc.key;
        if (root->font(0).bold() != current) {
            QFont font = root->font(0);
            font.setBold(current);
            root->setFont(0, font);
        }
        if (!current && _manually_pinned.contains(doc.key))
            continue;
        const bool open = current || std::any_of(entry.walk.cbegin() + 1, entry.walk.cend(), [](const tree_reconcile::WalkNode& n) {
            return (n.data.marks & tree_reconcile::WalkData::MARK_WARNING) != 0;
        });
        if (open && children_to_come(root))
            make_children(entry, 0);
        if (root->childCount() > 0 && root->isExpanded() != open)
            root->setExpanded(open);
    }
    _restoring_expansion = false;
    documents_read_ = 0;
    last_current_ = current_key;
    return true;
}

QString StructureTree::data_file_stamp(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? QStringLiteral("%1|%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()) : QString();
}

tree_nodes::DataFileState StructureTree::data_file_state(const QString& path, int ins, bool tof)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {false, std::nullopt};
    if (ins < 0)
        return {};
    const QString key = QStringLiteral("%1|%2|%3").arg(ins).arg(tof).arg(info.absoluteFilePath());
    const QString stamp = data_file_stamp(path);
    if (const auto it = data_files_.constFind(key); it != data_files_.cend() && it->stamp == stamp)
        return it->state;
    tree_nodes::DataFileState state;
    try {
        core::raw_data::read(path, ins, 1, tof);
    } catch (const core::raw_data::UnsupportedFormat& e) {
        state.refusal = e.message();
    }
    if (data_files_.size() >= 64)
        data_files_.clear();
    data_files_.insert(key, {stamp, state});
    return state;
}

void StructureTree::rebuild(const QList<DocumentEntry>& documents, const std::optional<QString>& current_key)
{
    if (only_roots_change(documents, current_key))
        return;
    // What is open now: per root from the walks of the last rebuild where they still stand
    // for the items, else from a walk of every item.
    QHash<QString, QList<bool>> was_open;
    std::optional<tree_reconcile::NodePath> was_current;
    const bool by_root = open_states(was_open, was_current);
    const tree_reconcile::ExpansionSnapshot whole = by_root ? tree_reconcile::ExpansionSnapshot{} : snapshot();
    QHash<QString, Cached> previous = cache_;
    _restoring_expansion = true;
    // The view's updates are held off for as long as the rebuild works, from the first change
    // of many items on: each item's own repaint costs more than painting them all once at the
    // end, which turning updates on again does. A rebuild that changes a few items where they
    // stand (a keystroke's) leaves them on, so that only those items are painted again, and
    // none when none changed.
    bool held = false;
    const auto hold_updates = [this, &held] {
        if (!held)
            tree->setUpdatesEnabled(false);
        held = true;
    };
    const QSignalBlocker quiet(tree);
    if (items_moved_) {
        hold_updates();
        tree->clear();
        cache_.clear();
        items_moved_ = false;
    }
    // Items keep the colours they were made in: a change of theme makes them all again, from
    // the plans already read.
    const std::pair<QColor, QColor> tints{theme::color(QStringLiteral("danger")).qcolor(),
                                          theme::color(QStringLiteral("text.disabled")).qcolor()};
    if (tints != tints_) {
        hold_updates();
        tree->clear();
        tints_ = tints;
    }
    documents_read_ = 0;

    // The roots of the last rebuild by document; each keeps its items where its plans did not
    // change, so that an edit in one file touches that file's items only, and only those that
    // differ.
    QHash<QString, QTreeWidgetItem*> shown_roots;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        const QString key = node_data(root).document;
        if (cache_.contains(key) && !shown_roots.contains(key))
            shown_roots.insert(key, root);
    }

    // The texts to read here (changed since the last rebuild, no reading handed in) are read
    // side by side, each on a thread of its own, before any item is touched.
    const auto unchanged = [&](const DocumentEntry& doc) {
        const auto it = cache_.constFind(doc.key);
        return it != cache_.constEnd() && it->is_qcf && same_lines(it->lines, doc.lines);
    };
    // Texts of many lines are read on the pool instead, and a text being read there already
    // is not read again: such a document keeps what it shows until its nodes are in.
    const auto being_read = [this](const DocumentEntry& doc) {
        return std::any_of(in_flight_.cbegin(), in_flight_.cend(), [&doc](const InFlight& reading) {
            return reading.key == doc.key && same_lines(reading.lines, doc.lines);
        });
    };
    // Here, in tab order, as many texts as come to fewer than READ_HERE_LINES lines together.
    QList<const DocumentEntry*> to_read;
    QList<const DocumentEntry*> to_read_elsewhere;
    QSet<const DocumentEntry*> elsewhere;
    qsizetype lines_here = 0;
    for (const DocumentEntry& doc : documents) {
        if (!doc.is_qcf || doc.nodes || doc.pending || unchanged(doc))
            continue;
        if (read_all_here_ || lines_here + doc.lines.size() < READ_HERE_LINES) {
            to_read << &doc;
            lines_here += doc.lines.size();
            continue;
        }
        if (!being_read(doc))
            to_read_elsewhere << &doc;
        elsewhere.insert(&doc);
    }
    read_elsewhere(to_read_elsewhere);
    const QHash<const DocumentEntry*, QList<NodePlan>> read_here = read_documents(to_read);

    QHash<QString, Cached> kept;
    QSet<QString> patched; // documents whose walk kept every path of the last one
    QList<QTreeWidgetItem*> roots;
    for (const DocumentEntry& doc : documents) {
        Cached now;
        now.is_qcf = doc.is_qcf;
        const auto it = cache_.constFind(doc.key);
        const bool known = it != cache_.constEnd();
        // A document whose nodes are still being read keeps what it shows, as if its text had
        // not changed; one not shown before shows its root alone until they come.
        const bool waiting = (doc.pending || elsewhere.contains(&doc)) && doc.is_qcf;
        const bool keeps = waiting && known && it->is_qcf;
        now.lines = keeps ? it->lines : waiting ? QStringList() : doc.lines;
        const bool same_text = known && (keeps || same_lines(it->lines, now.lines));
        if (doc.is_qcf) {
            if (same_text && it->is_qcf) {
                now.nodes = it->nodes;
                now.walk = it->walk;
            } else if (waiting) {
                // Nothing to show yet.
            } else if (doc.nodes) {
                now.nodes = *doc.nodes;
                ++documents_read_;
            } else {
                now.nodes = read_here.value(&doc);
                ++documents_read_;
            }
        }
        // A data file comes and goes, and is rewritten, without a change of the text.
        if (doc.is_qcf && doc.folder && !now.nodes.isEmpty())
            tree_nodes::mark_data_files(now.nodes, now.lines, *doc.folder, [this, &now](const QString& path, int ins, bool tof) {
                now.data_file_stamps.append({path, data_file_stamp(path)});
                return data_file_state(path, ins, tof);
            });
        NodePlan root;
        root.data = TreeNodeData::of(DOCUMENT_ROLE, doc.key);
        root.text = doc.title;
        root.bold = current_key && *current_key == doc.key;

        QTreeWidgetItem* item = known && !kept.contains(doc.key) ? shown_roots.take(doc.key) : nullptr;
        // 0 when the nodes came out the same (a comment or a value typed, say).
        const int changes = known && it->is_qcf && doc.is_qcf ? changed_items(it->nodes, now.nodes, FEW_CHANGES) : -1;
        if (item && !same_text && changes >= FEW_CHANGES) {
            // A text read anew with many changes gets a root of its own; the items below it
            // are the old ones, updated where they differ and moved over.
            // The old root leaves the view while its items are updated and moved, so that the
            // view hears of one root taken and one put in rather than of every item; what is
            // open and current is put back below, as for every root. A few changes (a
            // keystroke's) are made where the items stand: taking a root out and putting it
            // back has the view lay out and open all its items again.
            hold_updates();
            QTreeWidgetItem* fresh = make_item(root, doc.key);
            QTreeWidget* view = item->treeWidget();
            const int at = view ? view->indexOfTopLevelItem(item) : -1;
            if (at >= 0)
                view->takeTopLevelItem(at);
            update_children(item, it->nodes, now.nodes, doc.key);
            fresh->addChildren(item->takeChildren());
            if (at >= 0)
                view->insertTopLevelItem(at, fresh);
            delete item;
            item = fresh;
        } else if (item) {
            if (item->text(0) != root.text)
                item->setText(0, root.text);
            if (changes != 0)
                update_children(item, it->nodes, now.nodes, doc.key);
        } else {
            hold_updates();
            root.children = now.nodes;
            item = make_item(root, doc.key);
        }
        if (item->font(0).bold() != root.bold) {
            QFont font = item->font(0);
            font.setBold(root.bold);
            item->setFont(0, font);
        }
        // A text read anew whose nodes came out the same (a comment typed, say) walks as before;
        // one whose few changed nodes kept their places and keys (a value or a title typed)
        // walks as before but for those nodes.
        bool same_shape = same_text && it->is_qcf && doc.is_qcf;
        if (now.walk.isEmpty() && changes == 0) {
            now.walk = it->walk;
            same_shape = true;
        } else if (now.walk.isEmpty() && changes > 0 && changes < FEW_CHANGES) {
            now.walk = it->walk;
            now.ends = it->ends;
            same_shape = patch_walk(now, it->nodes, now.nodes, doc.key);
            if (same_shape) {
                patched.insert(doc.key);
            } else {
                now.walk.clear();
                now.ends.clear();
            }
        }
        if (same_shape && now.walk.constData() != it->walk.constData() && !patched.contains(doc.key))
            same_shape = false;
        if (now.walk.isEmpty()) {
            // The walk the re-analysis made beside the nodes, off this thread, when it has one.
            const bool handed = doc.nodes && doc.walk && doc.walk->document_key == doc.key &&
                                !doc.walk->nodes.isEmpty() && doc.walk->ends.size() == doc.walk->nodes.size();
            if (handed) {
                now.walk = doc.walk->nodes;
                now.ends = doc.walk->ends;
            } else {
                now.walk = tree_walk::plan_walk(doc.key, now.nodes);
            }
            same_shape = false;
        }
        if (same_shape)
            now.ends = it->ends;
        else if (now.ends.size() != now.walk.size())
            now.ends = tree_walk::walk_ends(now.walk);
        if (same_shape && it->items.size() == now.walk.size() && !it->items.isEmpty() && it->items.first() == item) {
            now.items = it->items;
        } else {
            now.items = QList<QTreeWidgetItem*>(now.walk.size(), nullptr);
            fill_items(item, now.ends, 0, now.items);
        }
        kept.insert(doc.key, now);
        roots << item;
    }
    cache_ = kept;

    // Roots of closed documents go; the others stay where they are unless the order changed.
    bool same_order = tree->topLevelItemCount() == roots.size();
    for (int i = 0; same_order && i < roots.size(); ++i)
        same_order = tree->topLevelItem(i) == roots[i];
    if (!same_order) {
        hold_updates();
        QSet<QTreeWidgetItem*> wanted(roots.begin(), roots.end());
        QList<QTreeWidgetItem*> old;
        while (tree->topLevelItemCount() > 0)
            old << tree->takeTopLevelItem(tree->topLevelItemCount() - 1);
        for (QTreeWidgetItem* item : old)
            if (!wanted.contains(item))
                delete item;
        tree->addTopLevelItems(roots);
    }
    shown_order_.clear();
    for (const DocumentEntry& doc : documents)
        shown_order_ << doc.key;

    // Each root's walk is restored on its own: what opens and what is current never depends
    // on another root's nodes. A root whose nodes did not change keeps the flags it had.
    std::optional<QTreeWidgetItem*> now_current;
    QSet<QString> done;
    for (const DocumentEntry& doc : documents) {
        if (done.contains(doc.key))
            continue;
        done.insert(doc.key);
        Cached& entry = cache_[doc.key];
        QList<bool> open;
        // The open flags read from these very items at the start, when they are still shown.
        const QList<bool>* shown_open = nullptr;
        tree_reconcile::ExpansionSnapshot before;
        if (!by_root) {
            before = whole;
        } else {
            before.current = was_current;
            const auto old = previous.constFind(doc.key);
            const auto flags = was_open.constFind(doc.key);
            if (old != previous.constEnd() && flags != was_open.constEnd()) {
                if (old->walk.constData() == entry.walk.constData() || patched.contains(doc.key)) {
                    open = tree_reconcile::forced_open(entry.walk, *flags, current_key, _manually_pinned);
                    if (old->items.constData() == entry.items.constData() && flags->size() == entry.items.size())
                        shown_open = &*flags;
                } else {
                    before.seen.reserve(old->walk.size());
                    for (qsizetype i = 0; i < old->walk.size(); ++i) {
                        before.seen.insert(old->walk[i].path);
                        if (flags->value(i))
                            before.open.insert(old->walk[i].path);
                    }
                }
            }
        }
        if (open.isEmpty())
            open = tree_reconcile::restore_open(entry.walk, before, current_key, _manually_pinned);
        for (qsizetype i = 0; i < entry.items.size() && i < open.size(); ++i) {
            QTreeWidgetItem* item = entry.items[i];
            if (!item) {
                // Below a group whose children are still to come, and hidden with it.
                if (open[i])
                    entry.open_later.insert(int(i));
                continue;
            }
            if (shown_open && (*shown_open)[i] == open[i])
                continue;
            if (open[i] && children_to_come(item)) {
                hold_updates();
                make_children(entry, int(i));
            }
            if (item->childCount() > 0 && item->isExpanded() != open[i]) {
                hold_updates();
                item->setExpanded(open[i]);
            }
        }
        if (!now_current && before.current)
            if (const auto current = tree_reconcile::restore_current(entry.walk, before))
                now_current = item_at(entry, *current);
    }
    if (now_current && *now_current)
        tree->setCurrentItem(*now_current);
    else if (tree->currentItem())
        tree->setCurrentItem(nullptr);
    if (held)
        tree->setUpdatesEnabled(true);
    _restoring_expansion = false;
    // The documents are kept while texts read on the pool are to come: they are shown with
    // the rest of what this rebuild was given.
    QList<DocumentEntry> given_before = std::move(last_documents_);
    last_documents_ = reading_elsewhere() ? documents : QList<DocumentEntry>();
    last_current_ = current_key;
    // What the last rebuild held and this one no longer does (the lines, nodes and walk of a
    // text read anew) is let go on a pool thread: freeing a large file's takes milliseconds.
    ui::run_in_background([old = std::move(previous), given = std::move(given_before)]() mutable {
        old = {};
        given = {};
    });
}

void StructureTree::read_elsewhere(const QList<const DocumentEntry*>& documents)
{
    QPointer<StructureTree> self(this);
    for (const DocumentEntry* doc : documents) {
        in_flight_ << InFlight{doc->key, doc->lines};
        ui::run_in_background([self, key = doc->key, lines = doc->lines, sections = doc->sections]() mutable {
            Arrival arrival{key, lines, std::nullopt, std::nullopt};
            try {
                arrival.nodes = read_nodes(lines, sections);
                arrival.walk = tree_walk::walk_of(key, *arrival.nodes);
            } catch (...) {
                // Read again where the tree is rebuilt, which raises the error there.
                arrival.nodes.reset();
                arrival.walk.reset();
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, arrival = std::move(arrival)]() mutable {
                    if (!self) {
                        ui::run_in_background([gone = std::move(arrival)]() mutable { gone = {}; });
                        return;
                    }
                    self->arrived_ << std::move(arrival);
                    // From a timer, not in this posted call: texts that came in together are shown
                    // one at a time, with the window's timers, input and paints between them.
                    if (!self->arrival_timer_.isActive())
                        self->arrival_timer_.start();
                },
                Qt::QueuedConnection);
        });
    }
}

void StructureTree::take_arrival()
{
    if (arrived_.isEmpty())
        return;
    Arrival arrival = arrived_.takeFirst();
    if (!arrived_.isEmpty())
        arrival_timer_.start();
    for (qsizetype i = 0; i < in_flight_.size(); ++i)
        if (in_flight_[i].key == arrival.key && in_flight_[i].lines.constData() == arrival.lines.constData()) {
            in_flight_.removeAt(i);
            break;
        }
    // Shown when the last rebuild was given this very text without its nodes; a text that has
    // changed again since, or whose nodes were handed in meanwhile, is let go.
    QList<DocumentEntry> documents = last_documents_;
    const bool failed = !arrival.nodes;
    bool shows = false;
    for (DocumentEntry& doc : documents)
        if (doc.key == arrival.key && doc.is_qcf && !doc.nodes && !doc.pending && same_lines(doc.lines, arrival.lines)) {
            if (!failed) {
                doc.nodes = arrival.nodes;
                doc.walk = arrival.walk;
            }
            shows = true;
        }
    if (!shows) {
        if (!reading_elsewhere())
            last_documents_.clear();
        ui::run_in_background([gone = std::move(arrival), documents = std::move(documents)]() mutable {
            gone = {};
            documents = {};
        });
        return;
    }
    struct HereOnly {
        bool& flag;
        ~HereOnly() { flag = false; }
    } here_only{read_all_here_};
    read_all_here_ = failed;
    rebuild(documents, last_current_);
    Q_EMIT read_elsewhere_shown();
}

void StructureTree::set_document_title(const QString& document_key, const QString& title)
{
    // A text still being read is shown under the title it has by then.
    for (DocumentEntry& doc : last_documents_)
        if (doc.key == document_key)
            doc.title = title;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        if (node_data(root).document == document_key)
            root->setText(0, title);
    }
}

void StructureTree::on_item_clicked(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const TreeNodeData node = node_data(item);
    if (node.role == SECTION_ROLE || node.role == INSTRUMENT_ROLE)
        Q_EMIT line_selected(node.document, node.line.value_or(0));
    else if (!node.document.isEmpty())
        Q_EMIT document_activated(node.document);
}

void StructureTree::on_item_double_clicked(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const TreeNodeData node = node_data(item);
    if (node.role != SECTION_ROLE)
        return;
    const std::optional<TreeAction> action = double_click_action(node.kind.value_or(QString()));
    if (!action)
        return;
    const QString key = tree_action_key(*action);
    if (node.is_hidden(key) || node.is_disabled(key))
        return;
    Q_EMIT action_requested(key, node);
}

QMenu* StructureTree::build_menu(QTreeWidgetItem* item, QWidget* parent)
{
    if (!item)
        return nullptr;
    const TreeNodeData node = node_data(item);
    const QString kind = node.kind.value_or(QString());
    const QList<TreeMenuEntry>* entries = nullptr;
    if (node.role == SECTION_ROLE || node.role == INSTRUMENT_ROLE)
        entries = &node_actions(kind);
    else if (node.role == GROUP_ROLE)
        entries = &group_actions(kind);
    if (!entries || entries->isEmpty())
        return nullptr;
    auto* menu = new QMenu(parent);
    // A menu is a window of its own and keeps the light palette unless dressed itself.
    theme::styled(menu, [] { return panel::menu_style(); });
    for (const TreeMenuEntry& entry : *entries) {
        if (entry.is_separator()) {
            menu->addSeparator();
            continue;
        }
        const QString key = tree_action_key(*entry.action);
        if (node.is_hidden(key))
            continue;
        QString title = entry.title;
        if (*entry.action == TreeAction::contribution_toggle)
            title = node.on.value_or(false) ? QStringLiteral("Stop refining this phase against this pattern")
                                            : QStringLiteral("Refine this phase against this pattern");
        QAction* action = menu->addAction(title);
        if (node.is_disabled(key)) {
            action->setEnabled(false);
            continue;
        }
        // The copy is taken now: the choice may come after a rebuild has replaced the item.
        connect(action, &QAction::triggered, this, [this, key, node] { Q_EMIT action_requested(key, node); });
    }
    return menu;
}

void StructureTree::on_context_menu(const QPoint& position)
{
    QMenu* menu = build_menu(tree->itemAt(position), this);
    if (!menu)
        return;
    panel::give_mnemonics(menu);
    menu->exec(tree->viewport()->mapToGlobal(position));
    menu->deleteLater();
}

tree_reconcile::DocumentItems StructureTree::_phase_snapshot() const
{
    tree_reconcile::DocumentItems out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        QTreeWidgetItem* group = child_group(root, GROUP_ROLE, "phase");
        if (!group)
            continue;
        QList<tree_reconcile::ItemId> items;
        for (int k = 0; k < group->childCount(); ++k)
            items << id_of(group->child(k));
        out.append({node_data(root).document, items});
    }
    return out;
}

tree_reconcile::DocumentItems StructureTree::_experiment_snapshot() const
{
    tree_reconcile::DocumentItems out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        QTreeWidgetItem* group = child_group(root, GROUP_ROLE, "experiments");
        if (!group)
            continue;
        QList<tree_reconcile::ItemId> items;
        for (int k = 0; k < group->childCount(); ++k)
            if (node_data(group->child(k)).role == INSTRUMENT_ROLE)
                items << id_of(group->child(k));
        out.append({node_data(group).document, items});
    }
    return out;
}

bool StructureTree::_reconcile_experiment_drop(const tree_reconcile::DocumentItems& before)
{
    QList<std::pair<QString, QList<TreeNodeData>>> roots;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        QList<TreeNodeData> patterns;
        if (QTreeWidgetItem* group = child_group(root, GROUP_ROLE, "experiments"))
            for (int k = 0; k < group->childCount(); ++k)
                if (node_data(group->child(k)).role == INSTRUMENT_ROLE)
                    patterns << node_data(group->child(k));
        roots.append({node_data(root).document, patterns});
    }
    if (const auto copy = tree_reconcile::find_experiment_copy(roots)) {
        Q_EMIT experiment_dropped(copy->source, copy->pattern, copy->target);
        return true;
    }
    if (const auto move = tree_reconcile::find_move(before, _experiment_snapshot())) {
        Q_EMIT experiment_reordered(move->document, move->from + 1, move->to + 1);
        return true;
    }
    return false;
}

void StructureTree::_reconcile_phase_drop(const tree_reconcile::DocumentItems& before,
                                          const tree_reconcile::DocumentItems& after)
{
    if (const auto move = tree_reconcile::find_move(before, after)) {
        Q_EMIT reorder_requested(move->document, QStringLiteral("phase"), move->from, move->to);
        return;
    }
    if (const auto copy = tree_reconcile::find_phase_copy(before, after))
        Q_EMIT phase_dropped(copy->source, copy->source_index, copy->target, copy->target_index);
}

} // namespace edit_orvel::ui
