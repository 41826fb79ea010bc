// The loopback exchange's routes, each answering one endpoint from its
// parameters; the dispatcher in loopback_exchange.cpp has already checked the
// key, the signature and the time of the signed ones.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "sim/exchange_ledger.h"
#include "sim/loopback_exchange.h"
#include "sim/query_text.h"

namespace velmora::sim::exchange_routes {

ExchangeReply json_reply(const nlohmann::ordered_json& body, int status = 200);
ExchangeReply failure_reply(const ExchangeFailure& failure);
// -1102: a parameter the endpoint needs is missing or empty.
ExchangeReply missing(const std::string& name);
// -1100: a parameter that does not read as its kind.
ExchangeReply illegal(const std::string& name, const std::string& legal);
// Prices and amounts as the exchange writes them: eight decimals.
std::string amount_text(double value);

// Public market data.
ExchangeReply exchange_info(const ExchangeLedger& ledger, const QueryParameters& params, std::int64_t server_ms);
ExchangeReply ticker_price(const ExchangeLedger& ledger, const QueryParameters& params);
// The last 24 hours of one symbol (`symbol`), of some (`symbols`, a JSON list) or of all.
ExchangeReply ticker_24hr(const ExchangeLedger& ledger, const QueryParameters& params);
// The best bid and ask with their quantities, of one symbol or of all.
ExchangeReply book_ticker(const ExchangeLedger& ledger, const QueryParameters& params);
// A small book of a few levels each side around the quote.
ExchangeReply depth(const ExchangeLedger& ledger, const QueryParameters& params);
ExchangeReply klines(const ExchangeLedger& ledger, const QueryParameters& params);

// The account's, signed.
ExchangeReply new_order(ExchangeLedger& ledger, const std::string& api_key, const QueryParameters& params);
ExchangeReply new_oco_list(ExchangeLedger& ledger, const std::string& api_key, const QueryParameters& params);
ExchangeReply cancel_oco_list(ExchangeLedger& ledger, const std::string& api_key, const QueryParameters& params);
ExchangeReply account(ExchangeLedger& ledger, const std::string& api_key, std::int64_t server_ms);
ExchangeReply my_trades(ExchangeLedger& ledger, const std::string& api_key, const QueryParameters& params);
ExchangeReply open_order_lists(ExchangeLedger& ledger, const std::string& api_key);

}  // namespace velmora::sim::exchange_routes
