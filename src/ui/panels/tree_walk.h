// The walk of a document's tree read from its node plans: every node in tree order with its
// path and parent, and where each node's descendants end. Pure, so that a re-analysis can
// make it on a pool thread beside the plans themselves.
#pragma once

#include "ui/panels/tree_nodes.h"
#include "ui/panels/tree_reconcile.h"

#include <QList>
#include <QString>

namespace edit_orvel::ui::tree_walk {

struct Walk {
    QString document_key; // the key the paths were made under
    // The document's root first, then its nodes in tree order, paths from the root's own.
    QList<tree_reconcile::WalkNode> nodes;
    // For each walk position, the position just after its node's last descendant.
    QList<int> ends;
};

// The walk of one root and its nodes from its plans.
QList<tree_reconcile::WalkNode> plan_walk(const QString& document_key, const QList<tree_nodes::NodePlan>& nodes);
// For each position of a walk, the position just after its node's last descendant.
QList<int> walk_ends(const QList<tree_reconcile::WalkNode>& walk);
// Both at once.
Walk walk_of(const QString& document_key, const QList<tree_nodes::NodePlan>& nodes);

} // namespace edit_orvel::ui::tree_walk
