// A generator of large synthetic control files for the benchmarks.
#include "qcf_generator.h"

#include <QString>

namespace edit_orvel::bench {

namespace {

// Pads on the left but does not cut: f(11, 8, 2) gives three blanks and 11.00, while a number
// longer than the width keeps all its digits and pushes the rest of its row to the right.
QString f(double v, int width, int decimals) { return QString::number(v, 'f', decimals).rightJustified(width); }

// Writes everything that stands before the first phase. Several patterns get a layout with one
// flags row for each pattern; a single pattern has its flags, wavelength and range on shared rows.
// Both then go through the same loops for backgrounds, excluded regions and zero shifts.
void write_pattern_globals(QStringList& out, const GeneratorOptions& o)
{
    const bool multi = o.patterns > 1;
    out << "COMM Synthetic control file for benchmarks";
    if (multi) {
        out << QStringLiteral("NPATT %1  ").arg(o.patterns, 6) + QString("   1").repeated(o.patterns)
                + " <- Flags for patterns (1:refined, 0: excluded)";
        out << "W_PAT" + QString("   1.000").repeated(o.patterns);
        out << "!Nph Dum Ias Nre Cry Opt Aut";
        out << QStringLiteral(" %1   0   0   0   0   0   1").arg(o.phases, 3);
        out << "!Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Anm Int";
        // The background and excluded-region counts in these rows must equal the rows written by
        // the loops further down. The spacing matters as well: the tree benchmark finds a bank's
        // row by the text of its 9, 30 and 2 in three-wide columns, and by the pattern number that
        // ends the row.
        for (int p = 1; p <= o.patterns; ++p)
            out << QStringLiteral("%1 %2 %3 %4   0   0   0   0   0   0   0   0   0   0  !-> Patt#: %5")
                       .arg(o.time_of_flight ? -1 : 0, 4).arg(o.time_of_flight ? 9 : 7, 3)
                       .arg(o.background_points, 3).arg(o.excluded_regions, 3).arg(p);
        out << "!";
        out << "!File names of data(patterns) files";
        for (int p = 1; p <= o.patterns; ++p)
            out << QStringLiteral("sample_%1.dat").arg(p);
        out << "!";
        out << "!Mat Qcf NLI Rpa Sym Sho";
        out << "   0   1   0   0   0   0";
        out << "!Ipr Ppl Ioc Ls1 Ls2 Ls3 Prf Ins Hkl Fou Ana";
        for (int p = 1; p <= o.patterns; ++p)
            out << QStringLiteral("   0   0   1   0   4   0   3  10   0   0   1  !-> Patt#: %1").arg(p);
        out << "!";
        for (int p = 1; p <= o.patterns; ++p) {
            if (o.time_of_flight) {
                out << QStringLiteral("!  Bkpos    Wdt    Iabscor for Pattern#%1").arg(p, 3);
                out << QStringLiteral("  %1  8.0000     1").arg(f(4000.0 + 500.0 * p, 8, 3));
                continue;
            }
            out << QStringLiteral("! Lambda1  Lambda2    Ratio    Bkpos    Wdt    Cthm     muR   AsyLim   Rpolarz  2nd-muR -> Patt# %1").arg(p, 2);
            out << " 1.540560 1.544390  0.50000   40.000  8.0000  0.7998  0.0000   40.00    0.0000  0.0000";
        }
        out << "!NCY Eps R_at R_an R_pr R_gl";
        out << "         15       0.10       1.00       1.00       1.00       1.00";
        for (int p = 1; p <= o.patterns; ++p) {
            // The time-of-flight limits move with the pattern: pattern 1 runs from 1400 to 16200
            // in steps of 3, pattern 2 from 1800 to 17400 in steps of 4. The background and the
            // excluded regions below repeat these formulas, so change them together.
            if (o.time_of_flight) {
                out << QStringLiteral("!    TOF-min      <Step>       TOF-max  -> Patt#: %1").arg(p);
                out << QStringLiteral("  %1     %2 %3").arg(f(1000.0 + 400.0 * p, 9, 4)).arg(f(2.0 + p, 6, 4))
                           .arg(f(15000.0 + 1200.0 * p, 10, 4));
                continue;
            }
            out << QStringLiteral("!     Thmin       Step       Thmax    PSD    Sent0  -> Patt#: %1").arg(p);
            out << "    10.0000     0.0200   120.0000     0.0000     0.0000";
        }
    } else {
        out << "! Files => DAT-file: sample_1.dat,  QCF-file: synthetic";
        out << "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut";
        out << QStringLiteral("   0   7 %1 %2 %3   0   0   0   0   0   0   0   0   0   0   0   0   0   1")
                   .arg(o.phases, 3).arg(o.background_points, 3).arg(o.excluded_regions, 3);
        out << "!";
        out << "!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana";
        out << "   0   0   1   0   1   0   4   0   0   3  10   0   0   0   0   0   1";
        out << "!";
        out << "! Lambda1  Lambda2    Ratio    Bkpos    Wdt    Cthm     muR   AsyLim   Rpolarz  2nd-muR";
        out << " 1.540560 1.544390  0.50000   40.000  8.0000  0.7998  0.0000   40.00    0.0000  0.0000";
        out << "!";
        out << "!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0";
        out << "  15  0.10  1.00  1.00  1.00  1.00    20.0000     0.0200   120.0000   0.000   0.000";
    }
    // Time of flight takes effect only with more than one pattern; a single pattern keeps the
    // 2Theta layout even when the option is set. The profile blocks and the closing plot range
    // test the same pair of conditions.
    const bool tof = o.time_of_flight && multi;
    for (int p = 1; p <= o.patterns; ++p) {
        out << "!";
        out << QStringLiteral("!2Theta/TOF/E(Kev)   Background  for Pattern#%1").arg(p, 3);
        // Low and span add up to the pattern's upper limit: 1400 + 14800 = 16200 for pattern 1.
        // The points divide the span by their count, so the last one stays one step short of that
        // limit.
        const double low = tof ? 1000.0 + 400.0 * p : 10.0;
        const double span = tof ? 14000.0 + 800.0 * p : 110.0;
        // A code is ten times the parameter number plus 1, the form from which the tree benchmark
        // gets the number back by dividing by 10. Every third point, from the first on, is fixed
        // with code 0; point 1 gets 10011, parameter 1001. The pattern does not enter, so point b
        // has the same code in each pattern.
        for (int b = 0; b < o.background_points; ++b)
            out << QStringLiteral("   %1  %2  %3").arg(f(low + b * span / o.background_points, tof ? 10 : 8, 4))
                       .arg(f(100.0 + (b % 7) * 3.1, 10, 4)).arg(f(b % 3 == 0 ? 0.0 : 10 * (b + 1000) + 1, 8, 2));
        out << "!";
        out << QStringLiteral("!  Excluded regions (LowT  HighT) for Pattern#%1").arg(p, 3);
        // For time of flight, region 0 covers what lies below the scan and later ones what lies
        // above it: 0 to 1400 and 16200 to 30000 for pattern 1. Otherwise the regions are 5 wide
        // and start 50 apart: 0 to 5, 50 to 55.
        for (int e = 0; e < o.excluded_regions; ++e) {
            if (tof)
                out << QStringLiteral("  %1  %2").arg(f(e == 0 ? 0.0 : 15000.0 + 1200.0 * p, 10, 2))
                           .arg(f(e == 0 ? 1000.0 + 400.0 * p : 30000.0, 10, 2));
            else
                out << QStringLiteral("  %1  %2").arg(f(e * 50.0, 10, 2)).arg(f(e * 50.0 + 5, 10, 2));
        }
        out << "!";
    }
    // The number follows the phase count alone: two phases give 30.
    out << QStringLiteral("  %1    !Number of refined parameters").arg(o.phases * 10 + 10);
    for (int p = 1; p <= o.patterns; ++p) {
        // Pattern p refines its zero as parameter p + 1 and its Dtt1 as p + 11, so pattern 1 has
        // codes 21 and 121. The two series stay apart for up to ten patterns, and all of them stay
        // below the phases' numbers, which start at 100, as long as there are fewer than 89
        // patterns.
        if (tof) {
            out << "!  Zero    Code    Dtt1    Code    Dtt2    Code  Dtt_1overd  Code  2ThetaBank ->Patt# " + QString::number(p);
            out << QStringLiteral("  %1 %2 %3 %4  %5    0.00  0.00000    0.00 %6")
                       .arg(f(-3.5 + 0.7 * p, 8, 5)).arg(f(10.0 * (p + 1) + 1, 7, 2)).arg(f(2500.0 + 1100.0 * p, 9, 3))
                       .arg(f(10.0 * (p + 11) + 1, 7, 2)).arg(f(-0.8 + 0.1 * p, 8, 5)).arg(f(35.0 + 25.0 * p, 8, 3));
            continue;
        }
        out << "!  Zero    Code    SyCos    Code   SySin    Code  Lambda     Code MORE ->Patt# " + QString::number(p);
        out << "  0.01000   11.00  0.00000    0.00  0.00000    0.00 0.000000    0.00   0";
    }
}

// Writes one phase: its heading, name, atoms, and then a profile block for each pattern. The phase
// number counts from 1 and goes into the refinement codes as phase * 100 plus an offset, which
// keeps the parameters of different phases apart.
void write_phase(QStringList& out, const GeneratorOptions& o, int phase)
{
    out << "!-------------------------------------------------------------------------------";
    // A pattern count below one still gives one heading row here, and one profile block below.
    for (int p = 1; p <= std::max(1, o.patterns); ++p)
        out << QStringLiteral("!  Data for PHASE number: %1  ==> Current R_Bragg for Pattern#%2:     2.00")
                   .arg(phase, 3).arg(p, 3);
    out << "!-------------------------------------------------------------------------------";
    // The name stands alone on its line, without blanks after it: the benchmarks look up Phase_1
    // by comparing whole lines.
    out << QStringLiteral("Phase_%1").arg(phase);
    out << "!";
    out << "!Nat Dis Ang Jbt Isy Str Furth        ATZ    Nvk Npr More";
    out << QStringLiteral("  %1   0   0   0   0   0   0    1234.5670   0   7   0").arg(o.atoms_per_phase, 3);
    if (o.patterns > 1) {
        out << QStringLiteral("!Contributions (0/1) of this phase to the %1 patterns").arg(o.patterns, 2);
        out << QString("  1").repeated(o.patterns);
    }
    out << "!";
    out << "P 21/c                   <--Space group symbol";
    out << "!Atom   Typ       X        Y        Z     Biso       Occ     In Fin N_t Spc /Codes";
    // Each atom takes two rows, its values and then their codes, and the count in the row under
    // !Nat must match the number of these pairs.
    for (int a = 0; a < o.atoms_per_phase; ++a) {
        out << QStringLiteral("O%1     O    %2 %3 %4 %5 %6   0   0   0    0")
                   .arg(a + 1, -3).arg(f(0.1 + a * 0.01, 8, 5)).arg(f(0.2, 8, 5)).arg(f(0.3, 8, 5))
                   .arg(f(0.5, 8, 5)).arg(f(1.0, 8, 5));
        // Only x of every fourth atom is refined: the atom with index 4 in phase 2 gets 10 * 204 +
        // 1 = 2041. Up to 72 atoms, these numbers stay clear of the offsets from 71 on that the
        // time-of-flight cell codes use.
        out << QStringLiteral("                 %1     0.00     0.00     0.00      0.00")
                   .arg(f(a % 4 == 0 ? 10.0 * (phase * 100 + a) + 1 : 0.0, 8, 2));
    }
    for (int p = 1; p <= std::max(1, o.patterns); ++p) {
        out << QStringLiteral("!-------> Profile Parameters for Pattern # %1").arg(p);
        if (o.time_of_flight && o.patterns > 1) {
            // Scale codes use offsets from 91 and Sig-1 codes from 81, so phase 1 and pattern 2
            // give 1921 and 1821. With up to nine patterns neither series runs into the other or
            // into the next phase's numbers.
            const QString scale_code = f(10.0 * (phase * 100 + 90 + p) + 1, 8, 2);
            out << "!  Scale         Extinc      Bov     Str1     Str2     Str3    Strain-Model";
            out << QStringLiteral("  %1   0.0000   0.0000   0.0000   0.0000   0.0000       0").arg(f(0.0123 * p, 10, 6));
            out << QStringLiteral("    %1     0.00     0.00     0.00     0.00     0.00").arg(scale_code);
            out << "!      Sig-2       Sig-1       Sig-0       Sig-Q     G-Strain     G-Size        Z0  Size-Model";
            out << QStringLiteral("     0.0000 %1      0.0000      0.0000      0.0000      0.0000      0.0000    0")
                       .arg(f(40.0 + 12.5 * p, 10, 4));
            out << QStringLiteral("       0.00 %1        0.00        0.00        0.00        0.00        0.00")
                       .arg(f(10.0 * (phase * 100 + 80 + p) + 1, 10, 2));
            out << "!      Gam-2       Gam-1       Gam-0        LStr        LSiz";
            out << QStringLiteral("     0.0000 %1      0.0000      0.0000      0.0000").arg(f(2.0 + 0.3 * p, 10, 4));
            out << "       0.00        0.00        0.00        0.00        0.00";
            out << "!     a          b         c        alpha      beta       gamma      #Cell Info";
            out << "   5.000000   6.000000   7.000000  90.000000  95.000000  90.000000";
            // The cell belongs to the phase, so its codes stand under pattern 1 only and the other
            // patterns get zeros. Phase 1 has 1711 to 1741 for a, b, c and beta; alpha and gamma
            // stay fixed at 90, as a monoclinic cell needs. A code such as 1711.00000 is wider
            // than its eight columns and shifts the rest of the row.
            out << QStringLiteral("   %1   %2   %3    0.00000 %4    0.00000")
                       .arg(f(p == 1 ? 10.0 * (phase * 100 + 71) + 1 : 0.0, 8, 5)).arg(f(p == 1 ? 10.0 * (phase * 100 + 72) + 1 : 0.0, 8, 5))
                       .arg(f(p == 1 ? 10.0 * (phase * 100 + 73) + 1 : 0.0, 8, 5)).arg(f(p == 1 ? 10.0 * (phase * 100 + 74) + 1 : 0.0, 10, 5));
            out << "!      Pref1      Pref2        alph0       beta0       alph1       beta1      alphQ     betaQ";
            out << QStringLiteral("     0.0000      0.0000 %1 %2 %3 %4      0.0000    0.0000")
                       .arg(f(0.0, 12, 6)).arg(f(0.0321 - 0.002 * p, 11, 6)).arg(f(0.5971 + 0.01 * p, 11, 6)).arg(f(0.0081, 11, 6));
            out << "       0.00        0.00         0.00        0.00        0.00        0.00       0.00      0.00";
            continue;
        }
        out << "!  Scale        Shape1      Bov      Str1      Str2      Str3   Strain-Model";
        out << "  0.1000E-02   0.50000   0.00000   0.00000   0.00000   0.00000       0";
        // The scale is the only refined value in this layout's profile block.
        out << QStringLiteral("    %1     0.000     0.000     0.000     0.000     0.000").arg(f(10.0 * (phase * 100 + 90 + p) + 1, 8, 2));
        out << "!       U         V          W           X          Y        GauSiz   LorSiz Size-Model";
        out << "   0.010000  -0.010000   0.010000   0.000000   0.050000   0.000000   0.000000    0";
        out << "      0.000      0.000      0.000      0.000      0.000      0.000      0.000";
        out << "!     a          b         c        alpha      beta       gamma      #Cell Info";
        out << "   5.000000   6.000000   7.000000  90.000000  95.000000  90.000000";
        out << "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000";
        out << "!  Pref1    Pref2      Asy1     Asy2     Asy3     Asy4      S_L      D_L";
        out << "  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000";
        out << "     0.00     0.00     0.00     0.00     0.00     0.00     0.00     0.00";
    }
}

} // namespace

// The order is fixed: globals, phases counted from 1, then the plot range.
QStringList generate_qcf(const GeneratorOptions& o)
{
    QStringList out;
    write_pattern_globals(out, o);
    for (int ph = 1; ph <= o.phases; ++ph)
        write_phase(out, o, ph);
    // The plot range must stay exactly the last two lines: the tree benchmark inserts its limits
    // and restraints two lines before the end.
    out << "!  2Th1/TOF1    2Th2/TOF2  Pattern to plot";
    out << (o.time_of_flight && o.patterns > 1 ? "   1400.000   16200.000       1" : "     10.000     120.000       1");
    return out;
}

// Measures a file of one phase and one of two, then works out how many phases fit. This holds
// because each further phase adds the same number of lines and the globals do not grow with the
// phases.
QStringList generate_qcf_of_size(int target_lines, int patterns)
{
    GeneratorOptions o;
    o.patterns = patterns;
    o.phases = 1;
    const int one = int(generate_qcf(o).size());
    o.phases = 2;
    const int per_phase = int(generate_qcf(o).size()) - one;
    // The division rounds down, so the file stays at or under the target unless one phase alone
    // exceeds it. If one phase gave 100 lines and each further one 40, a target of 250 would give
    // 1 + 150 / 40 = 4 phases and 220 lines.
    o.phases = std::max(1, 1 + (target_lines - one) / std::max(1, per_phase));
    return generate_qcf(o);
}

QStringList generate_repeated_banks(int target_lines, int patterns)
{
    GeneratorOptions o;
    o.patterns = patterns;
    o.phases = 2;
    o.atoms_per_phase = 6;
    o.background_points = 30;
    o.excluded_regions = 2;
    o.time_of_flight = true;
    const QStringList one = generate_qcf(o);
    QStringList out;
    out.reserve(target_lines + one.size());
    // Whole files are appended, so the result can pass the target by less than one copy. With five
    // patterns a copy has 464 lines, and a target of 50,000 gives 108 copies, 50,112 lines. Each
    // copy keeps its own COMM line and plot range.
    while (out.size() < target_lines)
        out += one;
    return out;
}

QStringList generate_five_bank_tof()
{
    GeneratorOptions o;
    o.patterns = 5;
    o.phases = 1;
    o.atoms_per_phase = 11;
    o.background_points = 32;
    o.excluded_regions = 2;
    o.time_of_flight = true;
    QStringList out = generate_qcf(o);
    // Relies on the generator writing its COMM line first; the line is replaced, so the line count
    // stays the same.
    out[0] = QStringLiteral("COMM Generated: five detector banks of one time-of-flight run, one phase");
    // The real file's lines carry the trailing blanks its writers leave: its comments run to
    // 60 columns, its atom rows and cell rows end in a run of blanks. With them the file has
    // the real one's 19,865 bytes, and a copy of it costs what a copy of the real one does.
    for (QString& line : out) {
        // The tests match the literal text of the rows written above, so a change to the atom
        // labels or the cell values there would leave those rows unpadded. Lines already longer
        // than 60 columns are not cut. The size check keeps the look at the second character
        // within the line.
        if (line.startsWith(QLatin1Char('!')) || line.startsWith(QLatin1String("COMM")))
            line = line.leftJustified(60);
        else if (line.size() > 1 && line[0] == QLatin1Char('O') && line[1].isDigit())
            line += QString(19, QLatin1Char(' '));
        else if (line.startsWith(QLatin1String("   5.000000   6.000000")))
            line += QString(20, QLatin1Char(' '));
    }
    return out;
}

// Copies stand back to back with nothing between them: one has 376 lines, so 133 of them make
// 50,008. No copies give an empty list.
QStringList generate_five_bank_tof_copies(int copies)
{
    const QStringList one = generate_five_bank_tof();
    QStringList out;
    out.reserve(one.size() * copies);
    for (int i = 0; i < copies; ++i)
        out += one;
    return out;
}

// Replaces one row of a default file with a line of the given number of tokens, as a comment if
// asked, and reports its index when long_line is not null. The default options must give at least
// two phases, as the row is looked up in the second.
QStringList generate_long_line(int tokens, bool comment, int* long_line)
{
    QStringList out = generate_qcf(GeneratorOptions{});
    QString line = comment ? QStringLiteral("!") : QString();
    // Each token takes five characters, its blank included, and the one more is for the comment
    // mark.
    line.reserve(5 * tokens + 1);
    for (int i = 0; i < tokens; ++i)
        line += QLatin1String(" 0.00");
    // The codes row under the first atom of the second phase.
    int at = -1;
    int atoms_headers = 0;
    for (int i = 0; i < out.size(); ++i)
        if (out[i].startsWith(QLatin1String("!Atom")) && ++atoms_headers == 2) {
            // The header is followed by the first atom's values and then by its codes, hence two
            // lines on.
            at = i + 2;
            break;
        }
    // The row is overwritten, not inserted, so the other lines keep their indices.
    out[at] = line;
    if (long_line)
        *long_line = at;
    return out;
}

} // namespace edit_orvel::bench
