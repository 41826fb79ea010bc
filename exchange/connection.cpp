#include "exchange/connection.h"

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/event_feed.h"
#include "engine/step_grid.h"
#include "exchange/answer_numbers.h"

namespace velmora::exchange {
namespace {

using json = nlohmann::json;

constexpr double TESTNET_MIN_NOTIONAL = 5.0;

double number_in(const json& value)
{
    const auto x = decimal_of(value);
    if (!x) throw std::invalid_argument("not a number: " + value.dump());
    return *x;
}

}  // namespace

bool connect_binance(const std::string& api_key, const std::string& api_secret, bool use_testnet, bool use_futures)
{
    ExchangeState& state = exchange_state();
    try {
        state.binance_use_testnet = use_testnet;
        state.binance_client.set(nullptr);
        // No futures client exists, so a futures request connects the spot side only.
        (void)use_futures;
        const std::string mode = use_testnet ? "Testnet" : "Live";
        const std::string base = use_testnet ? state.testnet_url : state.live_url;
        const std::string shown_base = use_testnet || state.live_url_configured ? base : "default";
        bool spot_ok = false;
        try {
            SpotSettings settings;
            settings.base_url = base;
            settings.api_key = api_key;
            settings.secret = api_secret;
            settings.ca_file = state.ca_file;
            auto client = std::make_shared<SpotClient>(std::move(settings));
            try {
                client->ping();
                client->sync_time();  // signed calls then use the exchange's time
                state.binance_client.set(client);
                spot_ok = true;
                state.log(fmt::format("{} Connected Binance Spot ({}) base={}", ICON_SUCCESS, mode, shown_base));
            } catch (const std::exception& e) {
                state.log(fmt::format("{} Binance Spot heartbeat failed: {} base={}", ICON_ERROR, e.what(), shown_base));
            }
        } catch (const std::exception& e) {
            state.log(fmt::format("{} Binance Spot connect failed: {} base={}", ICON_ERROR, e.what(), shown_base));
        }
        state.binance_use_futures = false;
        state.binance_enabled = spot_ok;
        return spot_ok;
    } catch (const std::exception& e) {
        state.log(fmt::format("{} connect_binance unexpected error: {}", ICON_ERROR, e.what()));
        return false;
    }
}

double filter_value(const SymbolFilters& filters, const char* type, const char* field, double fallback)
{
    const auto filter = filters.find(type);
    if (filter == filters.end() || !filter->second.is_object() || !filter->second.contains(field)) return fallback;
    return decimal_of(filter->second[field]).value_or(fallback);
}

SymbolFilters binance_get_filters(const std::string& symbol)
{
    ExchangeState& state = exchange_state();
    const auto cached = state.binance_filters_cache.with([&](const auto& cache) -> std::optional<SymbolFilters> {
        const auto it = cache.find(symbol);
        return it == cache.end() ? std::nullopt : std::optional<SymbolFilters>(it->second);
    });
    if (cached) return *cached;
    try {
        const auto client = state.binance_client.get();
        if (!client) return {};
        const json info = client->exchange_info();
        SymbolFilters filters;
        for (const json& entry : info.at("symbols")) {
            if (!entry.is_object() || entry.value("symbol", "") != symbol) continue;
            for (const json& filter : entry.value("filters", json::array()))
                if (filter.is_object() && filter.contains("filterType") && filter["filterType"].is_string())
                    filters[filter["filterType"].get<std::string>()] = filter;
            break;
        }
        state.binance_filters_cache.with([&](auto& cache) { cache[symbol] = filters; });
        return filters;
    } catch (const std::exception&) {
        return {};
    }
}

double round_binance_qty(const std::string& symbol, double qty)
{
    return floor_to_step(qty, filter_value(binance_get_filters(symbol), "LOT_SIZE", "stepSize", 0));
}

double round_binance_price(const std::string& symbol, double price)
{
    return floor_to_step(price, filter_value(binance_get_filters(symbol), "PRICE_FILTER", "tickSize", 0));
}

double adjust_binance_qty(const std::string& symbol, double qty)
{
    ExchangeState& state = exchange_state();
    const SymbolFilters filters = binance_get_filters(symbol);
    const double step = filter_value(filters, "LOT_SIZE", "stepSize", 0);
    const double minimum = filter_value(filters, "LOT_SIZE", "minQty", 0);
    const double maximum = filter_value(filters, "LOT_SIZE", "maxQty", std::numeric_limits<double>::infinity());
    // The exchange's NOTIONAL filter states its floor as minNotional; a
    // `notional` field is read too, for an answer that names it so.
    double notional = filter_value(
        filters, "MIN_NOTIONAL", "minNotional",
        filter_value(filters, "NOTIONAL", "minNotional", filter_value(filters, "NOTIONAL", "notional", 0)));
    if (notional == 0 && state.binance_use_testnet) notional = TESTNET_MIN_NOTIONAL;
    double price = 0;
    try {
        if (const auto client = state.binance_client.get()) price = client->ticker_price(symbol);
    } catch (const std::exception&) {
        price = 0;
    }
    double q = floor_to_step(qty, step);
    if (minimum > 0 && q < minimum) q = step > 0 ? ceil_to_step(minimum, step) : minimum;
    if (notional > 0 && price > 0 && q < notional / price) q = step > 0 ? ceil_to_step(notional / price, step) : notional / price;
    if (q > maximum) q = maximum;
    return q;
}

std::optional<CandleSeries> binance_get_klines_df(const std::string& symbol, const std::string& interval, int limit)
{
    try {
        const auto client = exchange_state().binance_client.get();
        if (!client) return std::nullopt;
        const json rows = client->klines(symbol, interval, limit);
        CandleSeries bars;
        for (const json& row : rows) {
            bars.time.push_back(row.at(0).get<std::int64_t>() / 1000);
            bars.open.push_back(number_in(row.at(1)));
            bars.high.push_back(number_in(row.at(2)));
            bars.low.push_back(number_in(row.at(3)));
            bars.close.push_back(number_in(row.at(4)));
        }
        if (bars.empty()) return std::nullopt;
        return bars;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace velmora::exchange
