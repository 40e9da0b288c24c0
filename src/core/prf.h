// Pattern files written after a run: the tabular powder and single-crystal readers, the
// pattern record every pattern source produces, and the tick, label and mask helpers.
#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace edit_orvel::core::prf {

// A file that is not a readable pattern file (the messages are fixed texts).
EDIT_ORVEL_REFUSAL(PatternFormatError);

using Array = QList<double>;
using Mask = QList<bool>;
// An excluded region (low, high), low < high.
using Range = std::pair<double, double>;

// Reflection types of a superspace file: 0 "nuclear", 1 "magnetic", 2 "nuclear+magnetic".
extern const QStringList SUPERSPACE_REFLECTION_TYPES;
inline const QString SELECTOR_REFLECTION_TYPE = QStringLiteral("reflection_type");
inline const QString SELECTOR_PROPAGATION_VECTOR = QStringLiteral("propagation_vector");

struct TofCalibration {
    double zero = 0;
    double dtt1 = 0;
    double dtt2 = 0;
    bool operator==(const TofCalibration&) const = default;
};

// What stands above the table of a powder file.
struct PrfHeaderMetadata {
    int n_phases = 0;
    QList<int> reflection_counts;
    QList<int> propagation_vector_counts;
    QList<QStringList> propagation_vectors;  // per phase, its vector lines, trimmed
    bool superspace = false;
    QList<Range> exclusions;
    std::optional<double> wavelength;
    std::optional<TofCalibration> tof_calibration;
    bool operator==(const PrfHeaderMetadata&) const = default;
};

// One reflection row.
struct BraggReflection {
    double two_theta = 0;        // position, in the unit of the x axis
    QString hkl;                 // inside the first non-empty parentheses, trimmed; "?" without
    int phase = 1;
    int wavelength_index = 1;
    std::optional<int> selector; // reflection type (superspace) or propagation-vector index K
    QString selector_kind;       // SELECTOR_REFLECTION_TYPE or SELECTOR_PROPAGATION_VECTOR
    std::optional<int> reflection_type;     // the selector, when selector_kind says so
    std::optional<int> propagation_vector;  // the selector, when selector_kind says so
    bool operator==(const BraggReflection&) const = default;
};

// One pattern ready to be drawn, in one of three shapes. Powder (parse_prf, and the live
// snapshot reader): title, two_theta .. bragg_types, phases, reflections, and either the
// prf_header group or kind/pattern/cycle. Single crystal (parse_mono_prf): title, stl,
// gobs, gcal, sigma, hkl, dubious, phases, bragg, bragg_hkl. Raw (the pattern dock): x, y,
// sigma, title, axis_type. Arrays of one record share one length.
struct PatternData {
    std::optional<QString> kind;  // "powder" or "mono" for a snapshot; nothing for a file
    QString title;

    Array two_theta;  // 2θ in degrees, or time of flight in µs when axis_type is "tof"
    Array yobs;
    Array ycalc;
    Array ydiff;
    std::optional<Array> backg;
    std::optional<Mask> excluded_mask;
    QList<Range> exclusions;
    QList<Array> bragg;                   // per phase: tick positions, ascending
    QList<QList<QStringList>> bragg_hkl;  // per phase, per tick: the labels merged into it
    QList<QList<QList<int>>> bragg_types; // per phase, per tick: their type codes
    QStringList phases;                   // "1", "2", ... one per entry of bragg
    QList<BraggReflection> reflections;   // in file order

    std::optional<PrfHeaderMetadata> prf_header;
    std::optional<double> wavelength;
    std::optional<QString> axis_type;     // "tof" or "cw"
    std::optional<TofCalibration> tof_calibration;

    std::optional<int> pattern;
    std::optional<int> cycle;

    Array stl;
    Array gobs;
    Array gcal;
    std::optional<Array> sigma;
    QStringList hkl;
    Mask dubious;

    Array x;
    Array y;

    bool operator==(const PatternData&) const = default;
};

// The profile columns a powder reader filled, moved into `data`: positions, observed,
// calculated and difference, and the background where the reader has one for every row.
void take_profile(PatternData& data, Array&& x, Array&& yobs, Array&& ycalc, Array&& diff, std::optional<Array>&& backg);

// "mono" for a single-crystal file, "powder" otherwise. The title line is not looked at,
// so a powder file titled with one of the single-crystal words stays a powder file.
QString detect_prf_type(const QString& path);
QString detect_prf_type_bytes(const QByteArray& bytes);

// The powder record of a file; fails with PatternFormatError or file_bytes::FileError.
PatternData parse_prf(const QString& path);
PatternData parse_prf_bytes(const QByteArray& bytes);

// The single-crystal record of a file; fails likewise.
PatternData parse_mono_prf(const QString& path);
PatternData parse_mono_prf_bytes(const QByteArray& bytes);

// The header block of a file's lines, given the 0-based index of its table header.
PrfHeaderMetadata read_prf_header_metadata(const QStringList& lines, qsizetype header_index);

// Whether a line is a powder table header ("2Theta Yobs ..." or "T.O.F. Yobs ...").
bool is_powder_prf_table_header(QStringView line);

// Rows of (position, label) grouped into ticks: the rows sorted by position then label,
// each joining the group whose first position lies within `tolerance` of it.
std::pair<Array, QList<QStringList>> group_reflections_by_position(
    const QList<std::pair<double, QString>>& rows, double tolerance = 1e-05);

// The label of one reflection.
QString format_powder_reflection_hkl(const BraggReflection& reflection, bool show_wavelength,
                                     bool show_k_index = false);
// The type code of a reflection: its reflection type, else -1 without a propagation
// vector, 0 for K = 0 and 1 for any other K.
int _reflection_type_code(const BraggReflection& reflection);

// A label laid out for a tooltip line: "  (1 0 0) [nuclear]".
QString format_hkl_tooltip_label(const QString& hkl);

// The two series of a single-crystal plot: squared structure factors, or amplitudes (the
// square roots, negative values raised to 0).
std::pair<Array, Array> mono_scatter_series(const Array& gobs, const Array& gcal, bool amplitude_view = false);

// True at every x inside one of the ranges (bounds inclusive).
Mask ranges_to_mask(const Array& x, const QList<Range>& ranges);
// (first x, last x) of every run of true points at least min_len points long.
QList<Range> mask_to_ranges(const Array& x, const Mask& mask, int min_len = 5);

} // namespace edit_orvel::core::prf
