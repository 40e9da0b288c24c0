// A pattern's global refinement commands: the VARY and FIX lines under its instrument
// values line, and the NCY row that follows them.
#pragma once

#include "core/command_lines.h"

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::global_commands {

using command_lines::BARE_COMMENT_RE;
using command_lines::CommandState;
using command_lines::NCY_RE;

// Keywords every powder pattern offers, then those of each instrument type, in order.
extern const QStringList SHARED_GROUPS;
extern const QStringList CW_GROUPS;
extern const QStringList TOF_GROUPS;
// Keyword -> what it refines (all 25 keywords).
extern const QMap<QString, QString> GROUP_LABELS;

// The managed keywords of a pattern of that instrument type; empty unless "CW" or "TOF".
QStringList managed_groups(const QString& instrument_type);

// The zone of one pattern's global commands: lines [start, end), where `end` is the NCY
// row or the next pattern's instrument header.
struct GlobalCommandsBlock {
    int pattern_number = 0; // 1-based
    QString instrument_type;
    int start = 0;
    int end = 0;
    bool operator==(const GlobalCommandsBlock&) const = default;
};

// The zone of pattern `pattern_number` (1-based), or nothing when it cannot be located
// with certainty.
std::optional<GlobalCommandsBlock> find_block(const QStringList& lines, int pattern_number);
CommandState read_state(const QStringList& lines, const GlobalCommandsBlock& block);
// The zone's lines other than blanks, bare comments and managed lines, verbatim.
QStringList unmanaged_lines(const QStringList& lines, const GlobalCommandsBlock& block);
// The zone's managed lines rewritten to hold `state`; unchanged without a zone.
QStringList set_commands(const QStringList& lines, int pattern_number, const CommandState& state);

// The maximum number of least-squares cycles, from the line under the first NCY row.
std::optional<int> declared_ncy(const QStringList& lines);

} // namespace edit_orvel::core::global_commands
