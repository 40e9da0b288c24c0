// Refinement codewords and the code map: which tokens of a file are refinement codes.
#include "core/codes.h"

#include "core/errors.h"
#include "core/text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace edit_orvel::core::codes {

using text::line_pattern;
using text::TokenSpan;

std::optional<int> parameter_number(QStringView code)
{
    // The plain decimals that nearly every code is written in are read without floating
    // point: with at most 15 digits the whole part decides alone. Digits past the 15th
    // are only counted, never multiplied in, so a code of twenty digits cannot overflow.
    {
        const char16_t* p = code.utf16();
        const char16_t* const e = p + code.size();
        if (p < e && (*p == u'+' || *p == u'-'))
            ++p;
        qint64 whole = 0;
        int digits = 0;
        for (; p < e && *p >= u'0' && *p <= u'9'; ++p, ++digits)
            if (digits < 15)
                whole = whole * 10 + (*p - u'0');
        if (p < e && *p == u'.')
            for (++p; p < e && *p >= u'0' && *p <= u'9'; ++p)
                ++digits;
        if (p == e && digits > 0 && digits <= 15) {
            if (whole < 10)
                return std::nullopt; // 0 or below 10: no parameter
            if (whole / 10 > std::numeric_limits<int>::max())
                return std::nullopt;
            return int(whole / 10);
        }
    }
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

int checked_parameter(qint64 number)
{
    if (number > LARGEST_PARAMETER)
        throw InvalidRequestError(QStringLiteral(
            "no parameter number is left for a newly refined value: this file already uses %1, the largest a "
            "code can name - renumber the parameters first").arg(LARGEST_PARAMETER));
    if (number < 1)
        throw InvalidRequestError(QStringLiteral("a parameter number cannot be below 1 (%1)").arg(number));
    return int(number);
}

QString fresh_code(qint64 number)
{
    return QStringLiteral("%1.00").arg(10 * qint64(checked_parameter(number)) + 1);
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
    return it != overflow_.cend() && std::binary_search(it->cbegin(), it->cend(), token_index);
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
    // Kept in order, so that a line of a hundred thousand codes is read in the time of its
    // tokens: codes come in from left to right, each placed at the end.
    QList<int>& extra = overflow_[line_index];
    if (extra.isEmpty() || extra.last() < token_index) {
        extra.append(token_index);
        return;
    }
    const auto at = std::lower_bound(extra.begin(), extra.end(), token_index);
    if (*at != token_index)
        extra.insert(at, token_index);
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

enum class Table : quint8 { None, Background, ThreeColumn, Condition };

// Whitespace as the tokenizer sees it (QChar::isSpace): blank, tab to carriage return, and
// past ASCII what Unicode calls a space. One comparison for most characters of a row.
inline bool is_blank(char16_t c)
{
    constexpr quint64 ASCII_SPACES = (quint64(1) << 32) | (quint64(0x1f) << 9);
    if (c <= 32)
        return (ASCII_SPACES >> c) & 1;
    return c > 127 && QChar::isSpace(char32_t(c));
}

inline bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// text::is_number_text on the characters [p, e).
inline bool is_number_chars(const char16_t* p, const char16_t* e)
{
    if (p < e && (*p == u'+' || *p == u'-'))
        ++p;
    const char16_t* const digits = p;
    while (p < e && is_digit(*p))
        ++p;
    bool any = p != digits;
    if (p < e && *p == u'.') {
        const char16_t* const frac = ++p;
        while (p < e && is_digit(*p))
            ++p;
        any = any || p != frac;
    }
    if (!any)
        return false;
    if (p < e && (*p == u'e' || *p == u'E')) {
        ++p;
        if (p < e && (*p == u'+' || *p == u'-'))
            ++p;
        const char16_t* const exp = p;
        while (p < e && is_digit(*p))
            ++p;
        if (p == exp)
            return false;
    }
    return p == e;
}

// What one line looks like, found in the one pass over its text.
struct LineInfo {
    enum : quint8 {
        NUMERIC = 1,
        COMMENT = 2,      // left-stripped text begins with "!"
        BARE_BANG = 4,    // "!" and nothing else but whitespace
        EXCLUSION = 8,    // starts a block whose rows never hold codes
        BOX_HEADER = 16,  // the box-limits header
        CONDITION = 32,   // a condition-table header
        EXCLUDED = 64,
        LEFT_OUT = 128,
    };
    int first = 0;  // where the first token begins: the line's length when it has none
    int tokens = 0;
    quint8 flags = 0;
    Table table = Table::None; // the table a comment line heads
    bool is(quint8 f) const { return flags & f; }
    bool comment() const { return flags & COMMENT; }
    bool blank() const { return tokens == 0; }
    bool numeric() const { return flags & NUMERIC; }
    bool comment_or_blank() const { return comment() || blank(); }
};

// Bit k set when character p[k] (k < count <= 64) is blank; bits from count up are set too.
// Sixteen characters are classed at once where the processor can; a group holding any
// character past ASCII is classed one character at a time.
inline quint64 blank_bits(const char16_t* p, int count)
{
    quint64 bits = count >= 64 ? 0 : ~quint64(0) << count;
    int k = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(32);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i four = _mm_set1_epi8(4);
    const __m128i past_ascii = _mm_set1_epi16(qint16(0xff80));
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= count; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 8));
        const __m128i wide = _mm_and_si128(_mm_or_si128(a, b), past_ascii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, zero)) != 0xffff) {
            for (int j = k; j < k + 16; ++j)
                if (is_blank(p[j]))
                    bits |= quint64(1) << j;
            continue;
        }
        const __m128i bytes = _mm_packus_epi16(a, b);
        const __m128i control = _mm_sub_epi8(bytes, nine); // tab to carriage return: 0 to 4
        const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(bytes, space),
                                           _mm_cmpeq_epi8(_mm_min_epu8(control, four), control));
        bits |= quint64(quint16(_mm_movemask_epi8(blank))) << k;
    }
#endif
    for (; k < count; ++k)
        if (is_blank(p[k]))
            bits |= quint64(1) << k;
    return bits;
}

// A window callback for scan_tokens that hears nothing.
struct NoWindow {
    void operator()(quint64) const {}
};

// Calls fn(index, QStringView token) for every token of the line, in order; fn returns
// false to stop. The line is read 64 characters at a time as a word of blank bits, which
// `window` hears of first; a caller with a window of its own hears of every window, also
// after fn stopped.
template <typename Fn, typename Window = NoWindow>
void scan_tokens(QStringView line, Fn&& fn, Window&& window = {})
{
    constexpr bool whole_line = !std::is_same_v<std::decay_t<Window>, NoWindow>;
    const char16_t* const begin = line.utf16();
    const qsizetype n = line.size();
    int t = 0;
    bool reading = true;
    qsizetype open = -1; // where a token still running at the end of a window began
    for (qsizetype base = 0; base < n; base += 64) {
        const quint64 blanks = blank_bits(begin + base, int(std::min<qsizetype>(64, n - base)));
        window(blanks);
        for (int pos = 0; reading;) {
            if (open < 0) {
                const quint64 solid = ~blanks & (~quint64(0) << pos);
                if (!solid)
                    break;
                pos = std::countr_zero(solid);
                open = base + pos;
            }
            const quint64 gaps = blanks & (~quint64(0) << pos);
            if (!gaps)
                break; // the token runs on into the next window
            pos = std::countr_zero(gaps);
            reading = fn(t++, QStringView(begin + open, base + pos - open));
            open = -1;
        }
        if (!reading && !whole_line)
            return;
    }
    if (reading && open >= 0)
        fn(t, QStringView(begin + open, n - open));
}

// Reads the tokens, the numbers and, for a comment, which header it is.
LineInfo line_info(QStringView line)
{
    LineInfo li;
    const char16_t* const begin = line.utf16();
    const qsizetype n = line.size();
    li.first = int(n);
    // Tokens are counted from the blank bits of each window, and read one by one only while
    // every token so far is a number.
    bool numeric = true;
    quint64 carry = 0; // 1 when the character before the window is no blank
    scan_tokens(
        line,
        [&](int t, QStringView token) {
            if (t == 0)
                li.first = int(token.utf16() - begin);
            numeric = is_number_chars(token.utf16(), token.utf16() + token.size());
            return numeric;
        },
        [&](quint64 blanks) {
            const quint64 solid = ~blanks;
            li.tokens += std::popcount(solid & ~((solid << 1) | carry));
            carry = solid >> 63;
        });
    if (li.tokens > 0 && begin[li.first] == u'!') {
        li.flags |= LineInfo::COMMENT;
        if (li.tokens == 1 && (li.first + 1 == n || is_blank(begin[li.first + 1])))
            li.flags |= LineInfo::BARE_BANG;
    }
    if (li.tokens > 0 && numeric)
        li.flags |= LineInfo::NUMERIC;
    const QStringView s = line.mid(li.first);
    if (!li.comment()) {
        const char16_t c = s.isEmpty() ? u' ' : s[0].unicode();
        if ((c == u'k' || c == u'K' || c > 127) && text::starts_with_word(s, QLatin1String("klj")))
            li.flags |= LineInfo::EXCLUSION;
        return li;
    }
    const quint32 k = key_of(s);
    if (k == 0)
        return li;
    for (const Exclusion& e : exclusion_starts())
        if (k == e.key && e.re.match(s).hasMatch()) {
            li.flags |= LineInfo::EXCLUSION;
            break;
        }
    if (k == key('l', 'i') && BOX_LIMITS_HEADER_RE.match(s).hasMatch())
        li.flags |= LineInfo::BOX_HEADER;
    if (k == key('2', 't') && BACKGROUND_TABLE_RE.match(s).hasMatch())
        li.table = Table::Background;
    else if ((k == key('a', 'm') || k == key('t', 'l')) && THREE_COLUMN_TABLE_RE.match(s).hasMatch())
        li.table = Table::ThreeColumn;
    else if (k == key('h', 'k') && CONDITION_TABLE_RE.match(s).hasMatch()) {
        li.table = Table::Condition;
        li.flags |= LineInfo::CONDITION;
    }
    return li;
}

bool word_names_code(QStringView word)
{
    return text::starts_with_word(word, QLatin1String("code")) || text::starts_with_word(word, QLatin1String("cod_"));
}

// How many codes carry each parameter number while a map is built: the numbers are
// gathered, then counted in one array over their range when they are dense enough (as in
// any file numbered in order), else sorted once and counted in runs.
class ParameterTally {
public:
    void add(int number)
    {
        numbers_.push_back(number);
        low_ = std::min(low_, number);
        high_ = std::max(high_, number);
    }
    // The counts in ascending order of number, and the numbers carried more than once.
    void store(QMap<int, int>& counts, QSet<int>& shared)
    {
        if (numbers_.empty())
            return;
        const qint64 range = qint64(high_) - low_ + 1;
        if (range <= 16 * qint64(numbers_.size()) + 4096) {
            std::vector<int> flat(size_t(range), 0);
            for (int number : numbers_)
                ++flat[size_t(number - low_)];
            for (size_t k = 0; k < flat.size(); ++k) {
                if (!flat[k])
                    continue;
                const int number = int(low_ + qint64(k));
                counts.insert(counts.cend(), number, flat[k]);
                if (flat[k] >= 2)
                    shared.insert(number);
            }
            return;
        }
        std::sort(numbers_.begin(), numbers_.end());
        for (size_t k = 0; k < numbers_.size();) {
            size_t end = k + 1;
            while (end < numbers_.size() && numbers_[end] == numbers_[k])
                ++end;
            counts.insert(counts.cend(), numbers_[k], int(end - k));
            if (end - k >= 2)
                shared.insert(numbers_[k]);
            k = end;
        }
    }

private:
    std::vector<int> numbers_;
    int low_ = std::numeric_limits<int>::max();
    int high_ = std::numeric_limits<int>::min();
};

} // namespace

CodeMap build_code_map(const QStringList& lines)
{
    CodeMap map;
    const int n = int(lines.size());
    const QString* const data = lines.constData();
    map.masks_ = QList<quint64>(n, 0);
    quint64* const masks = map.masks_.data();
    const auto add = [&](int line, int token) {
        if (token < 64)
            masks[line] |= quint64(1) << token;
        else
            map.add_position(line, token);
    };
    // Every token index of a row from 0 to `tokens` - 1.
    const auto add_row = [&](int line, int tokens) {
        masks[line] |= tokens >= 64 ? ~quint64(0) : (quint64(1) << tokens) - 1;
        for (int t = 64; t < tokens; ++t)
            map.add_position(line, t);
    };

    // How many codes carry each parameter number, counted from a line's codes as soon as
    // they are all known, while its text is still at hand.
    ParameterTally tally;
    const auto count = [&](QStringView tok) {
        if (const std::optional<int> num = parameter_number(tok))
            tally.add(*num);
    };
    const auto count_line = [&](int line) {
        const quint64 mask = masks[line];
        if (mask) {
            const int last = 63 - std::countl_zero(mask);
            scan_tokens(data[line], [&](int t, QStringView tok) {
                if (mask & (quint64(1) << t))
                    count(tok);
                return t < last;
            });
        }
        if (map.overflow_.isEmpty())
            return;
        const auto wide = map.overflow_.constFind(line);
        if (wide == map.overflow_.cend())
            return;
        // The positions are in order: they are met one after the other.
        qsizetype next = 0;
        scan_tokens(data[line], [&](int t, QStringView tok) {
            if (next < wide->size() && wide->at(next) == t) {
                count(tok);
                ++next;
            }
            return next < wide->size();
        });
    };

    // Inline value/code pairs on a line of their own under a comment or blank line, unless a
    // numeric line follows it.
    const auto add_inline_pairs = [&](int line) {
        int leading = 0;
        bool hash_after = false;
        bool bvs_after = false;
        scan_tokens(data[line], [&](int, QStringView tok) {
            if (is_number_chars(tok.utf16(), tok.utf16() + tok.size())) {
                ++leading;
                return true;
            }
            hash_after = tok == QLatin1String("#");
            bvs_after = tok.compare(QLatin1String("BVS"), Qt::CaseInsensitive) == 0;
            return false;
        });
        if (leading < 2 || leading % 2 != 0 || hash_after || bvs_after)
            return;
        QStringView up = data[line - 1];
        qsizetype k = 0;
        while (k < up.size() && up[k] == QLatin1Char('!'))
            ++k;
        // The bond-valence row ("3.5000 0.0000 BVS" under "! Max_dst(dist) (angles) ...")
        // holds a distance and an angle limit, two values and no code, however many words
        // its header has: a code there would let every code writer zero the angle.
        if (text::left_stripped(up.mid(k)).startsWith(QLatin1String("Max_dst"), Qt::CaseInsensitive))
            return;
        if (leading != text::token_count(up.mid(k)))
            for (int t = 1; t < leading; t += 2)
                add(line, t);
    };

    // One pass over the lines, each read while the lines about it are near:
    // - excluded blocks (each closed by the next bare "!" line), the rows of the box-limits
    //   block and the table sections, from the lines up to the one at hand. The box-limits
    //   rows (up to the first blank or comment line under the first such header) are
    //   parameter numbers and limits, never codes: two unnamed limit rows would otherwise
    //   read as a values row and a codes row, and renumbering would rewrite them;
    // - numeric runs, whose rows take their codes from the line above the run;
    // - inline pairs, known once the line after them is read.
    bool in_excluded = false;
    int box = 0; // 0 before the box-limits header, 1 in its rows, 2 after them
    Table table = Table::None;
    LineInfo above;            // the line before the one at hand
    bool pairs_pending = false; // whether that line holds inline pairs unless this one is numeric
    int run_row = -1;          // the row of the numeric run at hand, -1 outside runs
    quint64 run_named = 0;     // header words naming codes over the run, below 64
    QList<int> run_named_wide; // and past that
    bool run_odd = false;      // whether the codes rows are the run's odd rows (else its even ones)
    constexpr int AHEAD = 24;  // the lines' texts lie apart on the heap: the next ones are fetched early
    for (int i = 0; i < n; ++i) {
        if (i + AHEAD < n)
            __builtin_prefetch(data[i + AHEAD].constData());
        LineInfo li = line_info(data[i]);
        if (i > 0) {
            if (pairs_pending && !li.numeric())
                add_inline_pairs(i - 1);
            count_line(i - 1);
        }
        pairs_pending = false;

        if (li.is(LineInfo::EXCLUSION))
            in_excluded = true;
        else if (in_excluded && li.is(LineInfo::BARE_BANG))
            in_excluded = false;
        else if (in_excluded)
            li.flags |= LineInfo::EXCLUDED;
        if (box == 1) {
            if (li.comment_or_blank())
                box = 2;
            else
                li.flags |= LineInfo::EXCLUDED;
        }
        if (box == 0 && li.is(LineInfo::BOX_HEADER))
            box = 1;

        const bool excluded = li.is(LineInfo::EXCLUDED);
        if (excluded)
            li.flags |= LineInfo::LEFT_OUT;
        if (li.comment()) {
            table = li.table;
        } else {
            switch (table) {
            case Table::None:
                break;
            case Table::Background:
                li.flags |= LineInfo::LEFT_OUT;
                if (li.numeric() && !excluded)
                    add(i, 2);
                break;
            case Table::ThreeColumn:
                if (!excluded && li.tokens == 3) {
                    QStringView t[3];
                    scan_tokens(data[i], [&](int k, QStringView tok) {
                        t[k] = tok;
                        return true;
                    });
                    if (!text::is_number_text(t[0]) && text::is_number_text(t[1]) && text::is_number_text(t[2])
                        && t[1].contains(QLatin1Char('.')) && t[2].contains(QLatin1Char('.'))) {
                        add(i, 2);
                        li.flags |= LineInfo::LEFT_OUT;
                    }
                }
                break;
            case Table::Condition:
                if (!excluded && li.tokens > 0) {
                    add(i, li.tokens - 1);
                    li.flags |= LineInfo::LEFT_OUT;
                }
                break;
            }
        }

        if (li.is(LineInfo::LEFT_OUT)) {
            run_row = -1;
        } else if (li.numeric()) {
            if (run_row < 0) {
                run_row = 0;
                run_named = 0;
                run_named_wide.clear();
                if (i > 0 && above.comment() && !above.is(LineInfo::CONDITION)) {
                    const QStringView hs = QStringView(data[i - 1]).mid(above.first + 1);
                    scan_tokens(hs, [&](int w, QStringView word) {
                        if (word_names_code(word)) {
                            if (w < 64)
                                run_named |= quint64(1) << w;
                            else
                                run_named_wide.append(w);
                        }
                        return true;
                    });
                }
                run_odd = !(i > 0 && !above.comment_or_blank());
            }
            if (run_named || !run_named_wide.isEmpty()) {
                masks[i] |= run_named;
                for (int t : run_named_wide)
                    map.add_position(i, t);
            } else if ((run_row & 1) == int(run_odd)) {
                add_row(i, li.tokens);
            }
            ++run_row;
        } else {
            run_row = -1;
            pairs_pending = i > 0 && above.comment_or_blank() && !li.comment_or_blank();
        }
        above = li;
    }
    if (n > 0) {
        if (pairs_pending)
            add_inline_pairs(n - 1);
        count_line(n - 1);
    }
    tally.store(map.counts_, map.shared_);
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
