// The one resolver of the program's resource files.
#include "core/resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace edit_orvel::core::resources {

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
    return QDir::cleanPath(QDir::current().absoluteFilePath(relative_path));
}

} // namespace edit_orvel::core::resources
