// The exchange's spot REST interface: one client holds the base endpoint, the
// API key and the secret (never shown anywhere), keeps one connection alive
// and answers parsed JSON or throws ExchangeError with a text for the user.
// Signed requests carry the exchange's time (the offset read at sync_time()),
// so a machine clock a few seconds off does not void them; after a 429 or 418
// every call fails at once until the exchange's Retry-After wait is over.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
class HmacSha256;
class HttpFetcher;
}

namespace velmora::exchange {

inline constexpr const char* LIVE_SPOT_URL = "https://api.binance.com";
inline constexpr const char* TESTNET_SPOT_URL = "https://testnet.binance.vision";

// BINANCE_SPOT_BASE_URL and BINANCE_TESTNET_BASE_URL, else the defaults above.
std::string spot_base_url(bool testnet);

class ExchangeError : public std::runtime_error {
public:
    ExchangeError(const std::string& text, long status = 0, std::optional<long> code = std::nullopt)
        : std::runtime_error(text), status(status), code(code)
    {
    }
    long status;               // the HTTP status; 0 when no answer came
    std::optional<long> code;  // the exchange's own error code, when it gave one
};

using QueryParams = std::vector<std::pair<std::string, std::string>>;

struct SpotSettings {
    std::string base_url = LIVE_SPOT_URL;
    std::string api_key;
    std::string secret;
    std::string ca_file;  // empty: the system's certificate authorities
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds timeout{10000};  // the whole request
    long recv_window_ms = 5000;
    // This machine's time in epoch milliseconds; tests shift it.
    std::function<std::int64_t()> now_ms;
};

class SpotClient {
public:
    explicit SpotClient(SpotSettings settings);
    ~SpotClient();
    SpotClient(const SpotClient&) = delete;
    SpotClient& operator=(const SpotClient&) = delete;

    const std::string& base_url() const { return settings_.base_url; }

    // Reads the exchange's time and keeps its offset from this machine's.
    void sync_time();
    void ping();
    nlohmann::json exchange_info();
    double ticker_price(const std::string& symbol);
    nlohmann::json klines(const std::string& symbol, const std::string& interval, int limit);
    // Quantities and prices as decimal text (see decimal_text.h).
    nlohmann::json market_order(const std::string& symbol, const std::string& side, const std::string& quantity);
    // A sell of `quantity` with a limit-maker leg at `target` and a
    // stop-loss-limit leg at `stop` (its limit price the stop too), good till cancelled.
    nlohmann::json oco_sell(const std::string& symbol, const std::string& quantity, const std::string& target,
                            const std::string& stop);
    // The account's open order lists, of every symbol.
    nlohmann::json open_order_lists();
    nlohmann::json cancel_order_list(const std::string& symbol, std::int64_t order_list_id);
    nlohmann::json account();
    nlohmann::json my_trades(const std::string& symbol);

    // Any call (GET, POST, DELETE) with the parameters in the query string.
    nlohmann::json call(const std::string& method, const std::string& path, QueryParams params, bool signed_call);

private:
    std::int64_t now_ms() const;

    SpotSettings settings_;
    std::mutex mutex_;  // one request at a time on the one connection
    std::unique_ptr<HttpFetcher> http_;
    std::unique_ptr<HmacSha256> signer_;  // none without a secret
    std::int64_t offset_ms_ = 0;  // exchange time − machine time
    std::optional<std::int64_t> blocked_until_ms_;
};

// "a=1&b=x%20y": each value percent-encoded (unreserved characters kept).
std::string query_string(const QueryParams& params);

}  // namespace velmora::exchange
