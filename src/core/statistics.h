// The statistics the refinement program stamps into the control file it rewrites, and the
// comparison of two states of one file.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::statistics {

inline const QString NPH_LABEL = QStringLiteral("Nph");

// Both matched on the line with its surrounding blanks removed.
extern const QRegularExpression GLOBAL_CHI2_RE; // "! Current global Chi2 (Bragg contrib.) = v"
extern const QRegularExpression PHASE_STAT_RE;  // "!  Data for PHASE number: 1 ==> Current R_Bragg for Pattern# 2: v"

// One phase of one pattern as stamped in its phase header.
struct PhaseStatistic {
    int phase_number = 0;
    int pattern_number = 1; // 1 when the line names no pattern
    std::optional<double> r_bragg;
    std::optional<double> chi2; // set instead of r_bragg when the metric is Chi2
    std::optional<double> magnetic_r;
    bool operator==(const PhaseStatistic&) const = default;
};

struct Statistics {
    std::optional<double> global_chi2;
    QList<PhaseStatistic> phases; // in file order
    bool complete = true;

    // No global Chi2 and no phase entry: a file never refined.
    bool is_empty() const { return !global_chi2 && phases.isEmpty(); }
    // The first entry of that (phase, pattern) pair, or nothing.
    std::optional<PhaseStatistic> for_phase(int phase_number, int pattern_number = 1) const;
    bool operator==(const Statistics&) const = default;
};

struct ComparisonRow {
    QString label;
    std::optional<double> before;
    std::optional<double> after;
    // +1 when after is below before (better), -1 above, 0 equal; nothing when a side lacks it.
    std::optional<int> direction() const;
    bool operator==(const ComparisonRow&) const = default;
};

struct Comparison {
    QList<ComparisonRow> rows;
    std::optional<bool> improved;
};

// Never fails: unreadable figures are nothing.
Statistics read(const QStringList& lines);
// The whole number under the first "!" row whose words include "Nph", or nothing.
std::optional<int> declared_phase_count(const QStringList& lines);
// Distinct phase numbers among the phase headers.
int present_phase_count(const QStringList& lines);
// False while a rewrite in progress shows fewer phase headers than the file declares.
bool is_complete(const QStringList& lines);
Comparison compare(const Statistics& before, const Statistics& after);
// The lines without the first global Chi2 line that has "!" as its very first character.
QStringList clear_global_chi2(const QStringList& lines);

// A stamped figure: asterisks, NaN and other unreadable text give nothing.
std::optional<double> _number(QStringView value);

} // namespace edit_orvel::core::statistics
