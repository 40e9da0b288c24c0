// The multi-pattern layout: per-pattern rows and blocks, NPATT flags, weights, the conversion
// from the classic layout, adapting a phase to another file, and adding, moving, removing and
// switching experiments.
#pragma once

#include "core/background.h"
#include "core/codes.h"
#include "core/errors.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace edit_orvel::core::multipattern {

// A classic file whose layout the converter cannot split faithfully.
EDIT_ORVEL_REFUSAL(UnsupportedLayout);

// ---- Reading the layout -------------------------------------------------------------------

// The NPATT line, tested on the trimmed line: (1) "NPATT" and its whitespace, (2) the count,
// (3) the whitespace after it, (4) the flags, (5) the rest.
extern const QRegularExpression NPATT_LINE_RE;
// The W_PAT line, tested on the trimmed line: (1) "W_PAT", (2) its whitespace, (3) the weights.
extern const QRegularExpression W_PAT_LINE_RE;
// First words (lower case) of a per-pattern header row.
inline const QStringList PER_PATTERN_ROW_STARTS = {QStringLiteral("job"), QStringLiteral("ipr")};
// A pattern reference: group 1 the part before the digits, group 2 the digits.
extern const QRegularExpression PATTERN_REF_SUB_RE;
// A phase reference ("----> Phase #   1"): group 1 the part before the digits, group 2 the digits.
extern const QRegularExpression PHASE_REF_SUB_RE;

inline constexpr int IRF_COLUMN = 0;
inline constexpr int NPR_COLUMN = 1;
inline constexpr int JTYP_COLUMN = 2;
inline const QString SINGLE_CRYSTAL_IRF = QStringLiteral("4");
inline const QString SINGLE_CRYSTAL_NPR = QStringLiteral("0");
inline constexpr int WEIGHT_DECIMALS = 3;

// One pattern's values row under one per-pattern header row.
struct PerPatternRow {
    int header_line = 0;            // 0-based
    QStringList names;              // the header's words, leading "!" removed
    QHash<QString, QString> values; // name -> this pattern's token (names past the row's end absent)
    QList<int> rows;                // every values row under the header; row n is pattern n's
    bool operator==(const PerPatternRow&) const = default;
};

// One block that belongs to one pattern.
struct Block {
    int number = 0;             // the pattern its header names
    int first = 0;              // its header line (0-based)
    int last = 0;               // its last line, inclusive
    QString key;                // its kind, the same for every pattern
    std::optional<int> phase;   // the phase ordinal, for blocks inside a phase
    QList<int> extent() const;
    bool operator==(const Block&) const = default;
};

bool is_multi_pattern_layout(const QStringList& lines);

// The weights of the W_PAT line as written; empty without one.
QStringList weights(const QStringList& lines);
// The W_PAT line rewritten with the values normalised to a sum of 1 ("%.3f"); a value that
// is no number counts as 0, and a total of 0 or less makes them all equal. The lines
// unchanged without a W_PAT line or without values.
QStringList set_weights(const QStringList& lines, const QStringList& values);
QStringList set_weights(const QStringList& lines, const QList<double>& values);
QStringList _renormalise_weights(const QStringList& lines);

// Whether a line is a per-pattern header row (first word Job or Ipr, no Nph word).
bool is_per_pattern_header(const QString& line);
// One entry per per-pattern header row that has a row for the 1-based pattern; empty for a
// classic file.
QList<PerPatternRow> pattern_rows(const QStringList& lines, int pattern_number);

// Every block above the first phase, in document order.
QList<Block> header_region_blocks(const QStringList& lines);
// Every block inside the phases (or inside one phase, by ordinal), each with its phase.
QList<Block> phase_pattern_blocks(const QStringList& lines, std::optional<int> phase_number = std::nullopt);
// The phase's "!Irf Npr Jtyp ..." block for the pattern, or nothing.
std::optional<Block> phase_pattern_irf_block(const QStringList& lines, int phase_number, int pattern);
std::optional<int> phase_pattern_npr(const QStringList& lines, int phase_number, int pattern);
std::optional<int> phase_pattern_irf(const QStringList& lines, int phase_number, int pattern);
QStringList write_phase_pattern_npr(const QStringList& lines, int phase_number, int pattern, int value);
QStringList write_phase_pattern_irf(const QStringList& lines, int phase_number, int pattern, int value);
// (start, end) spans above the phases that belong to the pattern, end exclusive.
QList<std::pair<int, int>> pattern_global_regions(const QStringList& lines, int pattern);
// The same with the line of the first phase header (the line count without phases) known.
QList<std::pair<int, int>> pattern_global_regions(const QStringList& lines, int pattern, int first_phase_line);
// pattern_global_regions of every pattern at once: pattern number -> its spans.
QHash<int, QList<std::pair<int, int>>> all_pattern_global_regions(const QStringList& lines, int first_phase_line);

// The Job of one pattern from the main per-pattern row, or nothing.
std::optional<QString> _job_of(const QStringList& lines, int pattern_number);
bool _is_single_crystal(const QStringList& lines, int pattern_number);
// A header's kind: its left-stripped text with the digits of every pattern reference "#".
QString _block_key(const QString& header);
// The line with every pattern (phase) reference pointing at `number`.
QString _renumbered(const QString& line, int number);
QString _rephased(const QString& line, int phase);

// A phase section that another block cuts in two (a symmetry-modes block inside it, say):
// the rest of the phase lies outside every section, so the phase cannot be handled whole.
struct SplitPhase {
    int phase = 0;      // its ordinal
    QString block;      // the cutting block's header, trimmed
};
std::optional<SplitPhase> find_split_phase(const QStringList& lines, std::optional<int> phase_number = std::nullopt);

// Fresh parameter numbers for codes copied from another file: each parameter number of the
// source gets one number of its own above every number the target uses, so copied codes stay
// refined together among themselves but are never tied to an unrelated parameter of the
// target that happens to carry the same number.
class CopiedCodes {
public:
    CopiedCodes(const QStringList& source, const QStringList& target);
    // The source's lines `first` to `last` (0-based, inclusive) with their codes renumbered.
    QStringList lines(int first, int last);
    // One codeword value (a background point's, say) renumbered.
    std::optional<double> code(std::optional<double> code);

private:
    int number_for(int source_number);

    const QStringList& source_;   // not owned; outlives this object
    codes::CodeMap map_;
    background::FreshNumbers fresh_;
    QHash<int, int> numbers_;
};

// ---- Conversion from the classic layout ---------------------------------------------------

inline const QStringList OLD_ROW_1 = QStringLiteral(
    "Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut").split(QLatin1Char(' '));
inline const QStringList OLD_ROW_2 = QStringLiteral(
    "Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana").split(QLatin1Char(' '));
inline const QStringList NEW_FILE_1 = QStringLiteral("Nph Dum Ias Nre Cry Opt Aut").split(QLatin1Char(' '));
inline const QStringList NEW_PATTERN_1 = QStringLiteral(
    "Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Anm Int").split(QLatin1Char(' '));
inline const QStringList NEW_FILE_2 = QStringLiteral("Mat Qcf NLI Rpa Sym Sho").split(QLatin1Char(' '));
inline const QStringList NEW_PATTERN_2 = QStringLiteral(
    "Ipr Ppl Ioc Ls1 Ls2 Ls3 Prf Ins Hkl Fou Ana").split(QLatin1Char(' '));
inline const QStringList OLD_RANGE_ROW_CW = QStringLiteral(
    "NCY Eps R_at R_an R_pr R_gl Thmin Step Thmax PSD Sent0").split(QLatin1Char(' '));
inline const QStringList OLD_RANGE_ROW_TOF = QStringLiteral(
    "NCY Eps R_at R_an R_pr R_gl TOF-min <Step> TOF-max").split(QLatin1Char(' '));
inline const QStringList RANGE_ROW_SHARED = QStringLiteral("NCY Eps R_at R_an R_pr R_gl").split(QLatin1Char(' '));
inline const QStringList RANGE_ROW_CW = QStringLiteral("Thmin Step Thmax PSD Sent0").split(QLatin1Char(' '));
inline const QStringList RANGE_ROW_TOF = QStringLiteral("TOF-min <Step> TOF-max").split(QLatin1Char(' '));
inline const QStringList NEW_PHASE_ROW = QStringLiteral("Nat Dis Ang Jbt Isy Str Furth ATZ Nvk More").split(QLatin1Char(' '));
inline const QStringList MULTI_OPTIONAL_ROW = QStringLiteral("Jvi Jdi Hel Sol Mom Ter N_Domains").split(QLatin1Char(' '));
inline const QStringList LINE_19_3 = QStringLiteral("Irf Npr Jtyp Nsp_Ref Ph_Shift").split(QLatin1Char(' '));
inline const QStringList LINE_19_4 = QStringLiteral("Pr1 Pr2 Pr3 Brind Rmua Rmub Rmuc").split(QLatin1Char(' '));
inline constexpr int THIRD_COLUMN = 2;

// The phase row ("!Nat Dis ...") and the classic optional row ("!Jvi Jdi ..."), left-stripped.
extern const QRegularExpression PHASE_ROW_RE;
extern const QRegularExpression OPTIONAL_ROW_RE;

// New lines in the multi-pattern layout (a copy when already so). Throws UnsupportedLayout.
QStringList to_multi_pattern(const QStringList& lines);
// The template with its third name taken from the source row when it has one.
QStringList phase_row_names(const QStringList& template_names, const QStringList& source_names);
// Every classic phase row rewritten the multi-pattern way; `job` is the default Jtyp.
QStringList _convert_phases(const QStringList& lines, const QString& job);

// ---- Adapting a phase block to another file -----------------------------------------------

inline const QStringList CLASSIC_PHASE_ROW = QStringLiteral(
    "Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth ATZ Nvk Npr More").split(QLatin1Char(' '));
inline const QStringList CLASSIC_OPTIONAL_ROW = QStringLiteral(
    "Jvi Jdi Hel Sol Mom Ter Brind RMua RMub RMuc Jtyp Nsp_Ref Ph_Shift N_Domains").split(QLatin1Char(' '));

// Whether a phase block is written the multi-pattern way, by its own phase row.
bool phase_block_is_multi_pattern(const QStringList& block);
// The phase block (its lines from header to last line) rewritten for the target's layout.
QStringList adapt_phase_block(const QStringList& block, const QStringList& target_lines,
                              const QString& job = QStringLiteral("1"), bool same_file = false);

// ---- Adding experiments -------------------------------------------------------------------

// The target with the source's pattern added as its new last pattern. Throws OutOfRangeError
// and UnsupportedLayout.
QStringList copy_pattern_into(const QStringList& source_lines, int pattern_number, const QStringList& target_lines);
// The file with a copy of one of its patterns added as the new last pattern.
QStringList duplicate_pattern(const QStringList& lines, int source_number);
// A copied in-phase pair corrected for the pattern it now belongs to (Jtyp, and Irf and Npr
// of a single-crystal pattern).
QStringList _fix_new_pair(const QStringList& lines, int pattern_number, const QStringList& body);

// ---- Moving, removing and switching experiments -------------------------------------------

// Pattern `from_number` moved to position `to_number` (clamped). Throws InvalidRequestError
// and OutOfRangeError.
QStringList reorder_pattern(const QStringList& lines, int from_number, int to_number);
// The file without one pattern, the later ones renumbered. Throws InvalidRequestError and
// OutOfRangeError.
QStringList remove_pattern(const QStringList& lines, int pattern_number);
// The phase (ordinal) switched on or off for the pattern, its blocks for that pattern added
// or removed with the flag. Never throws: lines equal to the input mean nothing could be done.
QStringList set_phase_pattern_active(const QStringList& lines, int phase_number, int pattern_number, bool on);

} // namespace edit_orvel::core::multipattern
