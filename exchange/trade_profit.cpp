#include "exchange/trade_profit.h"

#include <algorithm>
#include <exception>

#include "engine/engine.h"
#include "exchange/exchange_state.h"

namespace velmora::exchange {

void add_realised_profit(const OwnTradeList& list, std::span<const MillisecondRange> ranges, std::span<double> totals)
{
    double held_qty = 0;
    double held_cost = 0;
    for (const OwnTrade& trade : list.trades) {
        if (trade.buyer) {
            held_qty += trade.qty;
            held_cost += trade.price * trade.qty;
            continue;
        }
        if (!(held_qty > 0)) continue;
        const double avg = held_cost / held_qty;
        const double sold = std::min(held_qty, trade.qty);
        const double profit = (trade.price - avg) * sold;
        for (std::size_t r = 0; r < ranges.size() && r < totals.size(); ++r)
            if (ranges[r].start_ms <= trade.time_ms && trade.time_ms < ranges[r].end_ms) totals[r] += profit;
        held_qty -= sold;
        held_cost -= avg * sold;
    }
}

std::vector<double> binance_pnl_ranges(std::span<const TimeRange> ranges)
{
    std::vector<double> total(ranges.size(), 0.0);
    try {
        if (!engine_installed()) return total;
        ExchangeState& state = exchange_state();
        const auto client = state.binance_client.get();
        if (!client || state.binance_use_futures) return total;
        std::vector<MillisecondRange> bounds;
        for (const TimeRange& r : ranges) bounds.push_back({epoch_milliseconds(r.from), epoch_milliseconds(r.to)});
        const std::vector<std::string> symbols = state.binance_symbols.get();
        const auto lists = state.own_trade_lists.lists(client, symbols);
        for (const std::string& symbol : symbols) {
            const auto it = lists.find(symbol);
            if (it != lists.end()) add_realised_profit(*it->second, bounds, total);
        }
        return total;
    } catch (const std::exception&) {
        return std::vector<double>(ranges.size(), 0.0);
    }
}

}  // namespace velmora::exchange
