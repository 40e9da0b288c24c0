// Values of refinement results as text.
#include "core/value_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace edit_orvel::core::value_format {

namespace {

const QString MISSING = QStringLiteral("\u2014");

// Rounds to `decimals` places (negative: to tens, hundreds, ...), an exact tie to even.
double round_half_even(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    double rounded = std::nearbyint(scaled); // the default rounding mode is to nearest, ties to even
    // A tie that the scaling put a hair off ("x.5" held as x.4999...) still goes to even.
    const double floor_value = std::floor(scaled);
    if (std::abs(scaled - floor_value - 0.5) < 1e-9 * std::max(1.0, std::abs(scaled)))
        rounded = std::fmod(floor_value, 2.0) == 0.0 ? floor_value : floor_value + 1.0;
    return rounded / scale;
}

QString fixed(double value, int decimals)
{
    if (value == 0.0)
        value = 0.0; // no "-0"
    return QString::number(value, 'f', decimals);
}

} // namespace

QString format_value(std::optional<double> value)
{
    if (!value || std::isnan(*value))
        return MISSING;
    const double magnitude = std::abs(*value);
    return fixed(*value, magnitude >= 100 ? 0 : magnitude >= 10 ? 2 : 4);
}

QString format_value_sigma(std::optional<double> value, std::optional<double> sigma)
{
    if (!value || std::isnan(*value))
        return MISSING;
    if (!sigma || std::isnan(*sigma) || std::isinf(*sigma) || *sigma == 0.0)
        return format_value(value);
    // |esd| in scientific form with four significant digits: 0.0199996 is 2.000e-02.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3e", std::abs(*sigma));
    const int leading = buffer[0] - '0';
    const int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
    const int kept = leading == 1 ? 2 : 1;
    const int decimals = kept - 1 - exponent;
    double v = round_half_even(*value, decimals);
    const double s = round_half_even(std::abs(*sigma), decimals);
    if (v == 0.0)
        v = 0.0;
    if (decimals > 0) {
        const long long esd = std::llround(s * std::pow(10.0, decimals));
        return fixed(v, decimals) + QStringLiteral("(%1)").arg(esd);
    }
    return fixed(v, 0) + QStringLiteral("(%1)").arg(std::llround(s));
}

} // namespace edit_orvel::core::value_format
