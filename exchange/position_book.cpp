#include "exchange/position_book.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "engine/engine.h"
#include "engine/local_time.h"
#include "exchange/answer_numbers.h"

namespace velmora::exchange {
namespace {

using json = nlohmann::json;

constexpr std::size_t LOCAL_HISTORY_SHOWN = 200;
constexpr const char* ISO_SECONDS = "%Y-%m-%dT%H:%M:%S";

// The walk over one symbol's trades, oldest first.
struct TradeWalk {
    double quantity = 0;
    double cost = 0;
    std::vector<TradeEntry> entries;

    void take(const std::string& symbol, const json& trade)
    {
        const bool buyer = trade.at("isBuyer").get<bool>();
        const double qty = decimal_of(trade.at("qty")).value_or(0);
        const double price = decimal_of(trade.at("price")).value_or(0);
        double pnl = 0;
        if (buyer) {
            quantity += qty;
            cost += price * qty;
        } else if (quantity > 0) {
            const double sold = std::min(quantity, qty);
            const double average = cost / quantity;
            pnl = (price - average) * sold;
            cost -= average * sold;
            quantity -= sold;
        }
        const TimePoint when = trade.contains("time") && trade["time"].is_number()
                                   ? TimePoint(std::chrono::milliseconds(trade["time"].get<std::int64_t>()))
                                   : now();
        entries.push_back(TradeEntry{format_local(when, ISO_SECONDS), symbol, buyer ? "BUY" : "SELL", qty, price, pnl});
    }

    Holding holding() const { return Holding{quantity, quantity > 0 ? cost / quantity : 0}; }
};

// The walk over a symbol's own trades; nothing when they cannot be read.
std::optional<TradeWalk> walk_trades(SpotClient& client, const std::string& symbol)
{
    try {
        TradeWalk walk;
        for (const json& trade : client.my_trades(symbol)) walk.take(symbol, trade);
        return walk;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool readable_time(const std::string& time)
{
    static const std::string shape = "dddd-dd-ddTdd:dd:dd";
    if (time.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(time[i])) : time[i] != shape[i]) return false;
    return true;
}

}  // namespace

void rebuild_binance_positions()
{
    ExchangeState& state = exchange_state();
    const auto client = state.binance_client.get();
    if (!client) return;
    for (const std::string& symbol : state.binance_symbols.get())
        if (const auto walk = walk_trades(*client, symbol))
            state.binance_positions.with([&](auto& book) { book[symbol] = walk->holding(); });
}

std::vector<TradeEntry> binance_history()
{
    ExchangeState& state = exchange_state();
    std::vector<TradeEntry> entries;
    const auto client = state.binance_client.get();
    if (client && !state.binance_use_futures) {
        for (const std::string& symbol : state.binance_symbols.get())
            if (auto walk = walk_trades(*client, symbol))
                entries.insert(entries.end(), walk->entries.begin(), walk->entries.end());
    } else {
        entries = state.binance_trade_history.with([](const std::vector<TradeEntry>& history) {
            const std::size_t n = std::min(history.size(), LOCAL_HISTORY_SHOWN);
            return std::vector<TradeEntry>(history.end() - static_cast<std::ptrdiff_t>(n), history.end());
        });
    }
    std::stable_sort(entries.begin(), entries.end(), [](const TradeEntry& a, const TradeEntry& b) {
        const bool a_ok = readable_time(a.time), b_ok = readable_time(b.time);
        if (a_ok != b_ok) return a_ok;
        if (a.time != b.time) return a.time > b.time;
        return a.side == "BUY" && b.side != "BUY";
    });
    return entries;
}

}  // namespace velmora::exchange
