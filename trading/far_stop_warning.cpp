#include "trading/far_stop_warning.h"

#include <cctype>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/number_text.h"
#include "trading/order_risk.h"

namespace velmora {
namespace {

// Positions told about are remembered up to this many; the oldest tickets go first.
constexpr std::size_t WARNED_POSITIONS_KEPT = 4096;
constexpr int D1_ATR_BARS = 40;

// 2000 → "2,000"
std::string grouped(long long n)
{
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::size_t left = digits.size() - i;
        if (i > 0 && left % 3 == 0 && std::isdigit(static_cast<unsigned char>(digits[i - 1]))) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::optional<std::string> far_stop_line(const std::string& symbol, double distance, double d1_atr, double pip,
                                         double equity_percent, double volume)
{
    if (!(d1_atr > 0 && pip > 0) || !(distance > FAR_STOP_D1_ATR_MULT * d1_atr)) return std::nullopt;
    return fmt::format("{} {}: stop {} pips away ({} % of equity at {} lot): raise the lot or set a per-symbol stop",
                       ICON_WARNING, symbol, grouped(std::llround(distance / pip)), short_text(equity_percent, 2),
                       event_float_text(volume));
}

void warn_once_if_stop_far(const mt5::TradePosition& position, double stop, const mt5::SymbolInfo& info, double pip,
                           double equity, BotHost* host)
{
    try {
        const double distance = std::fabs(position.price_open - stop);
        const double d1_atr = latest_atr(position.symbol, mt5::TIMEFRAME_D1, D1_ATR_BARS);
        const auto distance_per_money = money_distance(1.0, info, position.volume);
        const double loss = distance_per_money ? distance / *distance_per_money : 0.0;
        const auto line =
            far_stop_line(position.symbol, distance, d1_atr, pip, equity > 0 ? loss / equity * 100 : 0.0, position.volume);
        if (!line) return;
        const bool first = engine().far_stop_warned.with([&](auto& told) {
            if (!told.insert(position.ticket).second) return false;
            if (told.size() > WARNED_POSITIONS_KEPT) told.erase(told.begin());
            return true;
        });
        if (first) log_lasting_warning(*line, host);
    } catch (const std::exception&) {
        // Only a warning: the stop itself is in place.
    }
}

}  // namespace velmora
