// Small functions shared by the constraint-block, link and command-line tests.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <initializer_list>

#include "qt_printers.h"

namespace constraints_test {

inline QStringList L(std::initializer_list<const char*> lines)
{
    QStringList out;
    for (const char* l : lines)
        out << QString::fromUtf8(l);
    return out;
}

// A fixture under testdata/constraints as lines (a final line feed ends the last line).
inline QStringList fixture(const char* name)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/constraints/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString t = QString::fromUtf8(f.readAll());
    if (t.endsWith(QLatin1Char('\n')))
        t.chop(1);
    return t.split(QLatin1Char('\n'));
}

// Index of the first line that contains `needle`, or -1.
inline int line_of(const QStringList& lines, const char* needle)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(QString::fromUtf8(needle)))
            return i;
    return -1;
}

} // namespace constraints_test
