// Reading a structure out of a large CIF: a few atoms and the long reflection loop that
// published files often carry after them, from the file and from text already decoded.
#include <benchmark/benchmark.h>

#include "core/cif_reader.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>

using namespace edit_orvel;

namespace {

constexpr qsizetype CIF_BYTES = 20 * 1000 * 1000;

// Processor time of all threads of the process together, in seconds. Time spent waiting is not
// counted, and work spread over threads can exceed the wall clock; only the difference of two
// readings means anything.
double process_cpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A CIF of about `bytes` bytes: cell, space group, a dozen atoms with anisotropic values, a
// text field, then reflections until the size is reached.
QByteArray large_cif(qsizetype bytes)
{
    QByteArray out;
    // The last loop overshoots by less than one row, so the extra 4096 bytes keep the buffer from
    // being reallocated.
    out.reserve(bytes + 4096);
    out += "data_large\n_chemical_name_mineral 'Calcite'\n_chemical_formula_sum 'Ca C O3'\n";
    out += "_cell_length_a 4.9877(3)\n_cell_length_b 4.9877(3)\n_cell_length_c 17.0613(9)\n";
    out += "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 120\n";
    out += "_symmetry_space_group_name_H-M 'R -3 c :H'\n";
    out += "_publ_section_abstract\n;\nA structure refined against many reflections.\nSecond line.\n;\n";
    out += "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
           "_atom_site_fract_z\n_atom_site_occupancy\n_atom_site_U_iso_or_equiv\n";
    // For a = 3 the row reads "Ca4 Ca2+ 0.0000(1) 0.1003(2) 0.25000 1.0 0.01263(3)". The remainder
    // by 10 keeps the last value at one added digit for atoms 11 and 12 too.
    for (int a = 0; a < 12; ++a)
        out += QByteArray("Ca") + QByteArray::number(a + 1) + " Ca2+ 0.0000(1) 0." + QByteArray::number(1000 + a) +
               "(2) 0.25000 1.0 0.0126" + QByteArray::number(a % 10) + "(3)\n";
    out += "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
           "_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n";
    // The labels repeat those of the atom loop, Ca1 to Ca12, so that each anisotropic row has its
    // atom.
    for (int a = 0; a < 12; ++a)
        out += QByteArray("Ca") + QByteArray::number(a + 1) + " 0.0131(2) 0.0131(2) 0.0112(3) 0.0065(1) 0 0\n";
    out += "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_squared_calc\n"
           "_refln_F_squared_meas\n_refln_F_squared_sigma\n_refln_observed_status\n";
    // The size is checked before each row, so the text ends on a whole row. Row 0 is "-15 -8 -20
    // 1000.00   998.00   3.00  o"; the remainders make the indices cycle through -15 to 15, -8 to
    // 8 and -20 to 20.
    for (qsizetype r = 0; out.size() < bytes; ++r)
        out += QByteArray::number(r % 31 - 15) + ' ' + QByteArray::number(r % 17 - 8) + ' ' +
               QByteArray::number(r % 41 - 20) + "   " + QByteArray::number(1000.0 + double(r % 977) * 1.25, 'f', 2) +
               "   " + QByteArray::number(998.0 + double(r % 613) * 1.5, 'f', 2) + "   " +
               QByteArray::number(3.0 + double(r % 7) * 0.5, 'f', 2) + "  o\n";
    return out;
}

void BM_cif_structure_from_file(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.cif"));
    {
        // The inner scope closes the file, and so flushes it, before the first read.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(large_cif(CIF_BYTES)) < 0) {
            state.SkipWithError("cannot write the CIF");
            return;
        }
    }
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = process_cpu();
        const core::cif_reader::Structure s = core::cif_reader::read_structure_file(path);
        // Read while the structure is still alive, so freeing it at the end of the round is not
        // counted.
        const double spent = process_cpu() - before;
        cpu += spent;
        state.SetIterationTime(spent);
        benchmark::DoNotOptimize(s.atoms.size());
    }
    // The mean over all rounds, in milliseconds: 1.5 s over 5 reads gives 300.
    state.counters["cpu_ms_per_read"] = 1000.0 * cpu / double(state.iterations());
}
BENCHMARK(BM_cif_structure_from_file)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_cif_structure_from_text(benchmark::State& state)
{
    // Generated and decoded once, before the loop, so the figure leaves out file access and
    // decoding. The text is plain ASCII, which Latin-1 decodes unchanged.
    const QString text = QString::fromLatin1(large_cif(CIF_BYTES));
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = process_cpu();
        const core::cif_reader::Structure s = core::cif_reader::read_structure(text);
        const double spent = process_cpu() - before;
        cpu += spent;
        state.SetIterationTime(spent);
        benchmark::DoNotOptimize(s.atoms.size());
    }
    state.counters["cpu_ms_per_read"] = 1000.0 * cpu / double(state.iterations());
}
// Manual time makes the library report the processor time handed to it rather than its own clock,
// with the number of rounds fixed at 5.
BENCHMARK(BM_cif_structure_from_text)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
