// Writes the stand-in library's control files: a classic single-pattern layout.
#include "conversion_library/qcf_writer.h"

namespace edit_orvel::conversion_library {

int Job::written() const
{
    if (!calculate)
        return code;
    // Adding 2 turns 0 into 2 and 1 into 3, but it would turn -1 into 1, which already stands for
    // a neutron refinement. Negative codes therefore get -3 directly.
    return code < 0 ? -3 : code + 2;
}

namespace {

// Pads on the left and does not cut: a text longer than the width comes back whole, so a long
// value pushes its row wider instead of losing digits.
QString padded(const QString& text, int width)
{
    return text.rightJustified(width);
}

// Tests the code as asked for, not the value from written(), so the answer is the same for a
// refinement and a calculation.
bool tof(const Job& job)
{
    return job.code < 0;
}

// The cells are joined without a separator, so the padding alone keeps neighbours apart and the
// width must be larger than the text. "0.00" at width 11 gives seven blanks before each value.
QString repeated(const QString& text, int count, int width)
{
    QString row;
    for (int i = 0; i < count; ++i)
        row += padded(text, width);
    return row;
}

// A phase's block for a pattern measured on a single crystal: its scale factors, its
// extinction and its own cell, in place of the profile block of a powder pattern.
QStringList single_crystal_block(const QStringList& cell, const QString& scale_code)
{
    QStringList cell_row;
    // The row is later joined with an empty string, so the blank between two cell values comes
    // from this padding. It is there for values of up to 10 characters.
    for (const QString& value : cell)
        cell_row << padded(value, 11);
    // Each row of values is followed by its row of codes. Apart from the scale code passed in, the
    // codes are zero, which leaves extinction and cell fixed. The order of the rows is the layout
    // itself, as the "!" lines are just comments between them.
    return {
        QStringLiteral("!-------> Scale, Extinction and  Cell Parameters for Pattern #  1"),
        QStringLiteral("!  Scale Factors "),
        QStringLiteral("!   Sc1        Sc2         Sc3         Sc4         Sc5         Sc6"),
        QStringLiteral("  0.1000") + repeated(QStringLiteral("0.000"), 5, 12) + QStringLiteral("    "),
        padded(scale_code, 12) + repeated(QStringLiteral("0.00"), 5, 12),
        QStringLiteral("!  Extinction Parameters "),
        QStringLiteral("! Ext1       Ext2       Ext3       Ext4       Ext5       Ext6       Ext7   Ext-Model"),
        padded(QStringLiteral("0.000"), 7) + repeated(QStringLiteral("0.000"), 6, 11) + padded(QStringLiteral("0"), 8),
        repeated(QStringLiteral("0.00"), 7, 11),
        QStringLiteral("!     a          b         c        alpha      beta       gamma      #Cell Info"),
        cell_row.join(QString()),
        repeated(QStringLiteral("0.00000"), 6, 11),
        QStringLiteral("! x-Lambda/2  +          Not yet used parameters"),
        repeated(QStringLiteral("0.00000"), 5, 12),
        repeated(QStringLiteral("0.00"), 5, 12),
    };
}

} // namespace

// Collects the lines top to bottom and joins them at the end. Two choices steer what is written:
// powder or single crystal decides which sections exist, and time of flight or constant wavelength
// decides which variant of a section is used. A section must be added or dropped together with its
// "!" heading.
QString control_file(const QStringList& sources, const QList<Phase>& phases, const Job& job)
{
    QStringList names;
    for (const Phase& phase : phases)
        names << phase.name;
    const bool powder = !job.single_crystal;
    // The same profile number goes into the job row and into the Npr column of every phase row, so
    // both places are filled from this one variable.
    const int npr = tof(job) ? 9 : 5;
    // A refinement frees one parameter per phase, its scale factor, and a calculation frees none.
    // This count has to agree with the non-zero codes written below, so freeing another parameter
    // means changing both.
    const int refined = job.calculate ? 0 : int(phases.size());

    QStringList out;
    out << QStringLiteral("COMM %1").arg(names.join(QStringLiteral(" + ")));
    out << QStringLiteral("! Made from: %1").arg(sources.join(QStringLiteral(", ")));
    out << QStringLiteral("!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut");
    // The placeholders fill Job, Npr, Nph, Cry and Uni. For a time-of-flight calculation of two
    // powder phases they become -3, 9, 2, 0 and 1. The field widths keep the numbers under their
    // headings.
    out << QStringLiteral("%1 %2 %3   0   0   0   0   0   0   0   0   0   0   0 %4   %5   0   0   1")
               .arg(job.written(), 4)
               .arg(npr, 3)
               .arg(phases.size(), 3)
               .arg(job.single_crystal ? 1 : 0, 3)
               .arg(tof(job) ? 1 : 0);
    out << QStringLiteral("!");
    out << QStringLiteral("!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana");
    out << QStringLiteral("   0   0   1   0   1   0   4   0   0   3  10   1   1   0   0   0   1");
    out << QStringLiteral("!");
    if (powder) {
        if (tof(job)) {
            out << QStringLiteral("!  Bkpos    Wdt    Iabscor");
            out << QStringLiteral("  5000.000  8.0000       2");
        } else if (job.code == 0) {
            // Code 0 gets two different wavelengths with a ratio of 0.5. The neutron row in the
            // next branch repeats one wavelength and sets the ratio to 0.
            out << QStringLiteral("! Lambda1  Lambda2    Ratio    Bkpos    Wdt    Cthm     muR   AsyLim   Rpolarz  2nd-muR");
            out << QStringLiteral(" 1.540560 1.544390  0.50000   40.000  8.0000  0.7998  0.0000   30.00    0.0000  0.0000");
        } else {
            out << QStringLiteral("! Lambda1  Lambda2    Ratio    Bkpos    Wdt    Cthm     muR   AsyLim   Rpolarz  2nd-muR");
            out << QStringLiteral(" 1.594000 1.594000  0.00000   60.000 10.0000  0.0000  0.0000   50.00    0.0000  0.0000");
        }
        out << QStringLiteral("!");
        // The scan limits written here, 5000 to 20000 or 10 to 120, appear again in the plot range
        // at the end of the file, so change the two together.
        if (tof(job)) {
            out << QStringLiteral("!NCY  Eps  R_at  R_an  R_pr  R_gl    Tof-min      <Step>     Tof-max    Sent0");
            out << QStringLiteral("  20  0.10  1.00  1.00  1.00  1.00   5000.000      5.0000   20000.000    0.000");
        } else {
            out << QStringLiteral("!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0");
            out << QStringLiteral("  20  0.10  1.00  1.00  1.00  1.00     10.0000   0.020000   120.0000   0.000   0.000");
        }
    } else {
        // A single crystal has no scan, so its row stops after R_gl and carries neither limits nor
        // a step.
        out << QStringLiteral("!NCY  Eps  R_at  R_an  R_pr  R_gl");
        out << QStringLiteral("  20  0.10  1.00  1.00  1.00  1.00");
    }
    out << QStringLiteral("!");
    out << QStringLiteral("%1    !Number of refined parameters").arg(refined, 7);
    out << QStringLiteral("!");
    if (powder) {
        if (tof(job)) {
            out << QStringLiteral("!  Zero    Code    Dtt1    Code    Dtt2    Code  Dtt_1overd  Code  2ThetaBank");
            out << QStringLiteral("  0.00000    0.00 7000.000    0.00  0.00000    0.00  0.00000    0.00   90.000");
        } else {
            out << QStringLiteral("!  Zero    Code    SyCos    Code   SySin    Code  Lambda     Code MORE");
            out << QStringLiteral("  0.00000    0.00  0.00000    0.00  0.00000    0.00 0.000000    0.00   0");
        }
        out << QStringLiteral("!   Background coefficients/codes  for Pattern#  1  (Polynomial of 6th degree)");
        out << QStringLiteral("     100.000       0.000       0.000       0.000       0.000       0.000");
        // Six zero codes under the six coefficients keep the background out of the refinement, in
        // line with the parameter count above.
        out << QStringLiteral("        0.00        0.00        0.00        0.00        0.00        0.00");
    }

    for (int p = 0; p < phases.size(); ++p) {
        const Phase& phase = phases[p];
        // The tens hold the parameter's number and the units a 1: the first phase gets 11, the
        // second 21, the third 31. Each phase thus has its own number, running from 1 up to the
        // refined count.
        const QString scale_code = job.calculate ? QStringLiteral("0.00000") : QStringLiteral("%1.00000").arg(10 * (p + 1) + 1);
        // The same code with two decimals, matching the other codes in the scale row of the
        // single-crystal block.
        const QString sc1_code = job.calculate ? QStringLiteral("0.00") : QStringLiteral("%1.00").arg(10 * (p + 1) + 1);
        out << QStringLiteral("!-------------------------------------------------------------------------------");
        out << QStringLiteral("!  Data for PHASE number:  %1  ==> Current R_Bragg for Pattern#  1:     0.00").arg(p + 1, 2);
        out << QStringLiteral("!-------------------------------------------------------------------------------");
        out << phase.name;
        out << QStringLiteral("!");
        out << QStringLiteral("!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth       ATZ    Nvk Npr More");
        // Nat is taken from the atom list, so it equals the number of two-line entries written
        // below. Jbt is fixed at 0, which is what makes two lines per atom the right layout. Irf
        // is 4 for a single crystal and 0 for a powder.
        out << QStringLiteral("%1   0   0 0.0 0.0 1.0   0 %2   0   0   0       0.0000   0 %3   0")
                   .arg(phase.atoms.size(), 4)
                   .arg(job.single_crystal ? 4 : 0, 3)
                   .arg(npr, 3);
        out << QStringLiteral("!");
        out << QStringLiteral("%1<--Space group symbol").arg(phase.space_group.leftJustified(25));
        out << QStringLiteral("!Atom   Typ       X        Y        Z     Biso       Occ     In Fin N_t Spc /Codes");
        for (const Atom& atom : phase.atoms) {
            // The call with several texts replaces all markers in one pass, so a label that
            // happens to contain a percent sign and a digit is not taken for a marker.
            out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7   0   0   0    0")
                       .arg(atom.label.leftJustified(6), atom.type.leftJustified(6), padded(atom.x, 8), padded(atom.y, 8),
                            padded(atom.z, 8), padded(atom.biso, 8), padded(atom.occ, 8));
            // Five zero codes, one each for X, Y, Z, Biso and Occ, hold the atom fixed.
            out << QStringLiteral("                 0.00     0.00     0.00     0.00     0.00");
        }
        // The single-crystal block brings its own scale and cell rows, so the powder profile rows
        // must be skipped for this phase.
        if (!powder) {
            out << single_crystal_block(phase.cell, sc1_code);
            continue;
        }
        out << QStringLiteral("!-------> Profile Parameters for Pattern #  1");
        out << QStringLiteral("!  Scale        Shape1      Bov      Str1      Str2      Str3   Strain-Model");
        out << QStringLiteral("   1.0000       0.00000   0.00000   0.00000   0.00000   0.00000       0");
        out << QStringLiteral("   %1     0.000     0.000     0.000     0.000     0.000").arg(scale_code, 9);
        out << QStringLiteral("!       U         V          W           X          Y        GauSiz   LorSiz Size-Model");
        out << QStringLiteral("   0.010000  -0.010000   0.010000   0.000000   0.050000   0.000000   0.000000    0");
        out << QStringLiteral("      0.000      0.000      0.000      0.000      0.000      0.000      0.000");
        out << QStringLiteral("!     a          b         c        alpha      beta       gamma      #Cell Info");
        QStringList cell;
        // Here the values are joined with a blank, so they stay separate even when one fills or
        // exceeds its 10 characters.
        for (const QString& value : phase.cell)
            cell << padded(value, 10);
        out << QStringLiteral(" ") + cell.join(QLatin1Char(' '));
        out << QStringLiteral("     0.00000     0.00000     0.00000     0.00000     0.00000     0.00000");
        out << QStringLiteral("!  Pref1    Pref2      Asy1     Asy2     Asy3     Asy4");
        out << QStringLiteral("   0.00000  0.00000  0.00000  0.00000  0.00000  0.00000");
        out << QStringLiteral("      0.00     0.00     0.00     0.00     0.00     0.00");
    }
    if (powder) {
        out << QStringLiteral("!  2Th1/TOF1    2Th2/TOF2  Pattern to plot");
        out << (tof(job) ? QStringLiteral("   5000.000    20000.000       1") : QStringLiteral("   10.000      120.000       1"));
    }
    // Joining puts line ends between the lines, so the last one needs its own.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace edit_orvel::conversion_library
