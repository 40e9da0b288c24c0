// Changing a pattern's background kind: the declared range, fresh blocks and the seeded fit.
#include "core/background.h"

#include "core/background_fit.h"
#include "core/excluded_regions.h"
#include "core/instrument_parameters.h"
#include "core/instrument_qcf.h"
#include "core/instruments.h"
#include "core/patterns.h"
#include "core/single_crystal.h"
#include "core/text.h"

#include <cmath>

namespace edit_orvel::core::background {

// Replaces a pattern's background with a fresh block of another kind, taking the file as a list of
// lines and returning a new list. change_type drives the work: it reads the declared range, seeds
// an analytic kind by fitting the usable points of the old table, and has build_block produce the
// new lines. It then removes the old blocks, inserts the new one, sets Nba and updates the
// parameter count, in that order, because each step works on the lines the previous one returned.
// The readers report a missing range or origin as an empty optional, which change_type turns into
// a refusal where the value is needed.
const QRegularExpression PATTERN_RANGE_RE(QStringLiteral("\\A!\\s*(?:Thmin|TOF-min|Emin)(?![A-Za-z0-9_])"),
                                          QRegularExpression::CaseInsensitiveOption);
// The range word may not follow a letter, digit, underscore or hyphen, so it has to stand on its
// own somewhere after NCY. PATTERN_RANGE_RE wants that word straight after "!", so one header line
// cannot match both.
const QRegularExpression NCY_RANGE_RE(
    QStringLiteral("\\A!\\s*NCY(?![A-Za-z0-9_]).*(?<![A-Za-z0-9_-])(?:Thmin|TOF-min|Emin)(?![A-Za-z0-9_])"),
    QRegularExpression::CaseInsensitiveOption);

namespace {

// Reads three consecutive tokens from the row directly below the header; one that does not parse
// voids the whole range. Low and high are not compared here, so callers must check their order.
std::optional<Range> range_from(const QStringList& lines, int header, int first_token)
{
    if (header + 1 >= lines.size())
        return std::nullopt;
    const QStringView row = lines[header + 1];
    const auto low = text::parse_number(text::token_at(row, first_token));
    const auto step = text::parse_number(text::token_at(row, first_token + 1));
    const auto high = text::parse_number(text::token_at(row, first_token + 2));
    if (!low || !step || !high)
        return std::nullopt;
    return Range{*low, *step, *high};
}

// A pattern number that is not found counts as not TOF, which selects the CW7 fields in bkpos_of
// and unscaled angles in the cosine fit.
bool is_tof(const QStringList& lines, int pattern)
{
    for (const auto& p : patterns::find_patterns(lines))
        if (p.number == pattern)
            return p.instrument_type == instruments::TOF;
    return false;
}

std::optional<double> bkpos_of(const QStringList& lines, int pattern)
{
    const auto& kind = instrument_parameters::get(is_tof(lines, pattern) ? QStringLiteral("TOF9")
                                                                         : QStringLiteral("CW7"));
    const auto fields = instrument_qcf::read_fields(lines, kind, pattern, 0);
    const auto it = fields.constFind(QStringLiteral("Bkpos"));
    // An absent field and a text that is not a number both come back empty, and change_type
    // refuses the two alike.
    return it == fields.cend() ? std::nullopt : text::parse_number(*it);
}

QList<background_fit::XY> usable_points(const QStringList& lines, int pattern, std::optional<Range> range)
{
    QList<background_fit::XY> out;
    const QList<Block> blocks = blocks_for(lines, pattern);
    const auto points_block = std::find_if(blocks.cbegin(), blocks.cend(),
                                           [](const Block& b) { return b.kind == QLatin1String("points"); });
    if (points_block == blocks.cend())
        return out;
    const auto regions = excluded_regions::read(lines, pattern);
    for (const Point& p : read_points(lines, *points_block)) {
        if (excluded_regions::contains(regions, p.position))
            continue;
        // Both bounds are inclusive, so a point exactly on low or high is kept. Without a range
        // this filter is off.
        if (range && (p.position < range->low || p.position > range->high))
            continue;
        out.append({p.position, p.value});
    }
    return out;
}

QString plain(double value)
{
    return single_crystal::shortest_decimal(value);
}

QString points_row(double position)
{
    return format_row({position, 0.0, 0.0}, DEFAULT_POINT_COLUMNS());
}

} // namespace

std::optional<Range> pattern_range(const QStringList& lines, int pattern)
{
    int seen = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (!PATTERN_RANGE_RE.match(text::trimmed(lines[i])).hasMatch())
            continue;
        // The pattern-th header in file order belongs to the pattern. If its row cannot be read
        // the answer is nothing, without trying the NCY form below.
        if (++seen == pattern)
            return range_from(lines, i, 0);
    }
    // Reached when the file has fewer per-pattern headers than `pattern`. The first NCY header
    // then answers whatever the number, with its range starting at token index 6.
    for (int i = 0; i < lines.size(); ++i)
        if (NCY_RANGE_RE.match(text::trimmed(lines[i])).hasMatch())
            return range_from(lines, i, 6);
    return std::nullopt;
}

// Applies no range filter, unlike change_type, so a true here can still lead to a block of zeros
// when the points lie outside the declared range.
bool has_fittable_points(const QStringList& lines, int pattern)
{
    return !usable_points(lines, pattern, std::nullopt).isEmpty();
}

std::optional<QStringList> build_block(int nba, int pattern, std::optional<int> point_count,
                                       std::optional<double> low, std::optional<double> high,
                                       const QList<double>& coefficient_values)
{
    const auto kind = type_for(nba);
    if (!kind)
        return std::nullopt;
    if (kind->uses_points()) {
        const int count = point_count.value_or(nba);
        // The spacing below divides by count - 1, so a single point would divide by zero.
        if (!low || !high || count < 2)
            return std::nullopt;
        QStringList out{points_header(pattern)};
        // Spreads the points evenly with both ends included: 5 points from 10 to 110 land on 10,
        // 35, 60, 85 and 110, each with height and code 0.
        for (int i = 0; i < count; ++i)
            out << points_row(*low + i * (*high - *low) / (count - 1));
        return out;
    }
    const int n = *kind->coefficients;
    // Surplus values are cut and missing ones filled with 0, so the block's size follows the kind
    // and not the seed.
    QList<double> values = coefficient_values.isEmpty() ? QList<double>(n, 0.0) : coefficient_values.mid(0, n);
    while (values.size() < n)
        values.append(0.0);
    QStringList out{coefficients_header(pattern, kind->description)};
    const QList<Column> value_columns(6, DEFAULT_COEFFICIENT_COLUMNS);
    const QList<Column> code_columns(6, DEFAULT_CODE_COLUMNS);
    const QList<std::optional<double>> zeros(6, 0.0);
    // Each value row is followed by its code row: 18 coefficients give 3 such pairs, 7 lines with
    // the header. The division drops a remainder, so a kind's coefficient count must be a multiple
    // of 6. Zero codes mean that nothing starts out refined.
    for (int row = 0; row < n / 6; ++row) {
        QList<std::optional<double>> chunk;
        for (int k = 0; k < 6; ++k)
            chunk.append(values[row * 6 + k]);
        out << format_row(chunk, value_columns) << format_row(zeros, code_columns);
    }
    return out;
}

QStringList change_type(const QStringList& lines, int pattern, int nba, std::optional<int> point_count)
{
    const auto kind = type_for(nba);
    if (!kind)
        throw ChangeRefused(QStringLiteral("%1 is not a background type this editor can create.").arg(describe(nba)));
    if (nba == -1)
        throw ChangeRefused(QStringLiteral(
            "A Debye-like background (Nba = -1) can be read but not created here: its second block holds "
            "characteristic distances, and zero may not be a legal starting value for them."));
    const bool points = kind->uses_points();
    const QString kind_name = points ? QStringLiteral("points") : QStringLiteral("coefficients");
    const QList<Block> existing = blocks_for(lines, pattern);
    if (existing.isEmpty())
        throw ChangeRefused(QStringLiteral("Pattern %1 has no background block to change - a file whose Cry flag "
                                           "is not 0 carries no background at all.")
                                .arg(pattern));

    const std::optional<Range> declared = pattern_range(lines, pattern);
    std::optional<QStringList> block;
    int new_nba = nba;
    if (!points) {
        // A reversed or empty range is treated as absent instead of being refused at once, because
        // the polynomial fit can do without one; its points then go unfiltered.
        const std::optional<Range> range =
            declared && declared->high > declared->low ? declared : std::nullopt;
        const QList<background_fit::XY> usable = usable_points(lines, pattern, range);
        QList<double> seed;
        // With no usable points the seed stays empty, build_block writes zeros, and neither Bkpos
        // nor a range is demanded.
        if (!usable.isEmpty()) {
            if (nba == 0 || nba == -3) {
                const auto bkpos = bkpos_of(lines, pattern);
                // Written as a negated comparison so that a value that is not a number is refused
                // along with zero and negatives.
                if (!bkpos || !(*bkpos > 0.0))
                    throw ChangeRefused(QStringLiteral(
                        "Pattern %1 has no usable Bkpos (origin of the polynomial background) to fit a starting "
                        "polynomial against - fill that in first.").arg(pattern));
                // The term count should equal the kind's coefficient count, since build_block
                // would cut off any fitted terms beyond it.
                seed = background_fit::fit_polynomial(usable, *bkpos, nba == 0 ? 6 : 12);
            } else {
                if (!range)
                    throw ChangeRefused(QStringLiteral(
                        "This file does not say what range pattern %1 covers, so there is no basis to fit a "
                        "starting background against.").arg(pattern));
                // Any analytic kind not handled above ends up in the Chebychev branch, so a kind
                // added to TYPES needs its own case here.
                seed = nba == -4 ? background_fit::fit_cosine(usable, range->high, is_tof(lines, pattern), 18)
                                 : background_fit::fit_chebychev(usable, range->low, range->high, 24);
            }
        }
        block = build_block(nba, pattern, std::nullopt, std::nullopt, std::nullopt, seed);
    } else {
        const int count = point_count.value_or(nba);
        if (count < 2)
            throw ChangeRefused(QStringLiteral(
                "A point table needs at least two points: Nba counts them, and Nba = 1 already means 'read the "
                "background from a file'."));
        if (!declared)
            throw ChangeRefused(QStringLiteral(
                "This file does not say what range pattern %1 covers, so there is nowhere to put the points.")
                                    .arg(pattern));
        if (!(declared->high > declared->low))
            throw ChangeRefused(QStringLiteral("Pattern %1's range runs from %2 to %3, which is not a range.")
                                    .arg(pattern)
                                    .arg(plain(declared->low), plain(declared->high)));
        // Nba of a point table is its number of points, so an explicit point_count overrides the
        // requested nba: 2 with a count of 8 is written as 8.
        new_nba = count;
        block = build_block(count, pattern, count, declared->low, declared->high);
    }
    if (!block)
        throw ChangeRefused(QStringLiteral("Could not build a %1 block for Nba = %2.").arg(kind_name).arg(nba));

    QList<text::LineEdit> removals;
    // Removes from the header through the last numeric row, including lines in between: header 40
    // and last row 46 make 7 lines. The positions refer to the original lines, so the removals go
    // into one apply_edits call.
    for (const Block& b : existing)
        removals.append({b.header_line, b.last_line() - b.header_line + 1, {}});
    std::sort(removals.begin(), removals.end(),
              [](const text::LineEdit& a, const text::LineEdit& b) { return a.at < b.at; });
    QStringList out = text::apply_edits(lines, removals);
    // Searched in the shortened list, because positions found before the removal no longer fit it.
    const auto place = insertion_point(out, pattern, kind_name);
    if (!place)
        throw ChangeRefused(QStringLiteral("Could not work out where a %1 block belongs in this file. Rather than put "
                                           "it somewhere Tessorak would misread, nothing has been changed.")
                                .arg(kind_name));
    out = text::apply_edits(out, {{*place, 0, *block}});
    out = set_declared_type(out, new_nba, pattern);
    // Comes last because the removed blocks may have held parameter numbers that the new one, with
    // its zero codes, does not use.
    return follow_parameter_count(out);
}

} // namespace edit_orvel::core::background
