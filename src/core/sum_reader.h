// The refinement program's ".sum" summary: Bragg R-factors and weight fractions per phase
// and pattern, and each pattern's reliability Chi2.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::sum_reader {

// One phase of one pattern: a powder pattern's Bragg block, or an integrated-intensity
// (single-crystal) pattern's R-factors and Chi2.
struct PhaseBraggResult {
    std::optional<int> pattern; // nothing when no pattern header came before it
    int phase_number = 0;
    QString phase_name;
    std::optional<double> bragg_r;
    std::optional<double> vol;
    std::optional<double> vol_sigma;
    std::optional<double> fract_percent;
    std::optional<double> fract_sigma;
    std::optional<double> rf_factor;
    std::optional<double> atz;
    std::optional<double> brindley;
    // An integrated-intensity pattern's figures; its "RF -factor" is kept as rf_factor.
    bool integrated = false;
    std::optional<double> rf2;
    std::optional<double> rf2w;
    std::optional<double> chi2_intens;
    std::optional<double> rf2_mixed; // "RF2-mixed Mag+Nuc" of a magnetic structure
    bool operator==(const PhaseBraggResult&) const = default;
};

// Every powder phase block closed by its "Rf-factor=" line, and every phase of an
// integrated-intensity block that gave a figure, in file order.
QList<PhaseBraggResult> read_bragg_results(const QStringList& lines);
// Pattern number -> Chi2: the Bragg-contributions value where the file gives one, else the
// all-points value; for an integrated-intensity pattern without reliability blocks, the
// Chi2(Intens) of its first phase. Empty for a calculation-only run.
QMap<int, double> read_pattern_chi2(const QStringList& lines);

// A figure of the program's output: a decimal number or an infinity; asterisks, NaN and
// other text give nothing. Shared by the readers of ".out" and ".sum".
std::optional<double> read_figure(QStringView token);
// A file read as Latin-1 and split at every line-end form; nothing when it cannot be read.
std::optional<QStringList> read_latin1_lines(const QString& path);

} // namespace edit_orvel::core::sum_reader
