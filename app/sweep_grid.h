// The grid of a parameter sweep: a JSON object of name → list of values, the
// names being replay options (lot, risk_percent, trades_per_order,
// auto_manage) or dotted keys of the settings document. Every combination of
// values is one pass.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora {

inline constexpr std::size_t MAX_SWEEP_PASSES = 10000;

struct GridParameter {
    std::string name;
    std::vector<nlohmann::json> values;
};

// In the file's order.
using Grid = std::vector<GridParameter>;

// The grid a file's text holds. An unknown name, a value of the wrong kind or
// range, an empty list, or more than MAX_SWEEP_PASSES combinations throws
// std::invalid_argument naming what is wrong.
Grid parse_grid(const std::string& text);

std::size_t pass_count(const Grid& grid);

// The values of pass `index` (from 0), one per parameter; the first parameter
// changes slowest, as in nested loops written in the file's order.
std::vector<nlohmann::json> pass_values(const Grid& grid, std::size_t index);

// The replay options that give a pass those values.
std::vector<std::string> pass_arguments(const Grid& grid, const std::vector<nlohmann::json>& values);

// A value as a table shows it: text as it is, anything else as JSON.
std::string value_text(const nlohmann::json& value);

}  // namespace velmora
