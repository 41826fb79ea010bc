// Starting, stopping and watching the bot through the routes, on the
// simulated terminal with a manual clock.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/engine/forwarding_terminal.h"
#include "tests/web/web_fixture.h"

namespace velmora::testing {
namespace bot_control_routes_test {

using namespace std::chrono_literals;
using nlohmann::json;

std::vector<std::string> keys_of(const nlohmann::ordered_json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

TEST_F(WebTest, StateBeforeAnyStart)
{
    const auto reply = client().get("/state");
    ASSERT_EQ(reply.status, 200);
    const auto state = reply.ordered();
    EXPECT_EQ(keys_of(state),
              (std::vector<std::string>{"account", "performance_metrics", "strategy_performance", "running",
                                        "selected_symbols", "positions", "advanced_settings", "pnl", "scan_progress",
                                        "status_text", "scanning_symbol", "phase", "connected"}));
    EXPECT_EQ(state["account"]["login"], 1001);
    EXPECT_FALSE(state["account"].contains("password"));
    EXPECT_EQ(keys_of(state["performance_metrics"]),
              (std::vector<std::string>{"total_trades", "win_rate", "avg_profit", "total_profit"}));
    EXPECT_EQ(state["running"], false);
    EXPECT_EQ(state["positions"], nlohmann::ordered_json::array());
    EXPECT_TRUE(state["advanced_settings"].is_null());
    EXPECT_EQ(state["pnl"], (nlohmann::ordered_json{{"today", 0.0}, {"yesterday", 0.0}, {"month", 0.0}}));
    EXPECT_EQ(state["status_text"], "Idle");
    EXPECT_EQ(state["phase"], "execute");
    EXPECT_EQ(state["connected"], true);
}

// The runner goes through the initial scan, then trades; /state follows it
// cycle by cycle, and a second start while it runs changes nothing.
TEST_F(WebTest, StartScansThenTradesAndStateFollows)
{
    gate.hold();
    const auto started =
        client().post("/start", json{{"symbols", {"EURUSD"}}, {"lot", 0.02}, {"initial_scan_seconds", 4}});
    EXPECT_EQ(started.json(), (json{{"started", true}, {"symbols", {"EURUSD"}}}));
    ASSERT_TRUE(gate.wait_arrivals(1));

    auto state = client().get("/state").json();
    EXPECT_EQ(state["phase"], "initial_scan");
    EXPECT_EQ(state["scan_progress"], 0);
    EXPECT_EQ(state["status_text"], "Starting initial scan");
    EXPECT_EQ(state["running"], true);
    EXPECT_EQ(state["selected_symbols"], json({"EURUSD"}));
    EXPECT_EQ(state["advanced_settings"]["general"]["direction_filter"], "both");

    const auto again = client().post("/start", json{{"symbols", {"XAUUSD"}}});
    EXPECT_EQ(again.json(), (json{{"started", false}, {"error", "already_running"}, {"symbols", {"EURUSD"}}}));

    clock->advance(1500ms);  // the first cycle sees 1.5 s of 4 gone
    gate.allow();
    ASSERT_TRUE(gate.wait_arrivals(2));
    state = client().get("/state").json();
    EXPECT_EQ(state["phase"], "initial_scan");
    EXPECT_EQ(state["scan_progress"], 37);
    EXPECT_EQ(state["scanning_symbol"], "EURUSD");
    EXPECT_EQ(state["positions"], json::array());  // no orders during the initial scan

    clock->advance(2s);  // with the cycle's pause: 4 s gone
    gate.allow();
    ASSERT_TRUE(gate.wait_arrivals(3));
    const auto last = client().get("/state").ordered();
    EXPECT_EQ(last["phase"], "execute");
    EXPECT_EQ(last["scan_progress"], 100);
    EXPECT_EQ(last["status_text"], "Running");
    ASSERT_EQ(last["positions"].size(), 1u);
    const auto& position = last["positions"][0];
    EXPECT_EQ(keys_of(position), (std::vector<std::string>{"ticket", "symbol", "type", "volume", "price_open", "sl",
                                                           "tp", "profit", "time"}));
    EXPECT_EQ(position["symbol"], "EURUSD");
    EXPECT_EQ(position["type"], mt5::POSITION_TYPE_BUY);
    EXPECT_DOUBLE_EQ(position["volume"].get<double>(), 0.02);  // the start's lot
    EXPECT_GT(position["sl"].get<double>(), 0.0);

    EXPECT_EQ(client().post("/stop").json(), json({{"stopped", true}}));
    EXPECT_EQ(client().post("/stop").json(), json({{"stopped", true}}));
    EXPECT_EQ(client().get("/state").json()["running"], false);
    end_runner();
    const auto stopped = client().get("/state").json();
    EXPECT_EQ(stopped["status_text"], "Stopped") << "an ended bot is said to be stopped, not scanning";
    EXPECT_EQ(stopped["scanning_symbol"], "");
}

// Our extension: the start's lot mode "risk" is written into the settings
// document, where the order burst reads it; a start without it keeps what the
// document says, and a refused start changes nothing.
TEST_F(WebTest, AStartInRiskModeWritesItIntoTheSettingsDocument)
{
    gate.hold();
    const json body{{"symbols", {"EURUSD"}}, {"risk_percent", 1.5}, {"stop_atr", 2}, {"stop_atr_timeframe", "H1"}};
    EXPECT_EQ(client().post("/start", body).json()["started"], true);
    ASSERT_TRUE(gate.wait_arrivals(1));
    EXPECT_EQ(client().get("/advanced").json()["stops"],
              (json{{"percent", 2.0}, {"risk_percent", 1.5}, {"stop_atr", 2}, {"stop_atr_timeframe", "H1"}}));

    const json again{{"symbols", {"EURUSD"}}, {"risk_percent", 3}};
    EXPECT_EQ(client().post("/start", again).json()["error"], "already_running");
    EXPECT_EQ(client().get("/advanced").json()["stops"]["risk_percent"], 1.5);
    EXPECT_EQ(client().post("/start", json{{"symbols", {"EURUSD"}}, {"risk_percent", 11}}).status, 422);

    end_runner();
    gate.hold();
    EXPECT_EQ(client().post("/start", json{{"symbols", {"EURUSD"}}, {"risk_percent", nullptr}}).json()["started"], true);
    ASSERT_TRUE(gate.wait_arrivals(2));
    EXPECT_EQ(client().get("/advanced").json()["stops"]["risk_percent"], 1.5);
    end_runner();
}

// With nothing chosen and nothing visible, a start would scan an empty list for ever.
TEST_F(WebTest, AStartWithNoSymbolToScanSaysWhy)
{
    state->AVAILABLE_SYMBOLS.set({});
    mt5::attach_terminal(nullptr);
    ASSERT_TRUE(client().post("/refresh-symbols").json().empty());
    mt5::attach_terminal(terminal);
    const auto started = client().post("/start", json::object()).json();
    EXPECT_EQ(started, (json{{"started", false},
                             {"error", "No symbol to scan: none was chosen and the terminal shows none"},
                             {"symbols", json::array()}}));
    EXPECT_EQ(client().get("/state").json()["running"], false);
}

TEST_F(WebTest, ANewStartOnceTheRunnerHasEnded)
{
    gate.hold();
    ASSERT_EQ(client().post("/start", json{{"symbols", {"EURUSD"}}}).json()["started"], true);
    ASSERT_TRUE(gate.wait_arrivals(1));
    const auto first_host = state->app.get();
    end_runner();
    gate.hold();

    const auto restarted = client().post("/start", json{{"symbols", {"GBPUSD"}}});
    EXPECT_EQ(restarted.json(), (json{{"started", true}, {"symbols", {"GBPUSD"}}}));
    ASSERT_TRUE(gate.wait_arrivals(2));
    EXPECT_NE(state->app.get(), first_host);                                       // a new host ...
    EXPECT_EQ(state->app.get()->advanced_settings, state->web_advanced_settings);  // ... on the same document
}

TEST_F(WebTest, InitialScanLength)
{
    const auto available = client().get("/symbols").json();
    ASSERT_GE(available.size(), 3u);
    struct Case {
        const char* why;
        json body;
        std::vector<std::string> want_symbols;
        int want_seconds;
    };
    const auto all = available.get<std::vector<std::string>>();
    const Case cases[] = {
        {"no symbols: every available one, two seconds each", json::object(), all,
         std::max(5, 2 * static_cast<int>(all.size()))},
        {"one symbol: five seconds at least", {{"symbols", {"EURUSD"}}}, {"EURUSD"}, 5},
        {"three symbols: six seconds",
         {{"symbols", {"EURUSD", "GBPUSD", "XAUUSD"}}},
         {"EURUSD", "GBPUSD", "XAUUSD"},
         6},
        {"a length asked for wins", {{"symbols", {"EURUSD"}}, {"initial_scan_seconds", 30}}, {"EURUSD"}, 30},
    };
    gate.hold();
    int arrivals = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        gate.hold();
        const auto reply = client().post("/start", c.body).json();
        EXPECT_EQ(reply["symbols"], json(c.want_symbols));
        ASSERT_TRUE(gate.wait_arrivals(++arrivals));
        EXPECT_EQ(state->initial_scan_total_seconds, c.want_seconds);
        EXPECT_EQ(client().get("/state").json()["selected_symbols"], json(c.want_symbols));
        end_runner();
    }
}

// A terminal that answers on the account it is on but will not attach again.
class NoInitializeTerminal final : public ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;
    bool initialize(const std::string&, const std::optional<mt5::Credentials>&) override { return false; }
};

TEST_F(WebTest, AFailingRunnerIsLoggedAndClearsRunning)
{
    mt5::attach_terminal(std::make_shared<NoInitializeTerminal>(terminal));  // the runner cannot initialize
    EXPECT_EQ(client().post("/start", json{{"symbols", {"EURUSD"}}}).json()["started"], true);
    // The runner gives up by itself (its pauses take no time on the manual clock).
    for (int i = 0; i < 2000 && client().get("/state").json()["running"] == true; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(client().get("/state").json()["running"], false);
    const auto logs = client().get("/logs").json();
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(logs.back().get<std::string>().find("MT5 init failed after 3 attempts"), std::string::npos);
}

TEST_F(WebTest, LogsFollowTheFeedAndKeepTheLast500)
{
    EXPECT_EQ(client().get("/logs").json(), json::array());
    log_message("first line");
    EXPECT_EQ(client().get("/logs").json().size(), 1u);
    for (int i = 0; i < 600; ++i) log_message("line " + std::to_string(i));
    const auto logs = client().get("/logs").json();
    ASSERT_EQ(logs.size(), 500u);
    EXPECT_NE(logs.front().get<std::string>().find("line 100"), std::string::npos);
    EXPECT_NE(logs.back().get<std::string>().find("line 599"), std::string::npos);
}

TEST_F(WebTest, SymbolsAndRefresh)
{
    const auto first = client().get("/symbols").json();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, json(state->AVAILABLE_SYMBOLS.get()));
    EXPECT_EQ(client().post("/refresh-symbols").json(), first);

    mt5::attach_terminal(nullptr);
    EXPECT_EQ(client().get("/symbols").json(), first);  // a filled list is not asked for again
    EXPECT_EQ(client().post("/refresh-symbols").json(), json::array());
    EXPECT_TRUE(state->AVAILABLE_SYMBOLS.get().empty());
    EXPECT_EQ(client().get("/symbols").json(), json::array());
    EXPECT_EQ(log_count("Failed to fetch symbols from MT5"), 2u);
}

TEST_F(WebTest, LogoutStopsAndDisconnects)
{
    EXPECT_EQ(client().post("/logout").json(), json({{"ok", true}}));
    const auto after = client().get("/state").json();
    EXPECT_EQ(after["connected"], false);
    EXPECT_EQ(after["running"], false);
}

// ---------------------------------------------------------------- /save-config

std::string read_text(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(WebTest, SaveConfigWritesTheWholeFile)
{
    struct Case {
        const char* why;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"everything given, advanced settings kept as sent",
         R"({"symbols": ["EURUSD", "XAUUSD"], "lot": 0.05, "chart": "EURUSD", "advanced_settings": {"stops": {"percent": 1.5}, "general": {"direction_filter": "sell"}}, "extra": 1})",
         R"({"symbols":{"EURUSD":true,"XAUUSD":true},"lot_size":"0.05","chart_symbol":"EURUSD","advanced_settings":{"stops":{"percent":1.5},"general":{"direction_filter":"sell"}}})"},
        {"nothing given", "{}", R"({"symbols":{},"lot_size":"","chart_symbol":"","advanced_settings":{}})"},
        {"a lot of 0 is empty", R"({"lot": 0})",
         R"({"symbols":{},"lot_size":"","chart_symbol":"","advanced_settings":{}})"},
        {"null lot and chart are empty", R"({"lot": null, "chart": null})",
         R"({"symbols":{},"lot_size":"","chart_symbol":"","advanced_settings":{}})"},
        {"shortest round-trip lot, text lot as it is, non-ASCII escaped",
         R"({"lot": 0.30000000000000004, "chart": "Gold \u00e9t\u00e9"})",
         R"({"symbols":{},"lot_size":"0.30000000000000004","chart_symbol":"Gold \u00e9t\u00e9","advanced_settings":{}})"},
        {"a lot given as text", R"({"lot": "0.10"})",
         R"({"symbols":{},"lot_size":"0.10","chart_symbol":"","advanced_settings":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(client().post("/save-config", c.body).json(), json({{"ok", true}}));
        EXPECT_EQ(read_text(folder / "bot_config.json"), c.want);
    }
    EXPECT_EQ(client().post("/save-config", std::string(R"({"symbols": "EURUSD"})")).json(),
              (json{{"ok", false}, {"error", "symbols must be a list of symbol names"}}));
    EXPECT_EQ(read_text(folder / "bot_config.json"), cases[std::size(cases) - 1].want);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();
}

// Makes a folder unwritable for the life of the object: immutable for root,
// who ignores permissions, read-only for anyone else.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const std::filesystem::path& folder) : folder_(folder)
    {
        if (::geteuid() != 0) {
            std::filesystem::permissions(folder_,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
            done_ = true;
            return;
        }
        done_ = set_immutable(true);
    }
    ~UnwritableFolder()
    {
        if (!done_) return;
        if (::geteuid() == 0)
            set_immutable(false);
        else
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    }
    bool done() const { return done_; }

private:
    bool set_immutable(bool on)
    {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    std::filesystem::path folder_;
    bool done_ = false;
};

TEST_F(WebTest, SaveConfigIntoAFolderThatCannotBeWritten)
{
    const std::string old_text =
        R"({"symbols":{"EURUSD":true},"lot_size":"0.01","chart_symbol":"EURUSD","advanced_settings":{}})";
    std::ofstream(folder / "bot_config.json") << old_text;
    const auto before = std::distance(std::filesystem::directory_iterator(folder), {});
    UnwritableFolder locked(folder);
    if (!locked.done()) GTEST_SKIP() << "this file system cannot make a folder unwritable";

    const auto reply = client().post("/save-config", std::string(R"({"symbols": ["XAUUSD"], "lot": 0.5})")).json();
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply["error"].get<std::string>().find("cannot create"), std::string::npos) << reply.dump();
    EXPECT_EQ(read_text(folder / "bot_config.json"), old_text);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), before);
}

}  // namespace bot_control_routes_test
}  // namespace velmora::testing
