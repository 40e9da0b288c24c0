// Cell rows of a phase, written in lockstep across its powder patterns, and the next free parameter number.
#pragma once

#include "core/structure.h"

#include <QList>
#include <QSet>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace edit_orvel::core::cell_parameters {

// "!" and the words "a b c alpha beta gamma" (anything may follow, such as "#Cell Info").
extern const QRegularExpression CELL_HEADER_RE;

// One copy of a phase's cell. Line fields are 0-based indices.
struct CellBlock {
    int pattern = 0;         // the pattern of the block that holds the copy
    int header_line = 0;
    int values_line = 0;     // header_line + 1
    int codes_line = 0;      // header_line + 2
    bool refinable = false;  // true inside a powder profile block; a single-crystal copy is read only

    // The first six tokens of the values row and of the codes row (fewer when shorter).
    QStringList values(const QStringList& lines) const;
    QStringList codes(const QStringList& lines) const;
    bool operator==(const CellBlock&) const = default;
};

// Every copy of one phase's cell (phase ordinal): the powder copies, then the single-crystal
// copies, each group in document order.
QList<CellBlock> find_cell_blocks(const QStringList& lines, int phase_number);
// Whether at least one copy can be written.
bool can_refine_cell(const QStringList& lines, int phase_number);
// The phase ordinals for which can_refine_cell holds, in one pass; `profiles` is
// find_profile_sections of the lines.
QSet<int> phases_with_refinable_cell(const QStringList& lines, const QList<structure::ProfileSection>& profiles);
// Whether every copy has the first copy's six value and six code texts; true for none or one.
bool in_sync(const QStringList& lines, const QList<CellBlock>& blocks);
// One above the largest parameter number any code of the file carries, or 1.
qint64 next_free_number(const QStringList& lines);

// New lines with `values` (a, b, c, alpha, beta, gamma, written as given) and codes from
// `free` in every powder copy of the phase, the same in each. A field that was refined
// under a parameter number (in the first powder copy) and stays ticked keeps its code,
// so links to it survive; a field newly ticked gets "%d.00" of 10n+1 with n counted up
// from next_free_number; an unticked field gets "0.00". Single-crystal copies stay.
QStringList set_cell_parameters(const QStringList& lines, int phase_number, const QStringList& values,
                                const QList<bool>& free);

} // namespace edit_orvel::core::cell_parameters
