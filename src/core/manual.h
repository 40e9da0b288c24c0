// Where the user manual lies among the program's resources.
#pragma once

#include <QString>

namespace edit_orvel::core::manual {

inline constexpr const char* FILE_NAME = "Tessorak_Editor_Manual.pdf";

// The absolute path of the manual ("resources/manual/" under the resource root).
QString path();
// Whether the manual file exists there.
bool available();

} // namespace edit_orvel::core::manual
