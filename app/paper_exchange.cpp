#include "app/paper_exchange.h"

#include <fmt/format.h>

#include <cstdlib>

#include "sim/exchange_settings.h"
#include "sim/exchange_store.h"
#include "sim/sqlite_account_store.h"
#include "web/loopback_exchange_http.h"

namespace velmora {

std::shared_ptr<sim::LoopbackExchange> open_loopback_exchange(const std::filesystem::path& folder, std::uint64_t seed,
                                                              std::shared_ptr<Clock> market_clock, std::ostream& notes)
{
    const auto settings_file = folder / sim::EXCHANGE_SETTINGS_FILE;
    const auto accounts_file = folder / sim::SIM_ACCOUNTS_FILE;
    sim::LoopbackSettings settings;
    settings.accounts = sim::load_or_create_exchange_settings(settings_file).accounts;
    std::shared_ptr<sim::ExchangeStore> store = sim::ExchangeStore::open(accounts_file);
    const std::uint64_t stored_seed = store->market_seed().value_or(seed);
    if (stored_seed != seed)
        notes << fmt::format(
                     "Paper exchange accounts in {} trade on the market of seed {}; it is used instead of seed {}",
                     accounts_file.string(), stored_seed, seed)
              << std::endl;
    if (!store->market_seed()) store->set_market_seed(seed);
    settings.market = sim::make_exchange_market(settings.symbols, stored_seed);
    settings.market_clock = std::move(market_clock);
    settings.request_clock = std::make_shared<SystemClock>();
    settings.store = std::move(store);
    return std::make_shared<sim::LoopbackExchange>(std::move(settings));
}

TimePoint loopback_exchange_start(const std::filesystem::path& folder)
{
    const auto now = std::chrono::system_clock::now();
    const auto last = sim::ExchangeStore::open(folder / sim::SIM_ACCOUNTS_FILE)->last_second();
    return last && from_epoch_seconds(*last) > now ? from_epoch_seconds(*last) : now;
}

web::RequestHandler loopback_exchange_handler(std::shared_ptr<sim::LoopbackExchange> exchange)
{
    return [exchange](const web::HttpRequest& request) { return web::answer_loopback_exchange(*exchange, request); };
}

bool paper_exchange_requested()
{
    const char* value = std::getenv("VELMORA_PAPER_EXCHANGE");
    return value && std::string(value) == "1";
}

namespace {

web::ServerSettings any_loopback_port()
{
    web::ServerSettings settings;
    settings.port = 0;
    settings.worker_threads = 2;
    return settings;
}

}  // namespace

PaperExchange::PaperExchange(const std::filesystem::path& folder, std::uint64_t seed,
                             std::shared_ptr<Clock> market_clock, std::ostream& notes)
    : serving_(any_loopback_port(),
               loopback_exchange_handler(open_loopback_exchange(folder, seed, std::move(market_clock), notes)))
{
    ::setenv("BINANCE_TESTNET_BASE_URL", url().c_str(), 1);
    notes << fmt::format("Paper exchange on {} (the test network's endpoint); its accounts are in {}", url(),
                         (folder / sim::EXCHANGE_SETTINGS_FILE).string())
          << std::endl;
}

}  // namespace velmora
