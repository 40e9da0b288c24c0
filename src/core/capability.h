// The answer of a can_ operation: whether an action is allowed, and why not.
#pragma once

#include <QString>

namespace edit_orvel::core {

// Allowed with an empty reason, or refused with a whole sentence for the user.
struct Capability {
    bool allowed = true;
    QString reason;
    static Capability yes() { return {true, {}}; }
    static Capability no(const QString& why) { return {false, why}; }
    bool operator==(const Capability&) const = default;
};

} // namespace edit_orvel::core
