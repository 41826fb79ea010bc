// When a quote reaches a position's stop or target; the side's other
// asymmetries live with the side itself.
#pragma once

#include "execution/side.h"
#include "sim/market.h"

namespace velmora::sim {

constexpr bool stop_hit(Side side, const Quote& q, double sl)
{
    return sl > 0 && sign(side) * (exit_price(side, q) - sl) <= 0;
}

constexpr bool target_hit(Side side, const Quote& q, double tp)
{
    return tp > 0 && sign(side) * (exit_price(side, q) - tp) >= 0;
}

}  // namespace velmora::sim
