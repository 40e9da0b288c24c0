// Single-crystal blocks of a phase (scale, extinction, cell), the Cry flag and the calculation trailer.
#pragma once

#include "core/capability.h"
#include "core/errors.h"
#include "core/structure.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <utility>

namespace edit_orvel::core::single_crystal {

// The block header; the very pattern of structure::SINGLE_CRYSTAL_HEADER_RE (group 1 the pattern).
inline const QRegularExpression& BLOCK_HEADER_RE = structure::SINGLE_CRYSTAL_HEADER_RE;
extern const QRegularExpression SCALE_HEADER_RE;   // "!" and the word "Sc1"
extern const QRegularExpression EXT_HEADER_RE;     // "!" and the word "Ext1"
extern const QRegularExpression TRAILER_HEADER_RE; // "! Parameters for Single X-tal calculations"

inline constexpr int SCALE_COUNT = 6;
inline constexpr int EXTINCTION_COUNT = 7;
inline constexpr int ANISOTROPIC_MODEL = 4;
inline constexpr int ANISOTROPIC_COUNT = 6;
inline constexpr int ISOTROPIC_COUNT = 1;
// Extinction model -> label, for the models 0 to 4.
const QList<QPair<int, QString>>& EXTINCTION_MODEL_LABELS();
// The models offered for selection: 0, 1 and 4.
inline const QList<int> SAFE_EXTINCTION_MODELS = {0, 1, 4};
// Six times "0.000000".
const QStringList& DEFAULT_CELL();
// The 15 lines of a fresh block, "%1" standing for the 3-wide pattern number and "%2"
// for the cell row.
const QStringList& NEW_BLOCK_TEMPLATE();

// The line positions (0-based) of one block, valid only for the lines it was found in.
struct SingleCrystalBlock {
    int pattern = 0;
    int header_line = 0;
    int scale_values_line = 0;
    int scale_codes_line = 0;
    int ext_values_line = 0;
    int ext_codes_line = 0;
    int last_line = 0;

    QStringList scales(const QStringList& lines) const;           // first 6 tokens
    QStringList scale_codes(const QStringList& lines) const;      // first 6 tokens
    QStringList extinctions(const QStringList& lines) const;      // first 7 tokens
    QStringList extinction_codes(const QStringList& lines) const; // first 7 tokens
    // The 8th token of the extinction values row, "0" when the row is shorter.
    QString extinction_model(const QStringList& lines) const;
    int active_extinction_count(const QStringList& lines) const;
    bool operator==(const SingleCrystalBlock&) const = default;
};

// The blocks of one phase (1-based ordinal) in file order; empty for a powder phase or an
// ordinal out of range. A header without a scale and an extinction header of its own gives none.
QList<SingleCrystalBlock> find_blocks(const QStringList& lines, int phase_number);
// The blocks of every phase in one pass: entry k holds find_blocks of ordinal k + 1. `phases`
// is phase_sections of the lines, when the caller has them already.
QList<QList<SingleCrystalBlock>> find_all_blocks(const QStringList& lines);
QList<QList<SingleCrystalBlock>> find_all_blocks(const QStringList& lines, const QList<structure::Section>& phases);

// 6 for the anisotropic model 4, else 1 (also for nothing or a non-number).
int active_extinction_count(std::optional<QStringView> model);
// (model, label) of the offered models in ascending order.
QList<QPair<int, QString>> extinction_model_choices();

// The first up to 6 values and codes written over the scale rows, token by token.
QStringList set_scales(const QStringList& lines, const SingleCrystalBlock& block,
                       const QStringList& values, const QStringList& codes);
// Only the extinction values and codes the model now written in `lines` uses.
QStringList set_extinctions(const QStringList& lines, const SingleCrystalBlock& block,
                            const QStringList& values, const QStringList& codes);
// The model (token 7 of the extinction values row) rewritten; a shorter row stays.
QStringList set_extinction_model(const QStringList& lines, const SingleCrystalBlock& block, int model);

// The 15 lines of a fresh block for one pattern; `cell` completed from DEFAULT_CELL, cut to six.
QStringList new_block(int pattern_number, const QStringList& cell = {});

// The Cry of the classic main row as a whole integer, or nothing.
std::optional<int> read_cry(const QStringList& lines);
// New lines with the classic main row's Cry rewritten in place. Throws InvalidRequestError
// when the file has no classic main row with a Cry value: a caller must never believe
// it wrote a Cry it could not place.
QStringList set_cry(const QStringList& lines, int cry);

// The three lines of a single-crystal calculation trailer for a wavelength text.
QStringList build_calculation_trailer(const QString& wavelength);
// The same for a number, printed as the shortest text that reads back as that number.
QStringList build_calculation_trailer(double wavelength);
// The shortest decimal text of a number that reads back as it ("1.0", "1.5406", "1e-05").
QString shortest_decimal(double value);
bool has_calculation_trailer(const QStringList& lines);
// The lines without the first trailer (and the UB matrix that may follow it).
QStringList remove_calculation_trailer(const QStringList& lines);

// Whether a classic powder file can become single crystal; pattern 1 is its only pattern.
Capability can_convert_from_powder(const QStringList& lines, int pattern = 1);
// Whether one pattern of a multi-pattern file can become single crystal.
Capability can_convert_pattern_to_single_crystal(const QStringList& lines, int pattern);
// The same with the file's phase sections and profile blocks already found (phase_sections and
// find_profile_sections of the same lines).
Capability can_convert_pattern_to_single_crystal(const QStringList& lines, int pattern,
                                                 const QList<structure::Section>& phases,
                                                 const QList<structure::ProfileSection>& blocks);
// What that test reads of the whole file about each pattern, read in one pass for all of
// them: a file of many banks is then read once, not once per bank.
struct PatternLines {
    QHash<int, QString> instruments;       // pattern -> "CW" or "TOF", its first instrument line above the first phase
    QSet<std::pair<int, int>> irf_blocks;  // (0-based phase position, pattern) of each phase's "Irf Npr Jtyp" rows
    std::optional<int> declared;           // declared_pattern_count
    // Each pattern's Job and Int from the first per-pattern row set that has both columns and
    // a row for it: pattern -> (Job, Int), either nothing when unreadable.
    QHash<int, std::pair<std::optional<int>, std::optional<int>>> job_and_int;
    // (pattern, phase ordinal) -> the index of its first block in the profile blocks given to
    // `of`; empty when none were given.
    QHash<std::pair<int, int>, qsizetype> first_blocks;
    bool blocks_indexed = false;
    // With `blocks` (find_profile_sections of the same lines and phases), they are indexed too.
    static PatternLines of(const QStringList& lines, const QList<structure::Section>& phases,
                           const QList<structure::ProfileSection>* blocks = nullptr);
};
// The same test with those lines already read (PatternLines::of the same lines and phases).
Capability can_convert_pattern_to_single_crystal(const QStringList& lines, int pattern,
                                                 const QList<structure::Section>& phases,
                                                 const QList<structure::ProfileSection>& blocks,
                                                 const PatternLines& read);

// A refused conversion to single crystal, with the sentence shown to the user.
EDIT_ORVEL_REFUSAL(ChangeRefused);

// The classic powder file converted to single crystal: each phase's profile block for the
// pattern replaced by a fresh single-crystal block with its own cell and Irf 4, the pattern's
// excluded regions, background, instrument line and zero-shift row removed, and Cry 1 (Cry 4
// with the calculation trailer for a pattern calculation). Throws ChangeRefused.
QStringList convert_from_powder(const QStringList& lines, int pattern = 1);
// One pattern of a multi-pattern file converted to single crystal (Int 1); Cry and the other
// patterns stay. Throws ChangeRefused.
QStringList convert_pattern_to_single_crystal(const QStringList& lines, int pattern);
// The lines with the trailer appended after the last line (before the empty piece a final
// line feed leaves, so that the file still ends with one).
QStringList append_calculation_trailer(const QStringList& lines, double wavelength);

} // namespace edit_orvel::core::single_crystal
