// Small functions shared by the constraint-block, link and command-line tests.
#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

#include "fixture_lines.h"

namespace constraints_test {

using fixture_lines::L;

// A fixture under testdata/constraints as lines (a final line feed ends the last line).
inline QStringList fixture(const char* name)
{
    return fixture_lines::read_fixture(QStringLiteral("constraints/") + QString::fromLatin1(name));
}

using fixture_lines::line_of;

} // namespace constraints_test
