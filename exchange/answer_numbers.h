// Numbers in the exchange's answers arrive as decimal text ("60000.00") or,
// now and then, as JSON numbers.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace velmora::exchange {

// The value as a number, when it is one or is wholly a decimal text.
std::optional<double> decimal_of(const nlohmann::json& value);

}  // namespace velmora::exchange
