// The structure tree over eight open files of 20,000 lines: a rebuild after a keystroke in
// one of them, a rebuild of all eight, and the expansion snapshot and restore alone.
#include <benchmark/benchmark.h>

#include "core/structure.h"
#include "qcf_generator.h"
#include "ui/panels/structure_tree.h"
#include "ui/panels/tree_reconcile.h"

#include <QApplication>

namespace {

using namespace edit_orvel::ui;

QList<DocumentEntry> eight_files()
{
    static QList<DocumentEntry> docs = [] {
        QList<DocumentEntry> out;
        const QStringList lines = edit_orvel::bench::generate_qcf_of_size(20000, 2);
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

// One file's text changed by a keystroke; the other seven are the ones of the last rebuild.
void BM_rebuild_after_keystroke(benchmark::State& state)
{
    QList<DocumentEntry> docs = eight_files();
    StructureTree tree;
    tree.rebuild(docs, docs[0].key);
    int n = 0;
    for (auto _ : state) {
        docs[0].lines[0] = QStringLiteral("COMM edit %1").arg(++n);
        tree.rebuild(docs, docs[0].key);
    }
    state.counters["nodes"] = double(tree.tree->topLevelItemCount());
}
BENCHMARK(BM_rebuild_after_keystroke)->Unit(benchmark::kMillisecond);

// Every file read again (a theme change does not need it, but a first build does).
void BM_rebuild_all_eight(benchmark::State& state)
{
    QList<DocumentEntry> docs = eight_files();
    StructureTree tree;
    int n = 0;
    for (auto _ : state) {
        ++n;
        for (DocumentEntry& doc : docs)
            doc.lines[0] = QStringLiteral("COMM edit %1").arg(n);
        tree.rebuild(docs, docs[0].key);
    }
}
BENCHMARK(BM_rebuild_all_eight)->Unit(benchmark::kMillisecond);

// The cached rebuild of all eight: snapshot, items and restore, no reading.
void BM_rebuild_unchanged(benchmark::State& state)
{
    const QList<DocumentEntry> docs = eight_files();
    StructureTree tree;
    tree.rebuild(docs, docs[0].key);
    for (auto _ : state)
        tree.rebuild(docs, docs[0].key);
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
