// Phase contribution rows of the multi-pattern layout: which patterns each phase is refined against.
#pragma once

#include "core/structure.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::contributions {

// "!Contributions (0/1) of this phase to the n patterns"; group 1 the quoted count.
extern const QRegularExpression HEADER_RE;
inline const QString ON = QStringLiteral("1");
inline const QString OFF = QStringLiteral("0");

// One phase's contributions row.
struct Contribution {
    int phase = 0;       // phase ordinal of the section that holds the row
    int header_line = 0; // 0-based
    int values_line = 0; // header_line + 1

    // The flags of the values row, flag k for pattern k.
    QStringList flags(const QStringList& lines) const;
    // Whether the row has a flag for the 1-based pattern and it is not "0".
    bool contributes_to(const QStringList& lines, int pattern_number) const;
    bool operator==(const Contribution&) const = default;
};

// Every phase's row in phase order; empty for a file without such rows.
QList<Contribution> find_contributions(const QStringList& lines);
// The same with the file's phase sections already found (phase_sections of the same lines).
QList<Contribution> find_contributions(const QStringList& lines, const QList<structure::Section>& phases);
// The row of one phase (ordinal), or nothing.
std::optional<Contribution> for_phase(const QStringList& lines, int phase_number);
// One phase's flag for one 1-based pattern set to "1" or "0"; unchanged lines when the
// phase has no row or the row no flag for the pattern.
QStringList set_contribution(const QStringList& lines, int phase_number, int pattern_number, bool on);
// Every row one flag longer (a copy of `source_pattern`'s flag, else "1"), counts in step.
QStringList add_pattern(const QStringList& lines, int source_pattern);
// Every row that reaches `pattern_number` without that flag, counts in step.
QStringList remove_pattern(const QStringList& lines, int pattern_number);

} // namespace edit_orvel::core::contributions
