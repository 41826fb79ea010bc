// The exchange client's own costs per request: the signature of a typical
// order query (with the client's keyed signer, and keyed afresh) and the
// decimal text of a quantity; and, against the loopback exchange over real
// loopback HTTP, a quantity adjusted with the symbol's rules cached (one
// price request), one market buy round trip, one sweep of the auto-trading
// loop over two symbols (without its pause), and the exchange's share of the
// realised profit that /state asks for every second, with the lists kept, and
// the whole /state answer with the exchange connected.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "bench/bench_engine.h"
#include "engine/local_time.h"
#include "exchange/auto_trading_loop.h"
#include "exchange/connection.h"
#include "exchange/decimal_text.h"
#include "exchange/exchange_state.h"
#include "exchange/request_signature.h"
#include "exchange/spot_client.h"
#include "exchange/trade_profit.h"
#include "sim/loopback_exchange.h"
#include "web/api_app.h"
#include "web/loopback_exchange_http.h"
#include "web/server_thread.h"

namespace velmora::bench {
namespace {

void SignOrderQuery(benchmark::State& state)
{
    const std::string secret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";
    const std::string query =
        "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.00100&recvWindow=5000&timestamp=1772618400000";
    const exchange::RequestSigner signer(secret);
    for (auto _ : state) benchmark::DoNotOptimize(signer.sign(query));
}
BENCHMARK(SignOrderQuery);

// Keying included, as a one-off signature pays it.
void SignOnce(benchmark::State& state)
{
    const std::string secret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";
    for (auto _ : state) benchmark::DoNotOptimize(exchange::hmac_sha256_hex(secret, "symbol=BTCUSDT"));
}
BENCHMARK(SignOnce);

void QuantityText(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(exchange::decimal_text(0.00123, exchange::step_decimals(0.00001)));
}
BENCHMARK(QuantityText);

constexpr const char* KEY = "bench-key";
constexpr const char* SECRET = "bench-secret";

// The loopback exchange on an ephemeral loopback port, its market moving with
// the system clock, with an account rich enough for any number of buys.
class ServedExchange {
public:
    ServedExchange()
        : exchange_(settings()),
          serving_(web::ServerSettings{.port = 0},
                   [this](const web::HttpRequest& request) { return web::answer_loopback_exchange(exchange_, request); })
    {
    }
    std::string url() const { return serving_.loopback_url(); }

private:
    static sim::LoopbackSettings settings()
    {
        sim::LoopbackSettings s;
        s.market = sim::make_exchange_market(s.symbols, 1);
        s.accounts = {{"Bench", KEY, SECRET, {{"USDT", 1e12}}}};
        s.market_clock = std::make_shared<SystemClock>();
        return s;
    }

    sim::LoopbackExchange exchange_;
    web::ServerThread serving_;
};

// The exchange state of one benchmark, connected to a served loopback
// exchange: that of an engine of its own, which shares the benchmarks'
// engine's clock and terminal.
struct ConnectedExchange {
    ConnectedExchange() : context(bench_engine().clock, bench_engine().folder / "exchange"), scope(context)
    {
        mt5::attach_terminal(bench_engine().terminal);
        exchange.testnet_url = served.url();
        connected = exchange::connect_binance(KEY, SECRET, true);
    }
    // False, with the benchmark skipped, when the connection failed.
    bool ready(benchmark::State& state) const
    {
        if (!connected) state.SkipWithError("cannot connect to the loopback exchange");
        return connected;
    }

    ServedExchange served;
    Engine context;
    ScopedEngine scope;
    exchange::ExchangeState& exchange = exchange::exchange_state();
    bool connected = false;
};

void AdjustQtyCachedFilters(benchmark::State& state)
{
    ConnectedExchange connected;
    if (!connected.ready(state)) return;
    exchange::binance_get_filters("BTCUSDT");  // cached from here on
    for (auto _ : state) benchmark::DoNotOptimize(exchange::adjust_binance_qty("BTCUSDT", 0.0012345));
}
BENCHMARK(AdjustQtyCachedFilters)->Unit(benchmark::kMicrosecond);

void MarketBuyRoundTrip(benchmark::State& state)
{
    ServedExchange served;
    exchange::SpotSettings settings;
    settings.base_url = served.url();
    settings.api_key = KEY;
    settings.secret = SECRET;
    exchange::SpotClient client(settings);
    client.sync_time();
    for (auto _ : state) benchmark::DoNotOptimize(client.market_order("BTCUSDT", "BUY", "0.00100"));
}
BENCHMARK(MarketBuyRoundTrip)->Unit(benchmark::kMicrosecond);

// Six bar requests, the levels of three timeframes and the strategy table on
// M5 per symbol. After the first sweep's orders the symbols sit in their
// cooldown (the engine's clock stands still), so the sweeps measured send none.
void LoopSweepTwoSymbols(benchmark::State& state)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    bench_engine();
    ConnectedExchange connected;
    if (!connected.ready(state)) return;
    connected.exchange.binance_symbols.set({"BTCUSDT", "ETHUSDT"});
    exchange::binance_sweep();
    for (auto _ : state) exchange::binance_sweep();
}
BENCHMARK(LoopSweepTwoSymbols)->Unit(benchmark::kMillisecond);

// Two symbols with 200 own trades each, read once and then kept (argument:
// the seconds they are kept; with 0 every request reads both lists again).
void ExchangeProfitForState(benchmark::State& state)
{
    bench_engine();
    ConnectedExchange connected;
    if (!connected.ready(state)) return;
    auto& exchange = connected.exchange;
    exchange.binance_symbols.set({"BTCUSDT", "ETHUSDT"});
    const auto client = exchange.binance_client.get();
    for (int i = 0; i < 100; ++i) {
        client->market_order("BTCUSDT", "BUY", "0.00200");
        client->market_order("BTCUSDT", "SELL", "0.00100");
        client->market_order("ETHUSDT", "BUY", "0.0200");
        client->market_order("ETHUSDT", "SELL", "0.0100");
    }
    exchange.own_trade_lists.set_keep(std::chrono::seconds(state.range(0)));
    const TimePoint now = std::chrono::system_clock::now();
    const TimePoint today = local_day_start(now);
    const std::vector<exchange::TimeRange> ranges = {
        {today, now}, {local_day_start(today - std::chrono::seconds(1)), today}, {local_month_start(now), now}};
    for (auto _ : state) benchmark::DoNotOptimize(exchange::binance_pnl_ranges(ranges));
}
BENCHMARK(ExchangeProfitForState)->Arg(3600)->Arg(0)->Unit(benchmark::kMicrosecond);

// The dashboard's once-a-second /state through the application's handler (no
// sockets) with the exchange connected and two symbols' trade lists kept
// for the program's usual few seconds: the terminal's share, the exchange's
// share and everything else the answer holds.
void StateWithExchangeConnected(benchmark::State& state)
{
    bench_engine();
    ConnectedExchange connected;
    if (!connected.ready(state)) return;
    connected.exchange.binance_symbols.set({"BTCUSDT", "ETHUSDT"});
    const auto client = connected.exchange.binance_client.get();
    for (int i = 0; i < 50; ++i) {
        client->market_order("BTCUSDT", "BUY", "0.00200");
        client->market_order("BTCUSDT", "SELL", "0.00100");
        client->market_order("ETHUSDT", "BUY", "0.0200");
        client->market_order("ETHUSDT", "SELL", "0.0100");
    }
    web::ApiSettings settings;
    settings.program_folder = bench_engine().folder;
    settings.assets_folder = bench_engine().folder / "assets";
    web::ApiApp app(settings);
    app.set_port(8000);
    const auto request = web::make_request("GET", "/state", "", {{"host", "127.0.0.1:8000"}});
    if (app.handle(request).status != 200) state.SkipWithError("/state failed");
    for (auto _ : state) benchmark::DoNotOptimize(app.handle(request));
}
BENCHMARK(StateWithExchangeConnected)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora::bench
