// The resolution-flag guard of profile-matching phases: an Irf that reads a reflection file
// which is not beside the control file is reset to 0.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace edit_orvel::core::profile_matching_irf {

// The Irf values that read a reflection file.
inline const QList<int> FILE_REQUIRING_IRF_VALUES = {1, 2, 3};

// One phase whose Irf was reset: its number (phase sections, from 1) and the Irf before.
struct IrfReset {
    int phase = 0;
    int irf = 0;
    bool operator==(const IrfReset&) const = default;
};

struct GuardResult {
    QStringList lines;
    QList<IrfReset> resets;
};

// Whether a path exists (a file or a folder); the file system's by default.
using ExistsTest = std::function<bool(const QString& path)>;
bool path_exists(const QString& path);

// The two reflection files a phase may read: "<stem><n>.hkl" and "HKL<n>.hkl" in the
// control file's folder, absolute.
QStringList reflection_file_candidates(const QString& qcf_path, int phase_number);

// Every Jbt 2 phase without either reflection file has each Irf of 1, 2 or 3 set to 0; an
// empty path (an unsaved document) changes nothing.
GuardResult guard_all_phases(const QStringList& lines, const QString& qcf_path,
                             const ExistsTest& exists = path_exists);

} // namespace edit_orvel::core::profile_matching_irf
