// Linear restraints: the block of equations between refined parameters, its NLI count,
// and the equation notation the user types.
#pragma once

#include "core/constraint_family.h"
#include "core/errors.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::restraints {

using constraint_blocks::BlockSpan;
using constraint_blocks::CountMismatch;
using constraint_blocks::PLOT_RANGE_RE;

inline constexpr int MAX_COEFFICIENTS = 10;
inline constexpr int MAX_IDENTIFIER = 8;
inline constexpr double DEFAULT_SIGMA = 0.0001;
inline const QString DEFAULT_LEGEND =
    QStringLiteral("!  Identifier, number of coeff., value, sigma / List of coeff & Parameters");

// The block's header ("Set of N linear restraints") and legend lines, tested on the trimmed line.
extern const QRegularExpression HEADER_RE;
extern const QRegularExpression LEGEND_RE;

// Text that cannot be read as a restraint; the message is shown to the user as it is.
EDIT_ORVEL_REFUSAL(RestraintError);

// One term of the left-hand side: coefficient times parameter number.
struct Term {
    double coefficient = 1.0;
    int parameter = 0;
    bool operator==(const Term&) const = default;
};

// One linear restraint: sum of coefficient * parameter = value, held with an absolute sigma.
struct Restraint {
    QString identifier;
    QList<Term> terms;
    double value = 0.0;
    double sigma = DEFAULT_SIGMA;
    QString note;

    QList<int> parameters() const;
    // The note without the result stamp the refinement program appends.
    QString note_for_display() const;
    Restraint with_display_note() const;
    bool operator==(const Restraint&) const = default;
};

// A readable restraint and the 0-based index of its header line.
struct RestraintRow {
    int line = 0;
    Restraint restraint;
    bool operator==(const RestraintRow&) const = default;
};

// Reads "9 + 2*10 = 0.5(0.0001)"; raises RestraintError with the user's message.
Restraint parse_equation(const QString& text, const QString& identifier = QString(),
                         double default_sigma = DEFAULT_SIGMA);
QString to_equation(const Restraint& restraint, bool with_sigma = true);
QString suggested_identifier(const QList<Term>& terms);

std::optional<BlockSpan> find_block(const QStringList& lines);
QList<Restraint> read(const QStringList& lines);
QList<RestraintRow> read_with_lines(const QStringList& lines);
// One pair of lines parsed, or nothing when it is not a restraint.
std::optional<Restraint> parse_pair(QStringView header_line, QStringView coefficients_line);
// The pair of lines of one restraint. Raises InvalidRequestError for an identifier that
// could not be read back (empty, with a blank in it, or starting with "!").
QStringList format_restraint(const Restraint& restraint);
// The whole block: header with the count, the legend (DEFAULT_LEGEND when none is
// given) and a pair of lines per restraint; empty for no restraints.
QStringList format_block(const QList<Restraint>& restraints, const std::optional<QString>& legend = std::nullopt);

// Rewrites the coefficients line of every restraint naming a moved number (old -> new).
QStringList renumber(const QStringList& lines, const QMap<int, int>& mapping);
// Replaces the block's restraints by `restraints` (inserting a new block where none is)
// and sets NLI to their number. Pairs that cannot be read stay verbatim where they stood.
QStringList write(const QStringList& lines, const QList<Restraint>& restraints);

EDIT_ORVEL_CONSTRAINT_FAMILY(Restraint);

} // namespace edit_orvel::core::restraints
