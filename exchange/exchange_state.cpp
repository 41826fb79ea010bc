#include "exchange/exchange_state.h"

#include <cstdlib>
#include <utility>

#include "engine/engine.h"

namespace velmora::exchange {
ExchangeState::ExchangeState()
    : live_url(spot_base_url(false)),
      testnet_url(spot_base_url(true)),
      live_url_configured(std::getenv("BINANCE_SPOT_BASE_URL") && *std::getenv("BINANCE_SPOT_BASE_URL"))
{
}

ExchangeState::~ExchangeState()
{
    binance_loop.stop();
    binance_loop.join();
}

void ExchangeState::log(std::string line, std::size_t keep)
{
    binance_logs_.with([&](std::vector<std::string>& lines) {
        lines.push_back(std::move(line));
        if (lines.size() > keep) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(keep));
    });
}

std::vector<std::string> ExchangeState::logs(std::size_t last) const
{
    return binance_logs_.with([&](const std::vector<std::string>& lines) {
        const std::size_t n = std::min(last, lines.size());
        return std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(n), lines.end());
    });
}

ExchangeState& exchange_state() { return engine().parts.get<ExchangeState>(); }

nlohmann::json scan_detail_json(const ScanDetail& detail)
{
    using json = nlohmann::json;
    const auto counts = [](const LevelCounts& c) {
        return json{{"supports", c.supports},
                    {"resistances", c.resistances},
                    {"signal", c.signal ? json(*c.signal) : json(nullptr)}};
    };
    if (detail.missing_data)
        return json{{"m1", counts({})}, {"m5", counts({})}, {"m15", counts({})}, {"aligned", false}};
    json out{{"m5", counts(detail.m5)}, {"m15", counts(detail.m15)}, {"aligned", detail.aligned}};
    if (detail.cooldown_until) {
        out["cooldown"] = true;
        out["cooldown_until"] = *detail.cooldown_until;
    }
    return out;
}

}  // namespace velmora::exchange
