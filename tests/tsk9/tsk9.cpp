// A stand-in for the refinement program, built only for the tests. It speaks what the
// editor relies on: the command lines, the console lines, the rewritten control file with
// its statistics lines, the pattern, snapshot, summary and sequential files, and the exit
// code. It refines nothing: the figures are made up, decreasing cycle after cycle.
//
// The behaviour is chosen by environment variables:
//   TSK9_SCENARIO      converge (default), ncy, singular, not_saved, no_normal_end, fail,
//                      slow, hang, silent, two_part, writes_then_fails
//   TSK9_CONVERGE_AT   the cycle that converges (default 3)
//   TSK9_SINGULAR_PARAM, TSK9_SINGULAR_NAME, TSK9_SINGULAR_FORM (out or console)
//   TSK9_EXIT_CODE     exit code of fail and writes_then_fails (default 2) and silent (default 3)
//   TSK9_CYCLE_MS      pause between cycles (slow: default 150)
//   TSK9_HANG_SECONDS  how long hang sleeps after closing its output (default 120)
//   TSK9_PAUSE_MS      pause between the two writes of two_part (default 400), and between
//                      the write and the failure of writes_then_fails (default 0)
//   TSK9_NO_INSERT     1: only replace a global Chi2 line, never insert one
//   TSK9_PID_FILE      a path: the program writes its process id there when it starts
//
// The observed pattern is the data file named on the command line (rows of x, y and an
// optional sigma); only a data file without a single such row, or a calculation, gets a
// computed observed pattern over the control file's Thmin, Step and Thmax.
#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

QString env(const char* name, const QString& fallback = QString())
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

int env_int(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariable(name).toInt(&ok);
    return ok ? value : fallback;
}

void say(const QString& line)
{
    const QByteArray bytes = line.toLatin1() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString num(double value, int width, int decimals)
{
    return QString::asprintf("%*.*f", width, decimals, value);
}

// The control file as lines, with the line end it uses and whether it ends with one.
struct ControlFile {
    QString path;
    QStringList lines;
    QString eol = QStringLiteral("\n");
    bool final_eol = true;

    static std::optional<ControlFile> read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QString text = QString::fromLatin1(file.readAll());
        ControlFile control;
        control.path = path;
        if (text.contains(QLatin1String("\r\n")))
            control.eol = QStringLiteral("\r\n");
        control.final_eol = text.endsWith(QLatin1Char('\n'));
        control.lines = text.split(control.eol);
        if (control.final_eol)
            control.lines.removeLast();
        return control;
    }

    QByteArray bytes(const QStringList& content) const
    {
        QString text = content.join(eol);
        if (final_eol)
            text += eol;
        return text.toLatin1();
    }
};

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

QStringList words_of_header(QStringView line)
{
    QStringView s = line.trimmed();
    while (s.startsWith(QLatin1Char('!')))
        s = s.mid(1);
    return s.toString().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

QStringList tokens_of(const QString& line)
{
    return line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// The value under a header word on the next line, for the first "!" row naming it.
std::optional<QString> header_value(const QStringList& lines, const QString& word)
{
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].trimmed().startsWith(QLatin1Char('!')))
            continue;
        const qsizetype column = words_of_header(lines[i]).indexOf(word);
        if (column < 0)
            continue;
        const QStringList values = tokens_of(lines[i + 1]);
        if (column < values.size())
            return values[column];
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> header_number(const QStringList& lines, const QString& word)
{
    const auto value = header_value(lines, word);
    if (!value)
        return std::nullopt;
    bool ok = false;
    const double number = value->toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

// Rewrites one token and keeps every other column where it stands.
QString replace_token(const QString& line, int index, const QString& replacement)
{
    static const QRegularExpression token_re(QStringLiteral("\\S+"));
    auto it = token_re.globalMatch(line);
    int i = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        if (i++ != index)
            continue;
        const qsizetype start = m.capturedStart();
        const qsizetype end = m.capturedEnd();
        qsizetype left = start;
        while (left > 0 && line[left - 1].isSpace() && end - left < replacement.size() + (left > 1 ? 1 : 0))
            --left;
        const qsizetype width = end - left;
        QString text = replacement;
        if (text.size() < width)
            text = text.rightJustified(width);
        return line.left(left) + text + line.mid(end);
    }
    return line;
}

const QRegularExpression GLOBAL_RE(QStringLiteral("^\\s*!\\s*Current\\s+global\\s+Chi2\\s*\\(\\s*Bragg\\s+contrib\\.\\s*\\)\\s*=\\s*(\\S+)"),
                                   QRegularExpression::CaseInsensitiveOption);
const QRegularExpression PHASE_HEADER_RE(QStringLiteral("^\\s*!\\s*Data\\s+for\\s+PHASE\\s+number\\s*:\\s*(\\d+)"),
                                         QRegularExpression::CaseInsensitiveOption);

// What the stand-in needs to know about a control file.
struct Job {
    QString stem;
    QStringList lines;
    int phases = 1;
    int patterns = 1;
    bool multi = false;
    bool calculation = false;
    int cry = 0;
    int ncy = 10;
    int numtemps = 5;
    std::optional<double> stored_chi2;
    QList<QList<QPair<double, double>>> excluded; // per pattern, in file order
    QList<double> obs_x;                           // the data file's points; empty: computed
    QList<double> obs_y;
    double thmin = 10.0;
    double step = 0.5;
    double thmax = 100.0;
    int refined = 3;
    QStringList phase_names;

    static Job of(const QString& stem, const QStringList& lines)
    {
        Job job;
        job.stem = stem;
        job.lines = lines;
        for (const QString& line : lines) {
            const QStringList t = tokens_of(line);
            if (!t.isEmpty() && t[0].compare(QLatin1String("NPATT"), Qt::CaseInsensitive) == 0 && t.size() > 1) {
                job.multi = true;
                job.patterns = std::max(1, t[1].toInt());
            }
            if (t.size() >= 2 && line.contains(QLatin1String("Number of refined parameters")))
                job.refined = std::max(1, t[0].toInt());
        }
        job.phases = std::max(0, int(header_number(lines, QStringLiteral("Nph")).value_or(1)));
        job.cry = int(header_number(lines, QStringLiteral("Cry")).value_or(0));
        job.ncy = std::max(1, int(header_number(lines, QStringLiteral("NCY")).value_or(10)));
        job.numtemps = std::max(1, int(header_number(lines, QStringLiteral("NumTemps")).value_or(5)));
        job.thmin = header_number(lines, QStringLiteral("Thmin")).value_or(10.0);
        job.step = header_number(lines, QStringLiteral("Step")).value_or(0.5);
        job.thmax = header_number(lines, QStringLiteral("Thmax")).value_or(100.0);
        if (!(job.thmax > job.thmin))
            job.thmax = job.thmin + 90.0;
        job.step = std::max(job.step, (job.thmax - job.thmin) / 400.0);
        // Every pattern a calculation (|Job| > 1): nothing to fit.
        bool any_job = false;
        bool all_calculations = true;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QStringList words = words_of_header(lines[i]);
            if (!lines[i].trimmed().startsWith(QLatin1Char('!')) || words.isEmpty() || words[0] != QLatin1String("Job"))
                continue;
            const QStringList values = tokens_of(lines[i + 1]);
            if (values.isEmpty())
                continue;
            any_job = true;
            all_calculations = all_calculations && std::abs(values[0].toInt()) > 1;
        }
        job.calculation = any_job && all_calculations;
        for (const QString& line : lines) {
            const auto m = GLOBAL_RE.match(line);
            if (m.hasMatch()) {
                bool ok = false;
                const double value = m.captured(1).toDouble(&ok);
                if (ok)
                    job.stored_chi2 = value;
                break;
            }
        }
        // The k-th block of excluded regions belongs to pattern k.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines[i].contains(QLatin1String("Excluded regions")))
                continue;
            QList<QPair<double, double>> regions;
            for (qsizetype j = i + 1; j < lines.size() && !lines[j].trimmed().startsWith(QLatin1Char('!')); ++j) {
                const QStringList t = tokens_of(lines[j]);
                bool low_ok = false, high_ok = false;
                const double low = t.value(0).toDouble(&low_ok);
                const double high = t.value(1).toDouble(&high_ok);
                if (low_ok && high_ok && high > low)
                    regions << QPair<double, double>(low, high);
            }
            job.excluded << regions;
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!PHASE_HEADER_RE.match(lines[i]).hasMatch())
                continue;
            if (!job.phase_names.isEmpty() && i > 0 && PHASE_HEADER_RE.match(lines[i - 1]).hasMatch())
                continue;
            QString name = QStringLiteral("Phase");
            for (qsizetype j = i + 1; j < lines.size(); ++j)
                if (!lines[j].trimmed().startsWith(QLatin1Char('!'))) {
                    name = lines[j].trimmed();
                    break;
                }
            job.phase_names << name;
        }
        while (job.phase_names.size() < job.phases)
            job.phase_names << QStringLiteral("Phase%1").arg(job.phase_names.size() + 1);
        return job;
    }

    QString phase_name(int phase) const { return phase_names.value(phase - 1, QStringLiteral("Phase")); }
    QList<QPair<double, double>> excluded_of(int pattern) const { return excluded.value(pattern - 1); }
    bool excluded_at(int pattern, double x) const
    {
        for (const auto& [low, high] : excluded_of(pattern))
            if (x >= low && x <= high)
                return true;
        return false;
    }

    // Takes the observed pattern from the data file's rows of at least two numbers; the
    // scan range becomes the data's.
    void observe(const QString& data_path)
    {
        QFile file(data_path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        while (!file.atEnd()) {
            const QStringList t = tokens_of(QString::fromLatin1(file.readLine()));
            bool x_ok = false, y_ok = false;
            const double x = t.value(0).toDouble(&x_ok);
            const double y = t.value(1).toDouble(&y_ok);
            if (x_ok && y_ok && std::isfinite(x) && std::isfinite(y)) {
                obs_x << x;
                obs_y << y;
            }
        }
        if (obs_x.isEmpty())
            return;
        thmin = *std::min_element(obs_x.cbegin(), obs_x.cend());
        thmax = *std::max_element(obs_x.cbegin(), obs_x.cend());
        if (!(thmax > thmin))
            thmax = thmin + 1.0;
    }
};

// The made-up figures of one cycle.
struct Figures {
    double chi2 = 0;
    double rwp = 0;
    double r_bragg = 0;
};

Figures figures_at(int cycle, std::optional<double> stored)
{
    const double start = stored ? *stored : 12.0;
    const double chi2 = 1.3 + (start - 1.3) * std::pow(0.7, cycle);
    return {chi2, 9.0 + 2.0 * chi2, 3.0 + chi2};
}

// Positions of the made-up reflections of a scan.
QList<double> reflection_positions(const Job& job)
{
    QList<double> positions;
    for (int k = 1; k <= 8; ++k)
        positions << job.thmin + (job.thmax - job.thmin) * k / 9.0;
    return positions;
}

double profile(const Job& job, double x, double height)
{
    double y = 100.0;
    for (double p : reflection_positions(job))
        y += height * std::exp(-0.5 * std::pow((x - p) / 0.3, 2));
    return y;
}

// One point of a pattern as the program writes it.
struct Point {
    double x = 0;
    double obs = 0;
    double calc = 0;
    double backg = 0;
};

// The points of a pattern after a cycle whose calculated curve is `agreement` of the way to
// the observed one: the data file's points, or a computed pattern when there are none.
QList<Point> pattern_points(const Job& job, double agreement)
{
    QList<Point> points;
    if (!job.obs_x.isEmpty()) {
        const double backg = *std::min_element(job.obs_y.cbegin(), job.obs_y.cend());
        for (qsizetype i = 0; i < job.obs_x.size(); ++i)
            points << Point{job.obs_x[i], job.obs_y[i], backg + agreement * (job.obs_y[i] - backg), backg};
        return points;
    }
    for (double x = job.thmin; x <= job.thmax + 1e-9; x += job.step)
        points << Point{x, profile(job, x, 1000.0), profile(job, x, 1000.0 * agreement), 100.0};
    return points;
}

// "<stem>_01.plt": the snapshot of one pattern after one cycle, in two flushes (the
// reflection list last), so that a reader may catch it half-written.
void write_snapshot(const Job& job, int pattern, int cycle, double agreement)
{
    const QString path = QStringLiteral("%1_%2.plt").arg(job.stem).arg(pattern, 2, 10, QLatin1Char('0'));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArray head;
    head += QStringLiteral(" Input control file: %1.qcf\n").arg(job.stem).toLatin1();
    head += QStringLiteral(" OBS-CALC  Pattern#%1  at  CYCLE:%2\n").arg(pattern, 3).arg(cycle, 4).toLatin1();
    if (job.cry == 1 && !job.multi) {
        head += " Sin(Theta)/Lambda    Iobs     Icalc    Iobs-Icalc\n";
        for (int i = 1; i <= 5; ++i) {
            const double obs = 100.0 * i;
            const double calc = obs * agreement;
            head += QStringLiteral("%1 %2 %3 %4\n").arg(num(0.1 * i, 10, 5), num(obs, 10, 2), num(calc, 10, 2), num(obs - calc, 10, 2)).toLatin1();
        }
        file.write(head);
        return;
    }
    for (const Point& p : pattern_points(job, agreement)) {
        if (job.excluded_at(pattern, p.x)) {
            head += QStringLiteral("%1 %2 %3 %4 %5\n").arg(num(p.x, 10, 4), num(0, 10, 2), num(0, 10, 2), num(0, 10, 2), num(0, 10, 2)).toLatin1();
            continue;
        }
        head += QStringLiteral("%1 %2 %3 %4 %5\n")
                    .arg(num(p.x, 10, 4), num(p.obs, 10, 2), num(p.calc, 10, 2), num(p.obs - p.calc, 10, 2), num(p.backg, 10, 2))
                    .toLatin1();
    }
    file.write(head);
    file.flush();
    QByteArray tail = " REFLECTION LIST\n";
    for (int phase = 1; phase <= std::max(1, job.phases); ++phase) {
        int h = 1;
        for (double p : reflection_positions(job))
            tail += QStringLiteral("%1 %2  (%3 %4 %5)  0  1\n").arg(num(p + 0.01 * phase, 10, 4)).arg(phase, 3).arg(h++, 3).arg(0, 3).arg(0, 3).toLatin1();
    }
    file.write(tail);
}

// The tabular pattern file: "<stem>.prf" in the classic layout, "<stem>_<n>.prf" per
// pattern in the multi-pattern one.
void write_pattern_files(const Job& job, const QString& title, double agreement, const QString& extension = QStringLiteral("prf"))
{
    for (int pattern = 1; pattern <= job.patterns; ++pattern) {
        const QString path = job.multi ? QStringLiteral("%1_%2.%3").arg(job.stem).arg(pattern).arg(extension)
                                       : QStringLiteral("%1.%2").arg(job.stem, extension);
        QByteArray out = title.toLatin1() + '\n';
        if (job.cry == 1 && !job.multi) {
            out += "    Sinthet/Lamda      Gobs       Gcal      Sigma     Diff       h    k    l\n";
            for (int i = 1; i <= 5; ++i) {
                const double obs = 50.0 * i;
                out += QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8%9\n")
                           .arg(num(0.1 * i, 10, 5), num(obs, 10, 3), num(obs * agreement, 10, 3), num(1.5, 8, 3),
                                num(obs - obs * agreement, 8, 3))
                           .arg(i, 4)
                           .arg(0, 4)
                           .arg(0, 4)
                           .arg(i == 5 ? QStringLiteral("  <-") : QString())
                           .toLatin1();
            }
            write_file(path, out);
            continue;
        }
        // Line 2: phases, points, the two wavelengths and the zero and two calibration
        // terms; line 3: reflections and propagation vectors per phase, then the number of
        // excluded regions, whose bounds follow one region a line.
        const QList<double> positions = reflection_positions(job);
        const QList<Point> points = pattern_points(job, agreement);
        const QList<QPair<double, double>> excluded = job.excluded_of(pattern);
        const int n = std::max(1, job.phases);
        out += QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                   .arg(n, 4)
                   .arg(points.size(), 6)
                   .arg(num(1.5406, 10, 5), num(1.5444, 10, 5), num(0, 10, 4), num(0, 10, 4), num(0, 10, 4))
                   .toLatin1();
        QString counts;
        for (int p = 0; p < n; ++p)
            counts += QStringLiteral("%1").arg(positions.size(), 5);
        for (int p = 0; p < n; ++p)
            counts += QStringLiteral("%1").arg(0, 5);
        counts += QStringLiteral("%1").arg(excluded.size(), 5);
        out += counts.toLatin1() + '\n';
        for (const auto& [low, high] : excluded)
            out += QStringLiteral("%1 %2\n").arg(num(low, 10, 2), num(high, 10, 2)).toLatin1();
        // The table is tab-separated under its caption row. A reflection row leaves the
        // four intensity fields empty and gives the height of its tick, its indices and
        // its propagation vector K with the wavelength and the phase.
        out += "2Theta\tYobs\tYcal\tYobs-Ycal\tBackg\tPosr\t(hkl)\tK\n";
        for (const Point& p : points)
            out += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                       .arg(num(p.x, 0, 4), num(p.obs, 0, 2), num(p.calc, 0, 2), num(p.obs - p.calc, 0, 2), num(p.backg, 0, 2))
                       .toLatin1();
        for (int phase = 1; phase <= n; ++phase) {
            int h = 1;
            const double tick = -50.0 * phase;
            for (double p : positions)
                out += QStringLiteral("%1\t\t\t\t\t%2\t(%3%4%5)\t%6%7 :%8\n")
                           .arg(num(p + 0.01 * phase, 0, 4), num(tick, 0, 2))
                           .arg(h++, 3)
                           .arg(0, 3)
                           .arg(0, 3)
                           .arg(0, 3)
                           .arg(1, 3)
                           .arg(phase, 3)
                           .toLatin1();
        }
        write_file(path, out);
    }
}

void write_out_file(const Job& job, double chi2)
{
    QByteArray out = " => Stand-in refinement listing\n\n";
    out += " => SYMBOLIC NAMES AND FINAL VALUES AND SIGMA OF REFINED PARAMETERS:\n";
    out += " -----------------------------------------------------------------\n\n";
    int number = 1;
    for (int phase = 1; phase <= std::max(1, job.phases) && number <= job.refined; ++phase)
        out += QStringLiteral(" -> Parameter number %1 :  %2 %3( +/- %4 )\n")
                   .arg(number++, 4)
                   .arg(QStringLiteral("Scale_ph%1_pat1").arg(phase), -18)
                   .arg(QString::asprintf("%15.8E", 0.0121 * phase * (1 + 0.01 * chi2)), QString::asprintf("%15.8E", 0.000089))
                   .toLatin1();
    for (int k = 1; number <= job.refined; ++k)
        out += QStringLiteral(" -> Parameter number %1 :  %2 %3( +/- %4 )\n")
                   .arg(number++, 4)
                   .arg(QStringLiteral("Bck_%1_pat1").arg(k), -18)
                   .arg(QString::asprintf("%15.8E", 200.0 - k), QString::asprintf("%15.8E", 1.28))
                   .toLatin1();
    out += "\n => Normal end of the listing\n";
    write_file(job.stem + QStringLiteral(".out"), out);
}

void write_sum_file(const Job& job, const Figures& f)
{
    QByteArray out = " => Stand-in refinement summary\n";
    if (!job.calculation) {
        for (int pattern = 1; pattern <= job.patterns; ++pattern) {
            out += QStringLiteral(" ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS FOR PATTERN:%1\n").arg(pattern, 3).toLatin1();
            out += QStringLiteral("  => R-Factors:  %1  %2\n").arg(num(f.rwp * 0.8, 7, 2), num(f.rwp, 7, 2)).toLatin1();
            out += QStringLiteral("  => Chi2: %1\n").arg(num(f.chi2 * 1.1 + pattern, 9, 3)).toLatin1();
            out += QStringLiteral(" ==> RELIABILITY FACTORS FOR POINTS WITH BRAGG CONTRIBUTIONS FOR PATTERN:%1\n").arg(pattern, 3).toLatin1();
            out += QStringLiteral("  => Chi2: %1\n").arg(num(f.chi2 + pattern, 9, 3)).toLatin1();
        }
    }
    for (int pattern = 1; pattern <= job.patterns; ++pattern) {
        out += QStringLiteral(" BRAGG R-Factors and weight fractions for Pattern #%1\n").arg(pattern, 3).toLatin1();
        for (int phase = 1; phase <= job.phases; ++phase) {
            out += QStringLiteral(" => Phase:%1     %2\n").arg(phase, 3).arg(job.phase_name(phase)).toLatin1();
            out += QStringLiteral(" => Bragg R-factor: %1    Vol: %2( %3)    Fract(%): %4( %5)\n")
                       .arg(num(f.r_bragg + phase, 7, 2), num(150.0 + phase, 9, 3), num(0.012, 6, 3), num(100.0 / job.phases, 7, 2), num(0.5, 5, 2))
                       .toLatin1();
            out += QStringLiteral(" => Rf-factor= %1    ATZ: %2    Brindley: %3\n").arg(num(f.r_bragg * 0.8, 7, 2), num(611.69, 10, 3), num(1.0, 7, 4)).toLatin1();
        }
    }
    write_file(job.stem + QStringLiteral(".sum"), out);
}

// The control file as the program rewrites it: one value changed in place, the global Chi2
// as the second line (replaced, or inserted when absent), every phase header stamped in
// place, the k-th of a run of repeated headers for pattern k.
QStringList rewritten(const Job& job, const Figures& f, bool annealing, double agreement)
{
    QStringList lines = job.lines;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].trimmed().startsWith(QLatin1Char('!')) || words_of_header(lines[i]).value(0) != QLatin1String("Scale"))
            continue;
        bool ok = false;
        const double scale = tokens_of(lines[i + 1]).value(0).toDouble(&ok);
        if (ok)
            lines[i + 1] = replace_token(lines[i + 1], 0, QString::number(scale * (0.5 + 0.5 * agreement + 0.01), 'f', 5));
    }
    int run = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto m = PHASE_HEADER_RE.match(lines[i]);
        if (!m.hasMatch()) {
            run = 0;
            continue;
        }
        ++run;
        const int phase = m.captured(1).toInt();
        const int pattern = job.multi ? std::min(run, job.patterns) : 1;
        const double value = annealing ? f.chi2 : f.r_bragg + phase;
        lines[i] = QStringLiteral("!  Data for PHASE number: %1  ==> Current %2 for Pattern#%3: %4")
                       .arg(phase, 3)
                       .arg(annealing ? QStringLiteral("Chi2") : QStringLiteral("R_Bragg"))
                       .arg(pattern, 3)
                       .arg(num(value, 8, 2));
    }
    const QString global = QStringLiteral("! Current global Chi2 (Bragg contrib.) =%1").arg(num(f.chi2, 11, 2));
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (GLOBAL_RE.match(lines[i]).hasMatch()) {
            at = i;
            break;
        }
    if (at >= 0)
        lines[at] = global;
    else if (env("TSK9_NO_INSERT") != QLatin1String("1"))
        lines.insert(std::min<qsizetype>(1, lines.size()), global);
    return lines;
}

struct Scenario {
    QString name = env("TSK9_SCENARIO", QStringLiteral("converge"));
    bool is(const char* n) const { return name == QLatin1String(n); }
};

void pause_ms(int ms)
{
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

void print_cycle(const Job& job, int cycle, const Figures& f)
{
    say(QStringLiteral(" => CYCLE:%1").arg(cycle, 4));
    for (int pattern = 1; pattern <= job.patterns; ++pattern) {
        say(QStringLiteral(" => Conventional Rietveld R-factors for Pattern:%1").arg(pattern, 3));
        say(QStringLiteral(" => Rp: %1   Rwp: %2   Rexp: %3   Chi2: %4").arg(num(f.rwp * 0.8, 7, 2), num(f.rwp, 7, 2), num(8.5, 7, 2), num(f.chi2, 8, 3)));
    }
    say(QStringLiteral(" => Global user-weigthed Chi2 (Bragg contrib.): %1").arg(num(f.chi2, 9, 3)));
    for (int pattern = 1; pattern <= job.patterns; ++pattern) {
        say(QStringLiteral(" ----------------------------------------> Pattern#%1").arg(pattern, 3));
        for (int phase = 1; phase <= job.phases; ++phase) {
            say(QStringLiteral(" => Phase:%1").arg(phase, 3));
            if (job.cry == 1) {
                say(QStringLiteral(" => RF2 -factor : %1").arg(num(f.r_bragg * 0.9, 8, 3)));
                say(QStringLiteral(" => RF2w-factor : %1").arg(num(f.rwp * 0.6, 8, 3)));
                say(QStringLiteral(" => RF  -factor : %1").arg(num(f.r_bragg * 0.7, 8, 3)));
                say(QStringLiteral(" => Chi2(Intens) : %1").arg(num(f.chi2 * 0.9, 8, 3)));
            } else {
                say(QStringLiteral(" => Bragg R-factor: %1").arg(num(f.r_bragg + phase, 8, 2)));
                say(QStringLiteral(" => RF-factor     : %1").arg(num(f.r_bragg * 0.8 + phase, 8, 2)));
            }
        }
    }
}

void print_normal_end(const Scenario& scenario)
{
    if (scenario.is("no_normal_end"))
        return;
    say(QStringLiteral(" => Normal end, final calculations and writing"));
    say(QStringLiteral(" => END Date: %1").arg(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))));
}

// Writes the refined control file, or, past 1.2 x the stored Chi2, a file of another
// extension and the two lines that say so.
void save_control_file(const Job& job, const ControlFile& control, const Scenario& scenario, const Figures& f, bool annealing, double agreement)
{
    const QStringList lines = rewritten(job, f, annealing, agreement);
    if (job.stored_chi2 && f.chi2 > 1.2 * *job.stored_chi2) {
        write_file(job.stem + QStringLiteral(".new"), control.bytes(lines));
        say(QStringLiteral(" => Current parameters not saved to the current QCF file: final Chi2 above 1.2 x stored Chi2"));
        say(QStringLiteral(" => Current parameters are saved in a file of extension .NEW"));
        return;
    }
    if (scenario.is("two_part")) {
        // Only the first phase's header first: a reader sees fewer phases than declared.
        QStringList first;
        for (const QString& line : lines) {
            const auto m = PHASE_HEADER_RE.match(line);
            if (m.hasMatch() && m.captured(1).toInt() != 1)
                break;
            first << line;
        }
        write_file(control.path, control.bytes(first));
        pause_ms(env_int("TSK9_PAUSE_MS", 400));
    }
    write_file(control.path, control.bytes(lines));
}

int refine(const ControlFile& control, const Job& job, const Scenario& scenario, bool quiet = false)
{
    const int cycle_ms = env_int("TSK9_CYCLE_MS", scenario.is("slow") ? 150 : 0);
    const bool annealing = job.cry == 3;
    if (!quiet)
        say(QStringLiteral(" => Stand-in refinement of %1.qcf").arg(job.stem));

    if (job.calculation) {
        say(QStringLiteral(" => Calculation of the patterns: nothing to refine"));
        write_pattern_files(job, job.lines.value(0), 1.0);
        write_pattern_files(job, job.lines.value(0), 1.0, QStringLiteral("sim"));
        write_sum_file(job, Figures{});
        print_normal_end(scenario);
        return 0;
    }

    Figures last = figures_at(0, job.stored_chi2);
    double agreement = 0.5;
    if (annealing) {
        say(QStringLiteral(" => SIMULATED ANNEALING SEARCH FOR STARTING CONFIGURATION"));
        double temp = 10.0;
        for (int nt = 1; nt <= job.numtemps; ++nt) {
            last = figures_at(nt, job.stored_chi2);
            say(QStringLiteral(" => NT:%1  Temp: %2  (%Acc): %3  <Step>: %4  <Chi-square>: %5")
                    .arg(nt, 4)
                    .arg(num(temp, 9, 4), num(45.0 - nt, 6, 2), num(0.25, 7, 4), num(last.chi2 * 100, 10, 2)));
            temp *= 0.95;
            pause_ms(cycle_ms);
        }
        for (int phase = 1; phase <= job.phases; ++phase) {
            say(QStringLiteral(" => BEST CONFIGURATIONS FOUND BY Simulated Annealing FOR PHASE:%1").arg(phase, 3));
            say(QStringLiteral(" => Configuration parameters ( %1 reflections)").arg(345));
            say(QStringLiteral(" => Sol#:  1  <Chi-square>: %1 ::").arg(num(last.chi2 * 100, 10, 3)));
            say(QStringLiteral(" => x_Fe1 y_Fe1 z_Fe1"));
            say(QStringLiteral(" =>  1  2  3"));
            say(QStringLiteral(" =>  0.1234  0.5678  0.2500"));
        }
        agreement = 0.95;
    } else {
        const int converge_at = env_int("TSK9_CONVERGE_AT", 3);
        const bool converging = scenario.name != QLatin1String("ncy") && !scenario.is("singular");
        const int last_cycle = scenario.is("singular") ? 1 : converging ? std::min(converge_at, job.ncy) : job.ncy;
        for (int cycle = 1; cycle <= last_cycle; ++cycle) {
            last = figures_at(cycle, job.stored_chi2);
            if (scenario.is("not_saved") && cycle == last_cycle)
                last.chi2 = 2.0 * job.stored_chi2.value_or(last.chi2);
            agreement = 1.0 - 0.5 * std::pow(0.6, cycle);
            print_cycle(job, cycle, last);
            if (converging && cycle == converge_at)
                say(QStringLiteral(" => Convergence reached at this CYCLE !!!! : CYCLE No.%1").arg(cycle, 4));
            for (int pattern = 1; pattern <= job.patterns; ++pattern)
                write_snapshot(job, pattern, cycle, agreement);
            if (scenario.is("fail") && cycle == 1) {
                say(QStringLiteral(" => Error: the stand-in was told to fail"));
                return env_int("TSK9_EXIT_CODE", 2);
            }
            pause_ms(cycle_ms);
        }
        if (scenario.is("singular")) {
            const int parameter = env_int("TSK9_SINGULAR_PARAM", 12);
            const QString name = env("TSK9_SINGULAR_NAME", QStringLiteral("Scale_ph1"));
            if (env("TSK9_SINGULAR_FORM", QStringLiteral("out")) == QLatin1String("console"))
                say(QStringLiteral(" => Singular matrix!!, problem with %1 no.: %2").arg(name).arg(parameter));
            else
                say(QStringLiteral(" => Singular matrix!!, problem with parameter no.:%1 -> %2").arg(parameter, 4).arg(name));
            return 0;
        }
    }
    save_control_file(job, control, scenario, last, annealing, agreement);
    if (scenario.is("writes_then_fails")) {
        // The control file is already rewritten when the program stops with an error; the
        // pause lets an onlooker see the rewritten file before the end.
        pause_ms(env_int("TSK9_PAUSE_MS", 0));
        say(QStringLiteral(" => Error: the stand-in was told to fail after writing the control file"));
        return env_int("TSK9_EXIT_CODE", 2);
    }
    write_pattern_files(job, job.lines.value(0), agreement);
    write_out_file(job, last.chi2);
    write_sum_file(job, last);
    print_normal_end(scenario);
    return 0;
}

QString control_path(const QString& name)
{
    if (QFileInfo(name).isFile())
        return name;
    if (!name.endsWith(QLatin1String(".qcf"), Qt::CaseInsensitive) && QFileInfo(name + QStringLiteral(".qcf")).isFile())
        return name + QStringLiteral(".qcf");
    return QString();
}

int single_run(const QStringList& args, const Scenario& scenario)
{
    const QString path = control_path(args.value(1));
    if (path.isEmpty()) {
        say(QStringLiteral(" => Error opening the control file %1").arg(args.value(1)));
        return 1;
    }
    if (args.size() > 2 && !QFileInfo(args[2]).isFile()) {
        say(QStringLiteral(" => Error opening the data file %1").arg(args[2]));
        return 1;
    }
    const auto control = ControlFile::read(path);
    if (!control) {
        say(QStringLiteral(" => Error reading the control file %1").arg(path));
        return 1;
    }
    Job job = Job::of(QFileInfo(path).completeBaseName(), control->lines);
    if (args.size() > 2)
        job.observe(args[2]);
    return refine(*control, job, scenario);
}

// "<code><digits>.<ext>" in the working folder, by number, n1 to n2 either way.
QStringList series(const QString& code_arg, int n1, int n2)
{
    QString code = code_arg;
    QString ext = QStringLiteral("dat");
    const qsizetype dot = code_arg.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        code = code_arg.left(dot);
        ext = code_arg.mid(dot + 1);
    }
    static const QRegularExpression trailing(QStringLiteral("(\\d+)$"));
    QMap<int, QString> found;
    QStringList names = QDir::current().entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(code) || !name.endsWith(QLatin1Char('.') + ext, Qt::CaseInsensitive))
            continue;
        const QString middle = name.mid(code.size(), name.size() - code.size() - ext.size() - 1);
        const auto m = trailing.match(middle);
        if (m.hasMatch() && !found.contains(m.captured(1).toInt()))
            found.insert(m.captured(1).toInt(), name);
    }
    QStringList files;
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        if (it.key() >= std::min(n1, n2) && it.key() <= std::max(n1, n2))
            files << it.value();
    if (n1 > n2)
        std::reverse(files.begin(), files.end());
    return files;
}

int sequential_run(const QStringList& args, const Scenario& scenario)
{
    if (args.size() != 12) {
        say(QStringLiteral(" => Usage: tsk9 seq <stem> <code>[.<ext>] <n1> <n2> <prf> <hkl> <mic> <dis> <calc> <n>"));
        return 1;
    }
    const QString path = control_path(args[2] + QStringLiteral(".qcf"));
    std::optional<ControlFile> control = path.isEmpty() ? std::nullopt : ControlFile::read(path);
    if (!control) {
        say(QStringLiteral(" => Error opening the control file %1.qcf").arg(args[2]));
        return 1;
    }
    const QStringList files = series(args[3], args[4].toInt(), args[5].toInt());
    // Rpa -3 starts a fresh summary; anything else appends to it.
    bool fresh = false;
    for (qsizetype i = 0; i + 1 < control->lines.size(); ++i)
        if (words_of_header(control->lines[i]).mid(0, 5).join(QLatin1Char(' ')) == QLatin1String("Ipr Ppl Ioc Mat Qcf"))
            fresh = tokens_of(control->lines[i + 1]).value(11) == QLatin1String("-3");
    QFile seq(args[2] + QStringLiteral(".seq"));
    if (!seq.open(fresh ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly | QIODevice::Append)) {
        say(QStringLiteral(" => Error opening the summary file"));
        return 1;
    }
    say(QStringLiteral(" => Stand-in sequential refinement of %1.qcf over %2 files").arg(args[2]).arg(files.size()));
    int index = 0;
    for (const QString& file : files) {
        ++index;
        Job job = Job::of(args[2], control->lines);
        job.observe(file);
        const int status = refine(*control, job, scenario, true);
        if (status != 0)
            return status;
        control = ControlFile::read(path);
        const Figures f = figures_at(std::min(env_int("TSK9_CONVERGE_AT", 3), job.ncy), job.stored_chi2);
        say(QStringLiteral("## Tessorak processing %1 : Chi2 = %2").arg(file, num(f.chi2, 9, 3)));
        QByteArray block;
        block += QStringLiteral("NEW_REFINEMENT %1\n").arg(file).toLatin1();
        block += QStringLiteral("NUMPAR %1\nN_PATT %2\nNPHASE %3\n").arg(job.refined).arg(job.patterns).arg(job.phases).toLatin1();
        block += QStringLiteral("PARVAL %1").arg(index).toLatin1();
        for (int p = 0; p < job.patterns; ++p)
            block += QStringLiteral(" %1 %2").arg(num(290.0 + 10 * index, 0, 2)).arg(num(1000 + index, 0, 1)).toLatin1();
        block += QStringLiteral("\nGLOBAL_CHI_2 %1\n").arg(num(f.chi2, 0, 4)).toLatin1();
        for (int phase = 1; phase <= job.phases; ++phase) {
            block += QStringLiteral("%1 R_Bragg(%): %2 %3\n").arg(phase).arg(num(f.r_bragg + phase, 0, 3), num(0.1, 0, 3)).toLatin1();
            block += QStringLiteral("%1 Unit_Cell_Volume: %2 %3\n").arg(phase).arg(num(150.0 + index, 0, 3), num(0.01, 0, 3)).toLatin1();
            block += QStringLiteral("%1 Weight_Fraction: %2 %3\n").arg(phase).arg(num(100.0 / job.phases, 0, 3), num(0.5, 0, 3)).toLatin1();
        }
        block += QStringLiteral("1 Scale_ph1_pat1 %1 %2\n").arg(num(0.0452 + 0.001 * index, 0, 5), num(0.0001, 0, 5)).toLatin1();
        seq.write(block);
        seq.flush();
    }
    say(QStringLiteral(" => End of the sequential refinement"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const Scenario scenario;
    if (const QString pid_file = env("TSK9_PID_FILE"); !pid_file.isEmpty())
        write_file(pid_file, QByteArray::number(QCoreApplication::applicationPid()));
    if (scenario.is("silent"))
        return env_int("TSK9_EXIT_CODE", 3);
    if (args.size() < 2) {
        say(QStringLiteral(" => Usage: tsk9 <control file> [<data file>]"));
        return 1;
    }
    if (scenario.is("hang")) {
        say(QStringLiteral(" => Stand-in refinement of %1").arg(args[1]));
        say(QStringLiteral(" => CYCLE:   1"));
        std::fclose(stdout);
        std::fclose(stderr);
        QThread::sleep(ulong(env_int("TSK9_HANG_SECONDS", 120)));
        return 0;
    }
    if (args[1] == QLatin1String("seq"))
        return sequential_run(args, scenario);
    return single_run(args, scenario);
}
