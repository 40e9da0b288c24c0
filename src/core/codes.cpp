// Refinement codewords and the code map: which tokens of a file are refinement codes.
#include "core/codes.h"

#include "core/errors.h"
#include "core/text.h"

#include <bit>
#include <cmath>
#include <vector>

namespace edit_orvel::core::codes {

using text::line_pattern;
using text::TokenSpan;

std::optional<int> parameter_number(QStringView code)
{
    const std::optional<double> c = text::parse_number(code);
    if (!c || *c == 0.0 || std::fabs(*c) < 10.0)
        return std::nullopt;
    // A code too large for a whole number ("3.0E+10") names no parameter at all.
    return text::checked_int(std::fabs(*c) / 10.0);
}

std::optional<double> multiplier(QStringView code)
{
    const std::optional<double> c = text::parse_number(code);
    if (!c || *c == 0.0)
        return std::nullopt;
    const double a = std::fabs(*c);
    if (a < 10.0)
        return *c;
    const double n = std::floor(a / 10.0);
    // Round away the binary noise of a - 10n (31.00 gives 1, not 1.0000000000000018).
    const double m = std::round((a - 10.0 * n) * 1e9) / 1e9;
    return *c < 0 ? -m : m;
}

QString format_codeword(QStringView old_text, int number, double mult)
{
    if (!std::isfinite(mult) || std::fabs(mult) >= 10.0)
        throw InvalidRequestError(QStringLiteral("a multiplier must be below 10 in magnitude, not %1: "
                                                 "a larger one would name another parameter")
                                      .arg(mult));
    if (number < 0)
        throw InvalidRequestError(QStringLiteral("a parameter number cannot be negative (%1)").arg(number));
    const qsizetype dot = old_text.indexOf(QLatin1Char('.'));
    const int decimals = dot < 0 ? 2 : int(old_text.size() - dot - 1);
    double value = 10.0 * number + std::fabs(mult);
    if (mult < 0)
        value = -value;
    return QString::number(value, 'f', decimals);
}

bool is_number(QStringView token)
{
    return text::is_number_text(token);
}

bool is_numeric_line(QStringView line)
{
    const QList<TokenSpan> spans = text::token_spans(line);
    if (spans.isEmpty())
        return false;
    for (const TokenSpan& t : spans)
        if (!text::is_number_text(line.mid(t.start, t.length)))
            return false;
    return true;
}

bool is_comment_or_blank(QStringView line)
{
    const QStringView t = text::trimmed(line);
    return t.isEmpty() || t[0] == QLatin1Char('!');
}

QSet<int> CodeMap::code_positions(int line_index) const
{
    QSet<int> out;
    const quint64 mask = masks_.value(line_index);
    for (int t = 0; t < 64; ++t)
        if (mask & (quint64(1) << t))
            out.insert(t);
    const auto it = overflow_.constFind(line_index);
    if (it != overflow_.cend())
        for (int t : *it)
            out.insert(t);
    return out;
}

bool CodeMap::is_code_position(int line_index, int token_index) const
{
    if (token_index < 0)
        return false;
    if (token_index < 64)
        return masks_.value(line_index) & (quint64(1) << token_index);
    const auto it = overflow_.constFind(line_index);
    return it != overflow_.cend() && it->contains(token_index);
}

int CodeMap::position_count(int line_index) const
{
    int count = std::popcount(masks_.value(line_index));
    const auto it = overflow_.constFind(line_index);
    if (it != overflow_.cend())
        count += int(it->size());
    return count;
}

bool CodeMap::has_codes(int line_index) const
{
    return masks_.value(line_index) != 0 || overflow_.contains(line_index);
}

QList<int> CodeMap::lines_with_codes() const
{
    QList<int> out;
    for (qsizetype i = 0; i < masks_.size(); ++i)
        if (masks_[i])
            out.append(int(i));
    if (overflow_.isEmpty())
        return out;
    for (auto it = overflow_.cbegin(); it != overflow_.cend(); ++it)
        if (!masks_.value(it.key()))
            out.append(it.key());
    std::sort(out.begin(), out.end());
    return out;
}

void CodeMap::add_position(int line_index, int token_index)
{
    if (token_index < 0 || line_index < 0)
        return;
    if (token_index < 64) {
        if (line_index >= masks_.size())
            masks_.resize(std::max<qsizetype>(line_index + 1, 2 * masks_.size()), 0);
        masks_[line_index] |= quint64(1) << token_index;
        return;
    }
    QList<int>& extra = overflow_[line_index];
    if (!extra.contains(token_index))
        extra.append(token_index);
}

QString CodeMap::classify(QStringView token) const
{
    const std::optional<double> c = text::parse_number(token);
    if (!c || *c == 0.0)
        return FIXED;
    if (std::fabs(*c) < 10.0)
        return FREE;
    const std::optional<int> n = parameter_number(token);
    if (!n)
        return FIXED; // too large to name a parameter: no more a code than a word is
    return is_shared(*n) ? LINKED : FREE;
}

namespace {

// The two characters after "!" and any blanks, lower-cased: a cheap first test before a
// header pattern is tried, since most comment lines of a file are no header of interest.
constexpr quint32 key(char a, char b) { return (quint32(quint8(a)) << 16) | quint8(b); }

quint32 key_of(QStringView stripped)
{
    qsizetype i = 1;
    while (i < stripped.size() && stripped[i].isSpace())
        ++i;
    if (i + 1 >= stripped.size())
        return 0;
    // Most letters are ASCII, lowered here; any other goes the full way.
    const auto lower = [](QChar c) -> char16_t {
        const char16_t u = c.unicode();
        if (u < 128)
            return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
        return c.toLower().unicode();
    };
    const char16_t a = lower(stripped[i]);
    const char16_t b = lower(stripped[i + 1]);
    if (a > 127 || b > 127)
        return 0;
    return key(char(a), char(b));
}

// Blocks whose rows never hold codes, each closed by the next bare "!" line.
struct Exclusion {
    quint32 key;
    QRegularExpression re;
};

const QList<Exclusion>& exclusion_starts()
{
    static const QList<Exclusion> starts{
        {key('s', 'e'), line_pattern(QStringLiteral("!\\s*Set of \\d+ linear restraints"))},
        {key('a', 'd'), line_pattern(QStringLiteral("!\\s*Additional scattering factors"))},
        {key('s', '1'), line_pattern(QStringLiteral("!\\s*S11 S12 S13"))},
        {key('c', 'e'), line_pattern(QStringLiteral("!\\s*Centring vectors"))},
        {key('a', 'n'), line_pattern(QStringLiteral("!\\s*Anti-Centring vectors"))},
        {key('e', 'x'), line_pattern(QStringLiteral("!\\s*Exponents of Slater Functions"))},
        {key('i', 'a'), line_pattern(QStringLiteral("!\\s*Ia Ip Atom1"))},
        {key('e', 'x'), line_pattern(QStringLiteral("!\\s*Excluded regions"))},
    };
    return starts;
}

const QRegularExpression BACKGROUND_TABLE_RE = line_pattern(QStringLiteral("!\\s*2Theta"));
const QRegularExpression THREE_COLUMN_TABLE_RE = line_pattern(QStringLiteral(
    "!\\s*(?:Amplitudes of Symmetry Modes|Amplitudes of Magnetic Symmetry Modes|TLS parameters)"));
const QRegularExpression BOX_LIMITS_HEADER_RE = line_pattern(QStringLiteral("!\\s*Limits for selected parameters"));
const QRegularExpression CONDITION_TABLE_RE = line_pattern(QStringLiteral("!\\s*hkl cond"));

enum class Table { None, Background, ThreeColumn, Condition };

// What one line looks like, computed once per analysis.
struct LineInfo {
    int tokens = 0;
    int first = 0; // where the first token begins: the line's length when it has none
    bool numeric = false;
    bool comment = false;   // left-stripped text begins with "!"
    bool blank = false;
    bool excluded = false;
    bool left_out = false;
    bool comment_or_blank() const { return comment || blank; }
};

bool starts_exclusion(QStringView s, const LineInfo& li)
{
    if (s.isEmpty())
        return false;
    if (!li.comment)
        return s.startsWith(QLatin1String("klj"), Qt::CaseInsensitive);
    const quint32 k = key_of(s);
    for (const Exclusion& e : exclusion_starts())
        if (k == e.key && e.re.match(s).hasMatch())
            return true;
    return false;
}

Table table_header(QStringView s)
{
    const quint32 k = key_of(s);
    if (k == key('2', 't') && BACKGROUND_TABLE_RE.match(s).hasMatch())
        return Table::Background;
    if ((k == key('a', 'm') || k == key('t', 'l')) && THREE_COLUMN_TABLE_RE.match(s).hasMatch())
        return Table::ThreeColumn;
    if (k == key('h', 'k') && CONDITION_TABLE_RE.match(s).hasMatch())
        return Table::Condition;
    return Table::None;
}

bool word_names_code(QStringView word)
{
    return word.startsWith(QLatin1String("code"), Qt::CaseInsensitive)
        || word.startsWith(QLatin1String("cod_"), Qt::CaseInsensitive);
}

} // namespace

CodeMap build_code_map(const QStringList& lines)
{
    CodeMap map;
    const int n = int(lines.size());
    std::vector<LineInfo> info(n);
    for (int i = 0; i < n; ++i) {
        LineInfo& li = info[i];
        bool numeric = true;
        li.first = int(lines[i].size());
        text::for_each_token(lines[i], [&](QStringView tok, qsizetype start) {
            if (li.tokens == 0) {
                li.first = int(start);
                li.comment = tok[0] == QLatin1Char('!');
            }
            ++li.tokens;
            if (numeric && !text::is_number_text(tok))
                numeric = false;
        });
        li.blank = li.tokens == 0;
        li.numeric = li.tokens > 0 && numeric;
    }
    // The line from its first token on, from what the pass above found.
    const auto stripped = [&](int i) { return QStringView(lines[i]).mid(info[i].first); };

    // Layer 1: excluded blocks.
    bool in_excluded = false;
    for (int i = 0; i < n; ++i) {
        const QStringView s = stripped(i);
        if (starts_exclusion(s, info[i]))
            in_excluded = true;
        else if (in_excluded && text::is_bare_bang(s))
            in_excluded = false;
        else if (in_excluded)
            info[i].excluded = true;
    }

    // The rows of the box-limits block (up to the first blank or comment line) are
    // parameter numbers and limits, never codes: two unnamed limit rows would otherwise
    // read as a values row and a codes row, and renumbering would rewrite the limits.
    for (int i = 0; i < n; ++i) {
        if (!info[i].comment)
            continue;
        const QStringView s = stripped(i);
        if (key_of(s) != key('l', 'i') || !BOX_LIMITS_HEADER_RE.match(s).hasMatch())
            continue;
        for (int r = i + 1; r < n && !info[r].comment && !info[r].blank; ++r)
            info[r].excluded = true;
        break;
    }

    // Layer 2: table sections.
    Table table = Table::None;
    for (int i = 0; i < n; ++i) {
        const QString& line = lines[i];
        LineInfo& li = info[i];
        if (li.comment) {
            table = table_header(stripped(i));
            continue;
        }
        switch (table) {
        case Table::None:
            break;
        case Table::Background:
            li.left_out = true;
            if (li.numeric && !li.excluded)
                map.add_position(i, 2);
            break;
        case Table::ThreeColumn:
            if (!li.excluded && li.tokens == 3) {
                const QStringView a = text::token_at(line, 0);
                const QStringView b = text::token_at(line, 1);
                const QStringView c = text::token_at(line, 2);
                if (!text::is_number_text(a) && text::is_number_text(b) && text::is_number_text(c)
                    && b.contains(QLatin1Char('.')) && c.contains(QLatin1Char('.'))) {
                    map.add_position(i, 2);
                    li.left_out = true;
                }
            }
            break;
        case Table::Condition:
            if (!li.excluded && li.tokens > 0) {
                map.add_position(i, li.tokens - 1);
                li.left_out = true;
            }
            break;
        }
    }
    for (LineInfo& li : info)
        if (li.excluded)
            li.left_out = true;

    // Layer 3: numeric runs and inline pairs.
    int i = 0;
    while (i < n) {
        const LineInfo& li = info[i];
        if (li.left_out) {
            ++i;
            continue;
        }
        if (li.numeric) {
            int end = i;
            while (end < n && info[end].numeric && !info[end].left_out)
                ++end;
            QList<int> named;
            if (i > 0 && info[i - 1].comment) {
                const QStringView hs = stripped(i - 1);
                if (!CONDITION_TABLE_RE.match(hs).hasMatch()) {
                    int w = 0;
                    text::for_each_token(hs.mid(1), [&](QStringView word, qsizetype) {
                        if (word_names_code(word))
                            named.append(w);
                        ++w;
                    });
                }
            }
            if (!named.isEmpty()) {
                for (int r = i; r < end; ++r)
                    for (int t : named)
                        map.add_position(r, t);
            } else {
                const bool under_name = i > 0 && !info[i - 1].comment_or_blank();
                for (int r = i; r < end; ++r) {
                    const int offset = r - i;
                    const bool code_row = under_name ? (offset % 2 == 0) : (offset % 2 == 1);
                    if (code_row)
                        for (int t = 0; t < info[r].tokens; ++t)
                            map.add_position(r, t);
                }
            }
            i = end;
            continue;
        }
        // Inline value/code pairs on a line of their own under a comment or blank line.
        if (i > 0 && info[i - 1].comment_or_blank() && !(i + 1 < n && info[i + 1].numeric)) {
            int leading = 0;
            bool hash_after = false;
            text::for_each_token(lines[i], [&](QStringView tok, qsizetype) {
                if (text::is_number_text(tok)) {
                    ++leading;
                    return true;
                }
                hash_after = tok == QLatin1String("#");
                return false;
            });
            if (leading >= 2 && leading % 2 == 0 && !hash_after) {
                QStringView above = lines[i - 1];
                qsizetype k = 0;
                while (k < above.size() && above[k] == QLatin1Char('!'))
                    ++k;
                if (leading != text::token_count(above.mid(k)))
                    for (int t = 1; t < leading; t += 2)
                        map.add_position(i, t);
            }
        }
        ++i;
    }

    // Layer 4: how many codes carry each parameter number.
    for (int line : map.lines_with_codes()) {
        int t = 0;
        text::for_each_token(lines[line], [&](QStringView tok, qsizetype) {
            if (map.is_code_position(line, t))
                if (const std::optional<int> num = parameter_number(tok))
                    map.add_count(*num);
            ++t;
        });
    }
    return map;
}

QList<int> lines_using_parameter(const QStringList& lines, int number)
{
    const CodeMap map = build_code_map(lines);
    QList<int> out;
    for (int line : map.lines_with_codes()) {
        bool found = false;
        int t = 0;
        text::for_each_token(lines[line], [&](QStringView tok, qsizetype) {
            if (map.is_code_position(line, t) && parameter_number(tok) == number)
                found = true;
            ++t;
            return !found;
        });
        if (found)
            out.append(line + 1);
    }
    return out;
}

} // namespace edit_orvel::core::codes
