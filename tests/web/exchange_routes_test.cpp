// The exchange's control routes over real HTTP against the loopback exchange:
// connecting (and what a connect never shows), the book, quotes, orders and
// history, the loop's start and stop, the exit settings, the closes, bodies
// of the wrong shape, and the routes called from several threads while the
// loop runs.
#include <algorithm>
#include <thread>

#include "exchange/exchange_state.h"
#include "sim/exchange_symbols.h"
#include "tests/exchange/held_bars.h"
#include "tests/exchange/loopback_peer.h"
#include "tests/web/web_fixture.h"

namespace velmora::testing {
namespace exchange_routes_test {

using nlohmann::json;
using namespace std::chrono_literals;

class ExchangeRoutes : public WebTest {
protected:
    ExchangeRoutes() { exchange_.testnet_url = peer_.url(); }
    ~ExchangeRoutes() override
    {
        exchange_.binance_loop.stop();
        exchange_.binance_loop.join();
    }

    json post(const std::string& path, const json& body) const
    {
        const ApiReply reply = client().post(path, body);
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        return reply.json();
    }
    json get(const std::string& target) const
    {
        const ApiReply reply = client().get(target);
        EXPECT_EQ(reply.status, 200) << target << " " << reply.body;
        return reply.json();
    }
    void connect() const
    {
        ASSERT_EQ(post("/binance/connect", {{"api_key", PAPER_KEY}, {"api_secret", PAPER_SECRET}})["ok"], true);
    }
    std::size_t orders() const { return peer_.requests_to("/api/v3/order"); }

    LoopbackPeer peer_{clock, sim::make_exchange_market(sim::default_exchange_symbols(), 3),
                       std::make_shared<OffsetClock>(), sim::default_exchange_symbols(),
                       std::vector<sim::ExchangeAccount>{paper_account({{"USDT", 100000}})}};
    exchange::ExchangeState& exchange_ = exchange::exchange_state();
};

// A connect answers the free USDT and the network; a futures request
// connects the spot side alone. With a wrong secret the heartbeat passes but
// the balance cannot be read, and neither the replies nor the event list
// ever carry the key or the secret.
TEST_F(ExchangeRoutes, ConnectAndWhatItShows)
{
    EXPECT_EQ(get("/binance/status"), (json{{"connected", false}, {"testnet", true}, {"futures", false}}));

    const json refused = post("/binance/connect", {{"api_key", PAPER_KEY}, {"api_secret", "not-the-secret"}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_NE(refused["error"].get<std::string>().find("Signature"), std::string::npos) << refused;
    EXPECT_EQ(get("/binance/status")["connected"], false);

    const json reply = post("/binance/connect", {{"api_key", PAPER_KEY},
                                                 {"api_secret", PAPER_SECRET},
                                                 {"use_testnet", true},
                                                 {"use_futures", true}});
    EXPECT_EQ(reply, (json{{"ok", true}, {"usdt", 100000.0}, {"testnet", true}, {"futures", false}}));
    const json status = get("/binance/status");
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["usdt"], 100000.0);
    EXPECT_EQ(status["futures"], false);
    EXPECT_TRUE(exchange_.binance_client.get());

    const std::string shown = refused.dump() + reply.dump() + status.dump() + get("/binance/logs").dump();
    EXPECT_EQ(shown.find(PAPER_SECRET), std::string::npos);
    EXPECT_EQ(shown.find("not-the-secret"), std::string::npos);
    EXPECT_EQ(shown.find(PAPER_KEY), std::string::npos);
}

// A buy and a sell by hand, and what the status, the rebuilt book and the
// history then show.
TEST_F(ExchangeRoutes, TradesByHandReachTheBookAndTheHistory)
{
    EXPECT_EQ(post("/binance/buy", json::object()),
              (json{{"ok", false}, {"error", "BUY aborted BTCUSDT: Spot client not connected"}}))
        << "no client yet, and the reply says so";
    connect();
    EXPECT_EQ(post("/binance/buy", {{"symbol", "btcusdt"}, {"qty", 0.002}}), (json{{"ok", true}}));
    EXPECT_EQ(post("/binance/sell", {{"symbol", "BTCUSDT"}, {"qty", "0.001"}}), (json{{"ok", true}}));
    EXPECT_EQ(post("/binance/buy", {{"symbol", "ethusdt"}, {"qty", 0}}), (json{{"ok", true}}))
        << "a quantity of 0 asks for the default, lifted to the exchange's minimum";
    EXPECT_EQ(orders(), 3u);

    const json status = get("/binance/status");
    EXPECT_DOUBLE_EQ(status["positions"]["BTCUSDT"]["qty"].get<double>(), 0.001);
    const double avg = status["positions"]["BTCUSDT"]["avg"].get<double>();
    EXPECT_GT(avg, 0);

    exchange_.binance_positions.set({});  // the book forgot: the exchange's trades tell it again
    const json positions = get("/binance/positions");
    EXPECT_EQ(positions["ok"], true);
    EXPECT_NEAR(positions["positions"]["BTCUSDT"]["qty"].get<double>(), 0.001, 1e-12);
    EXPECT_NEAR(positions["positions"]["BTCUSDT"]["avg"].get<double>(), avg, 1e-9);
    EXPECT_GT(positions["positions"]["ETHUSDT"]["qty"].get<double>(), 0);

    const json history = get("/binance/history");
    ASSERT_EQ(history["history"].size(), 3u);
    std::multiset<std::string> sides;
    for (const json& e : history["history"]) {
        sides.insert(e["symbol"].get<std::string>() + " " + e["side"].get<std::string>());
        for (const char* key : {"time", "qty", "price", "pnl"}) EXPECT_TRUE(e.contains(key)) << e.dump();
    }
    EXPECT_EQ(sides, (std::multiset<std::string>{"BTCUSDT BUY", "BTCUSDT SELL", "ETHUSDT BUY"}));
}

TEST_F(ExchangeRoutes, QuotesTrimUpperCaseAndDropEmptyNames)
{
    EXPECT_EQ(get("/binance/quotes"), (json{{"ok", false}})) << "no client yet";
    connect();
    struct Case {
        const char* why;
        std::string target;
        std::vector<std::string> symbols;
    };
    const Case cases[] = {
        {"empty items dropped", "/binance/quotes?symbols=btcusdt,,ethusdt", {"BTCUSDT", "ETHUSDT"}},
        {"blanks trimmed", "/binance/quotes?symbols=%20solusdt%20", {"SOLUSDT"}},
        {"the default pair", "/binance/quotes", {"BTCUSDT", "ETHUSDT"}},
        {"an empty text asks for nothing", "/binance/quotes?symbols=", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::size_t before = peer_.requests_to("/api/v3/ticker/price");
        const json reply = get(c.target);
        EXPECT_EQ(reply["ok"], true);
        std::vector<std::string> keys;
        for (const auto& [symbol, price] : reply["quotes"].items()) {
            keys.push_back(symbol);
            EXPECT_GT(price.get<double>(), 0) << symbol;
        }
        EXPECT_EQ(keys, c.symbols);
        EXPECT_EQ(peer_.requests_to("/api/v3/ticker/price") - before, c.symbols.size());
    }
    EXPECT_EQ(get("/binance/quotes?symbols=NOPEUSDT")["quotes"], (json{{"NOPEUSDT", 0.0}}));
}

// A start with an empty symbols text keeps the swept symbols and still
// resets the progress, the details and their cooldowns, telling it in four lines.
TEST_F(ExchangeRoutes, StartWithEmptySymbolsKeepsTheListAndResetsTheScan)
{
    connect();
    HeldBars gate(peer_);
    EXPECT_EQ(post("/binance/start", {{"symbols", " solusdt, bnbusdt "}, {"qty", "0.5"}}), (json{{"ok", true}}));
    ASSERT_TRUE(gate.wait_for_first());
    EXPECT_EQ(post("/binance/stop", json::object()), (json{{"ok", true}}));
    EXPECT_EQ(exchange_.logs().back(), "STOP scan");
    EXPECT_EQ(exchange_.binance_web_qty, 0.5);

    // What an earlier sweep would have left.
    exchange_.binance_scan_progress = 50;
    exchange_.binance_scan_detail.set({{"SOLUSDT", exchange::ScanDetail{}}});
    exchange_.binance_cooldowns.set({{"SOLUSDT", 4e9}, {"BTCUSDT", 4e9}});
    const std::size_t lines = exchange_.logs().size();

    EXPECT_EQ(post("/binance/start", {{"symbols", " , "}}), (json{{"ok", true}}));
    EXPECT_EQ(exchange_.binance_symbols.get(), (std::vector<std::string>{"SOLUSDT", "BNBUSDT"}));
    EXPECT_EQ(exchange_.binance_web_qty, 0.001);
    const json status = get("/binance/scan-status");
    EXPECT_EQ(status["running"], true);
    EXPECT_EQ(status["progress"], 0);
    EXPECT_EQ(status["detail"], json::object());
    EXPECT_EQ(exchange_.binance_cooldowns.get(), (std::map<std::string, double>{{"BTCUSDT", 4e9}}));
    const auto logs = exchange_.logs();
    ASSERT_EQ(logs.size(), lines + 4);
    EXPECT_EQ(logs[lines], "ℹ️ Cooldown reset for symbols: SOLUSDT,BNBUSDT");
    EXPECT_EQ(logs[lines + 1], "ℹ️ Bot started for symbols: SOLUSDT,BNBUSDT");
    EXPECT_TRUE(logs[lines + 2].starts_with("ℹ️ Current session: ")) << logs[lines + 2];
    EXPECT_EQ(logs[lines + 3], "ℹ️ START scan symbols=SOLUSDT,BNBUSDT qty=0.001");

    post("/binance/stop", json::object());
    gate.open();
    exchange_.binance_loop.join();
    EXPECT_EQ(get("/binance/scan-status")["running"], false);
}

TEST_F(ExchangeRoutes, ExitSettingsPerSymbol)
{
    struct Case {
        const char* why;
        json body;
        json reply;
        std::size_t stored;  // entries after the save
    };
    const Case cases[] = {
        {"a save under the upper-cased name", {{"symbol", "btcusdt"}, {"tp_pct", 2}, {"sl_pct", "1.5"}, {"use_oco", true}},
         {{"ok", true}}, 1},
        {"a save without a symbol stores nothing", {{"tp_pct", 9}}, {{"ok", false}, {"error", "symbol_required"}}, 1},
        {"nor does an empty one", {{"symbol", ""}, {"tp_pct", 9}}, {{"ok", false}, {"error", "symbol_required"}}, 1},
        {"a flag that is no boolean", {{"symbol", "ETHUSDT"}, {"use_oco", "yes"}},
         {{"ok", false}, {"error", "use_oco: value is not true or false"}}, 1},
        {"a negative target", {{"symbol", "ETHUSDT"}, {"tp_pct", -5}, {"sl_pct", 1}, {"use_oco", true}},
         {{"ok", false}, {"error", "tp_pct: value must be above 0"}}, 1},
        {"a negative stop, exits off too", {{"symbol", "ETHUSDT"}, {"tp_pct", 2}, {"sl_pct", -5}},
         {{"ok", false}, {"error", "sl_pct: value must be above 0"}}, 1},
        {"no stop with the exits on", {{"symbol", "ETHUSDT"}, {"tp_pct", 2}, {"use_oco", true}},
         {{"ok", false}, {"error", "sl_pct: value must be above 0"}}, 1},
        {"a stop of the whole price", {{"symbol", "ETHUSDT"}, {"tp_pct", 2}, {"sl_pct", 100}, {"use_oco", true}},
         {{"ok", false}, {"error", "sl_pct: value must be below 100"}}, 1},
        {"a target that is not a number", {{"symbol", "ETHUSDT"}, {"tp_pct", "inf"}, {"sl_pct", 1}},
         {{"ok", false}, {"error", "tp_pct: value is not a number"}}, 1},
        {"no exits with them off", {{"symbol", "SOLUSDT"}, {"use_oco", false}}, {{"ok", true}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(post("/binance/settings/save", c.body), c.reply);
        EXPECT_EQ(exchange_.binance_settings.get().size(), c.stored);
    }
    EXPECT_EQ(get("/binance/settings/get?symbol=BtcUsdt"),
              (json{{"ok", true}, {"symbol", "BTCUSDT"}, {"settings", {{"tp_pct", 2.0}, {"sl_pct", 1.5}, {"use_oco", true}}}}));
    EXPECT_EQ(get("/binance/settings/get?symbol=solusdt"),
              (json{{"ok", true}, {"symbol", "SOLUSDT"}, {"settings", {{"tp_pct", 0.0}, {"sl_pct", 0.0}, {"use_oco", false}}}}));
    EXPECT_EQ(get("/binance/settings/get?symbol=ethusdt")["settings"]["use_oco"], false) << "nothing refused was stored";
    EXPECT_EQ(get("/binance/settings/get")["symbol"], "");
}

// Each case holds 0.001 BTCUSDT bought through the route, with the book's
// average set below (1) or above (1e9) any price, or unknown (0).
TEST_F(ExchangeRoutes, ClosesByProfitAgainstTheBooksAverage)
{
    EXPECT_EQ(post("/binance/close-profitable", json::object()), (json{{"ok", true}, {"closed", 0}}))
        << "no client: nothing to price";
    connect();
    struct Case {
        const char* why;
        const char* path;
        double avg;
        int closed;
    };
    const Case cases[] = {
        {"an unknown average is left alone", "/binance/close-profitable", 0, 0},
        {"a holding in profit", "/binance/close-profitable", 1, 1},
        {"a holding in profit is no loser", "/binance/close-losing", 1, 0},
        {"a holding at a loss", "/binance/close-losing", 1e9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        exchange_.binance_positions.set({});
        ASSERT_EQ(post("/binance/buy", {{"symbol", "BTCUSDT"}, {"qty", 0.001}})["ok"], true);
        exchange_.binance_positions.with([&](auto& book) { book["BTCUSDT"].avg = c.avg; });
        const std::size_t before = orders();
        EXPECT_EQ(post(c.path, json::object()), (json{{"ok", true}, {"closed", c.closed}}));
        EXPECT_EQ(orders() - before, static_cast<std::size_t>(c.closed));
        const auto held = exchange_.binance_positions.get().at("BTCUSDT");
        EXPECT_DOUBLE_EQ(held.qty, c.closed ? 0 : 0.001);
        if (!c.closed) post("/binance/close-selected", {{"symbols", {"btcusdt"}}});
    }
    EXPECT_EQ(post("/binance/close-selected", {{"symbols", {"BTCUSDT", "ETHUSDT"}}}), (json{{"ok", true}, {"closed", 2}}))
        << "flat holdings count as closed";
}

// A holding whose exits lock all of it is still closed: the close cancels
// them, sells it and the USDT is free again.
TEST_F(ExchangeRoutes, CloseSelectedSellsAHoldingWithExits)
{
    connect();
    ASSERT_EQ(post("/binance/settings/save", {{"symbol", "ETHUSDT"}, {"tp_pct", 5}, {"sl_pct", 5}, {"use_oco", true}}),
              (json{{"ok", true}}));
    ASSERT_EQ(post("/binance/buy", {{"symbol", "ETHUSDT"}, {"qty", 1.7}})["ok"], true);
    const auto balance = [&](const std::string& asset) {
        const json account = exchange_.binance_client.get()->account();
        for (const json& b : account["balances"])
            if (b["asset"] == asset) return std::pair{std::stod(b["free"].get<std::string>()),
                                                      std::stod(b["locked"].get<std::string>())};
        return std::pair{-1.0, -1.0};
    };
    EXPECT_EQ(balance("ETH"), (std::pair{0.0, 1.7})) << "the exit locks all that was bought";
    const double usdt_after_buy = balance("USDT").first;

    EXPECT_EQ(post("/binance/close-selected", {{"symbols", {"ETHUSDT"}}}), (json{{"ok", true}, {"closed", 1}}));
    EXPECT_EQ(balance("ETH"), (std::pair{0.0, 0.0}));
    EXPECT_GT(balance("USDT").first, usdt_after_buy + 1.7 * 100) << "the sale's proceeds are free USDT";
    EXPECT_EQ(exchange_.binance_positions.get().at("ETHUSDT").qty, 0);
}

// Bodies of the wrong shape: a non-object is refused before the handler
// runs; a key of the wrong kind, or a negative quantity, is the route's
// error, naming the key only. None of them orders or starts anything.
TEST_F(ExchangeRoutes, BodiesOfTheWrongShape)
{
    connect();
    struct Case {
        const char* path;
        std::string body;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {"/binance/buy", "[1]", 422, nullptr},
        {"/binance/buy", R"({"qty": "lots"})", 200, "qty: value is not a number"},
        {"/binance/sell", R"({"symbol": "BTCUSDT", "qty": -1})", 200, "qty: value is negative"},
        {"/binance/start", R"({"qty": "-0.5"})", 200, "qty: value is negative"},
        {"/binance/start", R"({"symbols": ["BTCUSDT"]})", 200, "symbols: value is not a text"},
        {"/binance/connect", R"({"api_secret": 7})", 200, "api_secret: value is not a text"},
        {"/binance/connect", R"({"use_testnet": "no"})", 200, "use_testnet: value is not true or false"},
        {"/binance/close-selected", R"({"symbols": "BTCUSDT"})", 200, "symbols: value is not a list of texts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        const ApiReply reply = client().post(c.path, c.body);
        EXPECT_EQ(reply.status, c.status);
        if (c.error) {
            EXPECT_EQ(reply.json(), (json{{"ok", false}, {"error", c.error}}));
        }
    }
    EXPECT_FALSE(exchange_.binance_loop.alive());
    EXPECT_EQ(orders(), 0u);
}

// The routes from four threads while the loop sweeps: every reply whole.
TEST_F(ExchangeRoutes, RoutesFromSeveralThreadsWhileTheLoopRuns)
{
    connect();
    ASSERT_EQ(post("/binance/start", {{"symbols", "BTCUSDT,ETHUSDT"}, {"qty", 1000}}), (json{{"ok", true}}));
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"GET", "/binance/status"},       {"GET", "/binance/scan-status"},
        {"GET", "/binance/logs"},         {"GET", "/binance/quotes"},
        {"GET", "/binance/positions"},    {"GET", "/binance/history"},
        {"POST", "/binance/buy"},         {"POST", "/binance/close-profitable"},
        {"POST", "/binance/settings/save"},
    };
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < 2 * calls.size(); ++i) {
                const auto& [method, path] = calls[(i + static_cast<std::size_t>(t)) % calls.size()];
                const std::string body = R"({"symbol": "BTCUSDT", "qty": 0.001, "tp_pct": 1})";
                const ApiReply reply = client().request(method, path, method == "POST" ? body : "");
                if (reply.status != 200 || !json::accept(reply.body)) ++bad;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(post("/binance/stop", json::object()), (json{{"ok", true}}));
    exchange_.binance_loop.join();
    EXPECT_FALSE(get("/binance/scan-status")["running"]);
}

}  // namespace exchange_routes_test
}  // namespace velmora::testing
