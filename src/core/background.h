// Background blocks of a pattern: Nba and its row, point tables and coefficient rows.
#pragma once

#include "core/errors.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace edit_orvel::core::codes {
class CodeMap;
}

namespace edit_orvel::core::background {

// One background kind the editor knows: its Nba and how its block is written.
struct BackgroundType {
    int nba = 0;
    QString label;
    QString description;              // the words a coefficients header carries in parentheses
    std::optional<int> coefficients;  // numbers the block holds; none for a point table
    int seen = 0;                     // shown nowhere
    bool uses_points() const { return !coefficients.has_value(); }
    bool operator==(const BackgroundType&) const = default;
};

// The kinds the editor writes, in the order its kind list shows them; the last row stands
// for every Nba of 2 or more.
const QList<BackgroundType>& TYPES();
// Kinds the editor recognises but never creates: Nba and its text.
const QList<std::pair<int, QString>>& UNSUPPORTED();

// The TYPES row for an Nba, or nothing for an Nba in no row (1, -2, other values, none).
std::optional<BackgroundType> type_for(std::optional<int> nba);
// A label for any Nba, known or not.
QString describe(std::optional<int> nba);

// Main header rows that carry Nba, tested on the untrimmed line.
extern const QRegularExpression CLASSIC_HEADER_RE;
extern const QRegularExpression PER_PATTERN_HEADER_RE;
inline constexpr int NBA_CLASSIC_COLUMN = 3;
inline constexpr int NBA_PER_PATTERN_COLUMN = 2;

// Block headers, tested on the line with trailing blanks removed (never indented).
extern const QRegularExpression POINTS_HEADER_RE;        // group 1: pattern
extern const QRegularExpression COEFFICIENTS_HEADER_RE;  // group 1: pattern, group 2: description
extern const QRegularExpression ADDITIONAL_HEADER_RE;    // group 1: pattern

// printf forms of the headers the editor writes (pattern number in "%3d").
inline const QString POINTS_HEADER = QStringLiteral("!2Theta/TOF/E(Kev)   Background  for Pattern#%3d");
inline const QString COEFFICIENTS_HEADER = QStringLiteral("!   Background coefficients/codes  for Pattern#%3d  (%s)");
QString points_header(int pattern);
QString coefficients_header(int pattern, const QString& description);

// One column of a block's rows: its width (from the end of the value before it) and decimals.
struct Column {
    int width = 0;
    int decimals = 0;
    bool operator==(const Column&) const = default;
};
const QList<Column>& DEFAULT_POINT_COLUMNS();       // 15/4, 15/4, 14/2
inline constexpr Column DEFAULT_COEFFICIENT_COLUMNS{12, 3};
inline constexpr Column DEFAULT_CODE_COLUMNS{12, 2};

// One background block found in the file; valid only for the lines it was found in.
struct Block {
    int pattern = 0;
    QString kind;          // "points", "coefficients" or "additional_coefficients"
    int header_line = 0;   // 0-based
    QList<int> rows;       // its numeric rows in order (value, code, value, code... for coefficients)
    QString description;   // of a coefficients header, trimmed; empty otherwise
    int last_line() const { return rows.isEmpty() ? header_line : rows.last(); }
    bool operator==(const Block&) const = default;
};

// One interpolation point; `line` is -1 for a point not yet in the file.
struct Point {
    int line = -1;
    double position = 0.0;
    double value = 0.0;
    std::optional<double> code;   // none when its row has no codeword column
    bool operator==(const Point&) const = default;
};

// (row index, token index) of one codeword.
using CodePosition = std::pair<int, int>;
// (value, code) of one coefficient; the code is none when the code row is shorter.
using Coefficient = std::pair<double, std::optional<double>>;

// A count declared on the rows under a job header (Nba, Nex): the token index a header line
// gives it, or nothing for a line that is no such header.
using DeclaredColumn = std::optional<int> (*)(QStringView line);
// Every value of that count as (pattern, value) pairs, numbered over the values read.
QList<std::pair<int, int>> declared_values(const QStringList& lines, DeclaredColumn column_of);
// The pattern-th declaration row with that count set to `value`, in the column of the header
// above it; the lines unchanged when there is no such row.
QStringList set_declared_value(const QStringList& lines, int value, int pattern, DeclaredColumn column_of);

// Reading Nba.
QList<int> declaration_rows(const QStringList& lines, int header);
QList<std::pair<int, int>> declared_types(const QStringList& lines);   // (pattern, Nba)
std::optional<int> declared_type(const QStringList& lines, int pattern = 1);
std::optional<int> declaration_row(const QStringList& lines, int pattern = 1);
std::optional<int> declared_count_line(const QStringList& lines, int pattern = 1);
QStringList set_declared_type(const QStringList& lines, int nba, int pattern = 1);

// Finding and reading blocks.
QList<Block> find_blocks(const QStringList& lines);
QList<Block> blocks_for(const QStringList& lines, int pattern);
QList<Point> read_points(const QStringList& lines, const Block& block);
QList<Coefficient> read_coefficients(const QStringList& lines, const Block& block);
QList<CodePosition> code_positions(const QStringList& lines, const Block& block);
QList<CodePosition> refinable_positions(const QStringList& lines, const Block& block);
std::optional<int> point_count(const QStringList& lines, int pattern = 1);
std::optional<std::pair<int, int>> count_mismatch(const QStringList& lines, int pattern = 1);
// The two above with the file's blocks and declared types already read (find_blocks and
// declared_types of the same lines).
std::optional<int> point_count(const QStringList& lines, int pattern, const QList<Block>& blocks);
std::optional<std::pair<int, int>> count_mismatch(const QStringList& lines, int pattern, const QList<Block>& blocks,
                                                  const QList<std::pair<int, int>>& types);
bool is_ascending(const QList<Point>& points);
QList<Point> parse_points(const QString& text, double code = 0.0);

// Writing blocks.
QStringList set_points(const QStringList& lines, const Block& block, const QList<Point>& points);
QStringList write_points_block(const QStringList& lines, int pattern, const QList<Point>& points,
                               const QString& template_row = QString());
QStringList set_coefficients(const QStringList& lines, const Block& block, const QList<Coefficient>& pairs);
QStringList fix_all(const QStringList& lines, const Block& block);
QStringList refine_all(const QStringList& lines, const Block& block, std::optional<int> first_number = std::nullopt);
QStringList set_refined(const QStringList& lines, const Block& block, const QList<bool>& flags);
// Where a new block of kind "points" or "coefficients" belongs, or nothing when the file
// does not say (the caller then refuses rather than guesses).
std::optional<int> insertion_point(const QStringList& lines, int pattern, const QString& kind);

// Hands out parameter numbers for newly refined codes, one after the other: from one above
// the largest number in use (or from `first`), past every number a box limit or restraint
// names while no code carries it.
class FreshNumbers {
public:
    explicit FreshNumbers(const QStringList& lines, std::optional<int> first = std::nullopt);
    // The same with the code map of the lines built already.
    FreshNumbers(const QStringList& lines, const codes::CodeMap& map, std::optional<int> first = std::nullopt);
    // Throws InvalidRequestError when the next number would be past the largest a code can
    // name (codes::checked_parameter).
    int next();

private:
    void init(const QStringList& lines, const codes::CodeMap* map, std::optional<int> first);
    qint64 next_ = 1;
    QSet<int> reserved_;
};

// The columns of a row as measured off its tokens; the defaults when it is blank.
QList<Column> measure_columns(const QString& row, const QList<Column>& defaults);
// Values right-aligned in the measured columns (a value beyond them takes the last one,
// a missing one is written 0), always one blank between two values.
QString format_row(const QList<std::optional<double>>& values, const QList<Column>& columns);

} // namespace edit_orvel::core::background

// ---- Changing a pattern's background kind ---------------------------------------------------

namespace edit_orvel::core::background {

// A refused change of kind, with the sentence shown to the user.
EDIT_ORVEL_REFUSAL(ChangeRefused);

// "!" and Thmin, TOF-min or Emin as a word; and the classic "!NCY ... Thmin ..." header.
extern const QRegularExpression PATTERN_RANGE_RE;
extern const QRegularExpression NCY_RANGE_RE;

// The declared range of a pattern's x axis.
struct Range {
    double low = 0.0;
    double step = 0.0;
    double high = 0.0;
    bool operator==(const Range&) const = default;
};

// The pattern's declared range, or nothing.
std::optional<Range> pattern_range(const QStringList& lines, int pattern = 1);
// Whether the pattern has at least one usable point (position and height, outside every
// excluded region) in its first points table.
bool has_fittable_points(const QStringList& lines, int pattern);
// The lines of a fresh block, or nothing when it cannot be built.
std::optional<QStringList> build_block(int nba, int pattern, std::optional<int> point_count = std::nullopt,
                                       std::optional<double> low = std::nullopt,
                                       std::optional<double> high = std::nullopt,
                                       const QList<double>& coefficient_values = {});
// The pattern's background replaced by a fresh block of the kind `nba` names (a fitted one
// for an analytic kind with usable points), Nba set and the refined-parameter count updated.
// Throws ChangeRefused; the caller's lines are left as they were.
QStringList change_type(const QStringList& lines, int pattern, int nba, std::optional<int> point_count = std::nullopt);

// The refined-parameter count set to the number of parameter numbers in use, when the
// file has that line.
QStringList follow_parameter_count(const QStringList& lines);

} // namespace edit_orvel::core::background
