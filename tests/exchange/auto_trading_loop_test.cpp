// The exchange's auto-trading loop against the loopback exchange over real
// HTTP, on the engine's manual clock: the orders each direction leads to and
// the cooldowns they set (sweeps run on the test's thread, with a strategy
// table that always proposes one side), the progress of a sweep, and the
// loop's one thread started, stopped and started again.
#include "exchange/auto_trading_loop.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "engine/settings_document.h"
#include "exchange/connection.h"
#include "exchange/loop_control.h"
#include "signals/detector.h"
#include "tests/engine/engine_fixture.h"
#include "tests/exchange/held_bars.h"
#include "tests/exchange/loopback_peer.h"

namespace velmora::testing {
namespace auto_trading_loop_test {

using nlohmann::json;
using namespace std::chrono_literals;

[[maybe_unused]] const bool silent_audio = (::setenv("SDL_AUDIODRIVER", "dummy", 1), true);

std::optional<Signal> always_buy(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    return make_signal("Scripted BUY", s.close[s.last()], 1.0);
}
std::optional<Signal> always_sell(const SeriesView& s, const std::string&, const DetectorInputs&)
{
    return make_signal("Scripted SELL", s.close[s.last()], 1.0);
}

// Fails as a detector that needs a volume column fails on exchange bars.
std::optional<Signal> needs_volume(const SeriesView&, const std::string&, const DetectorInputs&)
{
    throw std::invalid_argument("needs a volume column");
}
// Fails in a way no step expects.
std::optional<Signal> unforeseen(const SeriesView&, const std::string&, const DetectorInputs&)
{
    throw 42;
}

StrategyTable BUYING{{{"Scripted", always_buy}}};
StrategyTable SELLING{{{"Scripted", always_sell}}};
StrategyTable SILENT{{}};
StrategyTable FAILING_AFTER_A_BUY{{{"Scripted", always_buy}, {"Volume", needs_volume}}};
StrategyTable UNFORESEEN{{{"Odd", unforeseen}}};

// Threads of this process, as the kernel lists them.
std::size_t thread_count()
{
    std::size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++n;
        ::closedir(dir);
    }
    return n;
}

// Polls `done` for up to ten seconds of real time.
template <typename F>
bool eventually(F done)
{
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

class AutoTradingLoop : public EngineTest {
protected:
    AutoTradingLoop() { exchange_.testnet_url = peer_.url(); }
    ~AutoTradingLoop() override
    {
        exchange_.binance_loop.stop();
        exchange_.binance_loop.join();
    }

    void connect() { ASSERT_TRUE(exchange::connect_binance(PAPER_KEY, PAPER_SECRET, true)); }
    std::size_t orders() const { return peer_.requests_to("/api/v3/order"); }
    std::vector<std::string> lines_since(std::size_t first) const
    {
        const auto all = exchange_.logs();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())),
                                        all.end());
    }
    static bool has_line(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::optional<double> cooldown(const std::string& symbol) const
    {
        const auto all = exchange_.binance_cooldowns.get();
        const auto it = all.find(symbol);
        return it == all.end() ? std::nullopt : std::optional(it->second);
    }
    void set_cooldown_seconds(int seconds)
    {
        state->web_advanced_settings->update(
            [&](json& doc) { doc["limits"]["cooldown_per_symbol_seconds"] = seconds; });
    }

    std::shared_ptr<OffsetClock> exchange_time_ = std::make_shared<OffsetClock>();
    LoopbackPeer peer_{clock,
                       sim::make_exchange_market(sim::default_exchange_symbols(), 3),
                       exchange_time_,
                       sim::default_exchange_symbols(),
                       {paper_account({{"USDT", 100000}})}};
    exchange::ExchangeState& exchange_ = exchange::exchange_state();
};

// What each direction leads to: an order that answered sets the cooldown; a
// refused order, or a sale with nothing in the book, sets none.
TEST_F(AutoTradingLoop, OrdersAndTheCooldownsTheySet)
{
    struct Case {
        const char* why;
        StrategyTable* table;
        double qty;
        double held;  // what the book holds before the sweep
        const char* line;
        bool ordered;
        bool cooldown;
    };
    const Case cases[] = {
        {"a buy that fills", &BUYING, 0.001, 0, "ℹ️ BUY BTCUSDT qty=0.001", true, true},
        {"a buy the balance cannot pay", &BUYING, 1000, 0, "❌ BUY failed BTCUSDT qty=1000", true, false},
        {"a sell with nothing held", &SELLING, 0.001, 0, "⚠️ SELL signal skipped BTCUSDT (no holdings)", false,
         false},
        // The account holds the 0.001 bought above, whatever the book says.
        {"a sell of part of the holding", &SELLING, 0.001, 0.005, "ℹ️ SELL CLOSE BTCUSDT qty=0.001", true, true},
        {"a sell the account cannot cover", &SELLING, 0.001, 5, "❌ SELL failed BTCUSDT qty=0.001", true, false},
    };
    connect();
    exchange_.binance_symbols.set({"BTCUSDT"});
    set_cooldown_seconds(90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        exchange_.binance_cooldowns.set({});
        exchange_.binance_positions.set({{"BTCUSDT", {c.held, c.held > 0 ? 60000.0 : 0.0}}});
        exchange_.binance_web_qty = c.qty;
        const std::size_t first = exchange_.logs().size();
        const std::size_t before = orders();

        exchange::binance_sweep(*c.table);

        const auto lines = lines_since(first);
        EXPECT_TRUE(has_line(lines, c.line)) << json(lines).dump(1);
        EXPECT_EQ(orders() - before, c.ordered ? 1u : 0u);
        if (c.cooldown)
            EXPECT_EQ(cooldown("BTCUSDT"), epoch_seconds(clock->now()) + 90.0);
        else
            EXPECT_FALSE(cooldown("BTCUSDT"));
        const auto detail = exchange_.binance_scan_detail.get().at("BTCUSDT");
        EXPECT_TRUE(detail.aligned);
        EXPECT_EQ(detail.m5.signal, c.table == &BUYING ? "buy" : "sell");
        clock->advance(1s);
    }
}

TEST_F(AutoTradingLoop, ASymbolInCooldownIsScannedButNotTraded)
{
    connect();
    exchange_.binance_symbols.set({"BTCUSDT"});
    set_cooldown_seconds(60);
    exchange::binance_sweep(BUYING);
    ASSERT_EQ(orders(), 1u);

    clock->advance(20s);
    set_cooldown_seconds(5);  // read when an order sets a cooldown, not while one runs
    const std::size_t first = exchange_.logs().size();
    exchange::binance_sweep(BUYING);
    EXPECT_EQ(orders(), 1u);
    const auto lines = lines_since(first);
    EXPECT_TRUE(has_line(lines, "ℹ️ BTCUSDT: Selected signal: Scripted BUY with confidence 0.85"))
        << json(lines).dump(1);
    EXPECT_TRUE(has_line(lines, "⚠️ BTCUSDT: Symbol cooldown active (40s) - skipping orders"))
        << json(lines).dump(1);
    const json detail = exchange::scan_detail_json(exchange_.binance_scan_detail.get().at("BTCUSDT"));
    EXPECT_EQ(detail["m5"]["signal"], "buy");
    EXPECT_EQ(detail["aligned"], true);
    EXPECT_EQ(detail["cooldown"], true);
    EXPECT_EQ(detail["cooldown_until"], ENGINE_T0 + 60);
    EXPECT_EQ(detail["m15"]["signal"], nullptr);

    clock->advance(40s);  // the cooldown is over: the next order sets the new length
    exchange::binance_sweep(BUYING);
    EXPECT_EQ(orders(), 2u);
    EXPECT_EQ(cooldown("BTCUSDT"), ENGINE_T0 + 60 + 5.0);
    EXPECT_FALSE(exchange_.binance_scan_detail.get().at("BTCUSDT").cooldown_until);
}

TEST_F(AutoTradingLoop, ProgressCountsTheSymbolsOfTheSweep)
{
    connect();
    exchange_.binance_symbols.set({"BTCUSDT", "ETHUSDT", "SOLUSDT"});
    std::mutex mutex;
    std::vector<int> seen;  // the progress as each symbol's first bars are asked for
    peer_.on_request([&](const std::string& path, const std::string& query) {
        if (path != "/api/v3/klines" || query.find("interval=1m") == std::string::npos) return;
        std::lock_guard lock(mutex);
        seen.push_back(exchange_.binance_scan_progress);
    });
    exchange::binance_sweep(SILENT);
    peer_.on_request(nullptr);
    EXPECT_EQ(seen, (std::vector<int>{0, 33, 66}));
    EXPECT_EQ(exchange_.binance_scan_progress, 100);
    EXPECT_EQ(exchange_.binance_scan_detail.get().size(), 3u);
}

TEST_F(AutoTradingLoop, FailuresOfDetectionAndUnforeseenOnes)
{
    connect();
    exchange_.binance_symbols.set({"BTCUSDT", "ETHUSDT"});
    std::size_t first = exchange_.logs().size();
    exchange::binance_sweep(FAILING_AFTER_A_BUY);
    auto lines = lines_since(first);
    EXPECT_TRUE(has_line(lines, "⚠️ BTCUSDT: Detection error; using fallback candidate 'Scripted BUY' (1.00)"))
        << json(lines).dump(1);
    EXPECT_EQ(orders(), 2u) << "each symbol bought on its fallback candidate";

    first = exchange_.logs().size();
    exchange::binance_sweep(UNFORESEEN);
    lines = lines_since(first);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find("scan stopped by an unexpected error") != l.npos; }),
        2)
        << json(lines).dump(1);
    EXPECT_TRUE(lines.back().starts_with("❌ ETHUSDT: scan stopped")) << "the sweep went on to the next symbol";
    EXPECT_EQ(exchange_.binance_scan_progress, 100);
}

TEST_F(AutoTradingLoop, WithoutAConnectionEverySymbolLacksData)
{
    exchange::binance_start(exchange::split_symbol_text("btcusdt, ,ethusdt"), 0);
    EXPECT_EQ(exchange_.binance_web_qty, 0.001);
    const auto lines = exchange_.logs();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "ℹ️ Cooldown reset for symbols: BTCUSDT,ETHUSDT");
    EXPECT_EQ(lines[3], "ℹ️ START scan symbols=BTCUSDT,ETHUSDT qty=0.001");

    const json missing = json::parse(R"({"m1": {"supports": 0, "resistances": 0, "signal": null},
        "m5": {"supports": 0, "resistances": 0, "signal": null},
        "m15": {"supports": 0, "resistances": 0, "signal": null}, "aligned": false})");
    ASSERT_TRUE(eventually([&] { return exchange_.binance_scan_detail.get().size() == 2; }));
    for (const auto& [symbol, detail] : exchange::binance_scan_status().detail) {
        SCOPED_TRACE(symbol);
        EXPECT_EQ(exchange::scan_detail_json(detail), missing);
    }
    EXPECT_TRUE(exchange::binance_scan_status().running);
    exchange::binance_stop();
    exchange_.binance_loop.join();
    EXPECT_FALSE(exchange::binance_scan_status().running);
    EXPECT_FALSE(exchange_.binance_loop.alive());
    EXPECT_EQ(exchange_.logs().back(), "STOP scan");
}

// A stop and a start while the loop's sweep waits on the exchange: the
// sweeping thread goes on, and no second one starts.
TEST_F(AutoTradingLoop, StopThenStartKeepsOneLoopThread)
{
    connect();
    HeldBars gate(peer_);
    const std::size_t before = thread_count();

    // An order the balance cannot pay: a fill would start the sound library's threads.
    exchange::binance_start({"BTCUSDT"}, 1000);
    ASSERT_TRUE(gate.wait_for_first());
    exchange::binance_stop();
    exchange::binance_start({"BTCUSDT"}, 1000);
    EXPECT_EQ(thread_count(), before + 1);
    gate.open();
    const std::size_t klines = peer_.requests_to("/api/v3/klines");
    EXPECT_TRUE(eventually([&] { return peer_.requests_to("/api/v3/klines") >= klines + 6; }))
        << "the loop went on sweeping after its sweep ended";
    EXPECT_EQ(thread_count(), before + 1);
    EXPECT_TRUE(exchange::binance_scan_status().running);

    exchange::binance_stop();
    exchange_.binance_loop.join();
    EXPECT_FALSE(exchange::binance_scan_status().running);
    // A joined thread may stay listed for a moment while the kernel reaps it.
    EXPECT_TRUE(eventually([&] { return thread_count() == before; })) << thread_count() << " threads";
}

}  // namespace auto_trading_loop_test
}  // namespace velmora::testing
