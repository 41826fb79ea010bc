// The loopback exchange: the exchange's spot REST subset the client speaks,
// answered as plain request → reply values (no sockets here), with the
// exchange's checks and error codes. The program serves it over HTTP for
// tests and for offline paper trading.
//
// Requests are timed by the request clock (the one a client's machine reads);
// prices, bars and trade times come from the market clock, which may run
// faster in a simulation. Parameters are read from the query string and,
// with the form content type, from the body as well; a signature covers the
// query string followed by the body, as the exchange defines it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "execution/clock.h"
#include "sim/exchange_ledger.h"
#include "sim/query_text.h"

namespace velmora::sim {

struct ExchangeRequest {
    std::string method;                  // "GET", "POST", …
    std::string path;                    // "/api/v3/order"
    std::string query;                   // as sent, still percent-encoded
    std::optional<std::string> api_key;  // the X-MBX-APIKEY header
    std::string content_type = {};       // the Content-Type header
    std::string body = {};               // read when the content type is a form's
};

struct ExchangeReply {
    int status = 200;
    std::string content_type = "application/json;charset=UTF-8";
    std::string body;
};

struct LoopbackSettings {
    std::shared_ptr<const Market> market;  // holds every listed symbol
    std::vector<ExchangeSymbol> symbols = default_exchange_symbols();
    std::vector<ExchangeAccount> accounts;
    std::shared_ptr<Clock> market_clock;
    std::shared_ptr<Clock> request_clock;  // none: the market clock
    std::shared_ptr<ExchangeStore> store;  // none: a store in memory
};

// The symbols' market: the simulated terminal's generator with the pairs' characters.
std::shared_ptr<Market> make_exchange_market(const std::vector<ExchangeSymbol>& symbols, std::uint64_t seed);

class LoopbackExchange {
public:
    explicit LoopbackExchange(LoopbackSettings settings);
    ~LoopbackExchange();
    LoopbackExchange(const LoopbackExchange&) = delete;
    LoopbackExchange& operator=(const LoopbackExchange&) = delete;

    // Never throws: a fault of its own answers 500 with the exchange's code -1000.
    ExchangeReply reply(const ExchangeRequest& request);

    ExchangeLedger& ledger() { return *ledger_; }

private:
    struct Signed;
    ExchangeReply answer(const ExchangeRequest& request);
    std::optional<ExchangeReply> refuse_unsigned(const ExchangeRequest& request, const QueryParameters& params,
                                                 Signed& out) const;

    std::vector<ExchangeAccount> accounts_;
    std::shared_ptr<Clock> request_clock_;
    std::unique_ptr<ExchangeLedger> ledger_;
};

}  // namespace velmora::sim
