// A market pinned to known prices for tests: flat one-minute bars replayed
// for a symbol quoted one tick wide, so that in each minute the bid is exactly
// its price and the ask one tick above.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/exchange_symbols.h"
#include "sim/market.h"

namespace velmora::testing {

// One-minute bars from `start`, flat at each price, so that inside minute i
// the bid is prices[i]; replayed for `symbol`.
inline void pin_prices(sim::Market& market, const std::string& symbol, std::int64_t start,
                       const std::vector<double>& prices)
{
    const auto file = std::filesystem::temp_directory_path() /
                      ("velmora-pinned-" + symbol + "-" + std::to_string(::getpid()) + ".csv");
    {
        std::ofstream out(file);
        out << "time,open,high,low,close,tick_volume,spread\n";
        for (std::size_t i = 0; i < prices.size(); ++i) {
            const std::string p = std::to_string(prices[i]);
            out << start + 60 * static_cast<std::int64_t>(i) << ',' << p << ',' << p << ',' << p << ',' << p
                << ",10,1\n";
        }
    }
    market.replay_csv(symbol, file.string());
    std::filesystem::remove(file);
}

// The exchange's market with the `tight` symbols quoted at the market's
// narrowest spread, one tick, ready to be pinned.
inline std::shared_ptr<sim::Market> one_tick_market(const std::vector<sim::ExchangeSymbol>& symbols, std::uint64_t seed,
                                                    const std::set<std::string>& tight)
{
    auto instruments = sim::exchange_instruments(symbols);
    for (auto& spec : instruments)
        if (tight.count(spec.name)) spec.typical_spread = 0;
    return std::make_shared<sim::Market>(std::move(instruments), seed);
}

}  // namespace velmora::testing
