// The stand-in refinement program run as a real process: what it prints and writes is read
// back by the format layer's own readers, so a run through the editor sees what it expects.
#include "core/history.h"
#include "core/operations.h"
#include "core/out_reader.h"
#include "core/patterns.h"
#include "core/plt.h"
#include "core/prf.h"
#include "core/prf_plot.h"
#include "core/refine_console.h"
#include "core/sequential_refinement.h"
#include "core/statistics.h"
#include "core/sum_reader.h"
#include "core/text.h"

#include "qt_printers.h"
#include "scan_data.h"

#include <QDir>
#include <algorithm>
#include <functional>
#include <cmath>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace test_tsk9_standin {

using namespace edit_orvel::core;

namespace {

struct ChildRun {
    int exit_code = -1;
    QString output;
    bool finished = false;
};

QProcessEnvironment environment(const QMap<QString, QString>& vars)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys())
        if (key.startsWith(QLatin1String("TSK9_")))
            env.remove(key);
    for (auto it = vars.cbegin(); it != vars.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

void prepare(QProcess& process, const QString& cwd, const QStringList& args, const QMap<QString, QString>& vars)
{
    process.setProgram(QStringLiteral(EDIT_ORVEL_TSK9));
    process.setArguments(args);
    process.setWorkingDirectory(cwd);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment(vars));
}

ChildRun run_tsk9(const QString& cwd, const QStringList& args, const QMap<QString, QString>& vars = {})
{
    QProcess process;
    prepare(process, cwd, args, vars);
    process.start();
    ChildRun run;
    run.finished = process.waitForFinished(30000);
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLatin1(process.readAll());
    if (!run.finished)
        process.kill();
    return run;
}

QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList lines_of(const QString& path)
{
    return text::split_any_line_end(QString::fromLatin1(bytes_of(path)));
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A folder holding a copy of a fixture as "x.qcf", a measured scan "x.dat" for the command
// line and one under every data-file name the fixture declares.
struct Workspace {
    QTemporaryDir dir;
    QString qcf = dir.filePath(QStringLiteral("x.qcf"));

    explicit Workspace(const char* fixture)
    {
        EXPECT_TRUE(QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/") + QString::fromLatin1(fixture), qcf));
        QFile::setPermissions(qcf, QFile::ReadOwner | QFile::WriteOwner);
        write_bytes(dir.filePath(QStringLiteral("x.dat")), scan_data::xy_sigma(20.0, 0.05, 120.0));
        for (const QString& name : patterns::_data_files(lines_of(qcf)))
            write_bytes(dir.filePath(name), scan_data::xy_sigma(20.0, 0.05, 120.0));
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    ChildRun run(const QMap<QString, QString>& vars = {}) const
    {
        return run_tsk9(dir.path(), {QStringLiteral("x.qcf"), QStringLiteral("x.dat")}, vars);
    }
};

QMap<QString, QString> scenario(const char* name, QMap<QString, QString> more = {})
{
    more.insert(QStringLiteral("TSK9_SCENARIO"), QString::fromLatin1(name));
    return more;
}

TEST(Tsk9StandIn, ConvergingRunRewritesOnlyTheStatisticsAndOneValue)
{
    Workspace w("ceo2.qcf");
    const QStringList before = lines_of(w.qcf);
    const ChildRun run = w.run(scenario("converge", {{QStringLiteral("TSK9_CONVERGE_AT"), QStringLiteral("4")}}));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0);

    const QList<refine_console::ConsoleCycle> cycles = refine_console::parse(run.output);
    ASSERT_EQ(cycles.size(), 4);
    EXPECT_TRUE(cycles.last().converged);
    EXPECT_FALSE(cycles[2].converged);
    EXPECT_TRUE(cycles.last().global_chi2.has_value());
    EXPECT_EQ(cycles.last().rwp.keys(), (QList<int>{1}));
    EXPECT_EQ(cycles.last().r_bragg.keys(), (QList<refine_console::PhasePattern>{{1, 1}}));
    EXPECT_EQ(cycles.last().rf_factor.size(), 1);
    const refine_console::RunOutcome outcome = refine_console::outcome(run.output);
    EXPECT_EQ(outcome.converged_cycle, 4);
    EXPECT_TRUE(outcome.normal_end);
    EXPECT_FALSE(outcome.parameters_not_saved);

    const QStringList after = lines_of(w.qcf);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(after[1].startsWith(QLatin1String("! Current global Chi2 (Bragg contrib.) =")));
    const statistics::Statistics stats = statistics::read(after);
    ASSERT_TRUE(stats.global_chi2.has_value());
    EXPECT_NEAR(*stats.global_chi2, *cycles.last().global_chi2, 0.006);
    ASSERT_EQ(stats.phases.size(), 1);
    EXPECT_NEAR(*stats.phases[0].r_bragg, *cycles.last().r_bragg.value({1, 1}), 0.006);
    // Every other line is where it was; the values that changed kept their columns.
    int changed = 0;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const QString& now = i == 0 ? after[0] : after[i + 1];
        if (i == 0) {
            EXPECT_EQ(now, before[0]);
            continue;
        }
        if (now == before[i])
            continue;
        ++changed;
        EXPECT_EQ(text::token_count(now), text::token_count(before[i])) << now.toStdString();
        EXPECT_EQ(text::token_spans(now).last().end(), text::token_spans(before[i]).last().end()) << now.toStdString();
    }
    EXPECT_EQ(changed, 2); // the phase header and the scale value

    // A second run replaces the stored line instead of adding one.
    ASSERT_EQ(w.run().exit_code, 0);
    EXPECT_EQ(lines_of(w.qcf).size(), after.size());
}

TEST(Tsk9StandIn, StopsAtNcyWithoutConvergence)
{
    Workspace w("ceo2.qcf");
    const ChildRun run = w.run(scenario("ncy"));
    EXPECT_EQ(run.exit_code, 0);
    const QList<refine_console::ConsoleCycle> cycles = refine_console::parse(run.output);
    ASSERT_EQ(cycles.size(), 15); // NCY of the fixture
    EXPECT_EQ(cycles.last().cycle_number, 15);
    EXPECT_FALSE(refine_console::outcome(run.output).converged);
    EXPECT_TRUE(refine_console::outcome(run.output).normal_end);
}

TEST(Tsk9StandIn, SingularMatrixInBothFormsLeavesTheFileAlone)
{
    for (const char* form : {"out", "console"}) {
        SCOPED_TRACE(form);
        Workspace w("ceo2.qcf");
        const QByteArray before = bytes_of(w.qcf);
        const ChildRun run = w.run(scenario("singular", {{QStringLiteral("TSK9_SINGULAR_FORM"), QString::fromLatin1(form)},
                                                    {QStringLiteral("TSK9_SINGULAR_PARAM"), QStringLiteral("12")},
                                                    {QStringLiteral("TSK9_SINGULAR_NAME"), QStringLiteral("Biso_Ce")}}));
        EXPECT_EQ(run.exit_code, 0);
        const refine_console::RunOutcome outcome = refine_console::outcome(run.output);
        EXPECT_TRUE(outcome.singular_matrix);
        EXPECT_EQ(outcome.singular_parameter, 12);
        EXPECT_EQ(outcome.singular_parameter_name, QStringLiteral("Biso_Ce"));
        EXPECT_FALSE(outcome.normal_end);
        EXPECT_EQ(bytes_of(w.qcf), before);
    }
}

TEST(Tsk9StandIn, RefusesToOverwriteAboveOnePointTwoTimesTheStoredChi2)
{
    Workspace w("ceo2.qcf");
    ASSERT_EQ(w.run().exit_code, 0); // stamps a stored Chi2
    const QByteArray refined = bytes_of(w.qcf);
    const ChildRun run = w.run(scenario("not_saved"));
    EXPECT_EQ(run.exit_code, 0);
    const refine_console::RunOutcome outcome = refine_console::outcome(run.output);
    EXPECT_TRUE(outcome.parameters_not_saved);
    EXPECT_EQ(outcome.saved_extension, QStringLiteral("NEW"));
    EXPECT_EQ(bytes_of(w.qcf), refined);
    const QStringList elsewhere = lines_of(w.path("x.new"));
    ASSERT_FALSE(elsewhere.isEmpty());
    EXPECT_GT(*statistics::read(elsewhere).global_chi2, 1.2 * *statistics::read(lines_of(w.qcf)).global_chi2);

    // With the stored Chi2 removed, the same run is written.
    QFile file(w.qcf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(statistics::clear_global_chi2(lines_of(w.qcf).mid(0)).join(QLatin1Char('\n')).toLatin1());
    file.close();
    EXPECT_FALSE(refine_console::outcome(w.run(scenario("not_saved")).output).parameters_not_saved);
}

TEST(Tsk9StandIn, EndsThatAreNotNormal)
{
    Workspace w("ceo2.qcf");
    const ChildRun no_end = w.run(scenario("no_normal_end"));
    EXPECT_EQ(no_end.exit_code, 0);
    EXPECT_FALSE(refine_console::outcome(no_end.output).normal_end);
    EXPECT_FALSE(refine_console::parse(no_end.output).isEmpty());

    const ChildRun failed = w.run(scenario("fail"));
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_TRUE(failed.output.contains(QLatin1String("CYCLE:")));
    EXPECT_FALSE(refine_console::outcome(failed.output).normal_end);

    // The control file already rewritten when the program stops with an error.
    const QByteArray untouched = bytes_of(w.qcf);
    const ChildRun rewrote = w.run(scenario("writes_then_fails", {{QStringLiteral("TSK9_EXIT_CODE"), QStringLiteral("5")}}));
    EXPECT_EQ(rewrote.exit_code, 5);
    EXPECT_FALSE(refine_console::outcome(rewrote.output).normal_end);
    EXPECT_NE(bytes_of(w.qcf), untouched);
    EXPECT_TRUE(statistics::read(lines_of(w.qcf)).global_chi2.has_value());
    EXPECT_TRUE(lines_of(w.qcf)[1].startsWith(QLatin1String("! Current global Chi2 (Bragg contrib.) =")));

    const ChildRun silent = w.run(scenario("silent", {{QStringLiteral("TSK9_EXIT_CODE"), QStringLiteral("4")}}));
    EXPECT_EQ(silent.exit_code, 4);
    EXPECT_TRUE(silent.output.isEmpty());

    const ChildRun missing = run_tsk9(w.dir.path(), {QStringLiteral("nothere.qcf")});
    EXPECT_NE(missing.exit_code, 0);
    const ChildRun no_data = run_tsk9(w.dir.path(), {QStringLiteral("x"), QStringLiteral("nothere.dat")});
    EXPECT_NE(no_data.exit_code, 0);
}

TEST(Tsk9StandIn, HangClosesItsOutputAndKeepsRunning)
{
    Workspace w("ceo2.qcf");
    QProcess process;
    prepare(process, w.dir.path(), {QStringLiteral("x.qcf"), QStringLiteral("x.dat")},
            scenario("hang", {{QStringLiteral("TSK9_HANG_SECONDS"), QStringLiteral("30")}}));
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
    QByteArray output;
    while (!output.contains("CYCLE:") && process.waitForReadyRead(10000))
        output += process.readAll();
    EXPECT_TRUE(output.contains("CYCLE:"));
    // Its output has ended, the process has not.
    EXPECT_FALSE(process.waitForFinished(1500));
    EXPECT_FALSE(process.waitForReadyRead(200));
    EXPECT_EQ(process.state(), QProcess::Running);
    process.kill();
    process.waitForFinished(5000);
}

TEST(Tsk9StandIn, SlowCyclesArriveOneByOne)
{
    Workspace w("ceo2.qcf");
    QProcess process;
    prepare(process, w.dir.path(), {QStringLiteral("x.qcf"), QStringLiteral("x.dat")},
            scenario("slow", {{QStringLiteral("TSK9_CYCLE_MS"), QStringLiteral("400")}}));
    process.start();
    QByteArray output;
    while (!output.contains("CYCLE:   1") && process.waitForReadyRead(10000))
        output += process.readAll();
    ASSERT_TRUE(output.contains("CYCLE:   1"));
    // The first cycle is out, the run is not over.
    EXPECT_FALSE(output.contains("CYCLE:   3"));
    EXPECT_EQ(process.state(), QProcess::Running);
    ASSERT_TRUE(process.waitForFinished(20000));
    output += process.readAll();
    EXPECT_EQ(refine_console::parse(QString::fromLatin1(output)).size(), 3);
}

TEST(Tsk9StandIn, TwoPartWriteIsCaughtIncompleteThenCompletes)
{
    Workspace w("two_phases.qcf");
    QProcess process;
    prepare(process, w.dir.path(), {QStringLiteral("x.qcf"), QStringLiteral("x.dat")},
            scenario("two_part", {{QStringLiteral("TSK9_PAUSE_MS"), QStringLiteral("1500")}}));
    const QByteArray original = bytes_of(w.qcf);
    process.start();
    bool saw_incomplete = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        const QByteArray now = bytes_of(w.qcf);
        if (now != original && !now.isEmpty() && !statistics::is_complete(text::split_any_line_end(QString::fromLatin1(now))))
            saw_incomplete = true;
        if (process.state() == QProcess::NotRunning || process.waitForFinished(20))
            break;
    }
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(saw_incomplete);
    const statistics::Statistics stats = statistics::read(lines_of(w.qcf));
    EXPECT_TRUE(stats.complete);
    EXPECT_EQ(stats.phases.size(), 2);
}

TEST(Tsk9StandIn, MultiPatternRunStampsEveryPatternAndWritesItsFiles)
{
    Workspace w("two_patterns.qcf");
    const ChildRun run = w.run();
    ASSERT_EQ(run.exit_code, 0);
    const QList<refine_console::ConsoleCycle> cycles = refine_console::parse(run.output);
    ASSERT_FALSE(cycles.isEmpty());
    EXPECT_EQ(cycles.last().rwp.keys(), (QList<int>{1, 2}));
    EXPECT_EQ(cycles.last().r_bragg.size(), 4);

    const statistics::Statistics stats = statistics::read(lines_of(w.qcf));
    QList<QPair<int, int>> keys;
    for (const statistics::PhaseStatistic& p : stats.phases)
        keys << QPair<int, int>(p.phase_number, p.pattern_number);
    EXPECT_EQ(keys, (QList<QPair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
    for (const char* name : {"x_1.prf", "x_2.prf", "x_01.plt", "x_02.plt"})
        EXPECT_TRUE(QFileInfo::exists(w.path(name))) << name;
    EXPECT_FALSE(QFileInfo::exists(w.path("x.prf")));
    EXPECT_EQ(sum_reader::read_pattern_chi2(lines_of(w.path("x.sum"))).keys(), (QList<int>{1, 2}));
}

TEST(Tsk9StandIn, AnnealingPrintsItsStepsAndBestConfigurations)
{
    Workspace w("annealing.qcf");
    const ChildRun run = w.run();
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_TRUE(refine_console::is_annealing(run.output));
    EXPECT_EQ(refine_console::parse_annealing(run.output).size(), 6); // NumTemps of the fixture
    const QList<refine_console::BestConfiguration> best = refine_console::parse_best_configurations(run.output);
    ASSERT_EQ(best.size(), 1);
    EXPECT_EQ(best[0].reflections, 345);
    EXPECT_EQ(best[0].parameters.size(), 3);
    EXPECT_TRUE(refine_console::parse(run.output).isEmpty());
    const statistics::Statistics stats = statistics::read(lines_of(w.qcf));
    ASSERT_EQ(stats.phases.size(), 1);
    EXPECT_TRUE(stats.phases[0].chi2.has_value());
    EXPECT_FALSE(stats.phases[0].r_bragg.has_value());
}

TEST(Tsk9StandIn, CalculationHasNoCyclesAndWritesThePatterns)
{
    Workspace w("calculation.qcf");
    const QByteArray before = bytes_of(w.qcf);
    const ChildRun run = run_tsk9(w.dir.path(), {QStringLiteral("x.qcf")});
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_TRUE(refine_console::parse(run.output).isEmpty());
    EXPECT_TRUE(refine_console::outcome(run.output).normal_end);
    EXPECT_TRUE(QFileInfo::exists(w.path("x.prf")));
    EXPECT_TRUE(QFileInfo::exists(w.path("x.sim")));
    EXPECT_EQ(bytes_of(w.qcf), before);
    EXPECT_TRUE(sum_reader::read_pattern_chi2(lines_of(w.path("x.sum"))).isEmpty());
}

TEST(Tsk9StandIn, KeepsTheLineEndsAndBytesOfTheControlFile)
{
    Workspace w("ceo2.qcf");
    QByteArray crlf = bytes_of(w.qcf).replace("\n", "\r\n").replace("Cerium", "C\xe9rium");
    {
        QFile file(w.qcf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(crlf);
    }
    ASSERT_EQ(w.run().exit_code, 0);
    const QByteArray after = bytes_of(w.qcf);
    EXPECT_EQ(after.count("\r\n"), crlf.count("\r\n") + 1);
    EXPECT_EQ(after.count('\n'), after.count("\r\n"));
    EXPECT_TRUE(after.startsWith("COMM C\xe9rium"));
}

TEST(Tsk9StandIn, OutputFilesReadBackAndTheResultArchives)
{
    Workspace w("ceo2.qcf");
    ASSERT_EQ(w.run().exit_code, 0);

    const QList<out_reader::RefinedParameter> parameters = out_reader::read_refined_parameters(lines_of(w.path("x.out")));
    ASSERT_EQ(parameters.size(), 7); // the declared number of refined parameters
    EXPECT_EQ(parameters[0].base, QStringLiteral("Scale"));
    EXPECT_EQ(parameters[0].phase, 1);
    EXPECT_TRUE(parameters[1].is_background);
    EXPECT_TRUE(parameters[1].sigma.has_value());

    const QList<sum_reader::PhaseBraggResult> bragg = sum_reader::read_bragg_results(lines_of(w.path("x.sum")));
    ASSERT_EQ(bragg.size(), 1);
    EXPECT_EQ(bragg[0].phase_name, QStringLiteral("CeO2"));
    EXPECT_TRUE(bragg[0].vol.has_value() && bragg[0].fract_percent.has_value() && bragg[0].brindley.has_value());

    const history::Entry entry = history::archive(w.qcf);
    EXPECT_TRUE(entry.prf_path.has_value());
    EXPECT_EQ(entry.pattern_chi2.keys(), (QList<int>{1}));
    EXPECT_EQ(entry.statistics, statistics::read(lines_of(w.qcf)));
}

// The layouts of the pattern files, checked on their text (the pattern readers are tested
// on their own): the title after a blank with the cell (lengths %11.5f, angles %10.4f), the
// space group padded to 20 and the temperature (0.00 when the data give none); line 2
// with eight fields, the file's own wavelengths and zero; line 3 in fields of six; the
// excluded regions in fields of fourteen; the caption after a blank; tab-separated rows
// whose numbers keep to their fields; the file's own background; reflections from the
// cell with their ticks on row 0 and a tail of two integers.
TEST(Tsk9StandIn, PatternAndSnapshotFilesFollowTheirLayouts)
{
    Workspace w("ceo2.qcf");
    ASSERT_EQ(w.run().exit_code, 0);

    const QStringList prf = lines_of(w.path("x.prf"));
    ASSERT_GT(prf.size(), 6);
    EXPECT_EQ(prf[0], QStringLiteral(" Cerium dioxide, laboratory X-ray data, one phase   CELL:")
                          + QString::asprintf("%11.5f%11.5f%11.5f%10.4f%10.4f%10.4f", 5.4113, 5.4113, 5.4113, 90.0, 90.0, 90.0)
                          + QStringLiteral("   SPGR: F m -3 m             TEMP:    0.00"));
    const QStringList line2 = text::tokens(prf[1]);
    ASSERT_EQ(line2.size(), 8);
    EXPECT_EQ(line2[0], QStringLiteral("1"));
    EXPECT_EQ(line2[2], QStringLiteral("1.54056"));
    EXPECT_EQ(line2[3], QStringLiteral("1.54439"));
    EXPECT_EQ(line2[4], QStringLiteral("-0.01520"));
    EXPECT_EQ(line2.mid(5), (QStringList{QStringLiteral("0.00000"), QStringLiteral("0.00000"), QStringLiteral("0")}));
    // One phase: its reflection count, its propagation-vector count, one excluded region.
    const QStringList line3 = text::tokens(prf[2]);
    ASSERT_EQ(line3.size(), 3);
    const int count = line3[0].toInt();
    EXPECT_GT(count, 8);
    EXPECT_EQ(prf[2], QString::asprintf("%6d%6d%6d", count, 0, 1));
    EXPECT_EQ(prf[3], QStringLiteral("       0.00000      20.00000"));
    // The table, tab-separated under its caption row, every column padded.
    EXPECT_EQ(prf[4], QStringLiteral(" 2Theta\tYobs\tYcal\tYobs-Ycal\tBackg\tPosr\t(hkl)\tK"));
    static const QRegularExpression reflection_re(
        QStringLiteral("^ *\\d+\\.\\d{4}\\t\\t\\t\\t\\t +0\\t\\(( +-?\\d+){3}\\)\\t +0 +1$"));
    int data = 0, reflections = 0;
    QList<double> positions, differences;
    QMap<double, double> backgrounds;
    for (const QString& line : prf.mid(5)) {
        if (line.contains(QLatin1Char('('))) {
            ++reflections;
            EXPECT_TRUE(reflection_re.match(line).hasMatch()) << line.toStdString();
            positions << line.split(QLatin1Char('\t')).value(0).toDouble();
        } else if (!text::trimmed(line).isEmpty()) {
            ++data;
            const QStringList f = line.split(QLatin1Char('\t'));
            ASSERT_EQ(f.size(), 5) << line.toStdString();
            EXPECT_EQ(f[0].size(), 12) << line.toStdString();
            for (const QString& field : f.mid(1))
                EXPECT_EQ(field.size(), 10) << line.toStdString();
            differences << f.value(3).toDouble();
            backgrounds.insert(f.value(0).toDouble(), f.value(4).toDouble());
        }
    }
    EXPECT_EQ(reflections, count);
    EXPECT_GT(data, 100);
    // The header's point count is the number of rows written.
    EXPECT_EQ(line2[1].toInt(), data);
    // The reflections follow from the cell: (1 1 1) of a = 5.4113 at 1.54056 is 28.55 deg
    // moved by the zero; the face-centred lattice has no (1 0 0) or (1 1 0).
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_NEAR(positions.first(), 2 * std::asin(1.54056 * std::sqrt(3.0) / (2 * 5.4113)) * 180 / M_PI - 0.0152, 1e-3);
    EXPECT_TRUE(std::is_sorted(positions.cbegin(), positions.cend()));
    // The background is the file's own points joined by lines: 210.5 at 20, 180.25 at 60,
    // half-way between 180.25 and 160 at 80.
    EXPECT_EQ(backgrounds.value(20.0), 210.5);
    EXPECT_EQ(backgrounds.value(60.0), 180.25);
    EXPECT_EQ(backgrounds.value(80.0), 170.125);
    // The difference column lies below the pattern.
    EXPECT_LT(*std::max_element(differences.cbegin(), differences.cend()), 0.0);

    const QStringList plt = lines_of(w.path("x_01.plt"));
    ASSERT_GT(plt.size(), 3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("OBS-CALC\\s+Pattern\\s*#\\s*1\\s+at\\s+CYCLE\\s*:\\s*3")).match(plt[1]).hasMatch())
        << plt[1].toStdString();
    const qsizetype marker = plt.indexOf(QRegularExpression(QStringLiteral("^\\s*REFLECTION\\s+LIST")));
    ASSERT_GT(marker, 2);
    // The excluded region (0 to 20) is written with every column but x at 0.
    EXPECT_EQ(text::tokens(plt[2]).mid(1), (QStringList(4, QStringLiteral("0.00"))));
    EXPECT_EQ(text::token_count(plt[3]), 5);
    for (const QString& line : plt.mid(marker + 1))
        if (!text::trimmed(line).isEmpty()) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\s*-?[\\d.]+\\s+\\d+\\s+\\([^)]*\\)\\s+-?\\d+\\s+\\d+\\s*$")).match(line).hasMatch())
                << line.toStdString();
        }
}

// The observed pattern is the data file the run was given, in the pattern file and in the
// snapshot, whatever the control file's scan says.
TEST(Tsk9StandIn, TheObservedPatternIsTheDataFilesOwn)
{
    Workspace w("ceo2.qcf");
    QFile data(w.path("x.dat"));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    // Header lines, then x, y and sigma; a row cut short and a text row are not points.
    data.write("Measured scan\nTEMP 295.5\n\n\n\n\n");
    QList<double> xs, ys;
    for (int i = 0; i <= 200; ++i) {
        xs << 15.0 + 0.5 * i;
        ys << 300.0 + (i % 10) * 7.0 + (i == 150 ? 5000.0 : 0.0);
        data.write(QByteArray::number(xs.last(), 'f', 2) + "  " + QByteArray::number(ys.last(), 'f', 1) + "  12.0\n");
    }
    data.write("115.5\nend of scan\n");
    data.close();
    ASSERT_EQ(w.run().exit_code, 0);

    const prf::PatternData pattern = prf::parse_prf(w.path("x.prf"));
    EXPECT_EQ(pattern.two_theta, xs);
    EXPECT_EQ(pattern.yobs, ys);
    EXPECT_EQ(text::token_at(lines_of(w.path("x.prf"))[1], 1).toInt(), xs.size());
    // The temperature the data file gives ends the title.
    EXPECT_TRUE(lines_of(w.path("x.prf"))[0].endsWith(QLatin1String("TEMP:  295.50"))) << lines_of(w.path("x.prf"))[0].toStdString();
    const prf::PatternData live = plt::parse_plt(w.path("x_01.plt"));
    EXPECT_EQ(live.two_theta, xs);
    // The snapshot writes the points of the excluded region (0 to 20) as zeros.
    for (qsizetype i = 0; i < xs.size(); ++i)
        EXPECT_EQ(live.yobs[i], xs[i] <= 20.0 ? 0.0 : ys[i]) << xs[i];
}

// The program finds its own Chi2 line also when blanks precede it, and replaces it.
TEST(Tsk9StandIn, AnIndentedStoredChi2LineIsReplacedNotDuplicated)
{
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"blanks", "   ! Current global Chi2 (Bragg contrib.) =      2.50"},
        {"tab", "\t! Current global Chi2 (Bragg contrib.) =      2.50"},
        {"at_column_one", "! Current global Chi2 (Bragg contrib.) =      2.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w("ceo2.qcf");
        QStringList lines = lines_of(w.qcf);
        lines.insert(1, QString::fromLatin1(c.line));
        QFile file(w.qcf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join(QLatin1Char('\n')).toLatin1());
        file.close();
        const QStringList before = lines_of(w.qcf);

        const ChildRun run = w.run();
        ASSERT_EQ(run.exit_code, 0);
        const QStringList after = lines_of(w.qcf);
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(after.filter(QStringLiteral("Current global Chi2")).size(), 1);
        EXPECT_TRUE(after[1].startsWith(QLatin1String("! Current global Chi2 (Bragg contrib.) =")));
        // The stored value was read: the run starts from it.
        const QList<refine_console::ConsoleCycle> cycles = refine_console::parse(run.output);
        ASSERT_FALSE(cycles.isEmpty());
        ASSERT_TRUE(cycles.first().global_chi2);
        EXPECT_LT(*cycles.first().global_chi2, 2.5);
    }
}

TEST(Tsk9StandIn, PatternFilesReadBackThroughTheEditorsReaders)
{
    Workspace w("ceo2.qcf");
    ASSERT_EQ(w.run().exit_code, 0);

    const prf::PatternData data = prf::parse_prf(w.path("x.prf"));
    EXPECT_EQ(data.phases, QStringList{QStringLiteral("1")});
    ASSERT_TRUE(data.wavelength);
    EXPECT_DOUBLE_EQ(*data.wavelength, 1.54056);
    EXPECT_EQ(data.exclusions, (QList<prf::Range>{{0.0, 20.0}}));
    EXPECT_EQ(data.reflections.size(), data.prf_header->reflection_counts.value(0));
    EXPECT_GT(data.two_theta.size(), 100);
    ASSERT_TRUE(data.backg);
    EXPECT_EQ(data.backg->size(), data.two_theta.size());
    EXPECT_EQ(data.yobs.size(), data.two_theta.size());

    const prf::PatternData live = plt::parse_plt(w.path("x_01.plt"));
    EXPECT_EQ(live.pattern, 1);
    EXPECT_EQ(live.cycle, 3);
    ASSERT_TRUE(live.excluded_mask);
    ASSERT_FALSE(live.two_theta.isEmpty());
    EXPECT_TRUE(live.excluded_mask->first()); // the excluded region (0 to 20) starts the snapshot
    EXPECT_FALSE(live.reflections.isEmpty());
}

TEST(Tsk9StandIn, EachPatternsFileIsFoundBesideAMultiPatternFile)
{
    Workspace w("two_patterns.qcf");
    ASSERT_EQ(w.run().exit_code, 0);
    const auto files = prf_plot::prf_files_beside(w.qcf);
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].first, 1);
    EXPECT_EQ(files[1].first, 2);
    for (const auto& [number, path] : files)
        EXPECT_FALSE(prf::parse_prf(path).two_theta.isEmpty()) << number;
}

TEST(Tsk9StandIn, SequentialSeriesPrintsBoundariesAndWritesTheSummary)
{
    Workspace w("ceo2.qcf");
    for (const char* name : {"run1.dat", "run2.dat", "run04.dat", "run9.xy"})
        write_bytes(w.path(name), scan_data::xy_sigma(20.0, 0.1, 120.0));
    {
        QFile stale(w.path("x.seq"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("NEW_REFINEMENT old.dat\nGLOBAL_CHI_2 9\n");
    }
    // A fresh summary is asked for in the control file, as the editor does before a series.
    {
        const QStringList fresh = sequential_refinement::set_fresh_seq(lines_of(w.qcf));
        QFile file(w.qcf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fresh.join(QLatin1Char('\n')).toLatin1());
    }
    const QStringList args = sequential_refinement::build_args(QStringLiteral("x"), QStringLiteral("run"), QStringLiteral("dat"), 4, 1);
    const ChildRun run = run_tsk9(w.dir.path(), args);
    ASSERT_EQ(run.exit_code, 0) << run.output.toStdString();

    QStringList boundaries;
    for (const QString& line : text::split_any_line_end(run.output))
        if (const auto b = sequential_refinement::parse_file_boundary(line)) {
            boundaries << b->first;
            EXPECT_TRUE(b->second.has_value());
        }
    EXPECT_EQ(boundaries, sequential_refinement::list_files(w.dir.path(), QStringLiteral("run"), QStringLiteral("dat"), 4, 1));
    EXPECT_EQ(boundaries, (QStringList{QStringLiteral("run04.dat"), QStringLiteral("run2.dat"), QStringLiteral("run1.dat")}));

    const QList<sequential_refinement::SeqEntry> entries =
        sequential_refinement::parse_seq(QString::fromLatin1(bytes_of(w.path("x.seq"))));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].data_file, QStringLiteral("run04.dat"));
    EXPECT_EQ(entries[0].num_phases, 1);
    EXPECT_EQ(entries[0].temperatures.size(), 1);
    ASSERT_EQ(entries[0].phases.size(), 1);
    EXPECT_TRUE(entries[0].phases[0].r_bragg.has_value());
    EXPECT_TRUE(entries[2].global_chi2.has_value());

    // Without the fresh switch the next series appends.
    Workspace again("ceo2.qcf");
    {
        write_bytes(again.path("run1.dat"), scan_data::xy_sigma(20.0, 0.1, 120.0));
        QFile stale(again.path("x.seq"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("NEW_REFINEMENT old.dat\n");
    }
    ASSERT_EQ(run_tsk9(again.dir.path(), sequential_refinement::build_args(QStringLiteral("x"), QStringLiteral("run"), QString(), 1, 1)).exit_code, 0);
    EXPECT_EQ(sequential_refinement::parse_seq(QString::fromLatin1(bytes_of(again.path("x.seq")))).size(), 2);
}

TEST(Tsk9StandIn, ItsRealTranscriptReadsTheSameLineByLine)
{
    Workspace w("two_patterns.qcf");
    const ChildRun run = w.run(scenario("ncy"));
    ASSERT_EQ(run.exit_code, 0);
    refine_console::ConsoleReader reader;
    for (const QString& line : text::split_any_line_end(run.output))
        reader.add_line(line);
    EXPECT_EQ(reader.cycles(), refine_console::parse(run.output));
    EXPECT_EQ(reader.outcome(), refine_console::outcome(run.output));
    EXPECT_EQ(reader.cycles().size(), 20);
}

} // namespace

namespace test_tsk9_standin_shapes {

// A free-format data file as instruments write it: a start/step/end line, then ten
// intensities a line.
QByteArray free_format_scan(double start, double step, double end)
{
    QByteArray out = "Measured by the instrument\n";
    out += QByteArray::number(start, 'f', 3) + "  " + QByteArray::number(step, 'f', 3) + "  " + QByteArray::number(end, 'f', 3) + "\n";
    const int n = int(std::lround((end - start) / step)) + 1;
    for (int i = 0; i < n; ++i)
        out += QByteArray::number(500 + (i % 13) * 3) + ((i % 10 == 9 || i == n - 1) ? "\n" : "  ");
    return out;
}

} // namespace test_tsk9_standin_shapes

// A run's folder for a fixture whose patterns have their own scans: "x.qcf", and under
// each data-file name (the command line's for a classic file) a measured scan of the
// pattern's own range, on its own axis.
struct BankedWorkspace {
    QTemporaryDir dir;
    QString qcf = dir.filePath(QStringLiteral("x.qcf"));
    QStringList data_files;           // per pattern
    QList<QList<double>> xs;          // per pattern: the points written

    explicit BankedWorkspace(const char* fixture)
    {
        EXPECT_TRUE(QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/") + QString::fromLatin1(fixture), qcf));
        QFile::setPermissions(qcf, QFile::ReadOwner | QFile::WriteOwner);
        const QStringList lines = lines_of(qcf);
        data_files = patterns::_data_files(lines);
        if (!patterns::declared_pattern_count(lines))
            data_files = {QStringLiteral("x.dat")};
        for (qsizetype n = 0; n < data_files.size(); ++n) {
            const bool tof = patterns::declared_jobs(lines).value(n) < 0;
            // Banks further out cover longer times; a constant-wavelength scan ends at 120.
            const double from = tof ? 3000.0 + 600.0 * n : 20.0;
            const double to = tof ? 3.0 * from : 120.0;
            const double step = tof ? 8.0 : 0.05;
            write_bytes(dir.filePath(data_files[n]), scan_data::xy_sigma(from, step, to));
            QList<double> x;
            const int points = int(std::lround((to - from) / step)) + 1;
            for (int i = 0; i < points; ++i)
                x << QByteArray::number(from + step * i, 'f', 4).toDouble();
            xs << x;
        }
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    ChildRun run(const QMap<QString, QString>& vars = {}) const
    {
        return run_tsk9(dir.path(), {QStringLiteral("x.qcf"), data_files.value(0)}, vars);
    }
};

// Both shapes the program writes, for constant wavelength and time of flight, one and two
// phases, one and five banks, read back whole by the editor's reader: each pattern's file
// holds its own data file's points, on the right axis with its wavelength or calibration,
// and every reflection with its phase, as many as line 3 counts; after the data the
// phases follow each other, on the data rows they are interleaved by position.
TEST(Tsk9StandIn, BothPatternFileShapesReadBackWhole)
{
    const struct {
        const char* name;
        const char* fixture;
        int phases;
        QStringList prf_files;
        bool tof;
    } fixtures[] = {
        {"constant wavelength, one phase", "ceo2.qcf", 1, {QStringLiteral("x.prf")}, false},
        {"constant wavelength, two phases", "two_phases.qcf", 2, {QStringLiteral("x.prf")}, false},
        {"time of flight, one bank", "tof_one_bank.qcf", 1, {QStringLiteral("x.prf")}, true},
        {"time of flight, five banks, two phases", "five_banks_tof.qcf", 2,
         {QStringLiteral("x_1.prf"), QStringLiteral("x_2.prf"), QStringLiteral("x_3.prf"), QStringLiteral("x_4.prf"), QStringLiteral("x_5.prf")},
         true},
    };
    for (const auto& c : fixtures)
        for (const char* shape : {"after", "inline"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + shape);
            BankedWorkspace w(c.fixture);
            const ChildRun run = w.run({{QStringLiteral("TSK9_PRF_SHAPE"), QString::fromLatin1(shape)}});
            ASSERT_EQ(run.exit_code, 0) << run.output.toStdString();
            const bool inline_shape = QLatin1String(shape) == QLatin1String("inline");
            const QStringList control = lines_of(w.qcf);
            ASSERT_EQ(c.prf_files.size(), w.xs.size());
            for (qsizetype n = 0; n < c.prf_files.size(); ++n) {
                SCOPED_TRACE(c.prf_files[n].toStdString());
                const QStringList lines = lines_of(w.path(c.prf_files[n]));
                ASSERT_GT(lines.size(), 5);
                const QString caption = lines.filter(QStringLiteral("Yobs")).value(0);
                EXPECT_EQ(caption.contains(QLatin1String("\tBragg\t")), inline_shape) << caption.toStdString();

                // Every number of a data row keeps to its field, time-of-flight ones too.
                for (const QString& line : lines.mid(lines.indexOf(caption) + 1)) {
                    const QStringList f = line.split(QLatin1Char('\t'));
                    if (f.size() < 5 || f[1].isEmpty())
                        continue;
                    EXPECT_EQ(f[0].size(), 12) << line.toStdString();
                    for (const QString& field : f.mid(1, 4))
                        EXPECT_EQ(field.size(), 10) << line.toStdString();
                }
                const prf::PatternData d = prf::parse_prf(w.path(c.prf_files[n]));
                EXPECT_EQ(d.axis_type, c.tof ? QStringLiteral("tof") : QStringLiteral("cw"));
                EXPECT_EQ(d.two_theta, w.xs[n]);
                EXPECT_EQ(text::token_at(lines[1], 1).toInt(), w.xs[n].size());
                ASSERT_TRUE(d.backg);
                ASSERT_TRUE(d.prf_header);
                EXPECT_EQ(d.prf_header->n_phases, c.phases);
                if (c.tof) {
                    // The pattern's own calibration row: zero, Dtt1 and Dtt2 in that order.
                    QList<qsizetype> headers;
                    for (qsizetype i = 0; i < control.size(); ++i)
                        if (QRegularExpression(QStringLiteral("^!\\s+Zero\\s+Code\\s+Dtt1")).match(control[i]).hasMatch())
                            headers << i;
                    ASSERT_GT(headers.size(), n);
                    const QStringList values = text::tokens(control[headers[n] + 1]);
                    ASSERT_TRUE(d.tof_calibration);
                    EXPECT_EQ(d.tof_calibration->zero, values[0].toDouble());
                    EXPECT_EQ(d.tof_calibration->dtt1, values[2].toDouble());
                    EXPECT_EQ(d.tof_calibration->dtt2, values[4].toDouble());
                    EXPECT_EQ(d.wavelength, 1.0);
                    EXPECT_EQ(text::token_at(lines[1], 7), QStringLiteral("1"));
                } else {
                    EXPECT_FALSE(d.tof_calibration);
                    EXPECT_EQ(text::token_at(lines[1], 7), QStringLiteral("0"));
                }
                QList<int> per_phase(c.phases, 0);
                QList<int> phases;
                QList<double> positions;
                for (const prf::BraggReflection& r : d.reflections) {
                    ASSERT_GE(r.phase, 1);
                    ASSERT_LE(r.phase, c.phases);
                    ++per_phase[r.phase - 1];
                    phases << r.phase;
                    positions << r.two_theta;
                }
                EXPECT_EQ(per_phase, d.prf_header->reflection_counts);
                for (int p = 0; p < c.phases; ++p)
                    EXPECT_GT(per_phase[p], 0) << p + 1;
                EXPECT_EQ(d.phases.size(), c.phases);
                if (inline_shape) {
                    EXPECT_TRUE(std::is_sorted(positions.cbegin(), positions.cend()));
                } else {
                    EXPECT_TRUE(std::is_sorted(phases.cbegin(), phases.cend()));
                }
                if (c.phases > 1 && inline_shape) {
                    EXPECT_FALSE(std::is_sorted(phases.cbegin(), phases.cend()));
                }
            }
        }
}

// Every reflection of the scan is listed, with those just past its end, and none that the
// lattice's centring forbids: a face-centred cubic cell over a long scan gives more than
// forty, all of them of indices all even or all odd.
TEST(Tsk9StandIn, ReflectionsCoverTheScanAndKeepTheLatticesAbsences)
{
    Workspace w("ceo2.qcf");
    // A scan that stops just before (6 0 0) of a = 5.4113 at 1.54056, near 117.3 degrees,
    // at a short wavelength so that the scan holds many reflections.
    QStringList lines = lines_of(w.qcf);
    const qsizetype lambda = lines.indexOf(QRegularExpression(QStringLiteral("^! Lambda1.*")));
    ASSERT_GE(lambda, 0);
    write_bytes(w.path("x.dat"), scan_data::xy_sigma(20.0, 0.05, 117.0));
    ASSERT_EQ(w.run().exit_code, 0);
    const prf::PatternData d = prf::parse_prf(w.path("x.prf"));
    ASSERT_FALSE(d.reflections.isEmpty());
    QList<double> positions;
    for (const prf::BraggReflection& r : d.reflections) {
        positions << r.two_theta;
        const QStringList hkl = r.hkl.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_EQ(hkl.size(), 3) << r.hkl.toStdString();
        const int odd = int(std::count_if(hkl.cbegin(), hkl.cend(), [](const QString& i) { return i.toInt() % 2 != 0; }));
        EXPECT_TRUE(odd == 0 || odd == 3) << r.hkl.toStdString();
    }
    const double zero = -0.0152;
    auto angle = [&](int n) { return 2 * std::asin(1.54056 * std::sqrt(double(n)) / (2 * 5.4113)) * 180 / M_PI + zero; };
    // (1 1 1) first, (2 0 0) next; (1 0 0) and (1 1 0) are forbidden.
    EXPECT_NEAR(positions[0], angle(3), 1e-3);
    EXPECT_NEAR(positions[1], angle(4), 1e-3);
    // Just past the end of the scan: (6 0 0); nothing further.
    EXPECT_NEAR(positions.last(), angle(36), 1e-3);
    EXPECT_GT(positions.last(), 117.0);

    // A tenth of the wavelength's reach in d: far more reflections than the forty a list
    // once stopped at.
    lines[lambda + 1] = operations::replace_token_in_place(lines[lambda + 1], 0, QStringLiteral("0.500000"));
    lines[lambda + 1] = operations::replace_token_in_place(lines[lambda + 1], 1, QStringLiteral("0.500000"));
    write_bytes(w.qcf, lines.join(QLatin1Char('\n')).toLatin1() + "\n");
    ASSERT_EQ(w.run().exit_code, 0);
    const prf::PatternData many = prf::parse_prf(w.path("x.prf"));
    EXPECT_GT(many.reflections.size(), 100);
    EXPECT_EQ(many.reflections.size(), many.prf_header->reflection_counts.value(0));
}

// A single pattern in the multi-pattern layout gets "<stem>.prf", as the program writes it,
// and no numbered file.
TEST(Tsk9StandIn, OnePatternInTheMultiPatternLayoutWritesTheStemsFile)
{
    Workspace w("two_patterns.qcf");
    QStringList lines = lines_of(w.qcf);
    const qsizetype npatt = lines.indexOf(QRegularExpression(QStringLiteral("^NPATT.*")));
    ASSERT_GE(npatt, 0);
    lines[npatt] = QStringLiteral("NPATT      1       1 <- Flags for patterns (1:refined, 0: excluded)");
    write_bytes(w.qcf, lines.join(QLatin1Char('\n')).toLatin1() + "\n");
    ASSERT_EQ(w.run().exit_code, 0);
    EXPECT_TRUE(QFileInfo::exists(w.path("x.prf")));
    EXPECT_FALSE(QFileInfo::exists(w.path("x_1.prf")));
    EXPECT_EQ(prf::parse_prf(w.path("x.prf")).two_theta.size(), 2001);
}

// A declared data file that is missing, or that does not read in its pattern's format,
// stops the run before its first cycle as the program's own reader does: a non-zero exit,
// the reason in the transcript, the control file untouched and no pattern made up.
TEST(Tsk9StandIn, ADataFileItCannotReadStopsTheRun)
{
    const struct {
        const char* name;
        const char* fixture;
        std::function<void(BankedWorkspace&)> spoil;
        const char* said;
    } cases[] = {
        {"a missing bank", "five_banks_tof.qcf", [](BankedWorkspace& w) { QFile::remove(w.path(QStringLiteral("bank4.dat"))); },
         "Error opening the data file bank4.dat"},
        {"a bank that is not in its Ins", "five_banks_tof.qcf",
         [](BankedWorkspace& w) { write_bytes(w.path(QStringLiteral("bank2.dat")), "1000 1\n1008 2\n"); },
         "Error reading the data file bank2.dat as Ins=10: Found fewer than two X/Y rows after Ins=10's six header lines."},
        {"an xye file under Ins 8", "ceo2.qcf",
         [](BankedWorkspace& w) {
             QStringList lines = lines_of(w.qcf);
             const qsizetype header = lines.indexOf(QRegularExpression(QStringLiteral("!Ipr Ppl Ioc Mat.*")));
             lines[header + 1] = operations::replace_token_in_place(lines[header + 1], 10, QStringLiteral("8"));
             write_bytes(w.qcf, lines.join(QLatin1Char('\n')).toLatin1() + "\n");
             write_bytes(w.path(QStringLiteral("x.dat")), "20.0 100 10\n20.1 101 10\n20.2 102 10\n");
         },
         "Error reading the data file x.dat as Ins=8: "},
        {"an Ins the reader does not know", "ceo2.qcf",
         [](BankedWorkspace& w) {
             QStringList lines = lines_of(w.qcf);
             const qsizetype header = lines.indexOf(QRegularExpression(QStringLiteral("!Ipr Ppl Ioc Mat.*")));
             lines[header + 1] = operations::replace_token_in_place(lines[header + 1], 10, QStringLiteral("5"));
             write_bytes(w.qcf, lines.join(QLatin1Char('\n')).toLatin1() + "\n");
         },
         "Error reading the data file x.dat as Ins=5: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BankedWorkspace w(c.fixture);
        c.spoil(w);
        const QByteArray before = bytes_of(w.qcf);
        const ChildRun run = w.run();
        ASSERT_TRUE(run.finished);
        EXPECT_NE(run.exit_code, 0);
        EXPECT_TRUE(run.output.contains(QLatin1String(c.said))) << run.output.toStdString();
        EXPECT_TRUE(refine_console::parse(run.output).isEmpty());
        EXPECT_EQ(bytes_of(w.qcf), before);
        EXPECT_TRUE(QDir(w.dir.path()).entryList({QStringLiteral("*.prf"), QStringLiteral("*.plt")}, QDir::Files).isEmpty());
    }
}

// The data file is read in the format the control file's Ins names: a free-format file's
// start/step/end line gives the scan, not a pair of numbers.
TEST(Tsk9StandIn, TheDataFileIsReadByItsIns)
{
    Workspace w("ceo2.qcf");
    QStringList lines = lines_of(w.qcf);
    const qsizetype header = lines.indexOf(QRegularExpression(QStringLiteral("!Ipr Ppl Ioc Mat.*")));
    ASSERT_GE(header, 0);
    lines[header + 1] = operations::replace_token_in_place(lines[header + 1], 10, QStringLiteral("0"));
    QFile control(w.qcf);
    ASSERT_TRUE(control.open(QIODevice::WriteOnly | QIODevice::Truncate));
    control.write(lines.join(QLatin1Char('\n')).toLatin1() + "\n");
    control.close();
    QFile data(w.path("x.dat"));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write(test_tsk9_standin_shapes::free_format_scan(20.0, 0.05, 120.0));
    data.close();

    ASSERT_EQ(w.run().exit_code, 0);
    const prf::PatternData d = prf::parse_prf(w.path("x.prf"));
    ASSERT_EQ(d.two_theta.size(), 2001);
    EXPECT_DOUBLE_EQ(d.two_theta.first(), 20.0);
    EXPECT_NEAR(d.two_theta.last(), 120.0, 1e-6);
    EXPECT_EQ(d.yobs[1], 503.0);
}
} // namespace test_tsk9_standin
