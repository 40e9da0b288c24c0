// The structure tree as a person sees it: node texts and colours, expansion kept across
// rebuilds, clicks, context menus, and drops of phases and patterns.
#include "ui/panels/structure_tree.h"
#include "ui/qcf_analysis.h"

#include "core/patterns.h"
#include "core/structure.h"
#include "core/text.h"
#include "ui/theme.h"
#include "ui_support.h"
#include "window_fixture.h"
#include "thread_clock.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>
#include <memory>

namespace test_structure_tree {

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace {

QStringList fixture_lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

QStringList template_lines(const char* name)
{
    return fixture_lines(QStringLiteral(EDIT_ORVEL_TESTDATA "/../templates/") + QLatin1String(name));
}

// The tree as indented text, one node a line: two blanks per level.
QString dump(QTreeWidgetItem* item, int depth = 0)
{
    QString out = QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QLatin1Char('\n');
    for (int i = 0; i < item->childCount(); ++i)
        out += dump(item->child(i), depth + 1);
    return out;
}

QTreeWidgetItem* find_item(QTreeWidgetItem* item, const QString& text)
{
    if (item->text(0) == text)
        return item;
    for (int i = 0; i < item->childCount(); ++i)
        if (QTreeWidgetItem* found = find_item(item->child(i), text))
            return found;
    return nullptr;
}

class Tree : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme::set_preference(QStringLiteral("light"));
        tree = std::make_unique<StructureTree>();
        tree->resize(420, 700);
    }

    void show(const QList<DocumentEntry>& docs, const std::optional<QString>& current = QStringLiteral("a"))
    {
        tree->rebuild(docs, current);
    }
    static DocumentEntry doc(const QString& key, const QStringList& lines, bool is_qcf = true)
    {
        return DocumentEntry{key, key + QStringLiteral(".qcf"), lines, is_qcf, std::nullopt};
    }
    // The entry with its nodes read the way the editor reads them: those that did not change
    // share their storage with the last reading, which `last` holds and is given this one.
    static DocumentEntry read_as_the_editor_does(const QString& key, const QStringList& lines,
                                                 std::optional<QList<tree_nodes::NodePlan>>& last)
    {
        DocumentEntry entry = doc(key, lines);
        QList<tree_nodes::NodePlan> nodes =
            tree_nodes::build_document(QString(), lines, core::structure::find_sections(lines));
        if (last)
            tree_nodes::share_unchanged(nodes, *last);
        last = nodes;
        entry.nodes = nodes;
        return entry;
    }
    QTreeWidgetItem* root(int i = 0) const { return tree->tree->topLevelItem(i); }
    QTreeWidgetItem* item(const QString& text, int i = 0) const { return find_item(root(i), text); }

    std::unique_ptr<StructureTree> tree;
};

// The single-pattern CeO2 template with some of its lines replaced (0-based line numbers).
QStringList ceo2(const QList<std::pair<int, const char*>>& edits = {}, const QList<int>& removed = {})
{
    QStringList lines = template_lines("xray_cw_rietveld.qcf");
    for (const auto& [line, text] : edits)
        lines[line] = QString::fromLatin1(text);
    QList<int> gone = removed;
    std::sort(gone.begin(), gone.end(), std::greater<>());
    for (const int line : gone)
        lines.removeAt(line);
    return lines;
}

const char* const CEO2_TREE = R"(a.qcf
  Experiments (1)
    Pattern 1 - Constant wavelength
      Data file: ceo2.dat
      Background points (4)
      Excluded regions (1)
  Phases (1)
    Phase 1 - CeO2
      Pattern 1 profile parameters
  Number of refined parameters (5)
  Linear restraints (0)
  Box limits (0)
  Constrained parameters (1)
    Parameter 5 - 3 tied together
      Phase 1, Pattern 1 profile parameters / a: 5.411000 (code 51.00000)
      Phase 1, Pattern 1 profile parameters / b: 5.411000 (code 51.00000)
      Phase 1, Pattern 1 profile parameters / c: 5.411000 (code 51.00000)
)";

TEST_F(Tree, AControlFileShowsItsPatternsPhasesAndConstraintsInOrder)
{
    show({doc(QStringLiteral("a"), ceo2())});
    EXPECT_EQ(dump(root()).toStdString(), CEO2_TREE);

    const TreeNodeData pattern = node_data(item(QStringLiteral("Pattern 1 - Constant wavelength")));
    EXPECT_EQ(pattern.role, INSTRUMENT_ROLE);
    EXPECT_EQ(pattern.index, 0);
    EXPECT_EQ(pattern.pattern, 1);
    EXPECT_EQ(pattern.instrument_type, QStringLiteral("CW"));
    EXPECT_FALSE(pattern.first_line.has_value()) << "a pattern node has no line range";

    const TreeNodeData phase = node_data(item(QStringLiteral("Phase 1 - CeO2")));
    EXPECT_EQ(phase.kind, QStringLiteral("phase"));
    EXPECT_EQ(phase.index, 0);
    EXPECT_EQ(phase.line, 28);
    EXPECT_EQ(phase.title, QStringLiteral("Phase 1 - CeO2"));
    EXPECT_EQ(phase.hidden, QStringList{QStringLiteral("phase.to_rietveld")});
    EXPECT_EQ(item(QStringLiteral("Phase 1 - CeO2"))->toolTip(0), QStringLiteral("Rietveld (structural model) (Jbt=0)"));
    EXPECT_FALSE(item(QStringLiteral("Phase 1 - CeO2"))->icon(0).isNull());

    const TreeNodeData excluded = node_data(item(QStringLiteral("Excluded regions (1)")));
    EXPECT_EQ(excluded.pattern, 1);
    EXPECT_EQ(excluded.first_line, 20);
    EXPECT_EQ(excluded.hidden, QStringList{QStringLiteral("excluded.add")});

    const TreeNodeData leaf = node_data(item(QStringLiteral("Phase 1, Pattern 1 profile parameters / b: 5.411000 (code 51.00000)")));
    EXPECT_EQ(leaf.line, 51);
    EXPECT_EQ(leaf.column, 1);
    EXPECT_EQ(leaf.disabled, QStringList{QStringLiteral("links.goto")}) << "all members stand on one line";
}

// A file written out twice ties the same values, described alike, in both copies: each
// description is held once, whatever number of leaves show it, and each leaf still reads and
// leads to its own member.
TEST(TreeNodes, LeavesThatDescribeTheirTiedValueAlikeShareOneText)
{
    QStringList lines = ceo2();
    lines += ceo2();
    const QList<tree_nodes::NodePlan> plans =
        tree_nodes::build_document(QString(), lines, core::structure::find_sections(lines));
    QList<const tree_nodes::NodePlan*> leaves;
    for (const tree_nodes::NodePlan& top : plans)
        if (top.data.kind == QStringLiteral("links"))
            for (const tree_nodes::NodePlan& group : top.children)
                for (const tree_nodes::NodePlan& leaf : group.children)
                    leaves << &leaf;
    ASSERT_GE(leaves.size(), 6);
    QHash<QString, const QChar*> held;
    QSet<std::pair<int, int>> members;
    int alike = 0;
    for (const tree_nodes::NodePlan* leaf : leaves) {
        EXPECT_EQ(leaf->data.title, leaf->text);
        members.insert({leaf->data.line.value_or(-1), leaf->data.column.value_or(-1)});
        const auto first = held.constFind(leaf->text);
        if (first == held.cend()) {
            held.insert(leaf->text, leaf->text.constData());
            continue;
        }
        ++alike;
        EXPECT_EQ(leaf->text.constData(), *first) << leaf->text.toStdString();
    }
    EXPECT_GT(alike, 0) << "the copies describe some of their tied values alike";
    EXPECT_EQ(members.size(), leaves.size()) << "every leaf names a member of its own";
}

TEST_F(Tree, ATwoPatternFileOwnsEachBlockByThePatternItsHeaderNames)
{
    show({doc(QStringLiteral("a"), template_lines("joint_xray_neutron.qcf"))});
    QTreeWidgetItem* second = item(QStringLiteral("Pattern 2 - Constant wavelength"));
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->childCount(), 3);
    EXPECT_EQ(node_data(second->child(1)).pattern, 2);
    EXPECT_EQ(node_data(second->child(1)).first_line, 38);
    QTreeWidgetItem* contributes = item(QStringLiteral("Contributes to"));
    ASSERT_NE(contributes, nullptr);
    EXPECT_EQ(node_data(contributes->child(1)).on, true);
    EXPECT_EQ(node_data(contributes->child(1)).pattern, 2);
    // The numbering gap opens the links group, which is shut by default.
    EXPECT_TRUE(item(QStringLiteral("Constrained parameters (3)"))->isExpanded());
    EXPECT_EQ(item(QStringLiteral("Constrained parameters (3)"))->child(0)->foreground(0).color(),
              theme::color(QStringLiteral("danger")).qcolor());
}

TEST_F(Tree, ABlockWithoutAPatternInATwoPatternFileStandsInAGroupOfItsOwn)
{
    QStringList lines = template_lines("joint_xray_neutron.qcf");
    lines[38] = QStringLiteral("!2Theta/TOF/E(Kev)   Background");
    show({doc(QStringLiteral("a"), lines)});
    QTreeWidgetItem* group = item(QStringLiteral("Background points (1)"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->parent(), root());
    EXPECT_EQ(root()->indexOfChild(group), root()->indexOfChild(item(QStringLiteral("Phases (1)"))) + 1);
    EXPECT_EQ(group->child(0)->text(0), node_data(group->child(0)).title) << "the section's own title";
    EXPECT_EQ(group->child(0)->childCount(), 0) << "no count and no warning";
    EXPECT_FALSE(node_data(group->child(0)).pattern.has_value());

    // A one-pattern file: a header naming pattern 2 is shown nowhere.
    show({doc(QStringLiteral("a"), ceo2({{14, "!2Theta/TOF/E(Kev)   Background  for Pattern#  2"}}))});
    EXPECT_EQ(item(QStringLiteral("Background points (4)")), nullptr);
    EXPECT_EQ(item(QStringLiteral("Pattern 1 - Constant wavelength"))->childCount(), 2);
}

TEST_F(Tree, AnEmptyTextAndATabThatIsNoControlFile)
{
    show({doc(QStringLiteral("a"), QStringList{QString()}), doc(QStringLiteral("b"), ceo2(), false)});
    EXPECT_EQ(dump(root()).toStdString(), "a.qcf\n  Experiments (1)\n    Pattern 1 - Not specified\n      Data file: (not set)\n");
    EXPECT_EQ(item(QStringLiteral("Data file: (not set)"))->foreground(0).color(), theme::color(QStringLiteral("danger")).qcolor());
    EXPECT_EQ(root(1)->childCount(), 0);
    EXPECT_TRUE(root(0)->font(0).bold());
    EXPECT_FALSE(root(1)->font(0).bold());
}

struct WarningCase {
    const char* name;
    QList<std::pair<int, const char*>> edits;
    QList<int> removed;
    const char* parent; // the node the warning stands under
    const char* warning;
    int line;           // where a click on it goes
};

class Warnings : public Tree, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(Warnings, DeclaredCountsThatDisagreeShowADangerRow)
{
    const WarningCase& c = GetParam();
    show({doc(QStringLiteral("a"), ceo2(c.edits, c.removed))});
    QTreeWidgetItem* parent = item(QString::fromLatin1(c.parent));
    ASSERT_NE(parent, nullptr) << dump(root()).toStdString();
    QTreeWidgetItem* warning = find_item(parent, QString::fromLatin1(c.warning));
    ASSERT_NE(warning, nullptr) << dump(root()).toStdString();
    EXPECT_EQ(warning->foreground(0).color(), theme::color(QStringLiteral("danger")).qcolor());
    EXPECT_EQ(node_data(warning).role, SECTION_ROLE);
    EXPECT_EQ(node_data(warning).line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Tree, Warnings,
    ::testing::Values(
        WarningCase{"NbaOnePoint", {{3, "   0   7   1   3   1   0   0   0   0   0   0   0   0   0   0   0   0   0   1"}}, {16, 17, 18},
                    "Background points (1)", "Nba says 3, but 1 point is written", 3},
        WarningCase{"NbaPoints", {{3, "   0   7   1   5   1   0   0   0   0   0   0   0   0   0   0   0   0   0   1"}}, {},
                    "Background points (4)", "Nba says 5, but 4 points are written", 3},
        WarningCase{"NexRegion", {{3, "   0   7   1   4   2   0   0   0   0   0   0   0   0   0   0   0   0   0   1"}}, {},
                    "Excluded regions (1)", "Nex says 2, but 1 region is written", 3},
        WarningCase{"NatAtoms", {{33, "   3   0   0 0.0 0.0 1.0   0   0   0   0   0       688.4600   0   7   0"}}, {},
                    "Phase 1 - CeO2", "Nat says 3, but 2 atoms are written", 33},
        WarningCase{"NatAtom", {{33, "   2   0   0 0.0 0.0 1.0   0   0   0   0   0       688.4600   0   7   0"}}, {40, 41},
                    "Phase 1 - CeO2", "Nat says 2, but 1 atom is written", 33},
        WarningCase{"ParameterNumbers", {{23, "     2    !Number of refined parameters"}}, {},
                    "Number of refined parameters (2)", "The file says 2, but 5 distinct parameter numbers are used", 23},
        WarningCase{"ParameterNumber",
                    {{39, "                  0.00     0.00     0.00     0.00     0.00"},
                     {41, "                  0.00     0.00     0.00     0.00     0.00"},
                     {45, "     0.00000     0.000     0.000     0.000     0.000     0.000"},
                     {48, "     0.000     0.000     0.000     0.000     0.000      0.000      0.000"}},
                    {}, "Number of refined parameters (5)", "The file says 5, but 1 distinct parameter number is used", 23},
        WarningCase{"Nli", {{6, "   0   0   1   0   1   0   4   0   2   3  10   0   0   0   0   0   1"}}, {},
                    "Linear restraints (0)", "NLI says 2, but 0 are written", 6},
        WarningCase{"Nre", {{3, "   0   7   1   4   1   0   0   0   0   0   0   0   0   1   0   0   0   0   1"}}, {},
                    "Box limits (0)", "Nre says 1, but 0 are written", 3}),
    [](const ::testing::TestParamInfo<WarningCase>& row) { return std::string(row.param.name); });

TEST_F(Tree, GreyedAndHiddenEntriesFollowTheJbt)
{
    struct Case {
        const char* jbt_row;
        QStringList hidden;
        bool atoms_greyed;
    };
    const Case cases[] = {
        {"   2   0   0 0.0 0.0 1.0   0   0   0   0   0       688.4600   0   7   0", {"phase.to_rietveld"}, false},
        {"   2   0   0 0.0 0.0 1.0   2   0   0   0   0       688.4600   0   7   0", {"phase.to_profile_matching"}, true},
        {"   2   0   0 0.0 0.0 1.0  -2   0   0   0   0       688.4600   0   7   0",
         {"phase.to_profile_matching", "phase.to_rietveld"}, true},
        {"   2   0   0 0.0 0.0 1.0   1   0   0   0   0       688.4600   0   7   0",
         {"phase.to_profile_matching", "phase.to_rietveld"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jbt_row);
        show({doc(QStringLiteral("a"), ceo2({{33, c.jbt_row}}))});
        const TreeNodeData phase = node_data(item(QStringLiteral("Phase 1 - CeO2")));
        EXPECT_EQ(phase.hidden, c.hidden);
        EXPECT_EQ(phase.is_disabled(QStringLiteral("phase.atoms")), c.atoms_greyed);
        EXPECT_FALSE(phase.is_disabled(QStringLiteral("phase.cell")));
    }
    // No Jbt row: no swatch, no tooltip, atoms and structure import greyed, both moves left out.
    show({doc(QStringLiteral("a"), ceo2({}, {32, 33}))});
    QTreeWidgetItem* phase = item(QStringLiteral("Phase 1 - CeO2"));
    ASSERT_NE(phase, nullptr);
    EXPECT_TRUE(phase->icon(0).isNull());
    EXPECT_TRUE(phase->toolTip(0).isEmpty());
    EXPECT_TRUE(node_data(phase).is_disabled(QStringLiteral("phase.atoms")));
    EXPECT_TRUE(node_data(phase).is_disabled(QStringLiteral("phase.include_structure")));
    EXPECT_EQ(node_data(phase).hidden->size(), 2);
}

TEST_F(Tree, APatternNodeGreysWhatItsInstrumentCannotDo)
{
    show({doc(QStringLiteral("a"), template_lines("joint_powder_single_crystal.qcf"))});
    const TreeNodeData crystal = node_data(item(QStringLiteral("Pattern 2 - Single crystal")));
    ASSERT_TRUE(crystal.disabled.has_value());
    const QStringList& greyed = *crystal.disabled;
    ASSERT_GE(greyed.size(), 4);
    EXPECT_EQ(greyed.mid(0, 4), (QStringList{"instrument.load_irf", "instrument.library", "instrument.save_irf",
                                             "experiment.commands"}));
    const TreeNodeData powder = node_data(item(QStringLiteral("Pattern 1 - Constant wavelength")));
    EXPECT_FALSE(powder.is_disabled(QStringLiteral("instrument.load_irf")));
    EXPECT_FALSE(powder.is_disabled(QStringLiteral("experiment.commands")));
}

// --- expansion memory -------------------------------------------------------------

TEST_F(Tree, TheCurrentRootOpensAndAHandOpenedRootStaysOpen)
{
    const QList<DocumentEntry> docs{doc(QStringLiteral("a"), ceo2()), doc(QStringLiteral("b"), ceo2())};
    show(docs, QStringLiteral("a"));
    EXPECT_TRUE(root(0)->isExpanded());
    EXPECT_FALSE(root(1)->isExpanded());
    show(docs, QStringLiteral("b"));
    EXPECT_FALSE(root(0)->isExpanded());
    EXPECT_TRUE(root(1)->isExpanded());

    root(0)->setExpanded(true); // by hand: pins it
    EXPECT_TRUE(tree->_manually_pinned.contains(QStringLiteral("a")));
    show(docs, QStringLiteral("b"));
    EXPECT_TRUE(root(0)->isExpanded());
    root(0)->setExpanded(false);
    EXPECT_FALSE(tree->_manually_pinned.contains(QStringLiteral("a")));
    root(0)->setExpanded(true);
    root(0)->setExpanded(false);
    show(docs, QStringLiteral("b"));
    EXPECT_FALSE(root(0)->isExpanded());
    EXPECT_TRUE(tree->_manually_pinned.isEmpty()) << "a rebuild's own opening pins nothing";
}

// Another tab made current changes the roots alone, as a rebuild would leave them: the new
// current one bold and open, the one before shut and plain; every other item is the very
// item it was, as open as it was, and no text is read again.
TEST_F(Tree, AnotherCurrentDocumentChangesOnlyTheRoots)
{
    const QList<DocumentEntry> docs{doc(QStringLiteral("a"), ceo2()), doc(QStringLiteral("b"), ceo2())};
    show(docs, QStringLiteral("a"));
    ASSERT_GT(root(0)->childCount(), 0);
    QTreeWidgetItem* inner = nullptr;
    for (int i = 0; i < root(0)->childCount() && !inner; ++i)
        if (root(0)->child(i)->childCount() > 0)
            inner = root(0)->child(i);
    ASSERT_NE(inner, nullptr);
    inner->setExpanded(!inner->isExpanded());
    const bool inner_open = inner->isExpanded();
    for (const char* current : {"b", "a", "b"}) {
        show(docs, QString::fromLatin1(current));
        const int now = current[0] == 'a' ? 0 : 1;
        EXPECT_EQ(tree->documents_read(), 0) << current;
        EXPECT_TRUE(root(now)->font(0).bold()) << current;
        EXPECT_FALSE(root(1 - now)->font(0).bold()) << current;
        EXPECT_TRUE(root(now)->isExpanded()) << current;
        EXPECT_FALSE(root(1 - now)->isExpanded()) << current;
        EXPECT_EQ(inner->parent(), root(0)) << current;
        EXPECT_EQ(inner->isExpanded(), inner_open) << current;
    }
    // A text changed meanwhile is read again with the switch.
    QList<DocumentEntry> edited = docs;
    edited[0].lines[0] = QStringLiteral("COMM changed");
    show(edited, QStringLiteral("a"));
    EXPECT_EQ(tree->documents_read(), 1);
    EXPECT_TRUE(root(0)->font(0).bold());
}

TEST_F(Tree, AWarningOpensEveryAncestorOfAFileThatIsNotCurrent)
{
    const QStringList broken = ceo2({{3, "   0   7   1   3   1   0   0   0   0   0   0   0   0   0   0   0   0   0   1"}});
    show({doc(QStringLiteral("a"), ceo2()), doc(QStringLiteral("b"), broken)}, QStringLiteral("a"));
    QTreeWidgetItem* warning = item(QStringLiteral("Nba says 3, but 4 points are written"), 1);
    ASSERT_NE(warning, nullptr);
    for (QTreeWidgetItem* up = warning->parent(); up; up = up->parent())
        EXPECT_TRUE(up->isExpanded()) << up->text(0).toStdString();
    // Shut by hand, it opens again at the next rebuild.
    root(1)->setExpanded(false);
    show({doc(QStringLiteral("a"), ceo2()), doc(QStringLiteral("b"), broken)}, QStringLiteral("a"));
    EXPECT_TRUE(root(1)->isExpanded());
}

// Files read side by side in one rebuild give each root what a rebuild of that file alone
// gives, in the order of the tabs; a second rebuild with one file changed reads that one only.
TEST_F(Tree, FilesReadTogetherShowWhatEachShowsAlone)
{
    const char* const names[] = {"xray_cw_rietveld.qcf", "joint_xray_neutron.qcf", "neutron_tof_rietveld.qcf",
                                 "single_crystal_xray.qcf", "joint_powder_single_crystal.qcf"};
    QList<DocumentEntry> docs;
    for (const char* name : names)
        docs << doc(QString::fromLatin1(name), template_lines(name));
    show(docs, std::nullopt);
    EXPECT_EQ(tree->documents_read(), int(docs.size()));
    ASSERT_EQ(tree->tree->topLevelItemCount(), int(docs.size()));
    const auto alone = [](const DocumentEntry& entry) {
        StructureTree own;
        own.rebuild({entry}, std::nullopt);
        return dump(own.tree->topLevelItem(0));
    };
    for (int i = 0; i < docs.size(); ++i)
        EXPECT_EQ(dump(root(i)), alone(docs[i])) << names[i];

    docs[2].lines[0] = QStringLiteral("COMM changed");
    show(docs, std::nullopt);
    EXPECT_EQ(tree->documents_read(), 1);
    EXPECT_EQ(dump(root(2)), alone(docs[2]));
}

TEST_F(Tree, OpenStatesAndTheCurrentItemSurviveAnEdit)
{
    show({doc(QStringLiteral("a"), ceo2())});
    EXPECT_FALSE(item(QStringLiteral("Constrained parameters (1)"))->isExpanded()) << "shut by default";
    item(QStringLiteral("Phase 1 - CeO2"))->setExpanded(false);
    item(QStringLiteral("Constrained parameters (1)"))->setExpanded(true);
    tree->tree->setCurrentItem(item(QStringLiteral("Pattern 1 profile parameters")));

    // An edit of a value: the text differs, the nodes keep their keys.
    show({doc(QStringLiteral("a"), ceo2({{38, "Ce     CE      0.00000  0.00000  0.00000  0.40000  0.02083   0   0   0    0"}}))});
    EXPECT_EQ(tree->documents_read(), 1);
    EXPECT_FALSE(item(QStringLiteral("Phase 1 - CeO2"))->isExpanded());
    EXPECT_TRUE(item(QStringLiteral("Constrained parameters (1)"))->isExpanded());
    ASSERT_NE(tree->tree->currentItem(), nullptr);
    EXPECT_EQ(tree->tree->currentItem()->text(0), QStringLiteral("Pattern 1 profile parameters"));

    // A new phase changes the group's count: the group and all below take their defaults.
    QStringList two = ceo2();
    two.append(ceo2().mid(27, 15));
    two[two.size() - 14] = QStringLiteral("!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1:     0.00");
    show({doc(QStringLiteral("a"), two)});
    ASSERT_NE(item(QStringLiteral("Phases (2)")), nullptr) << dump(root()).toStdString();
    EXPECT_TRUE(item(QStringLiteral("Phase 1 - CeO2"))->isExpanded());
}

TEST_F(Tree, AnUnchangedTextIsNotReadAgainAndATitleMarkReadsNothing)
{
    const QStringList lines = ceo2();
    show({doc(QStringLiteral("a"), lines), doc(QStringLiteral("b"), ceo2())});
    EXPECT_EQ(tree->documents_read(), 2);
    QStringList edited = lines;
    edited[0] = QStringLiteral("COMM changed");
    show({doc(QStringLiteral("a"), edited), doc(QStringLiteral("b"), ceo2())});
    EXPECT_EQ(tree->documents_read(), 1);
    EXPECT_EQ(dump(root(1)), dump(root(0)).replace(QStringLiteral("a.qcf"), QStringLiteral("b.qcf")));

    tree->set_document_title(QStringLiteral("b"), QStringLiteral("b.qcf*"));
    EXPECT_EQ(root(1)->text(0), QStringLiteral("b.qcf*"));
}

// Every item of `a` and `b` alike: texts, records, colours, icons, flags, tooltips, fonts.
void expect_same_items(QTreeWidgetItem* a, QTreeWidgetItem* b)
{
    const std::string where = a->text(0).toStdString();
    EXPECT_EQ(a->text(0), b->text(0));
    EXPECT_TRUE(node_data(a) == node_data(b)) << where;
    EXPECT_EQ(a->foreground(0), b->foreground(0)) << where;
    EXPECT_EQ(a->icon(0).isNull(), b->icon(0).isNull()) << where;
    if (!a->icon(0).isNull() && !b->icon(0).isNull()) {
        EXPECT_EQ(a->icon(0).pixmap(12, 12).toImage().pixel(6, 6), b->icon(0).pixmap(12, 12).toImage().pixel(6, 6)) << where;
    }
    EXPECT_EQ(a->flags(), b->flags()) << where;
    EXPECT_EQ(a->toolTip(0), b->toolTip(0)) << where;
    EXPECT_EQ(a->font(0).bold(), b->font(0).bold()) << where;
    ASSERT_EQ(a->childCount(), b->childCount()) << where;
    for (int i = 0; i < a->childCount(); ++i)
        expect_same_items(a->child(i), b->child(i));
}

// A file read anew in a rebuild keeps the tree where the user left it: scrolled as it was,
// with the same node current and the same nodes open.
TEST_F(Tree, AFileReadAnewKeepsTheScrollTheCurrentNodeAndWhatIsOpen)
{
    tree->resize(420, 220);
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    QList<DocumentEntry> docs;
    for (const char* key : {"a", "b", "c", "d", "e", "f"})
        docs << doc(QString::fromLatin1(key), ceo2());
    show(docs);
    QCoreApplication::processEvents();
    QScrollBar* bar = tree->tree->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QTreeWidgetItem* data_file = find_item(root(3), QStringLiteral("Data file: ceo2.dat"));
    ASSERT_NE(data_file, nullptr);
    tree->tree->setCurrentItem(data_file);
    find_item(root(2), QStringLiteral("Phases (1)"))->setExpanded(false);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    const QString before = dump(root(2)) + dump(root(3));

    for (const char* title : {"COMM edited", "COMM edited again"}) {
        docs[3].lines[0] = QString::fromLatin1(title);
        docs[2].lines[0] = QString::fromLatin1(title);
        show(docs);
        QCoreApplication::processEvents();
        SCOPED_TRACE(title);
        EXPECT_EQ(bar->value(), scrolled);
        ASSERT_NE(tree->tree->currentItem(), nullptr);
        EXPECT_EQ(tree->tree->currentItem()->text(0), QStringLiteral("Data file: ceo2.dat"));
        EXPECT_EQ(node_data(tree->tree->currentItem()).document, QStringLiteral("d"));
        EXPECT_FALSE(find_item(root(2), QStringLiteral("Phases (1)"))->isExpanded());
        EXPECT_EQ(dump(root(2)) + dump(root(3)), before);
    }
}

TEST_F(Tree, ATreeUpdatedInPlaceIsTheTreeMadeAfresh)
{
    QStringList two = ceo2();
    two.append(ceo2().mid(27, 15));
    two[two.size() - 14] = QStringLiteral("!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1:     0.00");
    const QStringList broken = ceo2({{3, "   0   7   1   3   1   0   0   0   0   0   0   0   0   0   0   0   0   0   1"},
                                     {33, "   3   0   0 0.0 0.0 1.0   0   0   0   0   0       688.4600   0   7   0"}},
                                    {16, 17, 18});
    const QStringList profile_matching = ceo2({{33, "   2   0   0 0.0 0.0 1.0   2   0   0   0   0       688.4600   0   7   0"}});
    // Many phases, named `name` and a number: renaming them all changes more items than a
    // root is updated in place for; renaming one changes a single item.
    const auto many = [](const QString& name, int renamed = -1) {
        QStringList lines = ceo2();
        for (int p = 2; p <= 80; ++p) {
            QStringList block = ceo2().mid(27, 15);
            block[1] = QStringLiteral("!  Data for PHASE number: %1  ==> Current R_Bragg for Pattern#  1:     0.00").arg(p, 3);
            block[3] = (p == renamed ? QStringLiteral("Renamed") : name) + QString::number(p);
            lines += block;
        }
        return lines;
    };
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    struct Step {
        const char* name;
        QList<DocumentEntry> docs;
        QString current;
    };
    const QList<Step> steps = {
        {"two files", {doc(a, ceo2()), doc(b, ceo2())}, a},
        {"a phase added", {doc(a, two), doc(b, ceo2())}, a},
        {"warnings and a phase removed", {doc(a, broken), doc(b, two)}, b},
        {"the tabs swapped", {doc(b, ceo2()), doc(a, profile_matching)}, b},
        {"no longer a control file, and a new tab", {doc(a, ceo2(), false), doc(c, two)}, c},
        {"a control file again, the others closed", {doc(a, two)}, a},
        {"an empty text", {doc(a, QStringList{QString()})}, a},
        {"the first text again", {doc(a, ceo2()), doc(b, broken)}, a},
        {"many phases added", {doc(a, many(QStringLiteral("Ph"))), doc(b, broken)}, a},
        {"all of them renamed", {doc(a, many(QStringLiteral("Qx"))), doc(b, broken)}, a},
        {"one of them renamed", {doc(a, many(QStringLiteral("Qx"), 40)), doc(b, broken)}, a},
        {"most of them gone", {doc(a, two), doc(b, broken)}, a},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        show(step.docs, step.current);
        StructureTree fresh;
        fresh.rebuild(step.docs, step.current);
        ASSERT_EQ(tree->tree->topLevelItemCount(), fresh.tree->topLevelItemCount());
        for (int i = 0; i < fresh.tree->topLevelItemCount(); ++i)
            expect_same_items(root(i), fresh.tree->topLevelItem(i));
    }
}

// The tree as a person sees it open and shut, one item a line: "+" open, "-" shut, nothing
// for an item without children (it has no arrow to open it by, whatever its flag says).
QString open_dump(QTreeWidgetItem* item, int depth = 0)
{
    const QString mark = item->childCount() == 0 ? QStringLiteral("  ")
                         : item->isExpanded()    ? QStringLiteral("+ ")
                                                 : QStringLiteral("- ");
    QString out = QString(depth * 2, QLatin1Char(' ')) + mark + item->text(0) + QLatin1Char('\n');
    for (int i = 0; i < item->childCount(); ++i)
        out += open_dump(item->child(i), depth + 1);
    return out;
}

// Edits in a file of many phases, each read the way the editor reads them (nodes that did not
// change share their storage with the last reading), shown by one tree that keeps its items
// and by one that makes them all anew each time: both show the same items open and shut, the
// nodes shut or opened by hand as they were left, and the same node current.
TEST_F(Tree, AFewChangedNodesAreShownAsATreeMadeAfreshWouldShowThem)
{
    const auto many = [](int renamed = -1, int nat_off = -1) {
        QStringList lines = ceo2();
        for (int p = 2; p <= 60; ++p) {
            QStringList block = ceo2().mid(27, 15);
            block[1] = QStringLiteral("!  Data for PHASE number: %1  ==> Current R_Bragg for Pattern#  1:     0.00").arg(p, 3);
            block[3] = (p == renamed ? QStringLiteral("Renamed") : QStringLiteral("Ph")) + QString::number(p);
            if (p == nat_off)
                block[6] = QStringLiteral("   3   0   0 0.0 0.0 1.0   0   0   0   0   0       688.4600   0   7   0");
            lines += block;
        }
        return lines;
    };
    struct Step {
        const char* name;
        QStringList lines;
    };
    const QList<Step> steps = {
        {"the file", many()},
        {"one phase renamed", many(40)},
        {"another renamed", many(41)},
        {"a count warning comes", many(41, 40)},
        {"the phase renamed with the warning", many(40, 40)},
        {"the warning goes", many(40)},
        {"a comment typed", [&] { QStringList l = many(40); l[0] = QStringLiteral("COMM typed"); return l; }()},
        {"the file as it was", many()},
    };
    StructureTree afresh;
    std::optional<QList<tree_nodes::NodePlan>> last;
    bool hand_shut = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const DocumentEntry entry = read_as_the_editor_does(QStringLiteral("a"), step.lines, last);
        const QList<DocumentEntry> docs{entry, doc(QStringLiteral("b"), ceo2())};
        show(docs, QStringLiteral("a"));
        afresh._note_items_moved();
        afresh.rebuild(docs, QStringLiteral("a"));
        ASSERT_EQ(tree->tree->topLevelItemCount(), afresh.tree->topLevelItemCount());
        for (int i = 0; i < afresh.tree->topLevelItemCount(); ++i) {
            expect_same_items(root(i), afresh.tree->topLevelItem(i));
            EXPECT_EQ(open_dump(root(i)), open_dump(afresh.tree->topLevelItem(i))) << i;
        }
        // The first phase, shut by hand after the first step, stays shut through every edit
        // that does not warn about it.
        if (hand_shut) {
            QTreeWidgetItem* first = find_item(root(0), QStringLiteral("Phases (60)"))->child(0);
            EXPECT_FALSE(first->isExpanded());
        }
        ASSERT_EQ(tree->tree->currentItem() != nullptr, afresh.tree->currentItem() != nullptr);
        if (tree->tree->currentItem()) {
            EXPECT_TRUE(node_data(tree->tree->currentItem()) == node_data(afresh.tree->currentItem()));
            EXPECT_EQ(tree->tree->currentItem()->text(0), afresh.tree->currentItem()->text(0));
        }
        // What the user does between two edits, in both trees alike.
        for (QTreeWidget* view : {static_cast<QTreeWidget*>(tree->tree), static_cast<QTreeWidget*>(afresh.tree)}) {
            QTreeWidgetItem* phases = find_item(view->topLevelItem(0), QStringLiteral("Phases (60)"));
            ASSERT_NE(phases, nullptr);
            QTreeWidgetItem* phase = phases->child(39);
            phase->setExpanded(!phase->isExpanded());
            phases->child(41)->setExpanded(false);
            ASSERT_GT(phases->child(0)->childCount(), 0);
            phases->child(0)->setExpanded(false);
            QTreeWidgetItem* links = nullptr;
            for (int i = 0; i < view->topLevelItem(0)->childCount(); ++i)
                if (node_data(view->topLevelItem(0)->child(i)).kind == QStringLiteral("links"))
                    links = view->topLevelItem(0)->child(i);
            ASSERT_NE(links, nullptr);
            links->setExpanded(!links->isExpanded());
            view->setCurrentItem(phases->child(39)->childCount() > 0 ? phases->child(39)->child(0) : phases->child(39));
        }
        hand_shut = true;
    }
}

// Nodes read anew share the storage of the nodes read before wherever they read the same,
// and stay equal to what was read.
TEST(TreeNodes, NodesThatReadTheSameShareTheStorageOfTheOnesBefore)
{
    const QStringList base = template_lines("xray_cw_rietveld.qcf");
    const auto read = [](const QStringList& lines) {
        return tree_nodes::build_document(QString(), lines, core::structure::find_sections(lines));
    };
    struct Case {
        const char* name;
        int line;
        const char* text;
        bool equal;
    };
    const QList<Case> cases = {
        {"a comment", 0, "COMM edited", true},
        {"a phase renamed", 30, "Ceria", false},
        {"a Nat that disagrees", 33, "   3   0   0 0.0 0.0 1.0   0   0   0   0   0       688.4600   0   7   0", false},
    };
    const QList<tree_nodes::NodePlan> before = read(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines = base;
        lines[c.line] = QString::fromLatin1(c.text);
        const QList<tree_nodes::NodePlan> alone = read(lines);
        QList<tree_nodes::NodePlan> shared = alone;
        shared.detach();
        EXPECT_EQ(tree_nodes::share_unchanged(shared, before), c.equal);
        EXPECT_EQ(shared, alone);
        EXPECT_EQ(shared == before, c.equal);
        // Every top-level node that reads as before holds the very children it held before.
        ASSERT_EQ(shared.size(), before.size());
        for (qsizetype i = 0; i < shared.size(); ++i) {
            if (shared[i] == before[i] && !before[i].children.isEmpty()) {
                EXPECT_EQ(shared[i].children.constData(), before[i].children.constData()) << shared[i].text.toStdString();
            }
        }
    }
}

namespace {

// A multi-pattern file of `banks` constant-wavelength banks and one phase, each bank with its
// rows, its instrument line, its background points, its excluded region and its profile block,
// the way a run of many detector banks is written.
QStringList many_banks(int banks)
{
    QStringList out{QStringLiteral("COMM many banks"),
                    QStringLiteral("NPATT %1 ").arg(banks) + QStringLiteral(" 1").repeated(banks),
                    QStringLiteral("W_PAT") + QStringLiteral(" 1.0").repeated(banks),
                    QStringLiteral("!Nph Dum Ias Nre Cry Opt Aut"), QStringLiteral("   1   0   0   0   0   0   1"),
                    QStringLiteral("!Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Anm Int")};
    for (int p = 1; p <= banks; ++p)
        out << QStringLiteral("   0   7   2   1   0   0   0   0 %1   0   0   0   0   0  !-> Patt#: %2").arg(p % 3 == 0 ? 1 : 0, 3).arg(p);
    out << QStringLiteral("!") << QStringLiteral("!File names of data(patterns) files");
    for (int p = 1; p <= banks; ++p)
        out << QStringLiteral("bank_%1.dat").arg(p);
    out << QStringLiteral("!") << QStringLiteral("!Mat Qcf NLI Rpa Sym Sho") << QStringLiteral("   0   1   0   0   0   0")
        << QStringLiteral("!Ipr Ppl Ioc Ls1 Ls2 Ls3 Prf Ins Hkl Fou Ana");
    for (int p = 1; p <= banks; ++p)
        out << QStringLiteral("   0   0   1   0   4   0   3  10   0   0   1  !-> Patt#: %1").arg(p);
    for (int p = 1; p <= banks; ++p)
        out << QStringLiteral("! Lambda1  Lambda2    Ratio    Bkpos    Wdt    Cthm     muR   AsyLim   Rpolarz  2nd-muR -> Patt# %1").arg(p)
            << QStringLiteral(" 1.540560 1.544390  0.50000   40.000  8.0000  0.7998  0.0000   40.00    0.0000  0.0000");
    out << QStringLiteral("!NCY Eps R_at R_an R_pr R_gl") << QStringLiteral("   15  0.10  1.00  1.00  1.00  1.00");
    for (int p = 1; p <= banks; ++p)
        out << QStringLiteral("!     Thmin       Step       Thmax    PSD    Sent0  -> Patt#: %1").arg(p)
            << QStringLiteral("    10.0000     0.0200   120.0000     0.0000     0.0000");
    for (int p = 1; p <= banks; ++p)
        out << QStringLiteral("!2Theta/TOF/E(Kev)   Background  for Pattern#%1").arg(p, 3)
            << QStringLiteral("    10.0000    100.0000      0.00") << QStringLiteral("   120.0000    100.0000      0.00")
            << QStringLiteral("!  Excluded regions (LowT  HighT) for Pattern#%1").arg(p, 3)
            << QStringLiteral("      0.00      5.00");
    out << QStringLiteral("   0    !Number of refined parameters")
        << QStringLiteral("!-------------------------------------------------------------------------------")
        << QStringLiteral("!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     2.00")
        << QStringLiteral("!-------------------------------------------------------------------------------")
        << QStringLiteral("Phase_1") << QStringLiteral("!")
        << QStringLiteral("!Nat Dis Ang Jbt Isy Str Furth        ATZ    Nvk Npr More")
        << QStringLiteral("   1   0   0   0   0   0   0    1234.5670   0   7   0")
        << QStringLiteral("!Contributions (0/1) of this phase to the %1 patterns").arg(banks)
        << QStringLiteral("  1").repeated(banks) << QStringLiteral("!")
        << QStringLiteral("P 21/c                   <--Space group symbol")
        << QStringLiteral("!Atom   Typ       X        Y        Z     Biso       Occ     In Fin N_t Spc /Codes")
        << QStringLiteral("O1     O    0.10000  0.20000  0.30000  0.50000  1.00000   0   0   0    0")
        << QStringLiteral("                     0.00     0.00     0.00     0.00      0.00");
    for (int p = 1; p <= banks; ++p)
        out << QStringLiteral("!-------> Profile Parameters for Pattern # %1").arg(p)
            << QStringLiteral("!  Scale        Shape1      Bov      Str1      Str2      Str3   Strain-Model")
            << QStringLiteral("  0.1000E-02   0.50000   0.00000   0.00000   0.00000   0.00000       0")
            << QStringLiteral("     0.00     0.000     0.000     0.000     0.000     0.000")
            << QStringLiteral("!       U         V          W           X          Y        GauSiz   LorSiz Size-Model")
            << QStringLiteral("   0.010000  -0.010000   0.010000   0.000000   0.050000   0.000000   0.000000    0")
            << QStringLiteral("      0.000      0.000      0.000      0.000      0.000      0.000      0.000")
            << QStringLiteral("!     a          b         c        alpha      beta       gamma      #Cell Info")
            << QStringLiteral("   5.000000   6.000000   7.000000  90.000000  95.000000  90.000000")
            << QStringLiteral("    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000");
    out << QStringLiteral("!  2Th1/TOF1    2Th2/TOF2  Pattern to plot") << QStringLiteral("     10.000     120.000       1");
    return out;
}

// The greyed keys of each pattern node, by pattern number.
QList<QStringList> greyed_patterns(const QStringList& lines)
{
    QList<QStringList> out;
    const QList<tree_nodes::NodePlan> nodes =
        tree_nodes::build_document(QString(), lines, core::structure::find_sections(lines));
    for (const tree_nodes::NodePlan& pattern : nodes.value(0).children)
        out << pattern.data.disabled.value_or(QStringList{});
    return out;
}

} // namespace

// Each pattern node of a file greys what the tests of that pattern alone grey, though the
// tree reads what they need once for all the file's patterns.
TEST(TreeNodes, EveryPatternGreysWhatItsOwnTestsGrey)
{
    const struct {
        const char* name;
        QStringList lines;
    } files[] = {
        {"joint powder and single crystal", template_lines("joint_powder_single_crystal.qcf")},
        {"joint x-ray and neutron", template_lines("joint_xray_neutron.qcf")},
        {"three patterns", fixture_lines(QStringLiteral(EDIT_ORVEL_TESTDATA "/multipattern/multi_three.qcf"))},
        {"single crystal pattern", fixture_lines(QStringLiteral(EDIT_ORVEL_TESTDATA "/multipattern/multi_sc.qcf"))},
        {"seven banks, some with a resolution file", many_banks(7)},
        {"one pattern", template_lines("xray_cw_rietveld.qcf")},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.lines.isEmpty());
        const QList<core::patterns::Pattern> patterns = core::patterns::find_patterns(f.lines);
        const QList<QStringList> greyed = greyed_patterns(f.lines);
        ASSERT_EQ(greyed.size(), patterns.size());
        for (const core::patterns::Pattern& p : patterns) {
            SCOPED_TRACE(p.number);
            EXPECT_EQ(greyed[p.number - 1], tree_nodes::disabled_instrument_actions(p.instrument_type, f.lines, p.number));
        }
    }
    // A bank with a resolution file in force cannot save its parameters to the library again.
    const QList<QStringList> banks = greyed_patterns(many_banks(7));
    EXPECT_TRUE(banks[2].contains(QStringLiteral("instrument.save_irf")));
    EXPECT_FALSE(banks[1].contains(QStringLiteral("instrument.save_irf")));
}

// A file of two thousand banks is read for the tree in about the time its lines take, not in
// the square of its banks: the reading of one bank's capabilities must not re-read them all.
TEST(TreeNodes, AFileOfThousandsOfBanksIsReadInTimeProportionalToIt)
{
    const QStringList lines = many_banks(2000);
    thread_clock::ThreadClock clock;
    const QList<QStringList> greyed = greyed_patterns(lines);
    const qint64 ms = clock.elapsed();
    ASSERT_EQ(greyed.size(), 2000);
    // Generous for a loaded machine and a debug build: read once per bank, it took half a minute.
    EXPECT_LT(ms, 15000);
    EXPECT_EQ(greyed.last(), tree_nodes::disabled_instrument_actions(QStringLiteral("CW"), lines, 2000));
}

// The first item below `item` whose text holds `part`, or none.
QTreeWidgetItem* find_holding(QTreeWidgetItem* item, const QString& part)
{
    if (item->text(0).contains(part))
        return item;
    for (int i = 0; i < item->childCount(); ++i)
        if (QTreeWidgetItem* found = find_holding(item->child(i), part))
            return found;
    return nullptr;
}

// Nodes that come or go in the middle of a list (a phase taken out, a tie undone), read as the
// editor reads them, walk and all: the tree that keeps its items shows what one made afresh
// shows, open and shut alike, and the tied entries after an entry that went keep their items.
TEST_F(Tree, NodesThatComeAndGoInTheMiddleOfAListShowAsATreeMadeAfresh)
{
    // Phases 2 to 30, each with its Ce Biso tied to the first phase's; `gone` leaves one out,
    // `untied` gives that phase's Biso the next free parameter number.
    const auto many = [](int gone = -1, int untied = -1) {
        QStringList lines = ceo2();
        for (int p = 2; p <= 30; ++p) {
            if (p == gone)
                continue;
            QStringList block = ceo2().mid(27, 15);
            block[1] = QStringLiteral("!  Data for PHASE number: %1  ==> Current R_Bragg for Pattern#  1:     0.00").arg(p, 3);
            block[3] = QStringLiteral("Ph") + QString::number(p);
            if (p == untied)
                block[12].replace(QStringLiteral("31.00"), QStringLiteral("61.00"));
            lines += block;
        }
        return lines;
    };
    struct Step {
        const char* name;
        QStringList lines;
        bool keeps_tied_entry; // whether the tied entry of phase 25 keeps its item
    };
    const QList<Step> steps = {
        {"the file", many(), false},
        {"a tie undone in the middle", many(-1, 15), true},
        {"tied again", many(), true},
        {"a phase taken out of the middle", many(12), false},
        {"put back", many(), false},
        {"the last phase taken out", many(30), true},
    };
    StructureTree afresh;
    std::optional<QList<tree_nodes::NodePlan>> last;
    QTreeWidgetItem* entry_before = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        DocumentEntry entry = read_as_the_editor_does(QStringLiteral("a"), step.lines, last);
        entry.walk = tree_walk::walk_of(QStringLiteral("a"), *entry.nodes);
        show({entry}, QStringLiteral("a"));
        afresh._note_items_moved();
        afresh.rebuild({entry}, QStringLiteral("a"));
        ASSERT_EQ(tree->tree->topLevelItemCount(), 1);
        expect_same_items(root(), afresh.tree->topLevelItem(0));
        EXPECT_EQ(open_dump(root()), open_dump(afresh.tree->topLevelItem(0)));
        QTreeWidgetItem* tied = find_holding(root(), QStringLiteral(" - Ph25 / Biso (Ce)"));
        ASSERT_NE(tied, nullptr);
        if (step.keeps_tied_entry) {
            EXPECT_EQ(tied, entry_before);
        }
        // Opened by hand in both trees alike.
        for (QTreeWidget* view : {static_cast<QTreeWidget*>(tree->tree), static_cast<QTreeWidget*>(afresh.tree)}) {
            QTreeWidgetItem* phases = find_holding(view->topLevelItem(0), QStringLiteral("Phases ("));
            find_holding(phases, QStringLiteral("Phase 20 - "))->setExpanded(true);
        }
        entry_before = tied;
    }
}

// A document whose nodes are still being read elsewhere keeps the items it shows, open and
// shut as they were, and one not shown before shows its root alone; once the nodes come, both
// show what a tree made afresh shows.
TEST_F(Tree, ADocumentWhoseNodesAreStillReadKeepsWhatItShows)
{
    show({doc(QStringLiteral("a"), ceo2())});
    QTreeWidgetItem* phases = item(QStringLiteral("Phases (1)"));
    ASSERT_NE(phases, nullptr);
    phases->setExpanded(false);
    const QString before = dump(root());

    QStringList renamed = ceo2({{30, "Renamed"}});
    DocumentEntry waiting = doc(QStringLiteral("a"), renamed);
    waiting.pending = true;
    DocumentEntry newcomer = doc(QStringLiteral("b"), ceo2());
    newcomer.pending = true;
    show({waiting, newcomer});
    EXPECT_EQ(dump(root(0)), before);
    EXPECT_EQ(item(QStringLiteral("Phases (1)")), phases);
    EXPECT_FALSE(phases->isExpanded());
    EXPECT_EQ(dump(root(1)), QStringLiteral("b.qcf\n"));
    EXPECT_EQ(tree->documents_read(), 0);

    std::optional<QList<tree_nodes::NodePlan>> none;
    const QList<DocumentEntry> read{read_as_the_editor_does(QStringLiteral("a"), renamed, none),
                                    read_as_the_editor_does(QStringLiteral("b"), ceo2(), none)};
    show(read);
    StructureTree fresh;
    fresh.rebuild(read, QStringLiteral("a"));
    for (int i = 0; i < 2; ++i)
        expect_same_items(root(i), fresh.tree->topLevelItem(i));
    EXPECT_FALSE(item(QStringLiteral("Phases (1)"))->isExpanded());
    EXPECT_NE(find_item(root(), QStringLiteral("Phase 1 - Renamed")), nullptr);
}

// The CeO2 template with the phase named `name`, padded with comment lines to more lines
// than the tree reads on the spot.
QStringList long_ceo2(const char* name)
{
    QStringList lines = ceo2({{30, name}});
    for (qsizetype i = 0; lines.size() <= StructureTree::READ_HERE_LINES; ++i)
        lines << QStringLiteral("! note %1").arg(i);
    return lines;
}

// A text of many lines is read on the pool: its document keeps what it shows meanwhile (a
// document not shown before shows its root alone), and once its nodes are in it shows what a
// tree made afresh from nodes read here shows, open and shut as it was.
TEST_F(Tree, ALongTextIsReadOnThePoolAndShownWhenItsNodesAreIn)
{
    QSignalSpy shown(tree.get(), &StructureTree::read_elsewhere_shown);
    const QStringList first = long_ceo2("CeO2");
    show({doc(QStringLiteral("a"), first)});
    EXPECT_TRUE(tree->reading_elsewhere());
    EXPECT_EQ(dump(root()), QStringLiteral("a.qcf\n"));
    EXPECT_EQ(tree->documents_read(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->reading_elsewhere(); }, 10000));
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(tree->documents_read(), 1);
    EXPECT_EQ(dump(root()).toStdString(), CEO2_TREE);

    QTreeWidgetItem* phases = item(QStringLiteral("Phases (1)"));
    ASSERT_NE(phases, nullptr);
    phases->setExpanded(false);
    const QString before = dump(root());
    const QStringList renamed = long_ceo2("Renamed");
    show({doc(QStringLiteral("a"), renamed), doc(QStringLiteral("b"), ceo2())});
    // The short text beside it is read here as ever.
    EXPECT_EQ(dump(root(0)), before);
    EXPECT_EQ(item(QStringLiteral("Phases (1)")), phases);
    EXPECT_NE(find_item(root(1), QStringLiteral("Phase 1 - CeO2")), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->reading_elsewhere(); }, 10000));

    std::optional<QList<tree_nodes::NodePlan>> none;
    const QList<DocumentEntry> read{read_as_the_editor_does(QStringLiteral("a"), renamed, none),
                                    read_as_the_editor_does(QStringLiteral("b"), ceo2(), none)};
    StructureTree fresh;
    fresh.rebuild(read, QStringLiteral("a"));
    for (int i = 0; i < 2; ++i)
        expect_same_items(root(i), fresh.tree->topLevelItem(i));
    EXPECT_EQ(item(QStringLiteral("Phases (1)")), phases);
    EXPECT_FALSE(phases->isExpanded());
    EXPECT_NE(find_item(root(), QStringLiteral("Phase 1 - Renamed")), nullptr);
}

// A text that changes again before its nodes are in is never shown with the nodes of the text
// before; the same text given again while it is read is read once.
TEST_F(Tree, ALongTextChangedWhileItIsReadShowsOnlyItsLastText)
{
    QSignalSpy shown(tree.get(), &StructureTree::read_elsewhere_shown);
    show({doc(QStringLiteral("a"), long_ceo2("First"))});
    const QStringList last = long_ceo2("Last");
    show({doc(QStringLiteral("a"), last)});
    show({doc(QStringLiteral("a"), last)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->reading_elsewhere(); }, 10000));
    QTest::qWait(20);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(tree->documents_read(), 1);
    EXPECT_NE(find_item(root(), QStringLiteral("Phase 1 - Last")), nullptr);
    EXPECT_EQ(find_item(root(), QStringLiteral("Phase 1 - First")), nullptr);

    // A title changed while the text is read (the file saved, say) is the one it is shown under.
    show({doc(QStringLiteral("a"), long_ceo2("Saved"))});
    tree->set_document_title(QStringLiteral("a"), QStringLiteral("a.qcf saved"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->reading_elsewhere(); }, 10000));
    EXPECT_NE(find_item(root(), QStringLiteral("Phase 1 - Saved")), nullptr);
    EXPECT_EQ(root()->text(0), QStringLiteral("a.qcf saved"));
    shown.clear();

    // Nodes handed in while a reading is under way are shown at once; the reading is let go.
    const QStringList handed_text = long_ceo2("Handed");
    show({doc(QStringLiteral("a"), handed_text)});
    std::optional<QList<tree_nodes::NodePlan>> none;
    show({read_as_the_editor_does(QStringLiteral("a"), handed_text, none)});
    EXPECT_NE(find_item(root(), QStringLiteral("Phase 1 - Handed")), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->reading_elsewhere(); }, 10000));
    QTest::qWait(20);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_NE(find_item(root(), QStringLiteral("Phase 1 - Handed")), nullptr);
}

TEST_F(Tree, NodesHandedWithTheTextAreShownAsTheyAreWithTheDocumentsKey)
{
    // What the editor's re-analysis read off the interface thread: no key in the records.
    const QStringList lines = ceo2();
    DocumentEntry handed = doc(QStringLiteral("a"), lines);
    handed.nodes = tree_nodes::build_document(QString(), lines, core::structure::find_sections(lines));
    show({handed});
    EXPECT_EQ(dump(root()).toStdString(), CEO2_TREE);
    EXPECT_EQ(node_data(item(QStringLiteral("Phase 1 - CeO2"))).document, QStringLiteral("a"));
    EXPECT_EQ(tree->documents_read(), 1);

    // The tree reads nothing itself: a plan handed is what it shows.
    QStringList edited = lines;
    edited[0] = QStringLiteral("COMM edited");
    DocumentEntry planned = doc(QStringLiteral("a"), edited);
    tree_nodes::NodePlan only;
    only.data = TreeNodeData::of(GROUP_ROLE, QString(), QStringLiteral("phase"));
    only.text = QStringLiteral("Phases (9)");
    planned.nodes = QList<tree_nodes::NodePlan>{only};
    show({planned});
    EXPECT_EQ(dump(root()).toStdString(), "a.qcf\n  Phases (9)\n");
    EXPECT_EQ(node_data(root()->child(0)).document, QStringLiteral("a"));
}

// --- clicks and menus ---------------------------------------------------------------

class ShownTree : public Tree {
protected:
    void SetUp() override
    {
        Tree::SetUp();
        tree->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    }
    QPoint centre(QTreeWidgetItem* item) const { return tree->tree->visualItemRect(item).center(); }
    void click(QTreeWidgetItem* item) const
    {
        QTest::mouseClick(tree->tree->viewport(), Qt::LeftButton, Qt::NoModifier, centre(item));
    }
    QStringList titles(QTreeWidgetItem* item) const
    {
        std::unique_ptr<QMenu> menu(tree->build_menu(item, nullptr));
        QStringList out;
        if (!menu)
            return out;
        for (QAction* action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("----") : action->text());
        return out;
    }
};

TEST_F(ShownTree, AClickJumpsToALineOrBringsTheFileForward)
{
    show({doc(QStringLiteral("a"), ceo2())});
    QSignalSpy lines(tree.get(), &StructureTree::line_selected);
    QSignalSpy documents(tree.get(), &StructureTree::document_activated);

    click(item(QStringLiteral("Phase 1 - CeO2")));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], (QVariantList{QStringLiteral("a"), 28}));
    click(item(QStringLiteral("Pattern 1 - Constant wavelength")));
    EXPECT_EQ(lines.last(), (QVariantList{QStringLiteral("a"), 8}));

    click(item(QStringLiteral("Data file: ceo2.dat")));
    click(item(QStringLiteral("Phases (1)")));
    click(root());
    EXPECT_EQ(documents.size(), 3);
    EXPECT_EQ(lines.size(), 2);
    EXPECT_EQ(documents.last(), QVariantList{QStringLiteral("a")});
}

// A double-click on a single crystal's node asks for its scale and extinction; on a node
// without such an action it asks for nothing.
TEST_F(ShownTree, ADoubleClickOnACrystalNodeAsksForItsProfileDialog)
{
    const QStringList lines = core::text::split_lines(QString::fromUtf8(
        test_support::read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/multipattern/multi_sc.qcf"))));
    show({doc(QStringLiteral("a"), lines)});
    QSignalSpy actions(tree.get(), &StructureTree::action_requested);
    QTreeWidgetItem* crystal = item(QStringLiteral("Pattern 2 crystal parameters"));
    ASSERT_NE(crystal, nullptr) << dump(root()).toStdString();
    EXPECT_EQ(titles(crystal), (QStringList{"Show only this", "----", "Edit scale and extinction..."}));
    tree->tree->scrollToItem(crystal);
    QApplication::processEvents();
    ASSERT_TRUE(tree->tree->viewport()->rect().contains(centre(crystal)));
    QTest::mouseClick(tree->tree->viewport(), Qt::LeftButton, Qt::NoModifier, centre(crystal));
    QTest::mouseDClick(tree->tree->viewport(), Qt::LeftButton, Qt::NoModifier, centre(crystal));
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0][0].toString(), QStringLiteral("profile.edit"));
    const TreeNodeData node = actions[0][1].value<TreeNodeData>();
    EXPECT_EQ(node.pattern, 2);
    EXPECT_EQ(node.phase, 1);

    QTreeWidgetItem* phase = item(QStringLiteral("Phase 1 - NaCl"));
    ASSERT_NE(phase, nullptr);
    QTest::mouseClick(tree->tree->viewport(), Qt::LeftButton, Qt::NoModifier, centre(phase));
    QTest::mouseDClick(tree->tree->viewport(), Qt::LeftButton, Qt::NoModifier, centre(phase));
    EXPECT_EQ(actions.size(), 1);
}

// A keystroke's rebuild changes what it changes where it stands: a comment typed paints
// nothing of the tree again, a phase's name typed paints its row, not the whole view.
TEST_F(ShownTree, ARebuildPaintsOnlyTheRowsItChanged)
{
    QWidget* view = tree->tree->viewport();
    show({doc(QStringLiteral("a"), ceo2())});
    ASSERT_TRUE(test_support::wait_for_paints_done(view));
    test_support::PaintWatch watch(view);

    show({doc(QStringLiteral("a"), ceo2({{0, "COMM CeO2 - typed in a comment"}}))});
    QTest::qWait(50);
    EXPECT_EQ(watch.paints, 0);

    show({doc(QStringLiteral("a"), ceo2({{0, "COMM CeO2 - typed in a comment"}, {30, "CeO2x"}}))});
    ASSERT_NE(item(QStringLiteral("Phase 1 - CeO2x")), nullptr) << dump(root()).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.paints > 0; }, 5000));
    const QRect row = tree->tree->visualItemRect(item(QStringLiteral("Phase 1 - CeO2x")));
    EXPECT_TRUE(watch.painted.boundingRect().contains(row)) << watch.painted.boundingRect().height();
    EXPECT_LT(watch.painted.boundingRect().height(), view->height() / 2);
}

namespace {

// Plans as indented text, as `dump` shows items.
QString plan_dump(const QList<tree_nodes::NodePlan>& plans, int depth)
{
    QString out;
    for (const tree_nodes::NodePlan& plan : plans)
        out += QString(depth * 2, QLatin1Char(' ')) + plan.text + QLatin1Char('\n') + plan_dump(plan.children, depth + 1);
    return out;
}

void open_all(QTreeWidgetItem* item)
{
    item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i)
        open_all(item->child(i));
}

// many_banks with the codes of every bank's a, b and c set to `codes`.
QStringList banks_with_cell_codes(int banks, const char* codes)
{
    QStringList lines = many_banks(banks);
    for (qsizetype i = 0; i + 2 < lines.size(); ++i)
        if (lines[i].contains(QLatin1String("#Cell Info")))
            lines[i + 2] = QStringLiteral("   %1    0.00000    0.00000    0.00000").arg(QLatin1String(codes));
    return lines;
}

} // namespace

// A shut group of hundreds of tied parameters has its items made when it first opens, by
// key or by hand: then it shows what the plans hold, its leaves click through to their lines,
// and what was open and current inside it comes back when every item is made anew.
TEST_F(ShownTree, AShutGroupOfManyTiedParametersMakesItsItemsWhenFirstOpened)
{
    const QStringList lines = banks_with_cell_codes(100, "11.00000   11.00000   11.00000"); // a, b and c to parameter 1
    const QList<tree_nodes::NodePlan> plans =
        tree_nodes::build_document(QString(), lines, core::structure::find_sections(lines));
    show({doc(QStringLiteral("a"), lines)});

    QTreeWidgetItem* links = item(QStringLiteral("Constrained parameters (1)"));
    ASSERT_NE(links, nullptr);
    EXPECT_FALSE(links->isExpanded());
    EXPECT_EQ(links->childCount(), 0);
    EXPECT_TRUE(children_to_come(links));
    EXPECT_FALSE(children_to_come(item(QStringLiteral("Phases (1)")))) << "a few nodes are made at once";

    tree->tree->setFocus();
    tree->tree->setCurrentItem(links);
    QTest::keyClick(tree->tree, Qt::Key_Right);
    EXPECT_TRUE(links->isExpanded());
    ASSERT_EQ(links->childCount(), 1);
    QTreeWidgetItem* group = links->child(0);
    EXPECT_EQ(group->text(0), QStringLiteral("Parameter 1 - 300 tied together"));
    EXPECT_TRUE(children_to_come(group)) << "300 leaves wait for their own group to open";
    group->setExpanded(true);
    ASSERT_EQ(group->childCount(), 300);

    open_all(root());
    EXPECT_EQ(dump(root()), QStringLiteral("a.qcf\n") + plan_dump(plans, 1));

    QTreeWidgetItem* leaf = group->child(299);
    EXPECT_EQ(node_data(leaf).document, QStringLiteral("a"));
    QSignalSpy clicked(tree.get(), &StructureTree::line_selected);
    tree->tree->scrollToItem(leaf);
    click(leaf);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0], (QVariantList{QStringLiteral("a"), node_data(leaf).line.value()}));

    // Every item made anew (a change of theme): the top group shut by hand stays shut, and the
    // group left open inside it and the current leaf come back with it.
    const QString current = group->child(0)->text(0);
    tree->tree->setCurrentItem(group->child(0));
    links->setExpanded(false);
    theme::set_preference(QStringLiteral("dark"));
    show({doc(QStringLiteral("a"), lines)});
    theme::set_preference(QStringLiteral("light"));
    links = item(QStringLiteral("Constrained parameters (1)"));
    ASSERT_NE(links, nullptr);
    EXPECT_FALSE(links->isExpanded());
    ASSERT_NE(tree->tree->currentItem(), nullptr);
    EXPECT_EQ(tree->tree->currentItem()->text(0), current);
    EXPECT_EQ(tree->tree->currentItem()->parent()->parent(), links);
    EXPECT_TRUE(links->child(0)->isExpanded());

    // So do they after another edit reads the file anew.
    const QString shape = open_dump(root());
    QStringList edited = lines;
    edited[0] = QStringLiteral("COMM edited");
    show({doc(QStringLiteral("a"), edited)});
    EXPECT_EQ(open_dump(root()), shape);
    EXPECT_EQ(tree->tree->currentItem()->text(0), current);
}

// Below such a group, each shut group of a hundred tied parameters makes its own leaves only
// when it opens: opening the top group makes three items, not three hundred.
TEST_F(ShownTree, ShutGroupsOfManyTiedParametersBelowALateGroupMakeTheirLeavesWhenOpened)
{
    const QStringList lines = banks_with_cell_codes(100, "11.00000   21.00000   31.00000"); // to parameters 1, 2, 3
    const QList<tree_nodes::NodePlan> plans =
        tree_nodes::build_document(QString(), lines, core::structure::find_sections(lines));
    show({doc(QStringLiteral("a"), lines)});

    QTreeWidgetItem* links = item(QStringLiteral("Constrained parameters (3)"));
    ASSERT_NE(links, nullptr);
    EXPECT_TRUE(children_to_come(links));
    links->setExpanded(true);
    ASSERT_EQ(links->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(links->child(i)->text(0), QStringLiteral("Parameter %1 - 100 tied together").arg(i + 1));
        EXPECT_TRUE(children_to_come(links->child(i))) << i;
    }
    links->child(1)->setExpanded(true);
    EXPECT_EQ(links->child(1)->childCount(), 100);
    EXPECT_TRUE(children_to_come(links->child(2)));

    open_all(root());
    EXPECT_EQ(dump(root()), QStringLiteral("a.qcf\n") + plan_dump(plans, 1));
}

TEST_F(ShownTree, MenusFollowTheNodeKindAndItsHiddenAndGreyedKeys)
{
    show({doc(QStringLiteral("a"), template_lines("joint_xray_neutron.qcf"))});
    EXPECT_EQ(titles(item(QStringLiteral("Excluded regions (1)"))),
              (QStringList{"Show only this", "----", "Edit regions..."}));
    EXPECT_EQ(titles(item(QStringLiteral("Phase 1 - PbSO4"))),
              (QStringList{"Show only this", "----", "Edit atoms...", "Include structure from...", "Edit cell parameters...",
                           "Edit refinement commands...", "----", "Move to Profile Matching", "----", "Fix all codes", "----",
                           "Move up", "Move down", "Duplicate phase", "----", "Delete phase"}));
    EXPECT_EQ(titles(item(QStringLiteral("Pattern 1 - Constant wavelength"))).first(), QStringLiteral("Show only this"));
    EXPECT_EQ(titles(item(QStringLiteral("Pattern 1 - refined"))),
              QStringList{"Stop refining this phase against this pattern"});
    EXPECT_EQ(titles(item(QStringLiteral("Experiments (2)"))), QStringList{"Edit pattern weights..."});
    EXPECT_TRUE(titles(root()).isEmpty());
    EXPECT_TRUE(titles(item(QStringLiteral("Phases (1)"))).isEmpty());
    EXPECT_TRUE(titles(item(QStringLiteral("Contributes to"))).isEmpty());

    show({doc(QStringLiteral("a"), ceo2({{21, "!"}}, {}))});
    EXPECT_EQ(titles(item(QStringLiteral("Excluded regions (0)"))), (QStringList{"Show only this", "----", "Add a region..."}));
}

TEST_F(ShownTree, AChosenEntrySendsItsKeyWithACopyOfTheNodeAndAGreyedOneNothing)
{
    show({doc(QStringLiteral("a"), ceo2())});
    QSignalSpy chosen(tree.get(), &StructureTree::action_requested);
    QTreeWidgetItem* phase = item(QStringLiteral("Phase 1 - CeO2"));
    const TreeNodeData data = node_data(phase);
    std::unique_ptr<QMenu> menu(tree->build_menu(phase, nullptr));
    ASSERT_TRUE(menu);
    show({doc(QStringLiteral("a"), ceo2())}); // the item is gone; the copy stays
    for (QAction* action : menu->actions())
        if (action->text() == QLatin1String("Move down"))
            action->trigger();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("phase.move_down"));
    EXPECT_EQ(chosen[0][1].value<TreeNodeData>(), data);

    // Every member of the one group is on one line: "Go to" is greyed and sends nothing.
    std::unique_ptr<QMenu> leaf(tree->build_menu(item(QStringLiteral("Parameter 5 - 3 tied together"))->child(0), nullptr));
    ASSERT_TRUE(leaf);
    QAction* go_to = leaf->actions().value(0);
    ASSERT_NE(go_to, nullptr);
    EXPECT_EQ(go_to->text(), QStringLiteral("Go to the next tied parameter"));
    EXPECT_FALSE(go_to->isEnabled());
    go_to->trigger();
    leaf->actions().value(1)->trigger();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[1][0].toString(), QStringLiteral("links.unlink"));
}

TEST(TreeActions, TheMenusOfferEveryKeyOfTheTableAndEveryKeyIsFoundByItsText)
{
    QSet<QString> offered;
    const QStringList kinds{"instrument", "phase", "atoms_count", "background", "background_count",
                            "background_coefficients", "excluded_regions", "excluded_count", "profile_parameters",
                            "single_crystal_parameters", "contribution", "links", "restraints", "box_limits",
                            "restraints_count", "box_limits_count", "parameter_count_mismatch", "experiments",
                            "data_file", "parameter_count", "links_numbering"};
    for (const QString& kind : kinds)
        for (const auto* table : {&node_actions(kind), &group_actions(kind)})
            for (const TreeMenuEntry& entry : *table)
                if (entry.action)
                    offered.insert(tree_action_key(*entry.action));
    QSet<QString> all;
    for (const TreeActionInfo& info : TREE_ACTIONS) {
        all.insert(QString::fromLatin1(info.key));
        EXPECT_EQ(find_tree_action(QString::fromLatin1(info.key)), info.action) << info.key;
    }
    EXPECT_EQ(offered, all);
    EXPECT_FALSE(find_tree_action(u"phase.unknown").has_value());
    EXPECT_TRUE(node_actions(u"polarisation_vectors").isEmpty());
}

// --- drag and drop ------------------------------------------------------------------

class Dragging : public ShownTree {
protected:
    enum class At { on, above };
    QPoint where(QTreeWidgetItem* target, At at) const
    {
        const QRect rect = tree->tree->visualItemRect(target);
        return at == At::on ? rect.center() : QPoint(rect.center().x(), rect.top() + 1);
    }
    // Drags `dragged` to `target` with real drag events; answers whether the move was accepted.
    bool drag(QTreeWidgetItem* dragged, QTreeWidgetItem* target, At at)
    {
        tree->tree->setCurrentItem(dragged);
        std::unique_ptr<QMimeData> mime(tree->tree->model()->mimeData({tree->tree->indexFromItem(dragged)}));
        const QPoint point = where(target, at);
        QDragMoveEvent move(point, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        tree->tree->dragMoveEvent(&move);
        const bool accepted = move.isAccepted();
        QDropEvent drop(QPointF(point), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        tree->tree->dropEvent(&drop);
        return accepted && drop.isAccepted();
    }
};

TEST_F(Dragging, APhaseDroppedOnItsOwnGroupMovesLast)
{
    show({doc(QStringLiteral("a"), template_lines("tests/two_phases_xray.qcf"))});
    QSignalSpy reorder(tree.get(), &StructureTree::reorder_requested);
    EXPECT_TRUE(drag(item(QStringLiteral("Phase 1 - Si")), item(QStringLiteral("Phases (2)")), At::on));
    ASSERT_EQ(reorder.size(), 1);
    EXPECT_EQ(reorder[0], (QVariantList{QStringLiteral("a"), QStringLiteral("phase"), 0, 1}));

    // Put back where it was: nothing.
    show({doc(QStringLiteral("a"), template_lines("tests/two_phases_xray.qcf"))});
    drag(item(QStringLiteral("Phase 1 - Si")), item(QStringLiteral("Phase 2 - Al2O3")), At::above);
    EXPECT_EQ(reorder.size(), 1);
}

TEST_F(Dragging, APhaseDroppedIntoAnotherFileIsCopiedThere)
{
    show({doc(QStringLiteral("a"), template_lines("tests/two_phases_xray.qcf")), doc(QStringLiteral("b"), template_lines("tests/two_phases_xray.qcf"))});
    root(1)->setExpanded(true);
    QSignalSpy copied(tree.get(), &StructureTree::phase_dropped);
    QSignalSpy reorder(tree.get(), &StructureTree::reorder_requested);
    EXPECT_TRUE(drag(item(QStringLiteral("Phase 2 - Al2O3")), item(QStringLiteral("Phase 2 - Al2O3"), 1), At::above));
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied[0], (QVariantList{QStringLiteral("a"), 1, QStringLiteral("b"), 1}));
    EXPECT_TRUE(reorder.isEmpty());
}

TEST_F(Dragging, PatternNodesReorderWithinAFileAndCopyIntoAnother)
{
    QFile fixture(QStringLiteral(EDIT_ORVEL_TESTDATA "/ui/five_banks.qcf"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QStringList banks = QString::fromUtf8(fixture.readAll()).split(QLatin1Char('\n'));
    show({doc(QStringLiteral("a"), banks), doc(QStringLiteral("b"), ceo2())});
    QSignalSpy reordered(tree.get(), &StructureTree::experiment_reordered);
    QSignalSpy copied(tree.get(), &StructureTree::experiment_dropped);
    QTreeWidgetItem* experiments = root()->child(0);
    EXPECT_TRUE(drag(experiments->child(2), experiments->child(0), At::above));
    ASSERT_EQ(reordered.size(), 1);
    EXPECT_EQ(reordered[0], (QVariantList{QStringLiteral("a"), 3, 1}));

    show({doc(QStringLiteral("a"), banks), doc(QStringLiteral("b"), ceo2())});
    root(1)->setExpanded(true);
    EXPECT_TRUE(drag(root()->child(0)->child(1), root(1)->child(0), At::on));
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied[0], (QVariantList{QStringLiteral("a"), 2, QStringLiteral("b")}));
}

TEST_F(Dragging, DropsOutsideTheirOwnKindOfGroupAreRefused)
{
    show({doc(QStringLiteral("a"), template_lines("tests/two_phases_xray.qcf")), doc(QStringLiteral("b"), QStringList{QString()})});
    root(1)->setExpanded(true);
    QSignalSpy reorder(tree.get(), &StructureTree::reorder_requested);
    QSignalSpy copied(tree.get(), &StructureTree::phase_dropped);
    QSignalSpy patterns(tree.get(), &StructureTree::experiment_dropped);
    QTreeWidgetItem* phase = item(QStringLiteral("Phase 1 - Si"));
    QTreeWidgetItem* pattern = item(QStringLiteral("Pattern 1 - Constant wavelength"));
    const QString before = dump(root());
    EXPECT_FALSE(drag(phase, item(QStringLiteral("Experiments (1)"), 1), At::on)) << "a file without phases";
    EXPECT_FALSE(drag(phase, pattern, At::above)) << "a phase among pattern nodes";
    EXPECT_FALSE(drag(pattern, phase, At::above)) << "a pattern node among phases";
    EXPECT_FALSE(drag(pattern, item(QStringLiteral("Background points (3)")), At::above)) << "among a pattern's rows";
    EXPECT_FALSE(drag(item(QStringLiteral("Phases (2)")), item(QStringLiteral("Experiments (1)")), At::on)) << "a group";
    EXPECT_EQ(dump(root()), before);
    EXPECT_TRUE(reorder.isEmpty() && copied.isEmpty() && patterns.isEmpty());
    EXPECT_FALSE(item(QStringLiteral("Phases (2)"))->flags() & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(root()->flags() & (Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled));
}

TEST_F(Dragging, AHeldDragNearTheBottomEdgeScrollsUntilItMovesAway)
{
    QList<DocumentEntry> docs;
    for (const char* key : {"a", "b", "c", "d", "e", "f"})
        docs << doc(QString::fromLatin1(key), template_lines("joint_xray_neutron.qcf"));
    show(docs);
    for (int i = 0; i < 6; ++i)
        root(i)->setExpanded(true);
    QTreeWidgetItem* phase = item(QStringLiteral("Phase 1 - PbSO4"));
    tree->tree->setCurrentItem(phase);
    std::unique_ptr<QMimeData> mime(tree->tree->model()->mimeData({tree->tree->indexFromItem(phase)}));
    QScrollBar* bar = tree->tree->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int start = bar->value();
    const QPoint near_bottom(20, tree->tree->viewport()->height() - 10);
    QDragMoveEvent hold(near_bottom, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    tree->tree->dragMoveEvent(&hold);
    EXPECT_EQ(tree->tree->autoscroll_direction(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() >= start + 3 * PhaseTree::AUTOSCROLL_STEP; }, 5000))
        << bar->value();
    QDragMoveEvent middle(QPoint(20, tree->tree->viewport()->height() / 2), Qt::MoveAction, mime.get(), Qt::LeftButton,
                          Qt::NoModifier);
    tree->tree->dragMoveEvent(&middle);
    EXPECT_EQ(tree->tree->autoscroll_direction(), 0);
    EXPECT_FALSE(tree->tree->autoscrolling());
}

} // namespace

// --- the window keeps the tree in step ---------------------------------------------

namespace {

class TreeInWindow : public test_support::WindowTest {};

TEST_F(TreeInWindow, AKeystrokeMarksTheTitleAndTheReanalysisReachesTheTree)
{
    QcfEditor* editor = window->open_path(file(QStringLiteral("a.qcf"), test_support::read_file(
        QStringLiteral(EDIT_ORVEL_TESTDATA "/../templates/xray_cw_rietveld.qcf"))));
    ASSERT_NE(editor, nullptr);
    QTreeWidget* tree = window->structure_tree->tree;
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->analysis_is_current() && tree->topLevelItemCount() == 1; }, 5000));
    QTreeWidgetItem* before = tree->topLevelItem(0);
    ASSERT_EQ(before->text(0), QStringLiteral("a.qcf"));
    const int children = before->childCount();
    ASSERT_GT(children, 0);

    // A letter typed at the end of the phase's name line.
    const QTextBlock name = editor->document()->findBlockByNumber(30);
    ASSERT_EQ(name.text(), QStringLiteral("CeO2"));
    QTextCursor cursor(name);
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(cursor);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_X);
    // The modified flag flipped inside the key press: the same items, only the mark is new.
    EXPECT_EQ(tree->topLevelItem(0), before);
    EXPECT_EQ(before->text(0), QStringLiteral("a.qcf*"));
    // The re-analysis reaches the tree: the phase carries its new name, and the file's own
    // item, which did not change, is kept.
    const auto phase_shown = [&](const QString& text) {
        return !tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).isEmpty();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return phase_shown(QStringLiteral("Phase 1 - CeO2x")); }, 5000));
    EXPECT_FALSE(phase_shown(QStringLiteral("Phase 1 - CeO2")));
    EXPECT_EQ(tree->topLevelItem(0), before);
    EXPECT_EQ(before->text(0), QStringLiteral("a.qcf*"));
    EXPECT_EQ(before->childCount(), children);
}

// A file past the size that is coloured as shown has its text in at once and its tree nodes
// read afterwards: every tab's tree, current or not, comes to show what a tree made on the
// spot shows, and so does a key typed before the nodes of the text it changed are in.
TEST_F(TreeInWindow, ALargeFileShowsItsTreeOnceItsNodesAreRead)
{
    QStringList lines = many_banks(1000);
    ASSERT_GT(lines.size(), LAZY_COLOUR_LINES);
    QStringList other = lines;
    other[0] = QStringLiteral("COMM the other file");
    QcfEditor* first = window->open_path(file(QStringLiteral("a.qcf"), lines.join(QLatin1Char('\n')).toUtf8()));
    QcfEditor* second = window->open_path(file(QStringLiteral("b.qcf"), other.join(QLatin1Char('\n')).toUtf8()));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    QTreeWidget* tree = window->structure_tree->tree;
    // The window's tree against one made on the spot from the same texts, titles and folder.
    const auto shown_as_fresh = [&](const QString& first_title, QcfEditor* current) {
        StructureTree fresh;
        QList<DocumentEntry> entries{DocumentEntry{MainWindow::document_key(first), first_title, lines},
                                     DocumentEntry{MainWindow::document_key(second), QStringLiteral("b.qcf"), other}};
        for (DocumentEntry& entry : entries)
            entry.folder = QDir(dir.path()).absolutePath();
        fresh.rebuild(entries, MainWindow::document_key(current));
        const auto same = [&] {
            return tree->topLevelItemCount() == 2 && !first->tree_pending() && !second->tree_pending() &&
                   first->analysis_is_current() && dump(tree->topLevelItem(0)) == dump(fresh.tree->topLevelItem(0)) &&
                   dump(tree->topLevelItem(1)) == dump(fresh.tree->topLevelItem(1));
        };
        // Seconds on two cores that many other processes share; the wait ends once it holds.
        if (!QTest::qWaitFor(same, 120000))
            return false;
        for (int i = 0; i < 2; ++i)
            expect_same_items(tree->topLevelItem(i), fresh.tree->topLevelItem(i));
        return true;
    };
    EXPECT_TRUE(shown_as_fresh(QStringLiteral("a.qcf"), second));

    // The first file's text taken in again and its phase renamed at once, before the nodes of
    // the text taken in are read.
    const int name_line = int(lines.indexOf(QStringLiteral("Phase_1")));
    ASSERT_GT(name_line, 0);
    window->tabs->setCurrentWidget(first);
    first->setPlainText(lines.join(QLatin1Char('\n')));
    QTextCursor cursor(first->document()->findBlockByNumber(name_line));
    cursor.movePosition(QTextCursor::EndOfBlock);
    first->setTextCursor(cursor);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_X);
    lines[name_line] += QLatin1Char('x');
    EXPECT_TRUE(shown_as_fresh(QStringLiteral("a.qcf*"), first));
    EXPECT_FALSE(tree->findItems(QStringLiteral("Phase 1 - Phase_1x"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
}

} // namespace

} // namespace test_structure_tree
