// The sections and the code map of a file against straightforward reference readings: every
// fixture file, generated files, and generated files mangled with the lines that the fast
// paths of the two readers take apart (indents, letter case, headers, wide rows, other
// whitespace), so that both give exactly what the plain readings below give.
#include <gtest/gtest.h>

#include "qt_printers.h"

#include "core/codes.h"
#include "core/structure.h"
#include "core/text.h"
#include "qcf_generator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace test_analysis_reference {

namespace {

namespace st = edit_orvel::core::structure;
namespace codes = edit_orvel::core::codes;
namespace text = edit_orvel::core::text;

// ---- Reference sections: every rule's pattern tried on every left-stripped line. ----------

QString ref_phase_digits(QStringView stripped)
{
    // The result is empty both for a line that does not match and for a match without digits, so
    // callers treat the two alike.
    const QRegularExpressionMatch m = st::PHASE_NAME_RE.match(stripped);
    return m.hasMatch() ? m.captured(1) : QString();
}

int ref_start_rule(QStringView stripped)
{
    // The first matching rule in list order wins. Its index is returned, not the rule itself,
    // because reference_sections treats rule 0 apart; -1 means that no rule starts here.
    const QList<st::SectionRule>& rules = st::SECTION_RULES();
    for (int r = 0; r < rules.size(); ++r)
        if (rules[r].start.match(stripped).hasMatch())
            return r;
    return -1;
}

QString ref_title(const QStringList& lines, const QString& kind, int header, int last, int ordinal)
{
    if (kind == QLatin1String("phase")) {
        // A phase takes its number from the header, or its ordinal when the header has none. Its
        // name is the first word of the first line below that is neither blank nor a comment: a
        // header numbered 1 above "Ceria oxide" gives "Phase 1 - Ceria".
        QString number = ref_phase_digits(text::left_stripped(lines[header]));
        if (number.isEmpty())
            number = QString::number(ordinal);
        // The search stops at the section's last line, so an empty phase does not borrow the name
        // of the next one.
        for (int i = header + 1; i <= last; ++i) {
            const QStringView t = text::trimmed(lines[i]);
            if (!t.isEmpty() && t[0] != QLatin1Char('!'))
                return QStringLiteral("Phase %1 - %2").arg(number, text::tokens(t).first());
        }
        return QStringLiteral("Phase %1").arg(number);
    }
    QStringView t = text::trimmed(lines[header]);
    // All leading marks go, then the blanks behind them, so "!!  Zero" gives "Zero"; a header with
    // nothing else falls back to the name of its kind.
    while (!t.isEmpty() && t[0] == QLatin1Char('!'))
        t = t.mid(1);
    t = text::trimmed(t);
    return t.isEmpty() ? kind : t.toString();
}

QList<st::Section> reference_sections(const QStringList& lines)
{
    const QList<st::SectionRule>& rules = st::SECTION_RULES();
    const int n = int(lines.size());
    std::vector<bool> banner(static_cast<size_t>(n)), unnamed(static_cast<size_t>(n));
    // The mark must stand in the first column: an indented row of dashes is no banner, while
    // whitespace at its end does not matter.
    for (int i = 0; i < n; ++i)
        banner[size_t(i)] = lines[i].startsWith(QLatin1Char('!')) && st::BANNER_RE.match(text::right_stripped(lines[i])).hasMatch();
    for (int i = 1; i < n; ++i)
        unnamed[size_t(i)] = banner[size_t(i)] && banner[size_t(i) - 1] && (i + 1 == n || !banner[size_t(i) + 1])
            && !(i + 1 < n && ref_start_rule(text::left_stripped(lines[i + 1])) == 0);

    QList<st::Section> out;
    // The rule index of the section in progress, or -1; its first line; the last of the header
    // lines joined to it; and the number of phases closed so far.
    int open = -1, header = -1, last_header = -1, phases = 0;
    // Ends the open section at the given line, inclusive. The title is made before the phase count
    // goes up, so the first phase gets ordinal 1. Callers must have a section open, since the rule
    // is looked up by its index.
    const auto close = [&](int last) {
        const QString& kind = rules[open].kind;
        out.append(st::Section{kind, header, header + 1, last, ref_title(lines, kind, header, last, phases + 1)});
        if (kind == QLatin1String("phase"))
            ++phases;
        open = -1;
    };
    for (int i = 0; i < n; ++i) {
        const QStringView s = text::left_stripped(lines[i]);
        int rule = ref_start_rule(s);
        // A banner pair counts only where no rule matches the line itself.
        if (rule < 0 && unnamed[size_t(i)])
            rule = 0;
        if (rule >= 0) {
            if (rule == 0 && open == 0 && i == last_header + 1) {
                const QString digits = ref_phase_digits(s);
                if (!digits.isEmpty() && digits == ref_phase_digits(text::left_stripped(lines[header]))) {
                    last_header = i;
                    continue;
                }
            }
            // The old section must be closed before open and header are overwritten, because close
            // reads both.
            if (open >= 0)
                close(i - 1);
            open = rule;
            header = i;
            last_header = i;
            continue;
        }
        // The line that ends a section stays outside it. Lines that start a section never get
        // here, so a start takes precedence over an end.
        if (open >= 0 && rules[open].end.match(s).hasMatch())
            close(i - 1);
    }
    if (open >= 0)
        close(n - 1);
    return out;
}

// ---- Reference code map: the layers one after the other, with sets and maps. ---------------

struct RefMap {
    // Token indexes by line, counted from zero, and how often each parameter number occurs at
    // those places. A line is entered only together with an index, so the keys are exactly the
    // lines with codes.
    std::map<int, std::set<int>> positions;
    std::map<int, int> counts;
};

// A header is tested only when the two characters after "!" and its blanks, lower-cased
// (ASCII letters only; any other letter is lowered the Unicode way and, past ASCII, rules
// the header out), are those the header begins with.
QString ref_key(QStringView stripped)
{
    // Position 0 is taken to be the "!", which callers make sure of; "!  2Theta" gives the key
    // "2t".
    qsizetype i = 1;
    while (i < stripped.size() && stripped[i].isSpace())
        ++i;
    // With fewer than two characters left the key is empty and equals none of the header keys.
    if (i + 1 >= stripped.size())
        return {};
    // The Kelvin sign lowers to a plain "k" and passes, whereas the long s stays past ASCII and
    // gives no key, even if a pattern that ignores case would accept it.
    const QChar a = stripped[i].toLower(), b = stripped[i + 1].toLower();
    return a.unicode() > 127 || b.unicode() > 127 ? QString() : QString(a) + b;
}

bool ref_header(QStringView stripped, const char* key, const QString& pattern)
{
    return ref_key(stripped) == QLatin1String(key) && text::line_pattern(pattern).match(stripped).hasMatch();
}

// Works in passes that depend on their order: blocks to ignore, then tables with their own layout,
// then ordinary rows of numbers, and last the counts. Each pass marks the lines that later ones
// must leave alone.
RefMap reference_code_map(const QStringList& lines)
{
    const int n = int(lines.size());
    const auto stripped = [&](int i) { return text::left_stripped(lines[i]); };
    const auto comment = [&](int i) { return stripped(i).startsWith(QLatin1Char('!')); };
    const auto blank = [&](int i) { return stripped(i).isEmpty(); };
    const auto numeric = [&](int i) {
        const QStringList t = text::tokens(lines[i]);
        return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](const QString& w) { return text::is_number_text(w); });
    };
    RefMap map;
    // Excluded lines give no codes in any pass; left_out also holds the table rows already dealt
    // with, which the pass over ordinary rows must not read a second time.
    std::vector<bool> excluded(static_cast<size_t>(n)), left_out(static_cast<size_t>(n));

    static const std::vector<std::pair<const char*, QString>> exclusions{
        {"se", QStringLiteral("!\\s*Set of \\d+ linear restraints")},
        {"ad", QStringLiteral("!\\s*Additional scattering factors")},
        {"s1", QStringLiteral("!\\s*S11 S12 S13")},
        {"ce", QStringLiteral("!\\s*Centring vectors")},
        {"an", QStringLiteral("!\\s*Anti-Centring vectors")},
        {"ex", QStringLiteral("!\\s*Exponents of Slater Functions")},
        {"ia", QStringLiteral("!\\s*Ia Ip Atom1")},
        {"ex", QStringLiteral("!\\s*Excluded regions")},
    };
    bool in = false;
    for (int i = 0; i < n; ++i) {
        const QStringView s = stripped(i);
        bool starts = !comment(i) ? s.startsWith(QLatin1String("klj"), Qt::CaseInsensitive) : false;
        for (const auto& [key, pattern] : exclusions)
            starts = starts || (comment(i) && ref_header(s, key, pattern));
        if (starts)
            in = true;
        else if (in && text::is_bare_bang(s))
            in = false;
        else if (in)
            excluded[size_t(i)] = true;
    }
    // Only the first header of this kind counts, and its rows end at a comment or a blank line,
    // unlike the blocks above.
    for (int i = 0; i < n; ++i) {
        if (!comment(i) || !ref_header(stripped(i), "li", QStringLiteral("!\\s*Limits for selected parameters")))
            continue;
        for (int r = i + 1; r < n && !comment(r) && !blank(r); ++r)
            excluded[size_t(r)] = true;
        break;
    }
    const QString condition = QStringLiteral("!\\s*hkl cond");
    char table = 0;
    for (int i = 0; i < n; ++i) {
        const QStringView s = stripped(i);
        // Each comment line sets the table anew, to none if it is no table header, so a table
        // reaches to the next comment and blank lines do not end it.
        if (comment(i)) {
            table = ref_header(s, "2t", QStringLiteral("!\\s*2Theta")) ? 'b'
                : (ref_header(s, "am", QStringLiteral("!\\s*Amplitudes of (?:Magnetic )?Symmetry Modes"))
                   || ref_header(s, "tl", QStringLiteral("!\\s*TLS parameters"))) ? '3'
                : ref_header(s, "hk", condition) ? 'c' : 0;
            continue;
        }
        const QStringList t = text::tokens(lines[i]);
        // These rows are left out of the later pass whatever they hold. The third token is
        // recorded for a numeric row even if the row is shorter; the counting at the end skips an
        // index the row does not have.
        if (table == 'b') {
            left_out[size_t(i)] = true;
            if (numeric(i) && !excluded[size_t(i)])
                map.positions[i].insert(2);
        } else if (table == '3' && !excluded[size_t(i)] && t.size() == 3 && !text::is_number_text(t[0])
                   && text::is_number_text(t[1]) && text::is_number_text(t[2]) && t[1].contains(QLatin1Char('.'))
                   && t[2].contains(QLatin1Char('.'))) {
            // The row must be a name and two numbers with decimal points: "Mode1  0.1234  131.00"
            // has its code at index 2, while "Mode2  1  141" falls through to the last pass.
            map.positions[i].insert(2);
            left_out[size_t(i)] = true;
        } else if (table == 'c' && !excluded[size_t(i)] && !t.isEmpty()) {
            // The code is the last token, whatever the row's length: "1 1 0  2  0.00  41.00" has
            // six tokens, so the index is 5.
            map.positions[i].insert(int(t.size()) - 1);
            left_out[size_t(i)] = true;
        }
    }
    for (int i = 0; i < n; ++i)
        if (excluded[size_t(i)])
            left_out[size_t(i)] = true;

    for (int i = 0; i < n;) {
        if (left_out[size_t(i)]) {
            ++i;
            continue;
        }
        if (numeric(i)) {
            int end = i;
            // The block takes in the numeric rows that follow, up to the first other or left-out
            // line. Row i has passed both tests already, so the block holds at least one row and
            // the outer loop moves on.
            while (end < n && numeric(end) && !left_out[size_t(end)])
                ++end;
            QList<int> named;
            // Column names in the comment above tell where the codes are. The "!" is dropped so
            // that words and tokens count alike: "!  Zero    Code    SyCos    CODE   SySin
            // cod_x" gives 1, 3 and 5. The hkl condition header is passed over although it may
            // contain the word "code".
            if (i > 0 && comment(i - 1) && !text::line_pattern(condition).match(stripped(i - 1)).hasMatch()) {
                const QStringList words = text::tokens(stripped(i - 1).mid(1));
                for (int w = 0; w < words.size(); ++w)
                    if (words[w].startsWith(QLatin1String("code"), Qt::CaseInsensitive)
                        || words[w].startsWith(QLatin1String("cod_"), Qt::CaseInsensitive))
                        named.append(w);
            }
            // Without named columns, rows of values and rows of codes alternate. Under a comment,
            // a blank line or the top of the file the first row holds values, so codes are in the
            // second and fourth; under a line of other content that line stands for the values and
            // the codes begin in the first row.
            const bool under_name = i > 0 && !comment(i - 1) && !blank(i - 1);
            for (int r = i; r < end; ++r) {
                if (!named.isEmpty()) {
                    map.positions[r].insert(named.begin(), named.end());
                } else if ((r - i) % 2 == (under_name ? 0 : 1)) {
                    for (int t = 0; t < text::tokens(lines[r]).size(); ++t)
                        map.positions[r].insert(t);
                }
            }
            i = end;
            continue;
        }
        // A line that mixes numbers and text may hold pairs of value and code, but only below a
        // comment or blank line and with no numeric row beneath it.
        if (i > 0 && (comment(i - 1) || blank(i - 1)) && !(i + 1 < n && numeric(i + 1))) {
            const QStringList t = text::tokens(lines[i]);
            int leading = 0;
            while (leading < t.size() && text::is_number_text(t[leading]))
                ++leading;
            const bool hash_after = leading < t.size() && t[leading] == QLatin1String("#");
            QStringView above = lines[i - 1];
            while (!above.isEmpty() && above[0] == QLatin1Char('!'))
                above = above.mid(1);
            // The leading numbers must form whole pairs, with no "#" right after them. If the line
            // above has as many words as there are numbers, each number is taken to have its own
            // name and none is a code. Four leading numbers under a comment of six words give
            // indexes 1 and 3.
            if (leading >= 2 && leading % 2 == 0 && !hash_after && leading != text::tokens(above).size())
                for (int k = 1; k < leading; k += 2)
                    map.positions[i].insert(k);
        }
        ++i;
    }

    // Repeats count separately, even within one row. An index past the row's end and a token that
    // yields no parameter number add nothing.
    for (const auto& [line, at] : map.positions) {
        const QStringList t = text::tokens(lines[line]);
        for (int k : at)
            if (k < t.size())
                if (const std::optional<int> number = codes::parameter_number(t[k]))
                    ++map.counts[*number];
    }
    return map;
}

// ---- Comparison. -------------------------------------------------------------------------

// Whether the two readers give what the references give, naming the first difference.
void expect_as_reference(const QStringList& lines)
{
    const QList<st::Section> sections = st::find_sections(lines);
    const QList<st::Section> want_sections = reference_sections(lines);
    // The sizes are compared first because the loop below indexes both lists by the same number.
    ASSERT_EQ(sections.size(), want_sections.size());
    for (qsizetype k = 0; k < sections.size(); ++k)
        ASSERT_EQ(sections[k], want_sections[k]) << "section " << k << " with header line " << want_sections[k].header_line;

    const codes::CodeMap map = codes::build_code_map(lines);
    const RefMap want = reference_code_map(lines);
    QList<int> want_lines;
    for (const auto& [line, at] : want.positions)
        want_lines.append(line);
    ASSERT_EQ(map.lines_with_codes(), want_lines);
    // Two lines past the end are asked for as well, where the map must answer that there are no
    // codes.
    for (int line = 0; line < lines.size() + 2; ++line) {
        const auto it = want.positions.find(line);
        const std::set<int> at = it == want.positions.end() ? std::set<int>() : it->second;
        const QSet<int> got = map.code_positions(line);
        ASSERT_EQ(std::set<int>(got.begin(), got.end()), at) << "line " << line;
        ASSERT_EQ(map.has_codes(line), !at.empty()) << "line " << line;
        ASSERT_EQ(map.position_count(line), int(at.size())) << "line " << line;
        // The range takes in a negative index and reaches 69, the last token of the widest awkward
        // row, so both sides of token 64 are compared.
        for (int t = -1; t < 70; ++t)
            ASSERT_EQ(map.is_code_position(line, t), at.count(t) > 0) << "line " << line << " token " << t;
    }
    const QMap<int, int> counts = map.parameter_numbers();
    const std::map<int, int> got_counts = counts.toStdMap();
    ASSERT_EQ(got_counts, want.counts);
    for (const auto& [number, count] : want.counts) {
        EXPECT_EQ(map.parameter_count(number), count) << number;
        EXPECT_EQ(map.is_shared(number), count > 1) << number;
    }
}

QStringList fixture_lines_of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString t = QString::fromUtf8(f.readAll());
    // One final line feed is removed, or the split would add an empty line that the file does not
    // have: "a\nb\n" gives two lines. A file that cannot be opened gives an empty list, an empty
    // file one empty line.
    if (t.endsWith(QLatin1Char('\n')))
        t.chop(1);
    return t.split(QLatin1Char('\n'));
}

// Lines that the fast paths of the readers handle apart from the ordinary rows.
const QStringList& awkward_lines()
{
    static const QStringList lines = [] {
        QStringList out{
            QStringLiteral("!"),
            QStringLiteral("   !   "),
            QStringLiteral("\t!\t"),
            QStringLiteral(""),
            QStringLiteral("    "),
            QStringLiteral("!-------------------------------------------------------------------------------"),
            QStringLiteral("!-----   "),
            QStringLiteral(" !------------"),
            QStringLiteral("!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     1.00"),
            QStringLiteral("!DATA FOR PHASE NUMBER: 2"),
            QStringLiteral("! Data for PHASE number:"),
            QStringLiteral("Phase_name_Xy"),
            QStringLiteral("!2Theta/TOF/E(Kev)   Background  for Pattern#  1"),
            QStringLiteral("!  2th1/TOF1    2th2/TOF2  Pattern to plot"),
            QStringLiteral("! Additional U,V,W parameters for Lambda2"),
            QStringLiteral("!  Limits for selected parameters:"),
            QStringLiteral("!  Set of  3 linear restraints"),
            QStringLiteral("! Background coefficients/codes  for Pattern#  1"),
            QStringLiteral("!  Excluded regions (LowT  HighT) for Pattern#  1"),
            QStringLiteral("! Polarisation Vectors of Symmetry Modes"),
            QStringLiteral("! Basis Vectors of Magnetic Symmetry Modes"),
            QStringLiteral("! Amplitudes of Magnetic Symmetry Modes"),
            QStringLiteral("!TLS parameters"),
            QStringLiteral("! hkl cond  code"),
            QStringLiteral("!  Additional scattering factors"),
            QStringLiteral("! S11 S12 S13"),
            QStringLiteral("! Centring vectors"),
            QStringLiteral("! Anti-Centring vectors"),
            QStringLiteral("! Exponents of Slater Functions"),
            QStringLiteral("! Ia Ip Atom1"),
            QStringLiteral("kLj 1 2 3"),
            QStringLiteral("!  Zero    Code    SyCos    CODE   SySin    cod_x"),
            QStringLiteral("  0.01000   11.00  0.00000    0.00  0.00000    0.00"),
            QStringLiteral("  1.0  21.00  2.0  -21.00 # pairs before a hash"),
            QStringLiteral("  1.0  31.00  2.0  32.00"),
            QStringLiteral("  1.0  3.0E+10  2.0  1.0E+8  5.0  1.0E+7"),
            QStringLiteral("Mode1  0.1234  131.00"),
            QStringLiteral("Mode2  1  141"),
            QStringLiteral("  1 1 0  2  0.00  41.00"),
            // Whitespace other than blanks and tabs, and letters that match ASCII ones
            // only when case is folded the Unicode way.
            QStringLiteral("  1.0\u00a021.00\u2003 3.0   51.00"),
            QStringLiteral("\u00a0!\u2003Data for PHASE number: 4"),
            QStringLiteral("!\u017fet of 2 linear restraints"),
            QStringLiteral("!  \u017fet of 2 linear restraints"),
            QStringLiteral("\u212alj 1 2"),
            QStringLiteral("!  Zero \u212aode Co\u212ae"),
            QStringLiteral("!  Ba\u017fis Vectors of Magnetic Symmetry Modes"),
            QStringLiteral("! 2TH1/TOF1"),
        };
        // A row of more than 64 tokens, with codes past token 63.
        QStringList wide;
        // The odd tokens are codes, each with its own number: token 1 is 611.00 and token 69 is
        // 679.00.
        for (int t = 0; t < 70; ++t)
            wide << (t % 2 ? QStringLiteral("%1.00").arg(610 + t) : QStringLiteral("1.0"));
        // Both spacings give the same token indexes at different character offsets.
        out << wide.join(QLatin1Char(' ')) << wide.join(QStringLiteral("  "));
        // Rows whose tokens and whitespace fall on the 64-character steps the line scanner
        // reads in: a token across a step, one ending on it, one longer than a step, and
        // whitespace past ASCII or a tab right at a step.
        out << QStringLiteral("!  Zero    Code") << QString(62, QLatin1Char(' ')) + QStringLiteral("11.00 21.00")
            << QStringLiteral("31.00").rightJustified(64) << QStringLiteral("31.00").rightJustified(128)
            << QStringLiteral("  ") + QString(140, QLatin1Char('1')) + QStringLiteral(".00  41.00")
            << QString(60, QLatin1Char(' ')) + QStringLiteral("1.0\u200351.00 1.0\u00a061.00")
            << QString(61, QLatin1Char(' ')) + QStringLiteral("1.0\t71.00") << QStringLiteral("!")
            << QString(20, QLatin1Char(' ')) + QStringLiteral("1.0\r81.00\f1.0\v91.00\n1.0\u001f2.00")
            << QString(63, QLatin1Char(' ')) + QStringLiteral("!") << QStringLiteral("! ") + QString(70, QLatin1Char('-'))
            << QStringLiteral("!") + QString(80, QLatin1Char('-')) + QStringLiteral("\u2003\t");
        return out;
    }();
    return lines;
}

// The lines with some of them indented, re-cased, dropped, doubled, or with an awkward line
// put before them, as a seeded random choice.
QStringList mangled(const QStringList& lines, unsigned seed)
{
    // The generator's sequence is fixed by the standard and is used through plain remainders, so a
    // seed named in a failure gives the same lines again.
    std::mt19937 random(seed);
    const auto chance = [&](int per_mille) { return int(random() % 1000) < per_mille; };
    const QStringList& awkward = awkward_lines();
    QStringList out;
    for (QString line : lines) {
        // The odds are in thousandths, so this is 4 in 100. The awkward line goes in before the
        // drop is decided, so it may also take the place of a dropped line.
        if (chance(40))
            out << awkward[int(random() % awkward.size())];
        if (chance(15))
            continue;
        if (chance(20))
            line.prepend(chance(500) ? QStringLiteral("  ") : QStringLiteral("\t"));
        if (chance(10))
            line = chance(500) ? line.toUpper() : line.toLower();
        // The copy is added after indenting and re-casing, so the doubled lines are identical; a
        // header doubled this way tries the joining of repeated phase headers.
        if (chance(10))
            out << line;
        out << line;
    }
    return out;
}

edit_orvel::bench::GeneratorOptions small_options(int patterns)
{
    edit_orvel::bench::GeneratorOptions o;
    o.patterns = patterns;
    o.phases = 3;
    o.atoms_per_phase = 5;
    o.background_points = 8;
    return o;
}

} // namespace

TEST(AnalysisReference, FixtureFilesReadAsTheReferenceReadsThem)
{
    QStringList files;
    QDirIterator it(QStringLiteral(EDIT_ORVEL_TESTDATA), {QStringLiteral("*.qcf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The directory iterator promises no order, so sorting keeps the files in the same sequence
    // from run to run.
    std::sort(files.begin(), files.end());
    // A wrong folder would otherwise let the test pass without a single comparison.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        // A failed ASSERT only leaves the called function, so the loop goes on and each differing
        // file is reported under its own trace.
        expect_as_reference(fixture_lines_of(path));
    }
}

TEST(AnalysisReference, GeneratedFilesReadAsTheReferenceReadsThem)
{
    for (int patterns : {1, 3}) {
        SCOPED_TRACE(patterns);
        expect_as_reference(edit_orvel::bench::generate_qcf(small_options(patterns)));
    }
    expect_as_reference(edit_orvel::bench::generate_qcf_of_size(6000));
    expect_as_reference(awkward_lines());
    // No lines at all and a single empty line are separate cases: the readers' loops do not run
    // for the first and run once for the second.
    expect_as_reference({});
    expect_as_reference({QString()});
}

TEST(AnalysisReference, MangledFilesReadAsTheReferenceReadsThem)
{
    const QStringList classic = edit_orvel::bench::generate_qcf(small_options(1));
    const QStringList multi = edit_orvel::bench::generate_qcf(small_options(2));
    for (unsigned seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        // Odd seeds mangle the file with one pattern, even seeds the one with two.
        expect_as_reference(mangled(seed % 2 ? classic : multi, seed));
        // The fatal failure happened inside the helper and does not end this test by itself;
        // without the check the remaining seeds would run on and bury the first difference.
        if (HasFatalFailure())
            return;
    }
}

TEST(AnalysisReference, MangledFixturesReadAsTheReferenceReadsThem)
{
    const QStringList names{QStringLiteral("constraints/ceria.qcf"), QStringLiteral("multipattern/multi_three.qcf"),
                            QStringLiteral("phase/two_phases.qcf"), QStringLiteral("results/annealing.qcf")};
    for (const QString& name : names)
        for (unsigned seed = 100; seed < 106; ++seed) {
            // The trace names the file and the seed, which together are enough to build the same
            // mangled lines again.
            SCOPED_TRACE(name.toStdString() + " seed " + std::to_string(seed));
            const QStringList lines = fixture_lines_of(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + name);
            // Guards against a fixture that is missing or unreadable, which would come back as an
            // empty list and compare equal for no reason.
            ASSERT_FALSE(lines.isEmpty());
            expect_as_reference(mangled(lines, seed));
            if (HasFatalFailure())
                return;
        }
}

} // namespace test_analysis_reference
