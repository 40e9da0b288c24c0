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

// A node's path: its root's expansion key and each key below it down to the node's, joined
// by "/". Held as a 64-bit digest of that text, built key by key: the tree keeps one for each
// of its nodes, and a file of tens of thousands of nodes would otherwise hold every node's
// whole path. The digest of a path built from its keys equals the digest of its text.
class NodePath {
public:
    NodePath() = default;
    NodePath(QStringView text) : digest_(fold(OFFSET, text)) {}
    NodePath(const QString& text) : NodePath(QStringView(text)) {}
    // The path of a child whose key is `key`.
    NodePath child(QStringView key) const { return NodePath(fold(fold(digest_, u"/"), key)); }

    bool operator==(const NodePath&) const = default;
    friend size_t qHash(const NodePath& path, size_t seed = 0) noexcept { return qHash(path.digest_, seed); }

private:
    static constexpr quint64 OFFSET = 14695981039346656037ull; // FNV-1a, 64 bits
    static constexpr quint64 PRIME = 1099511628211ull;
    explicit NodePath(quint64 digest) : digest_(digest) {}
    static quint64 fold(quint64 digest, QStringView text)
    {
        for (const QChar c : text) {
            digest = (digest ^ (c.unicode() & 0xff)) * PRIME;
            digest = (digest ^ (c.unicode() >> 8)) * PRIME;
        }
        return digest;
    }
    quint64 digest_ = OFFSET;
};

// What the walk keeps of a node's record: what its default and forced expansion read, its
// role and whether its kind starts shut, is a phase or is a warning. A root's document is
// read from its path. Small, for the walk holds one for each of a file's tens of thousands
// of nodes.
struct WalkData {
    NodeRole role = NodeRole::document;
    quint8 marks = 0; // the kind's MARK_ bits

    static constexpr quint8 MARK_SHUT = 1;    // a kind in COLLAPSED_BY_DEFAULT
    static constexpr quint8 MARK_PHASE = 2;   // the kind "phase"
    static constexpr quint8 MARK_WARNING = 4; // a kind in WARNING_KINDS

    WalkData() = default;
    WalkData(const TreeNodeData& data);
    bool operator==(const WalkData&) const = default;
};

// The path of the root of the document with this key.
NodePath root_path(const QString& document_key);

// Whether a node never seen before starts open.
bool default_open(const WalkData& data);

// One node of a depth-first walk of the tree: its path, the walk position of its parent
// (-1 for a root) and what it keeps of its record.
struct WalkNode {
    NodePath path;
    int parent = -1;
    WalkData data;
};

// The keys of every node before a rebuild: the paths seen, the ones open, and the current item's.
struct ExpansionSnapshot {
    QSet<NodePath> seen;
    QSet<NodePath> open;
    std::optional<NodePath> current;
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
