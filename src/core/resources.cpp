// The one resolver of the program's resource files.
#include "core/resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace edit_orvel::core::resources {

namespace {

// The working folder as it was when the program started: a conversion sets the process's
// current folder for its length, and a resource looked up meanwhile must not follow it.
const QString START_FOLDER = QDir::currentPath();

const QString& start_folder()
{
    return START_FOLDER;
}

} // namespace

QString installed_data_folder()
{
    // An installed copy keeps its data in ../share/edit_orvel beside bin/, marked by a
    // file "installed" that the install step writes; a build tree has no such file.
    if (!QCoreApplication::instance())
        return {};
    const QDir app_dir(QCoreApplication::applicationDirPath());
    const QString data = QDir::cleanPath(app_dir.filePath(QStringLiteral("../share/edit_orvel")));
    if (QFileInfo::exists(QDir(data).filePath(QStringLiteral("installed"))))
        return data;
    return {};
}

QString resource_path(const QString& relative_path)
{
    const QString installed = installed_data_folder();
    if (!installed.isEmpty())
        return QDir::cleanPath(QDir(installed).absoluteFilePath(relative_path));
#ifdef EDIT_ORVEL_SOURCE_DIR
    const QString in_source = QDir::cleanPath(QDir(QStringLiteral(EDIT_ORVEL_SOURCE_DIR)).absoluteFilePath(relative_path));
    if (QFileInfo::exists(in_source))
        return in_source;
#endif
#ifdef EDIT_ORVEL_BUILD_DIR
    // Files the build makes (the conversion library) lie in the build tree, never in the sources.
    const QString in_build = QDir::cleanPath(QDir(QStringLiteral(EDIT_ORVEL_BUILD_DIR)).absoluteFilePath(relative_path));
    if (QFileInfo::exists(in_build))
        return in_build;
#endif
    return QDir::cleanPath(QDir(start_folder()).absoluteFilePath(relative_path));
}

} // namespace edit_orvel::core::resources
