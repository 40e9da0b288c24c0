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
//   TSK9_PRF_SHAPE     after (default): the pattern file lists its reflections after the
//                      data; inline: each reflection rides on a data row, under a caption
//                      with a Bragg column
//
// The observed pattern is the data file named on the command line, read in the format its
// Ins value names, as the editor's raw-data readers read it; only a data file that does not
// read, or a calculation, gets a computed observed pattern over the control file's Thmin,
// Step and Thmax. The reflections follow from each phase's cell and the pattern's
// wavelength and zero.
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

#include "core/raw_data.h"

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

// The values under a header word on the next line, for every "!" row naming it, in order.
QStringList header_values(const QStringList& lines, const QString& word)
{
    QStringList out;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].trimmed().startsWith(QLatin1Char('!')))
            continue;
        const qsizetype column = words_of_header(lines[i]).indexOf(word);
        if (column < 0)
            continue;
        out << tokens_of(lines[i + 1]).value(column);
    }
    return out;
}

// The value under a header word on the next line, for the first "!" row naming it.
std::optional<QString> header_value(const QStringList& lines, const QString& word)
{
    const QString first = header_values(lines, word).value(0);
    if (first.isEmpty())
        return std::nullopt;
    return first;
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
    int ins = 0;
    QList<double> lambda1, lambda2, zero;          // per pattern, as the file gives them
    QList<QList<double>> cells;                    // per phase: a b c alpha beta gamma
    QStringList space_groups;                      // per phase
    double temperature = 300.0;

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
        job.ins = int(header_number(lines, QStringLiteral("Ins")).value_or(0));
        auto numbers = [&](const QString& word) {
            QList<double> out;
            for (const QString& v : header_values(lines, word)) {
                bool ok = false;
                const double d = v.toDouble(&ok);
                out << (ok ? d : 0.0);
            }
            return out;
        };
        job.lambda1 = numbers(QStringLiteral("Lambda1"));
        job.lambda2 = numbers(QStringLiteral("Lambda2"));
        job.zero = numbers(QStringLiteral("Zero"));
        // The first cell and space group after each phase's header are that phase's.
        int phase = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (PHASE_HEADER_RE.match(lines[i]).hasMatch()) {
                phase = std::max(phase, PHASE_HEADER_RE.match(lines[i]).captured(1).toInt());
                continue;
            }
            if (phase < 1)
                continue;
            if (lines[i].contains(QLatin1String("<--Space group symbol")) && job.space_groups.size() < phase) {
                while (job.space_groups.size() < phase - 1)
                    job.space_groups << QStringLiteral("P 1");
                job.space_groups << lines[i].left(lines[i].indexOf(QLatin1String("<--"))).trimmed();
            }
            if (lines[i].contains(QLatin1String("#Cell Info")) && i + 1 < lines.size() && job.cells.size() < phase) {
                QList<double> cell;
                for (const QString& t : tokens_of(lines[i + 1]).mid(0, 6))
                    cell << t.toDouble();
                if (cell.size() == 6) {
                    while (job.cells.size() < phase - 1)
                        job.cells << QList<double>{5, 5, 5, 90, 90, 90};
                    job.cells << cell;
                }
            }
        }
        while (job.cells.size() < std::max(1, job.phases))
            job.cells << QList<double>{5, 5, 5, 90, 90, 90};
        while (job.space_groups.size() < std::max(1, job.phases))
            job.space_groups << QStringLiteral("P 1");
        return job;
    }

    double lambda1_of(int pattern) const { return lambda1.isEmpty() ? 1.5406 : lambda1.value(pattern - 1, lambda1.last()); }
    double lambda2_of(int pattern) const { return lambda2.isEmpty() ? lambda1_of(pattern) : lambda2.value(pattern - 1, lambda2.last()); }
    double zero_of(int pattern) const { return zero.isEmpty() ? 0.0 : zero.value(pattern - 1, zero.last()); }

    QString phase_name(int phase) const { return phase_names.value(phase - 1, QStringLiteral("Phase")); }
    QList<QPair<double, double>> excluded_of(int pattern) const { return excluded.value(pattern - 1); }
    bool excluded_at(int pattern, double x) const
    {
        for (const auto& [low, high] : excluded_of(pattern))
            if (x >= low && x <= high)
                return true;
        return false;
    }

    // Takes the observed pattern from the data file, read in the format of the control
    // file's Ins; the scan range becomes the data's. A file that does not read in that
    // format leaves the pattern to be computed.
    void observe(const QString& data_path)
    {
        try {
            const edit_orvel::core::raw_data::RawPattern raw = edit_orvel::core::raw_data::read(data_path, ins);
            for (qsizetype i = 0; i < raw.x.size() && i < raw.y.size(); ++i) {
                if (std::isfinite(raw.x[i]) && std::isfinite(raw.y[i])) {
                    obs_x << raw.x[i];
                    obs_y << raw.y[i];
                }
            }
        } catch (const edit_orvel::core::raw_data::UnsupportedFormat&) {
            return;
        }
        QFile file(data_path);
        if (file.open(QIODevice::ReadOnly)) {
            for (int n = 0; n < 12 && !file.atEnd(); ++n) {
                const QStringList t = tokens_of(QString::fromLatin1(file.readLine()));
                bool ok = false;
                const double value = t.value(1).toDouble(&ok);
                if (!t.isEmpty() && t[0].compare(QLatin1String("TEMP"), Qt::CaseInsensitive) == 0 && ok)
                    temperature = value;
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

// One reflection of a phase: its position on the pattern's axis and its indices.
struct Reflection {
    double position = 0;
    int h = 0, k = 0, l = 0;
};

// The reflections of a phase within the scan, from its cell and the pattern's wavelength
// and zero: 2theta = 2 asin(lambda / 2d) + zero, one per distinct d, in ascending order
// (at most 40; no systematic absences are applied).
QList<Reflection> reflections_of(const Job& job, int phase, int pattern = 1)
{
    const QList<double> c = job.cells.value(phase - 1, QList<double>{5, 5, 5, 90, 90, 90});
    const double a = c[0], b = c[1], cc = c[2];
    const double rad = std::acos(-1.0) / 180.0;
    const double ca = std::cos(c[3] * rad), cb = std::cos(c[4] * rad), cg = std::cos(c[5] * rad);
    const double sa = std::sin(c[3] * rad), sb = std::sin(c[4] * rad), sg = std::sin(c[5] * rad);
    const double v2 = a * a * b * b * cc * cc * (1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    const double lambda = job.lambda1_of(pattern);
    QList<std::pair<double, Reflection>> found;  // (d, reflection)
    if (!(v2 > 0) || !(lambda > 0))
        return {};
    for (int h = 0; h <= 8; ++h)
        for (int k = 0; k <= 8; ++k)
            for (int l = 0; l <= 8; ++l) {
                if (h == 0 && k == 0 && l == 0)
                    continue;
                const double inv_d2 = (h * h * b * b * cc * cc * sa * sa + k * k * a * a * cc * cc * sb * sb
                                       + l * l * a * a * b * b * sg * sg + 2 * h * k * a * b * cc * cc * (ca * cb - cg)
                                       + 2 * k * l * a * a * b * cc * (cb * cg - ca) + 2 * h * l * a * b * b * cc * (ca * cg - cb))
                    / v2;
                if (!(inv_d2 > 0))
                    continue;
                const double sine = lambda * std::sqrt(inv_d2) / 2;
                if (sine >= 1)
                    continue;
                const double position = 2 * std::asin(sine) / rad + job.zero_of(pattern);
                if (position < job.thmin || position > job.thmax)
                    continue;
                found << std::pair{1 / std::sqrt(inv_d2), Reflection{position, h, k, l}};
            }
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
        return x.second.position != y.second.position ? x.second.position < y.second.position : x.first < y.first;
    });
    QList<Reflection> out;
    for (const auto& [d, r] : found) {
        if (!out.isEmpty() && std::abs(out.last().position - r.position) < 1e-4)
            continue;
        out << r;
        if (out.size() == 40)
            break;
    }
    return out;
}

QList<double> reflection_positions(const Job& job, int phase = 1)
{
    QList<double> positions;
    for (const Reflection& r : reflections_of(job, phase))
        positions << r.position;
    return positions;
}

// A background that rises slowly over the scan.
double background_at(const Job& job, double x, double base)
{
    const double span = job.thmax > job.thmin ? job.thmax - job.thmin : 1.0;
    return base * (0.85 + 0.1 * (x - job.thmin) / span);
}

double profile(const Job& job, double x, double height)
{
    double y = background_at(job, x, 100.0);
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
        const double base = *std::min_element(job.obs_y.cbegin(), job.obs_y.cend());
        for (qsizetype i = 0; i < job.obs_x.size(); ++i) {
            const double backg = background_at(job, job.obs_x[i], base);
            points << Point{job.obs_x[i], job.obs_y[i], backg + agreement * (job.obs_y[i] - backg), backg};
        }
        return points;
    }
    for (double x = job.thmin; x <= job.thmax + 1e-9; x += job.step)
        points << Point{x, profile(job, x, 1000.0), profile(job, x, 1000.0 * agreement), background_at(job, x, 100.0)};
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
        for (double p : reflection_positions(job, phase))
            tail += QStringLiteral("%1 %2  (%3 %4 %5)  0  1\n").arg(num(p, 10, 4)).arg(phase, 3).arg(h++, 3).arg(0, 3).arg(0, 3).toLatin1();
    }
    file.write(tail);
}

// The title of a pattern file: the control file's title, then phase 1's cell, its space
// group and the temperature.
QString pattern_title(const Job& job)
{
    QString title = job.lines.value(0).trimmed();
    if (title.startsWith(QLatin1String("COMM"), Qt::CaseInsensitive))
        title = title.mid(4).trimmed();
    const QList<double> c = job.cells.value(0);
    QString cell;
    for (double v : c)
        cell += num(v, 10, 5);
    return QStringLiteral("%1   CELL:%2   SPGR: %3   TEMP:%4").arg(title, cell, job.space_groups.value(0), num(job.temperature, 8, 2));
}

// The tabular pattern file of one pattern. Line 2: phases, points, the two wavelengths, the
// zero and three more fields; line 3: reflections per phase, propagation vectors per phase
// and the number of excluded regions, whose bounds follow one region a line. The table is
// tab-separated with its columns padded; the difference column is shifted below the
// pattern by a constant offset; inside an excluded region the calculated curve is flat and
// the difference zero. Every reflection of phase 1 has its tick on row 0, each further
// phase on a lower row; the tail is two integers. In the inline shape the reflections ride
// on the first data rows, after the data columns, under a caption with a Bragg column.
QByteArray tabular_pattern(const Job& job, int pattern, double agreement)
{
    const bool inline_shape = env("TSK9_PRF_SHAPE") == QLatin1String("inline");
    const QList<Point> points = pattern_points(job, agreement);
    const QList<QPair<double, double>> excluded = job.excluded_of(pattern);
    const int n = std::max(1, job.phases);
    QList<QList<Reflection>> phases;
    qsizetype total = 0;
    for (int phase = 1; phase <= n; ++phase) {
        QList<Reflection> list = reflections_of(job, phase, pattern);
        // The inline shape has no more reflections than rows to carry them.
        if (inline_shape)
            list = list.mid(0, std::max<qsizetype>(0, points.size() - total));
        total += list.size();
        phases << list;
    }
    double top = 0, worst = 0;
    for (const Point& p : points) {
        top = std::max(top, p.obs);
        worst = std::max(worst, std::abs(p.obs - p.calc));
    }
    const double offset = -std::round(worst + 0.1 * top);
    const int row_step = std::max(1, int(std::round(0.08 * top)));

    QByteArray out = pattern_title(job).toLatin1() + '\n';
    out += QString::asprintf("%3d%7d%12.5f%12.5f%12.5f%12.5f%12.5f%5d\n", n, int(points.size()), job.lambda1_of(pattern),
                             job.lambda2_of(pattern), job.zero_of(pattern), 0.0, 0.0, 0)
               .toLatin1();
    QString counts;
    for (const QList<Reflection>& list : phases)
        counts += QString::asprintf("%5d", int(list.size()));
    for (int p = 0; p < n; ++p)
        counts += QString::asprintf("%5d", 0);
    counts += QString::asprintf("%5d", int(excluded.size()));
    out += counts.toLatin1() + '\n';
    for (const auto& [low, high] : excluded)
        out += QString::asprintf("%12.4f%12.4f\n", low, high).toLatin1();
    out += inline_shape ? "2Theta\tYobs\tYcal\tYobs-Ycal\tBackg\tBragg\tPosr\t(hkl)\tK\n"
                        : "2Theta\tYobs\tYcal\tYobs-Ycal\tBackg\tPosr\t(hkl)\tK\n";
    auto reflection_fields = [&](const Reflection& r, int phase) {
        return QString::asprintf("%12.4f\t%8d\t(%3d%3d%3d)\t%3d%3d", r.position, -(phase - 1) * row_step, r.h, r.k, r.l, 0, 1);
    };
    QList<std::pair<const Reflection*, int>> carried;  // in file order, with the phase
    for (int phase = 1; phase <= n; ++phase)
        for (const Reflection& r : phases[phase - 1])
            carried << std::pair{&r, phase};
    qsizetype row = 0;
    QList<std::optional<double>> flat(excluded.size());  // per region: its calculated value
    for (const Point& p : points) {
        double calc = p.calc;
        double diff = p.obs - p.calc + offset;
        for (qsizetype k = 0; k < excluded.size(); ++k)
            if (p.x >= excluded[k].first && p.x <= excluded[k].second) {
                if (!flat[k])
                    flat[k] = p.backg;
                calc = *flat[k];
                diff = offset;
                break;
            }
        QString line = QString::asprintf("%12.4f\t%8.1f\t%8.1f\t%8.1f\t%8.1f", p.x, p.obs, calc, diff, p.backg);
        if (inline_shape && row < carried.size())
            line += QLatin1Char('\t') + reflection_fields(*carried[row].first, carried[row].second);
        out += line.toLatin1() + '\n';
        ++row;
    }
    if (!inline_shape)
        for (const auto& [r, phase] : carried) {
            const QStringList f = reflection_fields(*r, phase).split(QLatin1Char('\t'));
            out += (f[0] + QStringLiteral("\t\t\t\t\t") + f.mid(1).join(QLatin1Char('\t'))).toLatin1() + '\n';
        }
    return out;
}

// The tabular pattern file: "<stem>.prf" in the classic layout, "<stem>_<n>.prf" per
// pattern in the multi-pattern one.
void write_pattern_files(const Job& job, double agreement, const QString& extension = QStringLiteral("prf"))
{
    for (int pattern = 1; pattern <= job.patterns; ++pattern) {
        const QString path = job.multi ? QStringLiteral("%1_%2.%3").arg(job.stem).arg(pattern).arg(extension)
                                       : QStringLiteral("%1.%2").arg(job.stem, extension);
        QByteArray out = job.lines.value(0).toLatin1() + '\n';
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
        write_file(path, tabular_pattern(job, pattern, agreement));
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
        write_pattern_files(job, 1.0);
        write_pattern_files(job, 1.0, QStringLiteral("sim"));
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
    write_pattern_files(job, agreement);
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
