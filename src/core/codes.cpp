// Refinement codewords and the code map: which tokens of a file are refinement codes.
#include "core/codes.h"

#include "core/errors.h"
#include "core/text.h"

#include <cmath>
#include <vector>

namespace edit_orvel::core::codes {

using text::left_stripped;
using text::line_pattern;
using text::TokenSpan;

std::optional<int> parameter_number(QStringView code)
{
    const std::optional<double> c = text::parse_number(code);
    if (!c || *c == 0.0 || std::fabs(*c) < 10.0)
        return std::nullopt;
    return int(std::floor(std::fabs(*c) / 10.0));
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

QString CodeMap::classify(QStringView token) const
{
    const std::optional<double> c = text::parse_number(token);
    if (!c || *c == 0.0)
        return FIXED;
    if (std::fabs(*c) < 10.0)
        return FREE;
    const std::optional<int> n = parameter_number(token);
    if (n && counts.value(*n) >= 2)
        return LINKED;
    return FREE;
}

namespace {

// Blocks whose rows never hold codes, each closed by the next bare "!" line.
const QList<QRegularExpression>& exclusion_starts()
{
    static const QList<QRegularExpression> starts{
        line_pattern(QStringLiteral("!\\s*Set of \\d+ linear restraints")),
        line_pattern(QStringLiteral("!\\s*Additional scattering factors")),
        line_pattern(QStringLiteral("klj")),
        line_pattern(QStringLiteral("!\\s*S11 S12 S13")),
        line_pattern(QStringLiteral("!\\s*Centring vectors")),
        line_pattern(QStringLiteral("!\\s*Anti-Centring vectors")),
        line_pattern(QStringLiteral("!\\s*Exponents of Slater Functions")),
        line_pattern(QStringLiteral("!\\s*Ia Ip Atom1")),
        line_pattern(QStringLiteral("!\\s*Excluded regions")),
    };
    return starts;
}

const QRegularExpression BACKGROUND_TABLE_RE = line_pattern(QStringLiteral("!\\s*2Theta"));
const QRegularExpression THREE_COLUMN_TABLE_RE = line_pattern(QStringLiteral(
    "!\\s*(?:Amplitudes of Symmetry Modes|Amplitudes of Magnetic Symmetry Modes|TLS parameters)"));
const QRegularExpression CONDITION_TABLE_RE = line_pattern(QStringLiteral("!\\s*hkl cond"));

enum class Table { None, Background, ThreeColumn, Condition };

// What one line looks like, computed once per analysis.
struct LineInfo {
    QList<TokenSpan> spans;
    bool numeric = false;
    bool comment_or_blank = false;
    bool excluded = false;
    bool left_out = false;
};

bool starts_exclusion(QStringView s)
{
    if (s.isEmpty())
        return false;
    const QChar c = s[0].toLower();
    if (c != QLatin1Char('!') && c != QLatin1Char('k'))
        return false;
    for (const QRegularExpression& re : exclusion_starts())
        if (re.match(s).hasMatch())
            return true;
    return false;
}

bool word_names_code(QStringView word)
{
    return word.startsWith(QLatin1String("code"), Qt::CaseInsensitive)
        || word.startsWith(QLatin1String("cod_"), Qt::CaseInsensitive);
}

QSet<int> all_indices(qsizetype n)
{
    QSet<int> s;
    s.reserve(n);
    for (int k = 0; k < n; ++k)
        s.insert(k);
    return s;
}

} // namespace

CodeMap build_code_map(const QStringList& lines)
{
    CodeMap map;
    const int n = int(lines.size());
    std::vector<LineInfo> info(n);
    for (int i = 0; i < n; ++i) {
        const QString& line = lines[i];
        LineInfo& li = info[i];
        li.spans = text::token_spans(line);
        li.comment_or_blank = li.spans.isEmpty() || line[li.spans[0].start] == QLatin1Char('!');
        if (!li.spans.isEmpty()) {
            li.numeric = true;
            for (const TokenSpan& t : li.spans) {
                if (!text::is_number_text(QStringView(line).mid(t.start, t.length))) {
                    li.numeric = false;
                    break;
                }
            }
        }
    }

    // Layer 1: excluded blocks.
    bool in_excluded = false;
    for (int i = 0; i < n; ++i) {
        const QStringView s = left_stripped(lines[i]);
        if (starts_exclusion(s))
            in_excluded = true;
        else if (in_excluded && text::is_bare_bang(s))
            in_excluded = false;
        else if (in_excluded)
            info[i].excluded = true;
    }

    // Layer 2: table sections.
    Table table = Table::None;
    for (int i = 0; i < n; ++i) {
        const QString& line = lines[i];
        const QStringView s = left_stripped(line);
        LineInfo& li = info[i];
        if (!s.isEmpty() && s[0] == QLatin1Char('!')) {
            if (BACKGROUND_TABLE_RE.match(s).hasMatch())
                table = Table::Background;
            else if (THREE_COLUMN_TABLE_RE.match(s).hasMatch())
                table = Table::ThreeColumn;
            else if (CONDITION_TABLE_RE.match(s).hasMatch())
                table = Table::Condition;
            else
                table = Table::None;
            continue;
        }
        switch (table) {
        case Table::None:
            break;
        case Table::Background:
            li.left_out = true;
            if (li.numeric && !li.excluded)
                map.positions[i] = QSet<int>{2};
            break;
        case Table::ThreeColumn:
            if (!li.excluded && li.spans.size() == 3) {
                const QStringView a = QStringView(line).mid(li.spans[0].start, li.spans[0].length);
                const QStringView b = QStringView(line).mid(li.spans[1].start, li.spans[1].length);
                const QStringView c = QStringView(line).mid(li.spans[2].start, li.spans[2].length);
                if (!text::is_number_text(a) && text::is_number_text(b) && text::is_number_text(c)
                    && b.contains(QLatin1Char('.')) && c.contains(QLatin1Char('.'))) {
                    map.positions[i] = QSet<int>{2};
                    li.left_out = true;
                }
            }
            break;
        case Table::Condition:
            if (!li.excluded && !li.spans.isEmpty()) {
                map.positions[i] = QSet<int>{int(li.spans.size()) - 1};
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
        LineInfo& li = info[i];
        if (li.left_out) {
            ++i;
            continue;
        }
        if (li.numeric) {
            int end = i;
            while (end < n && info[end].numeric && !info[end].left_out)
                ++end;
            const QStringView header = i > 0 ? QStringView(lines[i - 1]) : QStringView();
            const QStringView hs = left_stripped(header);
            QList<int> named;
            bool header_names_codes = false;
            if (!hs.isEmpty() && hs[0] == QLatin1Char('!') && !CONDITION_TABLE_RE.match(hs).hasMatch()) {
                const QList<TokenSpan> words = text::token_spans(hs.mid(1));
                const QStringView rest = hs.mid(1);
                for (int w = 0; w < words.size(); ++w)
                    if (word_names_code(rest.mid(words[w].start, words[w].length)))
                        named.append(w);
                header_names_codes = !named.isEmpty();
            }
            if (header_names_codes) {
                const QSet<int> set(named.begin(), named.end());
                for (int r = i; r < end; ++r)
                    map.positions[r] = set;
            } else {
                const bool under_name = i > 0 && !info[i - 1].comment_or_blank;
                for (int r = i; r < end; ++r) {
                    const int offset = r - i;
                    const bool code_row = under_name ? (offset % 2 == 0) : (offset % 2 == 1);
                    if (code_row)
                        map.positions[r] = all_indices(info[r].spans.size());
                }
            }
            i = end;
            continue;
        }
        // Inline value/code pairs on a line of their own under a comment or blank line.
        if (i > 0 && info[i - 1].comment_or_blank && !(i + 1 < n && info[i + 1].numeric)) {
            const QString& line = lines[i];
            int leading = 0;
            while (leading < li.spans.size()
                   && text::is_number_text(QStringView(line).mid(li.spans[leading].start, li.spans[leading].length)))
                ++leading;
            const bool hash_after = leading < li.spans.size()
                && QStringView(line).mid(li.spans[leading].start, li.spans[leading].length) == QLatin1String("#");
            if (leading >= 2 && leading % 2 == 0 && !hash_after) {
                QStringView above = lines[i - 1];
                qsizetype k = 0;
                while (k < above.size() && above[k] == QLatin1Char('!'))
                    ++k;
                const qsizetype above_words = text::token_count(above.mid(k));
                if (leading != above_words) {
                    QSet<int> set;
                    for (int t = 1; t < leading; t += 2)
                        set.insert(t);
                    map.positions[i] = set;
                }
            }
        }
        ++i;
    }

    // Layer 4: how many codes carry each parameter number.
    for (auto it = map.positions.cbegin(); it != map.positions.cend(); ++it) {
        const QString& line = lines[it.key()];
        const LineInfo& li = info[it.key()];
        for (int t : it.value()) {
            if (t < 0 || t >= li.spans.size())
                continue;
            const std::optional<int> num = parameter_number(QStringView(line).mid(li.spans[t].start, li.spans[t].length));
            if (num)
                ++map.counts[*num];
        }
    }
    return map;
}

QList<int> lines_using_parameter(const QStringList& lines, int number)
{
    const CodeMap map = build_code_map(lines);
    QList<int> out;
    for (auto it = map.positions.cbegin(); it != map.positions.cend(); ++it) {
        const QString& line = lines[it.key()];
        for (int t : it.value()) {
            const QStringView tok = text::token_at(line, t);
            if (!tok.isEmpty() && parameter_number(tok) == number) {
                out.append(it.key() + 1);
                break;
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace edit_orvel::core::codes
