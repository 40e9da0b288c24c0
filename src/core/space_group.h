// A phase's space-group line: the symbol before its "<--Space group symbol" comment.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::space_group {

// Phases are numbered by phase sections, from 1.
// 0-based index of the phase's space-group line, the first in its section, or nothing.
std::optional<int> find_line(const QStringList& lines, int phase_number);
// The symbol without surrounding blanks, or nothing.
std::optional<QString> read(const QStringList& lines, int phase_number);
// The line rewritten as the symbol padded to 25 characters and the line's own comment.
QStringList set_symbol(const QStringList& lines, int phase_number, const QString& symbol);

} // namespace edit_orvel::core::space_group
