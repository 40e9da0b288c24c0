// Least-squares starting coefficients of an analytic background, solved by SVD.
#include "core/background_fit.h"

#include "core/errors.h"

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace edit_orvel::core::background_fit {

namespace {

void require_points(const QList<XY>& points)
{
    if (points.isEmpty())
        throw InvalidRequestError(QStringLiteral("no points to fit a background through"));
}

Eigen::JacobiSVD<Eigen::MatrixXd> svd_of(const Eigen::MatrixXd& a, bool vectors)
{
    return vectors ? Eigen::JacobiSVD<Eigen::MatrixXd>(a, Eigen::ComputeThinU | Eigen::ComputeThinV)
                   : Eigen::JacobiSVD<Eigen::MatrixXd>(a);
}

double condition_of(const Eigen::MatrixXd& a)
{
    const auto sv = svd_of(a, false).singularValues();
    if (sv.size() == 0)
        return std::numeric_limits<double>::infinity();
    const double smallest = sv(sv.size() - 1);
    return smallest > 0.0 ? sv(0) / smallest : std::numeric_limits<double>::infinity();
}

// The minimum-norm least-squares solution of basis * c = heights over the first `used`
// columns, followed by zeros up to the basis width.
QList<double> solve(const Eigen::MatrixXd& basis, const Eigen::VectorXd& heights, Eigen::Index used)
{
    const Eigen::MatrixXd a = basis.leftCols(used);
    auto svd = svd_of(a, true);
    // Singular values below eps * max(m, n) * the largest count as zero.
    svd.setThreshold(std::numeric_limits<double>::epsilon() * double(std::max(a.rows(), a.cols())));
    const Eigen::VectorXd c = svd.solve(heights);
    QList<double> out(basis.cols(), 0.0);
    for (Eigen::Index k = 0; k < used; ++k)
        out[k] = c(k);
    return out;
}

Eigen::VectorXd heights_of(const QList<XY>& points)
{
    Eigen::VectorXd y(points.size());
    for (qsizetype i = 0; i < points.size(); ++i)
        y(i) = points[i].second;
    return y;
}

Eigen::Index capped_for_oscillation(const QList<XY>& points, int terms)
{
    // An oscillating basis with nearly as many terms as points interpolates the data and
    // gives coefficients far too wide for the file's columns: at least four points a term.
    const auto n = Eigen::Index(points.size());
    const Eigen::Index per_term = std::max<Eigen::Index>(1, (n + MIN_POINTS_PER_TERM - 1) / MIN_POINTS_PER_TERM);
    return std::min({n, Eigen::Index(terms), per_term});
}

} // namespace

double condition_number(const QList<QList<double>>& rows)
{
    if (rows.isEmpty() || rows.first().isEmpty())
        return std::numeric_limits<double>::infinity();
    Eigen::MatrixXd a(rows.size(), rows.first().size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        for (qsizetype j = 0; j < rows.first().size(); ++j)
            a(i, j) = j < rows[i].size() ? rows[i][j] : 0.0;
    return condition_of(a);
}

QList<double> fit_polynomial(const QList<XY>& points, double bkpos, int terms)
{
    require_points(points);
    if (!std::isfinite(bkpos) || bkpos == 0.0)
        throw InvalidRequestError(QStringLiteral("the background origin Bkpos must be a finite number other than 0"));
    for (const XY& p : points)
        if (!std::isfinite(p.first) || !std::isfinite(p.second))
            throw InvalidRequestError(QStringLiteral("a background point to fit through is not a finite number"));
    terms = std::max(terms, 1);
    Eigen::MatrixXd basis(points.size(), terms);
    for (qsizetype i = 0; i < points.size(); ++i) {
        const double th = std::max(0.1, points[i].first);
        const double x = th / bkpos - 1.0;
        for (int k = 0; k < terms; ++k)
            basis(i, k) = k < 9 ? std::pow(x, k) : std::pow(th, -(k - 8));
    }
    // A Bkpos far from the data makes the powers nearly alike (or span many orders of
    // magnitude); a term that cannot be resolved is worse kept than dropped. Terms are taken
    // lowest first and each is kept only while the kept ones stay resolvable, so one
    // unresolvable power does not take every later term (the 1/T ones) with it. A condition
    // that is not a number counts as unresolvable.
    std::vector<Eigen::Index> kept;
    const auto limit = std::min<Eigen::Index>(points.size(), terms);
    for (Eigen::Index k = 0; k < terms && Eigen::Index(kept.size()) < limit; ++k) {
        kept.push_back(k);
        Eigen::MatrixXd trial(basis.rows(), Eigen::Index(kept.size()));
        for (std::size_t j = 0; j < kept.size(); ++j)
            trial.col(Eigen::Index(j)) = basis.col(kept[j]);
        const double condition = condition_of(trial);
        if (kept.size() > 1 && !(condition <= CONDITION_LIMIT))
            kept.pop_back();
    }
    Eigen::MatrixXd chosen(basis.rows(), Eigen::Index(kept.size()));
    for (std::size_t j = 0; j < kept.size(); ++j)
        chosen.col(Eigen::Index(j)) = basis.col(kept[j]);
    const QList<double> c = solve(chosen, heights_of(points), chosen.cols());
    QList<double> out(terms, 0.0);
    for (std::size_t j = 0; j < kept.size(); ++j)
        out[kept[j]] = std::isfinite(c[qsizetype(j)]) ? c[qsizetype(j)] : 0.0;
    return out;
}

QList<double> fit_cosine(const QList<XY>& points, double thmax, bool is_tof, int terms)
{
    require_points(points);
    terms = std::max(terms, 1);
    const double s = is_tof ? 180.0 / thmax : 1.0;
    const double degree = std::numbers::pi / 180.0;
    Eigen::MatrixXd basis(points.size(), terms);
    for (qsizetype i = 0; i < points.size(); ++i) {
        basis(i, 0) = 1.0;
        for (int j = 1; j < terms; ++j)
            basis(i, j) = std::cos(points[i].first * s * j * degree);
    }
    return solve(basis, heights_of(points), capped_for_oscillation(points, terms));
}

QList<double> fit_chebychev(const QList<XY>& points, double thmin, double thmax, int terms)
{
    require_points(points);
    terms = std::max(terms, 1);
    Eigen::MatrixXd basis(points.size(), terms);
    for (qsizetype i = 0; i < points.size(); ++i) {
        const double u = std::clamp(2.0 * (points[i].first - (thmax + thmin) / 2.0) / (thmax - thmin), -1.0, 1.0);
        const double angle = std::acos(u);
        basis(i, 0) = 1.0;
        for (int j = 1; j < terms; ++j)
            basis(i, j) = std::cos(j * angle);
    }
    return solve(basis, heights_of(points), capped_for_oscillation(points, terms));
}

} // namespace edit_orvel::core::background_fit
