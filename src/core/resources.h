// The one resolver of the program's resource files (templates, icons, hints, manual, tools).
#pragma once

#include <QString>

namespace edit_orvel::core::resources {

// The absolute path of a resource given relative to the resource root: the installed
// program's data folder when the program runs installed (final, whether or not the file
// exists), else the source checkout when the file exists there, else the build tree when the
// file exists there, else the working folder the program started in.
// Never fails: a missing resource is found absent by the caller's own test.
QString resource_path(const QString& relative_path);

// The installed data folder, or an empty text when the program does not run installed.
QString installed_data_folder();

} // namespace edit_orvel::core::resources
