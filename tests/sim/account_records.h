// Positions and deals compared field by field, with every field printed when
// they differ.
#pragma once

#include <tuple>
#include <vector>

#include "execution/terminal_types.h"

namespace velmora::sim::testing {

// Flattens a position, a deal or a list of either into tuples that compare with == and print
// element by element. The tuples hold copies, so they outlive the record. Enums become int and
// print as numbers.
inline auto all_fields(const mt5::TradePosition& p)
{
    return std::tuple(p.ticket, p.time, p.time_msc, static_cast<int>(p.type), p.magic, p.identifier,
                      static_cast<int>(p.reason), p.volume, p.price_open, p.sl, p.tp, p.price_current, p.swap, p.profit,
                      p.symbol, p.comment);
}

inline auto all_fields(const mt5::TradeDeal& d)
{
    return std::tuple(d.ticket, d.order, d.time, d.time_msc, static_cast<int>(d.type), static_cast<int>(d.entry),
                      d.magic, d.position_id, static_cast<int>(d.reason), d.volume, d.price, d.commission, d.swap,
                      d.profit, d.symbol, d.comment);
}

template <typename Record>
auto all_fields(const std::vector<Record>& records)
{
    // The front() inside decltype is never run, so an empty list is fine and gives an empty
    // result.
    std::vector<decltype(all_fields(records.front()))> out;
    for (const auto& r : records) out.push_back(all_fields(r));
    return out;
}

}  // namespace velmora::sim::testing
