// The staged-refinement editor on a file with about 5,000 code positions: what a click costs
// (a pick added to or taken from a step, a step chosen), opening the dialog, and the rewrite
// of a step's codes.
#include <benchmark/benchmark.h>

#include "core/links.h"
#include "core/refinement_strategy.h"
#include "qcf_generator.h"
#include "ui/dialogs/refinement_strategy_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

namespace {

using namespace edit_orvel;

int code_positions(const QStringList& lines)
{
    int n = 0;
    for (const core::links::LinkGroup& g : core::links::list_refinable_slots(lines))
        n += g.size();
    return n;
}

// The smallest generated file with at least 5,000 code positions.
const QStringList& large_file()
{
    static const QStringList lines = [] {
        for (int size = 4000;; size += 1000) {
            QStringList out = bench::generate_qcf_of_size(size, 2);
            if (code_positions(out) >= 5000)
                return out;
        }
    }();
    return lines;
}

// Every refinable group of the dialog.
QList<int> refinable(const ui::RefinementStrategyDialog& dialog)
{
    QList<int> out;
    for (int g = 0; g < dialog.groups().size(); ++g)
        if (!dialog.reason(g))
            out << g;
    return out;
}

// The time of one action, with the events it posts (the views' repaint) handled.
template <class Fn>
double timed(Fn action)
{
    QElapsedTimer clock;
    clock.start();
    action();
    QApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e9;
}

void BM_strategy_dialog_open(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        ui::RefinementStrategyDialog dialog(QStringLiteral("large.qcf"), large_file(), nullptr);
        dialog.show();
        QApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["codes"] = double(code_positions(large_file()));
}

// A half of the groups already picked at step 1; a click adds one more at step 2, the next
// takes it away again.
void BM_strategy_add_and_remove_one(benchmark::State& state)
{
    ui::RefinementStrategyDialog dialog(QStringLiteral("large.qcf"), large_file(), nullptr);
    dialog.show();
    const QList<int> groups = refinable(dialog);
    dialog.select_step(0);
    dialog.add_groups(groups.mid(0, groups.size() / 2));
    dialog.new_step();
    QApplication::processEvents();
    const int one = groups.last();
    bool add = true;
    for (auto _ : state) {
        state.SetIterationTime(timed([&] {
            if (add)
                dialog.add_groups({one});
            else
                dialog.remove_groups({one});
        }));
        add = !add;
    }
    state.counters["groups"] = double(groups.size());
}

// Two steps of half the groups each; a click chooses the other step.
void BM_strategy_select_step(benchmark::State& state)
{
    ui::RefinementStrategyDialog dialog(QStringLiteral("large.qcf"), large_file(), nullptr);
    dialog.show();
    const QList<int> groups = refinable(dialog);
    dialog.add_groups(groups.mid(0, groups.size() / 2));
    dialog.new_step();
    dialog.add_groups(groups.mid(groups.size() / 2));
    QApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        state.SetIterationTime(timed([&] { dialog.select_step(step); }));
        step = 1 - step;
    }
}

// Every group picked in one click (the whole tree selected), then cleared.
void BM_strategy_add_all(benchmark::State& state)
{
    ui::RefinementStrategyDialog dialog(QStringLiteral("large.qcf"), large_file(), nullptr);
    dialog.show();
    const QList<int> groups = refinable(dialog);
    QApplication::processEvents();
    for (auto _ : state) {
        state.SetIterationTime(timed([&] { dialog.add_groups(groups); }));
        dialog.clear_all();
        QApplication::processEvents();
    }
}

void BM_strategy_apply_step(benchmark::State& state)
{
    const QStringList& lines = large_file();
    const QList<core::links::LinkGroup> groups = core::links::list_refinable_slots(lines);
    const core::refinement_strategy::Strategy strategy =
        core::refinement_strategy::build_strategy(groups, {{groups.mid(0, groups.size() / 2), {}}, {groups.mid(groups.size() / 2), {}}});
    for (auto _ : state)
        benchmark::DoNotOptimize(core::refinement_strategy::apply_step(lines, strategy, 1));
}

} // namespace

BENCHMARK(BM_strategy_dialog_open)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strategy_add_and_remove_one)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strategy_select_step)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strategy_add_all)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strategy_apply_step)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
