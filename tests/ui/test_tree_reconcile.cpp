// What the structure tree keeps across a rebuild and reads from a drop, without any window.
#include "ui/panels/tree_reconcile.h"

#include <gtest/gtest.h>

namespace test_tree_reconcile {

using namespace edit_orvel::ui;
using namespace edit_orvel::ui::tree_reconcile;

namespace {

// Builds the nodes these tests feed to the reconcile functions, which take plain lists and
// snapshots in place of a live tree. The document is fixed as "doc", and a null kind becomes
// nullopt, not an empty string. In two_documents() the children come from here and so carry "doc";
// of the node data, only that of the roots tells file a from file b.
TreeNodeData node(NodeRole role, const char* kind = nullptr)
{
    return TreeNodeData::of(role, QStringLiteral("doc"), kind ? std::optional<QString>(QString::fromLatin1(kind)) : std::nullopt);
}

// The key names a node across rebuilds. With no number set, a document gives its own key and a
// group falls back on its kind and text.
TEST(Reconcile, TheExpansionKeyTakesTheFirstOfPatternIndexAndPhase)
{
    TreeNodeData block = node(SECTION_ROLE, "background");
    block.index = 0;
    // Index and pattern are both set here, so the expected key shows that pattern wins.
    block.pattern = 2;
    EXPECT_EQ(expansion_key(block, QStringLiteral("Background points (3)")), QStringLiteral("background:pattern:2"));
    TreeNodeData phase = node(SECTION_ROLE, "phase");
    phase.index = 1;
    EXPECT_EQ(expansion_key(phase, QStringLiteral("Phase 2 - Si")), QStringLiteral("phase:index:1"));
    TreeNodeData contributes = node(GROUP_ROLE, "contributions");
    contributes.phase = 3;
    EXPECT_EQ(expansion_key(contributes, QStringLiteral("Contributes to")), QStringLiteral("contributions:phase:3"));
    // The star of an unsaved file is in the text but not in the key, so editing or saving does not
    // lose what was open.
    EXPECT_EQ(expansion_key(node(DOCUMENT_ROLE), QStringLiteral("a.qcf*")), QStringLiteral("document:doc"));
    // The count is part of this key: when "Phases (2)" becomes "Phases (3)", the group counts as a
    // new node and takes its default.
    EXPECT_EQ(expansion_key(node(GROUP_ROLE, "phase"), QStringLiteral("Phases (2)")), QStringLiteral("phase:Phases (2)"));
}

// These defaults hold for nodes the snapshot has not seen. Groups open unless their kind is links,
// while of the sections tried here only phase opens.
TEST(Reconcile, DefaultsOpenGroupsPatternsAndPhasesAndShutLinks)
{
    EXPECT_TRUE(default_open(node(GROUP_ROLE, "phase")));
    EXPECT_TRUE(default_open(node(INSTRUMENT_ROLE, "instrument")));
    EXPECT_TRUE(default_open(node(SECTION_ROLE, "phase")));
    EXPECT_FALSE(default_open(node(SECTION_ROLE, "background")));
    EXPECT_FALSE(default_open(node(GROUP_ROLE, "links")));
    EXPECT_FALSE(default_open(node(SECTION_ROLE, "links")));
    // A document is shut by default because restore_open opens the current one itself.
    EXPECT_FALSE(default_open(node(DOCUMENT_ROLE)));
}

// Two roots: "a" (current) with a remembered shut group, "b" with a warning three levels down.
QList<WalkNode> two_documents()
{
    // A parent of -1 marks a root.
    auto root = [](const char* key) {
        TreeNodeData data = TreeNodeData::of(DOCUMENT_ROLE, QString::fromLatin1(key));
        return WalkNode{QStringLiteral("document:") + QLatin1String(key), -1, data};
    };
    // Each parent is a position in this same list and comes before its children. The chain from
    // the count warning at 7 runs through 6, 5 and 4 to root 3.
    return {
        root("a"),                                                            // 0
        {QStringLiteral("document:a/phase:Phases (1)"), 0, node(GROUP_ROLE, "phase")}, // 1
        {QStringLiteral("document:a/links:Constrained parameters (1)"), 0, node(GROUP_ROLE, "links")}, // 2
        root("b"),                                                            // 3
        {QStringLiteral("document:b/experiments:Experiments (1)"), 3, node(GROUP_ROLE, "experiments")}, // 4
        {QStringLiteral("document:b/experiments:Experiments (1)/instrument:pattern:1"), 4, node(INSTRUMENT_ROLE, "instrument")}, // 5
        {QStringLiteral("document:b/.../background:pattern:1"), 5, node(SECTION_ROLE, "background")}, // 6
        {QStringLiteral("document:b/.../background_count:pattern:1"), 6, node(SECTION_ROLE, "background_count")}, // 7
        {QStringLiteral("document:b/restraints:Linear restraints (0)"), 3, node(GROUP_ROLE, "restraints")}, // 8
    };
}

TEST(Reconcile, RestoreKeepsWhatWasSeenAndOpensCurrentAndWarnings)
{
    const QList<WalkNode> walk = two_documents();
    ExpansionSnapshot snapshot;
    // Seen but not open means shut by hand; not seen at all means the default applies.
    snapshot.seen = {walk[0].path, walk[1].path, walk[3].path, walk[8].path};
    snapshot.open = {walk[0].path}; // the phases group and b's restraints were shut by hand

    const QList<bool> open = restore_open(walk, snapshot, QStringLiteral("a"), {});
    // Node 0 is current. Nodes 1 and 8 stay shut as remembered, and 2 and 7 take a shut default.
    // Nodes 3 and 6 would be shut, but lie above the warning at 7; 4 and 5 open by default as
    // well.
    EXPECT_EQ(open, (QList<bool>{true, false, false, true, true, true, true, false, false}));

    // Current b: a is shut (not pinned); pinned, it keeps what it had.
    EXPECT_FALSE(restore_open(walk, snapshot, QStringLiteral("b"), {})[0]);
    EXPECT_TRUE(restore_open(walk, snapshot, QStringLiteral("b"), {QStringLiteral("a")})[0]);
    EXPECT_FALSE(restore_open(walk, ExpansionSnapshot{}, std::nullopt, {QStringLiteral("a")})[0])
        << "a pinned root never seen takes its default";
}

TEST(Reconcile, EachRootRestoredOnItsOwnAgreesWithTheWholeWalk)
{
    // The tree restores every root's walk apart, and a root whose nodes did not change from
    // the flags its items have: both must give what one pass over the whole walk gives.
    const QList<WalkNode> walk = two_documents();
    ExpansionSnapshot snapshot;
    // With each path seen, no default comes into play, so the open set alone says the same as the
    // remembered flags given to forced_open.
    for (const WalkNode& node : walk)
        snapshot.seen.insert(node.path);
    // Neither root is in this set and nor is node 6, so these can open only by being current or by
    // lying above the warning.
    snapshot.open = {walk[1].path, walk[2].path, walk[4].path};
    QList<bool> remembered;
    for (const WalkNode& node : walk)
        remembered << snapshot.open.contains(node.path);
    for (const char* current : {"a", "b"}) {
        SCOPED_TRACE(current);
        const QString key = QString::fromLatin1(current);
        const QList<bool> whole = restore_open(walk, snapshot, key, {});
        EXPECT_EQ(forced_open(walk, remembered, key, {}), whole);
        // b's part alone: nodes 3 to 8, their parents counted from 3.
        QList<WalkNode> b = walk.mid(3);
        // Parents are positions, so they must shift with the cut: node 7's parent 6 becomes 3, and
        // the root keeps its -1.
        for (WalkNode& node : b)
            node.parent = node.parent < 0 ? -1 : node.parent - 3;
        QList<bool> parts = restore_open(walk.mid(0, 3), snapshot, key, {});
        parts += restore_open(b, snapshot, key, {});
        EXPECT_EQ(parts, whole);
        // Demands an open root for b only in the turn where b is current.
        EXPECT_TRUE(whole[3] || key != QLatin1String("b"));
        EXPECT_TRUE(whole[6]) << "a warning's ancestors open whatever was remembered";
    }
}

TEST(Reconcile, TheCurrentItemIsFoundAgainByItsPath)
{
    const QList<WalkNode> walk = two_documents();
    ExpansionSnapshot snapshot;
    snapshot.current = walk[5].path;
    EXPECT_EQ(restore_current(walk, snapshot), 5);
    // The path holds the text "Phases (2)" while the walk has "Phases (1)". No near match is
    // taken, so the result is empty.
    snapshot.current = QStringLiteral("document:a/phase:Phases (2)");
    EXPECT_FALSE(restore_current(walk, snapshot).has_value());
}

// The expected value is the item's position in `before`, or nullopt when no single move explains
// `after`.
struct MovedCase {
    const char* name;
    QList<int> before;
    QList<int> after;
    std::optional<qsizetype> moved;
};

class MovedItem : public ::testing::TestWithParam<MovedCase> {};

TEST_P(MovedItem, IsTheOneItemWhoseRemovalLeavesEqualOrders)
{
    EXPECT_EQ(find_moved_item(GetParam().before, GetParam().after), GetParam().moved);
}

// The first position that fits wins. In {1, 2} to {2, 1} removing either item leaves equal orders,
// so 0 is given. An unchanged list also gives 0, so a caller must rule that case out itself. With
// two swapped pairs, taking out one item still leaves the other pair crossed.
INSTANTIATE_TEST_SUITE_P(Reconcile, MovedItem,
                         ::testing::Values(MovedCase{"SwappedNeighbours", {1, 2}, {2, 1}, 0},
                                           MovedCase{"LastToFirst", {1, 2, 3}, {3, 1, 2}, 2},
                                           MovedCase{"FirstToLast", {1, 2, 3}, {2, 3, 1}, 0},
                                           MovedCase{"Unchanged", {1, 2, 3}, {1, 2, 3}, 0},
                                           MovedCase{"TwoMoved", {1, 2, 3, 4}, {2, 1, 4, 3}, std::nullopt},
                                           MovedCase{"LengthsDiffer", {1, 2}, {1}, std::nullopt}),
                         [](const ::testing::TestParamInfo<MovedCase>& row) { return std::string(row.param.name); });

TEST(Reconcile, DropsReadAsAMoveOrACopyBetweenFiles)
{
    const DocumentItems before{{QStringLiteral("a"), {1, 2, 3}}, {QStringLiteral("b"), {7, 8}}};
    // Item 2 goes from position 1 to 2. Item 3 moving forward would explain the same order, but
    // the earlier position is taken.
    EXPECT_EQ(find_move(before, {{QStringLiteral("a"), {1, 3, 2}}, {QStringLiteral("b"), {7, 8}}}),
              (Move{QStringLiteral("a"), 1, 2}));
    // Equal lists are no move, although find_moved_item gives 0 for them.
    EXPECT_FALSE(find_move(before, before).has_value());

    // The toolkit may move the item or build a new one in the target: both read the same.
    for (const ItemId landed : {ItemId(2), ItemId(99)}) {
        const DocumentItems after{{QStringLiteral("a"), {1, 3}}, {QStringLiteral("b"), {7, landed, 8}}};
        EXPECT_FALSE(find_move(before, after).has_value());
        // File a lost position 1 and b gained one at position 1. The source is read from the gap
        // in a, so the id found in b does not matter.
        EXPECT_EQ(find_phase_copy(before, after), (PhaseCopy{QStringLiteral("a"), 1, QStringLiteral("b"), 1}));
    }
    // A list that grew while none shrank is no request.
    EXPECT_FALSE(find_phase_copy(before, {{QStringLiteral("a"), {1, 2, 3}}, {QStringLiteral("b"), {7, 8, 9}}}).has_value());

    TreeNodeData foreign = TreeNodeData::of(INSTRUMENT_ROLE, QStringLiteral("a"));
    foreign.pattern = 2;
    TreeNodeData own = TreeNodeData::of(INSTRUMENT_ROLE, QStringLiteral("b"));
    // A node that lies under b while its data names document a gives away the source, and its
    // pattern says which experiment to copy.
    EXPECT_EQ(find_experiment_copy({{QStringLiteral("b"), {own, foreign}}}), (ExperimentCopy{QStringLiteral("a"), 2, QStringLiteral("b")}));
    EXPECT_FALSE(find_experiment_copy({{QStringLiteral("b"), {own}}}).has_value());
}

} // namespace

} // namespace test_tree_reconcile
