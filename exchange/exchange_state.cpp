#include "exchange/exchange_state.h"

#include <cstdlib>
#include <stdexcept>

namespace velmora::exchange {
namespace {

std::atomic<ExchangeState*> current{nullptr};

}  // namespace

ExchangeState::ExchangeState()
    : live_url(spot_base_url(false)),
      testnet_url(spot_base_url(true)),
      live_url_configured(std::getenv("BINANCE_SPOT_BASE_URL") && *std::getenv("BINANCE_SPOT_BASE_URL"))
{
}

void ExchangeState::log(std::string line)
{
    binance_logs_.with([&](std::vector<std::string>& lines) {
        lines.push_back(std::move(line));
        if (lines.size() > EXCHANGE_LOG_LINES) lines.erase(lines.begin(), lines.end() - EXCHANGE_LOG_LINES);
    });
}

std::vector<std::string> ExchangeState::logs(std::size_t last) const
{
    return binance_logs_.with([&](const std::vector<std::string>& lines) {
        const std::size_t n = std::min(last, lines.size());
        return std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(n), lines.end());
    });
}

ExchangeState& exchange_state()
{
    ExchangeState* state = current.load();
    if (!state) throw std::logic_error("no exchange state is installed");
    return *state;
}

ScopedExchangeState::ScopedExchangeState(ExchangeState& state) : previous_(current.exchange(&state)) {}

ScopedExchangeState::~ScopedExchangeState() { current.store(previous_); }

}  // namespace velmora::exchange
