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
//   TSK9_FAIL_FROM     a number: any scenario fails as fail does when the control file
//                      declares at least this many refined parameters (a strategy's later,
//                      larger steps)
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
// The observed pattern of each refined pattern is its data file (the one named on the
// command line in the classic layout, the file's own list in the multi-pattern one), read
// in the format its Ins value names, as the editor's raw-data readers read it. A data file
// that is missing or does not read in that format stops the run before its first cycle, as
// the program's own reader does; only a calculation gets a computed pattern over the
// control file's scan. The reflections follow from each phase's cell and lattice and the
// pattern's wavelength and zero, or its time-of-flight calibration.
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
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <tuple>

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

// The rows of values under a "!" header row: the lines below it while their text before
// any "!" is not blank. The k-th row under a per-pattern header belongs to pattern k.
QList<qsizetype> values_rows(const QStringList& lines, qsizetype header)
{
    QList<qsizetype> rows;
    for (qsizetype j = header + 1; j < lines.size(); ++j) {
        if (lines[j].section(QLatin1Char('!'), 0, 0).trimmed().isEmpty())
            break;
        rows << j;
    }
    return rows;
}

// The values under a header word, for every "!" row naming it and every row of values
// below it, in file order.
QStringList header_values(const QStringList& lines, const QString& word)
{
    QStringList out;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].trimmed().startsWith(QLatin1Char('!')))
            continue;
        const qsizetype column = words_of_header(lines[i]).indexOf(word);
        if (column < 0)
            continue;
        for (const qsizetype row : values_rows(lines, i))
            out << tokens_of(lines[row].section(QLatin1Char('!'), 0, 0)).value(column);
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

// One reflection of a phase: its position on the pattern's axis and its indices.
struct Reflection {
    double position = 0;
    int h = 0, k = 0, l = 0;
    int phase = 1;
};

// One pattern of a control file: its kind, its instrument, its scan, its own background and
// excluded regions, and the points of its data file once read.
struct Pattern {
    int number = 1;
    bool refined = true;               // the NPATT flag; always refined in the classic layout
    int job = 0;
    int ins = 0;
    bool single_crystal = false;
    QString data_file;                 // as declared, or as given on the command line
    double lambda1 = 1.5406, lambda2 = 1.5406, zero = 0, dtt1 = 0, dtt2 = 0;
    double xmin = 10.0, step = 0.5, xmax = 100.0;
    QList<QPair<double, double>> excluded;
    QList<QPair<double, double>> background_points;
    QList<double> background_coefficients;
    double bkpos = 0;
    QList<double> obs_x, obs_y;        // the data file's points; empty: computed
    double temperature = 0;

    bool tof() const { return job < 0; }
    bool calculated() const { return std::abs(job) > 1; }
    bool excluded_at(double x) const
    {
        for (const auto& [low, high] : excluded)
            if (x >= low && x <= high)
                return true;
        return false;
    }

    // Reads the data file in the format of the pattern's Ins, as the program does before its
    // first cycle; the scan becomes the data's. The reason it cannot, or nothing.
    std::optional<QString> observe(const QString& path)
    {
        if (!QFileInfo(path).isFile())
            return QStringLiteral("Error opening the data file %1").arg(path);
        if (single_crystal)
            return std::nullopt;
        try {
            const edit_orvel::core::raw_data::RawPattern raw = edit_orvel::core::raw_data::read(path, ins, 1, tof());
            for (qsizetype i = 0; i < raw.x.size() && i < raw.y.size(); ++i) {
                obs_x << raw.x[i];
                obs_y << raw.y[i];
            }
        } catch (const edit_orvel::core::raw_data::UnsupportedFormat& e) {
            return QStringLiteral("Error reading the data file %1 as Ins=%2: %3").arg(path).arg(ins).arg(e.message());
        }
        if (obs_x.isEmpty())
            return QStringLiteral("Error reading the data file %1 as Ins=%2: no points").arg(path).arg(ins);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            for (int n = 0; n < 12 && !file.atEnd(); ++n) {
                const QStringList t = tokens_of(QString::fromLatin1(file.readLine()));
                bool ok = false;
                const double value = t.value(1).toDouble(&ok);
                if (!t.isEmpty() && t[0].compare(QLatin1String("TEMP"), Qt::CaseInsensitive) == 0 && ok)
                    temperature = value;
            }
        }
        xmin = *std::min_element(obs_x.cbegin(), obs_x.cend());
        xmax = *std::max_element(obs_x.cbegin(), obs_x.cend());
        if (!(xmax > xmin))
            xmax = xmin + 1.0;
        return std::nullopt;
    }
};

const QRegularExpression PATTERN_NUMBER_RE(QStringLiteral("Pattern\\s*#\\s*(\\d+)"), QRegularExpression::CaseInsensitiveOption);
const QRegularExpression POINTS_HEADER_RE(QStringLiteral("^\\s*!\\s*2Theta/TOF/E\\(Kev\\)\\s+Background"),
                                          QRegularExpression::CaseInsensitiveOption);
const QRegularExpression COEFFICIENTS_HEADER_RE(QStringLiteral("^\\s*!\\s*Background\\s+coefficients"),
                                                QRegularExpression::CaseInsensitiveOption);
const QRegularExpression DATA_FILES_RE(QStringLiteral("^\\s*!\\s*File\\s+names\\s+of\\s+data"), QRegularExpression::CaseInsensitiveOption);

// The pattern a block's header names, or the block's own rank among its kind.
int pattern_of_header(const QString& header, int rank)
{
    const auto m = PATTERN_NUMBER_RE.match(header);
    return m.hasMatch() ? m.captured(1).toInt() : rank;
}

bool all_numbers(const QStringList& tokens, qsizetype count)
{
    if (tokens.size() < count)
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        bool ok = false;
        tokens[i].toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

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
    int refined = 3;
    QStringList phase_names;
    QList<QList<double>> cells;                    // per phase: a b c alpha beta gamma
    QStringList space_groups;                      // per phase
    QList<Pattern> pattern_list;                   // one per pattern, in order
    mutable QMap<QPair<int, int>, QList<Reflection>> reflections;  // per (phase, pattern)

    static Job of(const QString& stem, const QStringList& lines)
    {
        Job job;
        job.stem = stem;
        job.lines = lines;
        QList<bool> flags;
        for (const QString& line : lines) {
            const QStringList t = tokens_of(line);
            if (!job.multi && !t.isEmpty() && t[0].compare(QLatin1String("NPATT"), Qt::CaseInsensitive) == 0 && t.size() > 1) {
                job.multi = true;
                job.patterns = std::clamp(t[1].toInt(), 1, 200);
                for (const QString& flag : t.mid(2)) {
                    bool ok = false;
                    const int value = flag.toInt(&ok);
                    if (!ok)
                        break;
                    flags << (value != 0);
                }
            }
            if (t.size() >= 2 && line.contains(QLatin1String("Number of refined parameters")))
                job.refined = std::max(1, t[0].toInt());
        }
        job.phases = std::max(0, int(header_number(lines, QStringLiteral("Nph")).value_or(1)));
        job.cry = int(header_number(lines, QStringLiteral("Cry")).value_or(0));
        job.ncy = std::max(1, int(header_number(lines, QStringLiteral("NCY")).value_or(10)));
        job.numtemps = std::max(1, int(header_number(lines, QStringLiteral("NumTemps")).value_or(5)));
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
        job.read_patterns(lines, flags);
        job.read_phases(lines);
        return job;
    }

    void read_patterns(const QStringList& lines, const QList<bool>& flags)
    {
        auto numbers = [&](const QString& word) {
            QList<double> out;
            for (const QString& v : header_values(lines, word)) {
                bool ok = false;
                const double d = v.toDouble(&ok);
                out << (ok ? d : 0.0);
            }
            return out;
        };
        const QList<double> jobs = numbers(QStringLiteral("Job"));
        const QList<double> ins = numbers(QStringLiteral("Ins"));
        const QList<double> ints = numbers(QStringLiteral("Int"));
        const QList<double> lambda1 = numbers(QStringLiteral("Lambda1"));
        const QList<double> lambda2 = numbers(QStringLiteral("Lambda2"));
        const QList<double> zero = numbers(QStringLiteral("Zero"));
        const QList<double> dtt1 = numbers(QStringLiteral("Dtt1"));
        const QList<double> dtt2 = numbers(QStringLiteral("Dtt2"));
        const QList<double> bkpos = numbers(QStringLiteral("Bkpos"));
        // Every scan row in file order, whichever of the two headers it stands under.
        QList<std::array<double, 3>> scans;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines[i].trimmed().startsWith(QLatin1Char('!')))
                continue;
            const QStringList words = words_of_header(lines[i]);
            qsizetype low = words.indexOf(QStringLiteral("Thmin"));
            qsizetype step = words.indexOf(QStringLiteral("Step"));
            qsizetype high = words.indexOf(QStringLiteral("Thmax"));
            if (low < 0) {
                low = words.indexOf(QStringLiteral("TOF-min"));
                step = words.indexOf(QStringLiteral("<Step>"));
                high = words.indexOf(QStringLiteral("TOF-max"));
            }
            if (low < 0 || step < 0 || high < 0)
                continue;
            for (const qsizetype row : values_rows(lines, i)) {
                const QStringList t = tokens_of(lines[row]);
                scans << std::array<double, 3>{t.value(low).toDouble(), t.value(step).toDouble(), t.value(high).toDouble()};
            }
        }
        QStringList data_files;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!DATA_FILES_RE.match(lines[i]).hasMatch())
                continue;
            for (qsizetype j = i + 1; j < lines.size() && !lines[j].trimmed().startsWith(QLatin1Char('!')); ++j)
                if (!lines[j].trimmed().isEmpty())
                    data_files << lines[j].trimmed();
            break;
        }
        int cw_rank = 0, tof_rank = 0;
        for (int n = 1; n <= patterns; ++n) {
            Pattern p;
            p.number = n;
            p.refined = flags.value(n - 1, true);
            p.job = int(jobs.isEmpty() ? 0 : jobs.value(n - 1, jobs.last()));
            p.ins = int(ins.isEmpty() ? 0 : ins.value(n - 1, ins.last()));
            p.single_crystal = multi ? ints.value(n - 1, 0) == 1 : cry == 1;
            p.data_file = multi ? data_files.value(n - 1) : QString();
            p.zero = zero.value(n - 1, 0.0);
            p.bkpos = bkpos.value(n - 1, 0.0);
            if (p.tof()) {
                p.lambda1 = p.lambda2 = 1.0;
                p.dtt1 = dtt1.value(tof_rank, 0.0);
                p.dtt2 = dtt2.value(tof_rank, 0.0);
                ++tof_rank;
            } else {
                p.lambda1 = lambda1.isEmpty() ? 1.5406 : lambda1.value(cw_rank, lambda1.last());
                p.lambda2 = lambda2.isEmpty() ? p.lambda1 : lambda2.value(cw_rank, lambda2.last());
                ++cw_rank;
            }
            if (scans.size() >= n) {
                p.xmin = scans[n - 1][0];
                p.step = scans[n - 1][1];
                p.xmax = scans[n - 1][2];
            } else if (p.tof()) {
                p.xmin = 1000.0;
                p.step = 10.0;
                p.xmax = 20000.0;
            }
            if (!(p.xmax > p.xmin))
                p.xmax = p.xmin + (p.tof() ? 10000.0 : 90.0);
            pattern_list << p;
        }
        // Background points, coefficients and excluded regions, each block for the pattern
        // its header names, else for the pattern of its rank.
        int points_rank = 0, coefficients_rank = 0, excluded_rank = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& header = lines[i];
            if (POINTS_HEADER_RE.match(header).hasMatch()) {
                Pattern* p = pattern(pattern_of_header(header, ++points_rank));
                for (qsizetype j = i + 1; j < lines.size() && !lines[j].trimmed().startsWith(QLatin1Char('!')); ++j) {
                    const QStringList t = tokens_of(lines[j]);
                    if (p && all_numbers(t, 2))
                        p->background_points << QPair<double, double>(t[0].toDouble(), t[1].toDouble());
                }
            } else if (COEFFICIENTS_HEADER_RE.match(header).hasMatch()) {
                Pattern* p = pattern(pattern_of_header(header, ++coefficients_rank));
                if (p && i + 1 < lines.size())
                    for (const QString& t : tokens_of(lines[i + 1]))
                        p->background_coefficients << t.toDouble();
            } else if (header.contains(QLatin1String("Excluded regions"))) {
                Pattern* p = pattern(pattern_of_header(header, ++excluded_rank));
                for (qsizetype j = i + 1; j < lines.size() && !lines[j].trimmed().startsWith(QLatin1Char('!')); ++j) {
                    const QStringList t = tokens_of(lines[j]);
                    bool low_ok = false, high_ok = false;
                    const double low = t.value(0).toDouble(&low_ok);
                    const double high = t.value(1).toDouble(&high_ok);
                    if (p && low_ok && high_ok && high > low)
                        p->excluded << QPair<double, double>(low, high);
                }
            }
        }
        // Every pattern a calculation (|Job| > 1): nothing to fit.
        calculation = !jobs.isEmpty() && std::all_of(pattern_list.cbegin(), pattern_list.cend(), [](const Pattern& p) { return p.calculated(); });
    }

    void read_phases(const QStringList& lines)
    {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!PHASE_HEADER_RE.match(lines[i]).hasMatch())
                continue;
            if (!phase_names.isEmpty() && i > 0 && PHASE_HEADER_RE.match(lines[i - 1]).hasMatch())
                continue;
            QString name = QStringLiteral("Phase");
            for (qsizetype j = i + 1; j < lines.size(); ++j)
                if (!lines[j].trimmed().startsWith(QLatin1Char('!'))) {
                    name = lines[j].trimmed();
                    break;
                }
            phase_names << name;
        }
        while (phase_names.size() < phases)
            phase_names << QStringLiteral("Phase%1").arg(phase_names.size() + 1);
        // The first cell and space group after each phase's header are that phase's.
        int phase = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (PHASE_HEADER_RE.match(lines[i]).hasMatch()) {
                phase = std::max(phase, PHASE_HEADER_RE.match(lines[i]).captured(1).toInt());
                continue;
            }
            if (phase < 1)
                continue;
            if (lines[i].contains(QLatin1String("<--Space group symbol")) && space_groups.size() < phase) {
                while (space_groups.size() < phase - 1)
                    space_groups << QStringLiteral("P 1");
                space_groups << lines[i].left(lines[i].indexOf(QLatin1String("<--"))).trimmed();
            }
            if (lines[i].contains(QLatin1String("#Cell Info")) && i + 1 < lines.size() && cells.size() < phase) {
                QList<double> cell;
                for (const QString& t : tokens_of(lines[i + 1]).mid(0, 6))
                    cell << t.toDouble();
                if (cell.size() == 6) {
                    while (cells.size() < phase - 1)
                        cells << QList<double>{5, 5, 5, 90, 90, 90};
                    cells << cell;
                }
            }
        }
        while (cells.size() < std::max(1, phases))
            cells << QList<double>{5, 5, 5, 90, 90, 90};
        while (space_groups.size() < std::max(1, phases))
            space_groups << QStringLiteral("P 1");
    }

    Pattern* pattern(int number) { return number >= 1 && number <= pattern_list.size() ? &pattern_list[number - 1] : nullptr; }
    const Pattern& pattern(int number) const { return pattern_list[std::clamp(number, 1, int(pattern_list.size())) - 1]; }
    QString phase_name(int phase) const { return phase_names.value(phase - 1, QStringLiteral("Phase")); }

    // The data file of every refined pattern, read as the program reads them before its
    // first cycle: the multi-pattern layout names them in the file (the command line's for
    // pattern 1 when the list is empty), the classic one on the command line. The first
    // that cannot be read, or nothing.
    std::optional<QString> observe(const QString& given)
    {
        for (Pattern& p : pattern_list) {
            if (!p.refined || p.calculated())
                continue;
            QString name = multi ? p.data_file : given;
            if (name.isEmpty() && p.number == 1)
                name = given.isEmpty() ? stem + QStringLiteral(".dat") : given;
            if (name.isEmpty())
                return QStringLiteral("Error: no data file is given for pattern %1").arg(p.number);
            p.data_file = name;
            if (const auto error = p.observe(name))
                return error;
        }
        return std::nullopt;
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

// Whether the centring of a lattice, named by the space group's first letter, forbids a
// reflection. R stands for the obverse setting on hexagonal axes; on rhombohedral axes it
// forbids nothing.
bool lattice_forbids(QChar lattice, int h, int k, int l, bool hexagonal_axes)
{
    auto odd = [](int v) { return (v % 2) != 0; };
    switch (lattice.toUpper().toLatin1()) {
    case 'I': return odd(h + k + l);
    case 'F': return !(odd(h) == odd(k) && odd(k) == odd(l));
    case 'C': return odd(h + k);
    case 'A': return odd(k + l);
    case 'B': return odd(h + l);
    case 'R': return hexagonal_axes && ((-h + k + l) % 3 + 3) % 3 != 0;
    default: return false;
    }
}

// The reflections of a phase on a pattern: every one within the scan and those just past
// its end, from the phase's cell and the pattern's wavelength and zero (2theta = 2 asin
// (lambda / 2d) + zero) or its time-of-flight calibration (t = zero + dtt1 d + dtt2 d^2);
// reflections the lattice's centring forbids are left out, coincident ones (equivalents)
// written once, in ascending order.
QList<Reflection> reflections_of(const Job& job, int phase, int pattern_number = 1)
{
    const QPair<int, int> key(phase, pattern_number);
    if (const auto it = job.reflections.constFind(key); it != job.reflections.cend())
        return *it;
    QList<Reflection>& out = job.reflections[key];
    const Pattern& p = job.pattern(pattern_number);
    const QList<double> c = job.cells.value(phase - 1, QList<double>{5, 5, 5, 90, 90, 90});
    const double a = c[0], b = c[1], cc = c[2];
    const double rad = std::acos(-1.0) / 180.0;
    const double ca = std::cos(c[3] * rad), cb = std::cos(c[4] * rad), cg = std::cos(c[5] * rad);
    const double sa = std::sin(c[3] * rad), sb = std::sin(c[4] * rad), sg = std::sin(c[5] * rad);
    const double v2 = a * a * b * b * cc * cc * (1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    const QString group = job.space_groups.value(phase - 1).trimmed();
    const QChar lattice = group.isEmpty() ? QLatin1Char('P') : group[0];
    const bool hexagonal_axes = std::abs(c[5] - 120.0) < 0.5;
    const double high = p.xmax + 0.02 * (p.xmax - p.xmin);
    // The smallest d spacing in reach bounds the indices: |h| <= a / d.
    double d_min = 0;
    if (p.tof()) {
        if (!(p.dtt1 > 0))
            return out;
        const double t = p.xmin - p.zero;
        d_min = std::abs(p.dtt2) > 1e-12 ? (-p.dtt1 + std::sqrt(std::max(0.0, p.dtt1 * p.dtt1 + 4 * p.dtt2 * t))) / (2 * p.dtt2) : t / p.dtt1;
    } else {
        const double theta = std::min(180.0, high - p.zero) / 2.0;
        if (!(p.lambda1 > 0) || !(theta > 0))
            return out;
        d_min = p.lambda1 / (2 * std::sin(theta * rad));
    }
    if (!(v2 > 0) || !(d_min > 0))
        return out;
    auto bound = [&](double length) { return std::clamp(int(length / d_min) + 1, 1, 80); };
    const int hmax = bound(a), kmax = bound(b), lmax = bound(cc);
    struct Found {
        Reflection r;
        int negatives;
    };
    QList<Found> found;
    for (int h = -hmax; h <= hmax; ++h)
        for (int k = -kmax; k <= kmax; ++k)
            for (int l = -lmax; l <= lmax; ++l) {
                if ((h == 0 && k == 0 && l == 0) || lattice_forbids(lattice, h, k, l, hexagonal_axes))
                    continue;
                const double inv_d2 = (h * h * b * b * cc * cc * sa * sa + k * k * a * a * cc * cc * sb * sb
                                       + l * l * a * a * b * b * sg * sg + 2 * h * k * a * b * cc * cc * (ca * cb - cg)
                                       + 2 * k * l * a * a * b * cc * (cb * cg - ca) + 2 * h * l * a * b * b * cc * (ca * cg - cb))
                    / v2;
                if (!(inv_d2 > 0))
                    continue;
                const double d = 1 / std::sqrt(inv_d2);
                double position = 0;
                if (p.tof()) {
                    position = p.zero + p.dtt1 * d + p.dtt2 * d * d;
                } else {
                    const double sine = p.lambda1 / (2 * d);
                    if (sine >= 1)
                        continue;
                    position = 2 * std::asin(sine) / rad + p.zero;
                }
                if (position < p.xmin || position > high)
                    continue;
                found << Found{Reflection{position, h, k, l, phase}, (h < 0) + (k < 0) + (l < 0)};
            }
    std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
        if (x.r.position != y.r.position)
            return x.r.position < y.r.position;
        if (x.negatives != y.negatives)
            return x.negatives < y.negatives;
        return std::tie(y.r.h, y.r.k, y.r.l) < std::tie(x.r.h, x.r.k, x.r.l);
    });
    for (const Found& f : found) {
        if (!out.isEmpty() && std::abs(out.last().position - f.r.position) <= 1e-7 * std::max(1.0, std::abs(f.r.position)))
            continue;
        out << f.r;
    }
    return out;
}

// The pattern's own background: its points joined by straight lines, or its polynomial
// coefficients about Bkpos; a rising line under the observed pattern when it has neither.
double background_at(const Job& job, const Pattern& p, double x)
{
    Q_UNUSED(job);
    if (!p.background_points.isEmpty()) {
        const auto& pts = p.background_points;
        if (x <= pts.first().first || pts.size() == 1)
            return pts.first().second;
        for (qsizetype i = 1; i < pts.size(); ++i)
            if (x <= pts[i].first) {
                const double span = pts[i].first - pts[i - 1].first;
                const double f = span > 0 ? (x - pts[i - 1].first) / span : 0.0;
                return pts[i - 1].second + f * (pts[i].second - pts[i - 1].second);
            }
        return pts.last().second;
    }
    if (!p.background_coefficients.isEmpty() && p.bkpos > 0) {
        double y = 0, power = 1;
        const double t = x / p.bkpos - 1.0;
        for (double c : p.background_coefficients) {
            y += c * power;
            power *= t;
        }
        return y;
    }
    const double span = p.xmax > p.xmin ? p.xmax - p.xmin : 1.0;
    const double base = p.obs_y.isEmpty() ? 100.0 : *std::min_element(p.obs_y.cbegin(), p.obs_y.cend());
    return base * (0.85 + 0.1 * (x - p.xmin) / span);
}

// A computed pattern: the background and a peak at every reflection of every phase.
double profile(const Job& job, const Pattern& p, double x, double height)
{
    double y = background_at(job, p, x);
    for (int phase = 1; phase <= std::max(1, job.phases); ++phase)
        for (const Reflection& r : reflections_of(job, phase, p.number)) {
            const double width = p.tof() ? 0.003 * r.position : 0.3;
            if (std::abs(x - r.position) < 6 * width)
                y += height * std::exp(-0.5 * std::pow((x - r.position) / width, 2));
        }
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
// the observed one: the data file's points, or for a calculation a computed pattern over
// the file's scan.
QList<Point> pattern_points(const Job& job, int pattern_number, double agreement)
{
    const Pattern& p = job.pattern(pattern_number);
    QList<Point> points;
    if (!p.obs_x.isEmpty()) {
        for (qsizetype i = 0; i < p.obs_x.size(); ++i) {
            const double backg = background_at(job, p, p.obs_x[i]);
            points << Point{p.obs_x[i], p.obs_y[i], backg + agreement * (p.obs_y[i] - backg), backg};
        }
        return points;
    }
    const double step = std::max(p.step, (p.xmax - p.xmin) / 400.0);
    for (double x = p.xmin; x <= p.xmax + 1e-9; x += step)
        points << Point{x, profile(job, p, x, 1000.0), profile(job, p, x, 1000.0 * agreement), background_at(job, p, x)};
    return points;
}

// A number in a field of `width` characters with as many of `decimals` as fit: a large
// value gives up decimals rather than run into the next field.
QString fitted(double value, int width, int decimals)
{
    for (int d = decimals; d > 0; --d) {
        const QString text = QString::asprintf("%*.*f", width, d, value);
        if (text.size() <= width)
            return text;
    }
    return QString::asprintf("%*.0f", width, value);
}

// "<stem>_01.plt": the snapshot of one pattern after one cycle, in two flushes (the
// reflection list last), so that a reader may catch it half-written.
void write_snapshot(const Job& job, int pattern, int cycle, double agreement)
{
    const QString path = QStringLiteral("%1_%2.plt").arg(job.stem).arg(pattern, 2, 10, QLatin1Char('0'));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const Pattern& p = job.pattern(pattern);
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
    for (const Point& pt : pattern_points(job, pattern, agreement)) {
        if (p.excluded_at(pt.x)) {
            head += QStringLiteral("%1 %2 %3 %4 %5\n").arg(fitted(pt.x, 12, 4), num(0, 10, 2), num(0, 10, 2), num(0, 10, 2), num(0, 10, 2)).toLatin1();
            continue;
        }
        head += QStringLiteral("%1 %2 %3 %4 %5\n")
                    .arg(fitted(pt.x, 12, 4), fitted(pt.obs, 10, 2), fitted(pt.calc, 10, 2), fitted(pt.obs - pt.calc, 10, 2), fitted(pt.backg, 10, 2))
                    .toLatin1();
    }
    file.write(head);
    file.flush();
    QByteArray tail = " REFLECTION LIST\n";
    for (int phase = 1; phase <= std::max(1, job.phases); ++phase)
        for (const Reflection& r : reflections_of(job, phase, pattern))
            tail += QStringLiteral("%1 %2  (%3%4%5)  0  1\n").arg(fitted(r.position, 12, 4)).arg(phase, 3).arg(r.h, 4).arg(r.k, 4).arg(r.l, 4).toLatin1();
    file.write(tail);
}

// The title of a pattern file after a leading blank: the control file's title, then phase
// 1's cell (lengths in %11.5f, angles in %10.4f), its space group padded to 20 and the
// temperature of the data file (0.00 when it gives none).
QString pattern_title(const Job& job, const Pattern& p)
{
    QString title = job.lines.value(0).trimmed();
    if (title.startsWith(QLatin1String("COMM"), Qt::CaseInsensitive))
        title = title.mid(4).trimmed();
    const QList<double> c = job.cells.value(0);
    QString cell;
    for (qsizetype i = 0; i < c.size(); ++i)
        cell += i < 3 ? QString::asprintf("%11.5f", c[i]) : QString::asprintf("%10.4f", c[i]);
    return QStringLiteral(" %1   CELL:%2   SPGR: %3 TEMP:%4").arg(title, cell, job.space_groups.value(0).leftJustified(20), num(p.temperature, 8, 2));
}

// The tabular pattern file of one pattern. Line 2: phases, points, the two wavelengths (1
// for time of flight), the zero, Dtt1 and Dtt2, and 1 for time of flight (else 0); line 3:
// reflections per phase, propagation vectors per phase and the number of excluded regions,
// whose bounds follow one region a line. The caption ("2Theta" or "T.O.F.") and the title
// begin with a blank. The table is tab-separated with its columns padded, each number
// with the decimals its field holds; the difference column is shifted below the pattern
// by a constant offset; inside an excluded region the calculated curve is flat and the
// difference zero. Every reflection of phase 1 has its tick on row 0, each further phase
// on a lower row; the tail is two integers. After the data the reflections are listed
// phase by phase; in the inline shape they ride on the first data rows, after the data
// columns, all phases by position, under a caption with a Bragg column.
QByteArray tabular_pattern(const Job& job, int pattern, double agreement)
{
    const bool inline_shape = env("TSK9_PRF_SHAPE") == QLatin1String("inline");
    const Pattern& p = job.pattern(pattern);
    const QList<Point> points = pattern_points(job, pattern, agreement);
    const QList<QPair<double, double>>& excluded = p.excluded;
    const int n = std::max(1, job.phases);
    QList<Reflection> carried;  // in file order
    for (int phase = 1; phase <= n; ++phase)
        carried << reflections_of(job, phase, pattern);
    if (inline_shape) {
        std::stable_sort(carried.begin(), carried.end(), [](const Reflection& x, const Reflection& y) { return x.position < y.position; });
        // The inline shape has no more reflections than rows to carry them.
        carried = carried.mid(0, points.size());
    }
    QList<int> counts(n, 0);
    for (const Reflection& r : carried)
        ++counts[r.phase - 1];
    double top = 0, worst = 0;
    for (const Point& pt : points) {
        top = std::max(top, pt.obs);
        worst = std::max(worst, std::abs(pt.obs - pt.calc));
    }
    const double offset = -std::round(worst + 0.1 * top);
    const int row_step = std::max(1, int(std::round(0.08 * top)));

    QByteArray out = pattern_title(job, p).toLatin1() + '\n';
    out += QString::asprintf("%3d%7d%12.5f%12.5f%12.5f%12.5f%12.5f%5d\n", n, int(points.size()), p.lambda1, p.lambda2, p.zero,
                             p.tof() ? p.dtt1 : 0.0, p.tof() ? p.dtt2 : 0.0, p.tof() ? 1 : 0)
               .toLatin1();
    QString line3;
    for (int count : counts)
        line3 += QString::asprintf("%6d", count);
    for (int k = 0; k < n; ++k)
        line3 += QString::asprintf("%6d", 0);
    line3 += QString::asprintf("%6d", int(excluded.size()));
    out += line3.toLatin1() + '\n';
    for (const auto& [low, high] : excluded)
        out += QString::asprintf("%14.5f%14.5f\n", low, high).toLatin1();
    const char* axis = p.tof() ? " T.O.F." : " 2Theta";
    out += QByteArray(axis) + (inline_shape ? "\tYobs\tYcal\tYobs-Ycal\tBackg\tBragg\tPosr\t(hkl)\tK\n" : "\tYobs\tYcal\tYobs-Ycal\tBackg\tPosr\t(hkl)\tK\n");
    auto reflection_fields = [&](const Reflection& r) {
        return fitted(r.position, 12, 4) + QString::asprintf("\t%8d\t(%4d%4d%4d)\t%3d%3d", -(r.phase - 1) * row_step, r.h, r.k, r.l, 0, 1);
    };
    qsizetype row = 0;
    QList<std::optional<double>> flat(excluded.size());  // per region: its calculated value
    for (const Point& pt : points) {
        double calc = pt.calc;
        double diff = pt.obs - pt.calc + offset;
        for (qsizetype k = 0; k < excluded.size(); ++k)
            if (pt.x >= excluded[k].first && pt.x <= excluded[k].second) {
                if (!flat[k])
                    flat[k] = pt.backg;
                calc = *flat[k];
                diff = offset;
                break;
            }
        QString line = fitted(pt.x, 12, 4) + QLatin1Char('\t') + fitted(pt.obs, 10, 3) + QLatin1Char('\t') + fitted(calc, 10, 3)
            + QLatin1Char('\t') + fitted(diff, 10, 3) + QLatin1Char('\t') + fitted(pt.backg, 10, 3);
        if (inline_shape && row < carried.size())
            line += QLatin1Char('\t') + reflection_fields(carried[row]);
        out += line.toLatin1() + '\n';
        ++row;
    }
    if (!inline_shape)
        for (const Reflection& r : carried) {
            const QStringList f = reflection_fields(r).split(QLatin1Char('\t'));
            out += (f[0] + QStringLiteral("\t\t\t\t\t") + f.mid(1).join(QLatin1Char('\t'))).toLatin1() + '\n';
        }
    return out;
}

// The tabular pattern file of every refined pattern: "<stem>.prf" in the classic layout
// and for the one pattern of a multi-pattern file, "<stem>_<n>.prf" for each of several.
void write_pattern_files(const Job& job, double agreement, const QString& extension = QStringLiteral("prf"))
{
    for (const Pattern& p : job.pattern_list) {
        if (!p.refined)
            continue;
        const int pattern = p.number;
        const QString path = job.multi && job.patterns > 1 ? QStringLiteral("%1_%2.%3").arg(job.stem).arg(pattern).arg(extension)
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
            for (const Pattern& p : job.pattern_list)
                if (p.refined)
                    write_snapshot(job, p.number, cycle, agreement);
            const int fail_from = env_int("TSK9_FAIL_FROM", 0);
            if ((scenario.is("fail") || (fail_from > 0 && job.refined >= fail_from)) && cycle == 1) {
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
    // A data file that is missing or does not read in its pattern's format stops the run
    // before its first cycle, the control file untouched.
    if (const auto error = job.observe(args.value(2))) {
        say(QStringLiteral(" => Stand-in refinement of %1.qcf").arg(job.stem));
        say(QStringLiteral(" => %1").arg(*error));
        return 1;
    }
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
        if (const auto error = job.observe(file)) {
            say(QStringLiteral(" => %1").arg(*error));
            return 1;
        }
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
