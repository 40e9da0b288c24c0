// Parameter links and numbering: which codes refine one parameter, what each code names,
// the declared number of refined parameters, and the edits that tie, untie and renumber.
#pragma once

#include "core/codes.h"
#include "core/constraint_blocks.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace edit_orvel::core::links {

using constraint_blocks::CountMismatch;

// One code position of a file and what it applies to. Valid only for the lines it was
// read from: `line` and `column` are positions in them.
struct LinkedParameter {
    int line = 0;                      // 0-based line index
    int column = 0;                    // 0-based token index on that line (not a character column)
    QString code_text;                 // the code token as written
    std::optional<QString> value_text; // the value token the code applies to, as written
    QString label;                     // what the value is: a column name, with its atom, or the row's name
    QString section;                   // title of the section holding the line, or empty
    std::optional<int> phase;
    std::optional<int> pattern;
    QString block;                     // text of the nearest "!" comment above, or empty

    // The signed multiplier of the code, or nothing for a fixed code.
    std::optional<double> multiplier() const;
    // The structure tree's leaf text, e.g. "Phase 1 - Ce / Biso (Ce): 0.500 (code 21.00)".
    QString describe() const;
    bool operator==(const LinkedParameter&) const = default;
};

// Every code refined as one parameter (or, without a number, one fixed or placeholder code).
struct LinkGroup {
    std::optional<int> number;
    QList<LinkedParameter> members; // in file order

    int size() const { return int(members.size()); }
    bool is_linked() const { return members.size() > 1; }
    QString describe() const;
};

struct FindOptions {
    bool linked_only = false;   // only groups of more than one member
    bool include_fixed = false; // also one group per fixed code and per placeholder
};

// A member and the multiplier it is to be written with.
struct GroupMember {
    LinkedParameter member;
    double multiplier = 1.0;
};

QList<LinkGroup> find_link_groups(const QStringList& lines, const FindOptions& options = {});
// What find_link_groups reads, handed over as it is read rather than gathered: `group` once
// for each group, in the order find_link_groups lists them, with its number and how many
// members it will have; `member` for each member, in file order, with its group's position
// in that order. A group is always announced before its first member.
void read_link_groups(const QStringList& lines, const codes::CodeMap& map, const FindOptions& options,
                      const std::function<void(std::optional<int> number, int members)>& group,
                      const std::function<void(int group, LinkedParameter&& member)>& member);
// The text of a group as LinkGroup::describe gives it, from its number, its size and its
// first member's code as written.
QString describe_group(std::optional<int> number, int size, QStringView first_code);
// The same with the file's code map already made (build_code_map of the same lines).
QList<LinkGroup> find_link_groups(const QStringList& lines, const codes::CodeMap& map, const FindOptions& options = {});
// Every code position, refined or not (find_link_groups with include_fixed).
QList<LinkGroup> list_refinable_slots(const QStringList& lines);
// Why a position is never refined by the program, or nothing for an ordinary one.
std::optional<QString> non_refinable_reason(const QStringList& lines, const LinkedParameter& member);

// Sentences about gaps in the numbering and a declared count that disagrees; empty when fine.
QStringList check_numbering(const QStringList& lines);
QStringList check_numbering(const QStringList& lines, const codes::CodeMap& map);
std::optional<int> declared_parameter_count(const QStringList& lines);
QStringList set_declared_parameter_count(const QStringList& lines, int count);
// 0-based index of the "Number of refined parameters" line, or nothing.
std::optional<int> declared_count_line(const QStringList& lines);
std::optional<CountMismatch> count_mismatch(const QStringList& lines);
std::optional<CountMismatch> count_mismatch(const QStringList& lines, const codes::CodeMap& map);
// One above the largest parameter number any code carries, or 1.
qint64 next_parameter_number(const QStringList& lines);

// The member's code rewritten for `number` and `multiplier`, in place. Raises
// InvalidRequestError when the member's code no longer stands at its position, or when the
// multiplier would turn the code into one of another parameter (magnitude 10 or more).
QStringList set_codeword(const QStringList& lines, const LinkedParameter& member, int number,
                         double multiplier = 1.0);
// The member given a number of its own; the declared count follows.
QStringList unlink_member(const QStringList& lines, const LinkedParameter& member);
// Writes a group: previous members no longer among `members` get numbers of their own,
// every member is written with `number` and its multiplier, the declared count follows.
QStringList save_group(const QStringList& lines, int number, const QList<GroupMember>& members,
                       const QList<LinkedParameter>& previous_members = {});
// Problems of a group about to be written; empty when it can be written.
QStringList validate_group(const QList<GroupMember>& members);
// Numbers every parameter 1, 2, 3, ... in the order of their old numbers, numbers the
// placeholders after them, and carries the change into box limits and linear restraints.
QStringList renumber_parameters(const QStringList& lines);

// Parameter number -> number of codes carrying it.
QMap<int, int> available_parameters(const QStringList& lines);
// (parameter number, description of its first code), ascending by number.
QList<QPair<int, QString>> describe_parameters(const QStringList& lines);

} // namespace edit_orvel::core::links
