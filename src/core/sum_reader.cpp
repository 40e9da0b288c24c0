// The refinement program's ".sum" summary.
#include "core/sum_reader.h"

#include "core/text.h"

#include <QFile>
#include <QRegularExpression>
#include <cmath>

namespace edit_orvel::core::sum_reader {

namespace {

const QRegularExpression PATTERN_HEADER_RE(QStringLiteral("BRAGG R-Factors and weight fractions for Pattern[ \\t]*#[ \\t]*(\\d+)"),
                                           QRegularExpression::CaseInsensitiveOption);
// A single-crystal pattern's block: its phases' R-factors on F and F squared and the
// Chi2 of the integrated intensities.
const QRegularExpression INTEGRATED_HEADER_RE(
    QStringLiteral("R-Factors[ \\t]+and[ \\t]+Chi2[ \\t]+for[ \\t]+Integrated[ \\t]+Intensity[ \\t]+Pattern[ \\t]*#[ \\t]*(\\d+)"),
    QRegularExpression::CaseInsensitiveOption);
// Inside it a phase line may carry the number alone.
const QRegularExpression INTEGRATED_PHASE_RE(QStringLiteral("^[ \\t]*=>[ \\t]*Phase:[ \\t]*(\\d+)(?:[ \\t]+(.*\\S))?[ \\t]*$"));
// The figures, one a line or several on one, with varying blanks before the colons. "RF2 -factor"
// and "RF -factor" are told from "RF2w-factor" and "RF2-mixed" by what follows the digits.
const QRegularExpression RF2_RE(QStringLiteral("(?<![A-Za-z0-9_])RF2[ \\t]*-factor[ \\t]*:[ \\t]*([^ \\t]+)"),
                                QRegularExpression::CaseInsensitiveOption);
const QRegularExpression RF2W_RE(QStringLiteral("(?<![A-Za-z0-9_])RF2w[ \\t]*-factor[ \\t]*:[ \\t]*([^ \\t]+)"),
                                 QRegularExpression::CaseInsensitiveOption);
const QRegularExpression RF_INTEGRATED_RE(QStringLiteral("(?<![A-Za-z0-9_])RF[ \\t]*-factor[ \\t]*:[ \\t]*([^ \\t]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
const QRegularExpression CHI2_INTENS_RE(QStringLiteral("Chi2\\(Intens\\)[ \\t]*:[ \\t]*([^ \\t]+)"),
                                        QRegularExpression::CaseInsensitiveOption);
const QRegularExpression RF2_MIXED_RE(QStringLiteral("RF2-mixed[ \\t]+Mag\\+Nuc[^:=]*[:=][ \\t]*([^ \\t]+)"),
                                      QRegularExpression::CaseInsensitiveOption);
const QRegularExpression PHASE_RE(QStringLiteral("^[ \\t]*=>[ \\t]*Phase:[ \\t]*(\\d+)[ \\t]+(.*\\S)[ \\t]*$"));
// Blanks are allowed after every marker and inside the parentheses.
const QRegularExpression BRAGG_RE(QStringLiteral(
    "^[ \\t]*=>[ \\t]*Bragg R-factor:[ \\t]*([^ \\t]+)[ \\t]+Vol:[ \\t]*([^ \\t(]+)[ \\t]*\\([ \\t]*([^ \\t)]+)[ \\t]*\\)"
    "[ \\t]+Fract\\(%\\):[ \\t]*([^ \\t(]+)[ \\t]*\\([ \\t]*([^ \\t)]+)[ \\t]*\\)"));
const QRegularExpression RF_RE(QStringLiteral(
    "^[ \\t]*=>[ \\t]*Rf-factor=[ \\t]*([^ \\t]+)[ \\t]+ATZ:[ \\t]*([^ \\t]+)[ \\t]+Brindley:[ \\t]*([^ \\t]+)"));
const QRegularExpression RELIABILITY_RE(
    QStringLiteral("==>[ \\t]*RELIABILITY[ \\t]+FACTORS[ \\t]+(WITH[ \\t]+ALL[ \\t]+NON-EXCLUDED[ \\t]+POINTS|FOR[ \\t]+POINTS[ \\t]+WITH[ \\t]+"
                   "BRAGG[ \\t]+CONTRIBUTIONS)[ \\t]+FOR[ \\t]+PATTERN[ \\t]*:[ \\t]*(\\d+)"),
    QRegularExpression::CaseInsensitiveOption);
const QRegularExpression CHI2_RE(QStringLiteral("(?<![A-Za-z0-9_])Chi2:[ \\t]*([^ \\t]+)"));

} // namespace

std::optional<double> read_figure(QStringView token)
{
    if (const auto number = text::parse_number(token))
        return number;
    QStringView t = token;
    bool negative = false;
    if (!t.isEmpty() && (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-'))) {
        negative = t[0] == QLatin1Char('-');
        t = t.mid(1);
    }
    if (t.compare(QLatin1String("inf"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("infinity"), Qt::CaseInsensitive) == 0)
        return negative ? -INFINITY : INFINITY;
    return std::nullopt;
}

std::optional<QStringList> read_latin1_lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return text::split_any_line_end(QString::fromLatin1(bytes));
}

namespace {

// Reads the figures of an integrated-intensity phase that stand on one line; whether any did.
bool read_integrated_figures(const QString& line, PhaseBraggResult& into)
{
    bool any = false;
    const auto take = [&](const QRegularExpression& re, std::optional<double>& field) {
        const auto m = re.match(line);
        if (!m.hasMatch())
            return;
        field = read_figure(m.capturedView(1));
        any = true;
    };
    take(RF2_RE, into.rf2);
    take(RF2W_RE, into.rf2w);
    take(RF_INTEGRATED_RE, into.rf_factor);
    take(CHI2_INTENS_RE, into.chi2_intens);
    take(RF2_MIXED_RE, into.rf2_mixed);
    return any;
}

} // namespace

QList<PhaseBraggResult> read_bragg_results(const QStringList& lines)
{
    QList<PhaseBraggResult> results;
    std::optional<int> pattern;
    std::optional<PhaseBraggResult> pending;
    // An integrated-intensity block has no closing line: its phase is done when the next
    // phase or block begins, or the file ends, and counts when it gave a figure.
    bool integrated = false;
    std::optional<PhaseBraggResult> integrated_pending;
    bool integrated_read = false;
    const auto close_integrated = [&] {
        if (integrated_pending && integrated_read)
            results << *integrated_pending;
        integrated_pending.reset();
        integrated_read = false;
    };
    for (const QString& line : lines) {
        if (text::trimmed(line).isEmpty())
            continue;
        auto m = PATTERN_HEADER_RE.match(line);
        if (m.hasMatch()) {
            close_integrated();
            integrated = false;
            pattern = text::parse_int(m.capturedView(1));
            continue;
        }
        m = INTEGRATED_HEADER_RE.match(line);
        if (m.hasMatch()) {
            close_integrated();
            integrated = true;
            pending.reset();
            pattern = text::parse_int(m.capturedView(1));
            continue;
        }
        if (integrated) {
            m = INTEGRATED_PHASE_RE.match(line);
            if (m.hasMatch()) {
                close_integrated();
                if (const auto number = text::parse_int(m.capturedView(1))) {
                    integrated_pending = PhaseBraggResult{};
                    integrated_pending->pattern = pattern;
                    integrated_pending->integrated = true;
                    integrated_pending->phase_number = *number;
                    integrated_pending->phase_name = m.captured(2).trimmed();
                }
                continue;
            }
            if (integrated_pending && read_integrated_figures(line, *integrated_pending))
                integrated_read = true;
            continue;
        }
        m = PHASE_RE.match(line);
        if (m.hasMatch()) {
            const auto number = text::parse_int(m.capturedView(1));
            if (!number)
                continue;
            pending = PhaseBraggResult{};
            pending->phase_number = *number;
            pending->phase_name = m.captured(2).trimmed();
            continue;
        }
        if (!pending)
            continue;
        m = BRAGG_RE.match(line);
        if (m.hasMatch()) {
            pending->bragg_r = read_figure(m.capturedView(1));
            pending->vol = read_figure(m.capturedView(2));
            pending->vol_sigma = read_figure(m.capturedView(3));
            pending->fract_percent = read_figure(m.capturedView(4));
            pending->fract_sigma = read_figure(m.capturedView(5));
            continue;
        }
        m = RF_RE.match(line);
        if (m.hasMatch()) {
            pending->rf_factor = read_figure(m.capturedView(1));
            pending->atz = read_figure(m.capturedView(2));
            pending->brindley = read_figure(m.capturedView(3));
            pending->pattern = pattern;
            results << *pending;
            pending.reset();
        }
    }
    close_integrated();
    return results;
}

QMap<int, double> read_pattern_chi2(const QStringList& lines)
{
    QMap<int, double> all_points;
    QMap<int, double> bragg;
    // The pattern whose Chi2 line comes next, kept as a plain flag and number: an optional
    // here is read by the optimiser as possibly unset where it is only read once set.
    bool waiting = false;
    int waiting_pattern = 0;
    bool waiting_bragg = false;
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("RELIABILITY"), Qt::CaseInsensitive)) {
            const auto m = RELIABILITY_RE.match(line);
            if (m.hasMatch()) {
                const std::optional<int> number = text::parse_int(m.capturedView(2));
                waiting = number.has_value();
                waiting_pattern = number.value_or(0);
                waiting_bragg = m.capturedView(1).startsWith(QLatin1String("FOR"), Qt::CaseInsensitive);
                continue;
            }
        }
        if (!waiting)
            continue;
        const auto m = CHI2_RE.match(line);
        if (!m.hasMatch())
            continue;
        if (const auto value = read_figure(m.capturedView(1)))
            (waiting_bragg ? bragg : all_points)[waiting_pattern] = *value;
        waiting = false;
    }
    for (auto it = bragg.cbegin(); it != bragg.cend(); ++it)
        all_points[it.key()] = it.value();
    // A single-crystal pattern has no reliability block: its Chi2 is that of its integrated
    // intensities, as its first phase gives it (a later run's block replaces an earlier one).
    QMap<int, std::pair<int, double>> intens; // pattern -> (phase, Chi2(Intens))
    for (const PhaseBraggResult& r : read_bragg_results(lines)) {
        if (!r.integrated || !r.pattern || !r.chi2_intens)
            continue;
        const auto known = intens.constFind(*r.pattern);
        if (known == intens.constEnd() || r.phase_number <= known->first)
            intens.insert(*r.pattern, {r.phase_number, *r.chi2_intens});
    }
    for (auto it = intens.cbegin(); it != intens.cend(); ++it)
        if (!all_points.contains(it.key()))
            all_points.insert(it.key(), it.value().second);
    return all_points;
}

} // namespace edit_orvel::core::sum_reader
