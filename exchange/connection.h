// Opening the exchange connection, the per-symbol trading rules and the
// quantities and prices they allow, and bars as a candle table. Nothing here
// throws to its caller: failures become false, empty rules, the unchanged
// input or no value, with connect failures told in the exchange's event list.
#pragma once

#include <optional>
#include <string>

#include "engine/records.h"
#include "exchange/exchange_state.h"

namespace velmora::exchange {

// Replaces any earlier connection; true when the spot heartbeat succeeded.
// The key and secret stay inside the client.
bool connect_binance(const std::string& api_key, const std::string& api_secret, bool use_testnet = true,
                     bool use_futures = false);

// The symbol's filters by type; empty when it is not listed (cached) or on an
// error (not cached).
SymbolFilters binance_get_filters(const std::string& symbol);

// A field of one of the filters as a number ("0.00001" → 1e-05); `fallback`
// when the filter or field is missing or not a number.
double filter_value(const SymbolFilters& filters, const char* type, const char* field, double fallback);

// Floored onto LOT_SIZE.stepSize / PRICE_FILTER.tickSize; unchanged without one.
double round_binance_qty(const std::string& symbol, double qty);
double round_binance_price(const std::string& symbol, double price);

// `qty` made acceptable: floored to the step, lifted to the minimum quantity
// and to the minimum notional at the current price (5.0 on the test network
// when the symbol has none), capped at the maximum.
double adjust_binance_qty(const std::string& symbol, double qty);

// `limit` bars of `interval` ("1m", "5m", "15m"): open times in epoch seconds,
// open, high, low and close, no volume; nothing when empty or on an error.
std::optional<CandleSeries> binance_get_klines_df(const std::string& symbol, const std::string& interval, int limit);

}  // namespace velmora::exchange
