// Portfolio alignment: a new trade should not bet against the side the
// account is already winning on, for the US dollar and for buy versus sell.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <exception>
#include <stdexcept>
#include <vector>

#include "engine/event_feed.h"
#include "bot/scan/admission_gates.h"
#include "engine/mt5.h"

namespace velmora {
namespace {

// The profit-weighted leader of two sums: it must lead by 15 % to count.
template <class T>
std::optional<T> dominant_side(double first, double second, const T& first_name, const T& second_name)
{
    if (!(first > 0 || second > 0)) return std::nullopt;
    if (first >= 1.15 * second) return first_name;
    if (second >= 1.15 * first) return second_name;
    return std::nullopt;
}

std::string or_none(const std::optional<std::string>& value)
{
    return value ? *value : "none";
}

}  // namespace

std::optional<std::string> implied_dollar_direction(const std::string& symbol, Side direction)
{
    const std::string name = upper_text(symbol);
    const bool buy = direction == Side::Buy;
    if (name.find("USD") == std::string::npos) return std::nullopt;
    if (name.starts_with("USD")) return buy ? "up" : "down";
    if (name.ends_with("USD")) return buy ? "down" : "up";
    return std::nullopt;
}

bool portfolio_alignment_verdict(const Candidate& c, double score)
{
    const auto positions = mt5::positions_get();
    if (!positions) throw std::runtime_error("positions_get failed");

    double usd_up = 0, usd_down = 0, buy_profit = 0, sell_profit = 0;
    for (const mt5::TradePosition& p : *positions) {
        if (!(p.profit > 0)) continue;
        const Side side = side_of(p.type);
        const auto usd = implied_dollar_direction(p.symbol, side);
        if (usd == "up") usd_up += p.profit;
        if (usd == "down") usd_down += p.profit;
        (side == Side::Buy ? buy_profit : sell_profit) += p.profit;
    }
    const auto dominant_usd = dominant_side<std::string>(usd_up, usd_down, "up", "down");
    const auto dominant_global = dominant_side(buy_profit, sell_profit, Side::Buy, Side::Sell);
    const auto proposed_usd = implied_dollar_direction(c.symbol(), c.direction);

    std::vector<std::string> reasons;
    if (dominant_usd && proposed_usd && *dominant_usd != *proposed_usd)
        reasons.push_back(fmt::format("dominant USD {} vs proposed USD {}", *dominant_usd, *proposed_usd));
    if (dominant_global && *dominant_global != c.direction)
        reasons.push_back(fmt::format("global profit {} vs proposed {}", side_label(*dominant_global), c.DIRECTION()));

    if (reasons.empty()) {
        log_message(fmt::format("{} {}: Portfolio alignment gate passed — USD {}, global {}", ICON_INFO, c.symbol(),
                                or_none(dominant_usd), dominant_global ? side_text(*dominant_global) : "none"),
                    &c.host);
        return true;
    }
    const std::string joined = fmt::format("{}", fmt::join(reasons, "; "));
    if (c.best.confidence >= 0.8 || score >= 0.6) {
        log_message(fmt::format("{} {}: Portfolio alignment gate soft-block — overridden by confidence/LIQ-PA ({})",
                                ICON_INFO, c.symbol(), joined),
                    &c.host);
        return true;
    }
    log_message(fmt::format("{} {}: Portfolio alignment gate blocked — {}", ICON_WARNING, c.symbol(), joined), &c.host,
                "portfolio_gate", c.symbol());
    return false;
}

bool pass_portfolio_gate(Candidate& c)
{
    try {
        return portfolio_alignment_verdict(c, direction_score(liquidity_pa_of(c.ctx), c.direction));
    } catch (const std::exception& e) {
        log_message(fmt::format("{} {}: Portfolio alignment gate error: {}", ICON_ERROR, c.symbol(), e.what()),
                    &c.host);
        return true;
    }
}

}  // namespace velmora
