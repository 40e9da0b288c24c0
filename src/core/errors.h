// The refusals of the format layer: each carries a lower-case message written for the user.
#pragma once

#include <QString>
#include <stdexcept>

namespace edit_orvel::core {

// Common base of every refusal; what() is the UTF-8 of message().
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// A phase, pattern or index that does not exist in the file.
class OutOfRangeError : public FormatError {
public:
    using FormatError::FormatError;
};

// A request the file cannot take as it stands.
class InvalidRequestError : public FormatError {
public:
    using FormatError::FormatError;
};

} // namespace edit_orvel::core

// Declares a module's named refusal, e.g. EDIT_ORVEL_REFUSAL(ChangeRefused) inside
// namespace edit_orvel::core::multipattern.
#define EDIT_ORVEL_REFUSAL(Name)                                  \
    class Name : public ::edit_orvel::core::FormatError {         \
    public:                                                       \
        using ::edit_orvel::core::FormatError::FormatError;       \
    }
