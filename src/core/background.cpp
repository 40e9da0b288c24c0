// Background blocks of a pattern: Nba and its row, point tables and coefficient rows.
#include "core/background.h"

#include "core/box_limits.h"
#include "core/codes.h"
#include "core/excluded_regions.h"
#include "core/fixed_fields.h"
#include "core/links.h"
#include "core/operations.h"
#include "core/patterns.h"
#include "core/restraints.h"
#include "core/text.h"

#include <QMap>
#include <QSet>
#include <cmath>

namespace edit_orvel::core::background {

namespace {

using text::left_stripped;
using text::right_stripped;
using text::trimmed;

QRegularExpression anchored(const QString& pattern)
{
    QRegularExpression re(QStringLiteral("\\A(?:") + pattern + QStringLiteral(")"),
                          QRegularExpression::CaseInsensitiveOption);
    re.optimize();
    return re;
}

QString trailing_blanks(QStringView line)
{
    return line.mid(right_stripped(line).size()).toString();
}

double number_or_zero(QStringView token)
{
    return text::parse_number(token).value_or(0.0);
}

// After a change of codewords the declared refined-parameter count follows the parameter
// numbers then in use; gaps in the numbering stay (only a renumbering closes them).
QStringList update_parameter_count(const QStringList& lines)
{
    const auto declared = links::declared_parameter_count(lines);
    if (!declared)
        return lines;
    const int in_use = int(codes::build_code_map(lines).parameter_numbers().size());
    return *declared == in_use ? lines : links::set_declared_parameter_count(lines, in_use);
}

} // namespace

namespace {

// The largest parameter number a code of the file names (0 for none), read off a code map
// of the same lines: the codes links::next_parameter_number counts, without the slot
// records it builds for every code of the file.
int largest_parameter_number(const QStringList& lines, const codes::CodeMap& map)
{
    int largest = 0;
    for (int li : map.lines_with_codes()) {
        if (li < 0 || li >= lines.size())
            continue;
        int c = 0;
        text::for_each_token(lines[li], [&](QStringView tok, qsizetype) {
            if (map.is_code_position(li, c) && codes::is_number(tok) && text::parse_number(tok).value_or(0.0) != 0.0)
                if (const std::optional<int> n = codes::parameter_number(tok))
                    largest = std::max(largest, *n);
            ++c;
        });
    }
    return largest;
}

} // namespace

FreshNumbers::FreshNumbers(const QStringList& lines, std::optional<int> first)
{
    init(lines, nullptr, first);
}

FreshNumbers::FreshNumbers(const QStringList& lines, const codes::CodeMap& map, std::optional<int> first)
{
    init(lines, &map, first);
}

void FreshNumbers::init(const QStringList& lines, const codes::CodeMap* given, std::optional<int> first)
{
    // A box limit or a restraint term can name a number that no code carries (any more);
    // a number handed out anew must not be one of those, or the new parameter would take
    // over that constraint.
    for (const auto& limit : box_limits::read(lines))
        reserved_.insert(limit.number);
    for (const auto& restraint : restraints::read(lines))
        for (const auto& term : restraint.terms)
            reserved_.insert(term.parameter);
    if (first && reserved_.isEmpty()) {
        next_ = *first;
        return;
    }
    // One code map of the file gives both the next number and the numbers in use.
    const codes::CodeMap built = given ? codes::CodeMap() : codes::build_code_map(lines);
    const codes::CodeMap& map = given ? *given : built;
    next_ = first ? *first : qint64(largest_parameter_number(lines, map)) + 1;
    const auto in_use = map.parameter_numbers();
    for (auto it = in_use.cbegin(); it != in_use.cend(); ++it)
        reserved_.remove(it.key());
}

int FreshNumbers::next()
{
    while (next_ <= codes::LARGEST_PARAMETER && reserved_.contains(int(next_)))
        ++next_;
    const int n = codes::checked_parameter(next_);
    ++next_;
    return n;
}

namespace {

std::optional<int> header_column(QStringView line)
{
    if (!patterns::may_be_job_header(line))
        return std::nullopt;
    if (CLASSIC_HEADER_RE.match(line).hasMatch())
        return NBA_CLASSIC_COLUMN;
    if (PER_PATTERN_HEADER_RE.match(line).hasMatch())
        return NBA_PER_PATTERN_COLUMN;
    return std::nullopt;
}

QString format_value(double value, int decimals)
{
    QString s = QString::number(value, 'f', decimals);
    if (s.startsWith(QLatin1Char('-')) && text::parse_number(s).value_or(1.0) == 0.0)
        s.remove(0, 1);   // "-0.00" reads back as the same zero; write it plainly
    return s;
}

// A row is unchanged when it holds as many tokens as the new values, each of the same value.
bool row_unchanged(QStringView row, const QList<std::optional<double>>& values)
{
    const QStringList toks = text::tokens(row);
    if (toks.size() != values.size())
        return false;
    for (qsizetype i = 0; i < toks.size(); ++i) {
        const auto v = text::parse_number(toks[i]);
        if (!v || *v != values[i].value_or(0.0))
            return false;
    }
    return true;
}

QList<std::optional<double>> point_values(const Point& p)
{
    QList<std::optional<double>> v{p.position, p.value};
    if (p.code)
        v.append(p.code);
    return v;
}

// The n-th line matching `rule` (trimmed lines), by its pattern label when any matching
// line names a pattern, by occurrence otherwise (the classic layout).
std::optional<int> nth_by_label(const QStringList& lines, const QRegularExpression& rule, int n)
{
    QList<int> matching;
    bool labelled = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (!rule.match(trimmed(lines[i])).hasMatch())
            continue;
        matching.append(i);
        if (patterns::pattern_of(lines[i]))
            labelled = true;
    }
    if (labelled) {
        for (int i : matching)
            if (patterns::pattern_of(lines[i]) == n)
                return i;
        return std::nullopt;
    }
    if (n >= 1 && n <= matching.size())
        return matching[n - 1];
    return std::nullopt;
}

std::optional<int> first_by_occurrence(const QStringList& lines, const QRegularExpression& rule)
{
    for (int i = 0; i < lines.size(); ++i)
        if (rule.match(trimmed(lines[i])).hasMatch())
            return i;
    return std::nullopt;
}

const QRegularExpression& excluded_start_re()
{
    static const QRegularExpression re = anchored(QStringLiteral("!\\s*Excluded\\s+regions"));
    return re;
}
const QRegularExpression& refined_count_re()
{
    static const QRegularExpression re = anchored(QStringLiteral("\\d+\\s*!\\s*Number\\s+of\\s+refined"));
    return re;
}
const QRegularExpression& instrument_start_re()
{
    static const QRegularExpression re = anchored(QStringLiteral("!\\s*Zero(?![A-Za-z])"));
    return re;
}
const QRegularExpression& phase_start_re()
{
    static const QRegularExpression re = anchored(QStringLiteral("!\\s*Data\\s+for\\s+PHASE\\s+number"));
    return re;
}

} // namespace

const QRegularExpression CLASSIC_HEADER_RE = anchored(QStringLiteral("!\\s*Job\\s+Npr\\s+Nph\\s+Nba\\s"));
const QRegularExpression PER_PATTERN_HEADER_RE = anchored(QStringLiteral("!\\s*Job\\s+Npr\\s+Nba\\s"));
const QRegularExpression POINTS_HEADER_RE =
    anchored(QStringLiteral("!\\s*2Theta.*Background\\s+for\\s+Pattern#\\s*(\\d+)"));
const QRegularExpression COEFFICIENTS_HEADER_RE = anchored(QStringLiteral(
    "!\\s*Background\\s+coefficients/codes\\s+for\\s+Pattern#\\s*(\\d+)\\s*(?:\\((.*)\\))?"));
const QRegularExpression ADDITIONAL_HEADER_RE = anchored(QStringLiteral(
    "!\\s*Additional\\s+background\\s+coefficients/codes\\s+for\\s+Pattern#\\s*(\\d+)"));

const QList<BackgroundType>& TYPES()
{
    static const QList<BackgroundType> types{
        {0, QStringLiteral("Polynomial"), QStringLiteral("Polynomial of 6th degree"), 6},
        {-1, QStringLiteral("Debye-like + polynomial"), QStringLiteral("Debye-like + Polynomial of 6th degree"), 6},
        {-3, QStringLiteral("Polynomial + 1/T terms"),
         QStringLiteral("Polynomial of 9th degree + terms 1/T, 1/T^2, and 1/T^3"), 12},
        {-4, QStringLiteral("Fourier cosine series"), QStringLiteral("Fourier cosine series, up to 18 coefficients"), 18},
        {-5, QStringLiteral("Chebychev polynomials"), QStringLiteral("Chebychev polynomials, up to 24 coefficients"), 24},
        {2, QStringLiteral("Linear interpolation between points"), QString(), std::nullopt},
    };
    return types;
}

const QList<std::pair<int, QString>>& UNSUPPORTED()
{
    static const QList<std::pair<int, QString>> kinds{
        {1, QStringLiteral("Read from CODFIL.bac")},
        {-2, QStringLiteral("Fourier filtering (starting background from FILE.bac)")},
    };
    return kinds;
}

std::optional<BackgroundType> type_for(std::optional<int> nba)
{
    if (!nba)
        return std::nullopt;
    if (*nba >= 2)
        return TYPES().last();
    for (const auto& t : TYPES())
        if (t.nba == *nba)
            return t;
    return std::nullopt;
}

QString describe(std::optional<int> nba)
{
    if (!nba)
        return QStringLiteral("Unknown");
    if (*nba >= 2)
        return QStringLiteral("Linear interpolation between %1 points").arg(*nba);
    for (const auto& [value, label] : UNSUPPORTED())
        if (value == *nba)
            return label;
    if (const auto t = type_for(nba))
        return t->label;
    return QStringLiteral("Unknown (Nba=%1)").arg(*nba);
}

QString points_header(int pattern)
{
    return QString::asprintf("!2Theta/TOF/E(Kev)   Background  for Pattern#%3d", pattern);
}

QString coefficients_header(int pattern, const QString& description)
{
    return QString::asprintf("!   Background coefficients/codes  for Pattern#%3d  (", pattern) + description
        + QStringLiteral(")");
}

const QList<Column>& DEFAULT_POINT_COLUMNS()
{
    static const QList<Column> columns{{15, 4}, {15, 4}, {14, 2}};
    return columns;
}

QList<Column> measure_columns(const QString& row, const QList<Column>& defaults)
{
    if (trimmed(row).isEmpty())
        return defaults;
    QList<Column> columns;
    qsizetype previous_end = 0;
    for (const auto& span : text::token_spans(row)) {
        const QStringView tok = QStringView(row).mid(span.start, span.length);
        int decimals = 0;
        const qsizetype dot = tok.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            for (qsizetype i = dot + 1; i < tok.size() && tok[i].isDigit(); ++i)
                ++decimals;
        columns.append(Column{int(span.end() - previous_end), decimals});
        previous_end = span.end();
    }
    return columns;
}

QString format_row(const QList<std::optional<double>>& values, const QList<Column>& columns)
{
    QString out;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const Column col = i < columns.size() ? columns[i] : columns.last();
        out += fixed_fields::field(format_value(values[i].value_or(0.0), col.decimals), col.width, i == 0);
    }
    return out;
}

QList<int> declaration_rows(const QStringList& lines, int header)
{
    QList<int> rows;
    for (int i = header + 1; i < lines.size(); ++i) {
        if (!codes::is_numeric_line(text::before_comment(lines[i])))
            break;
        rows.append(i);
    }
    return rows;
}

QList<std::pair<int, int>> declared_values(const QStringList& lines, DeclaredColumn column_of)
{
    QList<std::pair<int, int>> out;
    for (int i = 0; i < lines.size(); ++i) {
        const auto column = column_of(lines[i]);
        if (!column)
            continue;
        for (int row : declaration_rows(lines, i)) {
            // Multi-pattern rows end in a "!-> Patt#" comment; a value that is no whole
            // number in range declares nothing.
            const auto value = text::truncated_int(text::token_at(text::before_comment(lines[row]), *column));
            if (!value)
                continue;
            out.append({int(out.size()) + 1, *value});
        }
    }
    return out;
}

QList<std::pair<int, int>> declared_types(const QStringList& lines)
{
    return declared_values(lines, header_column);
}

std::optional<int> declared_type(const QStringList& lines, int pattern)
{
    for (const auto& [number, nba] : declared_types(lines))
        if (number == pattern)
            return nba;
    return std::nullopt;
}

std::optional<int> declaration_row(const QStringList& lines, int pattern)
{
    int seen = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (!header_column(lines[i]))
            continue;
        for (int row : declaration_rows(lines, i))
            if (++seen == pattern)
                return row;
    }
    return std::nullopt;
}

std::optional<int> declared_count_line(const QStringList& lines, int pattern)
{
    return declaration_row(lines, pattern);
}

QStringList set_declared_value(const QStringList& lines, int value, int pattern, DeclaredColumn column_of)
{
    const auto row = declaration_row(lines, pattern);
    if (!row)
        return lines;
    for (int i = *row - 1; i >= 0; --i) {
        if (const auto column = column_of(lines[i])) {
            QStringList out = lines;
            out[*row] = operations::replace_token_in_place(lines[*row], *column, QString::number(value));
            return out;
        }
    }
    return lines;
}

QStringList set_declared_type(const QStringList& lines, int nba, int pattern)
{
    return set_declared_value(lines, nba, pattern, header_column);
}

QList<Block> find_blocks(const QStringList& lines)
{
    QList<Block> blocks;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringView s = right_stripped(lines[i]);
        if (s.isEmpty() || s[0] != QLatin1Char('!')
            || !(text::comment_opens_with(s, QLatin1String("2theta"))
                 || text::comment_opens_with(s, QLatin1String("background"))
                 || text::comment_opens_with(s, QLatin1String("additional"))))
            continue;
        Block block;
        QRegularExpressionMatch m = POINTS_HEADER_RE.match(s);
        if (m.hasMatch()) {
            block.kind = QStringLiteral("points");
        } else if ((m = COEFFICIENTS_HEADER_RE.match(s)).hasMatch()) {
            block.kind = QStringLiteral("coefficients");
            block.description = m.captured(2).trimmed();
        } else if ((m = ADDITIONAL_HEADER_RE.match(s)).hasMatch()) {
            block.kind = QStringLiteral("additional_coefficients");
        } else {
            continue;
        }
        block.pattern = text::parse_int(m.capturedView(1)).value_or(0);
        block.header_line = i;
        for (int j = i + 1; j < lines.size() && codes::is_numeric_line(lines[j]); ++j)
            block.rows.append(j);
        blocks.append(block);
    }
    return blocks;
}

QList<Block> blocks_for(const QStringList& lines, int pattern)
{
    QList<Block> out;
    for (const auto& b : find_blocks(lines))
        if (b.pattern == pattern)
            out.append(b);
    return out;
}

QList<Point> read_points(const QStringList& lines, const Block& block)
{
    QList<Point> points;
    for (int row : block.rows) {
        const QStringList toks = text::tokens(lines[row]);
        if (toks.size() < 2)
            continue;
        Point p;
        p.line = row;
        p.position = number_or_zero(toks[0]);
        p.value = number_or_zero(toks[1]);
        if (toks.size() > 2)
            p.code = text::parse_number(toks[2]);
        points.append(p);
    }
    return points;
}

QList<Coefficient> read_coefficients(const QStringList& lines, const Block& block)
{
    QList<Coefficient> pairs;
    for (qsizetype k = 0; k + 1 < block.rows.size(); k += 2) {
        const QStringList values = text::tokens(lines[block.rows[k]]);
        const QStringList codes = text::tokens(lines[block.rows[k + 1]]);
        for (qsizetype j = 0; j < values.size(); ++j) {
            std::optional<double> code;
            if (j < codes.size())
                code = text::parse_number(codes[j]);
            pairs.append({number_or_zero(values[j]), code});
        }
    }
    return pairs;
}

QList<CodePosition> code_positions(const QStringList& lines, const Block& block)
{
    QList<CodePosition> out;
    if (block.kind == QLatin1String("points")) {
        for (int row : block.rows)
            if (text::token_count(lines[row]) > 2)
                out.append({row, 2});
        return out;
    }
    for (qsizetype k = 1; k < block.rows.size(); k += 2) {
        const int row = block.rows[k];
        const qsizetype n = text::token_count(lines[row]);
        for (qsizetype t = 0; t < n; ++t)
            out.append({row, int(t)});
    }
    return out;
}

QList<CodePosition> refinable_positions(const QStringList& lines, const Block& block)
{
    const bool points = block.kind == QLatin1String("points");
    QList<excluded_regions::Region> regions;
    if (points)
        regions = excluded_regions::read(lines, block.pattern);
    QList<CodePosition> out;
    for (const auto& pos : code_positions(lines, block)) {
        const auto code = text::parse_number(text::token_at(lines[pos.first], pos.second));
        if (!code || *code != 0.0)
            continue;   // already refined (possibly linked by its number): keep it
        if (points) {
            // No data is fitted inside an excluded region, so a point there stays fixed.
            const double position = number_or_zero(text::token_at(lines[pos.first], 0));
            if (excluded_regions::contains(regions, position))
                continue;
        }
        out.append(pos);
    }
    return out;
}

std::optional<int> point_count(const QStringList& lines, int pattern)
{
    return point_count(lines, pattern, find_blocks(lines));
}

std::optional<int> point_count(const QStringList& lines, int pattern, const QList<Block>& blocks)
{
    // The rows read_points makes a point of, counted without reading them: the tree counts
    // the points of every pattern of a large file at each re-analysis.
    for (const auto& b : blocks)
        if (b.pattern == pattern && b.kind == QLatin1String("points")) {
            int count = 0;
            for (int row : b.rows)
                count += text::token_count(lines[row]) >= 2;
            return count;
        }
    return std::nullopt;
}

std::optional<std::pair<int, int>> count_mismatch(const QStringList& lines, int pattern)
{
    return count_mismatch(lines, pattern, find_blocks(lines), declared_types(lines));
}

std::optional<std::pair<int, int>> count_mismatch(const QStringList& lines, int pattern, const QList<Block>& blocks,
                                                  const QList<std::pair<int, int>>& types)
{
    std::optional<int> declared;
    for (const auto& [number, nba] : types)
        if (number == pattern) {
            declared = nba;
            break;
        }
    if (!declared || *declared < 2)
        return std::nullopt;
    const auto actual = point_count(lines, pattern, blocks);
    if (!actual || *actual == *declared)
        return std::nullopt;
    return std::pair{*declared, *actual};
}

bool is_ascending(const QList<Point>& points)
{
    for (qsizetype i = 1; i < points.size(); ++i)
        if (points[i].position < points[i - 1].position)
            return false;
    return true;
}

namespace {

// The number of points a "start step end" line calls for (its first three tokens numbers,
// the step not 0 and at least two points), or nothing for any other line.
std::optional<qint64> stepped_count(const QStringList& toks)
{
    if (toks.size() < 3)
        return std::nullopt;
    double r[3];
    for (int k = 0; k < 3; ++k) {
        const auto v = text::parse_number(toks[k]);
        if (!v)
            return std::nullopt;
        r[k] = *v;
    }
    if (r[1] == 0.0)
        return std::nullopt;
    const double count = std::floor((r[2] - r[0]) / r[1] + 1.5);
    if (!std::isfinite(count) || count < 2 || count > 1e15)
        return std::nullopt;
    return qint64(count);
}

} // namespace

QList<Point> parse_points(const QString& text, double code)
{
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
    QMap<int, QList<std::pair<double, double>>> by_width;
    QMap<int, int> first_row_of_width;  // width -> index of its first row among `leads`
    // The leading three numbers of every line that starts with three, in file order, with
    // the line's place among them: a "start step end" range line is one of these.
    struct Lead {
        double first, second, third;
        int width;  // the row's width when the whole line is numbers, else 0
    };
    QList<Lead> leads;
    // A file with a start/step/end range line is a data file of intensities unless every
    // row under it is a pair and the rows do not hold the range's own count of numbers: rows
    // of several intensities (ten a line, low counts under a wide range, or time-of-flight
    // counts) must never be read as positions and heights. Instrument files put a title, a
    // date, a temperature and a line of counts above the range: the range line is the first
    // line that gives a range and is not followed by a row of its own width (a table of
    // three columns is no range over its rows).
    QList<QStringList> rows_of_text;
    for (const QString& raw : text.split(breaks)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('!')) || line.startsWith(QLatin1Char('#')))
            continue;
        rows_of_text.append(text::tokens(line));
    }
    const auto all_numbers = [](const QStringList& toks) {
        return !toks.isEmpty() && std::all_of(toks.cbegin(), toks.cend(), [](const QString& t) {
            return text::parse_number(t).has_value();
        });
    };
    const auto next_numbers = [&](qsizetype after) {
        qsizetype next = after + 1;
        while (next < rows_of_text.size() && !all_numbers(rows_of_text[next]))
            ++next;
        return next;
    };
    qsizetype range_line = -1;
    std::optional<qint64> range_count;  // the points the range line calls for
    for (qsizetype i = 0; i < rows_of_text.size() && !range_count; ++i) {
        const std::optional<qint64> count = stepped_count(rows_of_text[i]);
        if (!count)
            continue;
        const qsizetype width = rows_of_text[i].size();
        const qsizetype next = next_numbers(i);
        if (i == 0 || next >= rows_of_text.size() || rows_of_text[next].size() != width) {
            range_line = i;
            range_count = count;
            break;
        }
        // Inside a table of rows of this width no range stands: the search ends there.
        const qsizetype after = next_numbers(next);
        if (after < rows_of_text.size() && rows_of_text[after].size() == width && all_numbers(rows_of_text[i]))
            break;
    }
    qint64 numbers_after = 0;           // numbers on the all-number lines under it
    bool other_than_pairs = false;      // one of those lines is not a pair
    for (qsizetype row = 0; row < rows_of_text.size(); ++row) {
        const QStringList& toks = rows_of_text[row];
        if (range_count && row > range_line) {
            bool whole = true;
            for (const QString& t : toks)
                whole = whole && text::parse_number(t).has_value();
            if (whole) {
                numbers_after += toks.size();
                other_than_pairs = other_than_pairs || toks.size() != 2;
            }
        }
        if (toks.size() < 2)
            continue;
        QList<double> numbers;
        for (const QString& t : toks) {
            const auto v = text::parse_number(t);
            if (!v)
                break;
            numbers.append(*v);
        }
        const bool whole = numbers.size() == toks.size();
        if (numbers.size() >= 3 || whole)
            leads.append(Lead{numbers.value(0), numbers.value(1), numbers.value(2), whole ? int(numbers.size()) : 0});
        if (!whole)
            continue;
        if (!first_row_of_width.contains(int(numbers.size())))
            first_row_of_width.insert(int(numbers.size()), int(leads.size() - 1));
        by_width[int(numbers.size())].append({numbers[0], numbers[1]});
    }
    // The most common row width wins, a tie going to the wider rows: a "start step end"
    // line above two-column data is dropped this way.
    int best = -1;
    for (auto it = by_width.cbegin(); it != by_width.cend(); ++it)
        if (best < 0 || it.value().size() >= by_width[best].size())
            best = it.key();
    QList<Point> points;
    if (best < 0 || (range_count && (other_than_pairs || numbers_after == *range_count)))
        return points;
    // A data file that gives a "start step end" range and then intensities, several to a
    // line, has no positions at all: its rows' first numbers are heights. Pairs under such
    // a range line sit inside the range it states; rows whose first numbers leave it are
    // intensities and the file is not a points file.
    const int first_kept = first_row_of_width.value(best);
    for (int i = first_kept - 1; i >= 0; --i) {
        const Lead& range = leads[i];
        if (range.width == best || (range.width != 0 && range.width != 3))
            continue;
        const double step = std::abs(range.second);
        const double low = std::min(range.first, range.third) - step;
        const double high = std::max(range.first, range.third) + step;
        if (step == 0.0 || !std::isfinite(low) || !std::isfinite(high) || (high - low) / step < 3.0)
            break;
        for (const auto& [position, value] : by_width[best])
            if (position < low || position > high)
                return points;
        break;
    }
    for (const auto& [position, value] : by_width[best])
        points.append(Point{-1, position, value, code});
    if (points.size() < 2)
        points.clear();
    return points;
}

QStringList set_points(const QStringList& lines, const Block& block, const QList<Point>& points)
{
    const QString measured = block.rows.isEmpty() ? QString() : lines[block.rows.first()];
    const QList<Column> columns = measure_columns(measured, DEFAULT_POINT_COLUMNS());
    QStringList rows;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const auto values = point_values(points[i]);
        if (i < block.rows.size() && row_unchanged(lines[block.rows[i]], values)) {
            rows.append(lines[block.rows[i]]);
            continue;
        }
        const QString& style = i < block.rows.size() ? lines[block.rows[i]] : measured;
        rows.append(format_row(values, columns) + trailing_blanks(style));
    }
    QStringList out = lines;
    int at = block.header_line + 1;
    if (!block.rows.isEmpty()) {
        at = block.rows.first();
        out.remove(at, block.rows.last() - at + 1);
    }
    for (qsizetype i = 0; i < rows.size(); ++i)
        out.insert(at + i, rows[i]);
    return set_declared_type(out, int(points.size()), block.pattern);
}

QStringList write_points_block(const QStringList& lines, int pattern, const QList<Point>& points,
                               const QString& template_row)
{
    const auto place = insertion_point(lines, pattern, QStringLiteral("points"));
    if (!place)
        return lines;
    const QList<Column> columns = measure_columns(template_row, DEFAULT_POINT_COLUMNS());
    QStringList block;
    // The table lands under the last data row of the block above it when that block has no
    // separator of its own (the excluded regions of the previous pattern, say); without a
    // "!" line that block would run on into the new table.
    if (*place > 0) {
        const QStringView above = trimmed(lines[*place - 1]);
        if (!above.isEmpty() && above[0] != QLatin1Char('!'))
            block.append(QStringLiteral("!"));
    }
    block.append(points_header(pattern));
    for (const auto& p : points)
        block.append(format_row(point_values(p), columns));
    QStringList out = lines;
    for (qsizetype i = 0; i < block.size(); ++i)
        out.insert(*place + i, block[i]);
    return out;
}

QStringList set_coefficients(const QStringList& lines, const Block& block, const QList<Coefficient>& pairs)
{
    QStringList out = lines;
    for (qsizetype k = 0; 2 * k + 1 < block.rows.size(); ++k) {
        const int value_row = block.rows[2 * k];
        const int code_row = block.rows[2 * k + 1];
        const QStringList value_tokens = text::tokens(lines[value_row]);
        const QList<Coefficient> chunk = pairs.mid(6 * k, value_tokens.size());
        if (chunk.isEmpty())
            break;
        QList<std::optional<double>> values;
        for (const auto& t : value_tokens)
            values.append(text::parse_number(t).value_or(0.0));
        QList<std::optional<double>> codes;
        for (const auto& t : text::tokens(lines[code_row]))
            codes.append(text::parse_number(t).value_or(0.0));
        for (qsizetype j = 0; j < chunk.size(); ++j) {
            values[j] = chunk[j].first;
            if (!chunk[j].second)
                continue;
            while (codes.size() <= j)
                codes.append(0.0);
            codes[j] = chunk[j].second;
        }
        if (!row_unchanged(lines[value_row], values))
            out[value_row] = format_row(values, measure_columns(lines[value_row], {DEFAULT_COEFFICIENT_COLUMNS}))
                + trailing_blanks(lines[value_row]);
        if (!row_unchanged(lines[code_row], codes))
            out[code_row] = format_row(codes, measure_columns(lines[code_row], {DEFAULT_CODE_COLUMNS}))
                + trailing_blanks(lines[code_row]);
    }
    return out;
}

QStringList fix_all(const QStringList& lines, const Block& block)
{
    QStringList out = lines;
    for (const auto& [row, token] : code_positions(lines, block))
        out[row] = operations::replace_token_in_place(out[row], token, QStringLiteral("0.00"));
    return update_parameter_count(out);
}

QStringList refine_all(const QStringList& lines, const Block& block, std::optional<int> first_number)
{
    const auto positions = refinable_positions(lines, block);
    if (positions.isEmpty())
        return lines;
    // One code map serves the fresh numbers and the count that follows them. Writing a
    // number over a zero code keeps every line's kind and token count, so the map of the
    // new lines has the same code positions: only the new numbers are to be counted.
    const codes::CodeMap map = codes::build_code_map(lines);
    FreshNumbers numbers(lines, map, first_number);
    QMap<int, int> in_use = map.parameter_numbers();
    QStringList out = lines;
    for (const auto& [row, token] : positions) {
        const QString old = text::token_at(out[row], token).toString();
        const QString code = codes::format_codeword(old, numbers.next());
        out[row] = operations::replace_token_in_place(out[row], token, code);
        if (map.is_code_position(row, token))
            if (const std::optional<int> n = codes::parameter_number(code))
                ++in_use[*n];
    }
    const auto declared = links::declared_parameter_count(out);
    if (!declared || *declared == int(in_use.size()))
        return out;
    return links::set_declared_parameter_count(out, int(in_use.size()));
}

QStringList set_refined(const QStringList& lines, const Block& block, const QList<bool>& flags)
{
    const auto positions = code_positions(lines, block);
    FreshNumbers numbers(lines);
    QStringList out = lines;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const auto [row, token] = positions[i];
        const bool wanted = i < flags.size() && flags[i];
        const QString old = text::token_at(out[row], token).toString();
        const bool refined = number_or_zero(old) != 0.0;
        if (wanted && !refined)
            out[row] = operations::replace_token_in_place(out[row], token, codes::format_codeword(old, numbers.next()));
        else if (!wanted && refined)
            out[row] = operations::replace_token_in_place(out[row], token, QStringLiteral("0.00"));
    }
    return update_parameter_count(out);
}

std::optional<int> insertion_point(const QStringList& lines, int pattern, const QString& kind)
{
    if (kind == QLatin1String("points")) {
        std::optional<int> anchor = nth_by_label(lines, excluded_start_re(), pattern);
        if (!anchor)
            anchor = first_by_occurrence(lines, refined_count_re());
        if (!anchor)
            anchor = nth_by_label(lines, instrument_start_re(), pattern);
        if (!anchor)
            return std::nullopt;
        int place = *anchor;
        while (place > 0 && trimmed(lines[place - 1]).startsWith(QLatin1String("!---")))
            --place;
        if (place > 0 && (trimmed(lines[place - 1]).isEmpty() || text::is_bare_bang(lines[place - 1])))
            --place;
        return place;
    }
    const auto start = nth_by_label(lines, instrument_start_re(), pattern);
    if (!start)
        return std::nullopt;
    // The block ends before the instrument rows that follow the pattern's own (whichever
    // pattern they belong to: a pattern without instrument rows, such as a single-crystal
    // one, must not let the block slide past the next pattern's rows) or before the first
    // phase, whichever comes first after the start.
    std::optional<int> end;
    for (int i = *start + 1; i < lines.size() && !end; ++i)
        if (instrument_start_re().match(trimmed(lines[i])).hasMatch())
            end = i;
    const auto first_phase = first_by_occurrence(lines, phase_start_re());
    if (first_phase && *first_phase > *start && (!end || *first_phase < *end))
        end = first_phase;
    if (!end)
        return std::nullopt;
    int place = *end;
    while (place > 0 && trimmed(lines[place - 1]).startsWith(QLatin1String("!---")))
        --place;
    return place;
}

} // namespace edit_orvel::core::background

namespace edit_orvel::core::background {

QStringList follow_parameter_count(const QStringList& lines)
{
    return update_parameter_count(lines);
}

} // namespace edit_orvel::core::background
