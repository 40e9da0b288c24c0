// Lines and tokens: the one tokenizer and the one line matcher every format module uses.
#include "core/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace edit_orvel::core::text {

// Does the low-level work on control-file text: cutting it into lines and tokens, recognising
// comment and header lines, parsing numbers and rebuilding line lists after edits. The token
// functions share one scanner, for_each_token, so they agree on where a token starts and ends.
// Number parsing is layered, with truncated_int passing the result of parse_number to checked_int,
// and unusable text comes back as nothing. Functions that return a QStringView give a window into
// the caller's characters, which must outlive it.
QList<TokenSpan> token_spans(QStringView line)
{
    QList<TokenSpan> spans;
    for_each_token(line, [&](QStringView tok, qsizetype start) { spans.append(TokenSpan{start, tok.size()}); });
    return spans;
}

QStringList tokens(QStringView line)
{
    QStringList out;
    for_each_token(line, [&](QStringView tok, qsizetype) { out.append(tok.toString()); });
    return out;
}

qsizetype token_count(QStringView line)
{
    qsizetype count = 0;
    for_each_token(line, [&](QStringView, qsizetype) { ++count; });
    return count;
}

QStringView token_at(QStringView line, qsizetype index)
{
    QStringView found;
    qsizetype seen = 0;
    for_each_token(line, [&](QStringView tok, qsizetype) {
        // Returning false ends the scan at the wanted token. A negative index never equals the
        // count, so it gives an empty view.
        if (seen++ == index) {
            found = tok;
            return false;
        }
        return true;
    });
    return found;
}

QString join_lines(const QStringList& lines)
{
    // Joining the pieces of split_lines gives the original text back. The other way round, an
    // empty list joins to an empty text, which splits into one empty line.
    return lines.join(QLatin1Char('\n'));
}

QStringList split_lines(const QString& text)
{
    // Sized once: a list grown line by line moves every line it holds at each growth, and
    // ends up to twice the size it needs.
    QStringList out;
    out.reserve(text.count(QLatin1Char('\n')) + 1);
    qsizetype start = 0;
    for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0; at = text.indexOf(QLatin1Char('\n'), start)) {
        out.append(QString(text.constData() + start, at - start));
        start = at + 1;
    }
    // The piece after the last line feed is added even when empty. Carriage returns stay in their
    // lines, unlike in split_any_line_end.
    out.append(QString(text.constData() + start, text.size() - start));
    return out;
}

QStringList split_any_line_end(const QString& text)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        out.append(text.mid(start, i - start));
        // Steps over the line feed of a CR LF pair, which would otherwise end a second, empty
        // line.
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    out.append(QString(text.constData() + start, text.size() - start));
    return out;
}

QRegularExpression ci(const QString& pattern)
{
    QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    // Compiles the pattern now, so the cost does not fall on the first match.
    re.optimize();
    return re;
}

QString plural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

QString without_trailing_dots(QString text)
{
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QRegularExpression line_pattern(const QString& pattern)
{
    // A literal blank between words means one or more whitespace characters.
    QString expanded;
    expanded.reserve(pattern.size() + 16);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char(' ')) {
            // Collapse a run of blanks in the pattern into one "\s+".
            while (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char(' '))
                ++i;
            expanded += QStringLiteral("\\s+");
        } else if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            // An escape is copied as a pair, so an escaped blank stays one literal blank and is
            // not widened.
            expanded += c;
            expanded += pattern[++i];
        } else {
            expanded += c;
        }
    }
    // The group makes \A hold for every alternative; without it, the second half of "a|b" could
    // match anywhere. There is no anchor at the end, so text may follow the match.
    QRegularExpression re(QStringLiteral("\\A(?:") + expanded + QStringLiteral(")"),
                          QRegularExpression::CaseInsensitiveOption);
    re.optimize();
    return re;
}

bool matches_stripped(const QRegularExpression& re, QStringView line)
{
    return re.match(left_stripped(line)).hasMatch();
}

QRegularExpressionMatch match_stripped(const QRegularExpression& re, QStringView line)
{
    // Captured positions count from the first non-blank character, not from column 0 of the line.
    return re.match(left_stripped(line));
}

bool is_bare_bang(QStringView line)
{
    const QStringView s = left_stripped(line);
    if (s.isEmpty() || s[0] != QLatin1Char('!'))
        return false;
    for (qsizetype i = 1; i < s.size(); ++i)
        if (!s[i].isSpace())
            return false;
    return true;
}

bool is_banner(QStringView text)
{
    if (text.isEmpty() || text[0] != QLatin1Char('!'))
        return false;
    qsizetype i = 1;
    while (i < text.size() && text[i] == QLatin1Char('-'))
        ++i;
    // i - 1 is the number of dashes, since i started behind the "!". "!-----" leaves i at 6 and
    // passes; "!----" leaves it at 5 and fails.
    if (i - 1 < 5)
        return false;
    for (; i < text.size(); ++i)
        if (!text[i].isSpace())
            return false;
    return true;
}

bool starts_with_word(QStringView text, QLatin1String word)
{
    if (text.size() < word.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char16_t c = text[i].unicode();
        // Some characters beyond ASCII fold to an ASCII letter, as the Kelvin sign does to k, so
        // the library comparison decides here.
        if (c > 127)
            return text.startsWith(word, Qt::CaseInsensitive);
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != char16_t(word[i].unicode()))
            return false;
    }
    return true;
}

bool comment_opens_with(QStringView line, QLatin1String word)
{
    const QStringView s = left_stripped(line);
    // Only one "!" is stepped over, so "!!Nat" fails for "nat" although header_words reads it.
    return s.startsWith(QLatin1Char('!')) && starts_with_word(left_stripped(s.mid(1)), word);
}

std::optional<int> parse_int(QStringView token)
{
    if (token.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    if (token[0] == QLatin1Char('+') || token[0] == QLatin1Char('-'))
        ++i;
    if (i >= token.size())
        return std::nullopt;
    // Checked by hand because toInt also accepts surrounding whitespace. "3." and "3.0" fail here;
    // truncated_int takes them.
    for (qsizetype j = i; j < token.size(); ++j)
        if (token[j] < QLatin1Char('0') || token[j] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int value = token.toInt(&ok);
    // Digits alone can still overflow: "2147483648" gives nothing.
    if (!ok)
        return std::nullopt;
    return value;
}

bool is_number_text(QStringView token)
{
    const qsizetype n = token.size();
    auto is_digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    qsizetype i = 0;
    if (i < n && (token[i] == QLatin1Char('+') || token[i] == QLatin1Char('-')))
        ++i;
    qsizetype int_digits = 0;
    while (i < n && is_digit(token[i])) {
        ++i;
        ++int_digits;
    }
    qsizetype frac_digits = 0;
    if (i < n && token[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && is_digit(token[i])) {
            ++i;
            ++frac_digits;
        }
    }
    if (int_digits == 0 && frac_digits == 0)
        return false;
    if (i < n && (token[i] == QLatin1Char('e') || token[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (token[i] == QLatin1Char('+') || token[i] == QLatin1Char('-')))
            ++i;
        qsizetype exp_digits = 0;
        while (i < n && is_digit(token[i])) {
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0)
            return false;
    }
    // Leftover characters fail the whole token, so "1.5(2)" is not a number.
    return i == n;
}

std::optional<double> parse_number(QStringView token)
{
    // Fast path for the plain decimals that make up nearly every number of a control
    // file: with at most 15 digits, digits / 10^k is exact and correctly rounded.
    {
        const qsizetype n = token.size();
        qsizetype i = 0;
        bool negative = false;
        if (i < n && (token[i] == QLatin1Char('+') || token[i] == QLatin1Char('-')))
            negative = token[i++] == QLatin1Char('-');
        qint64 digits = 0;
        int count = 0;
        int decimals = 0;
        bool dot = false;
        bool plain = true;
        for (; i < n; ++i) {
            const char16_t c = token[i].unicode();
            if (c >= u'0' && c <= u'9') {
                // Leading zeros count too, which at worst sends a short value to the slower path.
                // The limit also keeps decimals within the last index of POW10.
                if (++count > 15) {
                    plain = false;
                    break;
                }
                digits = digits * 10 + (c - u'0');
                if (dot)
                    ++decimals;
            } else if (c == u'.' && !dot) {
                dot = true;
            } else {
                // An exponent, a second point or another character is not judged here; the slower
                // path decides.
                plain = false;
                break;
            }
        }
        if (plain) {
            if (count == 0)
                return std::nullopt;
            static const double POW10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            // Both operands are exact, so the division is the only rounding. "-12.50" gives digits
            // 1250 and decimals 2, hence 12.5, and the sign comes last.
            const double v = double(digits) / POW10[decimals];
            return negative ? -v : v;
        }
    }
    if (!is_number_text(token))
        return std::nullopt;
    bool ok = false;
    const double v = token.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int> checked_int(double value)
{
    // Both range comparisons below are false for NaN, so it would reach the cast if not stopped
    // here.
    if (!std::isfinite(value))
        return std::nullopt;
    const double cut = std::trunc(value);
    // The cut comes first, so 2147483647.9 still fits. Casting a double outside the int range is
    // undefined in C++, so the check must precede the cast.
    if (cut < double(std::numeric_limits<int>::min()) || cut > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(cut);
}

std::optional<int> truncated_int(QStringView token)
{
    const auto value = parse_number(token);
    if (!value)
        return std::nullopt;
    return checked_int(*value);
}

QStringView before_comment(QStringView line)
{
    const qsizetype bang = line.indexOf(QLatin1Char('!'));
    // A line opening with "!" gives an empty view, so header_values and phase_jbt_values skip a
    // comment found where a row of values should be.
    return bang < 0 ? line : line.left(bang);
}

QStringList header_words(QStringView line)
{
    QStringView s = left_stripped(line);
    while (!s.isEmpty() && s[0] == QLatin1Char('!'))
        s = s.mid(1);
    return tokens(s);
}

QStringList apply_edits(const QStringList& lines, const QList<LineEdit>& edits)
{
    QList<int> order(edits.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting indices leaves the caller's edits in place. The sort must be stable to keep
    // insertions at one index in their listed order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return edits[a].at < edits[b].at; });
    QStringList out;
    out.reserve(lines.size());
    // The first original line not yet copied or removed. With lines a, b, c, d and the edits "at 1
    // remove 1 insert X" and "at 3 insert Y", a is copied, X added, next becomes 2, c is copied, Y
    // added and d follows: a, X, c, Y, d.
    int next = 0;
    for (const int k : order) {
        const LineEdit& e = edits[k];
        // The size test lets an edit beyond the end append its lines after the last one.
        for (; next < e.at && next < lines.size(); ++next)
            out.append(lines[next]);
        out.append(e.insert);
        // max keeps next from stepping back, which would bring removed lines back or copy some
        // twice.
        next = std::max(next, e.at + e.remove);
    }
    for (; next < lines.size(); ++next)
        out.append(lines[next]);
    return out;
}

QStringList splice(const QStringList& lines, int at, int remove, const QStringList& insert)
{
    return apply_edits(lines, {LineEdit{at, remove, insert}});
}

} // namespace edit_orvel::core::text
