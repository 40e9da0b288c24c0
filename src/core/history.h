// The archive of accepted states of a control file: the folder beside it and its entries.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace edit_orvel::core::history {

inline constexpr const char* HISTORY_SUFFIX = "_history";

// One archived state.
struct Entry {
    int number = 0;                  // the entry number, from 1
    QString path;                    // the archived control file "%04d.qcf"
    std::optional<QString> prf_path; // its archived pattern file "%04d.prf", when there is one
    bool operator==(const Entry&) const = default;
};

// The folder beside the control file: its stem followed by "_history".
QString history_dir(const QString& qcf_path);
// Every archived state, oldest first (ascending numbers); empty without a folder.
QList<Entry> entries(const QString& qcf_path);

} // namespace edit_orvel::core::history
