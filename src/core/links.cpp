// Parameter links and numbering: which codes refine one parameter, what each code names,
// the declared number of refined parameters, and the edits that tie, untie and renumber.
#include "core/links.h"

#include "core/box_limits.h"
#include "core/codes.h"
#include "core/errors.h"
#include "core/operations.h"
#include "core/patterns.h"
#include "core/restraints.h"
#include "core/structure.h"
#include "core/templates.h"
#include "core/text.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <unordered_map>
#include <cmath>
#include <vector>

namespace edit_orvel::core::links {

namespace {

const QRegularExpression& count_line_re()
{
    static const QRegularExpression re = text::line_pattern(QStringLiteral("\\s*(\\d+)\\s*!\\s*Number of refined parameters"));
    return re;
}

const QRegularExpression& phase_word_re()
{
    static const QRegularExpression re(QStringLiteral("\\bPhase\\s*#?\\s*(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& pattern_word_re()
{
    static const QRegularExpression re(QStringLiteral("\\bPattern\\s*#?\\s*(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& atom_name_re()
{
    static const QRegularExpression re(QStringLiteral("\\A[A-Za-z][A-Za-z0-9_+\\-]*\\s"));
    return re;
}

const QRegularExpression& homogeneous_moment_re()
{
    static const QRegularExpression re(QStringLiteral("\\AMagM0-Moment:?\\z"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& modulated_moment_re()
{
    static const QRegularExpression re(QStringLiteral("\\AMcos-Msin-\\d+:?\\z"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& pattern_tail_re()
{
    static const QRegularExpression re(QStringLiteral("\\s*(?:for\\s)?Pattern#?\\s*\\d+.*\\z"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& atom_field_label_re()
{
    static const QRegularExpression re(QStringLiteral("\\(.+\\)\\s*\\z"));
    return re;
}

bool begins_with_bang(QStringView line)
{
    return text::left_stripped(line).startsWith(QLatin1Char('!'));
}

bool all_tokens_numbers(QStringView line)
{
    bool all = true;
    text::for_each_token(line, [&](QStringView tok, qsizetype) { return all = codes::is_number(tok); });
    return all;
}

// Both moment markers begin with "M" and are at least 11 characters long: the patterns are
// tried only on such tokens, which are rare.
bool may_be_moment(QStringView token)
{
    return token.size() >= 11 && (token[0] == QLatin1Char('M') || token[0] == QLatin1Char('m'));
}

bool is_homogeneous_moment(QStringView token)
{
    return may_be_moment(token) && homogeneous_moment_re().match(token).hasMatch();
}

bool is_modulated_moment(QStringView token)
{
    return may_be_moment(token) && modulated_moment_re().match(token).hasMatch();
}

bool is_moment_token(QStringView token)
{
    return is_homogeneous_moment(token) || is_modulated_moment(token);
}

// Whether a line can be the "Number of refined parameters" line: a whole number first and
// "!" right after it. The count line's pattern is tried only on such lines.
bool may_be_count_line(QStringView line)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && line[i].isSpace())
        ++i;
    const qsizetype digits = i;
    while (i < n && line[i].isDigit())
        ++i;
    if (i == digits)
        return false;
    while (i < n && line[i].isSpace())
        ++i;
    return i < n && line[i] == QLatin1Char('!');
}

// What a pattern's "\s" matches: the ASCII blanks, line and page breaks.
bool is_pattern_blank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// A "!" line laid out as a column header: its words are padded over their columns, so at
// least half of its gaps are two or more characters wide; prose has single blanks. A gap
// counts as a pattern "\S(\s+)\S" met left to right would count it: the word after a
// gap is taken with it, so a one-letter word ends the gap before it and begins no other.
bool is_column_header(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == QLatin1Char('!'))
        ++i;
    const QStringView rest = line.mid(i);
    const qsizetype n = rest.size();
    int gaps = 0;
    int wide = 0;
    qsizetype from = 0;
    while (from < n) {
        qsizetype p = from;
        while (p + 1 < n && !(!is_pattern_blank(rest[p]) && is_pattern_blank(rest[p + 1])))
            ++p;
        if (p + 1 >= n)
            break;
        qsizetype q = p + 1;
        while (q < n && is_pattern_blank(rest[q]))
            ++q;
        if (q >= n)
            break; // blanks run to the end: no word after them
        ++gaps;
        if (q - (p + 1) >= 2)
            ++wide;
        from = q + 1;
    }
    return gaps >= 2 && 2 * wide >= gaps;
}

// The header of an atom list ("!Atom Typ X Y Z Biso Occ ..."): its words name the atom
// row's tokens one for one, however they are spaced, so it is a header by what it says.
bool is_atom_header(QStringView line)
{
    qsizetype i = 0;
    const QStringView t = text::left_stripped(line);
    while (i < t.size() && t[i] == QLatin1Char('!'))
        ++i;
    const QStringView word = text::token_at(t.mid(i), 0);
    return word.compare(QLatin1String("Atom"), Qt::CaseInsensitive) == 0;
}

// Columns of an atom row that hold no refinable value: a code found under one of them is
// no parameter (a label, a type, a flag or a count).
bool is_non_parameter_column(QStringView name)
{
    static const char* const names[] = {"Atom", "Typ", "Mag", "Vek", "In", "Fin", "N_t", "N_type", "Ntyp", "Spc"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; });
}

int decimals_of(QStringView code_text)
{
    const qsizetype dot = code_text.indexOf(QLatin1Char('.'));
    return dot < 0 ? 2 : int(code_text.size() - dot - 1);
}

// Whether |multiplier| stays below 10 once written with the code's decimals; at 10 or more
// the codeword would carry the next parameter number.
bool multiplier_fits(QStringView code_text, double multiplier)
{
    const double scale = std::pow(10.0, std::min(decimals_of(code_text), 12));
    return std::isfinite(multiplier) && std::round(std::fabs(multiplier) * scale) < 10.0 * scale;
}

// A nonzero code below 10 in magnitude, which the refinement program numbers itself. A
// code too large to name a parameter is no placeholder: it stays as it was written.
bool is_placeholder(QStringView code)
{
    const double c = text::parse_number(code).value_or(0.0);
    return c != 0.0 && std::fabs(c) < 10.0;
}

// One code position as the scan meets it; `code` views the scanned lines.
struct Slot {
    int line = 0;
    int column = 0;
    QStringView code;
    std::optional<int> number;
};

// Every code position holding a number, in file order (line, then token index), handed to
// `take` as it is found; with `numbered_only`, only those whose code carries a parameter
// number. Nothing is gathered: a file written out again and again holds hundreds of
// thousands of positions.
template <typename Take>
void for_each_slot(const QStringList& lines, const codes::CodeMap& map, bool numbered_only, Take take)
{
    for (int li : map.lines_with_codes()) {
        if (li < 0 || li >= lines.size())
            continue;
        // Ascending token order falls out of walking the tokens; a position past the last
        // token is never visited.
        int c = 0;
        text::for_each_token(lines[li], [&](QStringView tok, qsizetype) {
            const int column = c++;
            if (!map.is_code_position(li, column) || !codes::is_number(tok))
                return;
            // Most codes are fixed (0) or placeholders (below 10), which name no parameter.
            std::optional<int> number;
            if (std::fabs(text::parse_number(tok).value_or(0.0)) >= 10.0)
                number = codes::parameter_number(tok);
            if (number || !numbered_only)
                take(Slot{li, column, tok, number});
        });
    }
}

// The same, gathered.
std::vector<Slot> scan_slots(const QStringList& lines, const codes::CodeMap& map, bool numbered_only = false)
{
    std::vector<Slot> slots;
    for_each_slot(lines, map, numbered_only, [&slots](const Slot& s) { slots.push_back(s); });
    return slots;
}

// Each parameter number any code carries, with how many codes carry it: the code map's own
// count, made by the same reading of the same positions as the slots above.
QMap<int, int> numbers_in_use(const QStringList& lines)
{
    return codes::build_code_map(lines).parameter_numbers();
}

using Spans = std::vector<text::TokenSpan>;

// Where every token of a line stands, into a buffer kept from line to line.
void spans_into(QStringView line, Spans& out)
{
    out.clear();
    text::for_each_token(line, [&](QStringView tok, qsizetype start) { out.push_back({start, tok.size()}); });
}

// What the codes of one line share: where the line sits and how its codes are named.
struct LineFacts {
    int line = -1;
    QString section;
    std::optional<int> phase;
    std::optional<int> pattern;
    QString block;
    Spans spans; // the line's own tokens
    bool codes_row = false;

    // A codes row: the values row above, the row its codes are matched by, and the header.
    QStringView above;
    Spans above_spans;
    QString atom;
    bool moment_axes = false;
    const Spans* reference_spans = nullptr; // above_spans or spans
    // The header line names are matched against (a codes row's chosen header, or the
    // nearest header of an inline code's line); empty without one.
    QStringView header;
    const Spans* header_spans = nullptr;

    // An atom's own codes row under an atom header: its codes are named by the header word
    // that stands, by position, over the values-row token above each code.
    bool by_atom_header = false;
    // An inline code: the row's own name when its first token is not a number.
    QString own_name;

    // Forgets the previous line, keeping the buffers.
    void reset(int li)
    {
        line = li;
        section.clear();
        phase.reset();
        pattern.reset();
        block.clear();
        spans.clear();
        codes_row = false;
        above = QStringView();
        above_spans.clear();
        atom.clear();
        moment_axes = false;
        reference_spans = nullptr;
        header = QStringView();
        header_spans = nullptr;
        by_atom_header = false;
        own_name.clear();
    }
};

// The header word above a data row's token k, by character overlap; the last overlapping
// word that names something wins.
// A header word as a column name: without its "!" characters and a "/code" tail; empty for
// a word that names no column.
QStringView header_word_name(QStringView word)
{
    while (word.startsWith(QLatin1Char('!')))
        word = word.mid(1);
    while (word.endsWith(QLatin1Char('!')))
        word.chop(1);
    const qsizetype slash = word.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const QStringView after = word.mid(slash + 1);
        if (after.compare(QLatin1String("code"), Qt::CaseInsensitive) == 0
            || after.compare(QLatin1String("codes"), Qt::CaseInsensitive) == 0)
            word = word.left(slash);
    }
    static const char* const ignored[] = {"!", "#", "/", "code", "more", "codes"};
    if (std::any_of(std::begin(ignored), std::end(ignored),
                    [&](const char* i) { return word.compare(QLatin1String(i), Qt::CaseInsensitive) == 0; }))
        return {};
    return word;
}

QString column_name(const Spans& row_spans, int k, QStringView header, const Spans* header_spans)
{
    if (k < 0 || k >= int(row_spans.size()) || header.isEmpty() || !header_spans)
        return {};
    const text::TokenSpan tok = row_spans[k];
    QStringView name;
    for (const text::TokenSpan& w : *header_spans) {
        if (w.start >= tok.end() || w.end() <= tok.start)
            continue;
        const QStringView word = header_word_name(header.mid(w.start, w.length));
        if (!word.isEmpty())
            name = word;
    }
    return name.toString();
}

// What every member needs to know about the file around it, computed once per call and,
// for what a whole line shares, once per line.
class Surroundings {
public:
    Surroundings(const QStringList& lines, const codes::CodeMap& map) : lines_(lines), map_(map)
    {
        const int n = int(lines.size());
        title_of_.assign(n, -1);
        const QList<structure::Section> sections = structure::find_sections(lines);
        QList<structure::Section> phases;
        for (const structure::Section& s : sections) {
            if (s.kind == QLatin1String("phase"))
                phases.append(s);
            const int t = add_title(s.title);
            for (int i = std::max(0, s.header_line); i <= s.last_line && i < n; ++i)
                title_of_[i] = t;
        }
        for (const structure::ProfileSection& p : structure::find_profile_sections(lines, phases)) {
            const int t = add_title(QStringLiteral("Phase %1, %2").arg(p.phase).arg(p.title));
            for (int i = std::max(0, p.header_line); i <= p.last_line && i < n; ++i)
                title_of_[i] = t;
        }
        prev_bang_.resize(n);
        int last = -1;
        for (int i = 0; i < n; ++i) {
            prev_bang_[i] = last;
            if (begins_with_bang(lines[i]))
                last = i;
        }
        header_test_.assign(n, -1);
        pattern_test_.assign(n, -1);
        skippable_.assign(n, -1);
    }

    // Whether a code position stands for a refinable value: on an atom's own codes row, one
    // under a column such as In, Fin, N_t or Spc does not.
    bool is_parameter(const Slot& slot)
    {
        const LineFacts& f = facts(slot.line);
        return !(f.codes_row && f.by_atom_header && is_non_parameter_column(atom_header_name(f, slot.column)));
    }

    LinkedParameter member(const Slot& slot)
    {
        const LineFacts& f = facts(slot.line);
        LinkedParameter m;
        m.line = slot.line;
        m.column = slot.column;
        m.code_text = slot.code.toString();
        m.section = f.section;
        m.phase = f.phase;
        m.pattern = f.pattern;
        m.block = f.block;
        if (f.codes_row) {
            m.value_text = value_above(f, slot.column);
            m.label = codes_row_label(f, slot.column);
        } else {
            m.value_text = inline_value(f, slot.column);
            m.label = f.own_name.isEmpty()
                ? column_name(f.spans, slot.column > 0 ? slot.column - 1 : 0, f.header, f.header_spans)
                : f.own_name;
        }
        return m;
    }

private:
    // A section title and the phase and pattern it names, read once per section.
    struct Title {
        QString text;
        std::optional<int> phase;
        std::optional<int> pattern;
    };

    int add_title(const QString& text)
    {
        Title t{text, std::nullopt, std::nullopt};
        if (const auto pm = phase_word_re().match(text); pm.hasMatch())
            t.phase = text::parse_int(pm.capturedView(1));
        if (const auto pm = pattern_word_re().match(text); pm.hasMatch())
            t.pattern = text::parse_int(pm.capturedView(1));
        else if (const auto p = patterns::pattern_of(text))
            t.pattern = *p;
        titles_.push_back(std::move(t));
        return int(titles_.size()) - 1;
    }

    const LineFacts& facts(int li)
    {
        if (facts_.line == li)
            return facts_;
        LineFacts& f = facts_;
        f.reset(li);
        spans_into(lines_[li], f.spans);
        place(f);
        f.codes_row = !f.spans.empty() && map_.position_count(li) == int(f.spans.size());
        if (f.codes_row)
            name_codes_row(f);
        else
            name_inline(f);
        return facts_;
    }

    // The pattern a "!" line names, read once per line.
    std::optional<int> pattern_named_by(int li)
    {
        if (pattern_test_[li] == -1) {
            const QString& line = lines_[li];
            const std::optional<int> p = begins_with_bang(line) ? patterns::pattern_of(line) : std::nullopt;
            pattern_test_[li] = p ? 1 : 0;
            if (p)
                named_pattern_.insert(li, *p);
        }
        if (pattern_test_[li] == 0)
            return std::nullopt;
        return named_pattern_.value(li);
    }

    void place(LineFacts& f)
    {
        if (const int t = title_of_[f.line]; t >= 0) {
            f.section = titles_[t].text;
            f.phase = titles_[t].phase;
            f.pattern = titles_[t].pattern;
        }
        // Per-pattern lines outside every section (the zero shift and its kin) are told
        // apart by the "!" header above them that names their pattern.
        for (int k = 1; k <= 3 && f.line - k >= 0; ++k) {
            const QString& above = lines_[f.line - k];
            if (!f.pattern)
                if (const auto p = pattern_named_by(f.line - k))
                    f.pattern = *p;
            if (f.block.isEmpty()) {
                const QStringView t = text::trimmed(above);
                if (t.startsWith(QLatin1Char('!'))) {
                    qsizetype i = 0;
                    while (i < t.size() && (t[i] == QLatin1Char('!') || t[i].isSpace()))
                        ++i;
                    if (i < t.size())
                        f.block = t.mid(i).toString();
                }
            }
        }
    }

    std::optional<QString> inline_value(const LineFacts& f, int column) const
    {
        if (column <= 0 || column - 1 >= int(f.spans.size()))
            return std::nullopt;
        const text::TokenSpan s = f.spans[column - 1];
        const QStringView tok = QStringView(lines_[f.line]).mid(s.start, s.length);
        if (!codes::is_number(tok))
            return std::nullopt;
        return tok.toString();
    }

    bool header_at(int li)
    {
        if (header_test_[li] < 0)
            header_test_[li] = is_column_header(lines_[li]) || is_atom_header(lines_[li]) ? 1 : 0;
        return header_test_[li] == 1;
    }

    // The "!" column headers above a line, earliest first: the nearest "!" line must be a
    // header, and the headers stacked directly above it join.
    QList<int> header_stack(int li)
    {
        QList<int> stack;
        const int first = prev_bang_[li];
        if (first < 0 || !header_at(first))
            return stack;
        stack.append(first);
        for (int k = first - 1; k >= 0 && begins_with_bang(lines_[k]) && header_at(k); --k)
            stack.prepend(k);
        return stack;
    }

    // A header's tokens, found once per header line: every code line below it reads them.
    void use_header(LineFacts& f, int header_line)
    {
        f.header = lines_[header_line];
        auto [it, added] = header_spans_.try_emplace(header_line);
        if (added)
            spans_into(f.header, it->second);
        f.header_spans = &it->second;
    }

    void name_inline(LineFacts& f)
    {
        const QStringView first = text::token_at(lines_[f.line], 0);
        if (!first.isEmpty() && !codes::is_number(first)) {
            f.own_name = first.toString();
            return;
        }
        const QList<int> stack = header_stack(f.line);
        if (!stack.isEmpty())
            use_header(f, stack.last());
    }

    // Whether the walk up to an atom's name passes over a line: a row of numbers (or an
    // empty one) or a magnetic moment row.
    bool skippable(int li)
    {
        if (skippable_[li] < 0) {
            const QStringView l = lines_[li];
            skippable_[li] = all_tokens_numbers(l) || is_moment_token(text::token_at(l, 0)) ? 1 : 0;
        }
        return skippable_[li] == 1;
    }

    QString atom_name(int codes_line)
    {
        int k = codes_line - 1;
        while (k >= 0 && skippable(k))
            --k;
        if (k < 0)
            return {};
        const QStringView s = text::left_stripped(lines_[k]);
        if (atom_name_re().match(s).hasMatch())
            return text::token_at(s, 0).toString();
        // A label is the atom's own text, whatever its first character ("01", "1Fe"): an
        // atom's row is told by its type, the word after the label.
        if (is_atom_row(s))
            return text::token_at(s, 0).toString();
        return {};
    }

    // An atom's own values row: a label and a type word first, which no row of numbers and
    // no comment has.
    static bool is_atom_row(QStringView stripped)
    {
        if (stripped.isEmpty() || stripped.startsWith(QLatin1Char('!')))
            return false;
        const QStringView second = text::token_at(stripped, 1);
        return !codes::is_number(text::token_at(stripped, 0)) || (!second.isEmpty() && !codes::is_number(second));
    }

    void name_codes_row(LineFacts& f)
    {
        f.atom = atom_name(f.line);
        if (f.line == 0)
            return; // no values row, no column names
        f.above = lines_[f.line - 1];
        spans_into(f.above, f.above_spans);
        // A values row of plain numbers lines up with the codes below it; a row that starts
        // with an atom's name and type does not, and a code printed narrower than its value
        // can miss a one-letter header word, so the wider row is the better reference.
        bool values_reference = f.above_spans.size() >= f.spans.size();
        for (size_t k = 0; values_reference && k < f.spans.size(); ++k)
            values_reference = codes::is_number(f.above.mid(f.above_spans[k].start, f.above_spans[k].length));
        f.reference_spans = values_reference ? &f.above_spans : &f.spans;

        const QStringView first = f.above_spans.empty()
            ? QStringView()
            : f.above.mid(f.above_spans[0].start, f.above_spans[0].length);
        if (is_homogeneous_moment(first)) {
            f.moment_axes = true;
            return;
        }
        const QList<int> stack = header_stack(f.line);
        if (is_modulated_moment(first)) {
            if (stack.size() >= 2)
                use_header(f, stack[1]);
            return;
        }
        if (stack.isEmpty())
            return;
        // An atom's first row pair belongs to the main header, later pairs to the nearest one.
        const bool own_row = is_atom_row(text::left_stripped(f.above));
        use_header(f, own_row ? stack.first() : stack.last());
        f.by_atom_header = own_row && is_atom_header(f.header);
    }

    // The name of an atom's own code under an atom header. The codes of an atom's first
    // row pair stand in the order of its refinable columns (X, Y, Z, Biso, Occ, and the
    // moment's after them), the label, type and magnetic flags having none: code k takes the
    // k-th header word from the first refinable one, however the header is spaced and
    // wherever the code is printed; a code past them falls under a flag column (In, Fin, ...).
    static QString atom_header_name(const LineFacts& f, int column)
    {
        if (!f.header_spans)
            return {};
        QList<QStringView> words;
        for (const text::TokenSpan& w : *f.header_spans) {
            const QStringView word = f.header.mid(w.start, w.length);
            // A lone "!" (as in "! Atom Typ ...") is no word of the header.
            if (!std::all_of(word.begin(), word.end(), [](QChar c) { return c == QLatin1Char('!'); }))
                words.append(header_word_name(word));
        }
        qsizetype first = 0;
        while (first < words.size() && is_non_parameter_column(words[first]))
            ++first;
        const qsizetype k = first + column;
        return k < words.size() ? words[k].toString() : QString();
    }

    // Values rows often begin with an atom's name and type, so the value above a code is
    // found by character position, not by token index.
    static std::optional<QString> value_above(const LineFacts& f, int column)
    {
        if (f.above.isNull() || column >= int(f.spans.size()))
            return std::nullopt;
        const text::TokenSpan code = f.spans[column];
        for (const text::TokenSpan& s : f.above_spans) {
            if (s.start < code.end() && s.end() > code.start) {
                const QStringView tok = f.above.mid(s.start, s.length);
                if (codes::is_number(tok))
                    return tok.toString();
            }
        }
        return std::nullopt;
    }

    static QString codes_row_label(const LineFacts& f, int column)
    {
        QString name;
        if (f.moment_axes) {
            static const QStringList axes{QStringLiteral("Mx"), QStringLiteral("My"), QStringLiteral("Mz")};
            name = column < axes.size() ? axes[column] : QString();
        } else if (f.by_atom_header) {
            name = atom_header_name(f, column);
        } else {
            name = f.reference_spans ? column_name(*f.reference_spans, column, f.header, f.header_spans) : QString();
        }
        if (!name.isEmpty() && !f.atom.isEmpty())
            return name + QStringLiteral(" (") + f.atom + QLatin1Char(')');
        return name.isEmpty() ? f.atom : name;
    }

    const QStringList& lines_;
    const codes::CodeMap& map_;
    std::vector<Title> titles_;
    std::vector<int> title_of_; // per line, an index into titles_, or -1 outside every section
    std::vector<int> prev_bang_;
    std::vector<signed char> header_test_;
    std::vector<signed char> pattern_test_;
    QHash<int, int> named_pattern_;
    std::vector<signed char> skippable_;
    std::unordered_map<int, Spans> header_spans_;
    LineFacts facts_;
};

int numbered_group_count(const QStringList& lines)
{
    return int(numbers_in_use(lines).size());
}

// Numbers that a box limit or a restraint term names: the only places the file refers to
// a parameter by number, so a number handed out anew must not be one of them.
QSet<int> constraint_numbers(const QStringList& lines)
{
    QSet<int> numbers;
    for (const box_limits::BoxLimit& l : box_limits::read(lines))
        numbers.insert(l.number);
    for (const restraints::Restraint& r : restraints::read(lines))
        for (const restraints::Term& t : r.terms)
            numbers.insert(t.parameter);
    return numbers;
}

// The next number for a code that gets a number of its own: above every code's number and
// past any number a constraint names while no code carries it.
int fresh_number(const QStringList& lines, const QSet<int>& reserved)
{
    qint64 n = next_parameter_number(lines);
    while (n <= codes::LARGEST_PARAMETER && reserved.contains(int(n)))
        ++n;
    return codes::checked_parameter(n);
}

void check_member(const QStringList& lines, const LinkedParameter& member)
{
    // A member carries a position; when the text moved since it was read, the token at
    // that position is some other value and must not be overwritten.
    if (member.line < 0 || member.line >= lines.size() || member.column < 0
        || text::token_at(lines[member.line], member.column) != member.code_text)
        throw InvalidRequestError(
            QStringLiteral("the code %1 is no longer at line %2; read the parameters again before changing them")
                .arg(member.code_text)
                .arg(member.line + 1));
}

QString new_codeword(const LinkedParameter& member, int number, double multiplier)
{
    if (number < 1)
        throw InvalidRequestError(QStringLiteral("parameter numbers start at 1 (got %1)").arg(number));
    if (!multiplier_fits(member.code_text, multiplier))
        throw InvalidRequestError(
            QStringLiteral("a multiplier of %1 would make the code at line %2 name another parameter; "
                           "multipliers must stay below 10")
                .arg(QString::number(multiplier, 'g', 6))
                .arg(member.line + 1));
    return codes::format_codeword(member.code_text, number, multiplier);
}

// Writes a checked member's new code into `lines` itself (the callers work on a copy).
void write_code(QStringList& lines, const LinkedParameter& member, int number, double multiplier)
{
    lines[member.line] = operations::replace_token_in_place(lines[member.line], member.column,
                                                            new_codeword(member, number, multiplier));
}

QString member_name(const LinkedParameter& m)
{
    return m.label.isEmpty() ? QStringLiteral("line %1").arg(m.line + 1) : m.label;
}

QString positional_name(const LinkedParameter& m)
{
    QString t = m.section.isEmpty() ? m.block : m.section;
    if (const auto pm = pattern_tail_re().match(t); pm.hasMatch())
        t.truncate(pm.capturedStart());
    if (const qsizetype paren = t.indexOf(QLatin1Char('(')); paren >= 0)
        t.truncate(paren);
    t = t.trimmed();
    while (!t.isEmpty() && (t.endsWith(QLatin1Char('/')) || t.endsWith(QLatin1Char(',')) || t.back().isSpace()))
        t.chop(1);
    t.replace(QStringLiteral("coefficients/codes"), QStringLiteral("coefficients"));
    if (t.isEmpty())
        return {};
    return QStringLiteral("%1 #%2").arg(t).arg(m.column + 1);
}

QString parameter_description(const LinkedParameter& m)
{
    QStringList origin;
    if (m.phase)
        origin.append(QStringLiteral("phase %1").arg(*m.phase));
    if (m.pattern)
        origin.append(QStringLiteral("pattern %1").arg(*m.pattern));
    const QString where = origin.join(QStringLiteral(", "));
    const QString name = m.label.isEmpty() ? positional_name(m) : m.label;
    if (!name.isEmpty() && !where.isEmpty())
        return QStringLiteral("%1  (%2)").arg(name, where);
    if (!name.isEmpty())
        return name;
    if (!where.isEmpty())
        return where;
    return m.section;
}

} // namespace

std::optional<double> LinkedParameter::multiplier() const
{
    return codes::multiplier(code_text);
}

QString LinkedParameter::describe() const
{
    QStringList parts;
    if (!section.isEmpty())
        parts.append(section);
    if (!label.isEmpty())
        parts.append(label);
    const QString where = parts.isEmpty() ? QStringLiteral("line %1").arg(line + 1) : parts.join(QStringLiteral(" / "));
    QString suffix;
    if (const auto m = multiplier(); m && *m != 1.0)
        suffix = QStringLiteral("  x") + QString::number(*m, 'g', 6);
    if (value_text)
        return QStringLiteral("%1: %2 (code %3)%4").arg(where, *value_text, code_text, suffix);
    return QStringLiteral("%1: code %2%3").arg(where, code_text, suffix);
}

QString describe_group(std::optional<int> number, int size, QStringView first_code)
{
    if (!number) {
        const bool fixed = size == 0 || text::parse_number(first_code).value_or(0.0) == 0.0;
        return fixed ? QStringLiteral("Fixed") : QStringLiteral("Refined (not yet numbered)");
    }
    if (size > 1)
        return QStringLiteral("Parameter %1 - %2 tied together").arg(*number).arg(size);
    return QStringLiteral("Parameter %1").arg(*number);
}

QString LinkGroup::describe() const
{
    return describe_group(number, size(), members.isEmpty() ? QStringView() : QStringView(members.first().code_text));
}

QList<LinkGroup> find_link_groups(const QStringList& lines, const FindOptions& options)
{
    return find_link_groups(lines, codes::build_code_map(lines), options);
}

void read_link_groups(const QStringList& lines, const codes::CodeMap& map, const FindOptions& options,
                      const std::function<void(std::optional<int> number, int members)>& group,
                      const std::function<void(int group, LinkedParameter&& member)>& member)
{
    const bool with_unnumbered = options.include_fixed && !options.linked_only;
    // The code map counted each number's codes: a group of one is left out of a linked-only
    // reading before anything is read about its member.
    const auto wanted = [&](int number) { return !options.linked_only || map.is_shared(number); };

    // Groups in ascending number, each sized by the map's count; then one group per code
    // without a number, in file order.
    const QMap<int, int> counts = map.parameter_numbers();
    QHash<int, int> group_of;
    int groups = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (!wanted(it.key()))
            continue;
        group_of.insert(it.key(), groups++);
        group(it.key(), it.value());
    }
    Surroundings around(lines, map);
    for_each_slot(lines, map, !with_unnumbered, [&](const Slot& s) {
        if (!s.number) {
            // A fixed code or a placeholder under a column that holds no parameter is no
            // position anyone can refine.
            if (!around.is_parameter(s))
                return;
            group(std::nullopt, 1);
            member(groups++, around.member(s));
            return;
        }
        const auto g = group_of.constFind(*s.number);
        if (g != group_of.cend())
            member(*g, around.member(s));
    });
}

QList<LinkGroup> find_link_groups(const QStringList& lines, const codes::CodeMap& map, const FindOptions& options)
{
    QList<LinkGroup> out;
    read_link_groups(
        lines, map, options,
        [&out](std::optional<int> number, int members) {
            out.append(LinkGroup{number, {}});
            out.back().members.reserve(members);
        },
        [&out](int group, LinkedParameter&& member) { out[group].members.append(std::move(member)); });
    return out;
}

QList<LinkGroup> list_refinable_slots(const QStringList& lines)
{
    return find_link_groups(lines, FindOptions{false, true});
}

std::optional<QString> non_refinable_reason(const QStringList& lines, const LinkedParameter& member)
{
    if (member.phase) {
        const QList<int> jbt = templates::phase_jbt_values(lines);
        if (*member.phase >= 1 && *member.phase <= jbt.size()) {
            const int j = jbt[*member.phase - 1];
            if ((j == 2 || j == 3) && atom_field_label_re().match(member.label).hasMatch())
                return QStringLiteral("Profile matching (Jbt=%1): atom positions are not refined").arg(j);
            if (j == 2 && member.label.trimmed() == QLatin1String("Scale"))
                return QStringLiteral("Profile matching (Jbt=2): scale factor is held constant");
        }
    }
    if (member.pattern
        && (member.label == QLatin1String("Xt") || member.label == QLatin1String("Yt")
            || member.label == QLatin1String("Z0"))) {
        for (const patterns::Pattern& p : patterns::find_patterns(lines))
            if (p.number == *member.pattern && p.instrument_type == QLatin1String("TOF"))
                return QStringLiteral("T.O.F.: %1 is never used").arg(member.label);
    }
    return std::nullopt;
}

namespace {

// How many of the numbers no code carries the numbering message names before it only
// says how many more there are: enough for every gap a file ordinarily has.
constexpr int MISSING_NAMED = 50;

// The numbers from 1 to the largest in use that no code carries, ascending, joined by
// ", "; past the first few, how many more. One code of 100000001.00 leaves ten million
// gaps, and a sentence naming each would hold the window for half a minute: the work
// here follows the numbers in use and the few named, never the size of the largest.
QString missing_numbers(const QMap<int, int>& numbers)
{
    const qint64 missing = qint64(numbers.lastKey()) - qint64(numbers.size());
    if (missing <= 0)
        return {};
    QStringList named;
    int previous = 0;
    for (auto it = numbers.keyBegin(); it != numbers.keyEnd() && named.size() < MISSING_NAMED; ++it) {
        for (qint64 n = qint64(previous) + 1; n < *it && named.size() < MISSING_NAMED; ++n)
            named.append(QString::number(n));
        previous = *it;
    }
    QString text = named.join(QStringLiteral(", "));
    if (missing > named.size())
        text += QStringLiteral(" and %1 more").arg(missing - named.size());
    return text;
}

} // namespace

QStringList check_numbering(const QStringList& lines)
{
    return check_numbering(lines, codes::build_code_map(lines));
}

QStringList check_numbering(const QStringList& lines, const codes::CodeMap& map)
{
    const QMap<int, int> numbers = map.parameter_numbers();
    QStringList problems;
    if (numbers.isEmpty())
        return problems;
    if (const QString missing = missing_numbers(numbers); !missing.isEmpty())
        problems.append(QStringLiteral("Parameter numbers are not consecutive - %1 missing. Tessorak may refine "
                                       "something other than intended.")
                            .arg(missing));
    const auto declared = declared_parameter_count(lines);
    if (declared && *declared != numbers.size())
        problems.append(QStringLiteral("The file declares %1 refined parameters but %2 distinct numbers are used.")
                            .arg(*declared)
                            .arg(numbers.size()));
    return problems;
}

std::optional<int> declared_count_line(const QStringList& lines)
{
    for (int i = 0; i < lines.size(); ++i)
        if (may_be_count_line(lines[i]) && count_line_re().match(lines[i]).hasMatch())
            return i;
    return std::nullopt;
}

std::optional<int> declared_parameter_count(const QStringList& lines)
{
    const auto li = declared_count_line(lines);
    if (!li)
        return std::nullopt;
    return text::parse_int(count_line_re().match(lines[*li]).capturedView(1));
}

QStringList set_declared_parameter_count(const QStringList& lines, int count)
{
    const auto li = declared_count_line(lines);
    if (!li)
        return lines;
    QStringList out = lines;
    out[*li] = operations::replace_token_in_place(out[*li], 0, QString::number(count));
    return out;
}

std::optional<CountMismatch> count_mismatch(const QStringList& lines)
{
    const auto declared = declared_parameter_count(lines);
    if (!declared)
        return std::nullopt;
    return count_mismatch(lines, codes::build_code_map(lines));
}

std::optional<CountMismatch> count_mismatch(const QStringList& lines, const codes::CodeMap& map)
{
    const auto declared = declared_parameter_count(lines);
    if (!declared)
        return std::nullopt;
    const int actual = int(map.parameter_numbers().size());
    if (actual == *declared)
        return std::nullopt;
    return CountMismatch{*declared, actual};
}

qint64 next_parameter_number(const QStringList& lines)
{
    const QMap<int, int> numbers = numbers_in_use(lines);
    // Parameter numbers are never below 1 (a code names one only from 10 up); one above the
    // largest is counted in 64 bits, so that a code naming the largest int does not wrap.
    return numbers.isEmpty() ? 1 : qint64(numbers.lastKey()) + 1;
}

QStringList set_codeword(const QStringList& lines, const LinkedParameter& member, int number, double multiplier)
{
    check_member(lines, member);
    QStringList out = lines;
    write_code(out, member, number, multiplier);
    return out;
}

QStringList unlink_member(const QStringList& lines, const LinkedParameter& member)
{
    check_member(lines, member);
    QStringList out = lines;
    write_code(out, member, fresh_number(lines, constraint_numbers(lines)), 1.0);
    return set_declared_parameter_count(out, numbered_group_count(out));
}

QStringList save_group(const QStringList& lines, int number, const QList<GroupMember>& members,
                       const QList<LinkedParameter>& previous_members)
{
    // Check every position against the text first, so that a refusal changes nothing.
    for (const GroupMember& gm : members) {
        check_member(lines, gm.member);
        new_codeword(gm.member, number, gm.multiplier);
    }
    for (const LinkedParameter& p : previous_members)
        check_member(lines, p);

    auto kept = [&](const LinkedParameter& p) {
        return std::any_of(members.begin(), members.end(), [&](const GroupMember& gm) {
            return gm.member.line == p.line && gm.member.column == p.column;
        });
    };
    const QSet<int> reserved = constraint_numbers(lines);
    QStringList out = lines;
    for (const LinkedParameter& p : previous_members)
        if (!kept(p))
            write_code(out, p, fresh_number(out, reserved), 1.0);
    for (const GroupMember& gm : members)
        write_code(out, gm.member, number, gm.multiplier);
    return set_declared_parameter_count(out, numbered_group_count(out));
}

QStringList validate_group(const QList<GroupMember>& members)
{
    QStringList zero;
    QStringList too_large;
    for (const GroupMember& gm : members) {
        if (gm.multiplier == 0.0)
            zero.append(member_name(gm.member));
        else if (!multiplier_fits(gm.member.code_text, gm.multiplier))
            too_large.append(member_name(gm.member));
    }
    QStringList problems;
    if (!zero.isEmpty())
        problems.append(QStringLiteral("A multiplier of 0 would refine nothing for %1 - use Remove instead, or give "
                                       "it a real multiplier.")
                            .arg(zero.join(QStringLiteral(", "))));
    if (!too_large.isEmpty())
        problems.append(QStringLiteral("A multiplier of 10 or more would make %1 a different parameter - keep "
                                       "multipliers below 10.")
                            .arg(too_large.join(QStringLiteral(", "))));
    return problems;
}

QStringList renumber_parameters(const QStringList& lines)
{
    const std::vector<Slot> slots = scan_slots(lines, codes::build_code_map(lines));
    QSet<int> used;
    for (const Slot& s : slots)
        if (s.number)
            used.insert(*s.number);
    QList<int> old_numbers(used.begin(), used.end());
    std::sort(old_numbers.begin(), old_numbers.end());

    // A number that a limit or restraint names while no code carries it keeps pointing at
    // nothing; handing it to a renumbered group would silently constrain that group.
    QSet<int> orphans = constraint_numbers(lines);
    orphans.subtract(used);
    int candidate = 0;
    auto next_number = [&]() {
        do
            ++candidate;
        while (orphans.contains(candidate));
        return candidate;
    };

    QMap<int, int> changed;
    QHash<int, int> new_number;
    for (int old : old_numbers) {
        const int n = next_number();
        new_number.insert(old, n);
        if (n != old)
            changed.insert(old, n);
    }

    QStringList out = lines;
    int placeholders = 0;
    for (const Slot& s : slots) {
        LinkedParameter m;
        m.line = s.line;
        m.column = s.column;
        m.code_text = s.code.toString();
        if (s.number) {
            if (changed.contains(*s.number))
                write_code(out, m, changed.value(*s.number), codes::multiplier(s.code).value_or(1.0));
        } else if (is_placeholder(s.code)) {
            write_code(out, m, next_number(), 1.0);
            ++placeholders;
        }
    }
    if (changed.isEmpty() && placeholders == 0)
        return lines;
    out = restraints::renumber(out, changed);
    out = box_limits::renumber(out, changed);
    // Every old number became one new number and every placeholder a number of its own;
    // no code position changed, so this is the count a fresh read would give.
    return set_declared_parameter_count(out, int(old_numbers.size()) + placeholders);
}

QMap<int, int> available_parameters(const QStringList& lines)
{
    return numbers_in_use(lines);
}

QList<QPair<int, QString>> describe_parameters(const QStringList& lines)
{
    // One group per number in use, in ascending order, each with at least one member.
    QList<QPair<int, QString>> out;
    for (const LinkGroup& g : find_link_groups(lines))
        if (g.number && !g.members.isEmpty())
            out.append({*g.number, parameter_description(g.members.first())});
    return out;
}

} // namespace edit_orvel::core::links
