// What the run tests ask of the system about a child process.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace process_probe {

// Whether a process still runs: a zombie left for its parent to collect has ended.
inline bool process_alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z";
}

} // namespace process_probe
