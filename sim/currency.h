// Converting amounts between currencies at the simulated market's prices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/market.h"

namespace velmora::sim {

// How many units of `to` one unit of `from` buys at second `t`, at the mid
// price of the direct pair, of the inverse pair, or through USD. Nothing when
// no route exists or a needed pair has no quote.
std::optional<double> conversion_rate(const Market& market, const std::string& from, const std::string& to,
                                      std::int64_t t);

}  // namespace velmora::sim
