// Linear restraints: the block of equations between refined parameters, its NLI count,
// and the equation notation the user types.
#include "core/restraints.h"

#include "core/box_limits.h"
#include "core/links.h"
#include "core/text.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace edit_orvel::core::restraints {

using constraint_blocks::field;
using constraint_blocks::real_text;

// Has external linkage through the extern declaration in the header. The digits are not captured,
// so the number written in the header line takes no part in reading the block.
const QRegularExpression HEADER_RE = text::line_pattern(QStringLiteral("!\\s*Set of \\d+ linear restraints"));
const QRegularExpression LEGEND_RE = text::line_pattern(QStringLiteral("!\\s*Identifier\\s*,"));

namespace {

const constraint_blocks::CountColumn COUNT{QStringLiteral("NLI"), constraint_blocks::readable_count<&read>};

// A number as the user writes it: optional sign, digits with at most one point and ending
// in a digit (".5" but not "5."), optional exponent.
const QString NUMBER = QStringLiteral("[+-]?(?:\\d*\\.)?\\d+(?:[eE][+-]?\\d+)?");

// Group 1 is the value and group 2 the sigma in parentheses. "0.5(0.0001)" gives both; plain "0.5"
// leaves group 2 uncaptured, which parse_equation tests before using its default. The anchors at
// both ends refuse any trailing text, a second '=' included.
const QRegularExpression& right_side_re()
{
    static const QRegularExpression re(QStringLiteral("\\A\\s*(%1)\\s*(?:\\(\\s*(%1)\\s*\\))?\\s*\\z").arg(NUMBER));
    return re;
}

// Group 1 is the coefficient and exists only together with a '*', so "2 10" is refused rather than
// read as a product. Group 2 is digits alone: a sign has to be taken off before this is matched.
const QRegularExpression& term_re()
{
    static const QRegularExpression re(QStringLiteral("\\A\\s*(?:(%1)\\s*\\*\\s*)?(\\d+)\\s*\\z").arg(NUMBER));
    return re;
}

// Cuts the left side in front of every sign: "9 + 2*10" gives "9 " and "+ 2*10". The pattern can
// also match nothing, as at the end of the text, so the caller skips empty pieces.
const QRegularExpression& piece_re()
{
    static const QRegularExpression re(QStringLiteral("[+-]?[^+-]*"));
    return re;
}

// The dot also matches line breaks, so the match runs from the blanks before the arrow to the very
// end of the note, and cutting at its start removes everything from the stamp on.
const QRegularExpression& stamp_re()
{
    static const QRegularExpression re(QStringLiteral("\\s*->\\s*Current\\s+Obs/Calc\\s+values\\s*:.*\\z"),
                                       QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption);
    return re;
}


// A number for the equation text: at most 6 decimals without trailing zeros. A nonzero
// value that would read as 0 that way is written with the decimals it needs, since the
// editor parses this text back on Save and a sigma of 0 would be written to the file.
QString trimmed_number(double value)
{
    // Zeros are cut only behind a decimal point, so "100" would keep its zeros, while "0.500000"
    // becomes "0.5" and "2.000000" becomes "2".
    auto strip = [](QString s) {
        if (s.contains(QLatin1Char('.'))) {
            while (s.endsWith(QLatin1Char('0')))
                s.chop(1);
            if (s.endsWith(QLatin1Char('.')))
                s.chop(1);
        }
        return s.isEmpty() ? QStringLiteral("0") : s;
    };
    QString s = strip(QString::number(value, 'f', 6));
    // The test is made on the text as it will be read back, not on the size of the value. Both
    // forms stay in fixed notation: parse_equation splits the left side at each sign, so an
    // exponent such as e-07 would be torn apart at its minus.
    if (value != 0.0 && text::parse_number(s).value_or(0.0) == 0.0) {
        // For 2.5e-7 the logarithm is about -6.6 and its floor -7, so 7 + 14 = 21 decimals are
        // asked for. That leaves 15 significant digits, and stripping gives "0.00000025".
        const int magnitude = int(std::floor(std::log10(std::fabs(value))));
        s = strip(QString::number(value, 'f', std::min(340, -magnitude + 14)));
    }
    return s;
}

// A QSet has no defined order, so the numbers are sorted to make the message the same every time.
// Sorting is by number, not by text: 2 comes before 10.
QString sorted_numbers(const QSet<int>& numbers)
{
    QList<int> sorted(numbers.begin(), numbers.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (int n : sorted)
        parts.append(QString::number(n));
    return parts.join(QStringLiteral(", "));
}

// The part of an identifier the file keeps, or a refusal when that part would not come
// back as the same first token.
QString written_identifier(const QString& identifier)
{
    // The cut comes before the checks, so a blank beyond the eighth character does no harm: it is
    // never written.
    const QString kept = identifier.left(MAX_IDENTIFIER);
    if (kept.trimmed().isEmpty())
        throw InvalidRequestError(QStringLiteral("a linear restraint needs a name before it can be written"));
    if (std::any_of(kept.begin(), kept.end(), [](QChar c) { return c.isSpace(); }))
        throw InvalidRequestError(
            QStringLiteral("the restraint name '%1' contains a blank; Tessorak reads the name as a single word")
                .arg(identifier));
    if (kept.startsWith(QLatin1Char('!')))
        throw InvalidRequestError(
            QStringLiteral("the restraint name '%1' starts with '!', which would end the block").arg(identifier));
    return kept;
}

// Writes the terms in their order, each coefficient before its parameter number, which is the
// pairing parse_pair reads. The number of terms is not limited here; parse_equation and validate
// do that.
QString coefficients_line(const QList<Term>& terms)
{
    QString line;
    for (qsizetype k = 0; k < terms.size(); ++k) {
        line += field(real_text(terms[k].coefficient, 4), 8, k == 0);
        line += field(QString::number(terms[k].parameter), 5);
    }
    return line;
}

// Whether the found block has its legend line below the header.
bool has_legend(const QStringList& lines, const BlockSpan& span)
{
    // The header can be the last line of the file, hence the bounds test before the line below is
    // read.
    const int below = span.header_line + 1;
    return below < lines.size() && LEGEND_RE.match(text::trimmed(lines[below])).hasMatch();
}

// The first data line of a found block: below the header and its legend.
int first_data_line(const QStringList& lines, const BlockSpan& span)
{
    return span.header_line + 1 + (has_legend(lines, span) ? 1 : 0);
}

// Where a new block goes when the file has none: before the first plot range line that follows the
// box limits header, or at the end of the file when there is no such line.
int insertion_point(const QStringList& lines)
{
    int after = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (box_limits::HEADER_RE.match(text::trimmed(lines[i])).hasMatch())
            after = i;
    for (int i = after + 1; i < lines.size(); ++i)
        if (PLOT_RANGE_RE.match(text::trimmed(lines[i])).hasMatch())
            return i;
    return int(lines.size());
}

// The header names the count; the legend of a found block stays as the user has it.
QStringList block_head(const QStringList& lines, const std::optional<BlockSpan>& span, int count)
{
    return {QStringLiteral("!  Set of %1 linear restraints:").arg(count, 2),
            span && has_legend(lines, *span) ? lines[span->header_line + 1] : DEFAULT_LEGEND};
}

// One restraint a pair of lines: its header (identifier, count, value, sigma, note) over
// its coefficients.
const constraint_family::Layout<Restraint> LAYOUT{
    &find_block,
    &first_data_line,
    2,
    [](const QStringList& lines, int at) { return parse_pair(lines[at], lines[at + 1]); },
    &format_restraint,
    &block_head,
    &insertion_point,
};

} // namespace

// Numbers come in term order, and one that is used twice appears twice.
QList<int> Restraint::parameters() const
{
    QList<int> out;
    for (const Term& t : terms)
        out.append(t.parameter);
    return out;
}

QString Restraint::note_for_display() const
{
    QString n = note;
    const auto m = stamp_re().match(n);
    if (m.hasMatch())
        n.truncate(m.capturedStart());
    return n.trimmed();
}

// Works on a copy, so the restraint it is called on keeps its stamp.
Restraint Restraint::with_display_note() const
{
    Restraint copy = *this;
    copy.note = note_for_display();
    return copy;
}

// Reads the right side first, then the left side piece by piece, and throws at the first thing it
// cannot read. Whether the parameters exist, repeat, or have a usable sigma is left to validate,
// which needs the file's parameters for part of that.
Restraint parse_equation(const QString& text, const QString& identifier, double default_sigma)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        throw RestraintError(QStringLiteral("A restraint needs an '=' - for example  9 + 2*10 = 0.5(0.0001)"));
    const QString left = text.left(eq);
    const QString right = text.mid(eq + 1);

    const auto rm = right_side_re().match(right);
    if (!rm.hasMatch())
        throw RestraintError(
            QStringLiteral("Could not read the target value from '%1'. Expected something like  0.5  or  0.5(0.0001)")
                .arg(right.trimmed()));
    // Every number is checked to be finite here: the file's row could not carry "1e999",
    // and the program would lose the restraint it stands in.
    auto finite = [](QStringView written, const char* what) {
        const std::optional<double> v = text::parse_number(written.trimmed());
        if (!v)
            throw RestraintError(QStringLiteral("The %1 '%2' is not a finite number.")
                                     .arg(QLatin1String(what), written.trimmed().toString()));
        return *v;
    };
    Restraint r;
    r.value = finite(rm.capturedView(1), "target value");
    // Only the form is checked here: a sigma of 0 or below passes and is reported by validate.
    r.sigma = rm.hasCaptured(2) ? finite(rm.capturedView(2), "sigma") : default_sigma;

    auto it = piece_re().globalMatch(left);
    while (it.hasNext()) {
        const auto pm = it.next();
        const QString piece = pm.captured(0).trimmed();
        if (piece.isEmpty())
            continue;
        // A piece holds at most one sign, at its front. In "--9" the first piece is a bare "-",
        // whose empty rest does not match term_re, so doubled signs are refused instead of
        // cancelling out.
        const bool negative = piece.startsWith(QLatin1Char('-'));
        qsizetype i = 0;
        while (i < piece.size() && (piece[i] == QLatin1Char('+') || piece[i] == QLatin1Char('-')))
            ++i;
        const QString rest = piece.mid(i).trimmed();
        const auto tm = term_re().match(rest);
        // Matching digits is not enough: a number that parse_int does not accept ends in the same
        // refusal as a piece of the wrong form.
        const std::optional<int> number = tm.hasMatch() ? text::parse_int(tm.capturedView(2)) : std::nullopt;
        if (!number)
            throw RestraintError(QStringLiteral("Could not read '%1' as a parameter. Write the parameter's NUMBER, "
                                                "optionally with a multiplier - 9, or 2*10")
                                     .arg(rest));
        const int parameter = *number;
        // term_re admits no sign, so in practice this catches 0.
        if (parameter <= 0)
            throw RestraintError(QStringLiteral("Parameter numbers start at 1 (got %1)").arg(parameter));
        const double coefficient = tm.hasCaptured(1) ? finite(tm.capturedView(1), "coefficient") : 1.0;
        // The sign taken off the piece goes back into the coefficient: "9 - 2*10" gives the terms
        // (1, 9) and (-2, 10).
        r.terms.append(Term{negative ? -coefficient : coefficient, parameter});
    }
    if (r.terms.isEmpty())
        throw RestraintError(QStringLiteral("A restraint needs at least one parameter on the left"));
    if (r.terms.size() > MAX_COEFFICIENTS)
        throw RestraintError(QStringLiteral("At most %1 coefficients per restraint (this one has %2)")
                                 .arg(MAX_COEFFICIENTS)
                                 .arg(r.terms.size()));

    const QString given = identifier.trimmed();
    // Only the part that written_identifier would keep is tested. The full name is still stored,
    // so that validate can report one that is too long.
    if (given.left(MAX_IDENTIFIER).contains(QRegularExpression(QStringLiteral("\\s"))))
        throw RestraintError(QStringLiteral("The name cannot contain blanks - Tessorak reads it as a single word."));
    r.identifier = given.isEmpty() ? suggested_identifier(r.terms) : given;
    return r;
}

// The reverse of parse_equation. Terms (1, 9) and (-2, 10) with value 0.5 and sigma 0.0001 give "9
// - 2*10 = 0.5(0.0001)". A sign on the first term is joined to it; later signs stand between
// blanks.
QString to_equation(const Restraint& restraint, bool with_sigma)
{
    QStringList parts;
    for (qsizetype k = 0; k < restraint.terms.size(); ++k) {
        const Term& t = restraint.terms[k];
        const double magnitude = std::fabs(t.coefficient);
        // A coefficient of 1 or -1 is left out, since parse_equation takes a missing one as 1 and
        // the sign is written separately.
        const QString body = magnitude == 1.0
            ? QString::number(t.parameter)
            : trimmed_number(magnitude) + QLatin1Char('*') + QString::number(t.parameter);
        QString sign;
        if (t.coefficient < 0)
            sign = QStringLiteral("-");
        else if (k > 0)
            sign = QStringLiteral("+");
        parts.append(k == 0 ? sign + body : sign + QLatin1Char(' ') + body);
    }
    QString right = trimmed_number(restraint.value);
    if (with_sigma)
        right += QLatin1Char('(') + trimmed_number(restraint.sigma) + QLatin1Char(')');
    return parts.join(QLatin1Char(' ')) + QStringLiteral(" = ") + right;
}

// Built from the first term alone, so 9 + 2*10 gives "P9". Two restraints that begin with the same
// parameter get the same name; nothing here makes it unique.
QString suggested_identifier(const QList<Term>& terms)
{
    QString id = QStringLiteral("P");
    if (!terms.isEmpty())
        id += QString::number(terms.first().parameter);
    return id.left(MAX_IDENTIFIER);
}

std::optional<BlockSpan> find_block(const QStringList& lines)
{
    return constraint_family::find_block(lines, QLatin1String("s"), HEADER_RE, &LEGEND_RE);
}

// The header line needs at least four tokens: identifier, count, value and sigma. If one of the
// three numbers is unreadable, or the second line yields no term, the pair is not a restraint.
std::optional<Restraint> parse_pair(QStringView header_line, QStringView coefficients_line)
{
    const QList<text::TokenSpan> spans = text::token_spans(header_line);
    if (spans.size() < 4)
        return std::nullopt;
    auto token = [&](int k) { return header_line.mid(spans[k].start, spans[k].length); };
    const auto count = text::truncated_int(token(1));
    const auto value = text::parse_number(token(2));
    const auto sigma = text::parse_number(token(3));
    if (!count || !value || !sigma)
        return std::nullopt;

    QList<Term> terms;
    const QStringList c = text::tokens(coefficients_line);
    // Reads two tokens at a time and stops at the first unreadable pair, keeping the terms before
    // it. A last coefficient without a parameter number is ignored.
    for (qsizetype k = 0; k + 1 < c.size(); k += 2) {
        const auto coefficient = text::parse_number(c[k]);
        const auto parameter = text::truncated_int(c[k + 1]);
        if (!coefficient || !parameter)
            break;
        terms.append(Term{*coefficient, *parameter});
    }
    if (terms.isEmpty())
        return std::nullopt;
    // A declared count of 2 over three readable pairs keeps the first two. A count of zero, below
    // zero or above the pairs found is disregarded and all the terms stay.
    if (*count > 0 && *count <= terms.size())
        terms = terms.mid(0, *count);

    Restraint r;
    r.identifier = token(0).toString();
    r.terms = terms;
    r.value = *value;
    r.sigma = *sigma;
    // The note starts after the sigma token where it stands, not at the first place its
    // text occurs: an identifier or value can contain the same characters.
    r.note = header_line.mid(spans[3].end()).trimmed().toString();
    return r;
}

QStringList format_restraint(const Restraint& restraint)
{
    // The name is at most 8 characters by now, so padding to 16 leaves blanks before the count,
    // and the two remain separate tokens. The count written is the number of terms held, not one
    // read earlier.
    QString header = written_identifier(restraint.identifier).leftJustified(16, QLatin1Char(' '));
    header += QString::number(restraint.terms.size());
    header += field(real_text(restraint.value, 5), 14);
    header += field(real_text(restraint.sigma, 5), 14);
    if (!restraint.note.isEmpty())
        header += QStringLiteral("  ") + restraint.note;
    return {header, coefficients_line(restraint.terms)};
}

QStringList format_block(const QList<Restraint>& restraints, const std::optional<QString>& legend)
{
    // No restraints means no lines at all, rather than a header that announces zero.
    if (restraints.isEmpty())
        return {};
    QStringList block{QStringLiteral("!  Set of %1 linear restraints:").arg(restraints.size(), 2),
                      legend.value_or(DEFAULT_LEGEND)};
    for (const Restraint& r : restraints)
        block += format_restraint(r);
    return block;
}

QStringList renumber(const QStringList& lines, const QMap<int, int>& mapping)
{
    return constraint_family::renumber(lines, mapping, LAYOUT, [&](QStringList& out, int at, Restraint& r) {
        bool moved = false;
        // Each term is looked up once by its old number, so a mapping that swaps 9 and 10 works
        // and no number is moved twice.
        for (Term& t : r.terms)
            if (mapping.contains(t.parameter)) {
                t.parameter = mapping.value(t.parameter);
                moved = true;
            }
        // A restraint with no moved number returns before its line is formatted anew, so the
        // user's own spacing survives.
        if (!moved)
            return;
        // Terms past the declared count or past an unreadable pair are not the
        // restraint's, but they are the user's text: they stay after the rewritten ones.
        const QList<text::TokenSpan> spans = text::token_spans(lines[at + 1]);
        // Each term took two tokens. With 2 terms on a line of 6 tokens, `taken` is 4 and the rest
        // starts right behind the fourth token, its leading blanks included. parse_pair never
        // returns a restraint without terms, so the index taken - 1 is valid.
        const qsizetype taken = 2 * r.terms.size();
        const QString rest = taken < spans.size() ? lines[at + 1].mid(spans[taken - 1].end()) : QString();
        out[at + 1] = coefficients_line(r.terms) + rest;
    });
}

EDIT_ORVEL_CONSTRAINT_FAMILY_DEFINITIONS(Restraint, RestraintRow, restraint, LAYOUT, COUNT);

// Collects every problem instead of stopping at the first; an empty list means none was found.
// Only the keys of `available` are consulted.
QStringList validate(const Restraint& restraint, const QMap<int, int>& available)
{
    QStringList problems;
    if (restraint.identifier.isEmpty())
        problems.append(QStringLiteral("The restraint needs a name."));
    else if (restraint.identifier.size() > MAX_IDENTIFIER)
        problems.append(QStringLiteral("The name is longer than the %1 characters Tessorak reads.").arg(MAX_IDENTIFIER));
    // The whole name is tested here, also beyond the part that is kept, so this is stricter than
    // parse_equation.
    if (std::any_of(restraint.identifier.begin(), restraint.identifier.end(), [](QChar c) { return c.isSpace(); }))
        problems.append(QStringLiteral("The name cannot contain blanks - Tessorak reads it as a single word."));
    if (restraint.terms.size() > MAX_COEFFICIENTS)
        problems.append(QStringLiteral("At most %1 coefficients per restraint.").arg(MAX_COEFFICIENTS));
    // Written as a negation so that a sigma that is not a number is reported too; a plain `<= 0`
    // test would let it pass.
    if (!(restraint.sigma > 0.0))
        problems.append(QStringLiteral("Sigma must be greater than zero."));

    QSet<int> missing;
    QSet<int> seen;
    QSet<int> repeated;
    for (const Term& t : restraint.terms) {
        if (!available.contains(t.parameter))
            missing.insert(t.parameter);
        // Tested before the number is added to `seen`, so a first appearance does not count as a
        // repeat. The sets name each number once, however often it occurs.
        if (seen.contains(t.parameter))
            repeated.insert(t.parameter);
        seen.insert(t.parameter);
    }
    if (!missing.isEmpty())
        problems.append(QStringLiteral("No refined parameter %1 in this file yet - free it first, or check the number.")
                            .arg(sorted_numbers(missing)));
    if (!repeated.isEmpty())
        problems.append(
            QStringLiteral("Parameter %1 appears more than once; combine the coefficients into one term.")
                .arg(sorted_numbers(repeated)));
    return problems;
}

} // namespace edit_orvel::core::restraints
