// The colouring's decisions: one line plus the state carried from the line before gives spans.
#include "core/highlighting.h"

#include "core/codes.h"
#include "core/highlight_config.h"
#include "core/text.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <vector>

namespace edit_orvel::core::highlighting {

namespace cfg = highlight_config;

namespace {

using cfg::Style;
constexpr Style KEYWORD1 = Style::Keyword1;
constexpr Style KEYWORD2 = Style::Keyword2;
constexpr Style KEYWORD3 = Style::Keyword3;
constexpr Style KEYWORD4 = Style::Keyword4;
constexpr Style NUMBER = Style::Number;
constexpr Style OPERATOR = Style::Operator;
constexpr Style HASH_TAIL = Style::HashTail;
constexpr Style ANNOTATION = Style::Annotation;

bool is_ascii_word_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool is_ascii_letter_or_underscore(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

bool is_ascii_digit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// A sorted word list searched by view, so that a token is looked up without a copy.
class WordSet {
public:
    explicit WordSet(const QStringList& words) : words_(words.begin(), words.end())
    {
        std::sort(words_.begin(), words_.end());
    }
    bool contains(QStringView w) const
    {
        auto it = std::lower_bound(words_.begin(), words_.end(), w,
                                   [](const QString& a, QStringView b) { return QStringView(a) < b; });
        return it != words_.end() && QStringView(*it) == w;
    }

private:
    std::vector<QString> words_;
};

const WordSet& keyword1_set()
{
    static const WordSet s(cfg::KEYWORD1_WORDS());
    return s;
}
const WordSet& keyword3_set()
{
    static const WordSet s(cfg::KEYWORD3_WORDS());
    return s;
}
const WordSet& keyword4_set()
{
    static const WordSet s(cfg::KEYWORD4_WORDS());
    return s;
}
const WordSet& line_tail_set()
{
    static const WordSet s(cfg::LINE_TAIL_KEYWORDS());
    return s;
}

const WordSet* group_set(Style group)
{
    if (group == KEYWORD1)
        return &keyword1_set();
    if (group == KEYWORD3)
        return &keyword3_set();
    if (group == KEYWORD4)
        return &keyword4_set();
    return nullptr;
}

// The nesting groups of a style, as word sets with the style they give; empty for a style
// that nests nothing.
struct NestGroup {
    const WordSet* words;
    Style style;
};
const QList<NestGroup>& nest_groups(Style style)
{
    static const std::array<QList<NestGroup>, cfg::STYLE_COUNT> table = [] {
        std::array<QList<NestGroup>, cfg::STYLE_COUNT> t;
        for (const cfg::Nesting& n : cfg::NESTING())
            for (Style g : n.groups)
                if (const WordSet* s = group_set(g))
                    t[size_t(n.style)].append({s, g});
        return t;
    }();
    return table[size_t(style)];
}

// The matchers of one block kind: the opening word alone on its line (so a comment or a
// sentence that mentions the word opens nothing), and the closing word anywhere as a
// whole word. In both a run of underscores in the configured word matches any run of
// blanks or underscores, and letter case is ignored.
struct BlockMatchers {
    QString opening_head; // the opening word up to its first underscore
    QRegularExpression opening_line;
    QRegularExpression closing;
    Style style = Style::CommandsBlock;
};

QString word_pattern(const QString& word)
{
    QString out;
    qsizetype i = 0;
    while (i < word.size()) {
        if (word[i] == QLatin1Char('_')) {
            while (i < word.size() && word[i] == QLatin1Char('_'))
                ++i;
            out += QStringLiteral("[ \\t_]+");
        } else {
            qsizetype j = i;
            while (j < word.size() && word[j] != QLatin1Char('_'))
                ++j;
            out += QRegularExpression::escape(word.mid(i, j - i));
            i = j;
        }
    }
    return out;
}

const QList<BlockMatchers>& block_matchers()
{
    static const QList<BlockMatchers> list = [] {
        QList<BlockMatchers> out;
        for (const cfg::BlockKind& b : cfg::BLOCKS()) {
            BlockMatchers m;
            m.opening_line = QRegularExpression(QStringLiteral("\\A\\s*(") + word_pattern(b.open_word) +
                                                    QStringLiteral(")\\s*\\z"),
                                                QRegularExpression::CaseInsensitiveOption);
            m.closing = QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_])") + word_pattern(b.close_word) +
                                               QStringLiteral("(?![A-Za-z0-9_])"),
                                           QRegularExpression::CaseInsensitiveOption);
            m.opening_line.optimize();
            m.closing.optimize();
            m.style = b.style;
            m.opening_head = b.open_word.section(QLatin1Char('_'), 0, 0);
            out.append(m);
        }
        return out;
    }();
    return list;
}

// The line's length without its trailing blanks and tabs, never below `from`.
qsizetype content_end(QStringView text, qsizetype from, qsizetype to)
{
    qsizetype e = to;
    while (e > from && (text[e - 1] == QLatin1Char(' ') || text[e - 1] == QLatin1Char('\t')))
        --e;
    return e;
}

// One token of the colouring's own token rule: a number, an identifier, "#" or "/".
struct Token {
    qsizetype start = 0;
    qsizetype length = 0;
    bool number = false;
};

// Scans [from, to) left to right, skipping every character no token starts with.
template <typename F>
void for_each_token(QStringView text, qsizetype from, qsizetype to, F&& visit)
{
    qsizetype i = from;
    while (i < to) {
        const QChar c = text[i];
        qsizetype j = i;
        // Number: optional sign, digits, optional point and digits, optional exponent.
        if (is_ascii_digit(c) || ((c == QLatin1Char('+') || c == QLatin1Char('-')) && i + 1 < to && is_ascii_digit(text[i + 1]))) {
            if (!is_ascii_digit(c))
                ++j;
            while (j < to && is_ascii_digit(text[j]))
                ++j;
            if (j < to && text[j] == QLatin1Char('.')) {
                ++j;
                while (j < to && is_ascii_digit(text[j]))
                    ++j;
            }
            if (j < to && (text[j] == QLatin1Char('e') || text[j] == QLatin1Char('E'))) {
                qsizetype k = j + 1;
                if (k < to && (text[k] == QLatin1Char('+') || text[k] == QLatin1Char('-')))
                    ++k;
                if (k < to && is_ascii_digit(text[k])) {
                    while (k < to && is_ascii_digit(text[k]))
                        ++k;
                    j = k;
                }
            }
            if (!visit(Token{i, j - i, true}))
                return;
            i = j;
            continue;
        }
        if (is_ascii_letter_or_underscore(c)) {
            ++j;
            while (j < to && is_ascii_word_char(text[j]))
                ++j;
            if (!visit(Token{i, j - i, false}))
                return;
            i = j;
            continue;
        }
        if (c == QLatin1Char('#') || c == QLatin1Char('/')) {
            if (!visit(Token{i, 1, false}))
                return;
        }
        ++i;
    }
}

// Whole word: neither preceded nor followed by an ASCII letter, digit or underscore on the
// line itself, so that a word cut by a stretch edge does not count as whole.
bool whole_word_at(QStringView text, qsizetype pos, qsizetype len)
{
    if (pos > 0 && is_ascii_word_char(text[pos - 1]))
        return false;
    if (pos + len < text.size() && is_ascii_word_char(text[pos + len]))
        return false;
    return true;
}

bool has_whole_word(QStringView text, qsizetype from, qsizetype to, QStringView word)
{
    const QChar first = word[0];
    for (qsizetype p = from; p + word.size() <= to; ++p)
        if (text[p] == first && text.mid(p, word.size()) == word && whole_word_at(text, p, word.size()))
            return true;
    return false;
}

void keyword2_spans(QStringView text, qsizetype from, qsizetype to, QList<Span>& out)
{
    // Every keyword2 word begins with "M"; only those places are compared.
    const QStringList& words = cfg::KEYWORD2_WORDS();
    QList<Span> found;
    for (qsizetype p = from; p < to; ++p) {
        if (text[p] != QLatin1Char('M'))
            continue;
        for (qsizetype w = 0; w < words.size(); ++w) {
            const QString& word = words[w];
            if (p + word.size() <= to && text.mid(p, word.size()) == word && whole_word_at(text, p, word.size()))
                found.append(Span{p, word.size(), KEYWORD2});
        }
    }
    // In the order of the word list, each word's places in line order.
    std::stable_sort(found.begin(), found.end(), [&](const Span& a, const Span& b) {
        return words.indexOf(text.mid(a.start, a.length)) < words.indexOf(text.mid(b.start, b.length));
    });
    out.append(found);
}

// Tokens of a styled stretch that belong to one of its style's nesting groups keep their
// own colour; "#" of the keyword group turns the rest of the stretch into a hash tail.
void nested_spans(QStringView text, qsizetype from, qsizetype to, Style style, QList<Span>& out)
{
    const QList<NestGroup>& groups = nest_groups(style);
    if (groups.isEmpty())
        return;
    for_each_token(text, from, to, [&](const Token& t) {
        const QStringView w = text.mid(t.start, t.length);
        for (const NestGroup& g : groups) {
            if (!g.words->contains(w))
                continue;
            if (w == QLatin1String("#")) {
                out.append(Span{t.start, to - t.start, HASH_TAIL});
                return false;
            }
            out.append(Span{t.start, t.length, g.style});
            break;
        }
        return true;
    });
}

bool has_keyword4_prefix(QStringView w)
{
    // Every prefix ends with an underscore.
    if (!w.contains(QLatin1Char('_')))
        return false;
    for (const QString& prefix : cfg::KEYWORD4_PREFIXES())
        if (w.size() > prefix.size() && w.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    return false;
}

// Spans of an ordinary stretch: codes (on whole lines only), keywords, operators, numbers.
void token_spans(QStringView text, qsizetype from, qsizetype to, const QSet<int>* code_positions,
                 QList<Span>& out)
{
    QList<text::TokenSpan> claimed;
    if (code_positions && !code_positions->isEmpty()) {
        const QList<text::TokenSpan> ws = text::token_spans(text);
        for (qsizetype k = 0; k < ws.size(); ++k) {
            if (!code_positions->contains(int(k)))
                continue;
            const text::TokenSpan& s = ws[k];
            if (s.start < from || s.end() > to)
                continue;
            if (!codes::is_number(text.mid(s.start, s.length)))
                continue;
            out.append(Span{s.start, s.length, cfg::CODE});
            claimed.append(s);
        }
    }
    // The claimed spans are in order, and so are the positions asked about: one walk along
    // them answers every token of a line of a hundred thousand codes.
    qsizetype next_claim = 0;
    const auto is_claimed = [&](qsizetype pos) {
        while (next_claim < claimed.size() && claimed[next_claim].end() <= pos)
            ++next_claim;
        return next_claim < claimed.size() && pos >= claimed[next_claim].start;
    };

    const bool vary_or_fix = has_whole_word(text, from, to, u"VARY") || has_whole_word(text, from, to, u"FIX");
    bool stopped = false;
    for_each_token(text, from, to, [&](const Token& t) {
        if (is_claimed(t.start))
            return true;
        const QStringView w = text.mid(t.start, t.length);
        if (w == QLatin1String("#")) {
            keyword2_spans(text, from, t.start, out);
            out.append(Span{t.start, to - t.start, HASH_TAIL});
            stopped = true;
            return false;
        }
        // No keyword is a number: a number needs no look-up in the word lists, which on a row
        // of a hundred thousand numbers is most of its colouring.
        if (t.number) {
            out.append(Span{t.start, t.length, NUMBER});
            return true;
        }
        if (line_tail_set().contains(w)) {
            out.append(Span{t.start, to - t.start, KEYWORD1});
            stopped = true;
            return false;
        }
        if (keyword1_set().contains(w)) {
            out.append(Span{t.start, t.length, KEYWORD1});
        } else if (keyword3_set().contains(w)) {
            out.append(Span{t.start, t.length, KEYWORD3});
        } else if (keyword4_set().contains(w)) {
            // "b" is a common letter in text; it is the displacement keyword only on a
            // command line.
            if (w != QLatin1String("b") || vary_or_fix)
                out.append(Span{t.start, t.length, KEYWORD4});
        } else if (!t.number && has_keyword4_prefix(w)) {
            out.append(Span{t.start, t.length, KEYWORD4});
        } else if (w == QLatin1String("/")) {
            if (vary_or_fix)
                out.append(Span{t.start, t.length, OPERATOR});
        } else if (t.number) {
            out.append(Span{t.start, t.length, NUMBER});
        }
        return true;
    });
    if (!stopped)
        keyword2_spans(text, from, to, out);
}

// Spans of a stretch outside any block: the earliest comment marker claims the rest.
void body_spans(QStringView text, qsizetype from, qsizetype to, const QSet<int>* code_positions,
                QList<Span>& out)
{
    if (from >= to)
        return;
    // The earliest marker; at one position the longest. One pass over the stretch, since
    // nearly every line of a control file is searched.
    const QList<cfg::CommentMarker>& markers = cfg::COMMENT_MARKERS();
    const cfg::CommentMarker* claiming = nullptr;
    qsizetype i = -1;
    for (qsizetype p = from; p < to && !claiming; ++p) {
        for (const cfg::CommentMarker& m : markers) {
            if (text[p] != m.marker[0] || p + m.marker.size() > to || text.mid(p, m.marker.size()) != m.marker)
                continue;
            if (!claiming || m.marker.size() > claiming->marker.size())
                claiming = &m;
        }
        if (claiming)
            i = p;
    }
    if (!claiming) {
        token_spans(text, from, to, code_positions, out);
        return;
    }
    qsizetype start = i;
    if (claiming->style == ANNOTATION) {
        const QStringView rest = text.mid(i, to - i);
        for (const QString& phrase : cfg::BACK_FILLED_ANNOTATIONS())
            if (rest.contains(phrase, Qt::CaseInsensitive)) {
                start = from;
                break;
            }
    }
    token_spans(text, from, start, nullptr, out);
    const qsizetype end = std::max(content_end(text, from, to), i + claiming->marker.size());
    out.append(Span{start, end - start, claiming->style});
    nested_spans(text, start, end, claiming->style, out);
}

// The block a line opens: its kind (1-based, 0 for none) and where its opening word starts
// and ends.
struct Opening {
    int kind = 0;
    qsizetype start = -1;
    qsizetype end = -1;
};

// The earliest opening among the block kinds; with an opening that must stand alone on its
// line there is at most one candidate, but the order of the table still decides.
Opening earliest_opening(QStringView text, const QList<BlockMatchers>& blocks)
{
    Opening out;
    const QStringView stripped = text::trimmed(text);
    for (int k = 0; k < blocks.size(); ++k) {
        // Most lines are not opening lines; a plain text test spares them the expression.
        if (!stripped.startsWith(blocks[k].opening_head, Qt::CaseInsensitive))
            continue;
        const QRegularExpressionMatch m = blocks[k].opening_line.match(text);
        if (!m.hasMatch())
            continue;
        if (out.start < 0 || m.capturedStart(1) < out.start)
            out = Opening{k + 1, m.capturedStart(1), m.capturedEnd(1)};
    }
    return out;
}

} // namespace

LineSpans spans_for_line(QStringView text, int state, const QSet<int>& code_positions, bool whole_line)
{
    LineSpans result;
    const qsizetype n = text.size();
    const qsizetype ce = content_end(text, 0, n);

    if (whole_line) {
        if (ce > 0)
            result.spans.append(Span{0, ce, KEYWORD1});
        result.next_state = 0;
        return result;
    }

    const QList<BlockMatchers>& blocks = block_matchers();
    if (state > 0 && state <= blocks.size()) {
        const BlockMatchers& b = blocks[state - 1];
        const QRegularExpressionMatch m = b.closing.match(text);
        if (!m.hasMatch()) {
            result.next_state = state;
            if (text::trimmed(text).isEmpty())
                return result;
            result.spans.append(Span{0, ce, b.style});
            nested_spans(text, 0, ce, b.style, result.spans);
            return result;
        }
        const qsizetype close_end = m.capturedEnd(0);
        result.spans.append(Span{0, close_end, b.style});
        nested_spans(text, 0, close_end, b.style, result.spans);
        body_spans(text, close_end, n, nullptr, result.spans);
        result.next_state = 0;
        return result;
    }

    result.next_state = 0;
    if (ce == 0)
        return result;

    const auto [opened, s, open_end] = earliest_opening(text, blocks);
    if (opened == 0) {
        body_spans(text, 0, n, &code_positions, result.spans);
        return result;
    }
    const BlockMatchers& b = blocks[opened - 1];
    body_spans(text, 0, s, nullptr, result.spans);
    const QRegularExpressionMatch close = b.closing.match(text, open_end);
    if (!close.hasMatch()) {
        const qsizetype end = std::max(ce, open_end);
        result.spans.append(Span{s, end - s, b.style});
        nested_spans(text, s, end, b.style, result.spans);
        result.next_state = opened;
        return result;
    }
    const qsizetype close_end = close.capturedEnd(0);
    result.spans.append(Span{s, close_end - s, b.style});
    nested_spans(text, s, close_end, b.style, result.spans);
    body_spans(text, close_end, n, nullptr, result.spans);
    result.next_state = 0;
    return result;
}

int next_state(QStringView text, int state, bool whole_line)
{
    if (whole_line)
        return 0;
    const QList<BlockMatchers>& blocks = block_matchers();
    if (state > 0 && state <= blocks.size())
        return blocks[state - 1].closing.match(text).hasMatch() ? 0 : state;
    if (content_end(text, 0, text.size()) == 0)
        return 0;
    const Opening opening = earliest_opening(text, blocks);
    if (opening.kind == 0)
        return 0;
    return blocks[opening.kind - 1].closing.match(text, opening.end).hasMatch() ? 0 : opening.kind;
}

void LineInputTable::set(qsizetype line, const LineInputs& inputs)
{
    if (line < 0 || line >= slots_.size())
        return;
    if (slots_[line] != 0) {
        inputs_[slots_[line] - 1] = inputs;
        return;
    }
    if (inputs == LineInputs{})
        return;
    inputs_.append(inputs);
    slots_[line] = quint32(inputs_.size());
}

bool operator==(const LineInputTable& a, const LineInputTable& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(a.value(i) == b.value(i)))
            return false;
    return true;
}

LineInputs line_inputs(QStringView text, int line_index, const codes::CodeMap& map, bool whole_line)
{
    LineInputs in;
    in.whole_line = whole_line;
    if (!map.has_codes(line_index))
        return in;
    qsizetype k = 0;
    text::for_each_token(text, [&](QStringView token, qsizetype) {
        if (map.is_code_position(line_index, int(k))) {
            bool linked = false;
            if (codes::is_number(token))
                if (const std::optional<int> n = codes::parameter_number(token))
                    linked = map.is_shared(*n);
            if (k < 64) {
                in.codes |= quint64(1) << k;
                if (linked)
                    in.linked |= quint64(1) << k;
            } else {
                // Rows this wide are rare; a digest that changes with any position or state.
                in.wide_codes = in.wide_codes * 1000003u + quint64(k) * 2u + (linked ? 1u : 0u) + 1u;
            }
        }
        ++k;
    });
    return in;
}

QSet<int> keyword1_lines(const QStringList& lines)
{
    QSet<int> marked;
    bool run = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringView t = text::trimmed(lines[i]);
        for (const QString& prefix : cfg::KEYWORD1_LINE_PREFIXES())
            if (t.startsWith(prefix)) {
                marked.insert(i);
                break;
            }
        bool opens = t == QLatin1String("Q_coeff");
        if (!opens && t.startsWith(QLatin1Char('!'))) {
            QStringView rest = text::left_stripped(t.mid(1));
            // Leading blanks only: a tab is whitespace for the stripper too, which is what
            // "optional blanks" means in files written by hand.
            static const QString symmetry = QStringLiteral("Symmetry operators");
            if (rest.startsWith(symmetry) &&
                (rest.size() == symmetry.size() || !is_ascii_word_char(rest[symmetry.size()])))
                opens = true;
        }
        if (opens) {
            marked.insert(i);
            run = true;
            continue;
        }
        if (!run)
            continue;
        if (t.startsWith(QLatin1Char('!'))) {
            run = false;
            continue;
        }
        marked.insert(i);
    }
    return marked;
}

QStringList autocomplete_words()
{
    QStringList words;
    const auto add = [&](const QStringList& list) {
        for (const QString& w : list) {
            const bool plain = !w.isEmpty() && std::all_of(w.begin(), w.end(), [](QChar c) {
                return c.isLetterOrNumber() || c == QLatin1Char('_');
            });
            if (plain && !words.contains(w))
                words.append(w);
        }
    };
    add(cfg::KEYWORD1_WORDS());
    add(cfg::KEYWORD4_WORDS());
    add(cfg::KEYWORD4_PREFIXES());
    QStringList closing;
    for (const cfg::BlockKind& b : cfg::BLOCKS())
        closing.append(b.close_word);
    add(closing);
    std::stable_sort(words.begin(), words.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return words;
}

} // namespace edit_orvel::core::highlighting

namespace edit_orvel::core::highlighting {

bool is_whole_keyword(QStringView word)
{
    if (word.isEmpty() || word == QLatin1String("#"))
        return false;
    if (keyword1_set().contains(word) || keyword4_set().contains(word))
        return true;
    for (const cfg::BlockKind& b : cfg::BLOCKS())
        if (word == b.close_word)
            return true;
    return false;
}

} // namespace edit_orvel::core::highlighting
