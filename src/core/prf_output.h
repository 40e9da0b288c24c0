// The output-format guard: every pattern asks the refinement program for the tabular
// pattern file (Prf 3), the one layout the pattern readers understand.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>

namespace edit_orvel::core::prf_output {

// The 17 names of the classic layout's output row (Prf is the 10th).
extern const QStringList CLASSIC_NAMES;
// The 11 names of a multi-pattern file's per-pattern output row (Prf is the 7th).
extern const QStringList PER_PATTERN_NAMES;
inline const QString WANTED = QStringLiteral("3");

// The lines with every Prf value whose whole part is not 3 set to "3" in its own column,
// and whether anything changed; the input is not changed.
std::pair<QStringList, bool> ensure_readable_prf(const QStringList& lines);
// Every Prf value of the file in file order, as written.
QStringList declared_prf(const QStringList& lines);
// Whether every declared Prf value is 3 (false when none is declared).
bool writes_a_readable_prf(const QStringList& lines);

} // namespace edit_orvel::core::prf_output
