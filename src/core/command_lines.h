// VARY and FIX command lines: the state they set and the narrow rewrite both scopes share.
#pragma once

#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::command_lines {

inline const QString VARY = QStringLiteral("VARY");
inline const QString FIX = QStringLiteral("FIX");

// Every managed keyword of a scope mapped to VARY, FIX or nothing (not set). A keyword
// missing from the mapping counts as not set.
using CommandState = QMap<QString, std::optional<QString>>;

// Line tests, each on the line without surrounding blanks.
extern const QRegularExpression COMMANDS_RE;     // "Commands", any case, alone
extern const QRegularExpression END_COMMANDS_RE; // "End_Commands" / "End Commands", any case
extern const QRegularExpression BARE_COMMENT_RE; // "!" and nothing but blanks
extern const QRegularExpression NCY_RE;          // "!" and the whole word NCY
extern const QRegularExpression ANY_VERB_RE;     // VARY or FIX as a whole word, any case

// A managed line: the verb (exactly "VARY" or "FIX") and its keywords in order.
struct ManagedLine {
    QString verb;
    QStringList keywords;
};

// The line read as a managed line of a scope with the given keywords, or nothing.
std::optional<ManagedLine> managed_line(QStringView line, const QStringList& managed);

// The state the managed lines among lines[first, end) set; a later line wins.
CommandState read_state(const QStringList& lines, int first, int end, const QStringList& managed);

// Where newly switched-on keywords go.
enum class Placement {
    NewLineAtEnd,     // one new line per verb after the body
    JoinLastOfVerb,   // added to the last managed line of the verb unless an unmanaged line follows it
};

// The body lines[first, end) rewritten to hold `state`: a keyword keeping its verb stays
// where it is, others leave their lines and come back last; unmanaged lines never change.
QStringList rewrite_body(const QStringList& lines, int first, int end, const QStringList& managed,
                         const CommandState& state, Placement placement);

bool is_blank(QStringView line);

} // namespace edit_orvel::core::command_lines
