// The market deal that takes volume off an open position: the opposite side
// of the position, priced where that side trades (the bid when closing a buy,
// the ask when closing a sell). Used for whole closes, partial closes and the
// closes mirrored on copy accounts.
#pragma once

#include <optional>
#include <string>

#include "engine/tunables.h"
#include "execution/side.h"
#include "execution/terminal_types.h"

namespace velmora {

// Without a tick the request carries no price, and the terminal fills it at
// the market.
inline mt5::TradeRequest closing_deal_request(const mt5::TradePosition& position, double volume,
                                              const std::optional<mt5::Tick>& tick, mt5::OrderFilling filling,
                                              std::string comment)
{
    const Side side = side_of(position.type);
    mt5::TradeRequest request;
    request.action = mt5::TRADE_ACTION_DEAL;
    request.symbol = position.symbol;
    request.volume = volume;
    request.type = order_type(opposite(side));
    request.position = position.ticket;
    if (tick) request.price = exit_price(side, *tick);
    request.deviation = DEVIATION;
    request.magic = MAGIC_NUMBER;
    request.comment = std::move(comment);
    request.type_time = mt5::ORDER_TIME_GTC;
    request.type_filling = filling;
    return request;
}

}  // namespace velmora
