// The sample side of a phase's powder profile blocks: the scale and strain row, strain
// models (canned and Laue-class quartic), size and orientation rows, the Lorentzian strain
// line, and the phase-row flags (Str, Npr, Irf, Jbt) they depend on.
#pragma once

#include "core/capability.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::structure {
struct Section;
}

namespace edit_orvel::core::profile_parameters {

// A header / values / codes triplet. Line fields are 0-based indices.
struct ProfileRow {
    int pattern = 0;
    int header_line = 0;
    int values_line = 0;
    int codes_line = 0;
    // Column name to value token (the first column of a name wins).
    QHash<QString, QString> fields(const QStringList& lines) const;
    // Column name to code token; the selector columns carry no code.
    QHash<QString, QString> codes(const QStringList& lines) const;
    bool operator==(const ProfileRow&) const = default;
};

// The single line under "!  Lorentzian strain coeff.": value, then code.
struct LorentzianStrainRow {
    int pattern = 0;
    int header_line = 0;
    int line = 0;
    std::optional<QString> value(const QStringList& lines) const;
    std::optional<QString> code(const QStringList& lines) const;
    bool operator==(const LorentzianStrainRow&) const = default;
};

// The one to three triplets of a Laue class's quartic strain parameters.
struct AnisotropicStrainBlock {
    int pattern = 0;
    QList<ProfileRow> rows;
    QHash<QString, QString> fields(const QStringList& lines) const;
    QHash<QString, QString> codes(const QStringList& lines) const;
    bool operator==(const AnisotropicStrainBlock&) const = default;
};

struct ProfileBlock {
    int pattern = 0;
    ProfileRow scale_row;
    std::optional<ProfileRow> orientation_row;
    std::optional<ProfileRow> size_row;
    std::optional<LorentzianStrainRow> lorentzian_strain;
    std::optional<AnisotropicStrainBlock> laue_strain;
    bool operator==(const ProfileBlock&) const = default;
};

// One sub-row of a Laue class: its exact header text and its names.
struct LaueSubRow {
    QString header;
    QStringList names;
};
struct LaueClass {
    QString label;
    QList<LaueSubRow> rows;
};

// Strain-Model under Str 0: value to (label, number of Str fields read).
const QList<std::pair<int, std::pair<QString, int>>>& SAFE_STRAIN_MODELS();
// Strain-Model under Str 1: Laue class to its label and sub-rows.
const QHash<int, LaueClass>& LAUE_STRAIN_MODELS();
// The order the classes are offered in.
const QList<int>& _LAUE_ORDER();
// Size-Model selection rules that add no row.
const QList<std::pair<int, QString>>& SAFE_SIZE_MODELS();

QList<std::pair<int, QString>> strain_model_choices();
QList<std::pair<int, QString>> laue_strain_model_choices();
QList<std::pair<int, QString>> size_model_choices();
std::optional<int> active_strain_field_count(int strain_model);
QList<QStringList> laue_field_groups(int laue_class);
QStringList laue_field_names(int laue_class);

// Every powder profile block of the phase (numbered like the profile sections), in order.
QList<ProfileBlock> find_blocks(const QStringList& lines, int phase_number);

// Phase-row flags, from the phase row nearest above the row and inside its phase section.
std::optional<int> phase_str_flag(const QStringList& lines, const ProfileRow& scale_row);
std::optional<int> phase_npr(const QStringList& lines, const ProfileRow& scale_row);
QStringList write_phase_npr(const QStringList& lines, const ProfileRow& scale_row, int npr);
QStringList write_str_flag(const QStringList& lines, const ProfileRow& scale_row, int str);

// By phase section number (from 1): the phase row nearest the section's end, within it.
std::optional<int> phase_jbt_by_number(const QStringList& lines, int phase_number);
std::optional<int> phase_irf_by_number(const QStringList& lines, int phase_number);
QStringList write_phase_irf_by_number(const QStringList& lines, int phase_number, int irf);
// The same for a phase section the caller has found already (one pass over many phases).
std::optional<int> phase_jbt_in_section(const QStringList& lines, int header_line, int last_line);
std::optional<int> phase_irf_in_section(const QStringList& lines, int header_line, int last_line);
QStringList write_phase_irf_in_section(const QStringList& lines, int header_line, int last_line, int irf);

QStringList write_field(const QStringList& lines, const ProfileRow& row, const QString& name, const QString& text);
QStringList write_code(const QStringList& lines, const ProfileRow& row, const QString& name, const QString& text);
QStringList write_lorentzian_value(const QStringList& lines, const LorentzianStrainRow& row, const QString& text);
QStringList write_lorentzian_code(const QStringList& lines, const LorentzianStrainRow& row, const QString& text);

std::optional<QString> strain_model_name(const ProfileRow& scale_row, const QStringList& lines);
std::optional<QString> size_model_name(const ProfileRow& size_row, const QStringList& lines);
// The scale row's Strain-Model (or the size row's Size-Model), truncated to a whole number.
std::optional<int> current_strain_model(const QStringList& lines, const ProfileRow& scale_row);
std::optional<int> current_size_model(const QStringList& lines, const ProfileRow& size_row);

Capability strain_editable(const QStringList& lines, const ProfileRow& scale_row,
                           const std::optional<AnisotropicStrainBlock>& laue_block);
Capability activation_available(const QStringList& lines, const ProfileRow& scale_row,
                                const std::optional<AnisotropicStrainBlock>& laue_block);
// Whether the phase's Str may change: Str is one flag for the whole phase, so a phase with
// more than one powder block cannot switch strain families from one block.
Capability family_switch_available(const QStringList& lines, int phase_number);
Capability size_editable(const QStringList& lines, const std::optional<ProfileRow>& size_row);
bool lorentzian_strain_needed(const QStringList& lines, const ProfileRow& scale_row, int strain_model);

// The model, Str and the rows they need brought in step. Throws InvalidRequestError when
// the Str would change on a phase with several powder blocks (family_switch_available).
QStringList set_strain_model(const QStringList& lines, int phase_number, const ProfileRow& scale_row,
                             int strain_model, int target_str);

// A values or codes line laid out under a header: each text at its name's column, or one
// blank past the text before it.
QString _pad_to_header_spans(const QString& header, const QStringList& texts);

qint64 next_free_number(const QStringList& lines);

// The same readers and writers for a caller that has the file's phase sections already
// (structure::phase_sections of the same lines), so that one write-back over many rows
// looks for them once. Values written in place leave the sections as they were; after
// rows were inserted or removed they must be found again.
QList<ProfileBlock> find_blocks(const QStringList& lines, int phase_number, const QList<structure::Section>& phases);
std::optional<int> phase_str_flag(const QStringList& lines, const ProfileRow& scale_row,
                                  const QList<structure::Section>& phases);
std::optional<int> phase_npr(const QStringList& lines, const ProfileRow& scale_row,
                             const QList<structure::Section>& phases);
QStringList write_phase_npr(const QStringList& lines, const ProfileRow& scale_row, int npr,
                            const QList<structure::Section>& phases);
QStringList write_str_flag(const QStringList& lines, const ProfileRow& scale_row, int str,
                           const QList<structure::Section>& phases);
Capability family_switch_available(const QStringList& lines, int phase_number, const QList<structure::Section>& phases);
bool lorentzian_strain_needed(const QStringList& lines, const ProfileRow& scale_row, int strain_model,
                              const QList<structure::Section>& phases);
QStringList set_strain_model(const QStringList& lines, int phase_number, const ProfileRow& scale_row,
                             int strain_model, int target_str, const QList<structure::Section>& phases);

} // namespace edit_orvel::core::profile_parameters
