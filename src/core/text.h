// Lines and tokens: the one tokenizer and the one line matcher every format module uses.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <type_traits>

namespace edit_orvel::core::text {

// One token of a line: a maximal run of non-whitespace characters.
struct TokenSpan {
    qsizetype start = 0;   // 0-based character column of its first character
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
    bool operator==(const TokenSpan&) const = default;
};

// Calls fn(QStringView token, qsizetype start) for every token of the line, in order,
// without allocating; fn may return false to stop early (or return nothing).
template <typename Fn>
void for_each_token(QStringView line, Fn&& fn)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        if (i >= n)
            return;
        const qsizetype start = i;
        while (i < n && !line[i].isSpace())
            ++i;
        if constexpr (std::is_same_v<decltype(fn(line.mid(start, i - start), start)), bool>) {
            if (!fn(line.mid(start, i - start), start))
                return;
        } else {
            fn(line.mid(start, i - start), start);
        }
    }
}

// Where every token of the line stands, in order.
QList<TokenSpan> token_spans(QStringView line);
// The tokens of the line as texts (the line split at any whitespace).
QStringList tokens(QStringView line);
// Number of tokens of the line.
qsizetype token_count(QStringView line);
// Token at a 0-based index, or an empty view when the line has fewer tokens.
QStringView token_at(QStringView line, qsizetype index);

// Whether `c` is whitespace: the common blanks looked at first, since a reader asks it of the
// leading characters of every line of a file, several readers over.
inline bool is_blank(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u' ' || (u >= u'\t' && u <= u'\r'))
        return true;
    return u > 127 && c.isSpace();
}

// The line with its leading whitespace removed.
inline QStringView left_stripped(QStringView line)
{
    const QChar* begin = line.data();
    const QChar* const end = begin + line.size();
    while (begin != end && is_blank(*begin))
        ++begin;
    return QStringView(begin, end);
}
// The line with trailing whitespace removed.
inline QStringView right_stripped(QStringView line)
{
    const QChar* const begin = line.data();
    const QChar* end = begin + line.size();
    while (end != begin && is_blank(end[-1]))
        --end;
    return QStringView(begin, end);
}
// The line with leading and trailing whitespace removed.
inline QStringView trimmed(QStringView line)
{
    return right_stripped(left_stripped(line));
}

// Joins lines with line feeds, and splits a text at line feeds (no terminator kept).
QString join_lines(const QStringList& lines);
QStringList split_lines(const QString& text);
// Splits a text at CR LF, CR and LF alike (text from any platform); the text after the
// last line break is the last piece, empty when the text ends with one.
QStringList split_any_line_end(const QString& text);

// A line matcher: `pattern` is a regular expression anchored at the first character of
// the text it is tested on, compiled case-insensitively. In the pattern a single blank
// stands for "one or more whitespace characters" and "\s*" for optional whitespace, so
// the words of a header read as they are written: line_pattern("!\\s*Data for PHASE number").
QRegularExpression line_pattern(const QString& pattern);

// `pattern` compiled case-insensitively and optimised, as it is written (no anchoring).
QRegularExpression ci(const QString& pattern);

// "s" for any count but one: the plural ending of a counted English noun.
QString plural(qsizetype count);
// The text without the dots it ends with: a menu command's title ("Convert CIF...") as the
// title of the window it opens.
QString without_trailing_dots(QString text);

// Whether the left-stripped line matches an anchored pattern made by line_pattern.
bool matches_stripped(const QRegularExpression& re, QStringView line);
// The match on the left-stripped line (test hasMatch()).
QRegularExpressionMatch match_stripped(const QRegularExpression& re, QStringView line);

// "!" followed only by whitespace, after leading whitespace.
bool is_bare_bang(QStringView line);
// "!" followed by five or more "-" and only whitespace up to the end (tested from the
// text's first character; pass a left-stripped line to accept indented banners).
bool is_banner(QStringView text);

// Whether the text begins with `word`, ignoring letter case, as QStringView::startsWith
// with Qt::CaseInsensitive answers; `word` is lower-case ASCII, which is compared without
// case folding (any other character of the text takes the full comparison).
bool starts_with_word(QStringView text, QLatin1String word);

// Whether the line, after leading whitespace, is a "!" comment whose first word (after any
// whitespace behind the "!") begins with `word` as starts_with_word reads it. The cheap look
// that spares other lines a header's pattern: every header those patterns match passes it.
bool comment_opens_with(QStringView line, QLatin1String word);

// Whether the whole token is a number in the control file's notation: an optional sign,
// digits with an optional "." and digits (or "." and digits), an optional exponent with
// "E" or "e". "1.", ".5", "1e5" are numbers; "1D3", "nan", "1,5" and "" are not.
bool is_number_text(QStringView token);
// Parses an optionally signed whole decimal integer (the whole token), or nothing.
std::optional<int> parse_int(QStringView token);
// Parses a finite decimal number in the control file's notation (whole token), or nothing.
std::optional<double> parse_number(QStringView token);

// A number cut to a whole number toward zero, only when it is finite and the result fits
// an int: 3.9 gives 3, -2.5 gives -2, 3.0E+10 and NaN give nothing (never a wrapped value).
std::optional<int> checked_int(double value);
// A count, flag or parameter number read from the file: a number in the control file's
// notation ("3", "3.", "3.0", "30.00E-1") cut toward zero by checked_int; text, or a value
// out of the int range, is nothing.
std::optional<int> truncated_int(QStringView token);

// The part of a line before its first "!" (the whole line when it has none).
QStringView before_comment(QStringView line);
// The words of a "!" header row: its text after leading whitespace and every leading "!",
// split at whitespace ("!  Nat Dis Ang" and "!!Nat Dis Ang" both give Nat, Dis, Ang).
QStringList header_words(QStringView line);

// One edit of a list of lines: remove `remove` lines at 0-based index `at` and insert
// `insert` there. Edits given to apply_edits touch disjoint spans of the original lines.
struct LineEdit {
    int at = 0;
    int remove = 0;
    QStringList insert;
};
// The lines with every edit applied, all indices taken in the original lines; insertions
// at one index keep the order in which they are listed. One pass, each line copied once.
QStringList apply_edits(const QStringList& lines, const QList<LineEdit>& edits);
// The lines with that one edit applied.
QStringList splice(const QStringList& lines, int at, int remove, const QStringList& insert);

} // namespace edit_orvel::core::text
