// Single-crystal blocks of a phase, the Cry flag, the calculation trailer and the conversion gates.
#include "core/single_crystal.h"

#include "core/background.h"
#include "core/cell_parameters.h"
#include "core/command_lines.h"
#include "core/errors.h"
#include "core/excluded_regions.h"
#include "core/multipattern.h"
#include "core/operations.h"
#include "core/patterns.h"
#include "core/text.h"

#include <QLocale>
#include <cmath>

namespace edit_orvel::core::single_crystal {

using operations::replace_token_in_place;
using text::line_pattern;

// The word boundary keeps "Sc10" from passing for "Sc1"; the Ext1 pattern below works alike.
// blocks_in finds the value and code rows by counting down from these two headers.
const QRegularExpression SCALE_HEADER_RE = line_pattern(QStringLiteral("!\\s*Sc1\\b"));
const QRegularExpression EXT_HEADER_RE = line_pattern(QStringLiteral("!\\s*Ext1\\b"));
const QRegularExpression TRAILER_HEADER_RE =
    line_pattern(QStringLiteral("!\\s*Parameters for Single X-tal calculations"));

namespace {

// "!" directly followed by "-" or ">": the only lines the block and profile headers can be.
bool may_be_block_header(QStringView stripped)
{
    return stripped.size() > 1 && stripped[0] == QLatin1Char('!')
           && (stripped[1] == QLatin1Char('-') || stripped[1] == QLatin1Char('>'));
}

const QRegularExpression UB_MATRIX_RE = line_pattern(QStringLiteral("!\\s*UB_matrix"));
// Nat has to come first and Jbt later on the same line. The row under this header holds the
// phase's Irf value, if the header names that column.
const QRegularExpression PHASE_ROW_RE = line_pattern(QStringLiteral("!\\s*Nat\\b.*\\bJbt\\b"));

// An index outside the file gives an empty list, so callers may pass computed row numbers
// unchecked. A short row gives fewer tokens than asked for.
QStringList first_tokens(const QStringList& lines, int line, int count)
{
    if (line < 0 || line >= lines.size())
        return {};
    QStringList all = text::tokens(lines[line]);
    if (all.size() > count)
        all.resize(count);
    return all;
}

QString right_aligned(const QString& value, int width)
{
    // The false keeps a value wider than its column whole instead of cutting digits off.
    return value.rightJustified(width, QLatin1Char(' '), false);
}

// Columns are parted just by their padding, so a value must be shorter than the width to stay a
// token of its own: "0.000" in width 12 gets seven blanks before it, an eleven-character value in
// width 11 gets none.
QString row_of(const QStringList& values, int width)
{
    QString row;
    for (const QString& v : values)
        row += right_aligned(v, width);
    return row;
}

// Rewrites tokens 0.. of one line, one after the other, each in place.
void write_tokens(QStringList& lines, int line, const QStringList& values, qsizetype count)
{
    // Rows outside the file are left alone without an error. Surplus values beyond count are
    // ignored, and with fewer values than count the remaining tokens keep their text.
    if (line < 0 || line >= lines.size())
        return;
    QString row = lines[line];
    for (qsizetype i = 0; i < count && i < values.size(); ++i)
        row = replace_token_in_place(row, i, values[i]);
    lines[line] = row;
}

using patterns::classic_main_row;

// The first profile block of one (pattern, phase ordinal) pair.
std::optional<structure::ProfileSection> profile_block(const QList<structure::ProfileSection>& blocks,
                                                       int pattern, int phase)
{
    for (const auto& b : blocks)
        if (b.pattern == pattern && b.phase == phase)
            return b;
    return std::nullopt;
}

struct JobAndInt {
    std::optional<int> job;
    std::optional<int> integrated;
};

JobAndInt job_and_int_of(const QString& row, qsizetype job_at, qsizetype int_at)
{
    // The trailing comment is cut off first, so its words cannot pass for values. Both column
    // positions must be zero or more; a row too short for one leaves that member empty.
    const QStringList values = text::tokens(text::before_comment(row));
    JobAndInt out;
    if (job_at < values.size())
        out.job = text::truncated_int(values[job_at]);
    if (int_at < values.size())
        out.integrated = text::truncated_int(values[int_at]);
    return out;
}

// Every pattern's Job and Int as job_and_int reads them, in one walk over the lines: each
// pattern's row comes from the first per-pattern row set that has both columns and a row for it.
QList<JobAndInt> all_jobs_and_ints(const QStringList& lines)
{
    QList<JobAndInt> out; // patterns 1 to out.size() have had their row
    for (int i = 0; i < lines.size(); ++i) {
        if (!multipattern::is_per_pattern_header(lines[i]))
            continue;
        const QList<int> rows = patterns::values_rows(lines, i);
        const QStringList names = text::header_words(lines[i]);
        const qsizetype job_at = names.indexOf(QStringLiteral("Job"));
        const qsizetype int_at = names.indexOf(QStringLiteral("Int"));
        // Rows already taken are not replaced. If a first set with both columns covers patterns 1
        // and 2 and a later one has three rows, the later set supplies pattern 3 alone. A set that
        // lacks Job or Int adds nothing.
        if (job_at >= 0 && int_at >= 0)
            while (out.size() < rows.size())
                out << job_and_int_of(lines[rows[out.size()]], job_at, int_at);
        // Jumping to the last value row keeps the set's own rows from being tested as headers; the
        // loop's increment then moves past it.
        if (!rows.isEmpty())
            i = rows.last();
    }
    return out;
}

// The patterns for which the phase holds an "Irf Npr Jtyp" block, read in one pass over the phase.
QSet<int> irf_block_patterns(const QStringList& lines, const structure::Section& phase)
{
    QSet<int> out;
    // Both ends are clamped to the file, so a section reaching past the last line cannot index
    // outside it.
    const int last = std::min<int>(phase.last_line, static_cast<int>(lines.size()) - 1);
    for (int i = std::max(0, phase.header_line); i <= last; ++i) {
        const QStringView s = text::left_stripped(lines[i]);
        if (s.isEmpty() || s[0] != QLatin1Char('!'))
            continue;
        const std::optional<int> pattern = patterns::pattern_of(s);
        if (!pattern || out.contains(*pattern))
            continue;
        // These three headers can also name a pattern but open other blocks, so they must not
        // count as the Irf row.
        if (structure::PHASE_NAME_RE.match(s).hasMatch() || structure::PROFILE_HEADER_RE.match(s).hasMatch()
            || structure::SINGLE_CRYSTAL_HEADER_RE.match(s).hasMatch())
            continue;
        QStringView rest = s;
        // Marks and blanks are peeled off the front in any mixture, so "!  Irf Npr Jtyp" is tested
        // as "Irf Npr Jtyp". The test looks at the leading "irf" alone, in any letter case.
        while (!rest.isEmpty() && (rest[0] == QLatin1Char('!') || rest[0].isSpace()))
            rest = rest.mid(1);
        if (rest.startsWith(QLatin1String("irf"), Qt::CaseInsensitive))
            out.insert(*pattern);
    }
    return out;
}

// The %1 takes a phase number counted from 1. Both conversion gates use this text.
const QString SYMMETRY_MODES_REASON = QStringLiteral(
    "Phase %1 has something (symmetry modes or magnetic amplitudes) between its own header and its "
    "profile-parameters block - not supported yet.");
// No full stop ends this text because each gate adds its own closing words after filling in the
// pattern number.
const QString TOF_LINE_REASON = QStringLiteral(
    "Pattern %1 uses a TOF instrument line - its zero-shift row isn't consistent enough across real "
    "files to remove safely yet");

} // namespace

const QList<QPair<int, QString>>& EXTINCTION_MODEL_LABELS()
{
    // A static inside the function is built at the first call, so code that runs during start-up
    // in another source file can use it without depending on initialisation order. The numbers are
    // the model values; extinction_model_choices picks from this table.
    static const QList<QPair<int, QString>> labels = {
        {0, QStringLiteral("No correction")},
        {1, QStringLiteral("Shelx-like Isotropic")},
        {2, QStringLiteral("Becker-Coppens Gaussian")},
        {3, QStringLiteral("Becker-Coppens Lorentzian")},
        {4, QStringLiteral("Shelx-like Anisotropic")},
    };
    return labels;
}

const QStringList& DEFAULT_CELL()
{
    // Six entries, one for each cell value, from which new_block fills up a cell that is too
    // short.
    static const QStringList cell(6, QStringLiteral("0.000000"));
    return cell;
}

const QStringList& NEW_BLOCK_TEMPLATE()
{
    static const QStringList lines = [] {
        const QString scale_values = QStringLiteral("  0.1000") + row_of(QStringList(5, QStringLiteral("0.000")), 12)
                                     + QStringLiteral("    ");
        // Seven extinction values are followed by the model number on the same row, which is where
        // extinction_model and set_extinction_model look for it.
        const QString ext_values = right_aligned(QStringLiteral("0.000"), 7)
                                   + row_of(QStringList(6, QStringLiteral("0.000")), 11)
                                   + right_aligned(QStringLiteral("0"), 8);
        // Under the Sc1 and Ext1 headers the values come directly below and the codes one line
        // further, the layout blocks_in assumes. A block built here can therefore be found and
        // edited like one read from a file.
        return QStringList{
            QStringLiteral("!-------> Scale, Extinction and  Cell Parameters for Pattern #%1"),
            QStringLiteral("!  Scale Factors "),
            QStringLiteral("!   Sc1        Sc2         Sc3         Sc4         Sc5         Sc6"),
            scale_values,
            row_of(QStringList(6, QStringLiteral("0.00")), 12),
            QStringLiteral("!  Extinction Parameters "),
            QStringLiteral("! Ext1       Ext2       Ext3       Ext4       Ext5       Ext6       Ext7   Ext-Model"),
            ext_values,
            row_of(QStringList(7, QStringLiteral("0.00")), 11),
            QStringLiteral("!     a          b         c        alpha      beta       gamma      #Cell Info"),
            QStringLiteral("%2"),
            row_of(QStringList(6, QStringLiteral("0.00000")), 11),
            QStringLiteral("! x-Lambda/2  +          Not yet used parameters"),
            row_of(QStringList(5, QStringLiteral("0.00000")), 12),
            row_of(QStringList(5, QStringLiteral("0.00")), 12),
        };
    }();
    return lines;
}

QStringList SingleCrystalBlock::scales(const QStringList& lines) const
{
    // Tokens are handed back as text, exactly as written. The three readers below do the same for
    // their own rows.
    return first_tokens(lines, scale_values_line, SCALE_COUNT);
}

QStringList SingleCrystalBlock::scale_codes(const QStringList& lines) const
{
    return first_tokens(lines, scale_codes_line, SCALE_COUNT);
}

QStringList SingleCrystalBlock::extinctions(const QStringList& lines) const
{
    return first_tokens(lines, ext_values_line, EXTINCTION_COUNT);
}

QStringList SingleCrystalBlock::extinction_codes(const QStringList& lines) const
{
    return first_tokens(lines, ext_codes_line, EXTINCTION_COUNT);
}

QString SingleCrystalBlock::extinction_model(const QStringList& lines) const
{
    if (ext_values_line < 0 || ext_values_line >= lines.size())
        return QStringLiteral("0");
    // The model stands right after the last extinction value, so the value count is also its token
    // index. A missing row or token counts as model "0".
    const QStringView model = text::token_at(lines[ext_values_line], EXTINCTION_COUNT);
    return model.isEmpty() ? QStringLiteral("0") : model.toString();
}

int SingleCrystalBlock::active_extinction_count(const QStringList& lines) const
{
    // The local string must outlive the view passed on below. The namespace in that call is needed
    // because the member's name hides the free function.
    const QString model = extinction_model(lines);
    return single_crystal::active_extinction_count(QStringView(model));
}

namespace {

// Walks the phase once and, for each single-crystal header, looks ahead for its Sc1 and Ext1
// headers, from which the row numbers are worked out. A header lacking either one yields no block,
// so an incomplete block is not offered for editing.
QList<SingleCrystalBlock> blocks_in(const QStringList& lines, const structure::Section& phase)
{
    const int last = std::min<int>(phase.last_line, static_cast<int>(lines.size()) - 1);

    // Each search stops at the next block header, so a header never borrows another block's rows.
    const auto search = [&](const QRegularExpression& re, int from) -> int {
        for (int i = from; i <= last; ++i) {
            const QStringView s = text::left_stripped(lines[i]);
            if (s.isEmpty() || s[0] != QLatin1Char('!'))
                continue;
            // The quick look at the second character spares most lines the regular expression. A
            // hit ends the search with -1, even if the wanted header stands further down.
            if (may_be_block_header(s) && BLOCK_HEADER_RE.match(s).hasMatch())
                return -1;
            if (re.match(s).hasMatch())
                return i;
        }
        return -1;
    };

    QList<SingleCrystalBlock> out;
    for (int i = phase.header_line; i <= last; ++i) {
        const QStringView stripped = text::left_stripped(lines[i]);
        if (!may_be_block_header(stripped))
            continue;
        const auto m = BLOCK_HEADER_RE.match(stripped);
        if (!m.hasMatch())
            continue;
        // Both searches start right after the block header, so it does not matter which of the two
        // sections comes first.
        const int scale = search(SCALE_HEADER_RE, i + 1);
        const int ext = search(EXT_HEADER_RE, i + 1);
        if (scale < 0 || ext < 0)
            continue;
        SingleCrystalBlock b;
        // A header whose pattern number cannot be read is filed under pattern 0.
        b.pattern = text::parse_int(m.capturedView(1)).value_or(0);
        b.header_line = i;
        b.scale_values_line = scale + 1;
        b.scale_codes_line = scale + 2;
        b.ext_values_line = ext + 1;
        b.ext_codes_line = ext + 2;
        b.last_line = last;
        for (int j = b.ext_codes_line + 1; j <= last; ++j) {
            const QStringView s = text::left_stripped(lines[j]);
            if (s.isEmpty() || s[0] != QLatin1Char('!'))
                continue;
            // Besides another single-crystal block, a profile block or the phase's end mark also
            // closes this one. The search starts below the extinction codes, so the block's own
            // header cannot end it.
            if ((may_be_block_header(s)
                 && (BLOCK_HEADER_RE.match(s).hasMatch() || structure::PROFILE_HEADER_RE.match(s).hasMatch()))
                || structure::PHASE_END_RE.match(s).hasMatch()) {
                b.last_line = j - 1;
                break;
            }
        }
        out.append(b);
    }
    return out;
}

} // namespace

QList<SingleCrystalBlock> find_blocks(const QStringList& lines, int phase_number)
{
    const QList<structure::Section> phases = structure::phase_sections(lines);
    // Phases count from 1 here, while the list counts from 0. A number outside the range gives an
    // empty list, not an error.
    if (phase_number < 1 || phase_number > phases.size())
        return {};
    return blocks_in(lines, phases[phase_number - 1]);
}

// Entry 0 belongs to phase 1, and a phase without single-crystal blocks still gets an empty entry,
// so the indexes match those of phases. The sections must have been read from these same lines.
QList<QList<SingleCrystalBlock>> find_all_blocks(const QStringList& lines, const QList<structure::Section>& phases)
{
    QList<QList<SingleCrystalBlock>> out;
    out.reserve(phases.size());
    for (const structure::Section& phase : phases)
        out.append(blocks_in(lines, phase));
    return out;
}

QList<QList<SingleCrystalBlock>> find_all_blocks(const QStringList& lines)
{
    return find_all_blocks(lines, structure::phase_sections(lines));
}

int active_extinction_count(std::optional<QStringView> model)
{
    if (!model)
        return ISOTROPIC_COUNT;
    // The text is cut to a whole number before it is compared. One that cannot be read differs
    // from the anisotropic model and so counts as isotropic.
    const auto value = text::truncated_int(text::trimmed(*model));
    return value == ANISOTROPIC_MODEL ? ANISOTROPIC_COUNT : ISOTROPIC_COUNT;
}

QList<QPair<int, QString>> extinction_model_choices()
{
    QList<QPair<int, QString>> out;
    for (const auto& entry : EXTINCTION_MODEL_LABELS())
        if (SAFE_EXTINCTION_MODELS.contains(entry.first))
            out.append(entry);
    return out;
}

// Works on a copy and changes tokens within two rows, so the line count stays the same and the
// block's line numbers remain valid for the result. An empty values or codes list leaves its row
// as it was.
QStringList set_scales(const QStringList& lines, const SingleCrystalBlock& block,
                       const QStringList& values, const QStringList& codes)
{
    QStringList out = lines;
    write_tokens(out, block.scale_values_line, values, SCALE_COUNT);
    write_tokens(out, block.scale_codes_line, codes, SCALE_COUNT);
    return out;
}

QStringList set_extinctions(const QStringList& lines, const SingleCrystalBlock& block,
                            const QStringList& values, const QStringList& codes)
{
    // The count follows the model already in the lines. When the model changes as well,
    // set_extinction_model has to run first and its result be passed in here; otherwise the old
    // model decides how many values are written. Tokens beyond the count keep their text.
    const int count = block.active_extinction_count(lines);
    QStringList out = lines;
    write_tokens(out, block.ext_values_line, values, count);
    write_tokens(out, block.ext_codes_line, codes, count);
    return out;
}

QStringList set_extinction_model(const QStringList& lines, const SingleCrystalBlock& block, int model)
{
    QStringList out = lines;
    // The model token alone is replaced: the extinction values and codes beside it are not adapted
    // to the new model.
    if (block.ext_values_line >= 0 && block.ext_values_line < out.size())
        out[block.ext_values_line] =
            replace_token_in_place(out[block.ext_values_line], EXTINCTION_COUNT, QString::number(model));
    return out;
}

QStringList new_block(int pattern_number, const QStringList& cell)
{
    // A longer cell is cut to six values, and a shorter or empty one is filled up from
    // DEFAULT_CELL. cell_for returns an empty list when it finds no cell row, which gives a block
    // with a zero cell.
    QStringList values = cell.mid(0, 6);
    while (values.size() < 6)
        values.append(DEFAULT_CELL()[values.size()]);
    QStringList out = NEW_BLOCK_TEMPLATE();
    // The number is padded to three places, so pattern 2 reads "#  2" in the header.
    out[0] = out[0].arg(pattern_number, 3);
    // The whole line is exchanged, not filled through arg, so the "%2" marker disappears with it.
    out[10] = row_of(values, 11);
    return out;
}

std::optional<int> read_cry(const QStringList& lines)
{
    const int header = classic_main_row(lines);
    if (header < 0 || header + 1 >= lines.size())
        return std::nullopt;
    const QStringView row = lines[header + 1];
    // The row needs more tokens than the column index, since columns count from 0. Too short a row
    // and an unreadable Cry both give nothing, which can_convert_from_powder reports as an unknown
    // layout.
    if (text::token_count(row) <= patterns::CRY_COLUMN)
        return std::nullopt;
    return text::parse_int(text::token_at(row, patterns::CRY_COLUMN));
}

QStringList set_cry(const QStringList& lines, int cry)
{
    const int header = classic_main_row(lines);
    // A flag that cannot be placed raises an error instead of returning the lines unchanged, so a
    // conversion cannot finish with the old Cry still in the file.
    if (header < 0 || header + 1 >= lines.size()
        || text::token_count(lines[header + 1]) <= patterns::CRY_COLUMN)
        throw InvalidRequestError(QStringLiteral(
            "this file has no classic main row (Job Npr Nph ... Cry ...) with a Cry value, so its Cry "
            "flag cannot be set"));
    QStringList out = lines;
    out[header + 1] = replace_token_in_place(lines[header + 1], patterns::CRY_COLUMN, QString::number(cry));
    return out;
}

QString shortest_decimal(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Zero is handled apart so that its sign is kept and it gets a decimal place.
    if (value == 0.0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    // The shortest digits that read back as the same number, placed as a reader of
    // hand-written files expects: plain notation for ordinary magnitudes, an exponent
    // for very small and very large ones.
    const QString scientific = QString::number(value, 'e', QLocale::FloatingPointShortest);
    // The exponent is read from the scientific form and decides the notation: 1.5406 has exponent
    // 0 and stays "1.5406", while 0.00001 has exponent -5, just below the plain range, and becomes
    // "1e-05".
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    const int exponent = scientific.mid(e + 1).toInt();
    if (exponent >= -4 && exponent < 16) {
        QString plain = QString::number(value, 'f', QLocale::FloatingPointShortest);
        // Whole numbers lose their decimal point in the shortest form, so 2 is written "2.0".
        if (!plain.contains(QLatin1Char('.')))
            plain += QStringLiteral(".0");
        return plain;
    }
    const QString digits = scientific.left(e);
    const QString sign = exponent < 0 ? QStringLiteral("-") : QStringLiteral("+");
    // The exponent is put together again with its sign and at least two digits, as in "1e+16".
    return digits + QLatin1Char('e') + sign + QString::number(std::abs(exponent)).rightJustified(2, QLatin1Char('0'));
}

QStringList build_calculation_trailer(const QString& wavelength)
{
    // The wavelength goes in exactly as given, without rounding or padding.
    // remove_calculation_trailer counts on these being three lines, so a line added here has to be
    // counted there as well.
    return {
        QStringLiteral("! Parameters for Single X-tal calculations"),
        QStringLiteral("! Lambda   itypd    ipow    Polarp    Polarm  UB_mat"),
        QStringLiteral("  ") + wavelength + QStringLiteral("       0       0   0.0000   0.0000    0"),
    };
}

QStringList build_calculation_trailer(double wavelength)
{
    return build_calculation_trailer(shortest_decimal(wavelength));
}

bool has_calculation_trailer(const QStringList& lines)
{
    for (const QString& line : lines)
        if (text::matches_stripped(TRAILER_HEADER_RE, line))
            return true;
    return false;
}

QStringList remove_calculation_trailer(const QStringList& lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (!text::matches_stripped(TRAILER_HEADER_RE, lines[i]))
            continue;
        qsizetype end = i + 3; // exclusive: header, names, values
        if (end < lines.size() && text::matches_stripped(UB_MATRIX_RE, lines[end]))
            end += 4;          // the UB-matrix header and its three rows
        // A trailer cut short by the end of the file would otherwise ask for more lines than there
        // are.
        end = std::min(end, lines.size());
        QStringList out = lines;
        out.remove(i, end - i);
        return out;
    }
    return lines;
}

// Tests the conditions convert_from_powder builds on and returns the first reason against it. The
// order matters: once Cry has been read, the main row and the values line below it are known to
// exist, and later steps use them without checking again.
Capability can_convert_from_powder(const QStringList& lines, int pattern)
{
    if (patterns::declared_pattern_count(lines))
        return Capability::no(QStringLiteral(
            "Multi-pattern files aren't supported yet - only the classic single-pattern layout is."));
    const auto cry = read_cry(lines);
    if (!cry)
        return Capability::no(QStringLiteral("This file's layout isn't recognised."));
    if (*cry != 0)
        return Capability::no(QStringLiteral(
            "This file is already single crystal (or a Montecarlo/Simulated-annealing job)."));

    int first_cw = -1;
    bool has_tof = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringView s = text::left_stripped(lines[i]);
        // Just the first CW header is remembered. A TOF header leads to refusal only when no CW
        // header exists in the file.
        if (first_cw < 0 && patterns::CW_HEADER_RE.match(s).hasMatch())
            first_cw = i;
        else if (patterns::TOF_HEADER_RE.match(s).hasMatch())
            has_tof = true;
    }
    if (has_tof && first_cw < 0)
        return Capability::no(TOF_LINE_REASON.arg(pattern)
                              + QStringLiteral(" (see the module's own note). Not supported here."));

    const int header = classic_main_row(lines);
    // No range check is needed: read_cry has already returned a value from this very row.
    const auto job = text::parse_int(text::token_at(lines[header + 1], patterns::JOB_COLUMN));
    if (job == -3)
        return Capability::no(QStringLiteral(
            "Pattern %1 is a TOF pattern-calculation job (Job=-3) - single-crystal calculations are only "
            "grounded for Job=2,3 (CW-shaped) - not supported here.").arg(pattern));
    if (first_cw < 0)
        return Capability::no(QStringLiteral("No CW instrument line found for this pattern."));

    // Only Jobs 2 and 3 get a calculation trailer, so a missing wavelength does not matter for the
    // others.
    if (job == 2 || job == 3) {
        // The wavelength comes from the first CW header that has a values line below it.
        std::optional<double> wavelength;
        for (int i = first_cw; i + 1 < lines.size(); ++i) {
            if (!patterns::CW_HEADER_RE.match(text::left_stripped(lines[i])).hasMatch())
                continue;
            // An unreadable value ends the search too; later headers are not tried.
            // convert_from_powder searches again on its own, and since the gate has required this
            // first value to be readable, it arrives at the same number.
            wavelength = text::parse_number(text::token_at(lines[i + 1], 0));
            break;
        }
        if (!wavelength)
            return Capability::no(QStringLiteral(
                "Pattern %1's own wavelength (Lambda1) could not be read from its instrument line, so the "
                "single-crystal calculation trailer would have nothing to carry forward.").arg(pattern));
    }

    const QList<structure::Section> phases = structure::phase_sections(lines);
    if (phases.isEmpty())
        return Capability::no(QStringLiteral("This file has no phases."));
    const QList<structure::ProfileSection> blocks = structure::find_profile_sections(lines, phases);
    // The first block of each of the pattern's phases, found in one walk over the blocks.
    QHash<int, qsizetype> first_block; // phase number -> index in blocks
    for (qsizetype k = 0; k < blocks.size(); ++k)
        if (blocks[k].pattern == pattern)
            if (!first_block.contains(blocks[k].phase))
                first_block.insert(blocks[k].phase, k);
    for (int p = 0; p < phases.size(); ++p) {
        const int number = p + 1;
        const structure::Section& phase = phases[p];
        const auto found = first_block.constFind(number);
        const std::optional<structure::ProfileSection> block =
            found == first_block.cend() ? std::nullopt : std::optional(blocks[*found]);
        // Here each phase needs a block for the pattern, whereas the multi-pattern gate lets
        // phases without one pass.
        if (!block)
            return Capability::no(QStringLiteral("Phase %1 has no profile-parameters block for pattern %2.")
                                      .arg(number).arg(pattern));
        if (block->header_line > phase.last_line)
            return Capability::no(SYMMETRY_MODES_REASON.arg(number));
        int row = -1;
        // The first matching header row of the phase decides, and the conversion picks its row in
        // the same way.
        for (int i = phase.header_line; i <= phase.last_line && i < lines.size(); ++i) {
            if (text::matches_stripped(PHASE_ROW_RE, lines[i])) {
                row = i;
                break;
            }
        }
        if (row < 0)
            return Capability::no(QStringLiteral("Phase %1's own header row could not be found.").arg(number));
        // The conversion marks the phase by writing 4 into this column, so a row without Irf would
        // have no place for the mark.
        if (!text::header_words(lines[row]).contains(QStringLiteral("Irf")))
            return Capability::no(QStringLiteral(
                "Phase %1 uses the simple phase-header row with no Irf column - not supported yet.").arg(number));
    }
    return Capability::yes();
}

// Reads the sections and pattern data afresh for a single question. To test many patterns of one
// file, pass a shared PatternLines to the longest overload, which then repeats none of these
// walks.
Capability can_convert_pattern_to_single_crystal(const QStringList& lines, int pattern)
{
    const QList<structure::Section> phases = structure::phase_sections(lines);
    return can_convert_pattern_to_single_crystal(lines, pattern, phases, structure::find_profile_sections(lines, phases));
}

// Gathers for all patterns at once what the gate asks about each. The result holds line facts and
// list positions, so it is valid only with the same lines, phases and blocks, and must be built
// again after an edit. Without blocks the gate searches its own list instead.
PatternLines PatternLines::of(const QStringList& lines, const QList<structure::Section>& phases,
                              const QList<structure::ProfileSection>* blocks)
{
    PatternLines out;
    out.declared = patterns::declared_pattern_count(lines);
    const QList<JobAndInt> rows = all_jobs_and_ints(lines);
    // List positions count from 0 and patterns from 1, so the first row is stored under pattern 1.
    for (qsizetype k = 0; k < rows.size(); ++k)
        out.job_and_int.insert(int(k + 1), {rows[k].job, rows[k].integrated});
    if (blocks) {
        out.blocks_indexed = true;
        // The stored value is a position in the given list, so that same list has to be handed to
        // the gate. The key holds the pattern first and then the phase, both counted from 1.
        for (qsizetype k = 0; k < blocks->size(); ++k)
            if (const std::pair key{blocks->at(k).pattern, blocks->at(k).phase}; !out.first_blocks.contains(key))
                out.first_blocks.insert(key, k);
    }
    // Instrument headers are looked for above the first phase, or through the whole file when
    // there is none.
    const int region_end = phases.isEmpty() ? static_cast<int>(lines.size()) : phases.first().header_line;
    for (int i = 0; i < region_end; ++i) {
        const QStringView s = text::left_stripped(lines[i]);
        if (s.isEmpty() || s[0] != QLatin1Char('!'))
            continue;
        const std::optional<int> pattern = patterns::pattern_of(s);
        // The first instrument header naming a pattern settles its kind; a later one of the other
        // kind changes nothing.
        if (!pattern || out.instruments.contains(*pattern))
            continue;
        if (patterns::CW_HEADER_RE.match(s).hasMatch())
            out.instruments.insert(*pattern, QStringLiteral("CW"));
        else if (patterns::TOF_HEADER_RE.match(s).hasMatch())
            out.instruments.insert(*pattern, QStringLiteral("TOF"));
    }
    // Unlike first_blocks, this set puts the phase first and counts it from 0: a row in phase 1
    // for pattern 2 is stored as {0, 2}. The lookup in the gate has to use the same form.
    for (int p = 0; p < phases.size(); ++p)
        for (int pattern : irf_block_patterns(lines, phases[p]))
            out.irf_blocks.insert({p, pattern});
    return out;
}

Capability can_convert_pattern_to_single_crystal(const QStringList& lines, int pattern,
                                                 const QList<structure::Section>& phases,
                                                 const QList<structure::ProfileSection>& blocks)
{
    // No blocks are passed to the reader, so the gate looks each one up with profile_block.
    return can_convert_pattern_to_single_crystal(lines, pattern, phases, blocks, PatternLines::of(lines, phases));
}

Capability can_convert_pattern_to_single_crystal(const QStringList& lines, int pattern,
                                                 const QList<structure::Section>& phases,
                                                 const QList<structure::ProfileSection>& blocks,
                                                 const PatternLines& read)
{
    // The checks run from the file to the pattern and on to its phases, and the first failure
    // gives the reason. The answers come from the data gathered in read, not from another walk
    // over the lines.
    const auto declared = read.declared;
    if (!declared)
        return Capability::no(QStringLiteral(
            "This file isn't multi-pattern - use can_convert_from_powder() instead."));
    if (pattern < 1 || pattern > *declared)
        return Capability::no(QStringLiteral("This file declares %1 pattern(s) - there is no pattern %2.")
                                  .arg(*declared).arg(pattern));
    const auto read_row = read.job_and_int.constFind(pattern);
    // A pattern without a stored row becomes an empty pair, which the Job test right below
    // refuses.
    const JobAndInt row = read_row == read.job_and_int.cend() ? JobAndInt{}
                                                               : JobAndInt{read_row->first, read_row->second};
    if (!row.job)
        return Capability::no(QStringLiteral("Pattern %1's own Job value could not be read.").arg(pattern));
    // An Int that could not be read counts as 0, so it does not stop the conversion.
    if (row.integrated.value_or(0) != 0)
        return Capability::no(QStringLiteral("Pattern %1 is already single crystal (Int=1).").arg(pattern));
    // Jobs 2 and 3 are turned away here although the single-pattern gate accepts them: that route
    // writes Cry 4 and a trailer, which this one does not.
    if (*row.job == 2 || *row.job == 3 || *row.job == -3)
        return Capability::no(QStringLiteral(
            "Pattern %1 is a pattern-calculation job (Job=%2) - single-crystal calculations aren't grounded "
            "for multi-pattern files (Int, not Cry, marks single crystal here) - not supported.")
                                  .arg(pattern).arg(*row.job));

    // The pattern's instrument header opens one of its blocks above the first phase.
    const QString instrument = read.instruments.value(pattern);
    if (instrument.isEmpty())
        return Capability::no(QStringLiteral("No CW instrument line found for pattern %1.").arg(pattern));
    if (instrument == QLatin1String("TOF"))
        return Capability::no(TOF_LINE_REASON.arg(pattern)
                              + QStringLiteral(" (see _has_tof_instrument_line()'s own note)."));
    if (phases.isEmpty())
        return Capability::no(QStringLiteral("This file has no phases."));

    // Phases need not contribute to each pattern, so one without a block is skipped. At least one
    // has to contribute, otherwise the conversion would have no block to replace.
    bool any = false;
    for (int p = 0; p < phases.size(); ++p) {
        std::optional<structure::ProfileSection> block;
        if (read.blocks_indexed) {
            const auto found = read.first_blocks.constFind(std::pair{pattern, p + 1});
            // The size test keeps a stored position from pointing past the end of the list passed
            // in.
            if (found != read.first_blocks.cend() && *found < blocks.size())
                block = blocks[*found];
        } else {
            block = profile_block(blocks, pattern, p + 1);
        }
        if (!block)
            continue;
        any = true;
        if (block->header_line > phases[p].last_line)
            return Capability::no(SYMMETRY_MODES_REASON.arg(p + 1));
        // The phase index counts from 0 here, as PatternLines::of stores it, while the message
        // shows it counted from 1.
        if (!read.irf_blocks.contains({p, pattern}))
            return Capability::no(QStringLiteral("Phase %1 has no 'Irf Npr Jtyp' row for pattern %2.")
                                      .arg(p + 1).arg(pattern));
    }
    if (!any)
        return Capability::no(QStringLiteral("No phase contributes to pattern %1.").arg(pattern));
    return Capability::yes();
}

} // namespace edit_orvel::core::single_crystal

// ---- Conversions ----------------------------------------------------------------------------

namespace edit_orvel::core::single_crystal {

namespace {

// Zero must come before SyCos on the line, which keeps other headers that merely contain the word
// Zero out.
const QRegularExpression ZERO_SHIFT_RE = line_pattern(QStringLiteral("!\\s*Zero\\b.*\\bSyCos\\b"));

bool is_cw_header(QStringView line)
{
    return patterns::CW_HEADER_RE.match(text::left_stripped(line)).hasMatch();
}

// The first line satisfying `test` and the line after it removed.
QStringList remove_first_pair(const QStringList& lines, bool (*test)(QStringView))
{
    for (int i = 0; i < lines.size(); ++i)
        if (test(lines[i])) {
            QStringList out = lines;
            // The line after the header goes without being looked at, so this suits layouts where
            // the values follow directly. A header on the last line is removed alone.
            out.remove(i, std::min<qsizetype>(2, out.size() - i));
            return out;
        }
    return lines;
}

bool is_zero_shift_header(QStringView line)
{
    return text::matches_stripped(ZERO_SHIFT_RE, line);
}

// The cell of the phase's first cell row that belongs to the pattern, or nothing.
QStringList cell_for(const QStringList& lines, int phase, int pattern)
{
    for (const auto& c : cell_parameters::find_cell_blocks(lines, phase))
        if (c.pattern == pattern)
            return c.values(lines);
    // An empty list tells new_block to fill in the zero cell.
    return {};
}

// Each phase's profile block for the pattern replaced by a fresh single-crystal block, last
// phase first so that earlier positions stay; `after` then marks the phase as single crystal.
template <typename Mark>
QStringList replace_profile_blocks(const QStringList& lines, int pattern, Mark&& after)
{
    QStringList out = lines;
    // The number of phases is taken once, before any edit; the sections themselves are read again
    // in each round because replacing a block shifts the lines below it.
    const int phases = int(structure::phase_sections(lines).size());
    for (int number = phases; number >= 1; --number) {
        const auto block = profile_block(structure::find_profile_sections(out), pattern, number);
        if (!block)
            continue;
        // The cell has to be read before the removal, while the phase still has its old rows.
        const QStringList cell = cell_for(out, number, pattern);
        out.remove(block->header_line, block->last_line - block->header_line + 1);
        const QStringList fresh = new_block(pattern, cell);
        for (qsizetype k = 0; k < fresh.size(); ++k)
            out.insert(block->header_line + k, fresh[k]);
        // The mark is set after the exchange, so the callback receives shifted line numbers and
        // must look up its rows in the lines it is given.
        out = after(out, number);
    }
    return out;
}

// The pattern's excluded regions and background removed, Nex and Nba 0.
QStringList remove_background(const QStringList& lines, int pattern)
{
    QStringList out = excluded_regions::write(lines, pattern, {});
    QList<text::LineEdit> edits;
    // The blocks are looked up after the excluded regions have been written, so their line numbers
    // fit the text being edited. The edits are collected first and applied together, since
    // removing one block at a time would shift the others.
    for (const auto& b : background::blocks_for(out, pattern))
        edits.append({b.header_line, b.last_line() - b.header_line + 1, {}});
    out = text::apply_edits(out, edits);
    return background::set_declared_type(out, 0, pattern);
}

} // namespace

QStringList append_calculation_trailer(const QStringList& lines, double wavelength)
{
    QStringList out = lines;
    qsizetype at = out.size();
    // For the lines "a" and "" the trailer goes in at position 1 and the empty piece ends up
    // behind it, so the file still ends with a line feed.
    if (at > 0 && out.last().isEmpty())
        --at;   // the empty piece after a final line feed stays last
    const QStringList trailer = build_calculation_trailer(wavelength);
    for (qsizetype k = 0; k < trailer.size(); ++k)
        out.insert(at + k, trailer[k]);
    return out;
}

QStringList convert_from_powder(const QStringList& lines, int pattern)
{
    // The gate runs before any edit and its reason is passed on as the error. The edits go to a
    // copy, so the caller's lines stay unchanged if a later step throws.
    const Capability gate = can_convert_from_powder(lines, pattern);
    if (!gate.allowed)
        throw ChangeRefused(gate.reason);
    // The gate has found the classic main row with its Cry; Job sits on the same row.
    const int header = classic_main_row(lines);
    const auto job = text::parse_int(text::token_at(lines[header + 1], patterns::JOB_COLUMN));
    const bool calculation = job == 2 || job == 3;
    std::optional<double> wavelength;
    if (calculation) {
        // The wavelength must be taken from the original lines, because the CW header and its
        // values are removed further down.
        for (int i = 0; i + 1 < lines.size() && !wavelength; ++i)
            if (is_cw_header(lines[i]))
                wavelength = text::parse_number(text::token_at(lines[i + 1], 0));
    }

    QStringList out = replace_profile_blocks(lines, pattern, [](const QStringList& current, int number) {
        // Sections are read from the current lines, since the exchange has just changed the length
        // of this phase.
        const structure::Section phase = structure::phase_sections(current)[number - 1];
        QStringList result = current;
        for (int i = phase.header_line; i <= phase.last_line && i + 1 < result.size(); ++i) {
            if (!text::matches_stripped(PHASE_ROW_RE, result[i]))
                continue;
            // The column is found by name, not by a fixed index, so the value lands under Irf
            // wherever the header puts it. The loop stops after the phase's first such row.
            const qsizetype at = text::header_words(result[i]).indexOf(QStringLiteral("Irf"));
            if (at >= 0)
                result[i + 1] = replace_token_in_place(result[i + 1], at, QStringLiteral("4"));
            break;
        }
        return result;
    });
    out = remove_background(out, pattern);
    // The instrument pair and the zero-shift pair are removed separately, so they need not stand
    // next to each other, and one that is absent changes nothing.
    out = remove_first_pair(out, is_cw_header);
    out = remove_first_pair(out, is_zero_shift_header);
    // Cry is written first: set_cry raises when it cannot place the flag, and a trailer must
    // never stand in a file whose Cry does not say 4.
    if (calculation && wavelength) {
        out = set_cry(out, 4);
        return append_calculation_trailer(out, *wavelength);
    }
    // Other jobs get Cry 1 and no trailer.
    return set_cry(out, 1);
}

// The multi-pattern counterpart of convert_from_powder. It marks the phase rows through Irf and
// Npr and the pattern through Int, leaves Cry alone and adds no trailer. Blocks of other patterns
// are not replaced.
QStringList convert_pattern_to_single_crystal(const QStringList& lines, int pattern)
{
    const Capability gate = can_convert_pattern_to_single_crystal(lines, pattern);
    if (!gate.allowed)
        throw ChangeRefused(gate.reason);
    QStringList out = replace_profile_blocks(lines, pattern, [pattern](const QStringList& current, int number) {
        // Irf is written first and Npr goes into that result, so both changes are kept. The shared
        // constants are text and are converted to numbers here.
        QStringList result = multipattern::write_phase_pattern_irf(current, number, pattern,
                                                                   multipattern::SINGLE_CRYSTAL_IRF.toInt());
        return multipattern::write_phase_pattern_npr(result, number, pattern,
                                                     multipattern::SINGLE_CRYSTAL_NPR.toInt());
    });
    out = remove_background(out, pattern);
    // Only the header and its values line go: a multi-pattern file may keep the pattern's
    // VARY and FIX lines right under its instrument row, and those must survive the change.
    QList<text::LineEdit> edits;
    // The blocks are read after the background has gone, because that removal moves the lines.
    // Headers are matched by pattern number, so other patterns keep their instrument rows.
    for (const auto& b : multipattern::header_region_blocks(out)) {
        if (b.number != pattern || (!is_cw_header(out[b.first]) && !is_zero_shift_header(out[b.first])))
            continue;
        const bool has_values = b.last > b.first && !text::matches_stripped(command_lines::ANY_VERB_RE, out[b.first + 1]);
        edits.append({b.first, has_values ? 2 : 1, {}});
    }
    out = text::apply_edits(out, edits);
    // Rows are looked up again after the edits. Each step changes one token within a line, so the
    // remaining row numbers stay right while the loop runs. Row sets without an Int column are
    // passed over.
    for (const auto& row : multipattern::pattern_rows(out, pattern)) {
        const qsizetype at = row.names.indexOf(QStringLiteral("Int"));
        if (at >= 0)
            out[row.rows[pattern - 1]] = replace_token_in_place(out[row.rows[pattern - 1]], at, QStringLiteral("1"));
    }
    return out;
}

} // namespace edit_orvel::core::single_crystal
