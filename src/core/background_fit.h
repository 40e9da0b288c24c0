// Least-squares starting coefficients of an analytic background through existing points.
#pragma once

#include <QList>
#include <utility>

namespace edit_orvel::core::background_fit {

// (position, height) of one point.
using XY = std::pair<double, double>;

// The largest condition number accepted for the polynomial bases, and the fewest points per
// fitted term of the cosine and Chebychev bases.
inline constexpr double CONDITION_LIMIT = 10000.0;
inline constexpr int MIN_POINTS_PER_TERM = 4;

// `terms` coefficients, lowest order first, the unresolved ones 0. Each throws
// InvalidRequestError for an empty point list.
QList<double> fit_polynomial(const QList<XY>& points, double bkpos, int terms);
QList<double> fit_cosine(const QList<XY>& points, double thmax, bool is_tof, int terms = 18);
QList<double> fit_chebychev(const QList<XY>& points, double thmin, double thmax, int terms = 24);

// The 2-norm condition number of a basis (largest over smallest singular value); infinite
// for a rank-deficient one. Rows are points, columns are terms.
double condition_number(const QList<QList<double>>& rows);

} // namespace edit_orvel::core::background_fit
