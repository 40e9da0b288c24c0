// The structure tree over eight open files of 20,000 lines, each with 50 linear restraints
// and 50 box limits: a rebuild after a keystroke in one of them (the reading done off the
// interface thread by the editor's re-analysis, as the window does it), the reading alone,
// a rebuild of all eight read by the tree itself, and the expansion snapshot and restore alone.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/codes.h"
#include "core/structure.h"
#include "event_loop_watchdog.h"
#include "qcf_generator.h"
#include "ui/panels/tree_nodes.h"
#include "ui/panels/structure_tree.h"
#include "ui/panels/tree_reconcile.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>

namespace {

using namespace edit_orvel::ui;

// The generated file with `count` restraints and `count` box limits on its refined parameters.
QStringList with_constraints(QStringList lines, int count)
{
    QList<int> parameters;
    for (const QString& line : lines) {
        const QStringList tokens = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& token : tokens) {
            bool ok = false;
            const double code = token.toDouble(&ok);
            if (ok && code >= 11.0 && token.endsWith(QLatin1String("1.00")) && !line.trimmed().startsWith(QLatin1Char('!')))
                parameters << int(code / 10.0);
        }
        if (parameters.size() >= 2 * count)
            break;
    }
    QStringList block;
    block << QStringLiteral("! Limits for selected parameters:");
    for (int i = 0; i < count; ++i)
        block << QStringLiteral("%1      0.0000      1.0000      0.0000   0  p%1").arg(parameters.value(i, 1), 4);
    block << QStringLiteral("!  Set of %1 linear restraints:").arg(count, 2);
    block << QStringLiteral("!  Identifier, number of coeff., value, sigma / List of coeff & Parameters");
    for (int i = 0; i < count; ++i) {
        block << QStringLiteral("R%1              2       0.70000       0.00010").arg(i + 1);
        block << QStringLiteral("  1.0000 %1  1.0000 %2").arg(parameters.value(2 * i, 1), 4).arg(parameters.value(2 * i + 1, 1), 4);
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("!Nph Dum Ias Nre")))
            lines[i + 1] = QStringLiteral(" %1   0   0 %2   0   0   1").arg(lines[i + 1].split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0), 3).arg(count, 3);
        else if (lines[i].startsWith(QLatin1String("!Mat Qcf NLI")))
            lines[i + 1] = QStringLiteral("   0   1 %1   0   0   0").arg(count, 3);
    }
    // Before the closing plot range.
    for (const QString& line : block)
        lines.insert(lines.size() - 2, line);
    return lines;
}

QList<DocumentEntry> eight_files()
{
    static QList<DocumentEntry> docs = [] {
        QList<DocumentEntry> out;
        const QStringList lines = with_constraints(edit_orvel::bench::generate_qcf_of_size(20000, 2), 50);
        for (int i = 0; i < 8; ++i) {
            QStringList own = lines;
            own[0] = QStringLiteral("COMM file %1").arg(i);
            out << DocumentEntry{QString::number(i), QStringLiteral("f%1.qcf").arg(i), own, true,
                                 edit_orvel::core::structure::find_sections(own)};
        }
        return out;
    }();
    return docs;
}

int count_items(const QTreeWidgetItem* item)
{
    int n = 1;
    for (int i = 0; i < item->childCount(); ++i)
        n += count_items(item->child(i));
    return n;
}

int count_items(const StructureTree& tree)
{
    int n = 0;
    for (int i = 0; i < tree.tree->topLevelItemCount(); ++i)
        n += count_items(tree.tree->topLevelItem(i));
    return n;
}

// Rebuilds the tree and waits until the texts it reads on the editor's pool are shown;
// answers whether it read any there.
bool rebuild_and_wait(StructureTree& tree, const QList<DocumentEntry>& docs)
{
    tree.rebuild(docs, docs[0].key);
    if (!tree.reading_elsewhere())
        return false;
    QEventLoop loop;
    QObject::connect(&tree, &StructureTree::read_elsewhere_shown, &loop, [&] {
        if (!tree.reading_elsewhere())
            loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}

// One file's text changed by a keystroke; the other seven are the ones of the last rebuild.
// The nodes are read as the editor's re-analysis reads them, off the interface thread, so
// only the rebuild itself is timed. Argument 0: a comment line typed in (no node changes);
// 1: a phase's name typed in (its node's text changes).
void BM_rebuild_after_keystroke(benchmark::State& state)
{
    QList<DocumentEntry> docs = eight_files();
    StructureTree tree;
    rebuild_and_wait(tree, docs);
    const int name_line = int(docs[0].lines.indexOf(QStringLiteral("Phase_1")));
    const int line = state.range(0) == 0 ? 0 : name_line;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        docs[0].lines[line] = (line == 0 ? QStringLiteral("COMM edit %1") : QStringLiteral("Phase_1 %1")).arg(++n);
        docs[0].sections = edit_orvel::core::structure::find_sections(docs[0].lines);
        docs[0].nodes = tree_nodes::build_document(QString(), docs[0].lines, *docs[0].sections);
        state.ResumeTiming();
        tree.rebuild(docs, docs[0].key);
    }
    state.counters["nodes"] = double(count_items(tree));
}
BENCHMARK(BM_rebuild_after_keystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The five-bank time-of-flight file written out again and again (50,000 lines, every copy with its banks'
// background tables and excluded regions), shown in a tree, then edited as a user types: a
// comment (0), a phase's name (1), a bank's Nex (2: its warning comes and goes). The nodes are
// read as the editor's re-analysis reads them, sharing what did not change with the nodes
// before; the figure is the rebuild on the interface thread.
void BM_rebuild_after_keystroke_banks(benchmark::State& state)
{
    QStringList lines = edit_orvel::bench::generate_repeated_banks(50000);
    const auto read = [](const QStringList& text, const std::optional<QList<tree_nodes::NodePlan>>& before) {
        QList<tree_nodes::NodePlan> nodes =
            tree_nodes::build_document(QString(), text, edit_orvel::core::structure::find_sections(text));
        if (before)
            tree_nodes::share_unchanged(nodes, *before);
        return nodes;
    };
    const int name_line = int(lines.indexOf(QStringLiteral("Phase_1"), lines.size() / 2));
    int nex_line = -1;
    for (int i = int(lines.size() / 2); i < lines.size() && nex_line < 0; ++i)
        if (lines[i].endsWith(QLatin1String("!-> Patt#: 3")) && lines[i].contains(QLatin1String("   9  30   2")))
            nex_line = i;
    const int line = state.range(0) == 0 ? 0 : state.range(0) == 1 ? name_line : nex_line;
    const QString original = lines[line];
    DocumentEntry doc{QStringLiteral("banks"), QStringLiteral("banks.qcf"), lines, true};
    doc.nodes = read(lines, std::nullopt);
    StructureTree tree;
    tree.rebuild({doc}, doc.key);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++n;
        if (state.range(0) == 0)
            lines[line] = QStringLiteral("COMM edit %1").arg(n);
        else if (state.range(0) == 1)
            lines[line] = QStringLiteral("Phase_1 %1").arg(n);
        else
            lines[line] = n % 2 ? QString(original).replace(QLatin1String("   9  30   2"), QLatin1String("   9  30   3")) : original;
        doc.lines = lines;
        doc.nodes = read(lines, doc.nodes);
        state.ResumeTiming();
        tree.rebuild({doc}, doc.key);
    }
    state.counters["nodes"] = double(count_items(tree));
}
BENCHMARK(BM_rebuild_after_keystroke_banks)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The reading of the 50,000-line five-bank file's nodes, as the re-analysis does it.
void BM_read_banks_file(benchmark::State& state)
{
    const QStringList lines = edit_orvel::bench::generate_repeated_banks(50000);
    const auto sections = edit_orvel::core::structure::find_sections(lines);
    for (auto _ : state)
        benchmark::DoNotOptimize(tree_nodes::build_document(QString(), lines, sections));
}
BENCHMARK(BM_read_banks_file)->Unit(benchmark::kMillisecond);

// The reading of a file of many banks (patterns), each with its background table and its
// excluded regions: the per-pattern readers must stay linear in the number of banks.
void BM_read_many_banks(benchmark::State& state)
{
    edit_orvel::bench::GeneratorOptions o;
    o.patterns = int(state.range(0));
    o.phases = 2;
    o.atoms_per_phase = 6;
    o.background_points = 30;
    const QStringList lines = edit_orvel::bench::generate_qcf(o);
    const auto sections = edit_orvel::core::structure::find_sections(lines);
    for (auto _ : state)
        benchmark::DoNotOptimize(tree_nodes::build_document(QString(), lines, sections));
    state.counters["lines"] = double(lines.size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_read_many_banks)->RangeMultiplier(4)->Range(5, 320)->Unit(benchmark::kMillisecond)->Complexity();

// The reading of one file's nodes, as the re-analysis does it on its pool thread.
void BM_read_one_file(benchmark::State& state)
{
    const DocumentEntry doc = eight_files().first();
    for (auto _ : state)
        benchmark::DoNotOptimize(tree_nodes::build_document(QString(), doc.lines, *doc.sections));
}
BENCHMARK(BM_read_one_file)->Unit(benchmark::kMillisecond);

// The same with the code map the re-analysis made for the same lines handed in, as it hands it.
void BM_read_one_file_with_code_map(benchmark::State& state)
{
    const DocumentEntry doc = eight_files().first();
    const edit_orvel::core::codes::CodeMap map = edit_orvel::core::codes::build_code_map(doc.lines);
    for (auto _ : state)
        benchmark::DoNotOptimize(tree_nodes::build_document(QString(), doc.lines, *doc.sections, map));
}
BENCHMARK(BM_read_one_file_with_code_map)->Unit(benchmark::kMillisecond);

// Every file read again (a theme change does not need it, but a first build does): the tree
// reads the texts on the editor's pool and shows each as it comes in. The time is the wall
// time until all eight are shown; `longest_gap_ms` is the longest the event loop went without
// turning meanwhile (the slowest iteration's), the figure a person at the window feels.
void BM_rebuild_all_eight(benchmark::State& state)
{
    QList<DocumentEntry> docs = eight_files();
    StructureTree tree;
    EventLoopWatchdog watchdog;
    double longest_gap = 0;
    int shown_late = 0;
    int n = 0;
    for (auto _ : state) {
        ++n;
        for (DocumentEntry& doc : docs)
            doc.lines[0] = QStringLiteral("COMM edit %1").arg(n);
        watchdog.reset();
        shown_late += rebuild_and_wait(tree, docs) ? 1 : 0;
        longest_gap = std::max(longest_gap, watchdog.longest_ms());
        if (tree.reading_elsewhere() || count_items(tree) < 100)
            state.SkipWithError("the texts read on the pool were not all shown");
    }
    state.counters["longest_gap_ms"] = longest_gap;
    state.counters["read_on_pool"] = double(shown_late) / double(std::max(1, n));
    state.counters["nodes"] = double(count_items(tree));
}
BENCHMARK(BM_rebuild_all_eight)->Unit(benchmark::kMillisecond)->UseRealTime();

// All eight shown in a tree made anew, their nodes and walks handed as the window hands what
// the editors' re-analyses read off the interface thread: every item made, every node's open
// state settled, and the items taken away again. The same work as the bare tree below, whose
// figure is set beside this one.
void BM_rebuild_all_eight_handed(benchmark::State& state)
{
    QList<DocumentEntry> docs = eight_files();
    for (DocumentEntry& doc : docs) {
        doc.nodes = tree_nodes::build_document(QString(), doc.lines, *doc.sections);
        doc.walk = tree_walk::walk_of(doc.key, *doc.nodes);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<StructureTree>();
        state.ResumeTiming();
        tree->rebuild(docs, docs[0].key);
        // Its items go as the bare tree's do, inside the timing.
        tree.reset();
    }
}
BENCHMARK(BM_rebuild_all_eight_handed)->Unit(benchmark::kMillisecond);

// The first build of one large file's tree in a tree made anew, its nodes and walk handed as
// the window hands them once they are read after the file opened: 133 copies of the real-shaped
// five-bank time-of-flight file (50,008 lines).
void BM_first_build_copies(benchmark::State& state)
{
    const QStringList lines = edit_orvel::bench::generate_five_bank_tof_copies(133);
    DocumentEntry doc{QStringLiteral("copies"), QStringLiteral("copies.qcf"), lines, true};
    doc.nodes = tree_nodes::build_document(QString(), lines, edit_orvel::core::structure::find_sections(lines));
    doc.walk = tree_walk::walk_of(doc.key, *doc.nodes);
    int items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<StructureTree>();
        tree->resize(300, 700);
        tree->show();
        state.ResumeTiming();
        tree->rebuild({doc}, doc.key);
        state.PauseTiming();
        items = count_items(*tree);
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = double(items);
    state.counters["walk"] = double(doc.walk->nodes.size());
}
BENCHMARK(BM_first_build_copies)->Unit(benchmark::kMillisecond);

// The anchor of the rebuild of all eight: a bare tree widget given an item for every node the
// eight files' plans hold (read beforehand), with the nodes' texts, in one pass, as a tree
// made by hand from what is already read would be.
void BM_bare_tree_eight(benchmark::State& state)
{
    const QList<DocumentEntry> docs = eight_files();
    QList<QList<tree_nodes::NodePlan>> plans;
    for (const DocumentEntry& doc : docs)
        plans << tree_nodes::build_document(QString(), doc.lines, *doc.sections);
    QTreeWidget bare;
    int items = 0;
    const auto make = [&items](auto&& self, const tree_nodes::NodePlan& plan) -> QTreeWidgetItem* {
        auto* item = new QTreeWidgetItem(QStringList{plan.text});
        ++items;
        QList<QTreeWidgetItem*> children;
        children.reserve(plan.children.size());
        for (const tree_nodes::NodePlan& child : plan.children)
            children << self(self, child);
        item->addChildren(children);
        return item;
    };
    for (auto _ : state) {
        items = 0;
        bare.clear();
        QList<QTreeWidgetItem*> roots;
        for (qsizetype d = 0; d < docs.size(); ++d) {
            auto* root = new QTreeWidgetItem(QStringList{docs[d].title});
            ++items;
            QList<QTreeWidgetItem*> children;
            for (const tree_nodes::NodePlan& plan : plans[d])
                children << make(make, plan);
            root->addChildren(children);
            roots << root;
        }
        bare.addTopLevelItems(roots);
    }
    state.counters["nodes"] = double(items);
}
BENCHMARK(BM_bare_tree_eight)->Unit(benchmark::kMillisecond);

// The cached rebuild of all eight: snapshot, items and restore, no reading.
void BM_rebuild_unchanged(benchmark::State& state)
{
    const QList<DocumentEntry> docs = eight_files();
    StructureTree tree;
    rebuild_and_wait(tree, docs);
    for (auto _ : state)
        tree.rebuild(docs, docs[0].key);
    state.counters["nodes"] = double(count_items(tree));
    state.counters["per_node"] = benchmark::Counter(double(count_items(tree)) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_rebuild_unchanged)->Unit(benchmark::kMillisecond);

// restore_open over a walk of n nodes: linear in n.
void BM_restore_open(benchmark::State& state)
{
    QList<tree_reconcile::WalkNode> walk;
    tree_reconcile::ExpansionSnapshot snapshot;
    const int n = int(state.range(0));
    for (int i = 0; i < n; ++i) {
        tree_reconcile::WalkNode node;
        node.path = QStringLiteral("document:0/node:%1").arg(i);
        node.parent = i == 0 ? -1 : (i - 1) / 4;
        node.data = TreeNodeData::of(i == 0 ? DOCUMENT_ROLE : GROUP_ROLE, QStringLiteral("0"), QStringLiteral("k"));
        snapshot.seen.insert(node.path);
        if (i % 2)
            snapshot.open.insert(node.path);
        walk << node;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(tree_reconcile::restore_open(walk, snapshot, QStringLiteral("0"), {}));
    state.SetComplexityN(n);
}
BENCHMARK(BM_restore_open)->Range(1000, 64000)->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
