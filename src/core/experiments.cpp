// The experiment operations of the multi-pattern layout: adding (copy, duplicate), moving and
// removing experiments, and switching a phase on or off for one experiment.
#include "core/background.h"
#include "core/cell_parameters.h"
#include "core/codes.h"
#include "core/contributions.h"
#include "core/excluded_regions.h"
#include "core/fixed_fields.h"
#include "core/multipattern.h"
#include "core/multipattern_internal.h"
#include "core/operations.h"
#include "core/patterns.h"
#include "core/single_crystal.h"
#include "core/structure.h"
#include "core/text.h"

#include <QMap>
#include <QSet>
#include <algorithm>

namespace edit_orvel::core::multipattern {

using namespace detail;
using text::left_stripped;
using text::right_stripped;
using text::trimmed;

namespace {

// ---- Edits, applied to the original lines in one pass ----

using Edit = text::LineEdit;

QStringList renumbered_lines(const QStringList& lines, int number)
{
    QStringList out;
    for (const auto& l : lines)
        out.append(_renumbered(l, number));
    return out;
}

QStringList rephased_lines(const QStringList& lines, int phase)
{
    QStringList out;
    for (const auto& l : lines)
        out.append(_rephased(l, phase));
    return out;
}

QStringList block_lines(const QStringList& lines, int first, int last)
{
    return lines.mid(first, last - first + 1);
}

// Bounded by what the file holds, so that an absurd NPATT neither overflows the next
// pattern's number nor sizes a walk over the patterns.
int pattern_count(const QStringList& lines)
{
    return patterns::held_pattern_count(lines);
}

// The key by which blocks are told to be of one kind: the block key without its whitespace
// and letter case, so "MORE ->Patt# 1" and "MORE -> Patt# 2" (one of them copied from
// another file, say) are one kind and move, and are copied, as one family.
QString loose_key(const QString& key)
{
    QString out;
    for (QChar c : key)
        if (!c.isSpace())
            out += c.toLower();
    return out;
}

// One parameter block of a phase: a profile block or a single-crystal block.
struct ParameterBlock {
    int pattern = 0;
    int first = 0;
    int last = 0;
    bool crystal = false;
};

// Every phase's per-pattern blocks, found in one pass over the file: its in-phase pairs and
// its parameter blocks (profile blocks first, then single-crystal blocks), by phase ordinal.
struct PhaseIndex {
    int phases = 0;
    QHash<int, QList<Block>> pairs;
    QHash<int, QList<ParameterBlock>> parameters;

    QList<Block> pairs_of(int phase, int pattern) const
    {
        QList<Block> out;
        for (const auto& b : pairs.value(phase))
            if (b.number == pattern)
                out.append(b);
        return out;
    }
};

PhaseIndex index_phases(const QStringList& lines)
{
    PhaseIndex index;
    const auto sections = structure::phase_sections(lines);
    index.phases = int(sections.size());
    for (const auto& b : phase_pattern_blocks(lines))
        index.pairs[*b.phase].append(b);
    for (const auto& p : structure::find_profile_sections(lines))
        if (p.phase >= 1)
            index.parameters[p.phase].append({p.pattern, p.header_line, p.last_line, false});
    // Single-crystal blocks are looked for only in the phases that hold such a header.
    QSet<int> crystal_phases;
    for (int k = 0; k < sections.size(); ++k)
        for (int i = sections[k].header_line; i <= sections[k].last_line; ++i)
            if (detail::starts_with_bang(lines[i])
                && structure::SINGLE_CRYSTAL_HEADER_RE.match(left_stripped(lines[i])).hasMatch()) {
                crystal_phases.insert(k + 1);
                break;
            }
    for (int phase : crystal_phases) {
        for (const auto& c : single_crystal::find_blocks(lines, phase)) {
            // A single-crystal block that closes its phase runs to the phase's last line,
            // which is the banner before the next phase: that banner separates phases.
            int last = c.last_line;
            if (last > c.header_line && text::is_banner(left_stripped(lines[last])))
                --last;
            index.parameters[phase].append({c.pattern, c.header_line, last, true});
        }
    }
    return index;
}

QList<ParameterBlock> parameter_blocks(const QStringList& lines, int phase)
{
    return index_phases(lines).parameters.value(phase);
}

int last_line_of(const QList<ParameterBlock>& blocks)
{
    int last = -1;
    for (const auto& b : blocks)
        last = std::max(last, b.last);
    return last;
}

int last_line_of(const QList<Block>& blocks)
{
    int last = -1;
    for (const auto& b : blocks)
        last = std::max(last, b.last);
    return last;
}

// After the blocks of lower patterns, else at the earliest block: control files keep a
// phase's per-pattern blocks in pattern order.
struct Span {
    int pattern = 0;
    int first = 0;
    int last = 0;
};

int ordered_insertion(const QList<Span>& blocks, int pattern)
{
    int after = -1;
    int earliest = -1;
    for (const auto& b : blocks) {
        if (b.pattern < pattern)
            after = std::max(after, b.last);
        earliest = earliest < 0 ? b.first : std::min(earliest, b.first);
    }
    return after >= 0 ? after + 1 : earliest;
}

void refuse_split_phase(const QStringList& lines, const QString& doing)
{
    if (const auto split = find_split_phase(lines))
        throw InvalidRequestError(QStringLiteral("phase %1 is split in two by the block \"%2\" inside it; %3 would "
                                                 "miss the part of the phase after that block")
                                      .arg(split->phase)
                                      .arg(split->block, doing));
}

// ---- Headers without a pattern reference in a one-pattern file ----

const QRegularExpression& zero_header_re()
{
    static const QRegularExpression re(QStringLiteral("\\A!\\s*Zero(?![A-Za-z])"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A one-pattern file may write its instrument headers and its excluded-regions header
// without naming the pattern. Blocks above the phases are copied, moved and removed by the
// pattern their header names, so before a second pattern is added those headers are given
// the reference of pattern 1; otherwise the new pattern would get no instrument rows.
QStringList label_single_pattern_headers(const QStringList& lines)
{
    if (pattern_count(lines) != 1)
        return lines;
    QStringList out = lines;
    const auto phases = structure::phase_sections(lines);
    const int end = phases.isEmpty() ? int(lines.size()) : phases.first().header_line;
    for (int i = 0; i < end; ++i) {
        const QStringView s = left_stripped(lines[i]);
        if (!s.startsWith(QLatin1Char('!')) || PATTERN_REF_SUB_RE.match(s).hasMatch())
            continue;
        const QString kept = right_stripped(lines[i]).toString();
        if (excluded_regions::HEADER_RE.match(lines[i]).hasMatch())
            out[i] = kept + QStringLiteral(" for Pattern#  1");
        else if (patterns::CW_HEADER_RE.match(s).hasMatch() || patterns::TOF_HEADER_RE.match(s).hasMatch()
                 || zero_header_re().match(s).hasMatch())
            out[i] = kept + QStringLiteral(" -> Patt# 1");
    }
    return out;
}

// ---- Points backgrounds, which go through their own placing rules ----

bool has_points_background(const QStringList& lines, int pattern)
{
    for (const auto& b : background::blocks_for(lines, pattern))
        if (b.kind == QLatin1String("points"))
            return true;
    return false;
}

bool is_points_or_excluded_header(const QString& line)
{
    return background::POINTS_HEADER_RE.match(right_stripped(line)).hasMatch()
        || excluded_regions::HEADER_RE.match(right_stripped(line)).hasMatch();
}

// Blocks above the phases taken together: a block and the blocks of the same pattern that
// follow it with no line between them (a pattern's instrument rows and the coefficients of its
// background, say) form one unit, which is copied, placed and moved as a whole; otherwise
// another pattern's copy could land between the instrument rows and their background.
struct Unit {
    int pattern = 0;
    int first = 0;
    int last = 0;
    QString key;          // the loose key of its first block
    QList<Block> blocks;
};

QList<Unit> header_units(const QStringList& lines)
{
    QList<Unit> units;
    for (const auto& b : header_region_blocks(lines)) {
        if (!units.isEmpty() && units.last().pattern == b.number && units.last().last + 1 == b.first) {
            units.last().last = b.last;
            units.last().blocks.append(b);
            continue;
        }
        units.append(Unit{b.number, b.first, b.last, loose_key(b.key), {b}});
    }
    return units;
}

// The units of a pattern that are copied by kind: with a points background, its table and
// its excluded regions (and every unit of the same kinds) are left to their own writers.
QList<Unit> header_units_to_copy(const QStringList& lines, int pattern)
{
    QList<Unit> own;
    for (const auto& u : header_units(lines))
        if (u.pattern == pattern)
            own.append(u);
    if (!has_points_background(lines, pattern))
        return own;
    QSet<QString> skipped;
    for (const auto& u : own)
        for (const auto& b : u.blocks)
            if (is_points_or_excluded_header(lines[b.first]))
                skipped.insert(u.key);
    QList<Unit> out;
    for (const auto& u : own)
        if (!skipped.contains(u.key))
            out.append(u);
    return out;
}

// The new pattern's excluded regions, then its points table directly above them. Codes
// copied from another file take the numbers `fresh` gives them.
QStringList write_points_background(const QStringList& lines, const QStringList& source, int source_pattern,
                                    int new_pattern, CopiedCodes* fresh = nullptr)
{
    QStringList out = excluded_regions::write(lines, new_pattern, excluded_regions::read(source, source_pattern));
    for (const auto& b : background::blocks_for(source, source_pattern)) {
        if (b.kind != QLatin1String("points"))
            continue;
        QString first_row = b.rows.isEmpty() ? QString() : source[b.rows.first()];
        auto points = background::read_points(source, b);
        if (fresh)
            for (auto& p : points)
                p.code = fresh->code(p.code);
        return background::write_points_block(out, new_pattern, points, first_row);
    }
    return out;
}

// ---- Header rows ----

// NPATT gets the new count and, when it carries flags, one more.
QStringList grow_npatt(const QStringList& lines, int count, const QString& flag)
{
    auto npatt = npatt_line(lines);
    if (!npatt)
        return lines;
    npatt->count = QString::number(count);
    if (!npatt->flags.isEmpty())
        npatt->flags.append(flag);
    QStringList out = lines;
    out[npatt->index] = npatt->rebuilt();
    return out;
}

QStringList grow_weights(const QStringList& lines, const QString& weight)
{
    auto w = wpat_line(lines);
    if (!w)
        return lines;
    w->weights.append(weight);
    QStringList out = lines;
    out[w->index] = w->rebuilt();
    return out;
}

QString suffix(int pattern)
{
    return QStringLiteral("  !-> Patt#: %1").arg(pattern);
}

// The data-file list gets `entry` after its last non-blank entry; a list without entries none.
QStringList grow_data_files(const QStringList& lines, const QString& entry)
{
    const auto list = data_file_list(lines);
    if (!list || list->entries.isEmpty())
        return lines;
    return text::apply_edits(lines, {{list->entries.last() + 1, 0, {entry}}});
}

// ---- Phase blocks of a pattern ----

QStringList body_of(const QStringList& lines, const QList<Block>& blocks)
{
    QStringList body;
    for (const auto& b : blocks)
        body.append(block_lines(lines, b.first, b.last));
    return body;
}

// The edits that delete every block a phase carries for a pattern: its pairs and its
// parameter blocks.
void remove_phase_pattern_blocks(const PhaseIndex& index, int phase, int pattern, QList<Edit>& edits)
{
    for (const auto& b : index.pairs_of(phase, pattern))
        edits.append({b.first, b.last - b.first + 1, {}});
    for (const auto& b : index.parameters.value(phase))
        if (b.pattern == pattern)
            edits.append({b.first, b.last - b.first + 1, {}});
}

// A copied pair corrected with the new pattern's Job and kind, read once by the caller.
QStringList fixed_pair(const QStringList& body, const std::optional<QString>& job, bool crystal)
{
    if (!job && !crystal)
        return body;
    QStringList out = body;
    for (int i = 1; i < out.size(); ++i) {
        if (!codes::is_numeric_line(out[i]))
            continue;
        QString row = out[i];
        if (job)
            row = operations::replace_token_in_place(row, JTYP_COLUMN, *job);
        if (crystal) {
            row = operations::replace_token_in_place(row, IRF_COLUMN, SINGLE_CRYSTAL_IRF);
            row = operations::replace_token_in_place(row, NPR_COLUMN, SINGLE_CRYSTAL_NPR);
        }
        out[i] = row;
        break;
    }
    return out;
}

// ---- Moving experiments ----

// Refuses a file in which some list does not hold one entry per pattern: moving the rest
// while that list stays would give one experiment another's values.
void require_one_entry_per_pattern(const QStringList& lines, int n)
{
    const auto refuse = [n](const QString& what, qsizetype count) {
        throw InvalidRequestError(QStringLiteral("%1 has %2 entries for %3 experiments; the experiments cannot be "
                                                 "moved until it lists one per experiment")
                                      .arg(what)
                                      .arg(count)
                                      .arg(n));
    };
    if (const auto npatt = npatt_line(lines); npatt && !npatt->flags.isEmpty() && npatt->flags.size() != n)
        refuse(QStringLiteral("the NPATT line"), npatt->flags.size());
    if (const auto w = wpat_line(lines); w && w->weights.size() != n)
        refuse(QStringLiteral("the W_PAT line"), w->weights.size());
    for (int header : per_pattern_headers(lines)) {
        const auto rows = values_rows(lines, header);
        if (rows.size() != n)
            refuse(QStringLiteral("the row list under \"%1\"").arg(trimmed(lines[header])), rows.size());
    }
    if (const auto list = data_file_list(lines); list && list->entries.size() != n)
        refuse(QStringLiteral("the list of data files"), list->entries.size());
    for (const auto& c : contributions::find_contributions(lines))
        if (c.flags(lines).size() != n)
            refuse(QStringLiteral("the contributions row of phase %1").arg(c.phase), c.flags(lines).size());
}

template <typename T>
QList<T> permuted(const QList<T>& items, const QList<int>& order)
{
    QList<T> out;
    for (int old : order)
        if (old >= 1 && old <= items.size())
            out.append(items[old - 1]);
    return out;
}

// A family of blocks whose slots keep their places and take the bodies in the new order.
struct FamilyBlock {
    int pattern = 0;
    int first = 0;
    int last = 0;
};

void permute_family(const QStringList& lines, QList<FamilyBlock> family, const QList<int>& order,
                    std::optional<int> phase, QList<Edit>& edits)
{
    if (family.isEmpty())
        return;
    std::sort(family.begin(), family.end(), [](const FamilyBlock& a, const FamilyBlock& b) { return a.first < b.first; });
    QMap<int, QList<QStringList>> bodies;
    for (const auto& b : family)
        bodies[b.pattern].append(block_lines(lines, b.first, b.last));
    QList<QStringList> filled;
    for (int k = 0; k < order.size(); ++k) {
        for (QStringList body : bodies.value(order[k])) {
            body = renumbered_lines(body, k + 1);
            if (phase)
                body = rephased_lines(body, *phase);
            filled.append(body);
        }
    }
    // Bodies of patterns outside the new order (a block naming no existing pattern) keep
    // their own slot at the end of the family.
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
        if (!order.contains(it.key()))
            filled.append(it.value());
    for (int s = 0; s < family.size() && s < filled.size(); ++s)
        edits.append({family[s].first, family[s].last - family[s].first + 1, filled[s]});
}

} // namespace

// ---- Adding experiments ----------------------------------------------------------------

QStringList _fix_new_pair(const QStringList& lines, int pattern_number, const QStringList& body)
{
    return fixed_pair(body, _job_of(lines, pattern_number), _is_single_crystal(lines, pattern_number));
}

QStringList duplicate_pattern(const QStringList& input, int source_number)
{
    QStringList lines = to_multi_pattern(input);
    const int n = pattern_count(lines);
    if (source_number < 1 || source_number > n)
        throw OutOfRangeError(QStringLiteral("no pattern number %1").arg(source_number));
    refuse_split_phase(lines, QStringLiteral("duplicating an experiment"));
    lines = label_single_pattern_headers(lines);
    const int m = n + 1;

    // Header: NPATT, W_PAT, one more row under every per-pattern header, the data file.
    const auto npatt = npatt_line(lines);
    const QStringList flags = npatt ? npatt->flags : QStringList{};
    lines = grow_npatt(lines, m, source_number <= flags.size() ? flags[source_number - 1] : QStringLiteral("1"));
    if (const auto w = wpat_line(lines); w && source_number <= w->weights.size())
        lines = grow_weights(lines, w->weights[source_number - 1]);
    {
        QList<Edit> edits;
        for (int header : per_pattern_headers(lines)) {
            const auto rows = values_rows(lines, header);
            if (source_number > rows.size())
                continue;
            QString row = right_stripped(text::before_comment(lines[rows[source_number - 1]])).toString();
            if (lines[rows.last()].contains(QLatin1Char('!')))
                row += suffix(m);
            edits.append({rows.last() + 1, 0, {row}});
        }
        lines = text::apply_edits(lines, edits);
    }
    if (const auto list = data_file_list(lines); list && !list->entries.isEmpty()) {
        const int entry = list->entries[std::min<qsizetype>(source_number, list->entries.size()) - 1];
        lines = grow_data_files(lines, lines[entry]);
    }

    // Parameter blocks: every phase that has one for the source gets a copy of the first.
    {
        const PhaseIndex index = index_phases(lines);
        QList<Edit> edits;
        for (int p = 1; p <= index.phases; ++p) {
            const auto blocks = index.parameters.value(p);
            for (const auto& b : blocks) {
                if (b.pattern != source_number)
                    continue;
                edits.append({last_line_of(blocks) + 1, 0, renumbered_lines(block_lines(lines, b.first, b.last), m)});
                break;
            }
        }
        lines = text::apply_edits(lines, edits);
    }

    // In-phase pairs, corrected for the new pattern (its row and blocks are in place now).
    {
        const PhaseIndex index = index_phases(lines);
        const auto job = _job_of(lines, m);
        const bool crystal = _is_single_crystal(lines, m);
        QList<Edit> edits;
        for (int p = 1; p <= index.phases; ++p) {
            const auto own = index.pairs_of(p, source_number);
            if (own.isEmpty())
                continue;
            const QStringList body = fixed_pair(renumbered_lines(body_of(lines, own), m), job, crystal);
            edits.append({last_line_of(index.pairs.value(p)) + 1, 0, body});
        }
        lines = text::apply_edits(lines, edits);
    }

    // Blocks above the phases, each unit after the last unit of its kind.
    {
        const auto all = header_units(lines);
        QList<Edit> edits;
        for (const auto& u : header_units_to_copy(lines, source_number)) {
            int last = -1;
            for (const auto& other : all)
                if (other.key == u.key)
                    last = std::max(last, other.last);
            edits.append({last + 1, 0, renumbered_lines(block_lines(lines, u.first, u.last), m)});
        }
        lines = text::apply_edits(lines, edits);
    }
    if (has_points_background(lines, source_number))
        lines = write_points_background(lines, lines, source_number, m);

    lines = contributions::add_pattern(lines, source_number);
    return _renormalise_weights(lines);
}

QStringList copy_pattern_into(const QStringList& source_lines, int pattern_number, const QStringList& target_lines)
{
    const int source_count = pattern_count(source_lines);
    if (pattern_number < 1 || pattern_number > source_count)
        throw OutOfRangeError(QStringLiteral("no pattern number %1 in the template").arg(pattern_number));
    QStringList lines = to_multi_pattern(target_lines);
    refuse_split_phase(lines, QStringLiteral("copying an experiment into this file"));
    const QStringList converted = is_multi_pattern_layout(source_lines) ? source_lines : to_multi_pattern(source_lines);
    refuse_split_phase(converted, QStringLiteral("copying an experiment from the template"));
    const QStringList source = label_single_pattern_headers(converted);
    lines = label_single_pattern_headers(lines);
    const int m = pattern_count(lines) + 1;
    CopiedCodes fresh(source, lines);
    const auto copied = [&](int first, int last) { return fresh.lines(first, last); };
    const auto copied_blocks = [&](const QList<Block>& blocks) {
        QStringList body;
        for (const auto& b : blocks)
            body.append(copied(b.first, b.last));
        return body;
    };

    // NPATT and W_PAT, from the template as it stands.
    const auto source_npatt = npatt_line(source_lines);
    QString flag = QStringLiteral("1");
    if (source_npatt && pattern_number <= source_npatt->flags.size())
        flag = source_npatt->flags[pattern_number - 1];
    lines = grow_npatt(lines, m, flag);
    const QStringList source_weights = weights(source_lines);
    const QStringList target_weights = weights(lines);
    QString weight = QStringLiteral("1.000");
    if (pattern_number <= source_weights.size())
        weight = source_weights[pattern_number - 1];
    else if (!target_weights.isEmpty())
        weight = target_weights.last();
    lines = grow_weights(lines, weight);

    // Per-pattern rows go across by column name: the two files' column sets may differ.
    {
        QHash<QString, QString> values;
        for (const auto& row : pattern_rows(source, pattern_number))
            for (auto it = row.values.cbegin(); it != row.values.cend(); ++it)
                values.insert(it.key(), it.value());
        QList<Edit> edits;
        for (int header : per_pattern_headers(lines)) {
            const QStringList names = text::header_words(lines[header]);
            const auto rows = values_rows(lines, header);
            QHash<QString, QString> last;
            if (!rows.isEmpty()) {
                const QStringList toks = text::tokens(text::before_comment(lines[rows.last()]));
                for (qsizetype k = 0; k < names.size() && k < toks.size(); ++k)
                    if (!last.contains(names[k]))
                        last.insert(names[k], toks[k]);
            }
            QStringList row;
            for (const auto& name : names)
                row.append(values.value(name, last.value(name, QStringLiteral("0"))));
            edits.append({rows.isEmpty() ? header + 1 : rows.last() + 1, 0, {fixed_fields::row(row, 4) + suffix(m)}});
        }
        lines = text::apply_edits(lines, edits);
    }

    const QString data_file = patterns::declared_data_file(source_lines, pattern_number);
    lines = grow_data_files(lines, data_file.isEmpty() ? QStringLiteral("data.dat") : data_file);

    // Phase blocks: target phase p takes the template's phase p, or its last phase.
    QSet<int> received;
    {
        const PhaseIndex from = index_phases(source);
        const PhaseIndex into = index_phases(lines);
        QList<Edit> edits;
        for (int p = 1; from.phases > 0 && p <= into.phases; ++p) {
            const int q = std::min(p, from.phases);
            const auto pairs = from.pairs_of(q, pattern_number);
            QStringList parameters;
            for (const auto& b : from.parameters.value(q))
                if (b.pattern == pattern_number && !b.crystal)
                    parameters.append(copied(b.first, b.last));
            for (const auto& b : from.parameters.value(q))
                if (b.pattern == pattern_number && b.crystal)
                    parameters.append(copied(b.first, b.last));
            const auto own_pairs = into.pairs.value(p);
            if (!own_pairs.isEmpty() && !pairs.isEmpty())
                edits.append({last_line_of(own_pairs) + 1, 0, renumbered_lines(copied_blocks(pairs), m)});
            const auto own_parameters = into.parameters.value(p);
            if (!own_parameters.isEmpty() && !parameters.isEmpty()) {
                edits.append({last_line_of(own_parameters) + 1, 0, rephased_lines(renumbered_lines(parameters, m), p)});
                received.insert(p);
            }
        }
        lines = text::apply_edits(lines, edits);
    }

    // Blocks above the phases, each unit after the last target unit of its kind.
    {
        const auto targets = header_units(lines);
        int region_last = -1;
        for (const auto& t : targets)
            region_last = std::max(region_last, t.last);
        if (region_last < 0) {
            const auto phases = structure::phase_sections(lines);
            region_last = (phases.isEmpty() ? int(lines.size()) : phases.first().header_line) - 1;
        }
        QList<Edit> edits;
        for (const auto& u : header_units_to_copy(source, pattern_number)) {
            int last = -1;
            for (const auto& t : targets)
                if (t.key == u.key)
                    last = std::max(last, t.last);
            if (last < 0)
                last = region_last;
            edits.append({last + 1, 0, renumbered_lines(copied(u.first, u.last), m)});
        }
        lines = text::apply_edits(lines, edits);
    }
    if (has_points_background(source, pattern_number))
        lines = write_points_background(lines, source, pattern_number, m, &fresh);

    // Every row one flag longer; the new flag says whether the phase received blocks. The
    // rows are rewritten in one pass, in the form the contributions writer uses.
    lines = contributions::add_pattern(lines, m - 1);
    for (const auto& c : contributions::find_contributions(lines)) {
        QStringList flags = c.flags(lines);
        if (m > flags.size())
            continue;
        flags[m - 1] = received.contains(c.phase) ? contributions::ON : contributions::OFF;
        lines[c.values_line] = QLatin1Char(' ') + flags.join(QLatin1Char(' '));
    }
    return _renormalise_weights(lines);
}

// ---- Moving, removing, switching ---------------------------------------------------------

QStringList reorder_pattern(const QStringList& lines, int from_number, int to_number)
{
    const auto declared = patterns::declared_pattern_count(lines);
    if (!declared || *declared < 2)
        throw InvalidRequestError(QStringLiteral("this file has only one experiment to order"));
    const int n = *declared;
    if (from_number < 1 || from_number > n)
        throw OutOfRangeError(QStringLiteral("no pattern number %1").arg(from_number));
    const int to = std::clamp(to_number, 1, n);
    if (to == from_number)
        return lines;
    require_one_entry_per_pattern(lines, n);
    refuse_split_phase(lines, QStringLiteral("moving an experiment"));

    QList<int> order;
    for (int k = 1; k <= n; ++k)
        if (k != from_number)
            order.append(k);
    order.insert(to - 1, from_number);

    QStringList out = lines;
    QList<Edit> edits;
    if (auto npatt = npatt_line(lines); npatt && !npatt->flags.isEmpty()) {
        npatt->flags = permuted(npatt->flags, order);
        edits.append({npatt->index, 1, {npatt->rebuilt()}});
    }
    if (auto w = wpat_line(lines)) {
        w->weights = permuted(w->weights, order);
        edits.append({w->index, 1, {w->rebuilt()}});
    }
    for (int header : per_pattern_headers(lines)) {
        const auto rows = values_rows(lines, header);
        for (int k = 0; k < n; ++k) {
            QString row = right_stripped(text::before_comment(lines[rows[order[k] - 1]])).toString();
            if (lines[rows[k]].contains(QLatin1Char('!')))
                row += suffix(k + 1);
            edits.append({rows[k], 1, {row}});
        }
    }
    if (const auto list = data_file_list(lines)) {
        for (int k = 0; k < n; ++k)
            edits.append({list->entries[k], 1, {lines[list->entries[order[k] - 1]]}});
    }

    // Blocks above the phases, one family of units per kind.
    QMap<QString, QList<FamilyBlock>> above;
    for (const auto& u : header_units(lines))
        above[u.key].append({u.pattern, u.first, u.last});
    for (const auto& family : above)
        permute_family(lines, family, order, std::nullopt, edits);
    // Inside each phase: its pairs by kind, and its parameter blocks together.
    const PhaseIndex index = index_phases(lines);
    for (int p = 1; p <= index.phases; ++p) {
        QMap<QString, QList<FamilyBlock>> pairs;
        for (const auto& b : index.pairs.value(p))
            pairs[loose_key(b.key)].append({b.number, b.first, b.last});
        for (const auto& family : pairs)
            permute_family(lines, family, order, p, edits);
        QList<FamilyBlock> parameters;
        for (const auto& b : index.parameters.value(p))
            parameters.append({b.pattern, b.first, b.last});
        permute_family(lines, parameters, order, p, edits);
    }
    for (const auto& c : contributions::find_contributions(lines))
        edits.append({c.values_line, 1, {QLatin1Char(' ') + permuted(c.flags(lines), order).join(QLatin1Char(' '))}});
    out = text::apply_edits(lines, edits);
    return out;
}

QStringList remove_pattern(const QStringList& lines, int pattern_number)
{
    const auto declared = patterns::declared_pattern_count(lines);
    if (!declared || *declared <= 1)
        throw InvalidRequestError(QStringLiteral("a refinement needs at least one experiment"));
    const int n = *declared;
    if (pattern_number < 1 || pattern_number > n)
        throw OutOfRangeError(QStringLiteral("no pattern number %1").arg(pattern_number));
    refuse_split_phase(lines, QStringLiteral("removing an experiment"));

    QStringList out;
    {
        const PhaseIndex index = index_phases(lines);
        QList<Edit> edits;
        for (int p = 1; p <= index.phases; ++p)
            remove_phase_pattern_blocks(index, p, pattern_number, edits);
        out = text::apply_edits(lines, edits);
    }
    {
        // A block that stood between two separator lines takes one of them with it, so the
        // blocks around it keep exactly one separator between them.
        QList<Edit> edits;
        for (const auto& b : header_region_blocks(out)) {
            if (b.number != pattern_number)
                continue;
            const bool between = b.first > 0 && b.last + 1 < out.size() && text::is_bare_bang(out[b.first - 1])
                && text::is_bare_bang(out[b.last + 1]);
            edits.append({b.first, b.last - b.first + 1 + (between ? 1 : 0), {}});
        }
        out = text::apply_edits(out, edits);
    }
    out = contributions::remove_pattern(out, pattern_number);

    // Header: NPATT, W_PAT, the pattern's row under every per-pattern header, its data file.
    QList<Edit> edits;
    if (auto npatt = npatt_line(out)) {
        if (pattern_number <= npatt->flags.size())
            npatt->flags.removeAt(pattern_number - 1);
        npatt->count = QString::number(n - 1);
        edits.append({npatt->index, 1, {npatt->rebuilt()}});
    }
    if (auto w = wpat_line(out); w && pattern_number <= w->weights.size()) {
        w->weights.removeAt(pattern_number - 1);
        edits.append({w->index, 1, {w->rebuilt()}});
    }
    for (int header : per_pattern_headers(out)) {
        const auto rows = values_rows(out, header);
        if (pattern_number <= rows.size())
            edits.append({rows[pattern_number - 1], 1, {}});
    }
    if (const auto list = data_file_list(out); list && pattern_number <= list->entries.size())
        edits.append({list->entries[pattern_number - 1], 1, {}});
    out = text::apply_edits(out, edits);

    // The later patterns move down one number, everywhere.
    static const QRegularExpression& ref = PATTERN_REF_SUB_RE;
    for (auto& line : out) {
        if (!ref.match(line).hasMatch())
            continue;
        QString fresh;
        qsizetype done = 0;
        auto it = ref.globalMatch(line);
        while (it.hasNext()) {
            const auto m = it.next();
            const auto number = text::parse_int(m.capturedView(2));
            fresh += QStringView(line).mid(done, m.capturedStart(2) - done);
            fresh += number && *number > pattern_number ? QString::number(*number - 1) : m.captured(2);
            done = m.capturedEnd(2);
        }
        fresh += QStringView(line).mid(done);
        line = fresh;
    }
    return _renormalise_weights(out);
}

QStringList set_phase_pattern_active(const QStringList& lines, int phase_number, int pattern_number, bool on)
{
    // The flag must be able to change with the blocks: without a contributions row, or with
    // a row too short for the pattern, blocks and flags would fall out of step.
    const auto row = contributions::for_phase(lines, phase_number);
    if (!row || pattern_number < 1 || pattern_number > row->flags(lines).size())
        return lines;
    if (find_split_phase(lines))
        return lines;

    QStringList out = contributions::set_contribution(lines, phase_number, pattern_number, on);
    if (!on) {
        QList<Edit> edits;
        remove_phase_pattern_blocks(index_phases(out), phase_number, pattern_number, edits);
        return text::apply_edits(out, edits);
    }

    const auto pairs = phase_pattern_blocks(out, phase_number);
    if (pairs.isEmpty())
        return lines;   // nothing to copy starting values from
    const bool has_own = std::any_of(pairs.cbegin(), pairs.cend(), [&](const Block& b) { return b.number == pattern_number; });
    if (!has_own) {
        int lowest = pairs.first().number;
        for (const auto& b : pairs)
            lowest = std::min(lowest, b.number);
        QList<Block> source;
        for (const auto& b : pairs)
            if (b.number == lowest)
                source.append(b);
        const QStringList body = _fix_new_pair(out, pattern_number, renumbered_lines(body_of(out, source), pattern_number));
        QList<Span> spans;
        for (const auto& b : pairs)
            spans.append({b.number, b.first, b.last});
        out = text::apply_edits(out, {{ordered_insertion(spans, pattern_number), 0, body}});
    }

    // The parameter block the refinement program reads with the pair.
    const auto blocks = parameter_blocks(out, phase_number);
    if (_is_single_crystal(out, pattern_number)) {
        const bool has_block = std::any_of(blocks.cbegin(), blocks.cend(),
                                           [&](const ParameterBlock& b) { return b.crystal && b.pattern == pattern_number; });
        if (has_block)
            return out;
        QStringList cell;
        const auto cells = cell_parameters::find_cell_blocks(out, phase_number);
        if (!cells.isEmpty())
            cell = cells.first().values(out);
        const QStringList fresh = single_crystal::new_block(pattern_number, cell);
        int at;
        if (!blocks.isEmpty()) {
            QList<Span> spans;
            for (const auto& b : blocks)
                spans.append({b.pattern, b.first, b.last});
            at = ordered_insertion(spans, pattern_number);
        } else {
            // After the phase's last line, but before the banner that separates it from the
            // next phase: past that banner the block would open the next phase.
            const auto section = structure::phase_sections(out)[phase_number - 1];
            at = section.last_line + 1;
            if (at - 1 > section.header_line && text::is_banner(left_stripped(out[at - 1])))
                --at;
        }
        return text::apply_edits(out, {{at, 0, fresh}});
    }
    QList<Span> profiles;
    for (const auto& b : blocks)
        if (!b.crystal)
            profiles.append({b.pattern, b.first, b.last});
    if (std::any_of(profiles.cbegin(), profiles.cend(), [&](const Span& s) { return s.pattern == pattern_number; }))
        return out;
    if (profiles.isEmpty())
        return lines;   // no profile block to copy: a pair without one would not be read right
    Span lowest = profiles.first();
    for (const auto& s : profiles)
        if (s.pattern < lowest.pattern)
            lowest = s;
    const QStringList copy = renumbered_lines(block_lines(out, lowest.first, lowest.last), pattern_number);
    return text::apply_edits(out, {{ordered_insertion(profiles, pattern_number), 0, copy}});
}

} // namespace edit_orvel::core::multipattern
