// Values of refinement results as text, with or without their esd in parentheses.
#pragma once

#include <QString>
#include <optional>

namespace edit_orvel::core::value_format {

// "—" for nothing or NaN; no decimals from 100, two from 10, else four.
QString format_value(std::optional<double> value);
// Crystallographic value(esd): 0.1212153 with 0.00089 gives "0.1212(9)", 1234 with 25 "1230(20)".
QString format_value_sigma(std::optional<double> value, std::optional<double> sigma);

} // namespace edit_orvel::core::value_format
