// The section model of a control file: named foldable blocks, profile blocks, phase headers.
#include "core/structure.h"

#include "core/text.h"

#include <vector>

namespace edit_orvel::core::structure {

using text::line_pattern;

namespace {

// text::left_stripped, here where the whole-file scans call it for every line.
inline QStringView left_stripped(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i].isSpace())
        ++i;
    return line.mid(i);
}

} // namespace

const QRegularExpression PHASE_NAME_RE = line_pattern(QStringLiteral("!\\s*Data for PHASE number\\s*:\\s*(\\d+)"));
const QRegularExpression PHASE_END_RE = line_pattern(QStringLiteral(
    "!\\s*(?:2Th1/TOF1|Additional U,V,W parameters for Lambda2|Limits for selected parameters|Set of \\d+ linear restraints)"));
const QRegularExpression BANNER_RE = line_pattern(QStringLiteral("!-{5,}\\s*\\z"));
const QRegularExpression PROFILE_HEADER_RE = line_pattern(QStringLiteral(
    "!-*>\\s*Profile Parameters for Pattern\\s*#?\\s*(\\d+)(?:\\s*-*>\\s*Phase\\s*#?\\s*(\\d+))?"));
const QRegularExpression SINGLE_CRYSTAL_HEADER_RE = line_pattern(QStringLiteral(
    "!-*>\\s*Scale,\\s*Extinction and Cell Parameters for Pattern\\s*#?\\s*(\\d+)"));

namespace {

const QRegularExpression BARE_BANG_RE = line_pattern(QStringLiteral("!\\s*\\z"));

const QString PHASE = QStringLiteral("phase");

// The text after "!" and any blanks: where every header word of interest begins.
QStringView after_bang(QStringView stripped)
{
    qsizetype i = 1;
    while (i < stripped.size() && stripped[i].isSpace())
        ++i;
    return stripped.mid(i);
}

// First words of the start patterns of SECTION_RULES, in its order: a cheap test before a
// pattern is tried, since most comment lines of a file start no section.
const QLatin1String START_WORDS[] = {QLatin1String("data"), QLatin1String("2theta"), QLatin1String("background"),
                                     QLatin1String("excluded"), QLatin1String("polarisation"), QLatin1String("basis"),
                                     QLatin1String("amplitudes")};
const QLatin1String END_WORDS[] = {QLatin1String("2th1"), QLatin1String("additional"), QLatin1String("limits"),
                                   QLatin1String("set")};

// The first character of a text lower-cased when it is ASCII, else 0: any character past
// ASCII may begin any of the words above once case is folded the Unicode way.
inline char16_t first_letter(QStringView rest)
{
    if (rest.isEmpty())
        return u' ';
    const char16_t c = rest[0].unicode();
    if (c > 127)
        return 0;
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

inline bool may_begin(char16_t letter, QLatin1String word)
{
    return letter == 0 || letter == char16_t(word[0].unicode());
}

// Index into SECTION_RULES of the rule whose start matches the left-stripped text, or -1.
int start_rule(QStringView stripped)
{
    if (stripped.isEmpty() || stripped[0] != QLatin1Char('!'))
        return -1;
    const QStringView rest = after_bang(stripped);
    const char16_t letter = first_letter(rest);
    const QList<SectionRule>& rules = SECTION_RULES();
    for (int r = 0; r < rules.size(); ++r)
        if (may_begin(letter, START_WORDS[r]) && text::starts_with_word(rest, START_WORDS[r])
            && rules[r].start.match(stripped).hasMatch())
            return r;
    return -1;
}

// Whether a left-stripped comment is a phase tail start (PHASE_END_RE).
bool is_phase_end(QStringView stripped)
{
    const QStringView rest = after_bang(stripped);
    const char16_t letter = first_letter(rest);
    for (const QLatin1String& w : END_WORDS)
        if (may_begin(letter, w) && text::starts_with_word(rest, w))
            return PHASE_END_RE.match(stripped).hasMatch();
    return false;
}

// Whether the left-stripped comment ends the open section of rule `rule`.
bool ends_section(int rule, QStringView stripped)
{
    return rule == 0 ? is_phase_end(stripped) : text::is_bare_bang(stripped);
}

// Whitespace as QChar::isSpace has it: blank, tab to carriage return, and past ASCII what
// Unicode calls a space.
inline bool is_blank(char16_t c)
{
    constexpr quint64 ASCII_SPACES = (quint64(1) << 32) | (quint64(0x1f) << 9);
    if (c <= 32)
        return (ASCII_SPACES >> c) & 1;
    return c > 127 && QChar::isSpace(char32_t(c));
}

// The line from its first non-whitespace character on.
inline QStringView stripped_line(const QString& line)
{
    const char16_t* const begin = QStringView(line).utf16();
    const char16_t* const end = begin + line.size();
    const char16_t* p = begin;
    while (p < end && is_blank(*p))
        ++p;
    return QStringView(p, end - p);
}

// Whether the line is a banner starting in column 1 (only trailing whitespace is allowed,
// which is_banner passes over itself).
bool is_column_one_banner(const QString& line)
{
    return !line.isEmpty() && line[0] == QLatin1Char('!') && text::is_banner(line);
}

QString phase_digits(QStringView stripped)
{
    const QRegularExpressionMatch m = PHASE_NAME_RE.match(stripped);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString section_title(const QStringList& lines, const QString& kind, int header, int last, int ordinal)
{
    if (kind == PHASE) {
        QString number = phase_digits(left_stripped(lines[header]));
        if (number.isEmpty())
            number = QString::number(ordinal);
        for (int i = header + 1; i <= last; ++i) {
            const QStringView t = text::trimmed(lines[i]);
            if (t.isEmpty() || t[0] == QLatin1Char('!'))
                continue;
            return QStringLiteral("Phase %1 - %2").arg(number, text::token_at(t, 0).toString());
        }
        return QStringLiteral("Phase %1").arg(number);
    }
    QStringView t = text::trimmed(lines[header]);
    while (!t.isEmpty() && t[0] == QLatin1Char('!'))
        t = t.mid(1);
    t = text::trimmed(t);
    return t.isEmpty() ? kind : t.toString();
}

} // namespace

const QList<SectionRule>& SECTION_RULES()
{
    static const QList<SectionRule> rules = [] {
        const QRegularExpression bare = BARE_BANG_RE;
        return QList<SectionRule>{
            {QStringLiteral("phase"), line_pattern(QStringLiteral("!\\s*Data for PHASE number\\s*:")), PHASE_END_RE},
            {QStringLiteral("background"), line_pattern(QStringLiteral("!\\s*2Theta")), bare},
            {QStringLiteral("background_coefficients"), line_pattern(QStringLiteral("!\\s*Background coefficients")), bare},
            {QStringLiteral("excluded_regions"), line_pattern(QStringLiteral("!\\s*Excluded regions")), bare},
            {QStringLiteral("polarisation_vectors"), line_pattern(QStringLiteral("!\\s*Polarisation Vectors of Symmetry Modes")), bare},
            {QStringLiteral("basis_vectors_magnetic"), line_pattern(QStringLiteral("!\\s*Basis Vectors of Magnetic Symmetry Modes")), bare},
            {QStringLiteral("amplitudes_modes"), line_pattern(QStringLiteral("!\\s*Amplitudes of (?:Magnetic )?Symmetry Modes")), bare},
        };
    }();
    return rules;
}

QList<Section> find_sections(const QStringList& lines)
{
    const QList<SectionRule>& rules = SECTION_RULES();
    const int n = int(lines.size());
    QList<Section> out;
    int open_rule = -1;      // index into rules of the open section, -1 when none
    int open_header = -1;
    int last_header = -1;
    int phases_closed = 0;

    auto close = [&](int last) {
        const QString& kind = rules[open_rule].kind;
        const int ordinal = phases_closed + 1;
        out.append(Section{kind, open_header, open_header + 1, last,
                           section_title(lines, kind, open_header, last, ordinal)});
        if (kind == PHASE)
            ++phases_closed;
        open_rule = -1;
    };

    // Only comment lines start or end a section. A run of adjacent column-1 banners opens
    // at most one phase, at its last banner, and none when a named phase header follows it
    // directly: such a run decorates the header below it. A decorative run would otherwise
    // make an empty phase that shifts the number of every later phase.
    bool banner_above = false;
    const QString* const data = lines.constData();
    constexpr int AHEAD = 64; // the lines' texts lie apart on the heap: the next ones are fetched early
    for (int i = 0; i < n; ++i) {
        if (i + AHEAD < n)
            __builtin_prefetch(data[i + AHEAD].constData());
        const QString& line = data[i];
        const QStringView s = stripped_line(line);
        if (s.isEmpty() || s[0] != QLatin1Char('!')) {
            banner_above = false;
            continue;
        }
        const bool banner = is_column_one_banner(line);
        int rule = start_rule(s);
        if (rule < 0 && banner && banner_above) {
            const bool last_of_run = i + 1 == n || !is_column_one_banner(lines[i + 1]);
            if (last_of_run && !(i + 1 < n && start_rule(stripped_line(lines[i + 1])) == 0))
                rule = 0;
        }
        banner_above = banner;
        if (rule >= 0) {
            if (rule == 0 && open_rule == 0 && i == last_header + 1) {
                const QString digits = phase_digits(s);
                if (!digits.isEmpty() && digits == phase_digits(left_stripped(lines[open_header]))) {
                    last_header = i;
                    continue;
                }
            }
            if (open_rule >= 0)
                close(i - 1);
            open_rule = rule;
            open_header = i;
            last_header = i;
            continue;
        }
        if (open_rule >= 0 && ends_section(open_rule, s))
            close(i - 1);
    }
    if (open_rule >= 0)
        close(n - 1);
    return out;
}

QList<Section> phase_sections(const QStringList& lines)
{
    QList<Section> phases;
    for (const Section& s : find_sections(lines))
        if (s.kind == PHASE)
            phases.append(s);
    return phases;
}

QList<int> phase_header_lines(const QStringList& lines, int header_line)
{
    QList<int> out{header_line};
    if (header_line < 0 || header_line >= lines.size())
        return out;
    const QString digits = phase_digits(left_stripped(lines[header_line]));
    if (digits.isEmpty())
        return out;
    for (int i = header_line + 1; i < lines.size(); ++i) {
        if (phase_digits(left_stripped(lines[i])) != digits)
            break;
        out.append(i);
    }
    return out;
}

namespace {

QList<ProfileSection> profile_sections(const QStringList& lines, std::optional<QList<Section>> phases)
{
    QList<ProfileSection> out;
    // `phases` is computed once, only when a header names no phase, unless the caller has them.
    bool open = false;
    ProfileSection current;
    // Headers come in document order: the search for the phase that holds one starts where
    // the last one's ended, when the phases stand one after the other.
    qsizetype from_phase = 0;
    std::optional<bool> in_order;

    auto close = [&](int last) {
        current.last_line = last;
        out.append(current);
        open = false;
    };

    for (int i = 0; i < lines.size(); ++i) {
        const QStringView s = left_stripped(lines[i]);
        if (s.isEmpty() || s[0] != QLatin1Char('!'))
            continue;
        const bool arrow = s.contains(QLatin1Char('>'));
        if (!arrow && !open)
            continue;
        // Matched only on a line that can be a header (most comment lines cannot).
        const QRegularExpressionMatch m = arrow ? PROFILE_HEADER_RE.match(s) : QRegularExpressionMatch();
        if (arrow && m.hasMatch()) {
            if (open)
                close(i - 1);
            current = ProfileSection{};
            current.pattern = text::parse_int(m.capturedView(1)).value_or(0);
            current.header_line = i;
            current.first_line = i + 1;
            current.title = QStringLiteral("Pattern %1 profile parameters").arg(current.pattern);
            if (m.hasCaptured(2) && !m.captured(2).isEmpty()) {
                current.phase = text::parse_int(m.capturedView(2)).value_or(0);
            } else {
                if (!phases)
                    phases = phase_sections(lines);
                if (!in_order) {
                    in_order = true;
                    for (qsizetype p = 1; p < phases->size() && *in_order; ++p)
                        in_order = (*phases)[p - 1].last_line <= (*phases)[p].last_line
                                   && (*phases)[p - 1].header_line <= (*phases)[p].header_line;
                }
                if (*in_order)
                    while (from_phase < phases->size() && (*phases)[from_phase].last_line < i)
                        ++from_phase;
                current.phase = 0;
                for (int p = *in_order ? int(from_phase) : 0; p < phases->size(); ++p) {
                    if (*in_order && (*phases)[p].header_line > i)
                        break;
                    if ((*phases)[p].header_line <= i && i <= (*phases)[p].last_line) {
                        current.phase = p + 1;
                        break;
                    }
                }
            }
            open = true;
            continue;
        }
        if (!open)
            continue;
        if (text::is_banner(s) || is_phase_end(s) || (arrow && SINGLE_CRYSTAL_HEADER_RE.match(s).hasMatch()))
            close(i - 1);
    }
    if (open)
        close(int(lines.size()) - 1);
    return out;
}

} // namespace

QList<ProfileSection> find_profile_sections(const QStringList& lines)
{
    return profile_sections(lines, std::nullopt);
}

QList<ProfileSection> find_profile_sections(const QStringList& lines, const QList<Section>& phases)
{
    return profile_sections(lines, phases);
}

bool is_phase_row_header(QStringView line)
{
    static const QRegularExpression NAT(QStringLiteral("^!\\s*Nat\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression JBT(QStringLiteral("\\bJbt\\b"), QRegularExpression::CaseInsensitiveOption);
    if (!text::comment_opens_with(line, QLatin1String("nat")))
        return false;
    const QStringView s = text::trimmed(line);
    const QRegularExpressionMatch m = NAT.match(s);
    return m.hasMatch() && JBT.match(s, m.capturedEnd()).hasMatch();
}

std::optional<int> declared_phase_count(const QStringList& lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        const QStringView t = text::trimmed(lines[i]);
        if (t.isEmpty() || t[0] != QLatin1Char('!'))
            continue;
        const QStringList words = text::header_words(t);
        const qsizetype column = words.indexOf(QStringLiteral("Nph"));
        if (column < 0)
            continue;
        if (i + 1 >= lines.size())
            return std::nullopt;
        const QStringView value = text::token_at(lines[i + 1], column);
        if (!value.isEmpty())
            return text::parse_int(value);
    }
    return std::nullopt;
}

} // namespace edit_orvel::core::structure
