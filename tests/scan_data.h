// Data files for runs of the stand-in refinement program, which reads a pattern's data file
// in the format of its Ins, as the program does, and stops on one it cannot read.
#pragma once

#include <QByteArray>

#include <cmath>

namespace scan_data {

// An "X, Y, Sigma" file (Ins 10): a title and five more header lines, then one point a line
// from `from` to `to` by `step`, over a gently varying level.
inline QByteArray xy_sigma(double from, double step, double to, const char* title = "Measured scan")
{
    QByteArray out = QByteArray(title) + "\n\n\n\n\n\n";
    const int n = int(std::lround((to - from) / step)) + 1;
    for (int i = 0; i < n; ++i) {
        const double x = from + step * i;
        const double y = 200.0 + 40.0 * std::sin(0.05 * i) + (i % 7);
        out += QByteArray::number(x, 'f', 4) + "  " + QByteArray::number(y, 'f', 1) + "  " + QByteArray::number(std::sqrt(y), 'f', 2) + "\n";
    }
    return out;
}

} // namespace scan_data
