// The console transcript reader: cycles, annealing steps, best configurations, verdicts,
// and the line-by-line reader agreeing with the whole-text one.
#include "core/refine_console.h"

#include "qt_printers.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

namespace test_refine_console {

using namespace edit_orvel::core::refine_console;

namespace {

// The lines are joined without a final newline, so a caller that appends more rows must add its
// own separator. Reading as Latin-1 turns each byte into one character, which lets a test place a
// non-ASCII letter with an escape such as \xc5.
QString T(std::initializer_list<const char*> lines)
{
    QStringList out;
    for (const char* l : lines)
        out << QString::fromLatin1(l);
    return out.join(QLatin1Char('\n'));
}

// The phase comes first and the pattern second, an order this constant cannot show because both
// are 1. The key {1, 2} in the first test, for phase 1 of pattern 2, does show it.
const PhasePattern P11{1, 1};

TEST(RefineConsoleCycles, OneCycleBlockGivesEveryFigureUnderItsKeys)
{
    // The block names its pattern twice. The "R-factors for Pattern" heading gives the key for the
    // Rp/Rwp line, and the dashed "Pattern#" line gives the pattern half of the key for the phase
    // figures.
    const QList<ConsoleCycle> cycles = parse(T({
        " => Stand-in header line with CYCLE words but no number",
        " => CYCLE:   3",
        " => Conventional Rietveld R-factors for Pattern:  2",
        " => Rp:   14.2   Rwp:   18.9   Rexp:   9.87   Chi2:   3.67",
        " => Global user-weigthed Chi2 (Bragg contrib.):    4.12",
        " ----------------------------------------> Pattern#  2",
        " => Phase:  1",
        " => Bragg R-factor:    6.21",
        " => RF-factor     :   184.0",
        " => Phase:  2",
        " => RF2w-factor :   6.884",
        " => RF2 -factor :   4.700",
        " => RF  -factor :   5.808",
        " => Chi2(Intens) :   2.10",
        " => Convergence reached at this CYCLE !!!! : CYCLE No. 3",
    }));
    // One cycle from these lines also proves that neither the header with the word CYCLE nor the
    // convergence line with "CYCLE No. 3" opens a cycle of its own. The check is an ASSERT because
    // cycles[0] is read next.
    ASSERT_EQ(cycles.size(), 1);
    const ConsoleCycle& c = cycles[0];
    EXPECT_EQ(c.cycle_number, 3);
    EXPECT_EQ(c.global_chi2, 4.12);
    EXPECT_TRUE(c.converged);
    EXPECT_EQ(c.rwp, (QMap<int, Figure>{{2, 18.9}}));
    // The second phase prints no Bragg line in this block, so the map holds the key of phase 1
    // alone. A figure that is not printed leaves no entry.
    EXPECT_EQ(c.r_bragg, (QMap<PhasePattern, Figure>{{{1, 2}, 6.21}}));
    // The blanks before the colon in "RF-factor     :" do not prevent a match.
    EXPECT_EQ(c.rf_factor, (QMap<PhasePattern, Figure>{{{1, 2}, 184.0}}));
    // The blank before the hyphen keeps "RF2 -factor" and "RF  -factor" out.
    EXPECT_EQ(c.rf2w, (QMap<PhasePattern, Figure>{{{2, 2}, 6.884}}));
    EXPECT_EQ(c.chi2_intens, (QMap<PhasePattern, Figure>{{{2, 2}, 2.10}}));
}

TEST(RefineConsoleCycles, StateRulesDecideWhatIsRecorded)
{
    // Both maps are compared whole, so an empty expectation means that nothing at all was recorded
    // in the last cycle, not just that one value is absent.
    struct Case {
        const char* name;
        QString text;
        QMap<PhasePattern, Figure> r_bragg;
        QMap<int, Figure> rwp;
    };
    // Each text breaks or bends one link of the chain cycle, pattern, phase, figure. A phase
    // figure needs all of them in that order, and an Rwp needs a cycle and the R-factor heading.
    // Five dashes are enough for a pattern line. In the last case, taking " cycle: 2" as a new
    // cycle would leave the last cycle empty, so the recorded 1.0 shows that the line was passed
    // over.
    const Case cases[] = {
        {"lines before the first cycle are ignored",
         T({" ----> Pattern#  1", " ------> Pattern#  1", " => Phase:  1", " => Bragg R-factor: 1.0", " => CYCLE: 1"}),
         {},
         {}},
        {"a phase before any pattern line records nothing",
         T({" => CYCLE: 1", " => Phase:  1", " => Bragg R-factor: 1.0"}),
         {},
         {}},
        {"a new pattern line forgets the phase",
         T({" => CYCLE: 1", " -----> Pattern#  1", " => Phase:  1", " -----> Pattern#  2", " => Bragg R-factor: 1.0"}),
         {},
         {}},
        {"Rwp before its pattern heading is not recorded",
         T({" => CYCLE: 1", " => Rp: 1 Rwp: 2 Rexp: 3"}),
         {},
         {}},
        {"a new cycle forgets the R-factor pattern",
         T({" => CYCLE: 1", " => Conventional Rietveld R-factors for Pattern: 1", " => CYCLE: 2", " => Rp: 1 Rwp: 2 Rexp: 3"}),
         {},
         {}},
        {"a phase line with a name after the number is not a phase line",
         T({" => CYCLE: 1", " -----> Pattern#  1", " => Phase:  1  Fe2O3", " => Bragg R-factor: 1.0"}),
         {},
         {}},
        {"a later value in one cycle replaces the earlier",
         T({" => CYCLE: 1", " -----> Pattern#  1", " => Phase: 1", " => Bragg R-factor: 1.0", " => Bragg R-factor: 2.0"}),
         {{P11, 2.0}},
         {}},
        {"four dashes are no pattern line",
         T({" => CYCLE: 1", " ----> Pattern#  1", " => Phase: 1", " => Bragg R-factor: 1.0"}),
         {},
         {}},
        {"lower-case cycle is no cycle",
         T({" => CYCLE: 1", " -----> Pattern#  1", " => Phase: 1", " cycle: 2", " => Bragg R-factor: 1.0"}),
         {{P11, 1.0}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ConsoleCycle> cycles = parse(c.text);
        // Calling last() on an empty list is not allowed, so the test stops here if no cycle was
        // read.
        ASSERT_FALSE(cycles.isEmpty());
        // The last cycle is the one that matters in the case with two: the heading for pattern 1
        // belongs to cycle 1, so the Rwp printed in cycle 2 has no pattern and that cycle stays
        // empty.
        EXPECT_EQ(cycles.last().r_bragg, c.r_bragg);
        EXPECT_EQ(cycles.last().rwp, c.rwp);
    }
    // Without a cycle line there is nothing to attach figures to, and the result is an empty list
    // rather than a cycle with default values.
    EXPECT_TRUE(parse(T({"no cycle here", " => Bragg R-factor: 1.0"})).isEmpty());
}

TEST(RefineConsoleNumbers, FortranExponentsAndOverflowedFields)
{
    // Fortran may write D instead of E for the exponent, so "1.5D+01" must give 15, and it fills a
    // field with asterisks when the number does not fit. Text that is not wholly a number gives no
    // value: "1,5" is neither 1 nor 15.
    const struct {
        const char* text;
        Figure value;
    } cases[] = {
        {"0.466E+05", 46600.0}, {"1.5D+01", 15.0}, {"2.0d-1", 0.2}, {"705.", 705.0},
        {"********", std::nullopt}, {"NaN", std::nullopt}, {"1,5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The comparison is exact, without a tolerance, so the conversion must end on the same
        // double as the literal in the table.
        EXPECT_EQ(_number(QString::fromLatin1(c.text)), c.value);
    }
    // An overflowed figure keeps its key, with nothing as the value.
    const QList<ConsoleCycle> cycles = parse(T({" => CYCLE: 1", " -----> Pattern#  1", " => Phase: 1", " => Bragg R-factor: ******"}));
    ASSERT_EQ(cycles.size(), 1);
    // The key with an empty value differs from a missing key, so a figure that was printed but
    // overflowed can be told from one that was not printed.
    EXPECT_EQ(cycles[0].r_bragg, (QMap<PhasePattern, Figure>{{P11, std::nullopt}}));
}

TEST(RefineConsoleAnnealing, StepsInOrderWithTheirCostLabel)
{
    // The second NT line has an overflowed acceptance, a D exponent and a label padded with blanks
    // inside its brackets. The last one breaks off after the temperature.
    const QString text = T({
        " => SIMULATED ANNEALING SEARCH FOR STARTING CONFIGURATION",
        " => NT:   1  Temp:  10.0000  (%Acc):  45.20  <Step>:  0.2500  <Chi-square>:  1234.56",
        " => NT:   2  Temp:   9.5000  (%Acc):  ****  <Step>:  0.2400  < R-factor >:  1D+03",
        " => NT:   2  Temp:   9.5000  (%Acc):  40.0  <Step>:  0.2400  <Chi-square>:  900.0",
        " => NT:   3  Temp:   9.0",
    });
    const QList<AnnealingStep> steps = parse_annealing(text);
    // Four NT lines give three steps: the line cut off after its temperature yields no step, not a
    // half-filled one.
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps[0], (AnnealingStep{1, 10.0, 45.2, 0.25, 1234.56, QStringLiteral("Chi-square")}));
    // An unreadable acceptance empties only its own field and the step is kept. The cost "1D+03"
    // becomes 1000, and "< R-factor >" loses its inner blanks.
    EXPECT_EQ(steps[1], (AnnealingStep{2, 9.5, std::nullopt, 0.24, 1000.0, QStringLiteral("R-factor")}));
    EXPECT_EQ(steps[2].nt, 2); // a repeated NT is a second step
    EXPECT_TRUE(is_annealing(text));
    // A plain refinement transcript, which has a cycle line but no annealing lines, must not be
    // taken for an annealing run.
    EXPECT_FALSE(is_annealing(T({" => CYCLE: 1"})));
}

TEST(RefineConsoleBestConfigurations, TableColumnsBecomeParameters)
{
    // The table is read by column over three rows: names, then codes, then values. The first
    // column gives x_Fe1, "1", 0.1234. The empty line between the solution line and the table does
    // not end the block.
    const QList<BestConfiguration> found = parse_best_configurations(T({
        " => BEST CONFIGURATIONS FOUND BY Simulated Annealing FOR PHASE:  1",
        " => Configuration parameters ( 345 reflections)",
        " => Configuration parameters ( 999 reflections)",
        " => Sol#:  3  <Chi-square>:  12.345 ::",
        "",
        " => x_Fe1 y_Fe1 z_Fe1",
        " =>  1  2  3",
        " =>  0.1234  0.5678  *****",
        " => Sol#:  4  <Chi-square>:  1.0 ::",
    }));
    ASSERT_EQ(found.size(), 1);
    const BestConfiguration& c = found[0];
    EXPECT_EQ(c.phase, 1);
    // The first reflection count of the block stays; the line with 999 does not replace it.
    EXPECT_EQ(c.reflections, 345);
    // The solution line that follows the table does not overwrite the first one, so number, cost
    // and label all still come from "Sol#:  3".
    EXPECT_EQ(c.solution_number, 3);
    EXPECT_EQ(c.chi_square, 12.345);
    EXPECT_EQ(c.cost_label, QStringLiteral("Chi-square"));
    // The code row stays text, while the value row goes through number reading, so the asterisks
    // under z_Fe1 leave a parameter with no value instead of dropping the column.
    EXPECT_EQ(c.parameters, (QList<ConfigurationParameter>{{QStringLiteral("x_Fe1"), QStringLiteral("1"), 0.1234},
                                                           {QStringLiteral("y_Fe1"), QStringLiteral("2"), 0.5678},
                                                           {QStringLiteral("z_Fe1"), QStringLiteral("3"), std::nullopt}}));
}

TEST(RefineConsoleBestConfigurations, TablesThatDoNotReadGiveNoParameters)
{
    // A table needs three rows of equal length without a break. In the second and third cases the
    // break comes after one row, and the two rows behind it are not joined to the first. A bare
    // arrow therefore differs from an empty line, which may stand inside a table.
    const struct {
        const char* name;
        QString rows;
    } cases[] = {
        {"rows of 5, 5 and 4 words", T({" => a b c d e", " => 1 2 3 4 5", " => 1 2 3 4"})},
        {"an arrow with nothing after it ends the table", T({" => a b", " =>", " => 1 2", " => 3 4"})},
        {"a plain line ends the table", T({" => a b", " some text", " => 1 2", " => 3 4"})},
        {"two rows only", T({" => a b", " => 1 2"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The newline is added by hand because T() ends without one. Otherwise the first table row
        // would be glued to the solution line.
        const QList<BestConfiguration> found =
            parse_best_configurations(T({" => BEST CONFIGURATIONS FOUND BY Simulated Annealing FOR PHASE: 2", " => Sol#: 7 <Cost>: 5.5 ::"}) +
                                      QLatin1Char('\n') + c.rows);
        ASSERT_EQ(found.size(), 1);
        // A table that cannot be read costs only the parameters; the solution line before it still
        // counts.
        EXPECT_EQ(found[0].solution_number, 7);
        EXPECT_EQ(found[0].cost_label, QStringLiteral("Cost"));
        EXPECT_EQ(found[0].chi_square, 5.5);
        EXPECT_TRUE(found[0].parameters.isEmpty());
    }
}

TEST(RefineConsoleBestConfigurations, LaterBlockOfAPhaseWinsAndPhasesAreSorted)
{
    // The phases appear in the order 2, 1, 2. The third block replaces the first, and the result
    // is ordered by phase number, not by place in the text.
    const QList<BestConfiguration> found = parse_best_configurations(T({
        " => BEST CONFIGURATIONS FOUND BY Simulated Annealing FOR PHASE: 2",
        " => Sol#: 1 <Chi-square>: 50.0 ::",
        " => BEST CONFIGURATIONS FOUND BY Simulated Annealing FOR PHASE: 1",
        " => Sol#: 2 <Chi-square>: 40.0 ::",
        " => BEST CONFIGURATIONS FOUND BY Simulated Annealing FOR PHASE: 2",
        " => Sol#: 3 <Chi-square>: 30.0 ::",
    }));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].phase, 1);
    EXPECT_EQ(found[0].solution_number, 2);
    EXPECT_EQ(found[1].phase, 2);
    EXPECT_EQ(found[1].solution_number, 3);
    EXPECT_EQ(found[1].chi_square, 30.0);
}

TEST(RefineConsoleOutcome, VerdictLines)
{
    struct Case {
        const char* name;
        QString text;
        RunOutcome expected;
    };
    // Each expected outcome starts from the default and sets only what its line should set. Since
    // the whole struct is compared, a case also fails when a line changes a field it should leave
    // alone.
    RunOutcome converged_at_7;
    converged_at_7.converged = true;
    converged_at_7.converged_cycle = 7;
    RunOutcome converged;
    converged.converged = true;
    // The reason is the text after the colon on the same line. When it stands on the next line,
    // the flag is set and the reason stays empty.
    RunOutcome not_saved_with_reason;
    not_saved_with_reason.parameters_not_saved = true;
    not_saved_with_reason.not_saved_reason = QStringLiteral("final Chi2 above 1.2 x stored Chi2");
    RunOutcome not_saved;
    not_saved.parameters_not_saved = true;
    // The extension is kept without its leading dot.
    RunOutcome saved_new;
    saved_new.saved_extension = QStringLiteral("NEW");
    // The parameter name can stand in two places: after the arrow, as in "no.: 12 -> X", or before
    // the number, as in "problem with Scale no.: 12". Both forms fill the same fields.
    RunOutcome singular_out;
    singular_out.singular_matrix = true;
    singular_out.singular_parameter = 12;
    singular_out.singular_parameter_name = QStringLiteral("X");
    RunOutcome singular_console;
    singular_console.singular_matrix = true;
    singular_console.singular_parameter = 12;
    singular_console.singular_parameter_name = QStringLiteral("Scale");
    // When neither form matches, the singular flag is still set, and number and name keep their
    // defaults.
    RunOutcome singular_bare;
    singular_bare.singular_matrix = true;
    RunOutcome ended;
    ended.normal_end = true;
    // The two end lines, "Normal end" and "END Date", set the same flag. The final case gives both
    // wordings without "=>", and the outcome must stay at its default.
    const Case cases[] = {
        {"convergence with its cycle", T({" => Convergence reached at this CYCLE !!!! : CYCLE No. 7"}), converged_at_7},
        {"convergence without a cycle", T({" => Convergence reached at this CYCLE"}), converged},
        {"not saved with its reason", T({" => Current parameters not saved to the current QCF file: final Chi2 above 1.2 x stored Chi2"}),
         not_saved_with_reason},
        {"not saved, the reason on the next line", T({" => Current parameters not saved to the current QCF file:", "  Chi2 too high"}),
         not_saved},
        {"saved elsewhere", T({" => Current parameters are saved in a file of extension .NEW"}), saved_new},
        {"singular, the form with the name", T({" => Singular matrix!!, problem with parameter no.: 12 -> X"}), singular_out},
        {"singular, the form with a word", T({" => Singular matrix!!, problem with Scale no.: 12"}), singular_console},
        {"singular, neither form", T({" => Singular matrix!! somewhere"}), singular_bare},
        {"normal end", T({" => Normal end, final calculations and writing"}), ended},
        {"END Date", T({" => END Date: 01/03/2024"}), ended},
        {"END without its arrow is no end", T({" END Date: 01/03/2024", " normal end"}), RunOutcome{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

// The reader looks for its words whatever their case, as the toolkit's case-blind comparison
// folds letters: the long s (U+017F) reads as "s", a letter that folds outside ASCII reads
// as none, and a line of other scripts reads as nothing.
TEST(RefineConsoleOutcome, WordsAreFoundWhateverTheirCase)
{
    struct Case {
        const char* name;
        QString text;
        bool singular;
        bool ended;
        bool converged;
    };
    const Case cases[] = {
        {"upper case", QStringLiteral(" => NORMAL END, FINAL CALCULATIONS AND WRITING"), false, true, false},
        {"mixed case", QStringLiteral(" => convergence REACHED at this cycle"), false, false, true},
        {"lower case", QStringLiteral(" => singular matrix!! somewhere"), true, false, false},
        {"a long s", QStringLiteral(" => \u017Fingular matrix!! somewhere"), true, false, false},
        {"an accented letter is no plain one", QStringLiteral(" => Convergence reached at this CYCL\u00C9"), false, false, false},
        {"other scripts, a lone surrogate", QStringLiteral(" \u0421\u0438\u043D\u0433") + QChar(0xD800) + QStringLiteral(" matrix!!"),
         false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunOutcome o = outcome(c.text);
        EXPECT_EQ(o.singular_matrix, c.singular);
        EXPECT_EQ(o.normal_end, c.ended);
        EXPECT_EQ(o.converged, c.converged);
    }
    // Mixed case in a cycle block: the figures are read as from the usual spelling.
    const QList<ConsoleCycle> cycles = parse(T({" => CYCLE:  3", " => conventional RIETVELD R-factors for Pattern:  1",
                                                " => rp: 14.2  RWP:  18.9  rexp:  9.87", " => \xc5nd Global USER-weigthed Chi2 (Bragg contrib.): 2.5"}));
    // The cycle line itself keeps its capitals here: unlike the phrases below it, the word CYCLE
    // that opens a cycle is matched by case.
    ASSERT_EQ(cycles.size(), 1);
    EXPECT_EQ(cycles[0].rwp.value(1), 18.9);
    // The word with the non-ASCII letter in front of "Global" does not stop the phrase from being
    // found later in the line.
    EXPECT_EQ(cycles[0].global_chi2, 2.5);
}

TEST(RefineConsoleOutcome, NothingIsResetByALaterLine)
{
    // Each detailed line is followed by a bare one of the same kind. The bare line sets its flag
    // again but carries no number or name, and must not clear the 4, the 3 or "Biso" already read.
    // "CYCLE No 4" is also read without the dot after "No".
    const RunOutcome o = outcome(T({" => Convergence reached at this CYCLE : CYCLE No 4", " => Convergence reached at this CYCLE",
                                    " => Singular matrix!!, problem with parameter no.: 3 -> Biso", " => Singular matrix!!"}));
    EXPECT_TRUE(o.converged);
    EXPECT_EQ(o.converged_cycle, 4);
    EXPECT_EQ(o.singular_parameter, 3);
    EXPECT_EQ(o.singular_parameter_name, QStringLiteral("Biso"));
}

TEST(RefineConsoleOutcome, LineEndsOfAnyPlatformSplitLines)
{
    // The text uses CRLF, a lone CR and a lone LF in turn. If the lone CR did not split, cycles 2
    // and 3 would share a line and the count would not be 3.
    const QString text = QStringLiteral(" => CYCLE: 1\r\n => CYCLE: 2\r => CYCLE: 3\n => END Date: x");
    const QList<ConsoleCycle> cycles = parse(text);
    ASSERT_EQ(cycles.size(), 3);
    EXPECT_EQ(cycles[2].cycle_number, 3);
    EXPECT_TRUE(outcome(text).normal_end);
    EXPECT_EQ(latest(text)->cycle_number, 3);
    // An empty text has no latest cycle, so the result is an empty optional. The dereference just
    // above relies on the size check before it.
    EXPECT_FALSE(latest(QString()).has_value());
}

// A long transcript of every kind of line, cut at every line: the reader fed line by line
// must answer what the whole-text readers answer for the same prefix.
QStringList mixed_transcript()
{
    // Most figures are computed from the loop counters, so that a value filed under a wrong key or
    // cycle tends to show. For example, the Rwp of cycle 1 is 12 for pattern 1 and 13 for pattern
    // 2.
    QStringList lines;
    lines << QStringLiteral(" => SIMULATED ANNEALING SEARCH FOR STARTING CONFIGURATION");
    for (int nt = 1; nt <= 3; ++nt)
        lines << QStringLiteral(" => NT: %1  Temp: 10.0  (%Acc): 45.2  <Step>: 0.25  <Chi-square>: %2").arg(nt).arg(100 - nt);
    for (int cycle = 1; cycle <= 4; ++cycle) {
        lines << QStringLiteral(" => CYCLE: %1").arg(cycle);
        for (int pattern = 1; pattern <= 2; ++pattern)
            lines << QStringLiteral(" => Conventional Rietveld R-factors for Pattern: %1").arg(pattern)
                  << QStringLiteral(" => Rp: 1.0 Rwp: %1 Rexp: 3.0 Chi2: 4").arg(10 + cycle + pattern);
        // For cycle 3 the quotient is written rounded, as 1.66667. This does no harm, since both
        // ways of reading start from the same text.
        lines << QStringLiteral(" => Global user-weigthed Chi2 (Bragg contrib.): %1").arg(5.0 / cycle);
        // The patterns are walked a second time, so the phase blocks come after all R-factor
        // headings. The reader must take their pattern from the dashed line and not from the last
        // heading, which was for pattern 2.
        for (int pattern = 1; pattern <= 2; ++pattern) {
            lines << QStringLiteral(" ------------> Pattern# %1").arg(pattern);
            for (int phase = 1; phase <= 2; ++phase)
                lines << QStringLiteral(" => Phase: %1").arg(phase) << QStringLiteral(" => Bragg R-factor: %1").arg(phase + cycle)
                      << QStringLiteral(" => RF-factor : %1").arg(phase * cycle);
        }
    }
    // Phase 2 gets a full table with an empty line after its first row. Phase 1 gets only two rows
    // and so must end up without parameters. Phase 2 comes first to exercise the sorting.
    lines << QStringLiteral(" => BEST CONFIGURATIONS FOUND BY Simulated Annealing FOR PHASE: 2")
          << QStringLiteral(" => Configuration parameters ( 12 reflections)") << QStringLiteral(" => Sol#: 1 <Chi-square>: 3.5 ::")
          << QStringLiteral(" => a b") << QString() << QStringLiteral(" => 1 2") << QStringLiteral(" => 0.5 0.7")
          << QStringLiteral(" => BEST CONFIGURATIONS FOUND BY Simulated Annealing FOR PHASE: 1")
          << QStringLiteral(" => Sol#: 2 <Chi-square>: 2.5 ::") << QStringLiteral(" => c") << QStringLiteral(" => 3");
    lines << QStringLiteral(" => Convergence reached at this CYCLE : CYCLE No. 4")
          << QStringLiteral(" => Current parameters not saved to the current QCF file: too high")
          << QStringLiteral(" => Current parameters are saved in a file of extension  .NEW.")
          << QStringLiteral(" => Normal end, final calculations and writing");
    return lines;
}

TEST(RefineConsoleReader, LineByLineEqualsWholeTextAtEveryPrefix)
{
    const QStringList lines = mixed_transcript();
    // One reader lives through the whole loop and is queried after each line, so asking for
    // results must not disturb the state that later lines build on.
    ConsoleReader reader;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        reader.add_line(lines[n]);
        // The prefix holds the lines up to and including the one just fed. Some prefixes end
        // inside a cycle or a half-read table, and there too both ways must agree.
        const QString prefix = lines.mid(0, n + 1).join(QLatin1Char('\n'));
        SCOPED_TRACE(lines[n].toStdString());
        // These are ASSERTs because the reader carries its state forward: after a first
        // difference, the later prefixes would mostly repeat it. The trace names the line that
        // caused it.
        ASSERT_EQ(reader.cycles(), parse(prefix));
        ASSERT_EQ(reader.annealing(), parse_annealing(prefix));
        ASSERT_EQ(reader.best_configurations(), parse_best_configurations(prefix));
        ASSERT_EQ(reader.outcome(), outcome(prefix));
        ASSERT_EQ(reader.is_annealing(), is_annealing(prefix));
    }
    // The finished transcript, as a check that the fixture reaches every reader.
    const QList<BestConfiguration> best = reader.best_configurations();
    // The results are sorted by phase, so best[0] is phase 1 with its two-row table and best[1] is
    // phase 2 with the columns a and b.
    ASSERT_EQ(best.size(), 2);
    EXPECT_EQ(best[0].parameters.size(), 0);
    EXPECT_EQ(best[1].parameters.size(), 2);
    EXPECT_EQ(reader.cycles().size(), 4);
    // Two phases in each of two patterns give four keys in the last cycle.
    EXPECT_EQ(reader.cycles().last().r_bragg.size(), 4);
    // The transcript prints ".NEW." here, so the closing dot must go as well as the leading one.
    EXPECT_EQ(reader.outcome().saved_extension, QStringLiteral("NEW"));
    EXPECT_EQ(reader.outcome().not_saved_reason, QStringLiteral("too high"));
}

TEST(RefineConsoleReader, FeedingTextInPiecesEqualsFeedingItWhole)
{
    const QString text = mixed_transcript().join(QStringLiteral("\r\n"));
    ConsoleReader pieces;
    // Splitting removes the line ends, so each piece arrives bare. add_text must take a non-empty
    // piece as a complete line, and not wait for a newline or join it to the next piece.
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        pieces.add_text(line);
    // The whole text still contains the empty line that the pieces lose, and the cycles and the
    // outcome must not depend on it.
    EXPECT_EQ(pieces.cycles(), parse(text));
    EXPECT_EQ(pieces.outcome(), outcome(text));
    // The empty piece of the blank line adds no line; every other piece is one.
    EXPECT_EQ(pieces.line_count(), mixed_transcript().size() - 1);
}

} // namespace

} // namespace test_refine_console
