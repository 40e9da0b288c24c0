// Benchmarks of the phase dialogs: the atoms dialog on a 1,000-atom phase (opening, and the
// refresh after a tick or an edit) and the profile write-back on a large multi-pattern file.
#include <benchmark/benchmark.h>

#include "qcf_generator.h"

#include "core/atoms.h"
#include "core/profile_parameters.h"
#include "ui/dialogs/atoms_dialog.h"
#include "ui/dialogs/profile_parameters_dialog.h"
#include "ui/dialogs/profile_write_back.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTableWidget>

namespace atoms = edit_orvel::core::atoms;
using edit_orvel::ui::AtomsDialog;

namespace {

// One phase of 1,000 atoms at the end of a file of about 10,000 lines.
QStringList thousand_atoms()
{
    QStringList lines = edit_orvel::bench::generate_qcf_of_size(8000, 1);
    // Only one "!Nat" line is added, so last_phase rises by exactly one. The 99 is just text:
    // callers find the phase by its position, not by this number. The leading 1000 in the row
    // under "!Nat" is the atom count and has to agree with the loop below.
    lines << QStringLiteral("!  Data for PHASE number:   99")
          << QStringLiteral("Big") << QStringLiteral("!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth ATZ Nvk Npr More")
          << QStringLiteral("1000   0   0 0.0 0.0 1.0   0   0   0   0   0  0.0  0  5  0")
          << QStringLiteral("P 1                      <--Space group symbol")
          << atoms::CANONICAL_ATOM_HEADER;
    // Each atom takes two lines, its values and then a row of zeros, so the loop adds 2,000 lines.
    // Labels run from A0 to A999, so row index and label number agree.
    for (int i = 0; i < 1000; ++i)
        lines << QStringLiteral("A%1     A      0.10000  0.20000  0.30000  0.50000  1.00000   0   0   0    0").arg(i)
              << QStringLiteral("                 0.00     0.00     0.00     0.00     0.00");
    lines << QStringLiteral("!-------> Profile Parameters for Pattern #  1");
    return lines;
}

// Counts the lines that begin with "!Nat", which gives the last phase's number counting from 1, or
// 0 when there is none. An indented marker would not be counted.
int last_phase(const QStringList& lines)
{
    int n = 0;
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String("!Nat")))
            ++n;
    return n;
}

void BM_AtomsDialogOpen(benchmark::State& state)
{
    const QStringList lines = thousand_atoms();
    const int phase = last_phase(lines);
    for (auto _ : state) {
        // Started before the constructor, so that building the tables counts as part of opening.
        QElapsedTimer clock;
        clock.start();
        AtomsDialog dialog(lines, phase, QStringLiteral("Big"));
        dialog.show();
        // Showing leaves events queued; handling them here brings that work inside the measured
        // time.
        QCoreApplication::processEvents();
        // Manual timing wants seconds: 250,000,000 ns is passed as 0.25. The dialog is destroyed
        // after this reading, so closing it is not counted.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(dialog.position_table->rowCount());
    }
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(BM_AtomsDialogOpen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// One tick or one typed value of atom 500, written and the tables refilled.
void atoms_refresh(benchmark::State& state, bool tick)
{
    const QStringList lines = thousand_atoms();
    // One dialog serves all iterations, so its opening is not timed and each change is made on top
    // of the one before.
    AtomsDialog dialog(lines, last_phase(lines), QStringLiteral("Big"));
    dialog.show();
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        // Fetched afresh in each iteration and before the clock starts, because a refill may put
        // another item in the cell. Row 500 is the 501st row, the atom labelled A500.
        QTableWidgetItem* item = dialog.position_table->item(500, tick ? 7 : 2);
        QElapsedTimer clock;
        clock.start();
        // Each iteration has to change the item, since setting an equal value signals nothing. The
        // tick flips; the text counts up from 0.10000, 0.10001 and so on, and would wrap after
        // 0.89999, keeping five decimals throughout.
        if (tick)
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        else
            item->setText(QStringLiteral("0.%1").arg(10000 + (i++ % 80000)));
        QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

void BM_AtomsDialogTickRefresh(benchmark::State& state) { atoms_refresh(state, true); }
void BM_AtomsDialogEditRefresh(benchmark::State& state) { atoms_refresh(state, false); }
BENCHMARK(BM_AtomsDialogTickRefresh)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomsDialogEditRefresh)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ProfileWriteBack(benchmark::State& state)
{
    const QStringList lines = edit_orvel::bench::generate_qcf_of_size(50000, 10);
    // If no block is found, value(0) gives a default-constructed one instead of reading past the
    // end.
    const int pattern = edit_orvel::core::profile_parameters::find_blocks(lines, 1).value(0).pattern;
    edit_orvel::ui::ProfileParametersDialog dialog(lines, 1, pattern, QString());
    // The dialog and the lines are set up once and the result is dropped, so every iteration
    // writes into the same original text.
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::ui::write_profile_parameters(lines, 1, dialog));
    state.counters["lines"] = double(lines.size());
    state.counters["blocks"] = double(edit_orvel::core::profile_parameters::find_blocks(lines, 1).size());
}
BENCHMARK(BM_ProfileWriteBack)->Unit(benchmark::kMillisecond);

// The same with another profile function chosen: rows are widened and found again.
void BM_ProfileWriteBackNewNpr(benchmark::State& state)
{
    const QStringList lines = edit_orvel::bench::generate_qcf_of_size(50000, 10);
    const int pattern = edit_orvel::core::profile_parameters::find_blocks(lines, 1).value(0).pattern;
    edit_orvel::ui::ProfileParametersDialog dialog(lines, 1, pattern, QString());
    // The choice may be absent, and it is dereferenced below. SkipWithError only marks the
    // benchmark as failed, so the return is needed too.
    if (!dialog.npr_combo) {
        state.SkipWithError("no Npr choice on this page");
        return;
    }
    // Picks a value that differs from the current one: 7 becomes 5, and anything else becomes 7.
    // findData gives -1 for a value not in the list, which would clear the selection.
    dialog.npr_combo->setCurrentIndex(dialog.npr_combo->findData(dialog.npr_combo->currentData().toInt() == 7 ? 5 : 7));
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::ui::write_profile_parameters(lines, 1, dialog));
}
BENCHMARK(BM_ProfileWriteBackNewNpr)->Unit(benchmark::kMillisecond);

void BM_ProfileDialogOpen(benchmark::State& state)
{
    const QStringList lines = edit_orvel::bench::generate_qcf_of_size(50000, 10);
    // The dialog is never shown, so this times construction, one query and destruction, without
    // painting.
    for (auto _ : state) {
        edit_orvel::ui::ProfileParametersDialog dialog(lines, 1, std::nullopt, QString());
        benchmark::DoNotOptimize(dialog.result_pattern());
    }
}
BENCHMARK(BM_ProfileDialogOpen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the QApplication, which picks its platform plugin when constructed. A
    // value already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    // Runs after QApplication has taken its own options out of argv; the benchmarks must run while
    // the application exists, since they create widgets.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
