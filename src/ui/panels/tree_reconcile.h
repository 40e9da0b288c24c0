// What the structure tree keeps across a rebuild and reads from a drop, as pure functions over
// node records and item orderings, so that they are tested without any window.
#pragma once

#include "ui/panels/tree_node.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace edit_orvel::ui::tree_reconcile {

// Kinds shut when first seen, and kinds whose nodes force all their ancestors open.
inline const QStringList COLLAPSED_BY_DEFAULT = {QStringLiteral("links")};
inline const QStringList WARNING_KINDS = {QStringLiteral("background_count"), QStringLiteral("excluded_count"),
                                          QStringLiteral("atoms_count"), QStringLiteral("links_numbering")};

// A node's expansion key: "kind:pattern:2", "document:<key>", "kind:<displayed text>", ...
QString expansion_key(const TreeNodeData& data, const QString& text);
// Whether a node never seen before starts open.
bool default_open(const TreeNodeData& data);

// One node of a depth-first walk of the tree: its path, the walk position of its parent
// (-1 for a root) and its record.
struct WalkNode {
    QString path;
    int parent = -1;
    TreeNodeData data;
};

// The keys of every node before a rebuild: the paths seen, the ones open, and the current item's.
struct ExpansionSnapshot {
    QSet<QString> seen;
    QSet<QString> open;
    std::optional<QString> current;
};

// Which nodes end open after a rebuild, one flag per walk node: remembered state or the
// default, then the current root opened and unpinned roots shut, then every warning's
// ancestors opened whatever came before.
QList<bool> restore_open(const QList<WalkNode>& walk, const ExpansionSnapshot& snapshot,
                         const std::optional<QString>& current_key, const QSet<QString>& pinned);
// The rules of restore_open that hold whatever was remembered, applied to `open` (one flag
// per walk node): the current root opened and unpinned roots shut, then every warning's
// ancestors opened.
QList<bool> forced_open(const QList<WalkNode>& walk, QList<bool> open, const std::optional<QString>& current_key,
                        const QSet<QString>& pinned);

// The walk position of the node to make current again, or nothing.
std::optional<int> restore_current(const QList<WalkNode>& walk, const ExpansionSnapshot& snapshot);

// The one item that moved between two orderings of the same items, or nothing. For two
// neighbours that swapped, the first of them in the old order.
template <typename T>
std::optional<qsizetype> find_moved_item(const QList<T>& before, const QList<T>& after)
{
    if (before.size() != after.size())
        return std::nullopt;
    for (qsizetype i = 0; i < before.size(); ++i) {
        QList<T> a = before;
        QList<T> b = after;
        a.removeAll(before[i]);
        b.removeAll(before[i]);
        if (a == b)
            return i;
    }
    return std::nullopt;
}

// Items of one kind (phases or patterns) per document, in tree order; items are compared by identity.
using ItemId = quintptr;
using DocumentItems = QList<std::pair<QString, QList<ItemId>>>;

// A reorder within one document: positions in the old and the new order (0-based).
struct Move {
    QString document;
    int from = 0;
    int to = 0;
    bool operator==(const Move&) const = default;
};
// A phase that left one document's list for another's (0-based positions).
struct PhaseCopy {
    QString source;
    int source_index = 0;
    QString target;
    int target_index = 0;
    bool operator==(const PhaseCopy&) const = default;
};
// A pattern node dragged in from another file.
struct ExperimentCopy {
    QString source;
    int pattern = 1;
    QString target;
    bool operator==(const ExperimentCopy&) const = default;
};

// The first document of `before` whose list kept its length and had one item moved.
std::optional<Move> find_move(const DocumentItems& before, const DocumentItems& after);
// The last grown list as the target and the last shrunk one as the source.
std::optional<PhaseCopy> find_phase_copy(const DocumentItems& before, const DocumentItems& after);
// The first pattern node whose own document differs from its root's (`roots`: each root's
// key with the records of its pattern nodes, in tree order).
std::optional<ExperimentCopy> find_experiment_copy(const QList<std::pair<QString, QList<TreeNodeData>>>& roots);

} // namespace edit_orvel::ui::tree_reconcile
