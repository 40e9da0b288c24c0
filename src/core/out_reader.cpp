// The final table of refined parameters in the ".out" file.
#include "core/out_reader.h"

#include "core/sum_reader.h"
#include "core/text.h"

#include <QRegularExpression>

namespace edit_orvel::core::out_reader {

namespace {

// Turns the run's closing parameter table into records. read_refined_parameters skips to the title
// line, then takes rows until a line fits neither the row pattern nor a separator. Each row's name
// goes through split_name, which peels off the pattern and phase numbers, while sum_reader reads
// the value and sigma.
const QString TABLE_TITLE = QStringLiteral("SYMBOLIC NAMES AND FINAL VALUES AND SIGMA OF REFINED PARAMETERS");
const QRegularExpression ROW_RE(QStringLiteral("^[ \\t]*->[ \\t]*Parameter number[ \\t]*(\\d+)[ \\t]*:[ \\t]*([^ \\t]+)[ \\t]+"
                                               "([^ \\t(]+)[ \\t]*\\([ \\t]*\\+/-[ \\t]*([^ \\t)]+)[ \\t]*\\)[ \\t]*$"));
const QRegularExpression PAT_SUFFIX_RE(QStringLiteral("_pat(\\d+)$"));
const QRegularExpression PH_SUFFIX_RE(QStringLiteral("_ph(\\d+)$"));
const QRegularExpression BACKGROUND_RE(QStringLiteral("^Bck_(\\d+)$"), QRegularExpression::CaseInsensitiveOption);

bool only_dashes(QStringView t)
{
    for (QChar c : t)
        if (c != QLatin1Char('-'))
            return false;
    return true;
}

} // namespace

// The suffix patterns are anchored at the end, so "_pat" has to come off before "_ph" can match:
// "Scale_ph1_pat2" gives pattern 2, then phase 1, and leaves base "Scale". The background test
// needs the base already bare.
RefinedParameter split_name(const QString& raw_name)
{
    RefinedParameter p;
    p.raw_name = raw_name;
    QString base = raw_name;
    auto m = PAT_SUFFIX_RE.match(base);
    if (m.hasMatch()) {
        p.pattern = text::parse_int(m.capturedView(1));
        base.truncate(m.capturedStart(0));
    }
    m = PH_SUFFIX_RE.match(base);
    if (m.hasMatch()) {
        p.phase = text::parse_int(m.capturedView(1));
        base.truncate(m.capturedStart(0));
    }
    p.base = base;
    m = BACKGROUND_RE.match(base);
    if (m.hasMatch()) {
        p.is_background = true;
        p.background_index = text::parse_int(m.capturedView(1));
    }
    return p;
}

QList<RefinedParameter> read_refined_parameters(const QStringList& lines)
{
    QList<RefinedParameter> rows;
    qsizetype i = 0;
    while (i < lines.size() && !lines[i].contains(TABLE_TITLE, Qt::CaseInsensitive))
        ++i;
    // The first step passes the title line itself. Without a title, i already equals the line
    // count, so the loop does not run and the result is empty.
    for (++i; i < lines.size(); ++i) {
        const QStringView t = text::trimmed(lines[i]);
        // Blank lines and dashed rules may stand before or between rows without ending the table.
        if (t.isEmpty() || only_dashes(t))
            continue;
        const auto m = ROW_RE.match(lines[i]);
        if (!m.hasMatch())
            break;
        const auto number = text::parse_int(m.capturedView(1));
        if (!number)
            break;
        RefinedParameter p = split_name(m.captured(2));
        p.number = *number;
        p.value = sum_reader::read_figure(m.capturedView(3));
        p.sigma = sum_reader::read_figure(m.capturedView(4));
        rows << p;
    }
    return rows;
}

} // namespace edit_orvel::core::out_reader
