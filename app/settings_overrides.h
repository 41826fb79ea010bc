// Values of the settings document given on the command line as dotted keys
// ("limits.max_open_trades=5"), so that a replay, started here or on another
// machine, needs no document file of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora {

// A section and the keys under it, each part letters, digits and underscores:
// "limits.max_open_trades", "sl_per_symbol.EURUSD".
bool is_settings_key(std::string_view key);

// The document that the "KEY=VALUE" pairs make, in their order, VALUE being
// JSON (5, 0.5, true, "buy"). A malformed pair, a key that reaches through a
// value which is not an object, or a value that is not JSON throws
// std::invalid_argument naming the pair.
nlohmann::json settings_from_overrides(const std::vector<std::string>& pairs);

}  // namespace velmora
