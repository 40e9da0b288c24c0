// Box limits: the block that holds refined parameters inside intervals, and its Nre count.
#include "core/box_limits.h"

#include "core/links.h"
#include "core/restraints.h"
#include "core/text.h"

#include <cmath>
#include <algorithm>

namespace edit_orvel::core::box_limits {

using constraint_blocks::field;
using constraint_blocks::real_text;

// Reads, writes and renumbers the rows that keep refined parameters between a low and a high
// value, working on a file held as a list of text lines. parse_row and format_row are the two
// directions of the row format, and LAYOUT hands them, with find_block and insertion_point, to the
// shared constraint_family code that walks the block. No state is kept between calls: the
// functions take the lines and return a result. suggested_name and validate serve the making of a
// single limit, and both rely on is_name_character.
const QRegularExpression HEADER_RE = text::line_pattern(QStringLiteral("!\\s*Limits for selected parameters"));

namespace {

const constraint_blocks::CountColumn COUNT{QStringLiteral("Nre"), constraint_blocks::readable_count<&read>};


// Plain ASCII ranges, so an accented letter or a Greek symbol is refused. suggested_name and
// validate share this test, which is why a suggested name also passes validation.
bool is_name_character(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '['
        || u == ']';
}

// Where a new block goes: before the restraints (box limits always come first), else
// before the plot-range line, else at the end.
int insertion_point(const QStringList& lines)
{
    // A full pass of its own, so a restraints header wins even when a plot-range line stands above
    // it.
    for (int i = 0; i < lines.size(); ++i)
        if (restraints::HEADER_RE.match(text::trimmed(lines[i])).hasMatch())
            return i;
    for (int i = 0; i < lines.size(); ++i)
        if (constraint_blocks::PLOT_RANGE_RE.match(text::trimmed(lines[i])).hasMatch())
            return i;
    return int(lines.size());
}

// One limit a line, right below the header.
const constraint_family::Layout<BoxLimit> LAYOUT{
    &find_block,
    [](const QStringList&, const BlockSpan& span) { return span.header_line + 1; },
    1,
    [](const QStringList& lines, int at) { return parse_row(lines[at]); },
    [](const BoxLimit& limit) { return QStringList{format_row(limit)}; },
    // The header keeps its own words; the count is in the Nre column.
    [](const QStringList& lines, const std::optional<BlockSpan>& span, int) {
        return QStringList{span ? lines[span->header_line] : DEFAULT_HEADER};
    },
    &insertion_point,
};

} // namespace

std::optional<BlockSpan> find_block(const QStringList& lines)
{
    return constraint_family::find_block(lines, QLatin1String("l"), HEADER_RE);
}

std::optional<BoxLimit> parse_row(QStringView line)
{
    // The row is read by tokens, not by column positions. "3 0.5 1.5 0 1 Fe x" gives number 3,
    // limits 0.5 to 1.5, step 0, periodic, and the name "Fe x".
    const QStringList t = text::tokens(line);
    if (t.size() < 5)
        return std::nullopt;
    const auto number = text::truncated_int(t[0]);
    const auto low = text::parse_number(t[1]);
    const auto high = text::parse_number(t[2]);
    const auto step = text::parse_number(t[3]);
    const auto ibound = text::truncated_int(t[4]);
    if (!number || !low || !high || !step || !ibound)
        return std::nullopt;
    BoxLimit limit;
    limit.number = *number;
    limit.low = *low;
    limit.high = *high;
    limit.step = *step;
    // Since only a bool is kept, format_row writes 0 for a row that held, say, 2.
    limit.periodic = *ibound == PERIODIC; // any other IBOUND reads as hard
    limit.name = t.mid(5).join(QLatin1Char(' '));
    return limit;
}

QString format_row(const BoxLimit& limit)
{
    QString row = field(QString::number(limit.number), 4, true);
    row += field(real_text(limit.low, 4), 12);
    row += field(real_text(limit.high, 4), 12);
    row += field(real_text(limit.step, 4), 12);
    row += field(QString::number(limit.ibound()), 4);
    if (!limit.name.isEmpty())
        row += QStringLiteral("  ") + limit.name;
    return row;
}

QStringList format_block(const QList<BoxLimit>& limits, const std::optional<QString>& header)
{
    // No limits means no header either, even when the caller passed one.
    if (limits.isEmpty())
        return {};
    QStringList block{header.value_or(DEFAULT_HEADER)};
    for (const BoxLimit& limit : limits)
        block.append(format_row(limit));
    return block;
}

QStringList renumber(const QStringList& lines, const QMap<int, int>& mapping)
{
    return constraint_family::renumber(lines, mapping, LAYOUT, [&](QStringList& out, int at, BoxLimit& limit) {
        // Returning before `out` is touched keeps the row's original text and spacing.
        if (!mapping.contains(limit.number))
            return;
        // One lookup by the old number: with 1 -> 2 and 2 -> 3, a row of 1 becomes 2, not 3.
        limit.number = mapping.value(limit.number);
        out[at] = format_row(limit);
    });
}

EDIT_ORVEL_CONSTRAINT_FAMILY_DEFINITIONS(BoxLimit, LimitRow, limit, LAYOUT, COUNT);

QString suggested_name(int number, const QStringList& lines)
{
    return suggested_name(number, links::describe_parameters(lines));
}

QString suggested_name(int number, const QList<QPair<int, QString>>& descriptions)
{
    QString description;
    for (const auto& [n, text] : descriptions)
        if (n == number) {
            description = text;
            break;
        }
    // The origin in parentheses says where the parameter is, not what it is.
    const qsizetype origin = description.indexOf(QStringLiteral("  ("));
    // Two blanks must precede the parenthesis; one after a single blank stays and is folded below.
    if (origin >= 0)
        description.truncate(origin);
    description = description.trimmed();

    // The refinement program reads the name as one word: fold every other run into "_".
    QString name;
    // Set while the last character added stands for a folded run, so "Scale, phase 1" becomes
    // "Scale_phase_1". An underscore of the description itself is a name character and is kept
    // beside it: "a _b" gives "a__b".
    bool in_run = false;
    for (QChar c : description) {
        if (is_name_character(c)) {
            name += c;
            in_run = false;
        } else if (!in_run) {
            name += QLatin1Char('_');
            in_run = true;
        }
    }
    while (name.startsWith(QLatin1Char('_')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('_')))
        name.chop(1);
    // Reached with an empty name when the number has no description or nothing usable was left in
    // it; parameter 12 then becomes "P12".
    return name.isEmpty() ? QStringLiteral("P%1").arg(number) : name;
}

QStringList validate(const BoxLimit& limit, const QMap<int, int>& available)
{
    QStringList problems;
    // Negated rather than written as low >= high, so a NaN limit is reported too.
    if (!(limit.low < limit.high))
        problems.append(QStringLiteral("The lower limit must be smaller than the upper limit."));
    // An empty name passes, as all_of holds for an empty range; format_row then leaves the name
    // out.
    if (!std::all_of(limit.name.begin(), limit.name.end(), is_name_character))
        problems.append(QStringLiteral(
            "The name can only use letters, digits, '_' and '[]' - Tessorak reads it as a single word."));
    if (!available.contains(limit.number))
        problems.append(QStringLiteral("No refined parameter %1 in this file yet - free it first, or check the number.")
                            .arg(limit.number));
    return problems;
}

} // namespace edit_orvel::core::box_limits
