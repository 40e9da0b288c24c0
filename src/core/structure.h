// The section model of a control file: named foldable blocks, profile blocks, phase headers.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::structure {

// One foldable named block. Line fields are 0-based indices into the lines.
struct Section {
    QString kind;          // one of the kind keys of SECTION_RULES
    int header_line = 0;   // the line that started the section
    int first_line = 0;    // header_line + 1
    int last_line = 0;     // last line inside the section (the ending line is not)
    QString title;
    bool is_empty() const { return last_line < first_line; }
    bool operator==(const Section&) const = default;
};

// One per-(pattern, phase) profile-parameter block.
struct ProfileSection {
    int pattern = 0;       // the pattern number its header names
    int phase = 0;         // named phase, else ordinal of the containing phase section, else 0
    int header_line = 0;
    int first_line = 0;
    int last_line = 0;
    QString kind = QStringLiteral("profile_parameters");
    QString title;         // "Pattern %d profile parameters"
    bool operator==(const ProfileSection&) const = default;
};

// One entry of SECTION_RULES: the kind, its start pattern and its end pattern
// (both tested on the left-stripped line).
struct SectionRule {
    QString kind;
    QRegularExpression start;
    QRegularExpression end;
};

// Header patterns other modules test left-stripped lines against.
extern const QRegularExpression PHASE_NAME_RE;            // captures the phase number (group 1)
extern const QRegularExpression PHASE_END_RE;
extern const QRegularExpression BANNER_RE;
extern const QRegularExpression PROFILE_HEADER_RE;        // group 1 pattern, group 2 phase (optional)
extern const QRegularExpression SINGLE_CRYSTAL_HEADER_RE; // group 1 pattern
// The ordered table of section kinds: "phase", "background", "background_coefficients",
// "excluded_regions", "polarisation_vectors", "basis_vectors_magnetic", "amplitudes_modes".
const QList<SectionRule>& SECTION_RULES();

// Every section of the file in document order; sections never nest or overlap.
QList<Section> find_sections(const QStringList& lines);
// Only the phase sections, in order (the n-th is the phase with ordinal n + 1).
QList<Section> phase_sections(const QStringList& lines);
// The header line and its directly following repeats with the same number;
// just {header_line} when it is no phase-name header. `header_line` is a 0-based index.
QList<int> phase_header_lines(const QStringList& lines, int header_line);
// Every profile-parameter block in document order.
QList<ProfileSection> find_profile_sections(const QStringList& lines);
// The same with the file's phase sections already found (phase_sections of the same lines).
QList<ProfileSection> find_profile_sections(const QStringList& lines, const QList<Section>& phases);
// Whether the line heads a phase's row of values: a "!" comment that opens with "Nat" and
// names "Jbt" after it ("!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth ATZ Nvk Npro More").
bool is_phase_row_header(QStringView line);
// The number the file declares under "Nph", or nothing.
std::optional<int> declared_phase_count(const QStringList& lines);

} // namespace edit_orvel::core::structure
