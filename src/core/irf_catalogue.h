// The resolution files an installation ships, listed and classified (read only).
#pragma once

#include "core/instrument_parameters.h"

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::irf_catalogue {

inline const QString SUFFIX = QStringLiteral(".irf");
inline const QString NOTE = QStringLiteral(
    "These are approximate, representative resolution functions provided by Tessorak as templates. Proper work "
    "needs an .irf measured from a standard sample under the same conditions as your own pattern.");

// One shipped file.
struct CatalogueEntry {
    QString path;
    QString facility;   // the name of the folder that directly holds the file
    QString title;      // its first line of prose, or ""
    const instrument_parameters::ProfileKind* kind = nullptr;   // not owned: an entry of KINDS()
    QString problem;    // why it cannot be applied; "" when it can

    QString name() const { return QFileInfo(path).fileName(); }
    bool usable() const { return problem.isEmpty(); }
    QString describe() const;
    bool operator==(const CatalogueEntry&) const = default;
};

// One entry; never fails (an unreadable file is an entry with its problem).
CatalogueEntry read_entry(const QString& path);
// Every ".irf" file (any letter case) below the folder at any depth, sorted by facility and
// then file name, both in lower case; empty for no folder, an empty path or not a folder.
QList<CatalogueEntry> read_folder(const std::optional<QString>& folder);
// The distinct facilities in the order they first occur.
QStringList facilities(const QList<CatalogueEntry>& entries);

} // namespace edit_orvel::core::irf_catalogue
