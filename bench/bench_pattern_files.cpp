// Pattern-file, snapshot and raw-data readers on large generated files, against the floor
// of reading the same bytes and counting their line ends.
#include <benchmark/benchmark.h>

#include "core/file_bytes.h"
#include "core/plt.h"
#include "core/prf.h"
#include "core/raw_data.h"
#include "pattern_generator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using edit_orvel::bench::PatternFileOptions;

// One temporary directory serves all the benchmarks here. Being static, it lasts until the program
// exits and is then removed with the files in it.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Only the name decides whether the file is written; the bytes aren't compared with what is on
// disk. Each distinct content therefore needs a name of its own.
QString write_once(const QString& name, const QByteArray& bytes)
{
    const QString path = folder().filePath(name);
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    return path;
}

// Shared by the generator and by the memory sum in BM_parse_prf_1M_rows, so the row and reflection
// counts can't drift apart.
const PatternFileOptions& big_prf_options()
{
    static const PatternFileOptions o = [] {
        PatternFileOptions p;
        p.rows = 1000000;
        p.reflections = 100000;
        p.phases = 2;
        return p;
    }();
    return o;
}

const QString& big_prf()
{
    // The static matters beyond write_once: arguments are evaluated before the call, so without it
    // the million-row text would be generated again on each use.
    static const QString path = write_once("big.prf", edit_orvel::bench::generate_prf(big_prf_options()));
    return path;
}

// The floor: the file's bytes read and their line ends counted.
void BM_prf_floor_read_and_count_lines(benchmark::State& state)
{
    const QString& path = big_prf();
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        qsizetype lines = 0;
        const char* p = bytes.constData();
        const char* e = p + bytes.size();
        // Each hit moves p just past the line end. After a final line end the remaining length is
        // 0, memchr returns null and the loop stops. "a\nb\n" counts 2, and an unterminated last
        // line isn't counted.
        while (const void* q = std::memchr(p, '\n', std::size_t(e - p))) {
            ++lines;
            p = static_cast<const char*>(q) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    // Uses the same file as BM_parse_prf_1M_rows, so the two byte rates can be compared directly.
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

// Scans /proc/self/status word by word, so the key must include its colon, as in "VmRSS:". The
// number after it is in KiB. Gives -1 when the file can't be read or the key is absent.
long long status_kib(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word) {
        if (word == key) {
            long long v = 0;
            in >> v;
            return v;
        }
    }
    return -1;
}

void BM_parse_prf_1M_rows(benchmark::State& state)
{
    const QString& path = big_prf();
    const PatternFileOptions& o = big_prf_options();
    // The numbers the record holds: five columns per row and one position per reflection.
    const double number_bytes = double(o.rows) * 5 * 8 + double(o.reflections) * 8;
    double peak_ratio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // On Linux, writing 5 here resets the peak resident size to the current one, so an
            // earlier iteration's peak doesn't count. The inner block closes the stream, which
            // flushes the write before the baseline is read.
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";
        }
        const long long before = status_kib("VmRSS:");
        state.ResumeTiming();
        const auto d = edit_orvel::core::prf::parse_prf(path);
        state.PauseTiming();
        // Read while d is still alive, so the peak covers the finished record as well as the
        // parser's working memory.
        const long long peak = status_kib("VmHWM:");
        // Keeps the worst iteration. The numbers take 1,000,000 * 5 * 8 + 100,000 * 8 = 40,800,000
        // bytes, so a growth of 79,688 KiB gives about 2.0.
        peak_ratio = std::max(peak_ratio, double(peak - before) * 1024 / number_bytes);
        benchmark::DoNotOptimize(d.two_theta.data());
        // Timing resumes before d goes out of scope, so freeing the record is part of the measured
        // time.
        state.ResumeTiming();
    }
    state.counters["peak_over_numbers"] = peak_ratio;
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

void BM_parse_plt(benchmark::State& state)
{
    PatternFileOptions o;
    o.rows = 10000;
    o.reflections = 5000;
    o.phases = 2;
    o.truncate_last_row = state.range(0) != 0;
    // The cut and whole variants need different names, or write_once would hand the second one the
    // first one's file.
    const QString path = write_once(o.truncate_last_row ? "cut_01.plt" : "whole_01.plt", edit_orvel::bench::generate_plt(o));
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::plt::parse_plt(path));
    state.SetLabel(o.truncate_last_row ? "last row cut (row by row)" : "complete (bulk)");
}

// Raw data files of 100,000 channels, one per format.
QByteArray raw_file(int ins)
{
    constexpr int N = 100000;
    std::string s;
    s.reserve(N * 24);
    char buf[128];
    // Values stay between 100 and 5099, at most four digits, so they fit the fixed-width columns
    // below. For i = 200, 7400 % 5000 + 100 gives 2500.
    auto y = [](int i) { return 100 + (i * 37) % 5000; };
    switch (ins) {
    case 0:
        // The range must agree with N: (104.999 - 5.0) / 0.001 + 1 = 100,000 points. Cases 1 and 8
        // rely on the same header.
        s += "! free format\n5.0 0.001 104.999\n";
        for (int i = 0; i < N; ++i) {
            std::snprintf(buf, sizeof buf, "%d%c", y(i), i % 10 == 9 ? '\n' : ' ');
            s += buf;
        }
        break;
    case 1:
        s += "5.0 0.001 104.999\n";
        for (int i = 0; i < N; ++i) {
            // Two columns for a number cycling through 1 to 3 and six for the value, with no
            // separator: the first cell is " 1   100". Ten cells make an 80-character line.
            std::snprintf(buf, sizeof buf, "%2d%6d%s", 1 + i % 3, y(i), i % 10 == 9 ? "\n" : "");
            s += buf;
        }
        break;
    case 8:
        s += "DMC\ncomment\n5.0 0.001 104.999\n";
        for (int i = 0; i < N; ++i) {
            std::snprintf(buf, sizeof buf, "%8d%s", y(i), i % 10 == 9 ? "\n" : "");
            s += buf;
        }
        break;
    case 10:
        s += "XYE\nh\nh\nh\nh\nh\n";
        for (int i = 0; i < N; ++i) {
            std::snprintf(buf, sizeof buf, "%.4f %d %.2f\n", 5.0 + i * 0.001, y(i), 10.0 + i % 7);
            s += buf;
        }
        break;
    case 12:
        // The second count is the number of records: ten values per line give N / 10 = 10,000,
        // which must match the line break in the loop.
        std::snprintf(buf, sizeof buf, "GSAS\nBANK 1 %d %d CONST 500 0.1 0 0 STD\n", N, N / 10);
        s += buf;
        for (int i = 0; i < N; ++i) {
            std::snprintf(buf, sizeof buf, "%8d%s", y(i), i % 10 == 9 ? "\n" : "");
            s += buf;
        }
        break;
    case 14:
        s += "# fac_y 1\nISIS\nBANK 1\n";
        for (int i = 0; i < N; ++i) {
            std::snprintf(buf, sizeof buf, "%.2f %d %.2f\n", 1000.0 + i, y(i), 10.0 + i % 7);
            s += buf;
        }
        break;
    // Any other code leaves the text empty, so a new format needs a case here before it is added
    // to the registered arguments.
    default:
        break;
    }
    return QByteArray::fromStdString(s);
}

void BM_raw_read_100k(benchmark::State& state)
{
    const int ins = int(state.range(0));
    // The code is part of the name, which keeps one file per format.
    const QString path = write_once(QStringLiteral("raw_%1.dat").arg(ins), raw_file(ins));
    qsizetype points = 0;
    for (auto _ : state) {
        const auto p = edit_orvel::core::raw_data::read(path, ins);
        points = p.x.size();
        benchmark::DoNotOptimize(p.y.data());
    }
    state.counters["points"] = double(points);
    state.SetLabel(edit_orvel::core::raw_data::describe(ins).toStdString());
}

// ALT triples, kept apart from the one-column formats above.
void BM_raw_read_100k_gsas_alt(benchmark::State& state)
{
    constexpr int N = 100000;
    std::string s = "GSAS ALT\n";
    char buf[128];
    // Four triples per line, so N / 4 = 25,000 records.
    std::snprintf(buf, sizeof buf, "BANK 1 %d %d RALF 0 0 0 0 ALT\n", N, N / 4);
    s += buf;
    for (int i = 0; i < N; ++i) {
        // Widths 8 + 7 + 5 make 20 characters, and four triples an 80-character line. The first
        // field runs from 3200.00 to 6399.97 and so never fills its width.
        std::snprintf(buf, sizeof buf, "%8.2f%7d%5d%s", 32.0 * (100 + 0.001 * i), 100 + i % 900, 10 + i % 50, i % 4 == 3 ? "\n" : "");
        s += buf;
    }
    const QString path = write_once("raw_alt.gsa", QByteArray::fromStdString(s));
    for (auto _ : state)
        benchmark::DoNotOptimize(edit_orvel::core::raw_data::read(path, 12));
}

} // namespace

// At least two seconds of measuring, since one pass over the million-row file is long and few
// would otherwise be averaged.
BENCHMARK(BM_prf_floor_read_and_count_lines)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_parse_prf_1M_rows)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_parse_plt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_raw_read_100k)->Arg(0)->Arg(1)->Arg(8)->Arg(10)->Arg(12)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_raw_read_100k_gsas_alt)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
