// The side of a trade and its buy/sell asymmetry, written once: the sign of a
// price move in its favour, where it opens and closes on a quote, the
// terminal's position, order and deal types for it, and its text.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "execution/terminal_types.h"

namespace velmora {

enum class Side { Buy, Sell };

constexpr int sign(Side side)
{
    return side == Side::Buy ? +1 : -1;
}

constexpr Side opposite(Side side)
{
    return side == Side::Buy ? Side::Sell : Side::Buy;
}

// The side whose condition holds: a buy when `buy`, else a sell.
constexpr Side side_if(bool buy)
{
    return buy ? Side::Buy : Side::Sell;
}

// Anything quoted with a bid and an ask: the terminal's tick, the simulated
// market's quote.
template <class Q>
concept Quoted = requires(const Q& q)
{
    {
        q.bid
        } -> std::convertible_to<double>;
    {
        q.ask
        } -> std::convertible_to<double>;
};

// A buy is opened at the ask and closed at the bid; a sell the other way round.
template <Quoted Q>
constexpr double entry_price(Side side, const Q& q)
{
    return side == Side::Buy ? q.ask : q.bid;
}

template <Quoted Q>
constexpr double exit_price(Side side, const Q& q)
{
    return side == Side::Buy ? q.bid : q.ask;
}

// `distance` away from `price` in the side's favour (or against it for a
// negative distance): above for a buy, below for a sell.
constexpr double in_favour(Side side, double price, double distance)
{
    return price + sign(side) * distance;
}

constexpr mt5::PositionType position_type(Side side)
{
    return side == Side::Buy ? mt5::POSITION_TYPE_BUY : mt5::POSITION_TYPE_SELL;
}

constexpr mt5::OrderType order_type(Side side)
{
    return side == Side::Buy ? mt5::ORDER_TYPE_BUY : mt5::ORDER_TYPE_SELL;
}

constexpr mt5::DealType deal_type(Side side)
{
    return side == Side::Buy ? mt5::DEAL_TYPE_BUY : mt5::DEAL_TYPE_SELL;
}

constexpr Side side_of(mt5::PositionType type)
{
    return side_if(type == mt5::POSITION_TYPE_BUY);
}

constexpr Side side_of(mt5::OrderType type)
{
    return side_if(type == mt5::ORDER_TYPE_BUY);
}

// The side a deal traded; none for balance and credit entries.
constexpr std::optional<Side> side_of(mt5::DealType type)
{
    if (type == mt5::DEAL_TYPE_BUY) return Side::Buy;
    if (type == mt5::DEAL_TYPE_SELL) return Side::Sell;
    return std::nullopt;
}

// "buy" or "sell", as settings, saved state and feed lines spell it.
inline std::string side_text(Side side)
{
    return side == Side::Buy ? "buy" : "sell";
}

// "BUY" or "SELL", as strategy names and log lines spell it.
inline std::string side_label(Side side)
{
    return side == Side::Buy ? "BUY" : "SELL";
}

// The side named by exactly "buy" or "sell"; none for any other text.
inline std::optional<Side> parse_side(std::string_view text)
{
    if (text == side_text(Side::Buy)) return Side::Buy;
    if (text == side_text(Side::Sell)) return Side::Sell;
    return std::nullopt;
}

}  // namespace velmora
