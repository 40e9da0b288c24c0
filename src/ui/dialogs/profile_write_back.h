// Writing an accepted profile parameters dialog back into the lines it was built from.
#pragma once

#include <QStringList>

namespace edit_orvel::ui {

class ProfileParametersDialog;

// The lines with every choice of the page showing at OK written in a fixed order: the
// profile function and strain model first (they add and remove rows), then values and
// fresh codes numbered from the lines' next free parameter. Throws core::FormatError when
// a format operation refuses.
QStringList write_profile_parameters(const QStringList& lines, int phase_number, const ProfileParametersDialog& dialog);

} // namespace edit_orvel::ui
