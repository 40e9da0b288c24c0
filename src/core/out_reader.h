// The final table of refined parameters in the refinement program's ".out" file.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::out_reader {

// One row: " -> Parameter number  N : name  value( +/- esd )".
struct RefinedParameter {
    int number = 0;
    QString raw_name;
    QString base;                // the name without its "_pat<n>" and "_ph<n>" suffixes
    std::optional<int> phase;
    std::optional<int> pattern;
    std::optional<double> value;
    std::optional<double> sigma;
    bool is_background = false;  // base "Bck_<digits>", any case
    std::optional<int> background_index;
    bool operator==(const RefinedParameter&) const = default;
};

// Every row of the table in file order; empty without its header or rows.
QList<RefinedParameter> read_refined_parameters(const QStringList& lines);
// The parts of a symbolic name (number, value and sigma left as they are).
RefinedParameter split_name(const QString& raw_name);

} // namespace edit_orvel::core::out_reader
