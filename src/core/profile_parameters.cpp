// The sample side of a phase's powder profile blocks: rows, strain models, gates, writers.
#include "core/profile_parameters.h"

#include "core/cell_parameters.h"
#include "core/errors.h"
#include "core/multipattern.h"
#include "core/operations.h"
#include "core/structure.h"
#include "core/text.h"

#include <QRegularExpression>

namespace edit_orvel::core::profile_parameters {

namespace {

using Phases = QList<structure::Section>;

// Columns that hold a model number. They have a token in the values line but none in the codes
// line, so code_names_of drops them before names and codes are matched by position.
const QStringList SELECTORS = {QStringLiteral("Strain-Model"), QStringLiteral("Strain-Mode"),
                               QStringLiteral("Size-Model")};

QRegularExpression header_re(const char* pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
}

// An index outside the document is simply no match. Leading blanks are stripped first, because the
// patterns are anchored to the "!" at the start.
bool matches(const QRegularExpression& re, const QStringList& lines, int i)
{
    return i >= 0 && i < lines.size() && re.match(text::left_stripped(lines[i])).hasMatch();
}

const QRegularExpression& scale_re()
{
    // Built on the first call and then reused, since find_blocks tests this pattern for every
    // profile section it visits. The other header patterns work the same way.
    static const QRegularExpression RE = header_re("^!\\s*Scale\\b");
    return RE;
}
const QRegularExpression& size_re()
{
    // Two headers introduce this row: one starting with U V W and one starting with Sig. Sig has
    // no word boundary after it, so longer names that begin with it match as well.
    static const QRegularExpression RE = header_re("^!\\s*(U\\s+V\\s+W\\b|Sig)");
    return RE;
}
const QRegularExpression& orientation_re()
{
    static const QRegularExpression RE = header_re("^!\\s*Pref1\\b");
    return RE;
}
const QRegularExpression& s400_re()
{
    static const QRegularExpression RE = header_re("^!\\s*S_400\\b");
    return RE;
}
const QRegularExpression& lorentzian_re()
{
    static const QRegularExpression RE = header_re("^!\\s*Lorentzian strain coeff");
    return RE;
}

QStringList names_of(const QStringList& lines, int header_line)
{
    return text::header_words(lines[header_line]);
}

QStringList code_names_of(const QStringList& lines, int header_line)
{
    // The remaining names keep their order. A header "Scale Str1 Strain-Model" has three values
    // but yields two code names, Scale and Str1.
    QStringList out;
    for (const QString& n : names_of(lines, header_line))
        if (!SELECTORS.contains(n))
            out << n;
    return out;
}

QHash<QString, QString> pair_up(const QStringList& names, const QStringList& tokens)
{
    // Pairs by position up to the shorter list, so surplus names or tokens are ignored. When a
    // name occurs twice, its first token is kept.
    QHash<QString, QString> out;
    for (qsizetype k = 0; k < names.size() && k < tokens.size(); ++k)
        if (!out.contains(names[k]))
            out.insert(names[k], tokens[k]);
    return out;
}

using structure::is_phase_row_header;

// The header line of the phase row nearest above `from`, not above `floor`.
std::optional<int> nearest_row(const QStringList& lines, int from, int floor)
{
    if (lines.isEmpty())
        return std::nullopt;
    for (int i = std::min(from, int(lines.size()) - 1); i >= std::max(floor, 0); --i)
        if (is_phase_row_header(lines[i]))
            return i;
    return std::nullopt;
}

// The first line of the phase section holding `line` (0 outside every phase section): the
// backward search stops there, so a phase without its own phase row never reads (or
// writes) the row of the phase before it.
int section_floor(const Phases& phases, int line)
{
    for (const structure::Section& s : phases)
        if (line >= s.header_line && line <= s.last_line)
            return s.header_line;
    return 0;
}

// The position of a column in a phase row, with its values line; nothing when missing.
std::optional<std::pair<int, int>> row_column(const QStringList& lines, std::optional<int> header, const QString& name)
{
    if (!header || *header + 1 >= lines.size())
        return std::nullopt;
    const int k = int(names_of(lines, *header).indexOf(name));
    if (k < 0)
        return std::nullopt;
    // The first number is the values line, the second the token position in it. Readers and
    // writers of phase rows both go through this pair, so they address the same token.
    return std::pair{*header + 1, k};
}

std::optional<int> row_int(const QStringList& lines, std::optional<int> header, const QString& name)
{
    const auto at = row_column(lines, header, name);
    if (!at)
        return std::nullopt;
    return text::parse_int(text::token_at(lines[at->first], at->second));
}

QStringList row_write(const QStringList& lines, std::optional<int> header, const QString& name, int value)
{
    // Without the column, or without a line below the header, the document comes back unchanged. A
    // caller that must know whether the write happened has to test row_column first, as
    // write_phase_npr does.
    const auto at = row_column(lines, header, name);
    if (!at)
        return lines;
    QStringList out = lines;
    out[at->first] = operations::replace_token_in_place(lines[at->first], at->second, QString::number(value));
    return out;
}

std::optional<int> row_near(const QStringList& lines, int line, const Phases& phases)
{
    return nearest_row(lines, line, section_floor(phases, line));
}

std::optional<int> row_of_section(const QStringList& lines, int phase_number)
{
    // Phase numbers count from 1, so phase 1 is phases[0]. Zero, negative and too large numbers
    // give nothing.
    const QList<structure::Section> phases = structure::phase_sections(lines);
    if (phase_number < 1 || phase_number > phases.size())
        return std::nullopt;
    const structure::Section& s = phases[phase_number - 1];
    return nearest_row(lines, s.last_line, s.header_line);
}

std::optional<ProfileRow> triplet(const QStringList& lines, int header, int last_line, int pattern)
{
    if (header + 2 > last_line || header + 2 >= lines.size())
        return std::nullopt;
    return ProfileRow{pattern, header, header + 1, header + 2};
}

// The phase the profile section starting at the scale row's header belongs to.
std::optional<int> phase_of_scale_row(const QStringList& lines, const ProfileRow& scale_row, const Phases& phases)
{
    // Both the first line and the pattern must agree. A scale row kept from before lines were
    // inserted or removed above it no longer matches its section.
    for (const structure::ProfileSection& s : structure::find_profile_sections(lines, phases))
        if (s.first_line == scale_row.header_line && s.pattern == scale_row.pattern)
            return s.phase;
    return std::nullopt;
}

QString laue_header(char form, const QStringList& names)
{
    // The layouts differ in the blanks after "!" and between names: A has 3 and 9, B has 7 and 9,
    // and the remaining one has 6 and 8. These widths also fix where _pad_to_header_spans puts the
    // numbers underneath.
    switch (form) {
    case 'A':
        return QStringLiteral("!   ") + names.join(QString(9, QLatin1Char(' ')));
    case 'B':
        return QStringLiteral("!       ") + names.join(QString(9, QLatin1Char(' ')));
    default:
        return QStringLiteral("!      ") + names.join(QString(8, QLatin1Char(' ')));
    }
}

LaueSubRow sub(char form, const char* names)
{
    // The names are split at each single blank, so the table entries must not contain double
    // blanks, which would produce empty names.
    const QStringList n = QString::fromLatin1(names).split(QLatin1Char(' '));
    return {laue_header(form, n), n};
}

QStringList fresh_laue_lines(int laue_class)
{
    // Each sub-row becomes three lines: header, zero values, zero codes. Class 1 has three
    // sub-rows and gives 9 lines; class 14 has one and gives 3. The same count of three per
    // sub-row is assumed when the rows are found or removed.
    QStringList out;
    for (const LaueSubRow& r : LAUE_STRAIN_MODELS().value(laue_class).rows) {
        QStringList zeros, codes;
        for (qsizetype k = 0; k < r.names.size(); ++k) {
            zeros << QStringLiteral("0.00000");
            codes << QStringLiteral("0.00");
        }
        out << r.header << _pad_to_header_spans(r.header, zeros) << _pad_to_header_spans(r.header, codes);
    }
    return out;
}

// Two lines, not three: value and code share the line under the header. The header text must keep
// matching lorentzian_re, or find_blocks would not see the row after it was inserted, and
// set_strain_model would add another on the next call.
const QStringList LORENTZIAN_LINES = {QStringLiteral("!  Lorentzian strain coeff.+ code "),
                                      QStringLiteral("       0.00000       0.00")};

std::optional<ProfileBlock> block_for(const QStringList& lines, int phase_number, int pattern, const Phases& phases)
{
    for (const ProfileBlock& b : find_blocks(lines, phase_number, phases))
        if (b.pattern == pattern)
            return b;
    return std::nullopt;
}

// The profile section a block was read from (its last line bounds insertions).
std::optional<structure::ProfileSection> section_of(const QStringList& lines, const ProfileBlock& b,
                                                    const Phases& phases)
{
    // A block's scale row header is the first line of its section, which is what identifies the
    // section here. `phases` must have been computed from these same `lines`.
    for (const structure::ProfileSection& s : structure::find_profile_sections(lines, phases))
        if (s.first_line == b.scale_row.header_line)
            return s;
    return std::nullopt;
}

using text::splice;

QStringList write_under(const QStringList& lines, int line, const QStringList& names, const QString& name,
                        const QString& t)
{
    // `names` must describe this particular line: the full header names for a values line, the
    // names without selectors for a codes line. With the wrong list the index would point at a
    // neighbouring token. An unknown name changes nothing.
    const int k = int(names.indexOf(name));
    if (k < 0 || line >= lines.size())
        return lines;
    QStringList out = lines;
    out[line] = operations::replace_token_in_place(lines[line], k, t);
    return out;
}

std::optional<int> model_under(const QStringList& lines, const ProfileRow& row, const QStringList& names)
{
    // The names are tried in order and the first one that has a value decides, even if that value
    // cannot be read as a number; later names are then not consulted.
    const QHash<QString, QString> f = row.fields(lines);
    for (const QString& n : names) {
        const auto it = f.constFind(n);
        if (it != f.constEnd())
            return text::truncated_int(*it);
    }
    return std::nullopt;
}

} // namespace

// --- records -------------------------------------------------------------------------

QHash<QString, QString> ProfileRow::fields(const QStringList& lines) const
{
    // The header line sits directly above the values line, so this one check also covers the index
    // used by names_of.
    if (values_line >= lines.size())
        return {};
    return pair_up(names_of(lines, header_line), text::tokens(lines[values_line]));
}

QHash<QString, QString> ProfileRow::codes(const QStringList& lines) const
{
    if (codes_line >= lines.size())
        return {};
    // Uses the names without selectors, so a selector column does not shift the codes that follow
    // it.
    return pair_up(code_names_of(lines, header_line), text::tokens(lines[codes_line]));
}

std::optional<QString> LorentzianStrainRow::value(const QStringList& lines) const
{
    // A blank line or a line outside the document has no value. The code needs a second token, so
    // a line with one number has a value but no code.
    if (line >= lines.size() || text::token_count(lines[line]) < 1)
        return std::nullopt;
    return text::token_at(lines[line], 0).toString();
}

std::optional<QString> LorentzianStrainRow::code(const QStringList& lines) const
{
    if (line >= lines.size() || text::token_count(lines[line]) < 2)
        return std::nullopt;
    return text::token_at(lines[line], 1).toString();
}

QHash<QString, QString> AnisotropicStrainBlock::fields(const QStringList& lines) const
{
    // Merges the sub-rows into one map. The field names differ from sub-row to sub-row within a
    // class, and if a file repeats one, the first occurrence is kept.
    QHash<QString, QString> out;
    for (const ProfileRow& r : rows) {
        const auto f = r.fields(lines);
        for (auto it = f.constBegin(); it != f.constEnd(); ++it)
            if (!out.contains(it.key()))
                out.insert(it.key(), it.value());
    }
    return out;
}

QHash<QString, QString> AnisotropicStrainBlock::codes(const QStringList& lines) const
{
    QHash<QString, QString> out;
    for (const ProfileRow& r : rows) {
        const auto f = r.codes(lines);
        for (auto it = f.constBegin(); it != f.constEnd(); ++it)
            if (!out.contains(it.key()))
                out.insert(it.key(), it.value());
    }
    return out;
}

// --- tables --------------------------------------------------------------------------

const QList<std::pair<int, std::pair<QString, int>>>& SAFE_STRAIN_MODELS()
{
    // Each entry is the model number, its label and how many of the fields Str1 to Str3 it uses.
    // Under Str=0 this list also decides what may be edited: a model that is not in it is refused
    // by strain_editable.
    static const QList<std::pair<int, std::pair<QString, int>>> T = {
        {0, {QStringLiteral("None - no anisotropic strain model"), 0}},
        {1, {QStringLiteral("Orthorhombic strain in a tetragonal lattice (Str1)"), 1}},
        {2, {QStringLiteral("Strain along \"a\" in an orthorhombic lattice (Str1)"), 1}},
        {3, {QStringLiteral("Strain along a diagonal of the ab plane, equivalent monoclinic double cell (Str1)"), 1}},
        {4, {QStringLiteral("Strain along both diagonals of the ab plane (Str1, Str2)"), 2}},
        {5, {QStringLiteral("Orthorhombic strain, a/b fluctuations with correlation (Str1, Str2, Str3)"), 3}},
        {6, {QStringLiteral("Orthorhombic strain, a/b/c fluctuations, fixed correlations (Str1, Str2, Str3)"), 3}},
    };
    return T;
}

const QHash<int, LaueClass>& LAUE_STRAIN_MODELS()
{
    // Keyed by the strain model number under Str=1, where -2 is the second setting of the
    // monoclinic class. The number of sub-rows drives reading, writing and removal alike, so
    // changing an entry changes how existing files are read. Class 1 has three sub-rows of five
    // names, 15 in all.
    static const QHash<int, LaueClass> T = {
        {1, {QStringLiteral("-1 (triclinic)"),
             {sub('A', "S_400 S_040 S_004 S_220 S_202"), sub('A', "S_022 S_211 S_121 S_112 S_310"),
              sub('A', "S_301 S_130 S_103 S_013 S_031")}}},
        {2, {QStringLiteral("1 2/m 1 (monoclinic, unique axis b)"),
             {sub('A', "S_400 S_040 S_004 S_220 S_202"), sub('B', "S_022 S_121 S_301 S_103")}}},
        {-2, {QStringLiteral("1 1 2/m (monoclinic, unique axis c)"),
              {sub('B', "S_400 S_040 S_004 S_220 S_202"), sub('B', "S_022 S_112 S_310 S_130")}}},
        {3, {QStringLiteral("mmm (orthorhombic)"), {sub('C', "S_400 S_040 S_004 S_220 S_202 S_022")}}},
        {4, {QStringLiteral("4/m (tetragonal)"), {sub('B', "S_400 S_004 S_220 S_202")}}},
        {5, {QStringLiteral("4/mmm (tetragonal)"), {sub('B', "S_400 S_004 S_220 S_202")}}},
        {6, {QStringLiteral("-3 R (trigonal, rhombohedral axes)"), {sub('B', "S_400 S_004 S_112 S_211")}}},
        {7, {QStringLiteral("-3m R (trigonal, rhombohedral axes)"), {sub('B', "S_400 S_004 S_112 S_211")}}},
        {8, {QStringLiteral("-3 (trigonal, hexagonal axes)"), {sub('B', "S_400 S_004 S_112")}}},
        {9, {QStringLiteral("-3m1 (trigonal, hexagonal axes)"), {sub('B', "S_400 S_004 S_112")}}},
        {10, {QStringLiteral("-31m (trigonal, hexagonal axes)"), {sub('B', "S_400 S_004 S_112")}}},
        {11, {QStringLiteral("6/m (hexagonal)"), {sub('B', "S_400 S_004 S_112")}}},
        {12, {QStringLiteral("6/mmm (hexagonal)"), {sub('B', "S_400 S_004 S_112")}}},
        {13, {QStringLiteral("m3 (cubic)"), {sub('B', "S_400 S_220")}}},
        {14, {QStringLiteral("m3m (cubic)"), {sub('B', "S_400 S_220")}}},
    };
    return T;
}

const QList<int>& _LAUE_ORDER()
{
    // QHash has no defined order, so the order of the choices is spelled out here. A class added
    // to the table has to be added here too, or it will not be offered.
    static const QList<int> T = {1, 2, -2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    return T;
}

const QList<std::pair<int, QString>>& SAFE_SIZE_MODELS()
{
    // Model 1 is not listed, so size_editable refuses it along with other unlisted numbers. Model
    // 8 is listed but has a further condition there.
    static const QList<std::pair<int, QString>> T = {
        {0, QStringLiteral("None - no size-broadening selection rule")},
        {2, QStringLiteral("Broadening restricted to (00L) reflections")},
        {3, QStringLiteral("Broadening restricted to (0K0) reflections")},
        {4, QStringLiteral("Broadening restricted to (H00) reflections")},
        {5, QStringLiteral("Broadening restricted to (HK0) reflections")},
        {6, QStringLiteral("Broadening restricted to (H0L) reflections")},
        {7, QStringLiteral("Broadening restricted to (0KL) reflections")},
        {8, QStringLiteral("Correlation length for satellites")},
        {9, QStringLiteral("H=2n+1 and K=2m+1 reflections only")},
        {10, QStringLiteral("H0L reflections with H+L=2n")},
        {11, QStringLiteral("HKL reflections except HHL")},
        {12, QStringLiteral("HKL reflections with h=2n+1")},
        {13, QStringLiteral("HKL reflections with h=2n and k=2n+1")},
        {14, QStringLiteral("HKL reflections with h=2n+1, or k=2m+1 and l=2n+1")},
    };
    return T;
}

QList<std::pair<int, QString>> strain_model_choices()
{
    QList<std::pair<int, QString>> out;
    for (const auto& [v, e] : SAFE_STRAIN_MODELS())
        out.append({v, e.first});
    return out;
}

QList<std::pair<int, QString>> laue_strain_model_choices()
{
    QList<std::pair<int, QString>> out;
    for (int c : _LAUE_ORDER())
        out.append({c, LAUE_STRAIN_MODELS().value(c).label});
    return out;
}

QList<std::pair<int, QString>> size_model_choices()
{
    return SAFE_SIZE_MODELS();
}

std::optional<int> active_strain_field_count(int strain_model)
{
    // Zero and nothing mean different things: model 0 is known and uses no field, whereas an
    // unlisted model gives nothing. Callers must test the optional and not the count.
    for (const auto& [v, e] : SAFE_STRAIN_MODELS())
        if (v == strain_model)
            return e.second;
    return std::nullopt;
}

QList<QStringList> laue_field_groups(int laue_class)
{
    // One group per sub-row, in file order. A class that is not in the table gives an empty list.
    QList<QStringList> out;
    for (const LaueSubRow& r : LAUE_STRAIN_MODELS().value(laue_class).rows)
        out << r.names;
    return out;
}

QStringList laue_field_names(int laue_class)
{
    QStringList out;
    for (const QStringList& g : laue_field_groups(laue_class))
        out << g;
    return out;
}

// --- finding -------------------------------------------------------------------------

QList<ProfileBlock> find_blocks(const QStringList& lines, int phase_number)
{
    // Finds the phase sections for this call. Callers that already hold them for the same lines
    // can use the overload below and save the scan; the other pairs of overloads in this file
    // follow the same scheme.
    return find_blocks(lines, phase_number, structure::phase_sections(lines));
}

QList<ProfileBlock> find_blocks(const QStringList& lines, int phase_number, const Phases& phases)
{
    QList<ProfileBlock> out;
    for (const structure::ProfileSection& s : structure::find_profile_sections(lines, phases)) {
        if (s.phase != phase_number)
            continue;
        // Sections that do not open with a Scale header, or whose Scale row is cut short, yield no
        // block. The result can therefore have fewer entries than the phase has profile sections.
        if (!matches(scale_re(), lines, s.first_line))
            continue;
        const auto scale = triplet(lines, s.first_line, s.last_line, s.pattern);
        if (!scale)
            continue;
        ProfileBlock b;
        b.pattern = s.pattern;
        b.scale_row = *scale;
        // The first matching header settles the search, even if its row turns out to be
        // incomplete; the optional then stays empty. The size row is found the same way.
        for (int i = s.first_line; i <= s.last_line && i < lines.size(); ++i) {
            if (matches(orientation_re(), lines, i)) {
                b.orientation_row = triplet(lines, i, s.last_line, s.pattern);
                break;
            }
        }
        for (int i = s.first_line; i <= s.last_line && i < lines.size(); ++i) {
            if (matches(size_re(), lines, i)) {
                b.size_row = triplet(lines, i, s.last_line, s.pattern);
                break;
            }
        }
        for (int i = s.first_line; i <= s.last_line && i < lines.size(); ++i) {
            if (matches(lorentzian_re(), lines, i)) {
                // The row is two lines long, so only the one line below the header has to be
                // inside the section.
                if (i + 1 <= s.last_line && i + 1 < lines.size())
                    b.lorentzian_strain = LorentzianStrainRow{s.pattern, i, i + 1};
                break;
            }
        }
        // The quartic rows are looked for only when Str is 1 and the scale row names a known
        // class, because the class tells how many sub-rows to expect.
        const auto model = current_strain_model(lines, b.scale_row);
        if (phase_str_flag(lines, b.scale_row, phases) == 1 && model && LAUE_STRAIN_MODELS().contains(*model)) {
            for (int i = s.first_line; i <= s.last_line && i < lines.size(); ++i) {
                if (!matches(s400_re(), lines, i))
                    continue;
                AnisotropicStrainBlock laue{s.pattern, {}};
                const qsizetype n = LAUE_STRAIN_MODELS().value(*model).rows.size();
                bool fits = true;
                for (qsizetype k = 0; k < n && fits; ++k) {
                    const auto r = triplet(lines, i + int(3 * k), s.last_line, s.pattern);
                    if (r)
                        laue.rows << *r;
                    else
                        fits = false;
                }
                // All or nothing: if one sub-row would run past the section, the whole strain
                // block is left empty, and strain_editable then reports that the rows could not be
                // found.
                if (fits)
                    b.laue_strain = laue;
                break;
            }
        }
        out.append(b);
    }
    return out;
}

// --- phase-row flags -----------------------------------------------------------------

std::optional<int> phase_str_flag(const QStringList& lines, const ProfileRow& scale_row)
{
    return phase_str_flag(lines, scale_row, structure::phase_sections(lines));
}

std::optional<int> phase_str_flag(const QStringList& lines, const ProfileRow& scale_row, const Phases& phases)
{
    // The search starts at the scale row and goes up to the start of its phase, so the flag is
    // read from the phase row above the profile rows.
    return row_int(lines, row_near(lines, scale_row.header_line, phases), QStringLiteral("Str"));
}

std::optional<int> phase_npr(const QStringList& lines, const ProfileRow& scale_row)
{
    return phase_npr(lines, scale_row, structure::phase_sections(lines));
}

std::optional<int> phase_npr(const QStringList& lines, const ProfileRow& scale_row, const Phases& phases)
{
    // The phase row comes first. Only if it gives no readable Npr, and the document has the
    // multi-pattern layout, is the value taken from the block of this phase and pattern.
    if (const auto npr = row_int(lines, row_near(lines, scale_row.header_line, phases), QStringLiteral("Npr")))
        return npr;
    if (!multipattern::is_multi_pattern_layout(lines))
        return std::nullopt;
    const auto phase = phase_of_scale_row(lines, scale_row, phases);
    if (!phase)
        return std::nullopt;
    return multipattern::phase_pattern_npr(lines, *phase, scale_row.pattern);
}

QStringList write_phase_npr(const QStringList& lines, const ProfileRow& scale_row, int npr)
{
    return write_phase_npr(lines, scale_row, npr, structure::phase_sections(lines));
}

QStringList write_phase_npr(const QStringList& lines, const ProfileRow& scale_row, int npr, const Phases& phases)
{
    const auto header = row_near(lines, scale_row.header_line, phases);
    // Tests for the column and not for a readable number, so a damaged Npr in the phase row is
    // overwritten where it stands. Without the column the write goes to the block of this phase
    // and pattern.
    if (row_column(lines, header, QStringLiteral("Npr")))
        return row_write(lines, header, QStringLiteral("Npr"), npr);
    if (!multipattern::is_multi_pattern_layout(lines))
        return lines;
    const auto phase = phase_of_scale_row(lines, scale_row, phases);
    if (!phase)
        return lines;
    return multipattern::write_phase_pattern_npr(lines, *phase, scale_row.pattern, npr);
}

QStringList write_str_flag(const QStringList& lines, const ProfileRow& scale_row, int str)
{
    return write_str_flag(lines, scale_row, str, structure::phase_sections(lines));
}

QStringList write_str_flag(const QStringList& lines, const ProfileRow& scale_row, int str, const Phases& phases)
{
    // There is one Str per phase row, so this changes the meaning of the strain model for every
    // pattern of the phase. set_strain_model asks family_switch_available before it calls this.
    return row_write(lines, row_near(lines, scale_row.header_line, phases), QStringLiteral("Str"), str);
}

std::optional<int> phase_jbt_by_number(const QStringList& lines, int phase_number)
{
    // Finds the phase sections on each call. In a loop over phases the variants that take the
    // section's bounds avoid that repeated scan.
    return row_int(lines, row_of_section(lines, phase_number), QStringLiteral("Jbt"));
}

std::optional<int> phase_irf_by_number(const QStringList& lines, int phase_number)
{
    return row_int(lines, row_of_section(lines, phase_number), QStringLiteral("Irf"));
}

QStringList write_phase_irf_by_number(const QStringList& lines, int phase_number, int irf)
{
    return row_write(lines, row_of_section(lines, phase_number), QStringLiteral("Irf"), irf);
}

std::optional<int> phase_jbt_in_section(const QStringList& lines, int header_line, int last_line)
{
    // The search runs from the last line of the section up to its header. The caller supplies
    // bounds that fit `lines`; they survive token replacements but not inserted or removed lines.
    return row_int(lines, nearest_row(lines, last_line, header_line), QStringLiteral("Jbt"));
}

std::optional<int> phase_irf_in_section(const QStringList& lines, int header_line, int last_line)
{
    return row_int(lines, nearest_row(lines, last_line, header_line), QStringLiteral("Irf"));
}

QStringList write_phase_irf_in_section(const QStringList& lines, int header_line, int last_line, int irf)
{
    return row_write(lines, nearest_row(lines, last_line, header_line), QStringLiteral("Irf"), irf);
}

// --- single values -------------------------------------------------------------------

QStringList write_field(const QStringList& lines, const ProfileRow& row, const QString& name, const QString& t)
{
    // names_of indexes the header line without a check of its own, so the range is tested first.
    // The values line is checked in write_under.
    if (row.header_line >= lines.size())
        return lines;
    return write_under(lines, row.values_line, names_of(lines, row.header_line), name, t);
}

QStringList write_code(const QStringList& lines, const ProfileRow& row, const QString& name, const QString& t)
{
    if (row.header_line >= lines.size())
        return lines;
    // Selector names are not in this list, so asking for the code of Strain-Model leaves the
    // document unchanged.
    return write_under(lines, row.codes_line, code_names_of(lines, row.header_line), name, t);
}

QStringList write_lorentzian_value(const QStringList& lines, const LorentzianStrainRow& row, const QString& t)
{
    if (row.line >= lines.size())
        return lines;
    QStringList out = lines;
    // Token 0 is the value and token 1 the code, on the same line; write_lorentzian_code differs
    // only in that index.
    out[row.line] = operations::replace_token_in_place(lines[row.line], 0, t);
    return out;
}

QStringList write_lorentzian_code(const QStringList& lines, const LorentzianStrainRow& row, const QString& t)
{
    if (row.line >= lines.size())
        return lines;
    QStringList out = lines;
    out[row.line] = operations::replace_token_in_place(lines[row.line], 1, t);
    return out;
}

std::optional<QString> strain_model_name(const ProfileRow& scale_row, const QStringList& lines)
{
    const QStringList names = names_of(lines, scale_row.header_line);
    // Headers carry either spelling. The name is returned as the file has it, so that a following
    // write_field finds the column.
    for (const QString& n : {QStringLiteral("Strain-Model"), QStringLiteral("Strain-Mode")})
        if (names.contains(n))
            return n;
    return std::nullopt;
}

std::optional<QString> size_model_name(const ProfileRow& size_row, const QStringList& lines)
{
    if (names_of(lines, size_row.header_line).contains(QStringLiteral("Size-Model")))
        return QStringLiteral("Size-Model");
    return std::nullopt;
}

std::optional<int> current_strain_model(const QStringList& lines, const ProfileRow& scale_row)
{
    return model_under(lines, scale_row, {QStringLiteral("Strain-Model"), QStringLiteral("Strain-Mode")});
}

std::optional<int> current_size_model(const QStringList& lines, const ProfileRow& size_row)
{
    return model_under(lines, size_row, {QStringLiteral("Size-Model")});
}

// --- gates ---------------------------------------------------------------------------

Capability strain_editable(const QStringList& lines, const ProfileRow& scale_row,
                           const std::optional<AnisotropicStrainBlock>& laue_block)
{
    // Str decides how the model number is read: 0 means the Str1 to Str3 models, 1 means the Laue
    // classes. A missing Str equals neither and falls through to the last refusal, where it is
    // shown as "?".
    const auto str = phase_str_flag(lines, scale_row);
    const auto model = current_strain_model(lines, scale_row);
    const QString unreadable = QStringLiteral("This phase's own Strain-Model value could not be read.");
    if (str == 0) {
        if (!model)
            return Capability::no(unreadable);
        // This negates the optional and not the count, so model 0, with a count of 0, passes and
        // an unlisted model is refused.
        if (!active_strain_field_count(*model))
            return Capability::no(QStringLiteral("Strain-Model=%1 needs extra parameter rows this editor doesn't "
                                                 "write yet - see docs/Future_actions.md.")
                                      .arg(*model));
        return Capability::yes();
    }
    if (str == 1) {
        if (!model)
            return Capability::no(unreadable);
        if (!LAUE_STRAIN_MODELS().contains(*model))
            return Capability::no(
                QStringLiteral("Strain-Model=%1 under Str=1 isn't one of the supported Laue-class quartic forms "
                               "(Strain-Model=0 here is the generalized 12-parameter model instead, not supported) - "
                               "see docs/Future_actions.md.")
                    .arg(*model));
        // The caller passes the laue_strain of the block it got from find_blocks. It is empty when
        // the S_400 header is missing or the sub-rows do not fit in the section.
        if (!laue_block)
            return Capability::no(
                QStringLiteral("Strain-Model=%1's own quartic strain rows could not be found in this file.").arg(*model));
        return Capability::yes();
    }
    return Capability::no(QStringLiteral("This phase's own Str=%1 - Str1/Str2/Str3 are aliased to a different quantity "
                                         "whenever Str isn't 0 or 1 (Tessorak_Manual.txt line 7271), not supported here yet.")
                              .arg(str ? QString::number(*str) : QStringLiteral("?")));
}

Capability activation_available(const QStringList& lines, const ProfileRow& scale_row,
                                const std::optional<AnisotropicStrainBlock>& laue_block)
{
    // Activation currently has exactly the same conditions as editing. The separate function lets
    // callers ask the two questions apart.
    return strain_editable(lines, scale_row, laue_block);
}

Capability family_switch_available(const QStringList& lines, int phase_number)
{
    return family_switch_available(lines, phase_number, structure::phase_sections(lines));
}

Capability family_switch_available(const QStringList& lines, int phase_number, const Phases& phases)
{
    // A phase with one block, or with none, may switch.
    if (find_blocks(lines, phase_number, phases).size() > 1)
        return Capability::no(QStringLiteral(
            "Str applies to the whole phase and this phase has profile rows for several patterns - switch the strain "
            "family in the file for all of them, not from one pattern."));
    return Capability::yes();
}

Capability size_editable(const QStringList& lines, const std::optional<ProfileRow>& size_row)
{
    // The checks go from the row to its column, to the number, to the list of known models, so the
    // reason given names the first thing that is missing.
    if (!size_row)
        return Capability::no(QStringLiteral("This pattern has no size-broadening row to read."));
    if (!size_model_name(*size_row, lines))
        return Capability::no(QStringLiteral("This row does not carry a Size-Model column."));
    const auto model = current_size_model(lines, *size_row);
    if (!model)
        return Capability::no(QStringLiteral("This phase's own Size-Model value could not be read."));
    bool safe = false;
    for (const auto& [v, label] : SAFE_SIZE_MODELS())
        safe = safe || v == *model;
    if (!safe)
        return Capability::no(QStringLiteral("Size-Model=%1 needs extra parameter rows this editor doesn't write yet - "
                                             "see docs/Future_actions.md.")
                                  .arg(*model));
    if (*model == 8) {
        const auto nvk = row_int(lines, row_near(lines, size_row->header_line, structure::phase_sections(lines)),
                                 QStringLiteral("Nvk"));
        // A phase row without an Nvk column, or with an unreadable one, does not block model 8;
        // only a nonzero number does.
        if (nvk && *nvk != 0)
            return Capability::no(QStringLiteral("Size-Model=8 needs an extra harmonic-broadening row on a phase with "
                                                 "propagation vectors (Nvk=%1) - not supported here yet.")
                                      .arg(*nvk));
    }
    return Capability::yes();
}

bool lorentzian_strain_needed(const QStringList& lines, const ProfileRow& scale_row, int strain_model)
{
    return lorentzian_strain_needed(lines, scale_row, strain_model, structure::phase_sections(lines));
}

bool lorentzian_strain_needed(const QStringList& lines, const ProfileRow& scale_row, int strain_model,
                              const Phases& phases)
{
    if (strain_model == 0)
        return false;
    // Needs a nonzero model and an Npr of 7 or more: model 3 with Npr 7 gives true, model 3 with
    // Npr 5 gives false. An unreadable Npr also gives false, so a caller that would delete on
    // false has to check Npr itself.
    const auto npr = phase_npr(lines, scale_row, phases);
    return npr && *npr >= 7;
}

// --- the strain-model switch ---------------------------------------------------------

QStringList set_strain_model(const QStringList& lines, int phase_number, const ProfileRow& scale_row,
                             int strain_model, int target_str)
{
    return set_strain_model(lines, phase_number, scale_row, strain_model, target_str, structure::phase_sections(lines));
}

QStringList set_strain_model(const QStringList& lines, int phase_number, const ProfileRow& scale_row,
                             int strain_model, int target_str, const Phases& phases_of_lines)
{
    // The phase sections of `out` as it stands: values written in place leave every section
    // where it was, and they are found again only after rows were inserted or removed.
    Phases phases = phases_of_lines;
    // The old flag and model are read before anything is written; they choose the branch below and
    // tell how many old rows there are to remove.
    const auto current_str = phase_str_flag(lines, scale_row, phases);
    const auto old_model = current_strain_model(lines, scale_row);
    const auto selector = strain_model_name(scale_row, lines);
    // The refusal comes before the first edit, and the input is not modified, so a caller that
    // catches the exception still holds an intact document. Staying in the same family skips this
    // check.
    if (current_str != target_str) {
        const Capability c = family_switch_available(lines, phase_number, phases);
        if (!c.allowed)
            throw InvalidRequestError(c.reason);
    }

    QStringList out = lines;
    if (selector)
        out = write_field(out, scale_row, *selector, QString::number(strain_model));
    if (current_str != target_str)
        out = write_str_flag(out, scale_row, target_str, phases);

    // Looked up only after the model and flag are written. Without such a block nothing can be
    // inserted or removed, and the document is returned with just those two values changed.
    auto block = block_for(out, phase_number, scale_row.pattern, phases);
    if (!block)
        return out;
    const auto& laue = LAUE_STRAIN_MODELS();
    const bool new_is_laue = laue.contains(strain_model);
    const bool old_is_laue = old_model && laue.contains(*old_model);
    // Reads the current `out` and `phases`, so it is valid only while the two agree: a splice
    // makes it unreliable until `phases` is computed again.
    auto block_end = [&](const ProfileBlock& b) {
        const auto s = section_of(out, b, phases);
        return s ? s->last_line : b.scale_row.codes_line;
    };
    auto insert_fresh = [&](const ProfileBlock& b) {
        // Fresh rows go in front of an existing Lorentzian row, which keeps that row behind them,
        // or else after the last line of the section.
        const int at = b.lorentzian_strain ? b.lorentzian_strain->header_line : block_end(b) + 1;
        out = splice(out, at, 0, fresh_laue_lines(strain_model));
    };
    // The Laue rows of the old model, looked up as if the old model were still in force.
    auto old_laue_span = [&](const ProfileBlock& b) -> std::optional<std::pair<int, int>> {
        if (!old_is_laue)
            return std::nullopt;
        const int end = block_end(b);
        for (int i = b.scale_row.header_line; i <= end && i < out.size(); ++i) {
            if (!matches(s400_re(), out, i))
                continue;
            const int n = int(laue.value(*old_model).rows.size());
            const int last = i + 3 * n - 1;
            if (last > end)
                return std::nullopt;
            return std::pair{i, last};
        }
        return std::nullopt;
    };

    // A missing Str becomes -1, which matches none of the branches below, so no quartic rows are
    // added or removed in that case.
    const int from = current_str.value_or(-1);
    bool reworked = false;
    if (from == 0 && target_str == 1 && new_is_laue) {
        // The Str1 to Str3 values and codes are cleared before the quartic rows come in. These
        // writes stay within their lines, so the positions in `block` still hold for the
        // insertion.
        for (const QString& n : {QStringLiteral("Str1"), QStringLiteral("Str2"), QStringLiteral("Str3")}) {
            out = write_field(out, block->scale_row, n, QStringLiteral("0.00000"));
            out = write_code(out, block->scale_row, n, QStringLiteral("0.00"));
        }
        insert_fresh(*block);
        reworked = true;
    } else if (from == 1 && target_str == 0) {
        // Leaving the Laue family takes its rows out. If they cannot be located the document keeps
        // its lines, and nothing has to be looked up again.
        if (const auto span = old_laue_span(*block)) {
            out = splice(out, span->first, span->second - span->first + 1, {});
            reworked = true;
        }
    } else if (from == 1 && target_str == 1 && old_model != strain_model && new_is_laue) {
        // Reached only when the class changes, so choosing the current class again keeps its rows
        // and numbers. An unreadable old model counts as different, has no span, and gets fresh
        // rows inserted.
        if (const auto span = old_laue_span(*block)) {
            // The values start again from zero, because the new class has its own set of fields.
            // The length may change: going from class 1 to class 14 replaces 9 lines with 3.
            out = splice(out, span->first, span->second - span->first + 1, fresh_laue_lines(strain_model));
        } else {
            insert_fresh(*block);
        }
        reworked = true;
    }
    if (reworked) {
        // The splice moved the lines below it, so sections and block are computed again; using the
        // old positions would put the Lorentzian edit in the wrong place.
        phases = structure::phase_sections(out);
        block = block_for(out, phase_number, scale_row.pattern, phases);
        if (!block)
            return out;
    }

    // Judged by the new model number on the edited document, after the quartic rows are settled.
    const bool needed = lorentzian_strain_needed(out, block->scale_row, strain_model, phases);
    if (needed && !block->lorentzian_strain) {
        // Appended at the end of the section, hence behind any quartic rows inserted above.
        out = splice(out, block_end(*block) + 1, 0, LORENTZIAN_LINES);
    } else if (!needed && block->lorentzian_strain && phase_npr(out, block->scale_row, phases)) {
        // Removal also requires a readable Npr, since "not needed" is the answer for an unknown
        // Npr too. The optional is tested, so an Npr of 0 counts as readable. The two lines are
        // the header and its value and code line.
        out = splice(out, block->lorentzian_strain->header_line, 2, {});
    }
    return out;
}

// --- layout --------------------------------------------------------------------------

QString _pad_to_header_spans(const QString& header, const QStringList& texts)
{
    // Collects the start of each header word as a column. For the header "!", 7 blanks, "S_400", 9
    // blanks, "S_220" these are 8 and 22.
    QList<qsizetype> columns;
    qsizetype i = 0;
    // The "!" is skipped without resetting the count, so a name written directly after it still
    // gets its true column.
    while (i < header.size() && header[i] == QLatin1Char('!'))
        ++i;
    while (i < header.size()) {
        while (i < header.size() && header[i].isSpace())
            ++i;
        if (i >= header.size())
            break;
        columns << i;
        while (i < header.size() && !header[i].isSpace())
            ++i;
    }
    QString line;
    for (qsizetype k = 0; k < texts.size() && k < columns.size(); ++k) {
        qsizetype at = columns[k];
        // A text that runs into the next column pushes the following one right, with a single
        // blank between them, so two numbers cannot merge into one token. Texts beyond the last
        // header word are dropped by the loop.
        if (k > 0 && at < line.size() + 1)
            at = line.size() + 1;
        line += QString(at - line.size(), QLatin1Char(' '));
        line += texts[k];
    }
    return line;
}

qint64 next_free_number(const QStringList& lines)
{
    // Shares the cell-parameter implementation, so both kinds of parameter get their next number
    // by the same rule.
    return cell_parameters::next_free_number(lines);
}

} // namespace edit_orvel::core::profile_parameters
