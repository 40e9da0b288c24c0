// A phase's atom table: the three atom grammars, the logical tokenizer and the writers.
#include "core/atoms.h"

#include "core/cell_parameters.h"
#include "core/operations.h"
#include "core/space_group.h"
#include "core/structure.h"
#include "core/text.h"

#include <QRegularExpression>
#include <cstddef>
#include <initializer_list>

namespace edit_orvel::core::atoms {

namespace {

// --- logical tokens --------------------------------------------------------------------

// The pieces of one raw token: split before each "-" after a digit or "." and before a digit.
QStringList split_raw(QStringView raw)
{
    // For "0.25-0.50" the result is "0.25" and "-0.50". The scan starts at the second character,
    // so a leading minus is no cut, and "1.0E-5" stays whole because an "E" stands before its
    // minus. The result has at least one part, also for an empty text.
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 1; i + 1 < raw.size(); ++i) {
        if (raw[i] == QLatin1Char('-') && raw[i + 1].isDigit()
            && (raw[i - 1].isDigit() || raw[i - 1] == QLatin1Char('.'))) {
            // The minus becomes the first character of the next part, so gluing the parts back
            // together gives the raw token again.
            parts << raw.mid(start, i - start).toString();
            start = i;
        }
    }
    parts << raw.mid(start).toString();
    return parts;
}

// A line number outside the file answers false, so callers may ask about the line after the last
// one.
bool is_bang_line(const QStringList& lines, int i)
{
    return i >= 0 && i < lines.size() && text::left_stripped(lines[i]).startsWith(QLatin1Char('!'));
}

// A line outside the file gives no tokens, and the readers' checks on token counts then fail. That
// is how an atom cut off by the end of the file is refused without separate bounds checks.
QStringList tokens_at(const QStringList& lines, int i)
{
    if (i < 0 || i >= lines.size())
        return {};
    return logical_tokens(lines[i]);
}

// An optional "-" and digits.
std::optional<int> spc_int(const QString& t)
{
    // Demands that the whole token be a number of this form, so a note such as "#color" or a value
    // such as "1.5" in that place is not taken for an Spc.
    static const QRegularExpression RE(QStringLiteral("^-?\\d+$"));
    if (!RE.match(t).hasMatch())
        return std::nullopt;
    return text::parse_int(t);
}

// --- phase rows --------------------------------------------------------------------------

using structure::is_phase_row_header;

bool is_block_start(QStringView line)
{
    const QStringView s = text::left_stripped(line);
    return structure::PROFILE_HEADER_RE.match(s).hasMatch() || text::is_banner(s) || is_phase_row_header(s)
        || structure::PHASE_NAME_RE.match(s).hasMatch();
}

// The word boundary lets "!Atom Typ" and "! atom" pass and refuses a longer word such as "!Atoms".
bool is_atom_header(QStringView line)
{
    static const QRegularExpression ATOM(QStringLiteral("^!\\s*Atom\\b"), QRegularExpression::CaseInsensitiveOption);
    return text::comment_opens_with(line, QLatin1String("atom")) && ATOM.match(text::trimmed(line)).hasMatch();
}

// A phase row is a "!" header naming the columns and the line below holding the values. The two
// lists are matched by position, and the values may be fewer than the names.
struct PhaseRow {
    int header = -1;
    int next_header = -1;   // the next phase row's header, or the line count
    QStringList names;
    QStringList values;

    std::optional<QString> value(const QString& column) const
    {
        // Nothing is returned both when the header lacks the column and when the values line is
        // too short to reach it.
        const qsizetype k = position(column);
        if (k < 0 || k >= values.size())
            return std::nullopt;
        return values[k];
    }
    qsizetype position(const QString& column) const
    {
        // Case is ignored, and if a name occurs twice the leftmost column wins.
        for (qsizetype k = 0; k < names.size(); ++k)
            if (names[k].compare(column, Qt::CaseInsensitive) == 0)
                return k;
        return -1;
    }
};

// The phase row whose header is line `header`, running to the end of the file until the
// next header is known.
PhaseRow phase_row_at(const QStringList& lines, int header)
{
    PhaseRow row;
    row.header = header;
    row.names = text::header_words(lines[header]);
    row.values = tokens_at(lines, header + 1);
    row.next_header = int(lines.size());
    return row;
}

// Phases are numbered from 1 by the order of their headers, not by any number written in the text.
// Once the wanted header is found the scan goes on just far enough to learn where the next phase
// starts.
std::optional<PhaseRow> find_phase_row(const QStringList& lines, int phase_number)
{
    if (phase_number < 1)
        return std::nullopt;
    int seen = 0;
    std::optional<PhaseRow> row;
    for (int i = 0; i < lines.size(); ++i) {
        if (!is_phase_row_header(lines[i]))
            continue;
        // Must come before the counting below: with a row in hand, this header is the next phase's
        // and closes the range.
        if (row) {
            row->next_header = i;
            return row;
        }
        if (++seen == phase_number)
            row = phase_row_at(lines, i);
    }
    // Reached with a row for the last phase, whose range stays open to the end of the file, or
    // with nothing when the file has fewer phases than asked for.
    return row;
}

// What the readers and writers need to know about a phase's table. The first atom line is where an
// atom would go; with an empty table it may hold something else or lie just past the end of the
// file.
struct Facts {
    PhaseRow row;
    int nat = 0;
    int jbt = 0;
    int isy = 0;
    int atom_header = 0;
    int first_atom_line = 0;
};

// Every phase row in one pass, in file order.
QList<PhaseRow> all_phase_rows(const QStringList& lines)
{
    // Entry k is phase k + 1, with the same limits find_phase_row would give it.
    QList<PhaseRow> rows;
    for (int i = 0; i < lines.size(); ++i) {
        if (!is_phase_row_header(lines[i]))
            continue;
        if (!rows.isEmpty())
            rows.last().next_header = i;
        rows.append(phase_row_at(lines, i));
    }
    return rows;
}

std::optional<Facts> facts_of(const QStringList& lines, const std::optional<PhaseRow>& row);

std::optional<Facts> phase_facts(const QStringList& lines, int phase_number)
{
    return facts_of(lines, find_phase_row(lines, phase_number));
}

// Takes a row already found, so count_checks can use the rows of its single pass while phase_facts
// looks one up by number. Without a row, a readable Nat and Jbt, or an atom header, there are no
// facts, and most writers then return the lines unchanged.
std::optional<Facts> facts_of(const QStringList& lines, const std::optional<PhaseRow>& row)
{
    if (!row)
        return std::nullopt;
    Facts f;
    f.row = *row;
    const auto nat = row->value(QStringLiteral("Nat"));
    const auto jbt = row->value(QStringLiteral("Jbt"));
    const auto nat_i = nat ? text::parse_int(*nat) : std::nullopt;
    const auto jbt_i = jbt ? text::parse_int(*jbt) : std::nullopt;
    if (!nat_i || !jbt_i)
        return std::nullopt;
    f.nat = *nat_i;
    f.jbt = *jbt_i;
    const auto isy = row->value(QStringLiteral("Isy"));
    // Isy is optional, unlike Nat and Jbt: a missing or unreadable one counts as 0.
    f.isy = isy ? text::parse_int(*isy).value_or(0) : 0;
    int header = -1;
    // The search skips the header and its values line and stops at the next phase row, so a phase
    // without an atom header does not pick up the one of the phase after it.
    for (int i = row->header + 2; i < row->next_header && i < lines.size(); ++i)
        if (is_atom_header(lines[i])) {
            header = i;
            break;
        }
    if (header < 0)
        return std::nullopt;
    f.atom_header = header;
    // The "!" lines right below the header name its further line pairs; the comment that
    // opens the profile block (or a banner) is no part of it, so an empty table ends there
    // and a first atom goes in above it rather than into the profile rows.
    int first = header + 1;
    while (first < lines.size() && is_bang_line(lines, first) && !is_block_start(lines[first]))
        ++first;
    f.first_atom_line = first;
    return f;
}

bool is_supported_jbt(int jbt)
{
    return SUPPORTED_JBT.contains(jbt);
}

// The list in the message is spelled out by hand and does not follow SUPPORTED_JBT when that
// changes.
QString unsupported_message(int phase_number, int jbt)
{
    return QStringLiteral("Phase %1 has Jbt=%2, not one of %3 - see docs/Future_actions.md points 19-20")
        .arg(phase_number)
        .arg(jbt)
        .arg(QStringLiteral("(0, 1, -1, 10, -10)"));
}

// --- the three grammars --------------------------------------------------------------

void put(Columns& c, const char* name, int line, int token)
{
    // The name becomes the key under which write_fields later finds the token to replace, so it
    // has to match the field names callers pass.
    c.insert(QString::fromLatin1(name), Place{line, token});
}

// Fields written as a values line (line i, tokens `v`) over its codes line (tokens `c`): the
// k-th value is token v_at + k, its code token c_at + k; both are copied and their columns named.
template <std::size_t N>
void read_pairs(Columns& columns, const QStringList& v, const QStringList& c, int i, QString* const (&values)[N],
                QString* const (&codes)[N], const char* const* value_names, const char* const* code_names, int v_at = 0,
                int c_at = 0)
{
    // There is no bounds check here: the caller must have made sure, through pair_at, that both
    // lines reach the last token read. With v_at 9, c_at 5 and three fields, values come from
    // tokens 9 to 11 and codes from tokens 5 to 7 of the line below.
    for (int k = 0; k < int(N); ++k) {
        *values[k] = v[v_at + k];
        *codes[k] = c[c_at + k];
        put(columns, value_names[k], i, v_at + k);
        put(columns, code_names[k], i + 1, c_at + k);
    }
}

// The tokens of a values line and of the codes line under it.
struct TokenPair {
    QStringList v;
    QStringList c;
};

// The pair at lines i and i + 1 when they hold at least `values` and `codes` tokens.
std::optional<TokenPair> pair_at(const QStringList& lines, int i, qsizetype values, qsizetype codes)
{
    // These are lower limits. Further tokens, such as a note at the end of the line, do not spoil
    // the pair.
    TokenPair pair{tokens_at(lines, i), tokens_at(lines, i + 1)};
    if (pair.v.size() < values || pair.c.size() < codes)
        return std::nullopt;
    return pair;
}

// A moment or beta block over the pair at line i.
template <class Block>
Block block_at(int i)
{
    Block block;
    block.values_line = i;
    block.codes_line = i + 1;
    return block;
}

// The order is that of the tokens on the line and of the member lists in read_aniso. The three
// must be changed together, as the k-th entries belong to each other.
const char* const ANISO_VALUES[] = {"b11", "b22", "b33", "b12", "b13", "b23"};
const char* const ANISO_CODES[] = {"c11", "c22", "c33", "c12", "c13", "c23"};

std::optional<Anisotropy> read_aniso(const QStringList& lines, int i)
{
    const std::optional<TokenPair> pair = pair_at(lines, i, 6, 6);
    if (!pair)
        return std::nullopt;
    auto a = block_at<Anisotropy>(i);
    read_pairs(a.columns, pair->v, pair->c, i, {&a.b11, &a.b22, &a.b33, &a.b12, &a.b13, &a.b23},
               {&a.c11, &a.c22, &a.c33, &a.c12, &a.c13, &a.c23}, ANISO_VALUES, ANISO_CODES);
    return a;
}

// Token views are used where only the shape of a line matters, so no token is copied.
using TokenViews = std::vector<QStringView>;

// The logical tokens of a line (as logical_tokens splits them), as views into it.
void views_at(const QStringList& lines, int i, TokenViews& out)
{
    // The views point into the line itself and hold no text, so they are good just as long as that
    // string lives unchanged. The buffer is emptied first and can be reused from line to line.
    out.clear();
    if (i < 0 || i >= lines.size())
        return;
    text::for_each_token(lines[i], [&](QStringView raw, qsizetype) {
        // Same cutting rule as split_raw. If the two drift apart, the counted atoms no longer
        // match the atoms read.
        qsizetype start = 0;
        for (qsizetype k = 1; k + 1 < raw.size(); ++k) {
            if (raw[k] == QLatin1Char('-') && raw[k + 1].isDigit()
                && (raw[k - 1].isDigit() || raw[k - 1] == QLatin1Char('.'))) {
                out.push_back(raw.mid(start, k - start));
                start = k;
            }
        }
        out.push_back(raw.mid(start));
    });
}

// A beta pair written under a moment of N_type -3: six numbers over six numbers, the
// values line too short to be the next atom's.
bool beta_pair_at(const QStringList& lines, int i)
{
    if (is_bang_line(lines, i) || is_bang_line(lines, i + 1))
        return false;
    TokenViews v, c;
    views_at(lines, i, v);
    views_at(lines, i + 1, c);
    // Ten is the fewest tokens read_jbt10 accepts for an atom's values line, so a line with six to
    // nine cannot be a following atom. The codes line needs just its lower limit.
    if (v.size() < 6 || v.size() >= 10 || c.size() < 6)
        return false;
    for (size_t k = 0; k < 6; ++k)
        if (!text::parse_number(v[k]) || !text::parse_number(c[k]))
            return false;
    return true;
}

// read_jbt1 uses the first three of these names alone, for the components that stand on the atom's
// own line; its other moment fields have a name list of their own.
const char* const MOMENT_VALUES[] = {"m1", "m2", "m3", "i1", "i2", "i3", "magph"};
const char* const MOMENT_CODES[] = {"c_m1", "c_m2", "c_m3", "c_i1", "c_i2", "c_i3", "c_magph"};

// The seven-value moment pair of Jbt 10 and -10.
std::optional<Moment> read_moment_pair(const QStringList& lines, int i, bool spherical)
{
    const std::optional<TokenPair> pair = pair_at(lines, i, 7, 7);
    if (!pair)
        return std::nullopt;
    auto m = block_at<Moment>(i);
    m.spherical = spherical;
    read_pairs(m.columns, pair->v, pair->c, i, {&m.m1, &m.m2, &m.m3, &m.i1, &m.i2, &m.i3, &m.magph},
               {&m.c_m1, &m.c_m2, &m.c_m3, &m.c_i1, &m.c_i2, &m.c_i3, &m.c_magph}, MOMENT_VALUES, MOMENT_CODES);
    return m;
}

// The fields every family shares: name, type, position, displacement, occupancy.
void read_common(Atom& a, const QStringList& v, const QStringList& c, int i, int x_at)
{
    // Name and type are tokens 0 and 1 in each layout. The position starts at token 2 for Jbt 0
    // and at token 4 in the other layouts, where mag and vek come first. The codes line holds no
    // name, so its codes start at token 0.
    a.values_line = i;
    a.codes_line = i + 1;
    a.name = v[0];
    a.typ = v[1];
    put(a.columns, "name", i, 0);
    put(a.columns, "typ", i, 1);
    static const char* const vnames[] = {"x", "y", "z", "biso", "occ"};
    static const char* const cnames[] = {"c_x", "c_y", "c_z", "c_biso", "c_occ"};
    read_pairs(a.columns, v, c, i, {&a.x, &a.y, &a.z, &a.biso, &a.occ}, {&a.c_x, &a.c_y, &a.c_z, &a.c_biso, &a.c_occ},
               vnames, cnames, x_at);
}

// A whole-number field of an atom's values line: where it goes, its column and its token.
struct WholeField {
    std::optional<int> Atom::*member;
    const char* name;
    int token;
};

// Reads the whole-number fields of the values line `v` (line i), then the fields every
// layout shares with x at token `x_at`, and an Spc at token 10 where `with_spc` and the line
// has one; false where a whole-number field is not one (the line is no atom of this layout).
bool read_head(Atom& a, const TokenPair& pair, int i, std::initializer_list<WholeField> fields, int x_at, bool with_spc)
{
    const QStringList& v = pair.v;
    // Assigns the parsed value and tests whether there was one, so a field of 0 passes. A failure
    // leaves the atom half filled, and the callers then discard it.
    for (const WholeField& f : fields)
        if (!(a.*f.member = text::parse_int(v[f.token])))
            return false;
    read_common(a, v, pair.c, i, x_at);
    for (const WholeField& f : fields)
        put(a.columns, f.name, i, f.token);
    // A token here that is not a whole number is left alone: the atom stays valid, has no Spc and
    // gets no column for it.
    if (with_spc && v.size() > 10)
        if ((a.spc = spc_int(v[10])))
            put(a.columns, "spc", i, 10);
    return true;
}

const QString NT4_REASON = QStringLiteral("N_t=4 (special form-factor atom) is not supported yet");
const QString ANISO_REASON = QStringLiteral("Anisotropic block could not be read");

// The first reason stays, so when a moment and its betas both fail the message names the moment.
void not_supported(Atom& a, const QString& reason)
{
    if (!a.supported)
        return;
    a.supported = false;
    a.reason = reason;
}

std::optional<Atom> read_jbt0(const QStringList& lines, int i)
{
    // Ten values are name, type, x, y, z, biso, occ, in, fin and n_t; the codes line has five, for
    // x to occ.
    const std::optional<TokenPair> pair = pair_at(lines, i, 10, 5);
    Atom a;
    if (!pair || !read_head(a, *pair, i, {{&Atom::in_, "in_", 7}, {&Atom::fin, "fin", 8}, {&Atom::n_t, "n_t", 9}}, 2, true))
        return std::nullopt;
    const int last = int(lines.size()) - 1;
    a.end_line = i + 1;
    // Betas are read for an N_t of 2. With -2 no further lines are expected and the atom ends at
    // its codes line.
    if (*a.n_t == 2) {
        a.aniso = read_aniso(lines, i + 2);
        // If the betas cannot be read, the atom is kept but marked, and its end stays at the codes
        // line. The walk then tries the line after that as the next atom.
        if (a.aniso)
            a.end_line = i + 3;
        else
            not_supported(a, ANISO_REASON);
    } else if (*a.n_t == 4) {
        const int skip = a.typ.toUpper() == QLatin1String("SASH") ? 7 : 5;
        a.end_line = std::min(i + 1 + skip, std::max(last, i + 1));
        not_supported(a, NT4_REASON);
    }
    return a;
}

std::optional<Atom> read_jbt1(const QStringList& lines, int i, int jbt)
{
    // Each atom takes four lines in this layout. The first has 12 values: name, type, mag, vek,
    // five shared fields and three moment components. Its codes line has eight, five shared and
    // three for the moment.
    const std::optional<TokenPair> first = pair_at(lines, i, 12, 8);
    const std::optional<TokenPair> second = pair_at(lines, i + 2, 7, 7);
    Atom a;
    if (!first || !second || !read_head(a, *first, i, {{&Atom::mag, "mag", 2}, {&Atom::vek, "vek", 3}}, 4, false))
        return std::nullopt;
    // The moment is spread over two pairs. Its block lines name the atom's own pair, while the
    // recorded columns point at lines i to i + 3, so writing a field has to go through the
    // columns.
    auto m = block_at<Moment>(i);
    m.spherical = jbt == -1;
    read_pairs(m.columns, first->v, first->c, i, {&m.m1, &m.m2, &m.m3}, {&m.c_m1, &m.c_m2, &m.c_m3}, MOMENT_VALUES,
               MOMENT_CODES, 9, 5);
    static const char* const names[] = {"i1", "i2", "i3", "b11", "b22", "b33", "magph"};
    static const char* const code_names[] = {"c_i1", "c_i2", "c_i3", "c_b11", "c_b22", "c_b33", "c_magph"};
    // Here b11, b22 and b33 belong to the moment block and sit among its columns; the atom gets no
    // anisotropy block of its own.
    read_pairs(m.columns, second->v, second->c, i + 2, {&m.i1, &m.i2, &m.i3, &m.b11, &m.b22, &m.b33, &m.magph},
               {&m.c_i1, &m.c_i2, &m.c_i3, &m.c_b11, &m.c_b22, &m.c_b33, &m.c_magph}, names, code_names);
    a.moment = m;
    a.end_line = i + 3;
    return a;
}

std::optional<Atom> read_jbt10(const QStringList& lines, int i, int isy)
{
    const std::optional<TokenPair> pair = pair_at(lines, i, 10, 5);
    Atom a;
    if (!pair || !read_head(a, *pair, i, {{&Atom::mag, "mag", 2}, {&Atom::vek, "vek", 3}, {&Atom::n_t, "n_t", 9}}, 4, true))
        return std::nullopt;
    const int nt = *a.n_t;
    // The cursor is the first line not yet claimed by this atom. Each block that can be read moves
    // it on by two, and the atom ends one line before it.
    int cursor = i + 2;
    // The values 1 and 3 announce a moment pair, and the same numbers with a minus a spherical
    // one.
    if (nt == 1 || nt == -1 || nt == 3 || nt == -3) {
        a.moment = read_moment_pair(lines, cursor, nt < 0);
        // An unreadable moment does not move the cursor, so the betas announced by a 3 are then
        // looked for on the same lines.
        if (!a.moment) {
            not_supported(a, QStringLiteral("Moment block could not be read"));
        } else {
            cursor += 2;
            // The lines are still claimed as the moment's, so the walk finds the next atom
            // although this one is marked as unsupported.
            if (isy == -2)
                not_supported(a, QStringLiteral("Isy=-2 (basis-function coefficients, not Rx/Ry/Rz) is not supported yet"));
        }
    }
    if (nt == 2 || nt == 3) {
        a.aniso = read_aniso(lines, cursor);
        if (a.aniso)
            cursor += 2;
        else
            not_supported(a, ANISO_REASON);
    } else if (nt == -3 && a.moment && beta_pair_at(lines, cursor)) {
        // -3 also stands for a spherical moment with betas present (the moment toggle
        // writes it so); its beta pair belongs to the atom, not to the next one.
        a.aniso = read_aniso(lines, cursor);
        cursor += 2;
    }
    if (nt == 4) {
        // Claims four more lines, cut off at the end of the file, but gives back neither of the
        // atom's first two lines.
        cursor = std::min(cursor + 4, std::max(int(lines.size()), i + 2));
        not_supported(a, NT4_REASON);
    }
    a.end_line = cursor - 1;
    return a;
}

// Whatever is not 0, 1 or -1 goes to the Jbt 10 reader. Callers have to refuse other values of Jbt
// before they read.
std::optional<Atom> read_one(const QStringList& lines, int i, const Facts& f)
{
    if (f.jbt == 0)
        return read_jbt0(lines, i);
    if (f.jbt == 1 || f.jbt == -1)
        return read_jbt1(lines, i, f.jbt);
    return read_jbt10(lines, i, f.isy);
}

// Walks the table from the first atom line, at most `limit` atoms (none: every readable
// one): `take(i)` takes the atom at line i and answers its last line, or nothing where no
// atom stands there; a "!" line ends the table too. Answers how many were taken.
template <class Take>
int walk_atoms(const QStringList& lines, const Facts& f, std::optional<int> limit, Take take)
{
    // Each atom's end decides where the next one is looked for, and the first line that is no atom
    // ends the walk. The end must not lie before line i, or the loop would not move forward.
    int count = 0;
    int i = f.first_atom_line;
    while (i < lines.size() && (!limit || count < *limit) && !is_bang_line(lines, i)) {
        const std::optional<int> end = take(i);
        if (!end)
            break;
        i = *end + 1;
        ++count;
    }
    return count;
}

// Atoms from the first atom line, at most `limit` of them (none: every readable atom).
QList<Atom> read_atoms(const QStringList& lines, const Facts& f, std::optional<int> limit)
{
    QList<Atom> out;
    walk_atoms(lines, f, limit, [&](int i) -> std::optional<int> {
        auto a = read_one(lines, i, f);
        if (!a)
            return std::nullopt;
        out.append(std::move(*a));
        // The atom has been moved into the list by now, so its end is read from there and not from
        // the local variable.
        return out.last().end_line;
    });
    return out;
}

// --- counting without reading ------------------------------------------------------------
// The same walk as read_atoms, over views of the tokens: where each atom's lines end is all a
// count needs, so no field is copied and no column is named.

qsizetype token_count_at(const QStringList& lines, int i, TokenViews& buffer)
{
    // Overwrites the buffer, so views from an earlier call are gone. This is why atom_end keeps
    // the atom's values in a separate buffer.
    views_at(lines, i, buffer);
    return qsizetype(buffer.size());
}

// Whether read_aniso reads a pair at line i.
bool aniso_at(const QStringList& lines, int i, TokenViews& buffer)
{
    return token_count_at(lines, i, buffer) >= 6 && token_count_at(lines, i + 1, buffer) >= 6;
}

// The last line of the atom read_one reads at line i, or nothing where it reads none.
std::optional<int> atom_end(const QStringList& lines, int i, const Facts& f, TokenViews& v, TokenViews& buffer)
{
    // Repeats the conditions of read_jbt0, read_jbt1 and read_jbt10 without building an atom. A
    // change to how many lines a layout takes has to be made in both places, or count_checks and
    // count_mismatch would disagree about the same phase.
    views_at(lines, i, v);
    const qsizetype c = token_count_at(lines, i + 1, buffer);
    if (f.jbt == 1 || f.jbt == -1) {
        if (v.size() < 12 || c < 8 || token_count_at(lines, i + 2, buffer) < 7 || token_count_at(lines, i + 3, buffer) < 7)
            return std::nullopt;
        if (!text::parse_int(v[2]) || !text::parse_int(v[3]))
            return std::nullopt;
        return i + 3;
    }
    if (v.size() < 10 || c < 5)
        return std::nullopt;
    if (f.jbt == 0) {
        const auto nt = text::parse_int(v[9]);
        if (!text::parse_int(v[7]) || !text::parse_int(v[8]) || !nt)
            return std::nullopt;
        // As in read_jbt0, betas that cannot be read leave the atom at its two lines.
        if (*nt == 2)
            return aniso_at(lines, i + 2, buffer) ? i + 3 : i + 1;
        if (*nt == 4) {
            const int skip = v[1].toString().toUpper() == QLatin1String("SASH") ? 7 : 5;
            return std::min(i + 1 + skip, std::max(int(lines.size()) - 1, i + 1));
        }
        return i + 1;
    }
    const auto nt_read = text::parse_int(v[9]);
    if (!text::parse_int(v[2]) || !text::parse_int(v[3]) || !nt_read)
        return std::nullopt;
    const int nt = *nt_read;
    int cursor = i + 2;
    bool moment = false;
    if (nt == 1 || nt == -1 || nt == 3 || nt == -3) {
        // Seven tokens on both lines is the condition read_moment_pair uses. A failed moment
        // leaves the cursor in place here too.
        moment = token_count_at(lines, cursor, buffer) >= 7 && token_count_at(lines, cursor + 1, buffer) >= 7;
        if (moment)
            cursor += 2;
    }
    if (nt == 2 || nt == 3) {
        if (aniso_at(lines, cursor, buffer))
            cursor += 2;
    } else if (nt == -3 && moment && beta_pair_at(lines, cursor)) {
        cursor += 2;
    }
    if (nt == 4)
        cursor = std::min(cursor + 4, std::max(int(lines.size()), i + 2));
    return cursor - 1;
}

// How many atoms read_atoms reads, without a limit.
int count_atoms(const QStringList& lines, const Facts& f)
{
    // Both buffers live outside the lambda, so their storage is reused for all atoms of the phase.
    TokenViews v, buffer;
    return walk_atoms(lines, f, std::nullopt, [&](int i) { return atom_end(lines, i, f, v, buffer); });
}

// --- writing helpers -------------------------------------------------------------------

void require_token(const QString& t)
{
    // Throws for a text that is empty, contains a blank or would split in two, since each of these
    // would shift the tokens after it. The field writers skip such a text instead.
    if (!is_single_token(t))
        throw InvalidRequestError(QStringLiteral("\"%1\" cannot stand as one value of an atom line.").arg(t));
}

QString write_at(const QStringList& lines, Place p, const QString& t)
{
    return write_logical_token(lines[p.line], p.token, t);
}

// The line cut after its first `count` logical tokens.
QString cut_after_logical(const QString& line, qsizetype count)
{
    // Counts logical tokens but cuts at the end of a raw one. For "0.0-1.0 note" and a count of 2,
    // the first raw token already holds both values, so the line ends after it. A line with fewer
    // tokens than the count is returned whole.
    qsizetype seen = 0;
    qsizetype end = -1;
    text::for_each_token(line, [&](QStringView raw, qsizetype start) {
        seen += split_raw(raw).size();
        if (seen < count)
            return true;
        end = start + raw.size();
        return false;
    });
    return end < 0 ? line : line.left(end);
}

// Whether a line built on another line keeps what stands after the values it takes.
enum class Trailer { Drop, Keep };

// A line built on a template (its first tokens replaced in order, tokens past its end not
// written) or, without one, in the plain layout. The template is another atom's line as a
// rule: what it carries after those values (a "#color cyan", a note) is that atom's and is
// dropped, unless the line is the same atom's own.
QString values_line(const std::optional<QString>& tmpl, const QStringList& values, Trailer trailer = Trailer::Drop)
{
    if (tmpl) {
        QString line = *tmpl;
        for (int k = 0; k < values.size(); ++k)
            line = write_logical_token(line, k, values[k]);
        // The test for no values is needed because a cut after 0 tokens would still keep the first
        // one.
        return trailer == Trailer::Keep || values.isEmpty() ? line : cut_after_logical(line, values.size());
    }
    // The plain layout pads each value to 10 characters and joins with a blank, so a longer value
    // shifts the row but stays a separate token.
    QStringList padded;
    for (const QString& v : values)
        padded << v.leftJustified(10);
    return padded.join(QLatin1Char(' '));
}

QString codes_line(const std::optional<QString>& tmpl, const QStringList& codes, Trailer trailer = Trailer::Drop)
{
    if (tmpl)
        return values_line(tmpl, codes, trailer);
    QStringList padded;
    for (const QString& c : codes)
        padded << c.rightJustified(8);
    // The 16 blanks stand in for the name and type columns, which have no codes.
    return QString(16, QLatin1Char(' ')) + padded.join(QLatin1Char(' '));
}

QStringList repeat(const char* t, int n)
{
    QStringList out;
    for (int k = 0; k < n; ++k)
        out << QString::fromLatin1(t);
    return out;
}

std::optional<QString> line_or_none(const QStringList& lines, int i)
{
    if (i < 0 || i >= lines.size())
        return std::nullopt;
    return lines[i];
}

// Returns the lines unchanged when the phase or the column is missing, so a caller gets no sign
// that nothing was written.
QStringList write_column(const QStringList& lines, int phase_number, const QString& column, int value)
{
    const auto p = phase_row_column(lines, phase_number, column);
    if (!p || p->line >= lines.size())
        return lines;
    QStringList out = lines;
    out[p->line] = operations::replace_token_in_place(lines[p->line], p->token, QString::number(value));
    return out;
}

using text::splice;

// Writes the atom's whole block anew for the wanted state, in the order read_jbt10 expects: atom
// pair, moment pair, beta pair. The atom must have been read from these same lines, since its line
// numbers are used as they are.
QStringList rebuild_jbt10(const QStringList& lines, const Facts& f, const Atom& atom, bool want_moment,
                          bool want_aniso, bool spherical)
{
    const bool has_moment = atom.moment.has_value();
    const bool has_beta = atom.aniso.has_value();
    const int nt = atom.n_t.value_or(0);
    // Betas count as switched on when their lines exist and also when N_t is -2 or -3, which can
    // mark them as wanted before any lines are there. Without this, switching on twice would not
    // be seen as no change.
    const bool flagged = has_beta || nt == -2 || nt == -3;
    const bool moment_unchanged = has_moment && want_moment && atom.moment->spherical == spherical;
    if (want_moment == has_moment && want_aniso == flagged && (!want_moment || moment_unchanged))
        return lines;

    // Betas wanted without lines to show give -3 with a moment and -2 without. Betas with lines
    // give 3, -3 or 2, a moment alone 1 or -1, and neither gives 0. Switching betas on for an atom
    // with N_t 1 thus writes -3 and adds no beta lines.
    int new_nt = 0;
    if (want_aniso && !has_beta)
        new_nt = want_moment ? -3 : -2;
    else if (want_aniso && want_moment)
        new_nt = spherical ? -3 : 3;
    else if (want_moment)
        new_nt = spherical ? -1 : 1;
    else if (want_aniso)
        new_nt = 2;

    QStringList block;
    block << write_logical_token(lines[atom.values_line], 9, QString::number(new_nt));
    block << lines[atom.codes_line];
    if (want_moment) {
        // A moment that keeps its form is copied line by line, so its values, codes and notes
        // survive a change to the betas.
        if (moment_unchanged) {
            block << lines[atom.moment->values_line] << lines[atom.moment->codes_line];
        } else {
            std::optional<QString> tv, tc;
            Trailer trailer = Trailer::Drop;
            // When the moment changes between spherical and not, its values and codes go back to
            // zero. Its own lines serve as template, which keeps the spacing and any note behind
            // the values.
            if (has_moment) {
                tv = lines[atom.moment->values_line];
                tc = lines[atom.moment->codes_line];
                trailer = Trailer::Keep;
            } else {
                // A new moment borrows the column layout of another atom's moment of the same
                // kind. If there is none, the templates stay empty and the plain layout is used.
                for (const Atom& other : read_atoms(lines, f, f.nat)) {
                    if (other.values_line != atom.values_line && other.moment
                        && other.moment->spherical == spherical) {
                        tv = lines[other.moment->values_line];
                        tc = lines[other.moment->codes_line];
                        break;
                    }
                }
            }
            block << values_line(tv, repeat("0.00000", 7), trailer) << codes_line(tc, repeat("0.00", 7), trailer);
        }
    }
    // Existing beta lines are carried over as they stand. When betas are switched off they are
    // left out, and the splice below then drops them.
    if (want_aniso && has_beta)
        block << lines[atom.aniso->values_line] << lines[atom.aniso->codes_line];
    return splice(lines, atom.values_line, atom.end_line - atom.values_line + 1, block);
}

} // namespace

// --- logical tokens ------------------------------------------------------------------

QStringList logical_tokens(QStringView line)
{
    QStringList out;
    text::for_each_token(line, [&](QStringView raw, qsizetype) { out << split_raw(raw); });
    return out;
}

// True for "-0.5" and "Fe-1", false for "0.1-0.5", which would be read back as two values.
bool is_single_token(QStringView t)
{
    if (t.isEmpty())
        return false;
    for (QChar c : t)
        if (c.isSpace())
            return false;
    return split_raw(t).size() == 1;
}

// The index counts logical tokens, while the replacement works on whole raw ones. The loop
// therefore finds the raw token holding the wanted part, changes that part and writes the raw
// token back. An index below zero or past the last token leaves the line unchanged.
QString write_logical_token(const QString& line, int index, const QString& t)
{
    if (index < 0)
        return line;
    int seen = 0;
    int raw_index = 0;
    QString result;
    bool done = false;
    text::for_each_token(line, [&](QStringView raw, qsizetype) {
        QStringList parts = split_raw(raw);
        if (index < seen + parts.size()) {
            parts[index - seen] = t;
            const QString glued = parts.join(QString());
            // Glued parts stay glued if they still split the same way. In "0.25-0.50", putting
            // "-0.75" in second place gives "0.25-0.75", but "0.75" would give "0.250.75", a
            // single token, so a blank is put between them.
            const QString joined = split_raw(glued) == parts ? glued : parts.join(QLatin1Char(' '));
            result = operations::replace_token_in_place(line, raw_index, joined);
            done = true;
            return false;
        }
        seen += int(parts.size());
        ++raw_index;
        return true;
    });
    return done ? result : line;
}

// --- reading -------------------------------------------------------------------------

QList<Atom> find_atoms(const QStringList& lines, int phase_number)
{
    const auto f = phase_facts(lines, phase_number);
    // Comes before the Jbt test, so a phase that declares no atoms gives an empty list and no
    // exception, whatever its Jbt.
    if (!f || f->nat <= 0)
        return {};
    if (!is_supported_jbt(f->jbt))
        throw UnsupportedPhaseError(unsupported_message(phase_number, f->jbt));
    // Nat is an upper limit: atoms beyond it are not returned, and fewer come back when a line
    // cannot be read earlier.
    return read_atoms(lines, *f, f->nat);
}

// The pair is the declared count, then the count found. Nothing is returned when they agree, and
// also when the phase cannot be read or has an unsupported Jbt, so no answer does not prove a
// match.
std::optional<std::pair<int, int>> count_mismatch(const QStringList& lines, int phase_number)
{
    const auto f = phase_facts(lines, phase_number);
    if (!f || !is_supported_jbt(f->jbt))
        return std::nullopt;
    const int count = int(read_atoms(lines, *f, std::nullopt).size());
    if (count == f->nat)
        return std::nullopt;
    return std::pair{f->nat, count};
}

QList<AtomCountCheck> count_checks(const QStringList& lines)
{
    QList<AtomCountCheck> out;
    const QList<PhaseRow> rows = all_phase_rows(lines);
    for (int k = 0; k < rows.size(); ++k) {
        AtomCountCheck check;
        check.phase_number = k + 1;
        // The line is reported even when the facts below cannot be had, as long as the Nat column
        // and a values line exist.
        if (rows[k].position(QStringLiteral("Nat")) >= 0 && rows[k].header + 1 < lines.size())
            check.count_line = rows[k].header + 1;
        const auto f = facts_of(lines, rows[k]);
        if (f && is_supported_jbt(f->jbt)) {
            const int count = count_atoms(lines, *f);
            if (count != f->nat)
                check.mismatch = std::pair{f->nat, count};
        }
        // Each phase row gets an entry, with or without a mismatch, so the entries stay in step
        // with the phase numbers.
        out.append(check);
    }
    return out;
}

std::optional<Place> phase_row_column(const QStringList& lines, int phase_number, const QString& column)
{
    const auto row = find_phase_row(lines, phase_number);
    if (!row || row->header + 1 >= lines.size())
        return std::nullopt;
    const qsizetype k = row->position(column);
    if (k < 0)
        return std::nullopt;
    // The token index comes from the header alone. The values line has to exist, but it is not
    // checked for reaching that column.
    return Place{row->header + 1, int(k)};
}

std::optional<int> phase_row_value(const QStringList& lines, int phase_number, const QString& column)
{
    const auto row = find_phase_row(lines, phase_number);
    if (!row)
        return std::nullopt;
    const auto v = row->value(column);
    return v ? text::parse_int(*v) : std::nullopt;
}

std::optional<int> declared_count_line(const QStringList& lines, int phase_number)
{
    const auto p = phase_row_column(lines, phase_number, QStringLiteral("Nat"));
    if (!p)
        return std::nullopt;
    return p->line;
}

bool is_refining(QStringView code_text)
{
    const auto v = text::parse_number(code_text.trimmed());
    // "0.00" and a text that is no number count as fixed, while "11.00" and "-21.00" count as
    // refined.
    return v && *v != 0.0;
}

bool is_refining(const std::optional<QString>& code_text)
{
    return code_text && is_refining(QStringView(*code_text));
}

qint64 next_free_number(const QStringList& lines)
{
    return cell_parameters::next_free_number(lines);
}

// --- writing -------------------------------------------------------------------------

QStringList write_fields(const QStringList& lines, const QList<FieldUpdate>& updates)
{
    // All updates may use places recorded before the first write. One logical token is replaced by
    // exactly one, which the single-token test ensures, and no line is added, so the later places
    // still fit. An update with an unknown field, a line outside the file or an unsuitable text is
    // skipped.
    QStringList out = lines;
    for (const FieldUpdate& u : updates) {
        const auto it = u.columns.constFind(u.field);
        if (it == u.columns.constEnd() || it->line < 0 || it->line >= out.size() || !is_single_token(u.text))
            continue;
        // Reads the line from the copy being changed, so several updates to one line add up.
        out[it->line] = write_at(out, *it, u.text);
    }
    return out;
}

// The three overloads differ in whose columns are searched: a moment field is found through the
// Moment and not through the Atom that holds it.
QStringList write_field(const QStringList& lines, const Atom& block, const QString& field, const QString& text)
{
    return write_fields(lines, {FieldUpdate{block.columns, field, text}});
}

QStringList write_field(const QStringList& lines, const Moment& block, const QString& field, const QString& text)
{
    return write_fields(lines, {FieldUpdate{block.columns, field, text}});
}

QStringList write_field(const QStringList& lines, const Anisotropy& block, const QString& field,
                        const QString& text)
{
    return write_fields(lines, {FieldUpdate{block.columns, field, text}});
}

QStringList set_declared_nat(const QStringList& lines, int phase_number, int nat)
{
    return write_column(lines, phase_number, QStringLiteral("Nat"), nat);
}

QStringList set_jbt(const QStringList& lines, int phase_number, int jbt)
{
    return write_column(lines, phase_number, QStringLiteral("Jbt"), jbt);
}

// The atom must come from a reading of these same lines. One whose range starts above the table,
// ends past the file or is reversed changes nothing.
QStringList remove_atom(const QStringList& lines, int phase_number, const Atom& atom)
{
    const auto f = phase_facts(lines, phase_number);
    if (!f || atom.values_line < f->first_atom_line || atom.end_line >= lines.size()
        || atom.end_line < atom.values_line)
        return lines;
    const QStringList out = splice(lines, atom.values_line, atom.end_line - atom.values_line + 1, {});
    // The phase row stands above its atoms, so cutting lines out below has not moved it and its
    // number still finds it.
    return set_declared_nat(out, phase_number, f->nat - 1);
}

// The new atom goes below the last one that Nat covers, or to the first atom line of an empty
// table. An unsupported Jbt or an unsuitable name or type throws before any line is built.
QStringList add_atom(const QStringList& lines, int phase_number, const QString& name, const QString& typ)
{
    const auto f = phase_facts(lines, phase_number);
    if (!f)
        return lines;
    if (!is_supported_jbt(f->jbt))
        throw UnsupportedPhaseError(unsupported_message(phase_number, f->jbt));
    require_token(name);
    require_token(typ);
    const QList<Atom> atoms = f->nat > 0 ? read_atoms(lines, *f, f->nat) : QList<Atom>{};
    int at = f->first_atom_line;
    std::optional<QString> tv, tc, tv2, tc2;
    if (!atoms.isEmpty()) {
        const Atom& last = atoms.last();
        at = last.end_line + 1;
        tv = lines[last.values_line];
        tc = lines[last.codes_line];
        // In this layout an atom has a second pair of lines, so the template for the moment rows
        // is taken from two and three lines below the last atom's first.
        if (f->jbt == 1 || f->jbt == -1) {
            tv2 = line_or_none(lines, last.values_line + 2);
            tc2 = line_or_none(lines, last.values_line + 3);
        }
    }
    const QString v0 = QStringLiteral("0.00000");
    const QString one = QStringLiteral("1.00000");
    const QString flag = QStringLiteral("0");
    QStringList block;
    if (f->jbt == 0) {
        // The occupancy starts at 1 and the other numbers at 0. The counts must be at least what
        // the readers ask for: 10 and 5 here, 12, 8, 7 and 7 for Jbt 1, or the new atom could not
        // be read back.
        block << values_line(tv, {name, typ, v0, v0, v0, v0, one, flag, flag, flag, flag})
              << codes_line(tc, repeat("0.00", 5));
    } else if (f->jbt == 1 || f->jbt == -1) {
        block << values_line(tv, {name, typ, flag, flag, v0, v0, v0, v0, one, v0, v0, v0})
              << codes_line(tc, repeat("0.00", 8)) << values_line(tv2, repeat("0.00000", 7))
              << codes_line(tc2, repeat("0.00", 7));
    } else {
        // N_t is set to 0, so two lines are enough even when the atom used as template has a
        // moment or betas; those lines are not copied.
        block << values_line(tv, {name, typ, flag, flag, v0, v0, v0, v0, one, flag, flag})
              << codes_line(tc, repeat("0.00", 5));
    }
    const QStringList out = splice(lines, std::min(at, int(lines.size())), 0, block);
    return set_declared_nat(out, phase_number, f->nat + 1);
}

QStringList set_anisotropic(const QStringList& lines, int phase_number, const Atom& atom, bool on)
{
    const auto f = phase_facts(lines, phase_number);
    // Atoms read in the Jbt 1 layout have no N_t and come back unchanged here.
    if (!f || !atom.n_t)
        return lines;
    if (f->jbt == 0) {
        const int nt = *atom.n_t;
        // Both 2 and -2 count as on, so an atom whose betas are there already does not lose its 2
        // to a -2.
        if ((nt == 2 || nt == -2) == on)
            return lines;
        QStringList out = lines;
        // Switching on writes -2 and adds no lines, which read_jbt0 accepts as a two-line atom.
        // Going from 2 to 0 also has to remove the beta lines, or they would be tried as the next
        // atom.
        out[atom.values_line] = write_logical_token(lines[atom.values_line], 9, on ? QStringLiteral("-2") : QStringLiteral("0"));
        if (!on && nt == 2 && atom.end_line > atom.codes_line)
            out = splice(out, atom.codes_line + 1, atom.end_line - atom.codes_line, {});
        return out;
    }
    // The present moment and its form are passed on unchanged, so just the betas differ.
    if (f->jbt == 10 || f->jbt == -10)
        return rebuild_jbt10(lines, *f, atom, atom.moment.has_value(), on,
                             atom.moment ? atom.moment->spherical : false);
    return lines;
}

QStringList set_moment(const QStringList& lines, int phase_number, const Atom& atom, bool on, bool spherical)
{
    const auto f = phase_facts(lines, phase_number);
    if (!f || !atom.n_t || (f->jbt != 10 && f->jbt != -10))
        return lines;
    const int nt = *atom.n_t;
    // The same rule as in rebuild_jbt10, so the state of the betas is seen as unchanged while the
    // moment is switched.
    const bool flagged = atom.aniso.has_value() || nt == -2 || nt == -3;
    return rebuild_jbt10(lines, *f, atom, on, flagged, spherical);
}

QStringList ensure_atom_header(const QStringList& lines, int phase_number)
{
    if (phase_facts(lines, phase_number))
        return lines;
    const auto p = phase_row_column(lines, phase_number, QStringLiteral("Nat"));
    if (!p)
        return lines;
    // Without a space-group line of its own, the phase gets its header right below the phase row's
    // values.
    int at = p->line + 1;
    // The space-group line belongs to the phase section of the same number; only one below
    // this phase row's values line and above the next phase row is this phase's own.
    const auto row = find_phase_row(lines, phase_number);
    if (const auto sg = space_group::find_line(lines, phase_number); sg && *sg > p->line && *sg < row->next_header)
        at = *sg + 1;
    return splice(lines, at, 0, {CANONICAL_ATOM_HEADER});
}

QStringList replace_atoms(const QStringList& lines, int phase_number, const QList<AtomSpec>& atom_specs)
{
    const auto f = phase_facts(lines, phase_number);
    if (!f)
        return lines;
    if (f->jbt != 0)
        throw UnsupportedPhaseError(
            QStringLiteral("Phase %1 has Jbt=%2 - replace_atoms() only supports Jbt=0").arg(phase_number).arg(f->jbt));
    // All specs are checked before the old atoms are touched, so one unsuitable value throws and
    // no changed text is returned.
    for (const AtomSpec& s : atom_specs) {
        for (const QString* t : {&s.name, &s.typ, &s.x, &s.y, &s.z, &s.occ})
            require_token(*t);
        if (s.biso)
            require_token(*s.biso);
        if (s.beta) {
            // Six is also what read_aniso needs, so a shorter list would give an atom whose betas
            // cannot be read.
            if (s.beta->size() != 6)
                throw InvalidRequestError(QStringLiteral("Atom %1 needs six beta values.").arg(s.name));
            for (const QString& b : *s.beta)
                require_token(b);
        }
    }
    // Every atom written goes, also those past a Nat that says too few: keeping them
    // would leave old atoms after the new ones with a Nat that does not count them.
    const QList<Atom> atoms = read_atoms(lines, *f, std::nullopt);
    int at = f->first_atom_line;
    int remove = 0;
    std::optional<QString> tv, tc;
    if (!atoms.isEmpty()) {
        at = atoms.first().values_line;
        // The atoms read follow each other without gaps, so one range from the first line of the
        // first to the last line of the last covers them all.
        remove = atoms.last().end_line - at + 1;
        // The first old atom is the template for all new ones, so the table keeps its column
        // spacing.
        tv = lines[atoms.first().values_line];
        tc = lines[atoms.first().codes_line];
    }
    QStringList block;
    for (const AtomSpec& s : atom_specs) {
        const bool aniso = s.beta.has_value();
        // With betas the isotropic value is written as 0 even if the spec gives one, and N_t
        // becomes 2 to announce the extra pair of lines.
        const QString biso = aniso ? QStringLiteral("0.00000") : s.biso.value_or(QStringLiteral("0.00000"));
        block << values_line(tv, {s.name, s.typ, s.x, s.y, s.z, biso, s.occ, QStringLiteral("0"), QStringLiteral("0"),
                                  aniso ? QStringLiteral("2") : QStringLiteral("0"), QStringLiteral("0")})
              << codes_line(tc, repeat("0.00", 5));
        if (aniso)
            block << values_line(std::nullopt, *s.beta) << codes_line(std::nullopt, repeat("0.00", 6));
    }
    // With no old atoms nothing is removed and the block goes in at the first atom line. An empty
    // list of specs empties the table, and Nat becomes 0.
    const QStringList out = splice(lines, std::min(at, int(lines.size())), remove, block);
    return set_declared_nat(out, phase_number, int(atom_specs.size()));
}

} // namespace edit_orvel::core::atoms
