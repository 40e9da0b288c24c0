// A phase's free-text name line, right below the phase's banner.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::phase_title {

// Phases are numbered by phase sections, from 1.
// 0-based index of the first line after the section header that is neither blank nor a
// "!" line, or nothing.
std::optional<int> find_line(const QStringList& lines, int phase_number);
// The whole name line, leading blanks included, or nothing.
std::optional<QString> read(const QStringList& lines, int phase_number);
// The name line replaced by the text; unchanged lines without a name line, or for a
// text that would not stay the name line (a line break in it, blank, or a leading "!").
QStringList set_title(const QStringList& lines, int phase_number, const QString& text);

} // namespace edit_orvel::core::phase_title
