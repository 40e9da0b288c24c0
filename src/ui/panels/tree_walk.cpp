// The walk of a document's tree, read from its node plans.
#include "ui/panels/tree_walk.h"

#include <algorithm>

namespace edit_orvel::ui::tree_walk {

using tree_nodes::NodePlan;

QList<tree_reconcile::WalkNode> plan_walk(const QString& document_key, const QList<NodePlan>& nodes)
{
    // Sized once: a walk grown node by node copies every record it holds at each growth, and
    // the tree of a file of hundreds of phases and banks has tens of thousands of nodes.
    const auto count = [](auto&& self, const QList<NodePlan>& plans) -> qsizetype {
        qsizetype n = plans.size();
        for (const NodePlan& plan : plans)
            n += self(self, plan.children);
        return n;
    };
    QList<tree_reconcile::WalkNode> out;
    out.reserve(1 + count(count, nodes));
    tree_reconcile::WalkNode root;
    const TreeNodeData root_data = TreeNodeData::of(DOCUMENT_ROLE, document_key);
    root.data = root_data;
    root.path = tree_reconcile::expansion_key(root_data, QString());
    out << root;
    const auto visit = [&](auto&& self, const NodePlan& plan, int parent) -> void {
        tree_reconcile::WalkNode node;
        node.data = tree_reconcile::WalkData(plan.data);
        // The key reads the record as the item holds it, under the document's own key.
        QString key;
        if (plan.data.role == DOCUMENT_ROLE) {
            TreeNodeData data = plan.data;
            data.document = document_key;
            key = tree_reconcile::expansion_key(data, plan.text);
        } else {
            key = tree_reconcile::expansion_key(plan.data, plan.text);
        }
        node.path = out[parent].path.child(key);
        node.parent = parent;
        const int here = int(out.size());
        out << std::move(node);
        for (const NodePlan& child : plan.children)
            self(self, child, here);
    };
    for (const NodePlan& plan : nodes)
        visit(visit, plan, 0);
    return out;
}

QList<int> walk_ends(const QList<tree_reconcile::WalkNode>& walk)
{
    QList<int> ends(walk.size());
    for (qsizetype i = walk.size() - 1; i >= 0; --i) {
        ends[i] = std::max(ends[i], int(i) + 1);
        if (walk[i].parent >= 0)
            ends[walk[i].parent] = std::max(ends[walk[i].parent], ends[i]);
    }
    return ends;
}

Walk walk_of(const QString& document_key, const QList<NodePlan>& nodes)
{
    Walk out;
    out.document_key = document_key;
    out.nodes = plan_walk(document_key, nodes);
    out.ends = walk_ends(out.nodes);
    return out;
}

} // namespace edit_orvel::ui::tree_walk
