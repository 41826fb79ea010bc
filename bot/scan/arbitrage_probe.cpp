#include "bot/scan/arbitrage_probe.h"

#include <exception>
#include <map>

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/mt5.h"
#include "trading/order_placement.h"

namespace velmora {
namespace {

// ['EURUSD', 'USDJPY', 'JPYEUR', 'EURUSD']
std::string path_text(const std::vector<std::string>& path)
{
    std::string out = "[";
    for (std::size_t i = 0; i < path.size(); ++i) out += (i ? ", '" : "'") + path[i] + "'";
    return out + "]";
}

}  // namespace

std::pair<std::string, std::string> currency_pair(const std::string& symbol)
{
    std::string name = symbol;
    while (!name.empty() && name.back() == 'm') name.pop_back();
    const std::string base = name.substr(0, 3);
    const std::string quote = name.size() > 3 ? name.substr(3, 3) : "";
    return {base, quote};
}

std::optional<double> conversion_rate(const std::string& from, const std::string& to)
{
    try {
        if (const auto direct = mt5::symbol_info_tick(from + to)) return direct->ask;
        if (const auto inverse = mt5::symbol_info_tick(to + from); inverse && inverse->bid > 0)
            return 1.0 / inverse->bid;
    } catch (const std::exception&) {
        // A pair the terminal cannot quote has no rate; the probe skips the triangle.
    }
    return std::nullopt;
}

std::optional<ArbitrageTriangle> find_triangular_arbitrage(const std::vector<std::string>& symbols)
{
    try {
        std::map<std::string, std::vector<std::string>> by_base;
        for (const auto& symbol : symbols) by_base[currency_pair(symbol).first].push_back(symbol);
        const std::vector<std::string> none;
        const auto legs_from = [&](const std::string& base) -> const std::vector<std::string>& {
            const auto it = by_base.find(base);
            return it == by_base.end() ? none : it->second;
        };

        for (const auto& first : symbols) {
            const auto [x, y] = currency_pair(first);
            for (const auto& second : legs_from(y)) {
                const std::string z = currency_pair(second).second;
                for (const auto& third : legs_from(z)) {
                    if (currency_pair(third).second != x) continue;
                    const auto xy = conversion_rate(x, y);
                    const auto yz = conversion_rate(y, z);
                    const auto zx = conversion_rate(z, x);
                    if (!xy || !yz || !zx) continue;
                    const double profit = 1.0 * *xy * *yz * *zx - 1.0;
                    if (profit > 0) return ArbitrageTriangle{{first, second, third, first}, profit};
                }
            }
        }
    } catch (const std::exception&) {
        // The probe only reports; a terminal failure means no triangle this cycle.
    }
    return std::nullopt;
}

void arbitrage_probe(const std::vector<std::string>& symbols)
{
    try {
        const auto triangle = find_triangular_arbitrage(symbols);
        if (!triangle) return;
        const auto host = engine().app.get();
        const std::string path = path_text(triangle->path);
        log_message(fmt::format("{} Arbitrage detected: {} profit {:.5f}", ICON_TRADE, path, triangle->profit),
                    host.get());
        for (std::size_t leg = 0; leg < 3; ++leg)
            send_order(triangle->path[leg], Side::Sell, ARBITRAGE_LOT, std::nullopt);
        log_message(fmt::format("{} Executed arb: {} profit {:.5f}", ICON_INFO, path, triangle->profit), host.get());
    } catch (...) {
        // The probe must never end the runner.
    }
}

}  // namespace velmora
