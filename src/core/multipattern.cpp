// The multi-pattern layout: its rows and blocks, weights, the conversion from the classic
// layout and the adaptation of a phase block to another file's layout.
#include "core/multipattern.h"

#include "core/background.h"
#include "core/codes.h"
#include "core/contributions.h"
#include "core/fixed_fields.h"
#include "core/multipattern_internal.h"
#include "core/operations.h"
#include "core/patterns.h"
#include "core/single_crystal.h"
#include "core/structure.h"
#include "core/text.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace edit_orvel::core::multipattern {

using text::left_stripped;
using text::trimmed;

// ---- Shared row readers -------------------------------------------------------------------

namespace detail {

// Blanks in front of the "!" do not matter; an empty or blank line gives false.
bool starts_with_bang(QStringView line)
{
    const QStringView s = left_stripped(line);
    return !s.isEmpty() && s[0] == QLatin1Char('!');
}

// Joins the captured pieces back together. The flags are put back with single blanks, and the
// rest, such as an arrow and a remark, keeps its own leading blanks: "NPATT 2 1  0 <- Flags" comes
// back as "NPATT 2 1 0 <- Flags".
QString NpattLine::rebuilt() const
{
    if (flags.isEmpty())
        return keyword + count + space + rest;
    return keyword + count + space + flags.join(QLatin1Char(' ')) + rest;
}

// Takes the first matching line and stops. The pieces are read from the trimmed line, so blanks at
// its ends do not come back through rebuilt(); `index` still refers to the untrimmed list, so a
// caller can write the rebuilt text there.
std::optional<NpattLine> npatt_line(const QStringList& lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        const auto m = NPATT_LINE_RE.match(trimmed(lines[i]));
        if (!m.hasMatch())
            continue;
        NpattLine l;
        l.index = i;
        l.keyword = m.captured(1);
        l.count = m.captured(2);
        l.space = m.captured(3);
        l.flags = text::tokens(m.capturedView(4));
        l.rest = m.captured(5);
        return l;
    }
    return std::nullopt;
}

QString WpatLine::rebuilt() const
{
    return keyword + space + weights.join(QLatin1Char(' '));
}

// Works like npatt_line: first match only, pieces from the trimmed line, `index` kept for writing
// the line back.
std::optional<WpatLine> wpat_line(const QStringList& lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        const auto m = W_PAT_LINE_RE.match(trimmed(lines[i]));
        if (!m.hasMatch())
            continue;
        return WpatLine{i, m.captured(1), m.captured(2), text::tokens(m.capturedView(3))};
    }
    return std::nullopt;
}

QList<int> per_pattern_headers(const QStringList& lines)
{
    QList<int> out;
    for (int i = 0; i < lines.size(); ++i)
        if (is_per_pattern_header(lines[i]))
            out.append(i);
    return out;
}

} // namespace detail

using namespace detail;

namespace {

using text::ci;

// Every match of `re` in the line gets `number` in place of its digits (group 2).
QString with_number(const QString& line, const QRegularExpression& re, int number)
{
    // Copies the text between the digit groups unchanged and puts the new number in place of each
    // group, so "for Pattern#  12" with 1 becomes "for Pattern#  1". `done` marks the end of the
    // digits last replaced. A line without a match comes back as it was. The expression must have
    // its digits in group 2.
    QString out;
    qsizetype done = 0;
    auto it = re.globalMatch(line);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(line).mid(done, m.capturedStart(2) - done);
        out += QString::number(number);
        done = m.capturedEnd(2);
    }
    out += QStringView(line).mid(done);
    return out;
}

// Without a phase the result is the line count, so callers can use it directly as the exclusive
// end of the header region.
int first_phase_header(const QStringList& lines)
{
    const auto phases = structure::phase_sections(lines);
    return phases.isEmpty() ? int(lines.size()) : phases.first().header_line;
}

// name -> token of the next line (before its first "!"), by position.
QHash<QString, QString> named_values(const QStringList& names, QStringView values_line)
{
    // A name without a token is left out of the result, and tokens beyond the last name are
    // ignored. When a name occurs twice the first position wins.
    QHash<QString, QString> out;
    const QStringList toks = text::tokens(text::before_comment(values_line));
    for (qsizetype k = 0; k < names.size() && k < toks.size(); ++k)
        if (!out.contains(names[k]))
            out.insert(names[k], toks[k]);
    return out;
}

// The exact name first, then the name in any letter case.
std::optional<QString> lookup(const QHash<QString, QString>& values, const QString& name)
{
    if (const auto it = values.constFind(name); it != values.cend())
        return *it;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return std::nullopt;
}

QString joined_header(const QStringList& names)
{
    return QStringLiteral("!") + names.join(QLatin1Char(' '));
}

// ---- Conversion helpers ----

struct NamedRow {
    // Index of the "!" row; its values stand on the next line.
    int header = -1;
    QHash<QString, QString> values;   // keyed by the names as the table spells them
};

// The first header row named exactly `names` (any letter case) whose values row is long
// enough; a header with too short a row does not count and the search goes on.
std::optional<NamedRow> find_row(const QStringList& lines, const QStringList& names)
{
    // Both sides are compared in lower case, and the word count is checked first, so a row with
    // one column more or less is not taken for this one.
    QStringList wanted;
    for (const auto& n : names)
        wanted.append(n.toLower());
    // Stops one short of the last line, because a header needs a values line below it.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!trimmed(lines[i]).startsWith(QLatin1Char('!')))
            continue;
        QStringList words = text::header_words(lines[i]);
        if (words.size() != wanted.size())
            continue;
        for (auto& w : words)
            w = w.toLower();
        if (words != wanted)
            continue;
        if (text::token_count(text::before_comment(lines[i + 1])) < names.size())
            continue;
        // The values are keyed by the caller's spelling and not by the file's, so later lookups
        // with the table names need no case folding.
        return NamedRow{i, named_values(names, lines[i + 1])};
    }
    return std::nullopt;
}

QString value_or(const QHash<QString, QString>& values, const QString& name, const QString& fallback)
{
    return values.value(name, fallback);
}

// A name the old row did not hold is written as "0", so the new row has a value for each of its
// columns.
QString row4(const QHash<QString, QString>& values, const QStringList& names)
{
    QStringList v;
    for (const auto& n : names)
        v.append(value_or(values, n, QStringLiteral("0")));
    return fixed_fields::row(v, 4);
}

// The name ends at the first blank or comma: "DAT-file: abc.dat, x" gives "abc.dat". Without such
// a remark the placeholder "data.dat" is used, so the file name line of the new header is not left
// blank.
QString data_file_name(const QStringList& lines)
{
    static const QRegularExpression re = ci(QStringLiteral("DAT-file\\s*:\\s*([^\\s,]+)"));
    for (const auto& line : lines) {
        const auto m = re.match(line);
        if (m.hasMatch())
            return m.captured(1);
    }
    return QStringLiteral("data.dat");
}

// Replaces the two lines of the classic range row by four: the shared columns with their header,
// then the pattern's own columns with theirs. The first table is tried before the second, and `cw`
// remembers which one matched, since it selects both the own columns and the header text.
QStringList split_range_row(const QStringList& lines)
{
    constexpr int width = 11;
    bool cw = true;
    auto row = find_row(lines, OLD_RANGE_ROW_CW);
    if (!row) {
        row = find_row(lines, OLD_RANGE_ROW_TOF);
        cw = false;
    }
    if (!row)
        return lines;   // e.g. the energy-dispersive row: left as it is
    QStringList shared, own;
    for (const auto& n : RANGE_ROW_SHARED)
        shared.append(row->values.value(n));
    for (const auto& n : cw ? RANGE_ROW_CW : RANGE_ROW_TOF)
        own.append(row->values.value(n));
    const QStringList fresh{
        joined_header(RANGE_ROW_SHARED),
        fixed_fields::row(shared, width),
        cw ? QStringLiteral("!     Thmin       Step       Thmax    PSD    Sent0  -> Patt#: 1")
           : QStringLiteral("!    TOF-min      <Step>       TOF-max  -> Patt#: 1"),
        fixed_fields::row(own, width),
    };
    // Two lines go out at the header's position and four come in, so positions below it found
    // earlier no longer hold afterwards.
    return text::apply_edits(lines, {{row->header, 2, fresh}});
}

// The multi-pattern rows of one classic phase row at `r` (through its optional row).
struct ConvertedPhase {
    // Index of the phase row in the input lines, not in the output.
    int first = 0;
    // How many input lines `lines` replaces; the two counts differ, as the new form has more rows.
    int count = 0;
    QStringList lines;
};

// Builds the new rows from the input alone and changes nothing itself; _convert_phases puts the
// result in place. The order is the phase row, the optional row if present, the contributions row,
// then the two per-pattern rows for pattern 1. `job` is written as Jtyp when the phase has no
// value of its own.
ConvertedPhase convert_phase_row(const QStringList& lines, int r, const QString& job)
{
    const int n = int(lines.size());
    const QStringList names = text::header_words(lines[r]);
    // A phase header on the last line has no values; the map is then empty and each column takes
    // its default below.
    const QHash<QString, QString> phase = r + 1 < n ? named_values(names, lines[r + 1]) : QHash<QString, QString>{};

    // The optional row (LINE 19-1) is read only when More asks for it.
    std::optional<int> optional_row;
    const QString more = phase.value(QStringLiteral("More"), QStringLiteral("0"));
    if (more != QLatin1String("0") && more != QLatin1String("0.0")) {
        // The optional header may stand up to three lines further down than right after the values
        // row, which leaves room for comment lines in between. The bound n - 1 guarantees that
        // line j + 1, its values, exists.
        for (int j = r + 2; j <= r + 5 && j < n - 1; ++j) {
            if (OPTIONAL_ROW_RE.match(left_stripped(lines[j])).hasMatch()) {
                optional_row = j;
                break;
            }
        }
    }
    QStringList optional_names;
    QHash<QString, QString> optional;
    if (optional_row) {
        optional_names = text::header_words(lines[*optional_row]);
        optional = named_values(optional_names, lines[*optional_row + 1]);
    }

    ConvertedPhase out;
    out.first = r;
    out.count = optional_row ? *optional_row + 2 - r : std::min(2, n - r);

    // The header takes its column names from the new table, except for the one column whose name
    // is taken over from the source; the lookups below then find its value under that name.
    const QStringList new_names = phase_row_names(NEW_PHASE_ROW, names);
    out.lines.append(joined_header(new_names));
    QString values;
    // The first seven columns are read by name, so their order in the old row does not matter.
    // ATZ, Nvk and More follow separately because their fields have other widths.
    for (int k = 0; k < 7; ++k)
        values += fixed_fields::field(lookup(phase, new_names[k]).value_or(QStringLiteral("0")), 4, k == 0);
    values += fixed_fields::field(lookup(phase, QStringLiteral("ATZ")).value_or(QStringLiteral("0.0000")), 15, false);
    values += fixed_fields::field(lookup(phase, QStringLiteral("Nvk")).value_or(QStringLiteral("0")), 4, false);
    values += fixed_fields::field(lookup(phase, QStringLiteral("More")).value_or(QStringLiteral("0")), 5, false);
    out.lines.append(values);

    // Lines between the old values row and the optional header lie inside the replaced range, so
    // they have to be copied here or they would vanish.
    if (optional_row) {
        for (int j = r + 2; j < *optional_row; ++j)
            out.lines.append(lines[j]);
        QStringList kept;
        QStringList kept_values;
        // Only columns that the multi-pattern optional row still has are kept on it. The others
        // are not written here; per_pattern below can still find them in `optional`.
        for (const auto& name : optional_names) {
            if (!MULTI_OPTIONAL_ROW.contains(name))
                continue;
            kept.append(name);
            kept_values.append(optional.value(name, QStringLiteral("0")));
        }
        out.lines.append(joined_header(kept));
        out.lines.append(fixed_fields::row(kept_values, 4));
    }

    // The converted file has one pattern, so the phase contributes to just that one.
    // adapt_phase_block rewrites this row when the block goes to a file with more patterns.
    out.lines.append(QStringLiteral("!Contributions (0/1) of this phase to the  1 patterns"));
    out.lines.append(QStringLiteral(" 1"));

    // Looks in the phase row first, then in the optional row, and only then falls back to a
    // default. The defaults are 0.000 for Pr1, Pr2 and the Rmu columns, 1.000 for Pr3 and Brind,
    // the file's job for Jtyp, and 0 for the rest.
    const auto per_pattern = [&](const QString& name) -> QString {
        if (auto v = lookup(phase, name))
            return *v;
        if (auto v = lookup(optional, name))
            return *v;
        if (name == QLatin1String("Pr1") || name == QLatin1String("Pr2"))
            return QStringLiteral("0.000");
        if (name == QLatin1String("Pr3") || name == QLatin1String("Brind"))
            return QStringLiteral("1.000");
        if (name.startsWith(QLatin1String("Rmu")))
            return QStringLiteral("0.000");
        if (name == QLatin1String("Jtyp"))
            return job;
        return QStringLiteral("0");
    };
    // The two extra columns are written only if the old optional row had at least one of them;
    // otherwise the row ends after its first three names.
    const bool long_row = optional.contains(QStringLiteral("Nsp_Ref")) || optional.contains(QStringLiteral("Ph_Shift"));
    const QStringList first_names = long_row ? LINE_19_3 : LINE_19_3.mid(0, 3);
    out.lines.append(long_row ? QStringLiteral("!Irf Npr Jtyp Nsp_Ref Ph_Shift  for Pattern#  1")
                              : QStringLiteral("!Irf Npr Jtyp  for Pattern#  1"));
    QStringList v;
    for (const auto& name : first_names)
        v.append(per_pattern(name));
    out.lines.append(fixed_fields::row(v, 5));
    out.lines.append(QStringLiteral("! Pr1    Pr2    Pr3    Brind    Rmua    Rmub    Rmuc     for Pattern#  1"));
    v.clear();
    for (const auto& name : LINE_19_4)
        v.append(per_pattern(name));
    out.lines.append(fixed_fields::row(v, 7));
    return out;
}

// ---- Phase-block helpers ----

bool is_contributions_header(QStringView line)
{
    return contributions::HEADER_RE.match(left_stripped(line)).hasMatch();
}

// The first phase row of a block, or nothing.
std::optional<int> first_phase_row(const QStringList& block)
{
    for (int i = 0; i < block.size(); ++i)
        if (PHASE_ROW_RE.match(left_stripped(block[i])).hasMatch())
            return i;
    return std::nullopt;
}

// The per-pattern rows of a phase block ("!Irf Npr ..." and "! Pr1 Pr2 ..."), by pattern.
QMap<int, QList<int>> phase_pattern_rows(const QStringList& block)
{
    // The header words go into a lower-case set, so their order and letter case do not matter. A
    // row that names no pattern is left out. Within one pattern the indexes ascend, and each is
    // the header's; the values stand on the line after it.
    QMap<int, QList<int>> out;
    for (int i = 0; i < block.size(); ++i) {
        if (!starts_with_bang(block[i]))
            continue;
        QSet<QString> words;
        for (const auto& w : text::header_words(block[i]))
            words.insert(w.toLower());
        const bool pair_row = (words.contains(QStringLiteral("irf")) && words.contains(QStringLiteral("npr")))
            || (words.contains(QStringLiteral("pr1")) && words.contains(QStringLiteral("pr2")));
        if (!pair_row)
            continue;
        if (const auto p = patterns::pattern_of(block[i]))
            out[*p].append(i);
    }
    return out;
}

// The first pattern the block's contributions row flags on; 1 without one.
int first_contributing_pattern(const QStringList& block)
{
    // Only the first contributions row counts. Flags "0 1 1" give 2; a row of zeros, or a header
    // without a line below it, gives 1, so callers always get a usable pattern number.
    for (int i = 0; i < block.size(); ++i) {
        if (!is_contributions_header(block[i]))
            continue;
        if (i + 1 >= block.size())
            return 1;
        const QStringList flags = text::tokens(text::before_comment(block[i + 1]));
        for (int k = 0; k < flags.size(); ++k)
            if (flags[k] != QLatin1String("0") && flags[k] != QLatin1String("0.0"))
                return k + 1;
        return 1;
    }
    return 1;
}

// A block read as a phase even when it opens with a banner instead of a phase header: the
// second of two adjacent banners starts a phase, so one banner put in front shows it.
bool opens_with_lone_banner(const QStringList& block)
{
    return !block.isEmpty() && structure::phase_sections(block).isEmpty()
        && text::is_banner(text::right_stripped(block.first()));
}

// Only the kept pattern's parameter blocks (profile blocks, and single-crystal blocks when
// `with_crystals`), their headers naming pattern 1. When none of them belongs to the kept
// pattern they all stay: dropping every one would leave the phase without parameters.
QStringList single_pattern_parameter_blocks(const QStringList& block, int kept, bool with_crystals)
{
    // Both line numbers are inclusive, counted within the block.
    struct Span { int pattern, first, last; };
    QList<Span> spans;
    for (const auto& p : structure::find_profile_sections(block))
        spans.append({p.pattern, p.header_line, p.last_line});
    // Without this step single-crystal blocks are unknown to the code below, so they are neither
    // dropped nor renumbered.
    if (with_crystals)
        for (const auto& c : single_crystal::find_blocks(block, 1))
            spans.append({c.pattern, c.header_line, c.last_line});
    // Decides whether anything may be dropped. With spans for patterns 1, 2 and 3 and `kept` = 2,
    // those of 1 and 3 go and the header of 2 is renumbered to 1; with `kept` = 4 none goes.
    const bool kept_has_one = std::any_of(spans.cbegin(), spans.cend(), [&](const Span& s) { return s.pattern == kept; });
    QSet<int> drop;
    QSet<int> headers;
    for (const auto& s : spans) {
        // Collected for each span, dropped or not; the output loop tests `drop` first, so a header
        // inside a dropped span is not written.
        headers.insert(s.first);
        if (spans.size() > 1 && kept_has_one && s.pattern != kept)
            for (int i = s.first; i <= s.last; ++i)
                drop.insert(i);
    }
    QStringList out;
    for (int i = 0; i < block.size(); ++i) {
        if (drop.contains(i))
            continue;
        out.append(headers.contains(i) ? _renumbered(block[i], 1) : block[i]);
    }
    return out;
}

// The contributions rows reset to "the target's first pattern only".
QStringList reset_contributions(const QStringList& block, const QStringList& target_lines)
{
    // The number of flags follows the target file, not the block. For a target of three patterns
    // the row is ON OFF OFF.
    const int count = patterns::held_pattern_count(target_lines);
    QStringList flags{contributions::ON};
    for (int k = 1; k < count; ++k)
        flags.append(contributions::OFF);
    QStringList out = block;
    for (int i = 0; i < out.size(); ++i) {
        if (!is_contributions_header(out[i]))
            continue;
        out[i] = QString::asprintf("!Contributions (0/1) of this phase to the %2d patterns", count);
        // A header at the very end of the block is rewritten, but no flags line is added for it.
        if (i + 1 < out.size())
            out[i + 1] = QLatin1Char(' ') + flags.join(QLatin1Char(' '));
        // Steps over the flags line just written, so the loop does not look at it as a possible
        // header.
        ++i;
    }
    return out;
}

// A multi-pattern phase going to another multi-pattern file keeps one set of per-pattern
// rows and parameter blocks, that of its first contributing pattern, renumbered to 1: the
// refinement program reads one set per pattern flagged on, and the reset row flags one.
QStringList keep_first_set(const QStringList& block)
{
    // Must be read before anything is rewritten, because the contributions row is what tells which
    // pattern to keep; adapt_phase_block resets that row only afterwards. With flags "0 1 1" the
    // rows of pattern 2 stay and are renumbered, and those of pattern 3 go.
    const int kept = first_contributing_pattern(block);
    QSet<int> drop;
    QSet<int> renumber;
    const auto rows = phase_pattern_rows(block);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        for (int i : it.value()) {
            if (it.key() == kept) {
                renumber.insert(i);
            } else {
                drop.insert(i);
                // The values line goes with its header; left behind, it would be read as belonging
                // to the row above.
                if (i + 1 < block.size())
                    drop.insert(i + 1);
            }
        }
    }
    QStringList out;
    for (int i = 0; i < block.size(); ++i) {
        if (drop.contains(i))
            continue;
        out.append(renumber.contains(i) ? _renumbered(block[i], 1) : block[i]);
    }
    // Works on the shortened block, so the parameter blocks are searched again there and no index
    // from `block` is reused. It still needs the old pattern number, as those headers have not
    // been renumbered yet.
    return single_pattern_parameter_blocks(out, kept, true);
}

// Writes one value for each name, in the order of `names`. Keys are compared in lower case and
// without trailing dots, so "Nvk." and "nvk" meet. A missing or empty value takes the same kind of
// default as in convert_phase_row: 0.000 for Pr1 and Pr2, 1.000 for Pr3 and Brind, else 0.
QString classic_values(const QStringList& names, const QHash<QString, QString>& values)
{
    const auto norm = [](QString s) {
        s = s.toLower();
        while (s.endsWith(QLatin1Char('.')))
            s.chop(1);
        return s;
    };
    QHash<QString, QString> by_norm;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!by_norm.contains(norm(it.key())))
            by_norm.insert(norm(it.key()), it.value());
    QString out;
    for (const auto& name : names) {
        QString v = by_norm.value(norm(name));
        if (v.isEmpty()) {
            if (name == QLatin1String("Pr1") || name == QLatin1String("Pr2"))
                v = QStringLiteral("0.000");
            else if (name == QLatin1String("Pr3") || name == QLatin1String("Brind"))
                v = QStringLiteral("1.000");
            else
                v = QStringLiteral("0");
        }
        // Seven columns, or one blank more than a longer value: values never run together.
        out += v.size() > 6 ? QLatin1Char(' ') + v : v.rightJustified(7);
    }
    return out;
}

// Gives an empty map when the row is absent or has no line below it; classic_values then fills in
// its defaults.
QHash<QString, QString> named_row(const QStringList& block, std::optional<int> index)
{
    if (!index || *index + 1 >= block.size())
        return {};
    return named_values(text::header_words(block[*index]), block[*index + 1]);
}

// Gathers the values of the phase row, the optional row and the kept pattern's rows into maps by
// name, removes all those rows, and writes the classic row or rows in the place of the phase row.
// A block without a phase row comes back unchanged.
QStringList phase_block_to_classic(const QStringList& block)
{
    const auto phase_row = first_phase_row(block);
    if (!phase_row)
        return block;
    std::optional<int> optional_row;
    std::optional<int> contributions_row;
    for (int i = 0; i < block.size(); ++i) {
        if (!optional_row && OPTIONAL_ROW_RE.match(left_stripped(block[i])).hasMatch())
            optional_row = i;
        if (!contributions_row && is_contributions_header(block[i]))
            contributions_row = i;
    }
    QHash<QString, QString> phase = named_row(block, phase_row);
    QHash<QString, QString> optional = named_row(block, optional_row);
    // The classic layout has room for one pattern, so the values of the first contributing one are
    // carried over and those of the others are given up.
    const int kept = first_contributing_pattern(block);

    const auto rows = phase_pattern_rows(block);
    // The per-pattern values go into both maps, because a column may belong to the classic phase
    // row or to the classic optional row; each row later picks out only the names it has. A value
    // here replaces one of the same name read from the phase or optional row.
    for (int i : rows.value(kept)) {
        const auto row = named_row(block, i);
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            phase.insert(it.key(), it.value());
            optional.insert(it.key(), it.value());
        }
    }

    // The phase header itself is not dropped: its index marks where the fresh rows are inserted.
    // Indexes past the end of the block do no harm in this set, as the output loop never reaches
    // them.
    QSet<int> drop{*phase_row + 1};
    if (optional_row) {
        drop.insert(*optional_row);
        drop.insert(*optional_row + 1);
    }
    if (contributions_row) {
        drop.insert(*contributions_row);
        drop.insert(*contributions_row + 1);
    }
    // Covers the rows of each pattern and not only the kept one, since the kept values are already
    // in the maps.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        for (int i : it.value()) {
            drop.insert(i);
            drop.insert(i + 1);
        }

    QStringList fresh;
    const QStringList names = phase_row_names(CLASSIC_PHASE_ROW, text::header_words(block[*phase_row]));
    fresh.append(joined_header(names));
    fresh.append(classic_values(names, phase));
    const QString more = lookup(phase, QStringLiteral("More")).value_or(QStringLiteral("0"));
    // The classic optional row is written only for a More other than zero. The value is compared
    // as a number, so "0", "0.0" and text that is no number all mean that there is none.
    if (text::parse_number(more).value_or(0.0) != 0.0) {
        fresh.append(joined_header(CLASSIC_OPTIONAL_ROW));
        fresh.append(classic_values(CLASSIC_OPTIONAL_ROW, optional));
    }

    QStringList out;
    for (int i = 0; i < block.size(); ++i) {
        if (i == *phase_row)
            out.append(fresh);
        else if (!drop.contains(i))
            out.append(block[i]);
    }

    // One profile block, that of the kept pattern, naming pattern 1; single-crystal blocks
    // stay as they are.
    return single_pattern_parameter_blocks(out, kept, false);
}

} // namespace

// ---- Patterns ----------------------------------------------------------------------------

const QRegularExpression NPATT_LINE_RE = ci(QStringLiteral("\\A(NPATT\\s+)(\\d+)(\\s*)((?:[01](?:\\s+[01])*)?)(.*)\\z"));
// Groups: the keyword, the blanks after it, and the rest of the line, which wpat_line splits into
// weights.
const QRegularExpression W_PAT_LINE_RE = ci(QStringLiteral("\\A(W_PAT)(\\s+)(.*)\\z"));
// Matches a pattern reference in either form, "for Pattern#  1" or "-> Patt#: 1". Group 2 must
// stay the bare digits: with_number, _block_key and the block searches all rely on it.
const QRegularExpression PATTERN_REF_SUB_RE =
    ci(QStringLiteral("((?:for\\s+Pattern\\s*#?|->\\s*Patt\\s*#?)\\s*:?\\s*)(\\d+)"));
// Accepts an arrow with several dashes or none before ">". Group 2 is the phase number that
// _rephased replaces.
const QRegularExpression PHASE_REF_SUB_RE = ci(QStringLiteral("(-*>\\s*Phase\\s*#?\\s*)(\\d+)"));
// Recognises the phase row in both layouts by its first two names; which layout it is must be told
// from the other columns.
const QRegularExpression PHASE_ROW_RE = ci(QStringLiteral("\\A!\\s*Nat\\s+Dis\\b"));
const QRegularExpression OPTIONAL_ROW_RE = ci(QStringLiteral("\\A!\\s*Jvi\\s+Jdi\\b"));

QList<int> Block::extent() const
{
    QList<int> out;
    for (int i = first; i <= last; ++i)
        out.append(i);
    return out;
}

bool is_multi_pattern_layout(const QStringList& lines)
{
    return patterns::declared_pattern_count(lines).has_value();
}

// Empty when the file has no weights line, which set_weights takes as nothing to write.
QStringList weights(const QStringList& lines)
{
    const auto w = wpat_line(lines);
    return w ? w->weights : QStringList{};
}

// Scales the values so that they add up to 1: "2", "1", "1" become 0.5, 0.25 and 0.25, before
// rounding to WEIGHT_DECIMALS. Text that is no number counts as 0. The line gets as many weights
// as there are values, whatever it held before. Without a weights line or without values the lines
// come back unchanged.
QStringList set_weights(const QStringList& lines, const QStringList& values)
{
    auto w = wpat_line(lines);
    if (!w || values.isEmpty())
        return lines;
    QList<double> numbers;
    double total = 0.0;
    for (const auto& v : values) {
        numbers.append(text::parse_number(v).value_or(0.0));
        total += numbers.last();
    }
    // Prevents a division by zero: a sum of zero or less gives equal weights, so "0", "0" become
    // 0.5 each.
    if (total <= 0.0) {
        for (auto& v : numbers)
            v = 1.0;
        total = double(numbers.size());
    }
    w->weights.clear();
    for (double v : numbers)
        w->weights.append(QString::asprintf("%.*f", WEIGHT_DECIMALS, v / total));
    QStringList out = lines;
    out[w->index] = w->rebuilt();
    return out;
}

QStringList set_weights(const QStringList& lines, const QList<double>& values)
{
    QStringList texts;
    // Seventeen significant digits are enough for a double to survive the trip through text, so
    // the other overload works with the same numbers.
    for (double v : values)
        texts.append(QString::number(v, 'g', 17));
    return set_weights(lines, texts);
}

// Reads the weights and writes them back through set_weights, which does the scaling.
QStringList _renormalise_weights(const QStringList& lines)
{
    return set_weights(lines, weights(lines));
}

// True for a header whose first word is one of PER_PATTERN_ROW_STARTS. The cheap look at the first
// word comes first; only lines that pass are split into words and checked in full.
bool is_per_pattern_header(const QString& line)
{
    if (!trimmed(line).startsWith(QLatin1Char('!')))
        return false;
    // The first word alone rules most comment lines out without splitting them.
    QStringView rest = left_stripped(line);
    while (!rest.isEmpty() && rest[0] == QLatin1Char('!'))
        rest = rest.mid(1);
    const QStringView first = text::token_at(rest, 0);
    bool starts = false;
    for (const QString& start : PER_PATTERN_ROW_STARTS)
        starts = starts || first.compare(start, Qt::CaseInsensitive) == 0;
    if (!starts)
        return false;
    const QStringList words = text::header_words(line);
    if (words.isEmpty() || !PER_PATTERN_ROW_STARTS.contains(words.first().toLower()))
        return false;
    // A header that also carries an Nph column is refused, even though its first word qualifies;
    // _job_of makes the same exception.
    for (const auto& w : words)
        if (w.compare(QLatin1String("nph"), Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

// One entry for each header that has a values row for this pattern. `pattern_number` counts from
// 1, so pattern 2 reads the second values row. The result is empty for the classic layout.
QList<PerPatternRow> pattern_rows(const QStringList& lines, int pattern_number)
{
    QList<PerPatternRow> out;
    if (!is_multi_pattern_layout(lines) || pattern_number < 1)
        return out;
    for (int i = 0; i < lines.size(); ++i) {
        if (!is_per_pattern_header(lines[i]))
            continue;
        const QList<int> rows = values_rows(lines, i);
        // A header with fewer values rows than patterns asked for is passed over without an entry.
        if (!rows.isEmpty() && pattern_number <= rows.size()) {
            const QStringList names = text::header_words(lines[i]);
            out.append(PerPatternRow{i, names, named_values(names, lines[rows[pattern_number - 1]]), rows});
        }
        // Continues after the last values row, so lines already assigned to this header are not
        // examined again.
        if (!rows.isEmpty())
            i = rows.last();
    }
    return out;
}

namespace {

// The header region's blocks above `end`, the first phase header.
QList<Block> header_region_blocks_before(const QStringList& lines, int end)
{
    // A block opens at a "!" line that names a pattern and runs to the line before the next "!"
    // line or before `end`. A values row ending in "!-> Patt#: 1" opens none, because its first
    // character is not "!". The blocks come out in file order.
    QList<Block> out;
    for (int i = 0; i < end; ++i) {
        if (!starts_with_bang(lines[i]))
            continue;
        const auto m = PATTERN_REF_SUB_RE.match(lines[i]);
        if (!m.hasMatch())
            continue;
        int last = i;
        while (last + 1 < end && !starts_with_bang(lines[last + 1]))
            ++last;
        out.append(Block{text::parse_int(m.capturedView(2)).value_or(0), i, last, _block_key(lines[i]), std::nullopt});
    }
    return out;
}

} // namespace

QList<Block> header_region_blocks(const QStringList& lines)
{
    return header_region_blocks_before(lines, first_phase_header(lines));
}

// Phases are numbered from 1 in file order; without `phase_number` all are searched. Unlike in the
// header region, a block here extends only over numeric lines, so a line of text ends it.
QList<Block> phase_pattern_blocks(const QStringList& lines, std::optional<int> phase_number)
{
    QList<Block> out;
    const auto phases = structure::phase_sections(lines);
    for (int p = 0; p < phases.size(); ++p) {
        if (phase_number && *phase_number != p + 1)
            continue;
        const auto& section = phases[p];
        for (int i = section.header_line; i <= section.last_line; ++i) {
            const QStringView s = left_stripped(lines[i]);
            if (!s.startsWith(QLatin1Char('!')))
                continue;
            const auto m = PATTERN_REF_SUB_RE.match(s);
            // These headers can name a pattern too, but they introduce the phase itself or a
            // parameter block that is found by its own search, so they are not listed as
            // per-pattern rows.
            if (!m.hasMatch() || structure::PHASE_NAME_RE.match(s).hasMatch()
                || structure::PROFILE_HEADER_RE.match(s).hasMatch()
                || structure::SINGLE_CRYSTAL_HEADER_RE.match(s).hasMatch())
                continue;
            int last = i;
            while (last + 1 <= section.last_line && !starts_with_bang(lines[last + 1])
                   && codes::is_numeric_line(lines[last + 1]))
                ++last;
            out.append(Block{text::parse_int(m.capturedView(2)).value_or(0), i, last, _block_key(lines[i]), p + 1});
        }
    }
    return out;
}

// A pattern can have several blocks in one phase, the "Irf" row and the "Pr1" row for example, so
// the number alone is not enough: the header must also start with "Irf" once "!" and blanks are
// skipped.
std::optional<Block> phase_pattern_irf_block(const QStringList& lines, int phase_number, int pattern)
{
    for (const auto& b : phase_pattern_blocks(lines, phase_number)) {
        if (b.number != pattern)
            continue;
        QStringView s = lines[b.first];
        while (!s.isEmpty() && (s[0] == QLatin1Char('!') || s[0].isSpace()))
            s = s.mid(1);
        if (s.startsWith(QLatin1String("irf"), Qt::CaseInsensitive))
            return b;
    }
    return std::nullopt;
}

namespace {

// (values line, column) of a named column of the phase's "!Irf Npr ..." row.
std::optional<std::pair<int, int>> irf_row_column(const QStringList& lines, int phase_number, int pattern,
                                                  const QString& name)
{
    // The position of a name in the header is also the position of its token in the values line
    // below. A block without a values line, or a header without the name in exactly this spelling,
    // gives nothing.
    const auto block = phase_pattern_irf_block(lines, phase_number, pattern);
    if (!block || block->last <= block->first)
        return std::nullopt;
    const int column = int(text::header_words(lines[block->first]).indexOf(name));
    if (column < 0)
        return std::nullopt;
    return std::pair{block->first + 1, column};
}

// Nothing is returned when the row or column is absent or when the token is not an integer.
std::optional<int> read_irf_row(const QStringList& lines, int phase_number, int pattern, const QString& name)
{
    const auto at = irf_row_column(lines, phase_number, pattern, name);
    if (!at)
        return std::nullopt;
    return text::parse_int(text::token_at(lines[at->first], at->second));
}

// Replaces just the one token on the values line. Without such a row or column the lines come back
// unchanged, so a caller that must know whether the value was written has to check for the row
// first.
QStringList write_irf_row(const QStringList& lines, int phase_number, int pattern, const QString& name, int value)
{
    const auto at = irf_row_column(lines, phase_number, pattern, name);
    if (!at)
        return lines;
    QStringList out = lines;
    out[at->first] = operations::replace_token_in_place(lines[at->first], at->second, QString::number(value));
    return out;
}

} // namespace

std::optional<int> phase_pattern_npr(const QStringList& lines, int phase_number, int pattern)
{
    return read_irf_row(lines, phase_number, pattern, QStringLiteral("Npr"));
}

std::optional<int> phase_pattern_irf(const QStringList& lines, int phase_number, int pattern)
{
    return read_irf_row(lines, phase_number, pattern, QStringLiteral("Irf"));
}

QStringList write_phase_pattern_npr(const QStringList& lines, int phase_number, int pattern, int value)
{
    return write_irf_row(lines, phase_number, pattern, QStringLiteral("Npr"), value);
}

QStringList write_phase_pattern_irf(const QStringList& lines, int phase_number, int pattern, int value)
{
    return write_irf_row(lines, phase_number, pattern, QStringLiteral("Irf"), value);
}

QList<std::pair<int, int>> pattern_global_regions(const QStringList& lines, int pattern)
{
    // The phases are found once: their search is the costly part of a large file.
    return pattern_global_regions(lines, pattern, first_phase_header(lines));
}

// A region runs from a block's header up to, but not including, the header of the next block of
// whichever pattern. With blocks at 20 (pattern 1), 30 (pattern 2) and 40 (pattern 1) and `end` =
// 60, pattern 1 has 20 to 30 and 40 to 60. `end` must be the first phase header, or the line count
// without a phase.
QList<std::pair<int, int>> pattern_global_regions(const QStringList& lines, int pattern, int end)
{
    QList<Block> blocks = header_region_blocks_before(lines, end);
    // The end of a region is the start of the following list entry, so the list has to ascend by
    // line.
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.first < b.first; });
    QList<std::pair<int, int>> out;
    for (int k = 0; k < blocks.size(); ++k)
        if (blocks[k].number == pattern)
            out.append({blocks[k].first, k + 1 < blocks.size() ? blocks[k + 1].first : end});
    return out;
}

// Gives the same regions as pattern_global_regions, grouped by pattern, from a single search of
// the header region; cheaper when several patterns are wanted.
QHash<int, QList<std::pair<int, int>>> all_pattern_global_regions(const QStringList& lines, int end)
{
    QList<Block> blocks = header_region_blocks_before(lines, end);
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.first < b.first; });
    QHash<int, QList<std::pair<int, int>>> out;
    for (int k = 0; k < blocks.size(); ++k)
        out[blocks[k].number].append({blocks[k].first, k + 1 < blocks.size() ? blocks[k + 1].first : end});
    return out;
}

// Finds the first header that starts with Job and has no Nph column, and reads the first token of
// the pattern's values row, since Job is the first column. The token is returned as text.
std::optional<QString> _job_of(const QStringList& lines, int pattern_number)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (!trimmed(lines[i]).startsWith(QLatin1Char('!')))
            continue;
        const QStringList words = text::header_words(lines[i]);
        if (words.isEmpty() || words.first().toLower() != QLatin1String("job"))
            continue;
        bool has_nph = false;
        for (const auto& w : words)
            has_nph = has_nph || w.compare(QLatin1String("nph"), Qt::CaseInsensitive) == 0;
        if (has_nph)
            continue;
        const QList<int> rows = values_rows(lines, i);
        // The first suitable header decides: a pattern number outside its rows gives nothing, and
        // no later header is tried.
        if (pattern_number < 1 || pattern_number > rows.size())
            return std::nullopt;
        return text::token_at(text::before_comment(lines[rows[pattern_number - 1]]), 0).toString();
    }
    return std::nullopt;
}

// A number outside the patterns found gives false.
bool _is_single_crystal(const QStringList& lines, int pattern_number)
{
    const auto found = patterns::find_patterns(lines);
    return pattern_number >= 1 && pattern_number <= found.size()
        && found[pattern_number - 1].instrument_type == QLatin1String("SingleCrystal");
}

// Replaces the pattern numbers in a header by "#", so headers that differ only in the pattern
// compare equal: "!Irf Npr Jtyp  for Pattern#  1" and the same line for pattern 12 both give "!Irf
// Npr Jtyp  for Pattern#  #". Blanks inside the line are kept and so still count in a comparison.
QString _block_key(const QString& header)
{
    QString out;
    const QString s = left_stripped(header).toString();
    qsizetype done = 0;
    auto it = PATTERN_REF_SUB_RE.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(s).mid(done, m.capturedStart(2) - done);
        out += QLatin1Char('#');
        done = m.capturedEnd(2);
    }
    out += QStringView(s).mid(done);
    return out.trimmed();
}

QString _renumbered(const QString& line, int number)
{
    return with_number(line, PATTERN_REF_SUB_RE, number);
}

QString _rephased(const QString& line, int phase)
{
    return with_number(line, PHASE_REF_SUB_RE, phase);
}

std::optional<SplitPhase> find_split_phase(const QStringList& lines, std::optional<int> phase_number)
{
    const auto sections = structure::find_sections(lines);
    int ordinal = 0;
    for (int k = 0; k < sections.size(); ++k) {
        if (sections[k].kind != QLatin1String("phase"))
            continue;
        // Counted before the filter below, so the ordinal is right also when only one phase is
        // asked for.
        ++ordinal;
        if (phase_number && *phase_number != ordinal)
            continue;
        // A phase ends at its end line, at the next phase or at the end of the file; a block
        // of another kind starting right after it has cut it short.
        if (k + 1 < sections.size() && sections[k + 1].kind != QLatin1String("phase")
            && sections[k + 1].header_line == sections[k].last_line + 1)
            return SplitPhase{ordinal, trimmed(lines[sections[k + 1].header_line]).toString()};
    }
    return std::nullopt;
}

// The source's code map is made once and serves all later calls. New numbers are drawn with the
// target in view, as `fresh_` is built from it.
CopiedCodes::CopiedCodes(const QStringList& source, const QStringList& target)
    : source_(source), map_(codes::build_code_map(source)), fresh_(target)
{
}

// Remembers the new number given to each source number. Codes that shared a parameter in the
// source therefore share one in the copy too, also across several calls to lines() and code() on
// the same object; a new object would start over and break such links.
int CopiedCodes::number_for(int source_number)
{
    if (const auto it = numbers_.constFind(source_number); it != numbers_.cend())
        return *it;
    const int number = fresh_.next();
    numbers_.insert(source_number, number);
    return number;
}

// Copies the inclusive range, cut off at the end of the source, with each refined code moved to
// its new number and its multiplier kept. A code without a parameter number or multiplier is
// copied as it stands.
QStringList CopiedCodes::lines(int first, int last)
{
    QStringList out;
    for (int i = first; i <= last && i < source_.size(); ++i) {
        QString line = source_[i];
        QList<int> positions = map_.code_positions(i).values();
        // Sorting makes new numbers be handed out from left to right, whatever order the positions
        // come in.
        std::sort(positions.begin(), positions.end());
        for (int t : positions) {
            const QString token = text::token_at(line, t).toString();
            const auto number = codes::parameter_number(token);
            const auto mult = codes::multiplier(token);
            if (!number || !mult)
                continue;
            line = operations::replace_token_in_place(line, t, codes::format_codeword(token, number_for(*number), *mult));
        }
        out.append(line);
    }
    return out;
}

// The numeric counterpart of lines(). A code is ten times the parameter number plus the
// multiplier, with the sign in front: if parameter 2 is given number 7, then 21.5 becomes 71.5 and
// -21.5 becomes -71.5. A magnitude below 10 carries no number and is returned unchanged, as is an
// absent code.
std::optional<double> CopiedCodes::code(std::optional<double> code)
{
    if (!code || std::abs(*code) < 10.0)
        return code;
    const double magnitude = std::abs(*code);
    const int number = int(magnitude / 10.0);
    const double value = 10.0 * number_for(number) + (magnitude - 10.0 * number);
    return *code < 0 ? -value : value;
}

// ---- Conversion ---------------------------------------------------------------------------

QStringList phase_row_names(const QStringList& template_names, const QStringList& source_names)
{
    // Only the name at index THIRD_COLUMN comes from the source, and only if both rows reach that
    // far. Keeping the source's spelling lets the value be found by name afterwards.
    QStringList out = template_names;
    if (source_names.size() > THIRD_COLUMN && out.size() > THIRD_COLUMN)
        out[THIRD_COLUMN] = source_names[THIRD_COLUMN];
    return out;
}

// Converts only rows inside a section recognised as a phase; a block in which no phase is
// recognised comes back unchanged, which is why adapt_phase_block frames some blocks first.
QStringList _convert_phases(const QStringList& lines, const QString& job)
{
    QList<int> rows;
    for (const auto& section : structure::phase_sections(lines)) {
        for (int i = section.header_line; i <= section.last_line; ++i) {
            if (!PHASE_ROW_RE.match(left_stripped(lines[i])).hasMatch())
                continue;
            bool classic = false;
            // An Npr column on the phase row marks the classic layout; in the other layout it
            // stands on a per-pattern row, so phases already converted are left alone.
            for (const auto& w : text::header_words(lines[i]))
                classic = classic || w.toLower() == QLatin1String("npr");
            if (classic)
                rows.append(i);
            // Only the first phase row of a section is considered, whether or not it turned out to
            // be classic.
            break;
        }
    }
    if (rows.isEmpty())
        return lines;
    // Each phase's rows are rewritten from the input alone, so the new file is put together
    // in one pass.
    QStringList out;
    // Room for the growth: a phase without an optional row goes from two lines to eight.
    out.reserve(lines.size() + 8 * rows.size());
    int next = 0;
    for (int r : rows) {
        const ConvertedPhase c = convert_phase_row(lines, r, job);
        // Copies the untouched lines up to this phase row. `next` is the first input line not yet
        // dealt with, which relies on the rows ascending.
        for (; next < c.first; ++next)
            out.append(lines[next]);
        out.append(c.lines);
        next = c.first + c.count;
    }
    for (; next < lines.size(); ++next)
        out.append(lines[next]);
    return out;
}

// Replaces the two main header rows by the multi-pattern header for one pattern, then splits the
// range row, then converts the phases. All checks come before the first edit, so an unsupported
// file raises UnsupportedLayout without a partial result. A file already in the multi-pattern
// layout is returned as it is.
QStringList to_multi_pattern(const QStringList& lines)
{
    if (is_multi_pattern_layout(lines))
        return lines;
    const auto main = find_row(lines, OLD_ROW_1);
    if (!main)
        throw UnsupportedLayout(QStringLiteral("this file's main header row isn't the one this converter knows how "
                                               "to split (expected: %1)").arg(OLD_ROW_1.join(QLatin1Char(' '))));
    const auto second = find_row(lines, OLD_ROW_2);
    if (!second)
        throw UnsupportedLayout(QStringLiteral("this file's second header row isn't the one this converter knows how "
                                               "to split (expected: %1)").arg(OLD_ROW_2.join(QLatin1Char(' '))));
    // The edit below replaces one range that starts at the main row and ends at the second, so the
    // main row has to come first.
    if (second->header < main->header)
        throw UnsupportedLayout(QStringLiteral("this file's second header row stands above its main header row; the "
                                               "converter expects the main row first"));
    // Converting a split phase would cover only the part before the intruding block, so the file
    // is refused instead.
    if (const auto split = find_split_phase(lines))
        throw UnsupportedLayout(QStringLiteral("phase %1 is split in two by the block \"%2\" inside it, so the "
                                               "converter cannot tell which lines after that block belong to the phase")
                                    .arg(split->phase)
                                    .arg(split->block));

    QStringList pattern1 = NEW_PATTERN_1.mid(0, NEW_PATTERN_1.size() - 2);
    QHash<QString, QString> per_pattern = main->values;
    // These columns of the new pattern row are set to 0 before the row is written.
    per_pattern.insert(QStringLiteral("Anm"), QStringLiteral("0"));
    per_pattern.insert(QStringLiteral("Int"), QStringLiteral("0"));
    const QStringList header{
        QStringLiteral("NPATT      1       1 <- Flags for patterns (1:refined, 0: excluded)"),
        QStringLiteral("W_PAT   1.000"),
        joined_header(NEW_FILE_1),
        row4(main->values, NEW_FILE_1),
        joined_header(NEW_PATTERN_1),
        row4(per_pattern, NEW_PATTERN_1) + QStringLiteral("  !-> Patt#: 1"),
        QStringLiteral("!"),
        QStringLiteral("!File names of data(patterns) files"),
        data_file_name(lines),
        QStringLiteral("!"),
        joined_header(NEW_FILE_2),
        row4(second->values, NEW_FILE_2),
        joined_header(NEW_PATTERN_2),
        row4(second->values, NEW_PATTERN_2) + QStringLiteral("  !-> Patt#: 1"),
    };
    // Everything from the main header through the second row's values is replaced, including lines
    // between the two rows. With the headers at 3 and 5 that is four lines, 3 to 6.
    QStringList out = text::apply_edits(lines, {{main->header, second->header + 2 - main->header, header}});
    // Searches the edited lines afresh by column names, so the shift caused by the new header does
    // not matter.
    out = split_range_row(out);
    return _convert_phases(out, main->values.value(QStringLiteral("Job"), QStringLiteral("0")));
}

// ---- Adapting a phase block ---------------------------------------------------------------

bool phase_block_is_multi_pattern(const QStringList& block)
{
    // Tells the layout from the phase row: with Pr1 or Irf on it the block is classic, because the
    // multi-pattern layout has these on rows of their own. A block without a phase row counts as
    // classic.
    const auto row = first_phase_row(block);
    if (!row)
        return false;
    for (const auto& w : text::header_words(block[*row])) {
        const QString lower = w.toLower();
        if (lower == QLatin1String("pr1") || lower == QLatin1String("irf"))
            return false;
    }
    return true;
}

// Compares the layouts of block and target. Two classic ones, or a multi-pattern block staying in
// its own file, need no change. A multi-pattern block for another such file is cut down to one
// pattern's set. Otherwise the block is converted, and one that arrives in a multi-pattern file
// has its contributions row adjusted to the number of patterns there.
QStringList adapt_phase_block(const QStringList& block, const QStringList& target_lines, const QString& job,
                              bool same_file)
{
    const bool target_multi = is_multi_pattern_layout(target_lines);
    const bool block_multi = phase_block_is_multi_pattern(block);
    if (block_multi == target_multi) {
        if (!block_multi || same_file)
            return block;
        // keep_first_set has to run first, since it reads the old flags that reset_contributions
        // overwrites.
        return reset_contributions(keep_first_set(block), target_lines);
    }
    if (block_multi)
        return phase_block_to_classic(block);
    if (opens_with_lone_banner(block)) {
        // The banner is doubled so that the section search sees a phase. The conversion copies the
        // lines above the phase row unchanged, so the extra banner is still the first line
        // afterwards and can be taken off again.
        QStringList framed = block;
        framed.prepend(block.first());
        QStringList converted = _convert_phases(framed, job);
        converted.removeFirst();
        return reset_contributions(converted, target_lines);
    }
    // The conversion writes a contributions row for a single pattern; the reset widens it to the
    // target's count.
    return reset_contributions(_convert_phases(block, job), target_lines);
}

} // namespace edit_orvel::core::multipattern
