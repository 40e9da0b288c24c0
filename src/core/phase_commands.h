// A phase's refinement commands: the VARY and FIX lines between "Commands" and "End_Commands".
#pragma once

#include "core/command_lines.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::phase_commands {

using command_lines::CommandState;

// The keywords a phase's managed lines may carry, in the order new lines list them.
extern const QStringList MANAGED_GROUPS;
// Keyword -> what it refines, for the dialog's tooltips.
extern const QMap<QString, QString> GROUP_LABELS;

// The place of one phase's block: 0-based indices of its opening and closing lines.
struct CommandsBlock {
    int open_line = 0;
    int close_line = 0;
    // The body: lines [first, end) strictly between the two.
    int body_first() const { return open_line + 1; }
    int body_end() const { return close_line; }
    bool operator==(const CommandsBlock&) const = default;
};

// The block of the phase with ordinal `phase_number` (1-based), or nothing when the phase
// does not exist, has no "Commands" line or no closing line within the phase.
std::optional<CommandsBlock> find_commands_block(const QStringList& lines, int phase_number);
CommandState read_state(const QStringList& lines, const CommandsBlock& block);
// The body's other lines (bare comments included, blank lines left out), verbatim.
QStringList unmanaged_lines(const QStringList& lines, const CommandsBlock& block);
// The phase's managed lines rewritten to hold `state`; a block is created after the
// phase's name line when the phase has none and the state asks for anything. Raises
// InvalidRequestError for a phase whose "Commands" line is never closed.
QStringList set_commands(const QStringList& lines, int phase_number, const CommandState& state);

} // namespace edit_orvel::core::phase_commands
