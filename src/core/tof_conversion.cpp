// Conversion of a classic constant-wavelength pattern to time of flight.
#include "core/tof_conversion.h"

#include "core/background.h"
#include "core/excluded_regions.h"
#include "core/experiment_type.h"
#include "core/instrument_qcf.h"
#include "core/multipattern.h"
#include "core/operations.h"
#include "core/patterns.h"
#include "core/structure.h"
#include "core/text.h"

#include <QHash>

namespace edit_orvel::core::tof_conversion {

namespace {

using text::line_pattern;

// Turns the lines of a classic constant-wavelength file into the time-of-flight layout.
// can_convert_to_tof checks the whole file and gives a reason for a refusal; convert_to_tof runs
// that check first, then edits a copy of the lines. It rebuilds the profile blocks phase by phase,
// clears excluded regions and background, swaps the zero, refinement-control and instrument rows,
// and changes the Job last. Rows are found by their "!" header lines, with the values taken from
// the lines below. Line numbers go stale once an edit changes the length of the list, so they are
// looked up again in the edited copy.
const QRegularExpression SCALE_ROW_RE = line_pattern(QStringLiteral("!\\s*Scale\\b.*\\bStrain-Model\\b"));
const QRegularExpression CELL_ROW_RE = line_pattern(QStringLiteral("!\\s*a b c alpha\\b"));
const QRegularExpression PHASE_ROW_RE = line_pattern(QStringLiteral("!\\s*Nat\\b.*\\bJbt\\b"));
const QRegularExpression ZERO_ROW_RE = line_pattern(QStringLiteral("!\\s*Zero\\b.*\\bSyCos\\b"));
// The refinement-control row, letters as written.
const QRegularExpression NCY_ROW_RE(QStringLiteral("\\A!\\s*NCY(?![A-Za-z0-9_]).*(?<![A-Za-z0-9_])Thmin(?![A-Za-z0-9_])"));

// The rule belongs to instrument_qcf and is dereferenced without a test, so that table must keep
// an entry of exactly this group and name.
const QRegularExpression& half_width_rule()
{
    return *instrument_qcf::header_rule(QStringLiteral("CW7"), QStringLiteral("Half-width"));
}

const QRegularExpression& asymmetry_rule()
{
    return *instrument_qcf::header_rule(QStringLiteral("CW7"), QStringLiteral("Asymmetry"));
}

bool stripped_match(const QRegularExpression& re, const QString& line)
{
    return re.match(text::left_stripped(line)).hasMatch();
}

// For the rules taken from instrument_qcf, which are applied to the line with its leading blanks
// still on; stripped_match serves the patterns that expect them removed.
bool raw_match(const QRegularExpression& re, const QString& line)
{
    return re.match(line).hasMatch();
}

// The first header in the block's lines after its header (first match wins), or -1.
template <typename Test>
int row_in(const QStringList& lines, const structure::ProfileSection& block, Test&& test)
{
    // Both limits are needed: last_line is inclusive and keeps the search out of the next block,
    // while the size test covers a block whose recorded end lies past the list.
    for (int i = block.header_line + 1; i <= block.last_line && i < lines.size(); ++i)
        if (test(lines[i]))
            return i;
    return -1;
}

// Phases count from 1 here, so callers with a zero-based index pass p + 1. The first matching
// block wins, the same choice the gate makes through first_block.
std::optional<structure::ProfileSection> profile_block(const QStringList& lines, int pattern, int phase)
{
    for (const auto& b : structure::find_profile_sections(lines))
        if (b.pattern == pattern && b.phase == phase)
            return b;
    return std::nullopt;
}

// The phase's own Nat-to-Jbt row: (header line, Npr position), or nothing.
std::optional<std::pair<int, qsizetype>> npr_place(const QStringList& lines, const structure::Section& phase)
{
    // The i + 1 test guarantees that a value row exists under any header returned, which lets
    // npr_of and convert_to_tof read that row without a test of their own.
    for (int i = phase.header_line; i <= phase.last_line && i + 1 < lines.size(); ++i) {
        if (!stripped_match(PHASE_ROW_RE, lines[i]))
            continue;
        // The place of Npr among the header words doubles as its token index in the value row, so
        // a header with Npr as word 1 means token 1 of the next line.
        const qsizetype at = text::header_words(lines[i]).indexOf(QStringLiteral("Npr"));
        if (at < 0)
            return std::nullopt;
        return std::pair{i, at};
    }
    return std::nullopt;
}

std::optional<int> npr_of(const QStringList& lines, const structure::Section& phase)
{
    const auto place = npr_place(lines, phase);
    if (!place)
        return std::nullopt;
    return text::parse_int(text::token_at(lines[place->first + 1], place->second));
}

// A line number outside the list and a row with too few tokens both give the fallback, so
// tof_block gets a full set of columns from short rows too.
QString token_or(const QStringList& lines, int line, qsizetype index, const QString& fallback)
{
    if (line < 0 || line >= lines.size())
        return fallback;
    const QStringView t = text::token_at(lines[line], index);
    return t.isEmpty() ? fallback : t.toString();
}

QString joined(const QStringList& tokens)
{
    return tokens.join(QStringLiteral("  "));
}

// With a count of 5 the row is 60 characters wide, matching the five columns of the Gam header; a
// value longer than 12 characters would widen it, as rightJustified does not cut.
QString right_aligned_row(int count, const QString& value)
{
    QString row;
    for (int i = 0; i < count; ++i)
        row += value.rightJustified(12);
    return row;
}

QString line_or_empty(const QStringList& lines, int index)
{
    return index >= 0 && index < lines.size() ? lines[index] : QString();
}

// The 15 lines that replace everything below a profile block's header.
QStringList tof_block(const QStringList& lines, int scale, int half, int asym, int cell)
{
    // Token 1 is not carried over, since that column is Extinc in the new header; it starts at
    // zero with a zero code. Tokens 0 and 2 to 6 keep their places, which gives the seven columns
    // from Scale to Strain-Model. Values come from the line under the header and refinement codes
    // from the second line under it.
    QStringList scale_values{token_or(lines, scale + 1, 0, QStringLiteral("0")), QStringLiteral("0.0000")};
    QStringList scale_codes{token_or(lines, scale + 2, 0, QStringLiteral("0.00")), QStringLiteral("0.00")};
    for (int k = 2; k <= 6; ++k) {
        scale_values << token_or(lines, scale + 1, k, QStringLiteral("0"));
        scale_codes << token_or(lines, scale + 2, k, QStringLiteral("0.00"));
    }
    // Seven zeros fill Sig-2 to Z0, and token 7 of the old half-width rows follows as the eighth
    // column, Size-Model, the one entry kept from there.
    QStringList gauss_values(7, QStringLiteral("0.0000"));
    QStringList gauss_codes(7, QStringLiteral("0.00"));
    gauss_values << token_or(lines, half + 1, 7, QStringLiteral("0"));
    gauss_codes << token_or(lines, half + 2, 7, QStringLiteral("0.00"));
    // The first two tokens of the asymmetry rows become Pref1 and Pref2; six zeros complete the
    // eight columns of the new header.
    QStringList pref_values{token_or(lines, asym + 1, 0, QStringLiteral("0")),
                            token_or(lines, asym + 1, 1, QStringLiteral("0"))};
    QStringList pref_codes{token_or(lines, asym + 2, 0, QStringLiteral("0.00")),
                           token_or(lines, asym + 2, 1, QStringLiteral("0.00"))};
    pref_values += QStringList(6, QStringLiteral("0.0000"));
    pref_codes += QStringList(6, QStringLiteral("0.00"));
    // Five groups of header, values and codes make the 15 lines. The cell rows are copied as they
    // stand, and a missing one becomes an empty line so that the count still holds.
    return {
        QStringLiteral("!  Scale         Extinc      Bov     Str1     Str2     Str3    Strain-Model"),
        joined(scale_values),
        joined(scale_codes),
        QStringLiteral("!      Sig-2       Sig-1       Sig-0       Sig-Q     G-Strain     G-Size        Z0  Size-Model"),
        joined(gauss_values),
        joined(gauss_codes),
        QStringLiteral("!      Gam-2       Gam-1       Gam-0        LStr        LSiz"),
        right_aligned_row(5, QStringLiteral("0.0000")),
        right_aligned_row(5, QStringLiteral("0.00")),
        QStringLiteral("!     a          b         c        alpha      beta       gamma      #Cell Info"),
        line_or_empty(lines, cell + 1),
        line_or_empty(lines, cell + 2),
        QStringLiteral("!      Pref1      Pref2        alph0       beta0       alph1       beta1      alphQ     betaQ"),
        joined(pref_values),
        joined(pref_codes),
    };
}

// Searches the whole file and stops at the first hit, which suits the single-pattern layout that
// the gate insists on.
int first_line(const QStringList& lines, bool (*test)(const QString&))
{
    for (int i = 0; i < lines.size(); ++i)
        if (test(lines[i]))
            return i;
    return -1;
}

bool is_cw_header(const QString& line)
{
    return stripped_match(patterns::CW_HEADER_RE, line);
}

bool is_zero_header(const QString& line)
{
    return stripped_match(ZERO_ROW_RE, line);
}

bool is_ncy_header(const QString& line)
{
    return NCY_ROW_RE.match(text::left_stripped(line)).hasMatch();
}

using patterns::classic_main_row;

const QString SYMMETRY_MODES = QStringLiteral(
    "Phase %1 has something (symmetry modes or magnetic amplitudes) between its own header and its "
    "profile-parameters block - not supported yet.");

} // namespace

// Finds the sections itself and hands them on, so both overloads give the same answer for the same
// lines.
Capability can_convert_to_tof(const QStringList& lines, int pattern)
{
    const QList<structure::Section> phases = structure::phase_sections(lines);
    return can_convert_to_tof(lines, pattern, phases, structure::find_profile_sections(lines, phases));
}

Capability can_convert_to_tof(const QStringList& lines, int pattern, const QList<structure::Section>& phases,
                              const QList<structure::ProfileSection>& profiles)
{
    if (multipattern::is_multi_pattern_layout(lines))
        return Capability::no(QStringLiteral(
            "Multi-pattern files aren't supported yet - only the classic single-pattern layout is."));
    const auto job = experiment_type::read_job(lines);
    if (!job || !experiment_type::CHOICES.contains(*job))
        return Capability::no(QStringLiteral("Pattern %1's own Job isn't one of the four CW-shaped values "
                                             "(X-ray/Neutron, refinement/calculation) this converter starts from.")
                                  .arg(pattern));
    if (first_line(lines, is_cw_header) < 0)
        return Capability::no(QStringLiteral("No CW instrument line found for this pattern."));
    // The converter rewrites these two rows as well; a file without them would come out
    // half converted (a time-of-flight Job over constant-wavelength rows).
    const int zero = first_line(lines, is_zero_header);
    if (zero < 0 || zero + 1 >= lines.size())
        return Capability::no(QStringLiteral("No zero-shift row (Zero ... SyCos) found for this pattern."));
    const int ncy = first_line(lines, is_ncy_header);
    if (ncy < 0 || ncy + 1 >= lines.size())
        return Capability::no(QStringLiteral("No refinement-control row (NCY ... Thmin) found for this pattern."));
    if (phases.isEmpty())
        return Capability::no(QStringLiteral("This file has no phases."));
    // The first block of each of the pattern's phases, found in one walk over the blocks.
    QHash<int, qsizetype> first_block; // phase number -> index in profiles
    // Keeping the first index per phase matches profile_block, so the block checked here is the
    // one convert_to_tof later rebuilds.
    for (qsizetype k = 0; k < profiles.size(); ++k)
        if (profiles[k].pattern == pattern && !first_block.contains(profiles[k].phase))
            first_block.insert(profiles[k].phase, k);
    for (int p = 0; p < phases.size(); ++p) {
        const int number = p + 1;
        const auto found = first_block.constFind(number);
        const std::optional<structure::ProfileSection> block =
            found == first_block.cend() ? std::nullopt : std::optional(profiles[*found]);
        if (!block)
            return Capability::no(QStringLiteral("Phase %1 has no profile-parameters block for pattern %2.")
                                      .arg(number).arg(pattern));
        // The block must begin inside its phase's own section; a header beyond the section's last
        // line means that something else stands between the two.
        if (block->header_line > phases[p].last_line)
            return Capability::no(SYMMETRY_MODES.arg(number));
        // npr_of gives nothing when the row, the column or a readable number is absent, and an
        // empty optional also differs from 7, so those cases are refused here too.
        if (npr_of(lines, phases[p]) != 7)
            return Capability::no(QStringLiteral(
                "Phase %1 isn't the common pseudo-Voigt profile (Npr=7) this converter is grounded against.")
                                      .arg(number));
        const int scale = row_in(lines, *block, [](const QString& l) { return stripped_match(SCALE_ROW_RE, l); });
        const int half = row_in(lines, *block, [](const QString& l) { return raw_match(half_width_rule(), l); });
        const int asym = row_in(lines, *block, [](const QString& l) { return raw_match(asymmetry_rule(), l); });
        if (scale < 0 || half < 0 || asym < 0)
            return Capability::no(QStringLiteral(
                "Phase %1's profile-parameters block isn't shaped the way this converter expects.").arg(number));
    }
    return Capability::yes();
}

// Works on a copy, so a refusal thrown halfway leaves the caller's lines as they were.
QStringList convert_to_tof(const QStringList& lines, int pattern)
{
    const Capability gate = can_convert_to_tof(lines, pattern);
    if (!gate.allowed)
        throw ChangeRefused(gate.reason);
    QStringList out = lines;
    const QList<structure::Section> phases = structure::phase_sections(lines);
    // Going from the last phase to the first keeps length changes below the phases still to be
    // done. Positions are searched for again in the edited copy on each round; the list from the
    // original lines supplies just the count.
    for (int p = int(phases.size()) - 1; p >= 0; --p) {
        // The gate has already found a block for every phase, which is why the result is
        // dereferenced untested below.
        const auto block = profile_block(out, pattern, p + 1);
        const int scale = row_in(out, *block, [](const QString& l) { return stripped_match(SCALE_ROW_RE, l); });
        const int half = row_in(out, *block, [](const QString& l) { return raw_match(half_width_rule(), l); });
        const int asym = row_in(out, *block, [](const QString& l) { return raw_match(asymmetry_rule(), l); });
        const int cell = row_in(out, *block, [](const QString& l) { return stripped_match(CELL_ROW_RE, l); });
        // The gate tests for the scale, half-width and asymmetry rows, so the cell row gets its
        // check here, before tof_block copies the lines under it.
        if (cell < 0)
            throw ChangeRefused(QStringLiteral("This phase's profile-parameters block is missing a row this converter "
                                               "expects - see can_convert_to_tof()."));
        const QStringList rebuilt = tof_block(out, scale, half, asym, cell);
        // The header line stays and the rest is replaced. With the header at 40 and the last line
        // at 54, the edit takes 14 lines from 41 on and puts 15 in their place.
        out = text::apply_edits(out, {{block->header_line + 1, block->last_line - block->header_line, rebuilt}});
        // Sections are read again because the edit may have moved lines; the old ones must not be
        // used to find the Npr row.
        const structure::Section phase = structure::phase_sections(out)[p];
        if (const auto place = npr_place(out, phase))
            out[place->first + 1] =
                operations::replace_token_in_place(out[place->first + 1], place->second, QStringLiteral("9"));
    }
    out = excluded_regions::write(out, pattern, {});
    // The removals are gathered first and applied in one call, since their line numbers all refer
    // to the same state of the list. The declared type is then set to 0 to agree with the
    // background blocks being gone.
    QList<text::LineEdit> removals;
    for (const auto& b : background::blocks_for(out, pattern))
        removals.append({b.header_line, b.last_line() - b.header_line + 1, {}});
    out = background::set_declared_type(text::apply_edits(out, removals), 0, pattern);

    // Padded to width 3, so pattern 1 gives "Patt#  1".
    const QString number = QStringLiteral("%1").arg(pattern, 3);
    // Header and values change together, because a new header over old values would misname the
    // columns. A header of -1, or one with no line after it, leaves the list alone.
    auto replace_pair = [&out](int header, const QString& new_header, const QString& values) {
        if (header >= 0 && header + 1 < out.size()) {
            out[header] = new_header;
            out[header + 1] = values;
        }
    };
    replace_pair(first_line(out, is_zero_header),
                 QStringLiteral("!    Zero       Code      Dtt1      Code       Dtt2     Code  Dtt_1overd    Code  "
                                "2ThetaBank  -> Patt#%1").arg(number),
                 QStringLiteral("     0.00000    0.00     0.00000    0.00     0.00000    0.00     0.00000    0.00     0.000"));
    const int ncy = first_line(out, is_ncy_header);
    if (ncy >= 0 && ncy + 1 < out.size()) {
        // The six leading tokens, NCY to R_gl, are kept; the three range entries after them were
        // angles and are replaced by zeros for TOF-min, step and TOF-max.
        QStringList values = text::tokens(out[ncy + 1]).mid(0, 6);
        values << QStringLiteral("0.0000") << QStringLiteral("0.000000") << QStringLiteral("0.0000");
        replace_pair(ncy, QStringLiteral("!NCY  Eps  R_at  R_an  R_pr  R_gl    TOF-min      <Step>       TOF-max"),
                     joined(values));
    }
    replace_pair(first_line(out, is_cw_header),
                 QStringLiteral("!  Bkpos        Wdt    Iabscor for Pattern#%1").arg(number),
                 QStringLiteral("       0.000    0.00     0"));

    const int header = classic_main_row(out);
    // The main row still holds the old Job here, so this must be read before the token is
    // replaced. Jobs 2 and 3 become -3, and any other Job that passed the gate becomes -1.
    const auto job = experiment_type::read_job(out);
    const int tof_job = job == 2 || job == 3 ? -3 : -1;
    out[header + 1] = operations::replace_token_in_place(out[header + 1], patterns::JOB_COLUMN, QString::number(tof_job));
    return out;
}

} // namespace edit_orvel::core::tof_conversion
