// Public market data: exchange information with the symbols' filters, prices
// and bars.
#include <nlohmann/json.hpp>

#include "sim/exchange_routes.h"

namespace velmora::sim::exchange_routes {
namespace {

using nlohmann::ordered_json;

constexpr int DEFAULT_KLINES = 500;
constexpr int MOST_KLINES = 1000;

struct Interval {
    const char* name;
    mt5::Timeframe timeframe;
    std::int64_t seconds;
};

constexpr Interval INTERVALS[] = {
    {"1m", mt5::TIMEFRAME_M1, 60},     {"5m", mt5::TIMEFRAME_M5, 300},   {"15m", mt5::TIMEFRAME_M15, 900},
    {"1h", mt5::TIMEFRAME_H1, 3600},   {"4h", mt5::TIMEFRAME_H4, 14400}, {"1d", mt5::TIMEFRAME_D1, 86400},
    {"1w", mt5::TIMEFRAME_W1, 604800},
};

ExchangeReply invalid_symbol()
{
    return failure_reply({400, -1121, "Invalid symbol."});
}

ordered_json symbol_entry(const ExchangeSymbol& s)
{
    ordered_json filters = ordered_json::array();
    filters.push_back({{"filterType", "PRICE_FILTER"},
                       {"minPrice", amount_text(s.min_price)},
                       {"maxPrice", amount_text(s.max_price)},
                       {"tickSize", amount_text(s.tick_size)}});
    filters.push_back({{"filterType", "LOT_SIZE"},
                       {"minQty", amount_text(s.min_qty)},
                       {"maxQty", amount_text(s.max_qty)},
                       {"stepSize", amount_text(s.step_size)}});
    if (s.min_notional > 0)
        filters.push_back({{"filterType", "NOTIONAL"},
                           {"minNotional", amount_text(s.min_notional)},
                           {"applyMinToMarket", true},
                           {"maxNotional", amount_text(9'000'000)},
                           {"applyMaxToMarket", false},
                           {"avgPriceMins", 5}});
    return {{"symbol", s.name()},
            {"status", "TRADING"},
            {"baseAsset", s.base},
            {"baseAssetPrecision", 8},
            {"quoteAsset", s.quote},
            {"quotePrecision", 8},
            {"quoteAssetPrecision", 8},
            {"orderTypes", {"LIMIT", "LIMIT_MAKER", "MARKET", "STOP_LOSS_LIMIT"}},
            {"icebergAllowed", false},
            {"ocoAllowed", true},
            {"otoAllowed", false},
            {"quoteOrderQtyMarketAllowed", true},
            {"isSpotTradingAllowed", true},
            {"isMarginTradingAllowed", false},
            {"filters", filters},
            {"permissions", ordered_json::array()},
            {"defaultSelfTradePreventionMode", "EXPIRE_MAKER"},
            {"allowedSelfTradePreventionModes", {"EXPIRE_MAKER"}}};
}

}  // namespace

ExchangeReply exchange_info(const ExchangeLedger& ledger, const QueryParameters& params, std::int64_t server_ms)
{
    ordered_json symbols = ordered_json::array();
    const auto wanted = parameter(params, "symbol");
    for (const auto& s : ledger.symbols())
        if (!wanted || *wanted == s.name()) symbols.push_back(symbol_entry(s));
    if (wanted && symbols.empty()) return invalid_symbol();
    return json_reply({{"timezone", "UTC"},
                       {"serverTime", server_ms},
                       {"rateLimits", ordered_json::array()},
                       {"exchangeFilters", ordered_json::array()},
                       {"symbols", symbols}});
}

ExchangeReply ticker_price(const ExchangeLedger& ledger, const QueryParameters& params)
{
    // The last price is taken as the bid, where the market's sells fill.
    auto entry = [&](const ExchangeSymbol& s) -> std::optional<ordered_json> {
        const auto q = ledger.quote(s.name());
        if (!q) return std::nullopt;
        return ordered_json{{"symbol", s.name()}, {"price", amount_text(q->bid)}};
    };
    if (const auto wanted = parameter(params, "symbol")) {
        const ExchangeSymbol* s = ledger.symbol(*wanted);
        if (!s) return invalid_symbol();
        const auto price = entry(*s);
        if (!price) return failure_reply({400, -2010, "Market is closed."});
        return json_reply(*price);
    }
    ordered_json all = ordered_json::array();
    for (const auto& s : ledger.symbols())
        if (auto price = entry(s)) all.push_back(*price);
    return json_reply(all);
}

ExchangeReply klines(const ExchangeLedger& ledger, const QueryParameters& params)
{
    const auto symbol = parameter(params, "symbol");
    if (!symbol || symbol->empty()) return missing("symbol");
    const auto interval_name = parameter(params, "interval");
    if (!interval_name || interval_name->empty()) return missing("interval");
    if (!ledger.symbol(*symbol)) return invalid_symbol();
    const Interval* interval = nullptr;
    for (const auto& i : INTERVALS)
        if (*interval_name == i.name) interval = &i;
    if (!interval) return failure_reply({400, -1120, "Invalid interval."});

    long long limit = DEFAULT_KLINES;
    if (const auto text = parameter(params, "limit")) {
        const auto value = integer_parameter(*text);
        if (!value) return illegal("limit", "^[0-9]{1,18}$");
        limit = std::clamp<long long>(*value, 1, MOST_KLINES);
    }
    std::int64_t now = epoch_seconds(ledger.now());
    if (const auto text = parameter(params, "endTime")) {
        const auto value = integer_parameter(*text);
        if (!value || *value < 0) return illegal("endTime", "^[0-9]{1,18}$");
        now = std::min<std::int64_t>(now, *value / 1000);
    }
    const auto bars = ledger.market().rates(*symbol, interval->timeframe, now, 0, static_cast<int>(limit));
    ordered_json rows = ordered_json::array();
    for (const mt5::Rate& bar : bars.value_or(std::vector<mt5::Rate>{})) {
        const std::int64_t open_ms = bar.time * 1000;
        const auto volume = static_cast<double>(bar.tick_volume);
        rows.push_back({open_ms, amount_text(bar.open), amount_text(bar.high), amount_text(bar.low),
                        amount_text(bar.close), amount_text(volume), open_ms + interval->seconds * 1000 - 1,
                        amount_text(volume * bar.close), bar.tick_volume, amount_text(volume / 2),
                        amount_text(volume / 2 * bar.close), "0"});
    }
    return json_reply(rows);
}

}  // namespace velmora::sim::exchange_routes
