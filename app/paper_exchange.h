// The loopback exchange as the program serves it: the folder's exchange
// accounts and their stored book, over HTTP on a port of its own. Paper mode
// (VELMORA_PAPER_EXCHANGE=1) starts one in-process on a free loopback port and
// points the test-network endpoint at it, so the exchange side trades offline.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "execution/clock.h"
#include "sim/loopback_exchange.h"
#include "web/http_server.h"
#include "web/server_thread.h"

namespace velmora {

// The folder's exchange settings (created on first use) and its stored book in
// the paper-account database. A stored market seed wins over `seed`, said in
// one line on `notes`. Prices move with `market_clock`; signed requests are
// checked against the system clock.
std::shared_ptr<sim::LoopbackExchange> open_loopback_exchange(const std::filesystem::path& folder, std::uint64_t seed,
                                                              std::shared_ptr<Clock> market_clock, std::ostream& notes);

// The market time a stand-alone exchange starts at: now, or later when the
// stored book was last traded later (a faster market ran ahead of the clock).
TimePoint loopback_exchange_start(const std::filesystem::path& folder);

// Answers HTTP requests from the exchange.
web::RequestHandler loopback_exchange_handler(std::shared_ptr<sim::LoopbackExchange> exchange);

// Whether VELMORA_PAPER_EXCHANGE is "1".
bool paper_exchange_requested();

// A loopback exchange served on its own thread on a free loopback port, with
// BINANCE_TESTNET_BASE_URL pointing at it; stopped and joined when destroyed.
class PaperExchange {
public:
    PaperExchange(const std::filesystem::path& folder, std::uint64_t seed, std::shared_ptr<Clock> market_clock,
                  std::ostream& notes);

    std::string url() const { return serving_.loopback_url(); }

private:
    web::ServerThread serving_;
};

}  // namespace velmora
