// Box limits: the block that holds refined parameters inside intervals, and its Nre count.
#pragma once

#include "core/constraint_family.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::box_limits {

using constraint_blocks::BlockSpan;
using constraint_blocks::CountMismatch;

inline constexpr int HARD = 0;
inline constexpr int PERIODIC = 1;
inline const QString DEFAULT_HEADER = QStringLiteral("! Limits for selected parameters:");

// The block's header line, tested on the trimmed line.
extern const QRegularExpression HEADER_RE;

// One limited parameter, named by its parameter number.
struct BoxLimit {
    int number = 0;
    double low = 0.0;
    double high = 0.0;
    double step = 0.0;
    bool periodic = false;
    QString name;

    int ibound() const { return periodic ? PERIODIC : HARD; }
    bool operator==(const BoxLimit&) const = default;
};

// A readable row and its 0-based line index.
struct LimitRow {
    int line = 0;
    BoxLimit limit;
    bool operator==(const LimitRow&) const = default;
};

// The header line and the last row of the first block, or nothing.
std::optional<BlockSpan> find_block(const QStringList& lines);
// The readable rows of the block, in file order (unreadable rows are skipped).
QList<BoxLimit> read(const QStringList& lines);
QList<LimitRow> read_with_lines(const QStringList& lines);
// One row parsed, or nothing when it is not a limit.
std::optional<BoxLimit> parse_row(QStringView line);
// One row in the block's column layout.
QString format_row(const BoxLimit& limit);
// The whole block: the header (DEFAULT_HEADER when none is given) and one row per limit;
// empty for no limits.
QStringList format_block(const QList<BoxLimit>& limits, const std::optional<QString>& header = std::nullopt);

// Rewrites the rows whose number is a key of `mapping` (old -> new); every other row stays.
QStringList renumber(const QStringList& lines, const QMap<int, int>& mapping);
// Replaces the block's limits by `limits` (inserting a new block where none is) and sets
// Nre to their number. Rows that cannot be read stay verbatim where they stood.
QStringList write(const QStringList& lines, const QList<BoxLimit>& limits);

EDIT_ORVEL_CONSTRAINT_FAMILY(BoxLimit);

// A one-word name for the parameter, folded from its description; "P%d" when none.
QString suggested_name(int number, const QStringList& lines);
// The same from the descriptions of describe_parameters, read once for many names.
QString suggested_name(int number, const QList<QPair<int, QString>>& descriptions);

} // namespace edit_orvel::core::box_limits
