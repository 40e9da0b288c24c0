// What the refinement program's console transcript says, read one line at a time.
#include "core/refine_console.h"

#include "core/text.h"

#include <string_view>

namespace edit_orvel::core::refine_console {

namespace {

// Turns a refinement transcript into per-cycle figures, annealing steps, best configurations per
// phase and a run outcome. Text is cut into lines, and each line is folded once into a shared
// buffer, then passed to four independent readers that test it for cheap literals before running a
// regular expression. The readers keep state between lines, since a figure's cycle, phase and
// pattern come from lines before it, so lines must arrive in transcript order. The free functions
// at the end run a fresh reader over a whole text and return one part of its result, except the
// annealing test, which searches the raw text directly.
constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

QRegularExpression re(const char* pattern, QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption)
{
    return QRegularExpression(QString::fromLatin1(pattern), options);
}

// An ASCII literal folded as a case-blind comparison folds it, at compile time.
template <std::size_t N>
struct Folded {
    // N counts the terminating zero of the literal, so the stored text is N - 1 characters with no
    // terminator; read it through view(), which carries the length.
    char text[N - 1]{};
    consteval Folded(const char (&literal)[N])
    {
        for (std::size_t i = 0; i + 1 < N; ++i) {
            const char c = literal[i];
            text[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// Whether the folded line holds the literal, whatever the case of either: what
// QStringView::contains(literal, Qt::CaseInsensitive) answers, at the speed of bytes.
template <Folded L>
bool has(const std::string& folded)
{
    // Only the literal is folded here. The caller must pass a string already run through fold(),
    // or capitals in the line would never match.
    return std::string_view(folded).find(L.view()) != std::string_view::npos;
}

// Each character as the case-blind comparison folds it; one that folds to no ASCII
// character becomes a byte that no literal holds.
void fold(QStringView line, std::string& out)
{
    // One byte per UTF-16 unit, so the length equals the line's. The caller's buffer is reused
    // from line to line, which avoids an allocation for most of them.
    out.resize(std::size_t(line.size()));
    const char16_t* in = line.utf16();
    char* o = out.data();
    for (qsizetype i = 0; i < line.size(); ++i) {
        char16_t c = in[i];
        // Folding comes before the ASCII test below because a few characters outside ASCII fold
        // into it: the Kelvin sign U+212A becomes 'k' and must match as one, while an accented 'é'
        // stays outside and becomes 0x80.
        if (c >= 0x80)
            c = QChar::toCaseFolded(c);
        else if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        o[i] = c < 0x80 ? char(c) : char(0x80);
    }
}

std::optional<int> whole(QStringView digits)
{
    // The result is optional even though the expressions capture only digits, so callers that need
    // a number must test it before use.
    return text::parse_int(digits);
}

} // namespace

// Blanks are spaces or tabs; a value is a run of anything else.
const QRegularExpression CYCLE_RE = re("CYCLE:[ \\t]*(\\d+)");
const QRegularExpression CONVERGED_RE = re("Convergence reached at this CYCLE", CI);
const QRegularExpression CONVENTIONAL_PATTERN_RE = re("Conventional Rietveld R-factors for Pattern:[ \\t]*(\\d+)", CI);
const QRegularExpression CONVENTIONAL_RWP_RE =
    re("Rp:[ \\t]*([^ \\t]+)[ \\t]+Rwp:[ \\t]*([^ \\t]+)[ \\t]+Rexp:[ \\t]*([^ \\t]+)", CI);
// The spelling "weigthed" is part of the text being matched and is repeated in the literal test of
// read_cycle_line. The two must stay the same, or the line is no longer picked up.
const QRegularExpression GLOBAL_CHI2_RE =
    re("Global user-weigthed Chi2[ \\t]*\\(Bragg contrib\\.\\)[ \\t]*:[ \\t]*([^ \\t]+)", CI);
const QRegularExpression PATTERN_RE = re("-{5,}>[ \\t]*Pattern#[ \\t]*(\\d+)");
// Anchored at both ends: a line that merely mentions a phase among other text must not change the
// phase that later figures are filed under.
const QRegularExpression PHASE_RE = re("^[ \\t]*=>[ \\t]*Phase:[ \\t]*(\\d+)[ \\t]*$");
const QRegularExpression RF2W_RE = re("RF2w-factor[ \\t]*:[ \\t]*([^ \\t]+)", CI);
const QRegularExpression CHI2_INTENS_RE = re("Chi2\\(Intens\\)[ \\t]*:[ \\t]*([^ \\t]+)", CI);
const QRegularExpression BRAGG_R_RE = re("Bragg R-factor[ \\t]*:[ \\t]*([^ \\t]+)", CI);
const QRegularExpression RF_FACTOR_RE = re("\\bRF-factor[ \\t]*:[ \\t]*([^ \\t]+)", CI);
const QRegularExpression SA_STEP_RE = re("NT:[ \\t]*(\\d+)[ \\t]+Temp:[ \\t]*([^ \\t]+)[ \\t]+\\(%Acc\\):[ \\t]*([^ \\t]+)"
                                         "[ \\t]+<Step>:[ \\t]*([^ \\t]+)[ \\t]+<([^<>]*)>[ \\t]*:[ \\t]*([^ \\t]+)",
                                         CI);
const QRegularExpression BEST_CONFIG_HEADER_RE =
    re("=>[ \\t]*BEST CONFIGURATIONS FOUND BY Simulated Annealing FOR PHASE:[ \\t]*(\\d+)", CI);
const QRegularExpression BEST_CONFIG_REFLECTIONS_RE =
    re("Configuration parameters[ \\t]*\\([ \\t]*(\\d+)[ \\t]+reflections\\)", CI);
// The last capture is lazy, so the value ends at the first "::" even with no blank between them:
// "Sol#: 1 <Chi2> : 3.45::" gives 3.45.
const QRegularExpression BEST_CONFIG_SOL_RE =
    re("Sol#:[ \\t]*(\\d+)[ \\t]+<([^<>]*)>[ \\t]*:[ \\t]*([^ \\t]+?)[ \\t]*::", CI);
const QRegularExpression CONVERGED_CYCLE_RE =
    re("Convergence reached at this CYCLE[^:]*:[ \\t]*CYCLE[ \\t]*No\\.?[ \\t]*(\\d+)", CI);
const QRegularExpression SAVED_ELSEWHERE_RE = re("Current parameters are saved in a file of extension[ \\t]+([^ \\t]+)", CI);
const QRegularExpression NOT_SAVED_RE = re("Current parameters not saved to the current QCF file[ \\t]*:?[ \\t]*(.*)$", CI);
const QRegularExpression SINGULAR_MATRIX_RE = re("Singular matrix!!", CI);
const QRegularExpression SINGULAR_OUT_RE =
    re("Singular matrix!!,[ \\t]*problem with parameter no\\.:[ \\t]*(\\d+)[ \\t]*->[ \\t]*([^ \\t]+)", CI);
const QRegularExpression SINGULAR_CONSOLE_RE =
    re("Singular matrix!!,[ \\t]*problem with[ \\t]+([^ \\t]+)[ \\t]+no\\.:[ \\t]*(\\d+)", CI);
const QRegularExpression NORMAL_END_RE = re("Normal end, final calculations and writing", CI);
const QRegularExpression END_DATE_RE = re("=>[ \\t]*END[ \\t]+Date", CI);

Figure _number(QStringView value)
{
    // Fortran writes double-precision exponents with D, so "0.12D-03" is rewritten as "0.12E-03"
    // before parsing. The replacement works on a copy because the view is read-only.
    QString text = value.toString();
    for (QChar& c : text) {
        if (c == QLatin1Char('D'))
            c = QLatin1Char('E');
        else if (c == QLatin1Char('d'))
            c = QLatin1Char('e');
    }
    return text::parse_number(text);
}

void ConsoleReader::add_text(QStringView text)
{
    // Accepts \n, \r and \r\n as line ends; "a\r\nb" gives two lines, not three. Empty lines in
    // between are passed on and counted.
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        add_line(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // An unterminated tail is treated as a complete line at once, not held back for the next call.
    // Text fed in several pieces must therefore be split at line ends, and not between \r and \n.
    if (start < n)
        add_line(text.mid(start));
}

void ConsoleReader::add_line(QStringView line)
{
    ++lines_;
    // Must precede the readers, which all test folded_ and not the line itself. Each reader sees
    // every line because one line can matter to several: a convergence line marks both the current
    // cycle and the outcome.
    fold(line, folded_);
    read_cycle_line(line);
    read_annealing_line(line);
    read_best_configuration_line(line);
    read_outcome_line(line);
    if (!annealing_search_ && has<"SIMULATED ANNEALING SEARCH FOR STARTING CONFIGURATION">(folded_))
        annealing_search_ = true;
}

void ConsoleReader::read_cycle_line(QStringView line)
{
    // First rule that matches takes the line. Cheap literal tests come first, since
    // nearly every line of a transcript matches nothing.
    if (has<"CYCLE:">(folded_) && line.contains(QLatin1String("CYCLE:"))) {
        const auto m = CYCLE_RE.match(line);
        if (m.hasMatch()) {
            if (const auto number = whole(m.capturedView(1))) {
                ConsoleCycle cycle;
                cycle.cycle_number = *number;
                cycles_.append(cycle);
                // Pattern and phase belong to the cycle that announced them. Without these resets,
                // figures printed early in a new cycle would be filed under the last keys of the
                // previous one.
                pattern_.reset();
                phase_.reset();
                r_factor_pattern_.reset();
            }
            return;
        }
    }
    // Everything below writes into the latest cycle, so lines before the first cycle header are
    // ignored.
    if (cycles_.isEmpty())
        return;
    ConsoleCycle& cycle = cycles_.last();
    if (has<"Convergence reached at this CYCLE">(folded_)) {
        cycle.converged = true;
        return;
    }
    if (has<"Conventional Rietveld">(folded_)) {
        const auto m = CONVENTIONAL_PATTERN_RE.match(line);
        if (m.hasMatch()) {
            // Remembered for the Rp/Rwp/Rexp line that follows. After "for Pattern: 2", the second
            // figure of that line goes to rwp[2]. It is kept apart from pattern_, which serves the
            // per-phase figures.
            r_factor_pattern_ = whole(m.capturedView(1));
            return;
        }
    }
    if (has<"Rwp:">(folded_)) {
        const auto m = CONVENTIONAL_RWP_RE.match(line);
        if (m.hasMatch()) {
            // With no pattern announced in this cycle there is no key to file the figure under;
            // the line is still consumed.
            if (r_factor_pattern_)
                cycle.rwp[*r_factor_pattern_] = _number(m.capturedView(2));
            return;
        }
    }
    if (has<"Global user-weigthed">(folded_)) {
        const auto m = GLOBAL_CHI2_RE.match(line);
        if (m.hasMatch()) {
            cycle.global_chi2 = _number(m.capturedView(1));
            return;
        }
    }
    if (has<"Pattern#">(folded_) && line.contains(QLatin1String("Pattern#"))) {
        const auto m = PATTERN_RE.match(line);
        if (m.hasMatch()) {
            pattern_ = whole(m.capturedView(1));
            // A phase heading counts only under the pattern heading above it, so a new pattern
            // needs its own phase line before figures are accepted again.
            phase_.reset();
            return;
        }
    }
    if (has<"Phase:">(folded_) && line.contains(QLatin1String("Phase:"))) {
        const auto m = PHASE_RE.match(line);
        if (m.hasMatch()) {
            phase_ = whole(m.capturedView(1));
            return;
        }
    }
    // The two literals cover all four rules below: "-factor" occurs in three of the labels and
    // "Chi2(Intens)" is the fourth. A rule added with another label needs its literal here too.
    if (!phase_ || !pattern_ || (!has<"-factor">(folded_) && !has<"Chi2(Intens)">(folded_)))
        return;
    // The key is phase first, then pattern: phase 1 in pattern 2 is (1, 2).
    const PhasePattern key(*phase_, *pattern_);
    struct Rule {
        const QRegularExpression* pattern;
        QMap<PhasePattern, Figure> ConsoleCycle::*field;
    };
    static const Rule RULES[] = {
        {&RF2W_RE, &ConsoleCycle::rf2w},
        {&CHI2_INTENS_RE, &ConsoleCycle::chi2_intens},
        {&BRAGG_R_RE, &ConsoleCycle::r_bragg},
        {&RF_FACTOR_RE, &ConsoleCycle::rf_factor},
    };
    for (const Rule& rule : RULES) {
        const auto m = rule.pattern->match(line);
        if (m.hasMatch()) {
            (cycle.*rule.field)[key] = _number(m.capturedView(1));
            return;
        }
    }
}

void ConsoleReader::read_annealing_line(QStringView line)
{
    if (!has<"NT:">(folded_))
        return;
    const auto m = SA_STEP_RE.match(line);
    if (!m.hasMatch())
        return;
    // The step number is the one column a step cannot do without; the others are stored as
    // whatever _number makes of them.
    const auto nt = whole(m.capturedView(1));
    if (!nt)
        return;
    AnnealingStep step;
    step.nt = *nt;
    step.temp = _number(m.capturedView(2));
    step.pct_accepted = _number(m.capturedView(3));
    step.step = _number(m.capturedView(4));
    step.cost_label = m.capturedView(5).trimmed().toString();
    step.chi_square = _number(m.capturedView(6));
    steps_.append(step);
}

void ConsoleReader::read_best_configuration_line(QStringView line)
{
    if (has<"BEST CONFIGURATIONS">(folded_)) {
        const auto m = BEST_CONFIG_HEADER_RE.match(line);
        if (m.hasMatch()) {
            // The block stays open until the next header, as no closing line is looked for. If the
            // phase number cannot be read, block_phase_ is empty and the lines that follow are
            // skipped.
            block_phase_ = whole(m.capturedView(1));
            block_has_reflections_ = false;
            block_has_solution_ = false;
            reading_table_ = false;
            table_rows_.clear();
            // A later block for the same phase replaces the earlier one, from its header on.
            if (block_phase_) {
                BestConfiguration fresh;
                fresh.phase = *block_phase_;
                best_[*block_phase_] = fresh;
            }
            return;
        }
    }
    if (!block_phase_)
        return;
    BestConfiguration& config = best_[*block_phase_];
    if (!block_has_reflections_ && has<"Configuration parameters">(folded_)) {
        const auto m = BEST_CONFIG_REFLECTIONS_RE.match(line);
        if (m.hasMatch()) {
            block_has_reflections_ = true;
            config.reflections = whole(m.capturedView(1));
        }
    }
    // After the solution line come three rows starting with "=>". The first two are kept as text
    // and the third as numbers, matched by column: "=> X Y", "=> a b", "=> 0.1 0.2" yields two
    // parameters, the first being X, a, 0.1.
    if (reading_table_) {
        const QStringView t = text::trimmed(line);
        if (t.isEmpty())
            return;
        const QStringList words = t.startsWith(QLatin1String("=>")) ? text::tokens(t.mid(2)) : QStringList();
        // Blank lines may separate the rows, but any other line without "=>", or with nothing
        // after it, abandons the table and leaves the parameters empty.
        if (words.isEmpty()) {
            reading_table_ = false;
            return;
        }
        table_rows_ << words;
        if (table_rows_.size() < 3)
            return;
        reading_table_ = false;
        const qsizetype width = table_rows_[0].size();
        // Columns are paired by index, so rows of unequal length are dropped whole, since the
        // pairing would be wrong or run past the end.
        if (table_rows_[1].size() != width || table_rows_[2].size() != width)
            return;
        for (qsizetype i = 0; i < width; ++i)
            config.parameters << ConfigurationParameter{table_rows_[0][i], table_rows_[1][i], _number(table_rows_[2][i])};
        return;
    }
    // Only the first solution of a block is taken; later ones are ignored until a new header
    // clears the flag.
    if (!block_has_solution_ && has<"Sol#:">(folded_)) {
        const auto m = BEST_CONFIG_SOL_RE.match(line);
        if (m.hasMatch()) {
            block_has_solution_ = true;
            config.solution_number = whole(m.capturedView(1));
            config.cost_label = m.capturedView(2).trimmed().toString();
            config.chi_square = _number(m.capturedView(3));
            reading_table_ = true;
            table_rows_.clear();
        }
    }
}

void ConsoleReader::read_outcome_line(QStringView line)
{
    RunOutcome& o = outcome_;
    if (has<"Convergence reached at this CYCLE">(folded_)) {
        const auto m = CONVERGED_CYCLE_RE.match(line);
        // Set even when the cycle number cannot be read; in that case a number from an earlier
        // line is kept.
        o.converged = true;
        if (m.hasMatch())
            if (const auto cycle = whole(m.capturedView(1)))
                o.converged_cycle = cycle;
        return;
    }
    if (has<"Current parameters">(folded_)) {
        auto m = SAVED_ELSEWHERE_RE.match(line);
        if (m.hasMatch()) {
            QStringView ext = m.capturedView(1);
            // The captured run includes the punctuation around it, so ".new." is reduced to "new".
            while (!ext.isEmpty() && ext.front() == QLatin1Char('.'))
                ext = ext.mid(1);
            while (!ext.isEmpty() && ext.back() == QLatin1Char('.'))
                ext.chop(1);
            o.saved_extension = ext.toString();
            return;
        }
        m = NOT_SAVED_RE.match(line);
        if (m.hasMatch()) {
            o.parameters_not_saved = true;
            const QStringView reason = m.capturedView(1).trimmed();
            // The reason is optional in the text; an empty one leaves the stored reason as it was.
            if (!reason.isEmpty())
                o.not_saved_reason = reason.toString();
            return;
        }
    }
    if (has<"Singular matrix!!">(folded_)) {
        o.singular_matrix = true;
        // This form must be tried first. The console form also matches "problem with parameter
        // no.: 12 -> Name", but would take the word "parameter" as the name.
        auto m = SINGULAR_OUT_RE.match(line);
        if (m.hasMatch()) {
            o.singular_parameter = whole(m.capturedView(1));
            o.singular_parameter_name = m.captured(2);
            return;
        }
        m = SINGULAR_CONSOLE_RE.match(line);
        if (m.hasMatch()) {
            o.singular_parameter_name = m.captured(1);
            o.singular_parameter = whole(m.capturedView(2));
        }
        return;
    }
    if (has<"Normal end">(folded_) && NORMAL_END_RE.match(line).hasMatch()) {
        o.normal_end = true;
        return;
    }
    // Either closing message sets the same flag, so a transcript holding just one of them still
    // counts as a normal end.
    if (has<"END">(folded_) && END_DATE_RE.match(line).hasMatch())
        o.normal_end = true;
}

namespace {

ConsoleReader read_whole(QStringView text)
{
    ConsoleReader reader;
    reader.add_text(text);
    return reader;
}

} // namespace

QList<ConsoleCycle> parse(QStringView text)
{
    // The reader is a temporary that dies with this statement, so the list is built from it here.
    return read_whole(text).cycles().to_list();
}

QList<AnnealingStep> parse_annealing(QStringView text)
{
    return read_whole(text).annealing().to_list();
}

QList<BestConfiguration> parse_best_configurations(QStringView text)
{
    return read_whole(text).best_configurations();
}

RunOutcome outcome(QStringView text)
{
    return read_whole(text).outcome();
}

std::optional<ConsoleCycle> latest(QStringView text)
{
    // The last cycle may be only partly filled if the transcript stops in the middle of it.
    const QList<ConsoleCycle> cycles = parse(text);
    if (cycles.isEmpty())
        return std::nullopt;
    return cycles.last();
}

bool is_annealing(QStringView text)
{
    // The same phrase is tested in add_line; keep the two in step so that both ways of asking
    // agree.
    return text.contains(QLatin1String("SIMULATED ANNEALING SEARCH FOR STARTING CONFIGURATION"), Qt::CaseInsensitive);
}

} // namespace edit_orvel::core::refine_console
