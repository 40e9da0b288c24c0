// The program's version number and the short commit of the source checkout it was built from.
#pragma once

#include <QString>
#include <optional>

namespace edit_orvel::core::app_version {

// The hand-set version number.
inline const QString VERSION = QStringLiteral("0.4.0");
// How long the lookup of the commit may take before it is given up.
inline constexpr int GIT_TIMEOUT_MS = 2000;

// The short commit of the checkout at `repo_root`, asked of `git rev-parse --short HEAD`
// with a 2-second limit; nothing when git is missing, fails, times out or prints nothing.
// One lookup per folder for the life of the process.
std::optional<QString> short_commit(const QString& repo_root);

// The root of the source checkout the program was built from, or an empty text for an
// installed copy (which shows the number alone).
QString source_root();

// "v%s (%s)" with the commit when `repo_root` yields one, else "v%s". An empty root gives
// the number alone without running anything.
QString display_version(const QString& version, const QString& repo_root);
// The display form of VERSION for this build's own checkout.
QString display_version();

} // namespace edit_orvel::core::app_version
