// The statistics stamped into a rewritten control file, and comparing two states of it.
#include "core/statistics.h"

#include "core/structure.h"
#include "core/text.h"

#include <QSet>
#include <cmath>
#include <map>

namespace edit_orvel::core::statistics {

namespace {

// Turns the "!" comment rows that carry fit results into numbers, and compares two such sets of
// results. Reading tries the global pattern on a row until a value is found, then the per-phase
// one, and finally checks that the text holds as many phases as it declares. Comparison pairs both
// sides by phase and pattern number and judges improvement from the first pair with two values. No
// function here changes the lines it is given.
constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

// Both stamped forms carry an "=" ("= v" and "==>"); most comment rows are column headers
// without one and are skipped before any pattern (a cheap test: a single character).
bool may_be_stamped(QStringView t)
{
    return t.contains(QLatin1Char('='));
}

} // namespace

const QRegularExpression GLOBAL_CHI2_RE(
    QStringLiteral("^![ \\t]*Current[ \\t]+global[ \\t]+Chi2[ \\t]*\\([ \\t]*Bragg[ \\t]+contrib\\.[ \\t]*\\)[ \\t]*=[ \\t]*([^ \\t]+)"),
    CI);
// Groups: 1 phase, 2 statistic name, 3 optional pattern, 4 value, 5 optional magnetic R-factor.
// For example "! Data for PHASE number: 2 ==> Current R_Bragg for Pattern# 1: 3.45" gives 2,
// R_Bragg, 1 and 3.45, with group 5 empty.
const QRegularExpression PHASE_STAT_RE(
    QStringLiteral("^![ \\t]*Data[ \\t]+for[ \\t]+PHASE[ \\t]+number[ \\t]*:[ \\t]*(\\d+)[ \\t]*={2,}>[ \\t]*Current[ \\t]+"
                   "([^ \\t:]+)(?:[ \\t]+for[ \\t]+Pattern[ \\t]*#[ \\t]*(\\d+))?[ \\t]*:[ \\t]*([^ \\t]+)"
                   "(?:[ \\t]+Magnetic[ \\t]+R-Factor[ \\t]*:[ \\t]*([^ \\t]+))?"),
    CI);

// NaN counts as no value: it is neither below nor above any number, so direction() would otherwise
// report it as unchanged.
std::optional<double> _number(QStringView value)
{
    const auto number = text::parse_number(value);
    if (!number || std::isnan(*number))
        return std::nullopt;
    return number;
}

// The first entry wins when a phase and pattern pair was stamped more than once.
std::optional<PhaseStatistic> Statistics::for_phase(int phase_number, int pattern_number) const
{
    for (const PhaseStatistic& p : phases)
        if (p.phase_number == phase_number && p.pattern_number == pattern_number)
            return p;
    return std::nullopt;
}

// Lower is better: 2.0 before and 1.5 after gives 1, the reverse -1, equal values 0, and a missing
// side nothing.
std::optional<int> ComparisonRow::direction() const
{
    if (!before || !after)
        return std::nullopt;
    if (*after < *before)
        return 1;
    if (*after > *before)
        return -1;
    return 0;
}

Statistics read(const QStringList& lines)
{
    Statistics stats;
    bool have_global = false;
    for (const QString& line : lines) {
        const QStringView t = text::trimmed(line);
        if (t.isEmpty() || t[0] != QLatin1Char('!') || !may_be_stamped(t))
            continue;
        if (!have_global) {
            const auto m = GLOBAL_CHI2_RE.match(t);
            if (m.hasMatch()) {
                stats.global_chi2 = _number(m.capturedView(1));
                // The flag stays false after an unreadable value, so a later global row can still
                // supply one; the first readable value is kept.
                have_global = stats.global_chi2.has_value();
                continue;
            }
        }
        const auto m = PHASE_STAT_RE.match(t);
        if (!m.hasMatch())
            continue;
        const auto phase = text::parse_int(m.capturedView(1));
        if (!phase)
            continue;
        PhaseStatistic p;
        p.phase_number = *phase;
        // Without a pattern part group 3 is empty and pattern_number keeps its default.
        if (m.capturedLength(3) > 0) {
            const auto pattern = text::parse_int(m.capturedView(3));
            if (!pattern)
                continue;
            p.pattern_number = *pattern;
        }
        // An unreadable value does not drop the row; the entry is stored with that statistic
        // empty.
        const auto value = _number(m.capturedView(4));
        // Any name other than Chi2 is stored as the Bragg R-factor.
        if (m.capturedView(2).compare(QLatin1String("Chi2"), Qt::CaseInsensitive) == 0)
            p.chi2 = value;
        else
            p.r_bragg = value;
        if (m.capturedLength(5) > 0)
            p.magnetic_r = _number(m.capturedView(5));
        stats.phases << p;
    }
    stats.complete = is_complete(lines);
    return stats;
}

std::optional<int> declared_phase_count(const QStringList& lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView t = text::trimmed(lines[i]);
        if (t.isEmpty() || t[0] != QLatin1Char('!') || !t.contains(NPH_LABEL))
            continue;
        // The test above also accepts the label inside a longer word; here it must be a whole
        // header word. Its index picks the value below: index 2 takes token 2 of the next line.
        // This first header decides, even if its value is unreadable.
        const qsizetype column = text::header_words(t).indexOf(NPH_LABEL);
        if (column < 0)
            continue;
        if (i + 1 >= lines.size())
            return std::nullopt;
        const QStringView value = text::token_at(lines[i + 1], column);
        return value.isEmpty() ? std::nullopt : text::parse_int(value);
    }
    return std::nullopt;
}

int present_phase_count(const QStringList& lines)
{
    QSet<QString> numbers;
    for (const QString& line : lines) {
        const QStringView t = text::trimmed(line);
        if (t.isEmpty() || t[0] != QLatin1Char('!'))
            continue;
        const auto m = structure::PHASE_NAME_RE.match(t);
        // Going through a number makes "01" and "1" the same phase, and the set counts a repeated
        // phase once.
        if (m.hasMatch())
            numbers.insert(QString::number(m.capturedView(1).toLongLong()));
    }
    return int(numbers.size());
}

bool is_complete(const QStringList& lines)
{
    const auto declared = declared_phase_count(lines);
    // Without a positive declared count there is nothing to check against, so the text passes as
    // complete.
    if (!declared || *declared <= 0)
        return true;
    const int present = present_phase_count(lines);
    // With 3 declared, 2 present is incomplete and 3 or more complete; no phase name rows at all
    // also passes.
    return present == 0 || present >= *declared;
}

Comparison compare(const Statistics& before, const Statistics& after)
{
    Comparison result;
    if (before.global_chi2 || after.global_chi2)
        result.rows << ComparisonRow{QStringLiteral("Chi2 (global)"), before.global_chi2, after.global_chi2};
    // The map merges pairs found on both sides and sorts them by phase, then pattern, so the row
    // order does not depend on the order in either input.
    std::map<std::pair<int, int>, bool> pairs;
    for (const Statistics* side : {&before, &after})
        for (const PhaseStatistic& p : side->phases)
            pairs[{p.phase_number, p.pattern_number}] = true;
    for (const auto& [key, unused] : pairs) {
        const auto b = before.for_phase(key.first, key.second);
        const auto a = after.for_phase(key.first, key.second);
        // Chi2 on either side selects Chi2 for both, so a row never sets a Chi2 against an
        // R-factor; a side lacking it is left empty.
        const bool chi2 = (b && b->chi2) || (a && a->chi2);
        auto metric = [chi2](const std::optional<PhaseStatistic>& p) -> std::optional<double> {
            if (!p)
                return std::nullopt;
            return chi2 ? p->chi2 : p->r_bragg;
        };
        result.rows << ComparisonRow{QStringLiteral("%1  phase %2 / pattern %3")
                                         .arg(chi2 ? QStringLiteral("Chi2") : QStringLiteral("R_Bragg"))
                                         .arg(key.first)
                                         .arg(key.second),
                                     metric(b), metric(a)};
    }
    // The global row, when there is one, comes first and so decides if both sides have it;
    // otherwise the first phase row with two values does. Equal values are not an improvement.
    for (const ComparisonRow& row : result.rows) {
        if (row.before && row.after) {
            result.improved = *row.after < *row.before;
            break;
        }
    }
    return result;
}

// Removes at most one row, the first match, even if its value is not a number; with no match the
// list is returned unchanged.
QStringList clear_global_chi2(const QStringList& lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(QLatin1Char('!')) && may_be_stamped(line) && GLOBAL_CHI2_RE.match(text::right_stripped(line)).hasMatch()) {
            QStringList out = lines;
            out.removeAt(i);
            return out;
        }
    }
    return lines;
}

} // namespace edit_orvel::core::statistics
