// Where the user manual lies among the program's resources.
#include "core/manual.h"

#include "core/resources.h"

#include <QFileInfo>

namespace edit_orvel::core::manual {

QString path()
{
    return resources::resource_path(QStringLiteral("resources/manual/%1").arg(QLatin1String(FILE_NAME)));
}

bool available()
{
    return QFileInfo(path()).isFile();
}

} // namespace edit_orvel::core::manual
