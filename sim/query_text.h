// Query strings and the decimal texts of the exchange's requests and answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::sim {

using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=x%20y" → {{"a", "1"}, {"b", "x y"}}, in order; nothing when a
// percent escape is malformed.
std::optional<QueryParameters> parse_query(std::string_view query);

// The first value of `name`, if present.
std::optional<std::string> parameter(const QueryParameters& params, std::string_view name);

// A decimal as the exchange accepts it: digits with an optional fraction
// ("0.00100", "12"); no sign, no exponent, at most 20 digits on each side.
std::optional<double> decimal_parameter(std::string_view text);

// A whole number of at most 18 digits, optionally negative.
std::optional<long long> integer_parameter(std::string_view text);

// `value` with exactly `decimals` decimals, never in exponent notation.
std::string fixed_text(double value, int decimals);

// The decimals of a step such as 0.00001 (5) or 1 (0).
int decimals_of(double step);

}  // namespace velmora::sim
