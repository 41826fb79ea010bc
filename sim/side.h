// Buy/sell asymmetry of positions, written once.
#pragma once

#include "execution/terminal_types.h"
#include "sim/market.h"

namespace velmora::sim {

constexpr int sign(mt5::PositionType side) { return side == mt5::POSITION_TYPE_BUY ? +1 : -1; }

// A buy is opened at the ask and closed at the bid; a sell the other way round.
constexpr double entry_price(mt5::PositionType side, const Quote& q) { return side == mt5::POSITION_TYPE_BUY ? q.ask : q.bid; }
constexpr double exit_price(mt5::PositionType side, const Quote& q) { return side == mt5::POSITION_TYPE_BUY ? q.bid : q.ask; }

constexpr bool stop_hit(mt5::PositionType side, const Quote& q, double sl)
{
    return sl > 0 && sign(side) * (exit_price(side, q) - sl) <= 0;
}

constexpr bool target_hit(mt5::PositionType side, const Quote& q, double tp)
{
    return tp > 0 && sign(side) * (exit_price(side, q) - tp) >= 0;
}

constexpr mt5::PositionType side_of(mt5::OrderType type)
{
    return type == mt5::ORDER_TYPE_BUY ? mt5::POSITION_TYPE_BUY : mt5::POSITION_TYPE_SELL;
}

}  // namespace velmora::sim
