// Test helpers for whole-file results: fixture files as lines and a line-by-line comparison.
#pragma once

#include <gtest/gtest.h>

#include "qt_printers.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace fixture_lines {

inline QStringList L(std::initializer_list<const char*> lines)
{
    QStringList out;
    for (const char* l : lines)
        out << QString::fromUtf8(l);
    return out;
}

// The lines of a file under testdata/, split at line feeds; the line feed that ends the
// file's last line gives no extra empty line.
inline QStringList read_fixture(const QString& relative)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + relative);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open fixture " << relative.toStdString();
        return {};
    }
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// The lines of a file under testdata/ exactly as split at line feeds: a final line feed
// gives a last empty line.
inline QStringList read_fixture_raw(const QString& relative)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + relative);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative.toStdString();
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

// Index of the first line that contains `needle`, or -1.
inline int line_of(const QStringList& lines, const char* needle)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(QString::fromUtf8(needle)))
            return i;
    return -1;
}

// Compares two files line by line and names the first line that differs.
inline ::testing::AssertionResult same_lines(const QStringList& got, const QStringList& want)
{
    const qsizetype n = std::min(got.size(), want.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (got[i] != want[i])
            return ::testing::AssertionFailure()
                << "line " << i << " differs\n  got:  [" << got[i].toStdString() << "]\n  want: ["
                << want[i].toStdString() << "]";
    }
    if (got.size() != want.size())
        return ::testing::AssertionFailure()
            << "got " << got.size() << " lines, want " << want.size() << "; first extra line: ["
            << (got.size() > n ? got[n] : want[n]).toStdString() << "]";
    return ::testing::AssertionSuccess();
}

} // namespace fixture_lines
