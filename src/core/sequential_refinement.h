// A sequential refinement over a numbered series of data files: the command line, the
// series, the console's end-of-file line and the ".seq" summary.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::sequential_refinement {

// What the set-up dialog returns.
struct SequentialConfig {
    QString folder;
    QString data_code;
    QString extension; // as typed
    int n1 = 0;
    int n2 = 0;
    bool save_prf = true;
    bool save_hkl = false;
    bool save_extra = false;
    bool save_dis = false;
    bool save_calc = false;
    bool operator==(const SequentialConfig&) const = default;
};

struct SeqPhase {
    int number = 0;
    std::optional<double> r_bragg;
    std::optional<double> r_bragg_sigma;
    std::optional<double> cell_volume;
    std::optional<double> cell_volume_sigma;
    std::optional<double> weight_fraction;
    std::optional<double> weight_fraction_sigma;
    bool operator==(const SeqPhase&) const = default;
};

struct SeqParameter {
    int index = 0;
    QString name;
    std::optional<double> value;
    std::optional<double> sigma;
    bool operator==(const SeqParameter&) const = default;
};

// One block of the ".seq" file: one data file of the series.
struct SeqEntry {
    QString data_file;
    int num_parameters = 0;
    int num_patterns = 0;
    int num_phases = 0;
    std::optional<int> processed;
    QList<std::optional<double>> temperatures; // one per pattern
    QList<std::optional<double>> numors;
    std::optional<double> global_chi2;
    QList<SeqPhase> phases;         // in the order each phase first occurs
    QList<SeqParameter> parameters; // in file order
    bool operator==(const SeqEntry&) const = default;
};

// Which outputs to keep per file; all off by default.
struct SaveFlags {
    bool prf = false;
    bool hkl = false;
    bool extra = false;
    bool dis = false;
    bool calc = false;
};

// Trimmed, leading dots removed, "dat" when nothing is left.
QString normalised_extension(const QString& extension);
// "seq", stem, code (or code.ext), n1, n2, five y/n flags, "n".
QStringList build_args(const QString& stem, const QString& data_code, const QString& extension, int n1, int n2,
                       const SaveFlags& save = {});
// (lowest, highest) file number present, or nothing.
std::optional<QPair<int, int>> detect_range(const QString& folder, const QString& data_code, const QString& extension);
// Names of the data files present, in the order the series walks them (downward when n1 > n2).
QStringList list_files(const QString& folder, const QString& data_code, const QString& extension, int n1, int n2);
// (data file, Chi2 or nothing) for the "## Tessorak processing <file> : Chi2 = <v>" line.
std::optional<QPair<QString, std::optional<double>>> parse_file_boundary(QStringView line);
// The lines with Rpa set to -3 under the classic output-flags header, so the series starts
// a fresh ".seq"; unchanged without that header.
QStringList set_fresh_seq(const QStringList& lines);
QList<SeqEntry> parse_seq(const QString& text);

} // namespace edit_orvel::core::sequential_refinement
