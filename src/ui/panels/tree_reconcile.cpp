// Expansion memory and drop reading of the structure tree.
#include "ui/panels/tree_reconcile.h"

#include <QHash>

namespace edit_orvel::ui::tree_reconcile {

// Decides which nodes of a rebuilt tree stand open and reads from item lists what a drop did.
// Paths are digests of expansion keys, so state remembered in a snapshot finds its node again only
// while every key down to it reads the same. restore_open gathers remembered or default flags and
// passes them to forced_open, which has the last word. The find functions compare item lists or
// node records per document and answer nothing when no change fits. No state is kept between
// calls.
QString expansion_key(const TreeNodeData& data, const QString& text)
{
    const QString kind = data.kind ? *data.kind : role_text(data.role);
    // Joined rather than formatted: a rebuild makes one key per node.
    if (data.pattern)
        return kind + QLatin1String(":pattern:") + QString::number(*data.pattern);
    // The first number set wins: with pattern 2 and index 5 the key ends in ":pattern:2", and the
    // index plays no part.
    if (data.index)
        return kind + QLatin1String(":index:") + QString::number(*data.index);
    if (data.phase)
        return kind + QLatin1String(":phase:") + QString::number(*data.phase);
    if (data.role == DOCUMENT_ROLE)
        return QLatin1String("document:") + data.document;
    // Only here does the displayed text count, so such a node whose text changes is taken as never
    // seen.
    return kind + QLatin1Char(':') + text;
}

WalkData::WalkData(const TreeNodeData& data) : role(data.role)
{
    if (!data.kind)
        return;
    if (COLLAPSED_BY_DEFAULT.contains(*data.kind))
        marks |= MARK_SHUT;
    if (*data.kind == QLatin1String("phase"))
        marks |= MARK_PHASE;
    if (WARNING_KINDS.contains(*data.kind))
        marks |= MARK_WARNING;
}

NodePath root_path(const QString& document_key)
{
    // plan_walk makes its root's path from the same record and key, which is why the two compare
    // equal.
    return NodePath(expansion_key(TreeNodeData::of(DOCUMENT_ROLE, document_key), QString()));
}

bool default_open(const WalkData& data)
{
    // Tested first, so a kind that starts shut stays shut whatever its role.
    if (data.marks & WalkData::MARK_SHUT)
        return false;
    if (data.role == SECTION_ROLE && (data.marks & WalkData::MARK_PHASE))
        return true;
    return data.role == GROUP_ROLE || data.role == INSTRUMENT_ROLE;
}

QList<bool> restore_open(const QList<WalkNode>& walk, const ExpansionSnapshot& snapshot,
                         const std::optional<QString>& current_key, const QSet<QString>& pinned)
{
    QList<bool> open(walk.size(), false);
    for (qsizetype i = 0; i < walk.size(); ++i) {
        const WalkNode& node = walk[i];
        // A path in `seen` but not in `open` was shut before the rebuild and stays shut; only an
        // unseen one takes the default.
        open[i] = snapshot.seen.contains(node.path) ? snapshot.open.contains(node.path) : default_open(node.data);
    }
    return forced_open(walk, std::move(open), current_key, pinned);
}

QList<bool> forced_open(const QList<WalkNode>& walk, QList<bool> open, const std::optional<QString>& current_key,
                        const QSet<QString>& pinned)
{
    // Missing flags count as shut, which keeps every walk position below within the list.
    open.resize(walk.size(), false);
    // A root is known by its path, which its document's key makes.
    const std::optional<NodePath> current = current_key ? std::optional<NodePath>(root_path(*current_key)) : std::nullopt;
    QSet<NodePath> pinned_paths;
    for (const QString& key : pinned)
        pinned_paths.insert(root_path(key));
    for (qsizetype i = 0; i < walk.size(); ++i) {
        if (walk[i].parent >= 0)
            continue;
        // A pinned root that is not the current one keeps the flag it came with.
        if (current && walk[i].path == *current)
            open[i] = true;
        else if (!pinned_paths.contains(walk[i].path))
            open[i] = false;
    }
    // Must follow the pass over the roots: a warning under an unpinned root opens that root again.
    // The warning's own flag is left alone.
    for (qsizetype w = 0; w < walk.size(); ++w)
        if (walk[w].data.marks & WalkData::MARK_WARNING)
            for (int up = walk[w].parent; up >= 0; up = walk[up].parent)
                open[up] = true;
    return open;
}

std::optional<int> restore_current(const QList<WalkNode>& walk, const ExpansionSnapshot& snapshot)
{
    if (!snapshot.current)
        return std::nullopt;
    for (int i = 0; i < walk.size(); ++i)
        if (walk[i].path == *snapshot.current)
            return i;
    return std::nullopt;
}

namespace {

QList<ItemId> items_of(const DocumentItems& lists, const QString& document, const QList<ItemId>& fallback)
{
    // A document missing from `lists` yields the fallback; callers pass its old items, so it
    // counts as unchanged.
    for (const auto& [key, items] : lists)
        if (key == document)
            return items;
    return fallback;
}

} // namespace

std::optional<Move> find_move(const DocumentItems& before, const DocumentItems& after)
{
    for (const auto& [document, old_items] : before) {
        const QList<ItemId> new_items = items_of(after, document, old_items);
        // Equal lists must be skipped here, since find_moved_item would report position 0 for
        // them.
        if (new_items.size() != old_items.size() || new_items == old_items)
            continue;
        if (const auto moved = find_moved_item(old_items, new_items)) {
            const ItemId item = old_items[*moved];
            // From [a, b, c] to [b, c, a], taking out a leaves [b, c] in both, so the move is from
            // 0 to 2.
            return Move{document, int(*moved), int(new_items.indexOf(item))};
        }
    }
    return std::nullopt;
}

std::optional<PhaseCopy> find_phase_copy(const DocumentItems& before, const DocumentItems& after)
{
    std::optional<std::pair<QString, int>> target;
    std::optional<std::pair<QString, int>> source;
    for (const auto& [document, old_items] : before) {
        const QList<ItemId> new_items = items_of(after, document, old_items);
        // A list of unchanged length is passed over, even if its items differ. A later document
        // overwrites what an earlier one set.
        if (new_items.size() > old_items.size()) {
            for (int i = 0; i < new_items.size(); ++i)
                if (!old_items.contains(new_items[i])) {
                    target = {document, i};
                    break;
                }
        } else if (new_items.size() < old_items.size()) {
            for (int i = 0; i < old_items.size(); ++i)
                if (!new_items.contains(old_items[i])) {
                    source = {document, i};
                    break;
                }
        }
    }
    // Both halves are needed: a list that grew while none shrank is no copy between documents.
    if (!target || !source)
        return std::nullopt;
    return PhaseCopy{source->first, source->second, target->first, target->second};
}

std::optional<ExperimentCopy> find_experiment_copy(const QList<std::pair<QString, QList<TreeNodeData>>>& roots)
{
    // Empty keys on either side never match, and a record without a pattern number is reported as
    // pattern 1.
    for (const auto& [root_key, patterns] : roots)
        for (const TreeNodeData& data : patterns)
            if (!data.document.isEmpty() && !root_key.isEmpty() && data.document != root_key)
                return ExperimentCopy{data.document, data.pattern.value_or(1), root_key};
    return std::nullopt;
}

} // namespace edit_orvel::ui::tree_reconcile
