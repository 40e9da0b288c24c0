// A pattern's instrumental rows in the control file, read and written by column name.
#include "core/instrument_qcf.h"

#include "core/background.h"
#include "core/codes.h"
#include "core/instruments.h"
#include "core/irf.h"
#include "core/multipattern.h"
#include "core/operations.h"
#include "core/patterns.h"
#include "core/single_crystal.h"
#include "core/structure.h"
#include "core/text.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace edit_orvel::core::instrument_qcf {

using instrument_parameters::Field;
using instrument_parameters::Group;
using operations::replace_token_in_place;

// Both ends are anchored and case counts, so a header with a word missing, added or moved is no
// job header. In a single-pattern file job_header_row then gives -1, declared_res gives nothing
// and apply_irf refuses the layout.
const QRegularExpression JOB_HEADER_RE(QStringLiteral(
    "\\A!\\s*Job\\s+Npr\\s+Nph\\s+Nba\\s+Nex\\s+Nsc\\s+Nor\\s+Dum\\s+Iwg\\s+Ilo\\s+Ias\\s+Res\\s+Ste\\s+Nre"
    "\\s+Cry\\s+Uni\\s+Cor\\s+Opt\\s+Aut\\s*\\z"));
// Npr is not demanded by this pattern, so a reader still has to look up its column among the
// header's words and cope with finding none.
const QRegularExpression PHASE_NPR_HEADER_RE =
    text::line_pattern(QStringLiteral("!\\s*Nat\\b.*\\bJbt\\b"));
// The end is left open, so text after the pattern number is accepted. The captured digits become
// the pair's pattern number in set_resolution_multi. That function filters lines with
// may_be_resolution_header first, so whatever is accepted here must pass there too.
const QRegularExpression RESOLUTION_FILE_HEADER_RE(
    QStringLiteral("\\A!\\s*Resolution\\s+file\\s+for\\s+Pattern#\\s*(\\d+)"),
    QRegularExpression::CaseInsensitiveOption);

namespace {

// "!" in the first column, optional blanks, the first word, and later the second word; a
// word is the exact text not followed by a letter, digit or underscore.
QRegularExpression rule(const QString& first, const QString& later = QString())
{
    // The group around the word keeps an alternation such as "Sig-2|Sigma-2" bound to both the
    // leading "!" and the look-ahead. The look-ahead is what stops the rule for "Zero" from taking
    // a "Zerot" header.
    QString p = QStringLiteral("\\A!\\s*(?:") + first + QStringLiteral(")(?![A-Za-z0-9_])");
    // Only the end of the second word is bounded; it may stand anywhere after the first, with
    // other columns in between.
    if (!later.isEmpty())
        p += QStringLiteral(".*(?:") + later + QStringLiteral(")(?![A-Za-z0-9_])");
    QRegularExpression re(p);
    re.optimize();
    return re;
}

struct HeaderRules {
    QHash<QString, QRegularExpression> by_key;   // "KIND\x1fGroup label" -> rule
};

// The separator character keeps kind and label apart inside one string. The reader and the table
// builder must both go through this function, or their keys will not meet.
QString rule_key(const QString& kind, const QString& label)
{
    return kind + QChar(0x1f) + label;
}

const HeaderRules& rules()
{
    // Built on the first call and constant from then on, so references and pointers into the
    // table, such as the one header_rule returns, stay valid while the program runs.
    static const HeaderRules table = [] {
        HeaderRules t;
        auto add = [&t](const char* kind, const char* label, const QRegularExpression& re) {
            t.by_key.insert(rule_key(QString::fromLatin1(kind), QString::fromUtf8(label)), re);
        };
        // The kind key and label must equal ProfileKind::key and Group::label to the letter. A
        // label changed in one place alone raises no error: group_rows finds no rule and the
        // group's fields silently drop out of reading and writing.
        add("CW7", "Wavelength & geometry", rule(QStringLiteral("Lambda1"), QStringLiteral("Cthm")));
        add("CW7", "Range", rule(QStringLiteral("NCY"), QStringLiteral("Thmin")));
        add("CW7", "Zero-shift", rule(QStringLiteral("Zero"), QStringLiteral("SyCos")));
        add("CW7", "Peak shape", rule(QStringLiteral("Scale"), QStringLiteral("Shape1")));
        // Here the whole run of six words has to stand together in this order, with blanks or tabs
        // between them, instead of two words with a gap.
        add("CW7", "Half-width", rule(QStringLiteral("U[ \\t]+V[ \\t]+W[ \\t]+X[ \\t]+Y[ \\t]+GauSiz")));
        add("CW7", "Asymmetry", rule(QStringLiteral("Pref1"), QStringLiteral("Asy1")));
        const QRegularExpression background = rule(QStringLiteral("Bkpos"), QStringLiteral("Iabscor"));
        const QRegularExpression range = rule(QStringLiteral("NCY"), QStringLiteral("TOF-min"));
        const QRegularExpression zero = rule(QStringLiteral("Zero"), QStringLiteral("Dtt1"));
        const QRegularExpression gaussian = rule(QStringLiteral("Sig-2|Sigma-2"), QStringLiteral("Sig-0|Sigma-0"));
        const QRegularExpression lorentzian = rule(QStringLiteral("Gam-2|Gamma-2"), QStringLiteral("Gam-0|Gamma-0"));
        const QRegularExpression decay = rule(QStringLiteral("Pref1"), QStringLiteral("alph0"));
        // These four rows look alike in the three time-of-flight kinds, so one compiled rule is
        // entered under three keys.
        for (const char* kind : {"TOF9", "TOF13", "TOF10"}) {
            add(kind, "Background/geometry", background);
            add(kind, "Range", range);
            add(kind, "Gaussian width", gaussian);
            add(kind, "Lorentzian width", lorentzian);
        }
        for (const char* kind : {"TOF9", "TOF13"}) {
            add(kind, "Zero-shift & TOF-vs-d", zero);
            add(kind, "Rise/decay constants", decay);
        }
        // TOF10 uses the same header rules as TOF9 and TOF13 for these rows, but its group labels
        // carry "(epithermal)", so they need entries of their own.
        add("TOF10", "Zero-shift & TOF-vs-d (epithermal)", zero);
        add("TOF10", "Rise/decay constants (epithermal)", decay);
        add("TOF10", "Thermal/epithermal cross-over", rule(QStringLiteral("Zerot"), QStringLiteral("Dtt1t")));
        add("TOF10", "Rise/decay constants (thermal)", rule(QStringLiteral("alph0t"), QStringLiteral("beta1t")));
        return t;
    }();
    return table;
}

// The test of the first character spares the regular expression on the many lines that are no
// header, since whole regions are scanned line by line for each group.
bool satisfies(const QRegularExpression& re, const QString& line)
{
    return line.startsWith(QLatin1Char('!')) && re.match(line).hasMatch();
}

// Where one group's rows stand in one region.
struct GroupRow {
    int header = 0;
    int values = 0;       // header + 1, always inside the file
    QStringList names;    // the header's words, leading "!" removed
};

using Region = std::pair<int, int>;   // [first, end)

// The search regions of one pattern's global groups.
QList<Region> global_regions(const QStringList& lines, int pattern)
{
    // A file that is not multi-pattern has a single region, the whole file, whatever pattern
    // number is asked for.
    if (multipattern::is_multi_pattern_layout(lines))
        return multipattern::pattern_global_regions(lines, pattern);
    return {{0, int(lines.size())}};
}

// The pattern's profile blocks in document order.
QList<structure::ProfileSection> pattern_blocks(const QStringList& lines, int pattern)
{
    // The index in this list is what the functions here take as "phase": a 0-based position among
    // the pattern's own blocks, not the phase's number. If phases 1 and 3 contribute to the
    // pattern, position 1 is phase 3; block_position_of_phase does the translation.
    QList<structure::ProfileSection> out;
    for (const auto& b : structure::find_profile_sections(lines))
        if (b.pattern == pattern)
            out.append(b);
    return out;
}

// Gives the first matching header in the region, with the region clamped to the file. Later
// headers of the same form in that region are not looked at.
std::optional<GroupRow> find_in(const QStringList& lines, const QRegularExpression& re, Region region)
{
    const int end = std::min(region.second, int(lines.size()));
    for (int i = std::max(0, region.first); i < end; ++i) {
        if (!satisfies(re, lines[i]))
            continue;
        // A header on the very last line has no values row, and nothing is left to search after
        // it.
        if (i + 1 >= lines.size())
            return std::nullopt;
        // With the "!" taken off, a word's index in names equals the index of its token in the
        // values row. All column lookups rest on that match.
        return GroupRow{i, i + 1, text::header_words(lines[i])};
    }
    return std::nullopt;
}

// Everything a call looks at once: the regions and blocks of one pattern.
struct Places {
    QList<Region> globals;
    QList<structure::ProfileSection> blocks;
};

// Takes phases already found, so a caller that holds them does not pay for another search. In a
// multi-pattern file the global regions are asked for up to the first phase's header, or up to the
// end of the file when there is no phase.
Places places_of(const QStringList& lines, int pattern, const QList<structure::Section>& phases)
{
    Places places;
    if (multipattern::is_multi_pattern_layout(lines))
        places.globals = multipattern::pattern_global_regions(
            lines, pattern, phases.isEmpty() ? int(lines.size()) : phases.first().header_line);
    else
        places.globals = {{0, int(lines.size())}};
    for (const auto& b : structure::find_profile_sections(lines, phases))
        if (b.pattern == pattern)
            places.blocks.append(b);
    return places;
}

Places places_of(const QStringList& lines, int pattern)
{
    // The phases are looked for once and shared by both searches.
    return places_of(lines, pattern, structure::phase_sections(lines));
}

// Every row of one group: one per region that holds it (global), or the phase's block.
QList<GroupRow> group_rows(const QStringList& lines, const ProfileKind& kind, const Group& group,
                           const Places& places, std::optional<int> phase)
{
    // An empty answer covers three cases alike: no rule for the label, no matching header in the
    // places searched, or a phase position out of range.
    QList<GroupRow> out;
    const auto it = rules().by_key.constFind(rule_key(kind.key, group.label));
    if (it == rules().by_key.cend())
        return out;
    // Global rows ignore the phase argument. Each region gives at most one row, so a pattern with
    // several regions can yield several rows for one group.
    if (group.scope == instrument_parameters::GLOBAL) {
        for (const Region& r : places.globals)
            if (const auto row = find_in(lines, *it, r))
                out.append(*row);
        return out;
    }
    QList<structure::ProfileSection> blocks;
    // A given position picks one block, and a negative or too large one picks none. No position at
    // all means every block of the pattern, which is how apply_irf reaches all phases.
    if (phase) {
        if (*phase >= 0 && *phase < places.blocks.size())
            blocks.append(places.blocks[*phase]);
    } else {
        blocks = places.blocks;
    }
    // last_line belongs to the block while a Region stops before its end, hence the + 1; without
    // it a header on the block's last line would be missed.
    for (const auto& b : blocks)
        if (const auto row = find_in(lines, *it, {b.header_line, b.last_line + 1}))
            out.append(*row);
    return out;
}

// A field's column among a header's words: (position, whether the column is "Name/Code").
std::optional<std::pair<int, bool>> column_of(const Field& field, const QStringList& names)
{
    // The field's own name is tried before its fallbacks, and all plain spellings before any
    // "/Code" spelling. For a field "Zero", the header word "Zero" at position 0 gives (0, false),
    // while "Zero/Code" at position 0 gives (0, true).
    QStringList candidates{field.name};
    candidates += field.header_name;
    for (const QString& c : candidates) {
        const qsizetype at = names.indexOf(c);
        if (at >= 0)
            return std::pair{int(at), false};
    }
    for (const QString& c : candidates) {
        const qsizetype at = names.indexOf(c + QStringLiteral("/Code"));
        if (at >= 0)
            return std::pair{int(at), true};
    }
    return std::nullopt;
}

// Guards token(), which indexes the line without a check of its own. A row of 3 tokens holds
// indexes 0 to 2, so index 3 is refused.
bool token_exists(const QStringList& lines, int line, int index)
{
    return line >= 0 && line < lines.size() && text::token_count(lines[line]) > index;
}

QString token(const QStringList& lines, int line, int index)
{
    return text::token_at(lines[line], index).toString();
}

// A line outside the file is skipped without an error. This matters for code rows, whose line is
// worked out as values + 1 and may lie past the last line.
void write_token(QStringList& lines, int line, int index, const QString& value)
{
    if (line >= 0 && line < lines.size())
        lines[line] = replace_token_in_place(lines[line], index, value);
}

// The code slot of a global field on its row: (line, token index), or nothing.
std::optional<std::pair<int, int>> global_code_slot(const Field& field, const GroupRow& row)
{
    // A global field keeps its code in one of two places, and the header tells which. A field with
    // neither form has no code slot, so its code is neither read nor written.
    const auto col = column_of(field, row.names);
    if (!col)
        return std::nullopt;
    // A "Name/Code" column stacks the two: the value on the values row and the code in the same
    // column one line below.
    if (col->second)
        return std::pair{row.values + 1, col->first};
    // Otherwise the code stands beside its value under a word "Code" of its own. With the words
    // "Zero Code SyCos Code", Zero has its code at token 1 and SyCos at token 3 of the values row.
    if (col->first + 1 < row.names.size()
        && row.names[col->first + 1].compare(QLatin1String("Code"), Qt::CaseInsensitive) == 0)
        return std::pair{row.values, col->first + 1};
    return std::nullopt;
}

// Calls fn once for each field of each row found, whether or not the header has a column for that
// field, so each callback must check column_of or global_code_slot itself. The two flags choose
// the scopes to visit; phase matters to the per-phase groups alone.
template <typename Fn>
void for_each_field(const QStringList& lines, const ProfileKind& kind, const Places& places, std::optional<int> phase,
                    bool globals, bool per_phase, Fn&& fn)
{
    for (const Group& g : kind.groups) {
        const bool global = g.scope == instrument_parameters::GLOBAL;
        if ((global && !globals) || (!global && !per_phase))
            continue;
        for (const GroupRow& row : group_rows(lines, kind, g, places, phase))
            for (const Field& f : g.fields)
                fn(g, row, f);
    }
}

} // namespace

// Null when the kind has no group of that label. The pointer belongs to the shared table and must
// not be freed.
const QRegularExpression* header_rule(const QString& kind_key, const QString& group_label)
{
    const auto it = rules().by_key.constFind(rule_key(kind_key, group_label));
    return it == rules().by_key.cend() ? nullptr : &*it;
}

// Lays each value out under the header word of the same index, starting at that word's first
// character. Surplus values are dropped, and surplus header words stay without a value.
QString pad_to_header_spans(const QString& header, const QStringList& values)
{
    // The leading "!" becomes a blank instead of being removed: it must not count as a word, yet
    // the words behind it must keep their character positions.
    QString blanked = header;
    for (qsizetype i = 0; i < blanked.size() && (blanked[i] == QLatin1Char('!') || blanked[i].isSpace()); ++i)
        if (blanked[i] == QLatin1Char('!'))
            blanked[i] = QLatin1Char(' ');
    const QList<text::TokenSpan> words = text::token_spans(blanked);
    QString row;
    for (qsizetype i = 0; i < values.size() && i < words.size(); ++i) {
        qsizetype start = words[i].start;
        // A value wider than its column pushes the next one right, with at least one blank
        // between, or two tokens would merge into one. With words at 2 and 6, "12345" fills 2 to 6
        // and the next value starts at max(6, 8) = 8.
        if (i > 0)
            start = std::max(start, row.size() + 1);
        row += QString(start - row.size(), QLatin1Char(' '));
        row += values[i];
    }
    return row;
}

namespace {

// A field is left out of the result when its header has no column for it or the values row is too
// short. A missing key therefore means "not in the file" and must not be taken for zero.
FieldValues read_fields_in(const QStringList& lines, const ProfileKind& kind, const Places& places, int phase)
{
    FieldValues out;
    for_each_field(lines, kind, places, phase, true, true, [&](const Group&, const GroupRow& row, const Field& f) {
        const auto col = column_of(f, row.names);
        if (col && token_exists(lines, row.values, col->first))
            out.insert(f.name, token(lines, row.values, col->first));
    });
    return out;
}

} // namespace

// Covers the pattern's global fields and the block at this position in one result. An out-of-range
// position still returns the global fields.
FieldValues read_fields(const QStringList& lines, const ProfileKind& kind, int pattern, int phase)
{
    return read_fields_in(lines, kind, places_of(lines, pattern), phase);
}

namespace {

// One token to be written at (line, column).
struct Write {
    int line;
    int column;
    QString token;
};

// A value or code about to go into a row, as the one finite number it must be: trimmed, or
// refused naming the field. A text of two tokens would shift the rest of the row one column
// on (V read as U, a code's neighbours moved under other names), an empty one would pull the
// next value under this column, a line break would split the row in two, and "1e999" is no
// number the refinement program can read.
QString one_number(const QString& given, const QString& what, const QString& field)
{
    // The trimmed text is what gets written, but the error message quotes the text as it was
    // given. Both tests below must pass: the text has the form of a number, and it parses to a
    // value.
    const QString token = given.trimmed();
    if (!codes::is_number(token) || !text::parse_number(token))
        throw InvalidRequestError(QStringLiteral("the %1 \"%2\" given for %3 is not a single finite number")
                                      .arg(what, given, field));
    return token;
}

// Positions gathered beforehand stay right while this runs, because each write swaps one token
// inside its line and no line is added or removed.
void apply_writes(QStringList& out, const QList<Write>& writes)
{
    for (const Write& w : writes)
        write_token(out, w.line, w.column, w.token);
}

// The named tokens written in place. With `numbers_only` every value must be one finite
// number; the check runs before anything is written.
QStringList write_fields_in(const QStringList& lines, const ProfileKind& kind, const FieldValues& values,
                            int pattern, int phase, bool numbers_only)
{
    // The work is done on a copy in two passes, collecting and then applying. A refused value
    // throws during the first pass, so the caller never gets a half-written row set.
    QStringList out = lines;
    const Places places = places_of(lines, pattern);
    QList<Write> writes;
    for_each_field(lines, kind, places, phase, true, true, [&](const Group&, const GroupRow& row, const Field& f) {
        const auto it = values.constFind(f.name);
        const auto col = column_of(f, row.names);
        // Names the kind does not know, and fields whose header lacks the column, are passed over
        // without an error.
        if (it == values.cend() || !col)
            return;
        writes.append({row.values, col->first,
                       numbers_only ? one_number(*it, QStringLiteral("value"), f.name) : *it});
    });
    apply_writes(out, writes);
    return out;
}

} // namespace

// Strict form for values coming from outside: one that is not a single finite number raises
// InvalidRequestError and the caller's lines stay as they were.
QStringList write_fields(const QStringList& lines, const ProfileKind& kind, const FieldValues& values, int pattern,
                         int phase)
{
    return write_fields_in(lines, kind, values, pattern, phase, true);
}

FieldValues read_global_codes(const QStringList& lines, const ProfileKind& kind, int pattern)
{
    FieldValues out;
    const Places places = places_of(lines, pattern);
    // The 0 given as phase has no effect, since per-phase groups are switched off here.
    for_each_field(lines, kind, places, 0, true, false, [&](const Group&, const GroupRow& row, const Field& f) {
        const auto slot = global_code_slot(f, row);
        if (slot && token_exists(lines, slot->first, slot->second))
            out.insert(f.name, token(lines, slot->first, slot->second));
    });
    return out;
}

QStringList write_global_codes(const QStringList& lines, const ProfileKind& kind, const FieldValues& codes,
                               int pattern)
{
    QStringList out = lines;
    const Places places = places_of(lines, pattern);
    QList<Write> writes;
    // Goes through global_code_slot exactly as read_global_codes does, so a code is written back
    // to the place it was read from, in either header form.
    for_each_field(lines, kind, places, 0, true, false, [&](const Group&, const GroupRow& row, const Field& f) {
        const auto it = codes.constFind(f.name);
        const auto slot = global_code_slot(f, row);
        if (it != codes.cend() && slot)
            writes.append({slot->first, slot->second, one_number(*it, QStringLiteral("code"), f.name)});
    });
    apply_writes(out, writes);
    return out;
}

QStringList assign_free_codes(const QStringList& lines, const ProfileKind& kind,
                              const QList<QPair<QString, bool>>& free, int pattern)
{
    const FieldValues current = read_global_codes(lines, kind, pattern);
    // One counter, built from the file's lines, serves the whole call. A separate one per field
    // would start from the same state each time and could hand the same number to two fields,
    // tying them together.
    background::FreshNumbers fresh(lines);
    FieldValues codes;
    QSet<int> kept;
    for (const auto& [name, ticked] : free) {
        // A field that is not ticked gets a zero code whatever it held before; a field absent from
        // the list keeps its code, because write_global_codes touches the names it is given.
        if (!ticked) {
            codes.insert(name, QStringLiteral("0.00"));
            continue;
        }
        // A field already refined under a number keeps its code: renumbering it would cut
        // the links other fields have to it through that number.
        const auto number = codes::parameter_number(current.value(name));
        if (number && !codes.contains(name)) {
            codes.insert(name, current.value(name));
            continue;
        }
        codes.insert(name, codes::fresh_code(fresh.next()));
    }
    return write_global_codes(lines, kind, codes, pattern);
}

FieldValues read_codes(const QStringList& lines, const ProfileKind& kind, int pattern, int phase)
{
    FieldValues out;
    const Places places = places_of(lines, pattern);
    for_each_field(lines, kind, places, phase, false, true, [&](const Group&, const GroupRow& row, const Field& f) {
        const auto col = column_of(f, row.names);
        if (col && token_exists(lines, row.values + 1, col->first))
            out.insert(f.name, token(lines, row.values + 1, col->first));
    });
    return out;
}

QStringList write_codes(const QStringList& lines, const ProfileKind& kind, const FieldValues& codes, int pattern,
                        int phase)
{
    QStringList out = lines;
    const Places places = places_of(lines, pattern);
    QList<Write> writes;
    // Only per-phase groups are visited, so a global field named in codes is ignored here;
    // write_global_codes handles those.
    for_each_field(lines, kind, places, phase, false, true, [&](const Group&, const GroupRow& row, const Field& f) {
        const auto it = codes.constFind(f.name);
        const auto col = column_of(f, row.names);
        if (it != codes.cend() && col)
            writes.append({row.values + 1, col->first, one_number(*it, QStringLiteral("code"), f.name)});
    });
    apply_writes(out, writes);
    return out;
}

const ProfileKind* current_kind(const QStringList& lines, int pattern, int phase)
{
    return current_kind(lines, pattern, phase, structure::find_profile_sections(lines));
}

// Takes blocks found beforehand, so a caller asking about many phases searches the file once. Null
// means the position is out of range, no profile number could be read, or no kind has that number.
const ProfileKind* current_kind(const QStringList& lines, int pattern, int phase,
                                const QList<structure::ProfileSection>& profiles)
{
    QList<structure::ProfileSection> blocks;
    for (const auto& b : profiles)
        if (b.pattern == pattern)
            blocks.append(b);
    if (phase < 0 || phase >= blocks.size())
        return nullptr;
    const structure::ProfileSection& block = blocks[phase];
    std::optional<int> npr;
    // Walks up from the block to the nearest phase header above it and stops there even when its
    // Npr cannot be read. Going further would pick up the Npr of an earlier phase.
    for (int i = block.header_line; i >= 0; --i) {
        if (!text::matches_stripped(PHASE_NPR_HEADER_RE, lines[i]))
            continue;
        const qsizetype at = text::header_words(lines[i]).indexOf(QStringLiteral("Npr"));
        if (at >= 0 && i + 1 < lines.size())
            npr = text::parse_int(text::token_at(lines[i + 1], at));
        break;
    }
    // In a multi-pattern file the number may be stated for the phase and pattern pair instead of
    // on the phase's own row, so that is the second place to look.
    if (!npr && multipattern::is_multi_pattern_layout(lines))
        npr = multipattern::phase_pattern_npr(lines, block.phase, block.pattern);
    return npr ? instrument_parameters::kind_for_npr(*npr) : nullptr;
}

QHash<int, const ProfileKind*> current_kinds(const QStringList& lines, int phase,
                                             const QList<structure::ProfileSection>& profiles)
{
    // Each pattern's block at the position, then the Npr header nearest above each block,
    // found by one walk down the file rather than one walk up per pattern: a file of many
    // banks has each bank's block further below the phase's header.
    QList<structure::ProfileSection> chosen;
    QHash<int, int> seen; // pattern -> its blocks met so far
    for (const auto& b : profiles) {
        // A pattern met for the first time starts at 0. The count before the increment is the
        // block's position: for phase 1 the first block compares 0, the second compares 1 and is
        // chosen.
        int& n = seen[b.pattern];
        if (n++ == phase)
            chosen.append(b);
    }
    // The walk below moves down the file and never back, so the blocks must come in line order. In
    // another order, a header below one block could be taken for its own.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const auto& a, const auto& b) { return a.header_line < b.header_line; });
    QHash<int, const ProfileKind*> out;
    // A negative position matches no block. For an empty file the clamp below would give line -1.
    if (phase < 0 || lines.isEmpty())
        return out;
    std::optional<bool> multi; // read once, and only when a block has no Npr of its own
    int next = 0;              // the first line not yet looked at
    int header = -1;           // the last Npr header met
    for (const auto& block : chosen) {
        const int from = std::min(block.header_line, int(lines.size()) - 1);
        // next and header live outside the loop over blocks, so each line is tested at most once
        // however many patterns there are, and blocks under one phase header share it.
        for (; next <= from; ++next)
            if (text::matches_stripped(PHASE_NPR_HEADER_RE, lines[next]))
                header = next;
        std::optional<int> npr;
        if (header >= 0 && header <= from) {
            const qsizetype at = text::header_words(lines[header]).indexOf(QStringLiteral("Npr"));
            if (at >= 0 && header + 1 < lines.size())
                npr = text::parse_int(text::token_at(lines[header + 1], at));
        }
        if (!npr) {
            if (!multi)
                multi = multipattern::is_multi_pattern_layout(lines);
            if (*multi)
                npr = multipattern::phase_pattern_npr(lines, block.phase, block.pattern);
        }
        // A pattern with no block at this position gets no entry, while one whose number is
        // missing or unknown gets a null entry. Callers can tell the two apart with contains.
        out.insert(block.pattern, npr ? instrument_parameters::kind_for_npr(*npr) : nullptr);
    }
    return out;
}

// Turns a phase number into the 0-based position the other functions expect; nothing when that
// phase has no block for this pattern.
std::optional<int> block_position_of_phase(const QStringList& lines, int pattern, int phase_number)
{
    const QList<structure::ProfileSection> blocks = pattern_blocks(lines, pattern);
    for (int i = 0; i < blocks.size(); ++i)
        if (blocks[i].phase == phase_number)
            return i;
    return std::nullopt;
}

// Counts this pattern's profile blocks, which can be fewer than the phases in the file. It is also
// the upper bound of valid phase positions.
int phase_count_for(const QStringList& lines, int pattern)
{
    return int(pattern_blocks(lines, pattern).size());
}

namespace {

int job_header_row(const QStringList& lines)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1Char('!')) && JOB_HEADER_RE.match(lines[i]).hasMatch())
            return i;
    return -1;
}

} // namespace

std::optional<int> declared_res(const QStringList& lines, int pattern)
{
    if (multipattern::is_multi_pattern_layout(lines)) {
        for (const auto& row : multipattern::pattern_rows(lines, pattern)) {
            if (!row.names.contains(QStringLiteral("Res")))
                continue;
            // A row that names Res but holds no value for it does not decide, and the next row is
            // tried. A value that is there does decide, even one that is not an integer, which
            // gives nothing.
            const auto it = row.values.constFind(QStringLiteral("Res"));
            if (it != row.values.cend())
                return text::parse_int(*it);
        }
        return std::nullopt;
    }
    // In the classic layout the pattern number plays no part: the Res under the job header is the
    // answer.
    const int header = job_header_row(lines);
    if (header < 0 || header + 1 >= lines.size())
        return std::nullopt;
    const qsizetype at = text::header_words(lines[header]).indexOf(QStringLiteral("Res"));
    if (at < 0)
        return std::nullopt;
    return text::parse_int(text::token_at(lines[header + 1], at));
}

QList<std::optional<int>> declared_res_of_patterns(const QStringList& lines, int patterns)
{
    QList<std::optional<int>> out;
    if (patterns < 1)
        return out;
    if (!multipattern::is_multi_pattern_layout(lines)) {
        // The classic layout's one Res serves whatever pattern is asked for.
        const std::optional<int> res = declared_res(lines, 1);
        // Bounded by the lines: a declared count alone never sizes the answer.
        out.fill(res, std::min<qsizetype>(patterns, lines.size() + 1));
        return out;
    }
    // As pattern_rows reads them for each pattern: the per-pattern rows in file order, the
    // first that names Res and has a token there deciding; here for all patterns at once.
    QList<bool> decided;
    // The answer grows to the most patterns any Res row serves and can be shorter than patterns,
    // even empty. A caller must check the size before it indexes.
    for (int i = 0; i < lines.size(); ++i) {
        if (!multipattern::is_per_pattern_header(lines[i]))
            continue;
        const QList<int> rows = patterns::values_rows(lines, i);
        if (rows.isEmpty())
            continue;
        const qsizetype at = text::header_words(lines[i]).indexOf(QStringLiteral("Res"));
        if (at >= 0) {
            // Row p of the group belongs to pattern p + 1. With 3 rows and 2 patterns asked for, n
            // is 2 and the third row is ignored.
            const qsizetype n = std::min<qsizetype>(rows.size(), patterns);
            if (out.size() < n) {
                out.resize(n);
                decided.resize(n);
            }
            for (qsizetype p = 0; p < n; ++p) {
                if (decided[p])
                    continue;
                const QStringList toks = text::tokens(text::before_comment(lines[rows[p]]));
                if (at < toks.size()) {
                    // Marked apart from the value itself, because a token that is no integer
                    // settles the pattern with an empty answer, and a later row must not overrule
                    // it.
                    decided[p] = true;
                    out[p] = text::parse_int(toks[at]);
                }
            }
        }
        // The value rows were dealt with above, so the scan resumes on the line after the last of
        // them.
        i = rows.last();
    }
    return out;
}

// A missing or unreadable Res counts the same as 0: no file. Any other number, a negative one too,
// counts as a file.
bool has_resolution_file(const QStringList& lines, int pattern)
{
    const auto res = declared_res(lines, pattern);
    return res && *res != 0;
}

bool has_cw_globals(const QStringList& lines, int pattern)
{
    return has_cw_globals(lines, pattern, structure::phase_sections(lines));
}

bool has_cw_globals(const QStringList& lines, int pattern, const QList<structure::Section>& phases)
{
    // Being in the result takes both a matching header with the column and a token under it, so an
    // empty Lambda1 or Zero row does not count. One of the two fields is enough.
    const FieldValues v =
        read_fields_in(lines, instrument_parameters::get(QStringLiteral("CW7")), places_of(lines, pattern, phases), 0);
    return v.contains(QStringLiteral("Lambda1")) || v.contains(QStringLiteral("Zero"));
}

QList<bool> cw_globals_of_patterns(const QStringList& lines, int patterns, const QList<structure::Section>& phases)
{
    QList<bool> out;
    if (patterns < 1)
        return out;
    const ProfileKind& cw = instrument_parameters::get(QStringLiteral("CW7"));
    // The same test as has_cw_globals, fed with places worked out beforehand, so that no search of
    // the file is repeated per pattern.
    const auto holds = [&](const Places& places) {
        const FieldValues v = read_fields_in(lines, cw, places, 0);
        return v.contains(QStringLiteral("Lambda1")) || v.contains(QStringLiteral("Zero"));
    };
    if (!multipattern::is_multi_pattern_layout(lines)) {
        // One region, the whole file, for whatever pattern is asked about.
        out.fill(holds(Places{{{0, int(lines.size())}}, {}}),
                 std::min<qsizetype>(patterns, patterns::held_pattern_count(lines)));
        return out;
    }
    // Lambda1 and Zero are global fields: only each pattern's own regions are looked at,
    // found for all patterns at once, so every line is read about once.
    const QHash<int, QList<Region>> regions = multipattern::all_pattern_global_regions(
        lines, phases.isEmpty() ? int(lines.size()) : phases.first().header_line);
    // Limited by the patterns the file really holds, so a large request cannot make the list
    // large. Entry p - 1 answers for pattern p.
    const int n = std::min(patterns, patterns::held_pattern_count(lines));
    out.reserve(n);
    for (int p = 1; p <= n; ++p) {
        const auto it = regions.constFind(p);
        // A pattern for which no global region was found is answered with false.
        out.append(it != regions.cend() && holds(Places{*it, {}}));
    }
    return out;
}

// The answer includes the kind itself. A kind outside the switchable set gets a list of just its
// own key, so the result is never empty for a caller that offers a choice.
QStringList switchable_tof_kinds(const QString& kind_key)
{
    return TOF_SWITCHABLE_KINDS.contains(kind_key) ? TOF_SWITCHABLE_KINDS : QStringList{kind_key};
}

QStringList copy_instrument_between_phases(const QStringList& lines, int pattern, int from_phase, int to_phase)
{
    // The source phase decides the kind, and its rules are then used on the target block too.
    // Target rows or columns that kind does not describe are left alone. When the kind is unknown
    // or unsupported, the lines come back unchanged.
    const ProfileKind* kind = current_kind(lines, pattern, from_phase);
    if (!kind || !SUPPORTED_KINDS.contains(kind->key))
        return lines;
    // The tokens come from the file's own row, one token each, and go across as written.
    return write_fields_in(lines, *kind, read_fields(lines, *kind, pattern, from_phase), pattern, to_phase, false);
}

// ---- Npr 10 rows ----------------------------------------------------------------------------

namespace {

// Tries the pattern's global regions in order and gives the first hit, whereas group_rows collects
// one row from each region.
std::optional<GroupRow> first_global(const QStringList& lines, const QRegularExpression& re, int pattern)
{
    for (const Region& r : global_regions(lines, pattern))
        if (const auto row = find_in(lines, re, r))
            return row;
    return std::nullopt;
}

QString two_wide(int pattern)
{
    return QStringLiteral("%1").arg(pattern, 2);
}

} // namespace

QStringList set_tof10_rows(const QStringList& lines, int pattern, int phase, bool active)
{
    // These four pointers are used without a null check, so the labels must exist in rules().
    // Renaming one there means renaming it here too.
    const QRegularExpression& crossover = *header_rule(QStringLiteral("TOF10"), QStringLiteral("Thermal/epithermal cross-over"));
    const QRegularExpression& thermal = *header_rule(QStringLiteral("TOF10"), QStringLiteral("Rise/decay constants (thermal)"));
    // Looked up under TOF9, but TOF10 shares this very rule and the next one, so the rows are
    // found whichever kind the phase has at the moment.
    const QRegularExpression& zero = *header_rule(QStringLiteral("TOF9"), QStringLiteral("Zero-shift & TOF-vs-d"));
    const QRegularExpression& decay = *header_rule(QStringLiteral("TOF9"), QStringLiteral("Rise/decay constants"));

    // Edits are gathered against the line numbers of the unchanged file and applied together at
    // the end; inserting rows at once would shift the positions found for the rest.
    QList<text::LineEdit> edits;
    const QList<structure::ProfileSection> blocks = pattern_blocks(lines, pattern);
    // With a position out of range the per-phase part is skipped, while the pattern's global rows
    // are still handled.
    const std::optional<structure::ProfileSection> block =
        phase >= 0 && phase < blocks.size() ? std::optional(blocks[phase]) : std::nullopt;
    const auto thermal_row =
        block ? find_in(lines, thermal, {block->header_line, block->last_line + 1}) : std::nullopt;

    if (active) {
        // Rows that are already there are left alone, so switching on twice does not add a second
        // set or reset its values.
        if (!first_global(lines, crossover, pattern)) {
            if (const auto z = first_global(lines, zero, pattern)) {
                QStringList values = text::tokens(lines[z->values]);
                QString header = lines[z->header];
                const qsizetype at = z->names.indexOf(QStringLiteral("Dtt_1overd"));
                if (at >= 0) {
                    // Drops the Dtt_1overd value and its code, two neighbouring tokens, and clamps
                    // for short rows. With the column at 6, ten tokens lose 6 and 7, seven tokens
                    // lose just 6, and five tokens lose none.
                    values.remove(std::min<qsizetype>(at, values.size()),
                                  std::max<qsizetype>(0, std::min<qsizetype>(2, values.size() - at)));
                    header = ZERO_SHIFT_HEADER_3PAIR.arg(two_wide(pattern));
                }
                const QStringList zeros(5, QStringLiteral("0.0000"));
                const QStringList codes(5, QStringLiteral("0.00"));
                // Two lines, the zero-shift header and its values, are replaced by five: those two
                // again and then the cross-over header, values and codes. When there was no
                // Dtt_1overd column, the first two go back exactly as they stood.
                edits.append({z->header, 2, {header, at >= 0 ? pad_to_header_spans(header, values) : lines[z->values],
                                             CROSSOVER_HEADER, pad_to_header_spans(CROSSOVER_HEADER, zeros),
                                             pad_to_header_spans(CROSSOVER_HEADER, codes)}});
            }
        }
        if (block && !thermal_row) {
            if (const auto d = find_in(lines, decay, {block->header_line, block->last_line + 1})) {
                const int after = d->header + 3;
                const QStringList zeros(4, QStringLiteral("0.000000"));
                const QStringList codes(4, QStringLiteral("0.00"));
                // The position is clamped because the file may end before the codes row. The count
                // of 0 means that nothing is replaced.
                edits.append({std::min(after, int(lines.size())), 0,
                              {RISE_DECAY_THERMAL_HEADER, pad_to_header_spans(RISE_DECAY_THERMAL_HEADER, zeros),
                               pad_to_header_spans(RISE_DECAY_THERMAL_HEADER, codes)}});
            }
        }
    } else {
        // The cross-over rows are global and serve all phases of the pattern, so they may go only
        // when no other phase is still TOF10. The phase being switched is left out of the count,
        // since it may still read as TOF10 here.
        bool still_used = false;
        for (int other = 0; other < blocks.size(); ++other) {
            const ProfileKind* k = other == phase ? nullptr : current_kind(lines, pattern, other);
            if (k && k->key == QLatin1String("TOF10"))
                still_used = true;
        }
        if (!still_used) {
            // Removes header, values and codes, or fewer lines when the file ends earlier.
            if (const auto c = first_global(lines, crossover, pattern))
                edits.append({c->header, int(std::min<qsizetype>(3, lines.size() - c->header)), {}});
            if (const auto z = first_global(lines, zero, pattern)) {
                const qsizetype bank = z->names.indexOf(QStringLiteral("2ThetaBank"));
                // The pair is put back only if it is absent and the 2ThetaBank column, which marks
                // its place, is known. Otherwise the row stays as it is.
                if (!z->names.contains(QStringLiteral("Dtt_1overd")) && bank >= 0) {
                    QStringList values = text::tokens(lines[z->values]);
                    // Both inserts use the same index, so the code goes in first and the value
                    // then pushes it right. With the bank column at 6 the row ends up with
                    // "0.00000" at 6, "0.00" at 7 and the old bank token at 8.
                    values.insert(std::min<qsizetype>(bank, values.size()), QStringLiteral("0.00"));
                    values.insert(std::min<qsizetype>(bank, values.size()), QStringLiteral("0.00000"));
                    const QString header = ZERO_SHIFT_HEADER_4PAIR.arg(two_wide(pattern));
                    edits.append({z->header, 2, {header, pad_to_header_spans(header, values)}});
                }
            }
        }
        // The thermal rows lie inside this phase's own block, so they go regardless of what the
        // other phases use.
        if (thermal_row)
            edits.append({thermal_row->header, int(std::min<qsizetype>(3, lines.size() - thermal_row->header)), {}});
    }
    // The edits were added in the order of the rules above, not of the lines. Here they are put in
    // ascending line order before they are applied.
    std::sort(edits.begin(), edits.end(), [](const text::LineEdit& a, const text::LineEdit& b) { return a.at < b.at; });
    return text::apply_edits(lines, edits);
}

// ---- Applying a resolution file -------------------------------------------------------------

namespace {

// A field is met once per phase block, but a report should name it once. Names stay in the order
// first met.
void add_once(QStringList& list, const QString& name)
{
    if (!list.contains(name))
        list.append(name);
}

QString profile_number_text(const irf::IrfFile& file)
{
    // The number the kind was looked up by.
    const std::optional<double> number = irf::profile_number(file);
    return number ? single_crystal::shortest_decimal(*number) : QStringLiteral("None");
}

bool is_tof_kind(const ProfileKind& kind)
{
    return kind.sample_format == QLatin1String("tof");
}

// A cheap test that the line can match RESOLUTION_FILE_HEADER_RE at all: "!" in the first
// column, blanks, then the word "Resolution" in any case.
bool may_be_resolution_header(const QString& line)
{
    if (!line.startsWith(QLatin1Char('!')))
        return false;
    // The blanks skipped are the space and the characters from tab to carriage return, the same
    // set "\s" covers in the full pattern. A narrower set would make this test reject real
    // headers.
    qsizetype i = 1;
    while (i < line.size() && (line[i] == QLatin1Char(' ') || (line[i] >= QLatin1Char('\t') && line[i] <= QLatin1Char('\r'))))
        ++i;
    return QStringView(line).mid(i).startsWith(QLatin1String("resolution"), Qt::CaseInsensitive);
}

// The number is padded to four places, so pattern 1 gives "Pattern#   1", the same text the
// classic layout inserts.
QString resolution_header_multi(int pattern)
{
    return QStringLiteral("!  Resolution file for Pattern#%1").arg(pattern, 4);
}

QStringList set_resolution_classic(const QStringList& lines, int job_header, int res, const QString& path)
{
    QStringList out = lines;
    const qsizetype at = text::header_words(lines[job_header]).indexOf(QStringLiteral("Res"));
    if (at >= 0)
        write_token(out, job_header + 1, int(at), QString::number(res));
    int place = job_header + 2;
    if (place < out.size() && text::is_bare_bang(out[place]))
        ++place;
    // A file already wired in has its path line replaced, so loading again does not pile up
    // headers. If the header is the last line, the path is appended under it.
    if (place < out.size() && RESOLUTION_FILE_HEADER_RE.match(out[place]).hasMatch()) {
        if (place + 1 < out.size())
            out[place + 1] = path;
        else
            out.append(path);
        return out;
    }
    // Keeps the insert position inside the list when the file ends right after the job values.
    place = std::min(place, int(out.size()));
    out.insert(place, QStringLiteral("!  Resolution file for Pattern#   1"));
    out.insert(place + 1, path);
    return out;
}

QStringList set_resolution_multi(QStringList out, int pattern, int res, const QString& path)
{
    // Edited in place: the caller hands its own copy over, and no line is copied again.
    for (const auto& row : multipattern::pattern_rows(out, pattern)) {
        // Such a row group has one values line per pattern, so this pattern's is at index pattern
        // - 1. The Res is written before the pairs are moved, while these line numbers still hold.
        const qsizetype at = row.names.indexOf(QStringLiteral("Res"));
        if (at >= 0)
            write_token(out, row.rows[pattern - 1], int(at), QString::number(res));
    }
    // Every (pattern, path) pair the file holds; this pattern's is replaced.
    QList<std::pair<int, QString>> pairs;
    QList<int> pair_lines;
    int first_header = -1;
    // The bound leaves out a header on the last line, which has no path line to pair with.
    for (int i = 0; i + 1 < out.size(); ++i) {
        if (!may_be_resolution_header(out.at(i)))
            continue;
        const auto m = RESOLUTION_FILE_HEADER_RE.match(out[i]);
        if (!m.hasMatch())
            continue;
        const auto number = text::parse_int(m.capturedView(1));
        if (first_header < 0)
            first_header = i;
        // An unreadable number differs from any pattern, so that pair is kept, filed under 0, and
        // sorts to the front. This pattern's old pairs are dropped here, and the new one is added
        // once after the loop.
        if (number != pattern)
            pairs.append({number.value_or(0), out[i + 1]});
        // Recorded for the dropped pairs too, because all old places are cleared below before the
        // sorted block goes in.
        pair_lines.append(i);
        // Steps over the path line, so that it is not itself examined as a header.
        ++i;
    }
    pairs.append({pattern, path});
    // A stable sort keeps several pairs with the same number in their file order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList block;
    for (const auto& [number, text_line] : pairs)
        block << resolution_header_multi(number) << text_line;

    if (first_header >= 0) {
        // Each pair leaves its own place (lines standing between pairs stay) and the sorted
        // pairs go where the first one stood.
        for (qsizetype k = pair_lines.size() - 1; k >= 0; --k)
            out.remove(pair_lines[k], 2);
        // The pairs were removed from the last to the first, so the remaining indexes stayed
        // right, and first_header, the lowest, has not moved. The block's lines are opened in one
        // insert and then filled.
        out.insert(first_header, block.size(), QString());
        for (qsizetype k = 0; k < block.size(); ++k)
            out[first_header + k] = block[k];
        return out;
    }
    // With no pair in the file yet, the block goes after the data-file section: past its header,
    // past the lines that do not start with "!", and past one bare "!". Without such a section it
    // goes to the end.
    int place = int(out.size());
    for (int i = 0; i < out.size(); ++i) {
        if (!patterns::DATA_FILES_HEADER_RE.match(text::trimmed(out[i])).hasMatch())
            continue;
        place = i + 1;
        while (place < out.size() && !text::left_stripped(out[place]).startsWith(QLatin1Char('!')))
            ++place;
        if (place < out.size() && text::trimmed(out[place]) == QLatin1String("!"))
            ++place;
        break;
    }
    out.insert(place, block.size(), QString());
    for (qsizetype k = 0; k < block.size(); ++k)
        out[place + k] = block[k];
    return out;
}

} // namespace

namespace {

// A resolution file's value as the control file may hold it: the text itself when it is one
// finite number; a Fortran double-precision exponent ("2.42826D+00") written with "E", which
// both the program and the editor read; nothing for "********", "nan", "inf", "1e309", "1.0E+".
std::optional<QString> irf_number_text(const QString& held)
{
    if (text::parse_number(held))
        return held;
    QString e = held;
    const qsizetype d = e.indexOf(QLatin1Char('D'), 0, Qt::CaseInsensitive);
    // A "D" in first place cannot be an exponent mark, so a digit or other text must come before
    // it. The changed text is accepted only if it now parses: "2.42826D+00" becomes "2.42826E+00".
    if (d > 0) {
        e[d] = QLatin1Char('E');
        if (text::parse_number(e))
            return e;
    }
    return std::nullopt;
}

} // namespace

std::pair<QStringList, ApplyIrfReport> apply_irf(const QStringList& lines, const irf::IrfFile& whole,
                                                 const QString& irf_path, const std::optional<QString>&, int pattern,
                                                 std::optional<int> bank)
{
    // A multi-bank file: one bank's section is the file this pattern reads, the others are
    // named in the report.
    ApplyIrfReport report;
    irf::IrfFile file = whole;
    if (!whole.banks.isEmpty()) {
        // Without an explicit bank, the pattern's number picks it: pattern 2 reads the second
        // bank. The choice is a 1-based position in the file, while the report gives the number
        // the bank itself carries, and the two may differ.
        const int chosen = bank.value_or(pattern);
        if (chosen < 1 || chosen > whole.banks.size())
            throw UnsupportedLayout(QStringLiteral("This .irf holds %1 banks, so there is no bank %2 to load for pattern %3.")
                                        .arg(whole.banks.size())
                                        .arg(chosen)
                                        .arg(pattern));
        file = whole.bank_alone(chosen - 1);
        report.bank = whole.banks[chosen - 1].number;
        for (qsizetype k = 0; k < whole.banks.size(); ++k)
            if (k != chosen - 1)
                report.unused_banks.append(whole.banks[k].number);
    }
    // Looked up after the bank is singled out, so the kind is that of the chosen bank. All
    // refusals come before the first write, so a failed call changes nothing.
    const ProfileKind* kind = irf::find_kind(file);
    if (!kind)
        throw UnsupportedKind(QStringLiteral("No confirmed .qcf layout for this .irf yet (profile number %1). "
                                             "Supported: %2.")
                                  .arg(profile_number_text(file), SUPPORTED_KINDS.join(QStringLiteral(", "))));
    const bool multi = multipattern::is_multi_pattern_layout(lines);
    const int job_header = multi ? -1 : job_header_row(lines);
    if (!multi) {
        if (job_header < 0 || job_header + 1 >= lines.size())
            throw UnsupportedLayout(QStringLiteral(
                "This .qcf's own layout isn't recognised - expected either the single-pattern 'Job Npr Nph ... Aut' "
                "header line or a multi-pattern NPATT declaration."));
        if (pattern != 1)
            throw UnsupportedLayout(
                QStringLiteral("This .qcf has a single pattern, so there is no pattern %1 to load an .irf for.")
                    .arg(pattern));
    } else {
        // A missing, zero or negative count is taken as one pattern.
        const int declared = std::max(1, patterns::declared_pattern_count(lines).value_or(1));
        if (pattern < 1 || pattern > declared)
            throw UnsupportedLayout(
                QStringLiteral("This .qcf declares %1 pattern(s), so there is no pattern %2 to load an .irf for.")
                    .arg(declared)
                    .arg(pattern));
    }
    // A time-of-flight file wired into a constant-wavelength pattern (or the reverse) would
    // set a Res the pattern cannot use while touching none of its fields.
    for (const auto& p : patterns::find_patterns(lines)) {
        if (p.number != pattern)
            continue;
        // A pattern whose type is neither of the two passes this check, since a clash can be told
        // only when the type is known.
        const bool tof_pattern = p.instrument_type == instruments::TOF;
        const bool cw_pattern = p.instrument_type == instruments::CW;
        if ((tof_pattern && !is_tof_kind(*kind)) || (cw_pattern && is_tof_kind(*kind)))
            throw UnsupportedKind(QStringLiteral("This .irf describes a %1 instrument (%2), but pattern %3 is %4.")
                                      .arg(is_tof_kind(*kind) ? QStringLiteral("time-of-flight")
                                                              : QStringLiteral("constant-wavelength"),
                                           kind->key)
                                      .arg(pattern)
                                      .arg(tof_pattern ? QStringLiteral("time of flight")
                                                       : QStringLiteral("constant wavelength")));
    }
    // The control file gets a cleaned absolute path, so it does not depend on the folder the
    // program happens to be started from.
    const QString path = QDir::cleanPath(QFileInfo(irf_path).absoluteFilePath());
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
        throw InvalidRequestError(QStringLiteral(
            "the path of this .irf holds a line break, which one line of a .qcf cannot carry"));

    report.pattern = pattern;
    QStringList out = lines;
    // Found once from the original lines and used throughout the loop below. That holds because
    // the loop only swaps tokens within lines and leaves the line count alone.
    const Places places = places_of(lines, pattern);
    report.phases = int(places.blocks.size());
    report.kind = kind->label;
    // Res wires the file in as its own kind: where the pattern's phases are of another
    // (a Npr 10 file on Npr 9 phases), the report says which they were.
    for (int phase = 0; phase < report.phases; ++phase)
        if (const ProfileKind* before = current_kind(lines, pattern, phase); before && before->key != kind->key)
            add_once(report.kinds_before, before->label);
    for (const Group& g : kind->groups) {
        // No phase is given, so the rows of every profile block of the pattern are visited, not
        // just those of one phase.
        for (const GroupRow& row : group_rows(lines, *kind, g, places, std::nullopt)) {
            for (const Field& f : g.fields) {
                const auto col = column_of(f, row.names);
                // Skips a field with no column, no token, or no stated relation to the resolution
                // file. INFORMATIVE fields pass this test but match neither branch below, so they
                // are left as they are.
                if (!col || !token_exists(lines, row.values, col->first) || !f.source)
                    continue;
                if (*f.source == instrument_parameters::ADDITIVE) {
                    // Zeroed only where the file gives the instrument's share; a value it does
                    // not give stays as the control file holds it.
                    const bool half_width = f.irf_keyword == QStringLiteral("UVWXYZ");
                    // Half-width fields are zeroed without a lookup; any other additive field
                    // needs a keyword, an index and a value actually present in the file.
                    if (!half_width && (!f.irf_keyword || !f.irf_index || !file.value_text(*f.irf_keyword, *f.irf_index)))
                        continue;
                    write_token(out, row.values, col->first, QStringLiteral("0"));
                    add_once(report.zeroed, f.name);
                } else if (*f.source == instrument_parameters::SUBSTITUTES && f.irf_keyword && f.irf_index) {
                    const std::optional<QString> given = file.value_text(*f.irf_keyword, *f.irf_index);
                    if (!given)
                        continue;
                    const QString& held = *given;
                    const std::optional<QString> number = irf_number_text(held);
                    // The control file keeps its old value, and the report names the keyword with
                    // the text it held, for example "********", so the user can see what was not
                    // taken over.
                    if (!number) {
                        add_once(report.not_numbers, QStringLiteral("%1 (\"%2\")").arg(*f.irf_keyword, held));
                        continue;
                    }
                    write_token(out, row.values, col->first, *number);
                    add_once(report.substituted, f.name);
                }
            }
        }
    }
    // Must come last: this step can insert or remove whole lines, which would put the rows in
    // places out of step. job_header is still right here, since only tokens have changed so far.
    out = multi ? set_resolution_multi(std::move(out), pattern, kind->res, path)
                : set_resolution_classic(out, job_header, kind->res, path);
    return {out, report};
}

} // namespace edit_orvel::core::instrument_qcf
