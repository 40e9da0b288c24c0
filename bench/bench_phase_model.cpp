// Benchmarks of the phase model: a large CIF, a 1,000-atom table, the Irf guard.
#include <benchmark/benchmark.h>

#include "qcf_generator.h"

#include "core/atoms.h"
#include "core/cif_reader.h"
#include "core/profile_matching_irf.h"

#include <sys/resource.h>

namespace atoms = edit_orvel::core::atoms;
namespace cif = edit_orvel::core::cif_reader;

namespace {

// A CIF of about 20 MB whose first block holds a structure and a 256,000-row reflection loop.
QString big_cif()
{
    QString t = QStringLiteral(
        "data_big\n_symmetry_space_group_name_H-M 'P 21/c'\n_cell_length_a 7.1(1)\n_cell_length_b 9.8\n"
        "_cell_length_c 11.2\n_cell_angle_alpha 90\n_cell_angle_beta 101.2\n_cell_angle_gamma 90\n"
        "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n");
    // The bracketed digits are standard uncertainties, so the reader meets numbers such as
    // 0.1234(5) and not just plain ones.
    for (int i = 0; i < 40; ++i)
        t += QStringLiteral("C%1 0.1234(5) 0.2345(6) 0.3456(7) 0.0123(4)\n").arg(i);
    t += QStringLiteral("loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_squared_calc\n"
                        "_refln_F_squared_meas\n_refln_F_squared_sigma\n_refln_observed_status\n_refln_phase_calc\n");
    // The remainders keep the indices in range: h from -18 to 18, k from -11 to 11, l from 0 to
    // 18. Row 40, for example, gets -15, 6 and 2. A row is about 79 characters, and 256,000 of
    // them make the 20 MB.
    for (int i = 0; i < 256000; ++i)
        t += QStringLiteral("%1 %2 %3 %4 %5 %6 o %7 'note %8' ; x\n")
                 .arg(i % 37 - 18, 4).arg(i % 23 - 11, 4).arg(i % 19, 4)
                 .arg(1234.5678 + i, 12, 'f', 4).arg(1200.25 + i, 12, 'f', 4).arg(12.5, 8, 'f', 3)
                 .arg(180.0, 8, 'f', 2).arg(i);
    return t;
}

// The process's peak resident memory, which Linux reports in kilobytes. It is a high-water mark
// and never falls.
long max_rss_kb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_CifReadBigFile(benchmark::State& state)
{
    const QString text = big_cif();
    // Taken after the text is built, so the text is not counted as growth. Memory use that stays
    // below an earlier peak shows as zero.
    const long before = max_rss_kb();
    for (auto _ : state) {
        cif::Structure s = cif::read_structure(text);
        benchmark::DoNotOptimize(s);
    }
    // size() counts UTF-16 units, which equals the size in bytes on disk because the text is all
    // ASCII; in memory it takes twice that.
    state.counters["text_MB"] = double(text.size()) / 1e6;
    state.counters["peak_rss_growth_MB"] = double(max_rss_kb() - before) / 1024.0;
}
BENCHMARK(BM_CifReadBigFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// One phase of 1,000 atoms at the end of a file of about 10,000 lines.
QStringList thousand_atoms()
{
    QStringList lines = edit_orvel::bench::generate_qcf_of_size(8000, 1);
    // The "!Nat" line is what last_phase looks for, and the count of 1000 in the row after it must
    // change together with the loop bound below.
    lines << QStringLiteral("!  Data for PHASE number:   99")
          << QStringLiteral("Big") << QStringLiteral("!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth ATZ Nvk Npr More")
          << QStringLiteral("1000   0   0 0.0 0.0 1.0   0   0   0   0   0  0.0  0  5  0")
          << QStringLiteral("P 1                      <--Space group symbol")
          << atoms::CANONICAL_ATOM_HEADER;
    for (int i = 0; i < 1000; ++i)
        lines << QStringLiteral("A%1     A      0.10000  0.20000  0.30000  0.50000  1.00000   0   0   0    0").arg(i)
              << QStringLiteral("                 0.00     0.00     0.00     0.00     0.00");
    lines << QStringLiteral("!-------> Profile Parameters for Pattern #  1");
    return lines;
}

// Gives the position of the last phase from 1, not the number written in its "Data for PHASE"
// line.
int last_phase(const QStringList& lines)
{
    int n = 0;
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String("!Nat")))
            ++n;
    return n;
}

void BM_AtomEditAndReread(benchmark::State& state)
{
    const QStringList lines = thousand_atoms();
    const int phase = last_phase(lines);
    // Read once, outside the timing. The atoms stay valid for every iteration because lines is
    // const and each edit yields a separate list.
    const QList<atoms::Atom> a = atoms::find_atoms(lines, phase);
    for (auto _ : state) {
        // Index 500 relies on the 1,000 atoms written above; a smaller table would put it out of
        // range.
        const QStringList edited = atoms::write_field(lines, a[500], QStringLiteral("x"), QStringLiteral("0.25000"));
        benchmark::DoNotOptimize(atoms::find_atoms(edited, phase));
    }
    state.counters["lines"] = double(lines.size());
    state.counters["atoms"] = double(a.size());
}
BENCHMARK(BM_AtomEditAndReread)->Unit(benchmark::kMillisecond);

void BM_RefineAllOnePass(benchmark::State& state)
{
    const QStringList lines = thousand_atoms();
    const QList<atoms::Atom> a = atoms::find_atoms(lines, last_phase(lines));
    QList<atoms::FieldUpdate> updates;
    // n runs on across atoms and fields, so every code is distinct: 11.00, 21.00, 31.00 and so on,
    // up to 50001.00 for the 5,000th.
    int n = 1;
    for (const atoms::Atom& atom : a)
        for (const char* f : {"c_x", "c_y", "c_z", "c_biso", "c_occ"})
            updates.append({atom.columns, QString::fromLatin1(f), QStringLiteral("%1.00").arg(10 * n++ + 1)});
    // All the updates go in with one call against the same unedited lines, so the atoms' columns,
    // read beforehand, still match the text.
    for (auto _ : state)
        benchmark::DoNotOptimize(atoms::write_fields(lines, updates));
    state.counters["codes"] = double(updates.size());
}
BENCHMARK(BM_RefineAllOnePass)->Unit(benchmark::kMillisecond);

void BM_GuardAllPhases(benchmark::State& state)
{
    edit_orvel::bench::GeneratorOptions o;
    o.patterns = 10;
    o.phases = 50;
    // About 50,000 lines.
    o.atoms_per_phase = 300;
    o.background_points = 1200;
    QStringList lines = edit_orvel::bench::generate_qcf(o);
    // The bound repeats o.phases and must follow it. Each call works on the previous result, and
    // all of this happens before the timing starts.
    for (int p = 1; p <= 50; ++p)
        lines = atoms::set_jbt(lines, p, 2);   // every phase profile matching: the slow path
    // Answers false for whatever name it is given, so the predicate itself never touches the disk.
    const auto none = [](const QString&) { return false; };
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::profile_matching_irf::guard_all_phases(lines, QStringLiteral("/x/a.qcf"), none));
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(BM_GuardAllPhases)->Unit(benchmark::kMillisecond);

} // namespace

// The generated main is enough here: nothing in these benchmarks creates a widget, so no
// QApplication is needed.
BENCHMARK_MAIN();
