// A pattern's instrumental rows in the control file: reading and rewriting values and codes
// by column name in both layouts, the kind in force, Res, the rows Npr 10 needs, and applying
// a resolution file.
#pragma once

#include "core/errors.h"
#include "core/instrument_parameters.h"
#include "core/structure.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace edit_orvel::core::irf {
struct IrfFile;
}

namespace edit_orvel::core::instrument_qcf {

using instrument_parameters::ProfileKind;

// Field name -> token text (values) or codeword text (codes).
using FieldValues = QMap<QString, QString>;

// The refusals of apply_irf (not the like-named error of the multi-pattern converter).
EDIT_ORVEL_REFUSAL(UnsupportedKind);
EDIT_ORVEL_REFUSAL(UnsupportedLayout);

// The kinds whose rows this module finds: CW7, TOF9, TOF13, TOF10.
inline const QStringList SUPPORTED_KINDS = {QStringLiteral("CW7"), QStringLiteral("TOF9"),
                                            QStringLiteral("TOF13"), QStringLiteral("TOF10")};
inline const QStringList TOF_SWITCHABLE_KINDS = {QStringLiteral("TOF9"), QStringLiteral("TOF13"),
                                                 QStringLiteral("TOF10")};

// The classic Job header: "!" in the first column and exactly the nineteen names Job ... Aut.
extern const QRegularExpression JOB_HEADER_RE;
// A phase row header: "!", the word Nat and later the word Jbt (left-stripped, any case).
extern const QRegularExpression PHASE_NPR_HEADER_RE;
// "!  Resolution file for Pattern# N" ("!" in the first column, any case); group 1 the pattern.
extern const QRegularExpression RESOLUTION_FILE_HEADER_RE;

// The header rule of one group of a kind, or nothing for a group without one (CW4's).
const QRegularExpression* header_rule(const QString& kind_key, const QString& group_label);

// Rows written when a phase enters Npr 10 ("%1" is the pattern number in two characters).
inline const QString ZERO_SHIFT_HEADER_4PAIR = QStringLiteral(
    "!    Zero       Code      Dtt1      Code       Dtt2     Code  Dtt_1overd    Code  2ThetaBank  -> Patt# %1");
inline const QString ZERO_SHIFT_HEADER_3PAIR = QStringLiteral(
    "!    Zero       Code      Dtt1      Code       Dtt2     Code   2ThetaBank  -> Patt# %1");
inline const QString CROSSOVER_HEADER = QStringLiteral(
    "!   Zerot/Code    Dtt1t/Code    Dtt2t/Code    x-cross/Code   Width/Code");
inline const QString RISE_DECAY_THERMAL_HEADER = QStringLiteral("!     alph0t      beta0t      alph1t      beta1t");

// Values laid out under a header's words: the i-th value starts at the i-th word's column
// ("!" counting as blank), or one blank after the value before it; values past the words
// are dropped; no trailing blanks.
QString pad_to_header_spans(const QString& header, const QStringList& values);

// Every field of `kind` the file carries: global groups from the pattern (1-based), per-phase
// groups from the pattern's profile block at 0-based position `phase`. Missing fields are absent.
FieldValues read_fields(const QStringList& lines, const ProfileKind& kind, int pattern = 1, int phase = 0);
// Each named token rewritten in place; names the file does not carry are skipped. Throws
// InvalidRequestError, naming the field, when a value to be written is not one finite
// number; then nothing is written.
QStringList write_fields(const QStringList& lines, const ProfileKind& kind, const FieldValues& values,
                         int pattern = 1, int phase = 0);
// The codes of the global fields that have a code slot. The writer refuses, as write_fields
// does, a code that is not one finite number, and then writes nothing.
FieldValues read_global_codes(const QStringList& lines, const ProfileKind& kind, int pattern = 1);
QStringList write_global_codes(const QStringList& lines, const ProfileKind& kind, const FieldValues& codes,
                               int pattern = 1);
// Refine choices (field name, ticked) turned into codes of global fields and written: an
// unticked field gets "0.00"; a ticked field that already refines a numbered parameter keeps
// its code (so its links survive); any other ticked field gets "%d.00" of a fresh number.
QStringList assign_free_codes(const QStringList& lines, const ProfileKind& kind,
                              const QList<QPair<QString, bool>>& free, int pattern = 1);
// The codes of the per-phase fields (the row under the values row); the writer refuses as
// write_global_codes does.
FieldValues read_codes(const QStringList& lines, const ProfileKind& kind, int pattern = 1, int phase = 0);
QStringList write_codes(const QStringList& lines, const ProfileKind& kind, const FieldValues& codes,
                        int pattern = 1, int phase = 0);

// The kind in force for the phase at 0-based block position `phase`, or nothing.
const ProfileKind* current_kind(const QStringList& lines, int pattern = 1, int phase = 0);
// The same with the file's profile blocks already found (find_profile_sections of the same lines).
const ProfileKind* current_kind(const QStringList& lines, int pattern, int phase,
                                const QList<structure::ProfileSection>& profiles);
// current_kind of every pattern that has a block at position `phase`, in one pass over the
// lines however many patterns the file has: pattern -> kind (nullptr where none is in force).
QHash<int, const ProfileKind*> current_kinds(const QStringList& lines, int phase,
                                             const QList<structure::ProfileSection>& profiles);
// The 0-based position among the pattern's profile blocks of the block that belongs to the
// phase numbered `phase_number` (ProfileSection::phase), or nothing when that phase has no
// block for the pattern. A phase that sits a pattern out has no block there, so "phase
// number - 1" is the position only while every earlier phase refines against the pattern.
std::optional<int> block_position_of_phase(const QStringList& lines, int pattern, int phase_number);
// The number of the pattern's profile blocks.
int phase_count_for(const QStringList& lines, int pattern = 1);
// The pattern's Res, or nothing; has_resolution_file: Res present and not 0.
std::optional<int> declared_res(const QStringList& lines, int pattern = 1);
bool has_resolution_file(const QStringList& lines, int pattern = 1);
// declared_res of patterns 1 to `patterns`, in one pass over the lines: entry p - 1 is pattern p's.
QList<std::optional<int>> declared_res_of_patterns(const QStringList& lines, int patterns);
// Whether the pattern has the constant-wavelength global rows (Lambda1 or Zero found).
bool has_cw_globals(const QStringList& lines, int pattern = 1);
// The same with the file's phase sections already found (phase_sections of the same lines).
bool has_cw_globals(const QStringList& lines, int pattern, const QList<structure::Section>& phases);
// has_cw_globals of patterns 1 to `patterns` in one pass over the lines: entry p - 1 is
// pattern p's. Bounded by the patterns the file writes, whatever `patterns` says.
QList<bool> cw_globals_of_patterns(const QStringList& lines, int patterns, const QList<structure::Section>& phases);
// TOF_SWITCHABLE_KINDS for one of them, else the key alone.
QStringList switchable_tof_kinds(const QString& kind_key);

// The rows a phase needs on entering (active) or leaving Npr 10; calling it twice gives the
// lines of calling it once. Npr itself is not written.
QStringList set_tof10_rows(const QStringList& lines, int pattern, int phase, bool active);
// The instrumental values of one phase (0-based block positions) written onto another.
QStringList copy_instrument_between_phases(const QStringList& lines, int pattern, int from_phase, int to_phase);

// What apply_irf changed.
struct ApplyIrfReport {
    QStringList zeroed;       // additive fields set to 0, first met order, each once
    QStringList substituted;  // fields written from the file, first met order, each once
    QStringList not_numbers;  // file values left unwritten, not one finite number: KEYWORD ("text")
    QString kind;             // the label of the file's kind, which Res now makes the pattern's
    QStringList kinds_before; // the labels of the other kinds the pattern's phases were of, each once
    int pattern = 1;
    int phases = 0;           // the pattern's profile blocks
    int bank = 0;             // the bank of a multi-bank file that was read, 0 for a file of one
    QList<int> unused_banks;  // the multi-bank file's other banks, by number
    bool operator==(const ApplyIrfReport&) const = default;
};

// The lines with a resolution file wired into one pattern: additive fields zeroed, substituted
// ones copied from the file, Res set and the resolution-file line naming the file's absolute
// path. An additive field is zeroed only where the file gives its value (the half-width
// line of a constant-wavelength file stands for its UVWXYZ), so nothing the file lacks is
// zeroed over what the control file holds. A multi-bank file is read as one bank: `bank`
// (1-based position among its banks), by default the pattern's own. Throws UnsupportedKind,
// UnsupportedLayout (also for a bank the file does not hold), or InvalidRequestError for a
// path a control-file line cannot hold; nothing is changed then. `qcf_dir` plays no part.
std::pair<QStringList, ApplyIrfReport> apply_irf(const QStringList& lines, const irf::IrfFile& file,
                                                 const QString& irf_path,
                                                 const std::optional<QString>& qcf_dir = std::nullopt,
                                                 int pattern = 1, std::optional<int> bank = std::nullopt);

} // namespace edit_orvel::core::instrument_qcf
