// Finding, starting and logging into the terminal through the routes, on the
// simulated terminal with the engine's manual clock: the pauses of the
// attempt sequence take no wall time, and the clock shows how long they were.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "sim/chaos_terminal.h"
#include "tests/engine/forwarding_terminal.h"
#include "tests/web/web_fixture.h"

namespace velmora::testing {
namespace terminal_routes_test {

using namespace std::chrono_literals;
using nlohmann::json;

json connect_body(const std::string& password, const std::string& terminal_path = "")
{
    return {{"login", 1001}, {"server", "Test-Demo"}, {"password", password}, {"terminal_path", terminal_path}};
}

std::string percent_encoded(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_') out += static_cast<char>(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::vector<std::string> labels(const json& reply)
{
    std::vector<std::string> out;
    for (const auto& attempt : reply["attempts"]) out.push_back(attempt[0]);
    return out;
}

const std::vector<std::string> kEveryAttempt = {
    "initialize(path, creds)",       "launch_terminal_retry",     "launch_terminal_retry",
    "launch_terminal_retry",         "launch_terminal_retry",     "launch_terminal_retry",
    "initialize(path) + login(...)", "initialize() + login(...)", "initialize() + login(...)",
    "initialize() + login(...)",
};

TEST_F(WebTest, ACorrectLoginConnectsAtTheFirstAttemptAndKeepsTheAccount)
{
    mt5::shutdown();
    engine().AVAILABLE_SYMBOLS.set({});
    const TimePoint before = clock->now();

    const json reply = client().post("/connect", connect_body("alpha-pass")).json();

    EXPECT_EQ(reply["connected"], true);
    ASSERT_EQ(reply["attempts"].size(), 1u);
    EXPECT_EQ(reply["attempts"][0], json::parse(R"J(["initialize(path, creds)", true, [1, "Success"]])J"));
    EXPECT_EQ(reply["account"]["login"], 1001);
    EXPECT_EQ(reply["resolved_path"], nullptr);  // no terminal program on this machine
    EXPECT_EQ(reply["process_64bit"], true);
    EXPECT_EQ(clock->now(), before);
    EXPECT_FALSE(engine().AVAILABLE_SYMBOLS.get().empty());
    EXPECT_EQ(engine().web_main_login.get(), 1001);
    EXPECT_EQ(engine().web_main_server.get(), "Test-Demo");
    EXPECT_EQ(engine().web_main_password.get(), "alpha-pass");
    EXPECT_TRUE(starter->started.empty());
}

class NoSymbolsTerminal final : public ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;
    std::optional<std::vector<mt5::SymbolInfo>> symbols_get() override { return std::nullopt; }
};

TEST_F(WebTest, AConnectWhoseSymbolRefillFailsKeepsTheSymbolList)
{
    mt5::attach_terminal(std::make_shared<NoSymbolsTerminal>(terminal));
    engine().AVAILABLE_SYMBOLS.set({"EURUSD", "XAUUSD"});

    EXPECT_EQ(client().post("/connect", connect_body("alpha-pass")).json()["connected"], true);
    EXPECT_EQ(engine().AVAILABLE_SYMBOLS.get(), (std::vector<std::string>{"EURUSD", "XAUUSD"}));
}

// A terminal that never answers: every attempt fails with its time-out, and
// the pauses add up to 16 s, or 24 s when a terminal program was found and
// started first.
TEST_F(WebTest, ATerminalThatNeverAnswersWalksEveryAttemptInOrder)
{
    mt5::attach_terminal(std::make_shared<sim::ChaosTerminal>(terminal, std::make_shared<sim::FaultSource>(1.0, 7)));
    for (const bool program_found : {false, true}) {
        SCOPED_TRACE(program_found ? "a terminal program was found" : "no terminal program");
        machine->env.clear();
        if (program_found)
            machine->env["MT5_TERMINAL_PATH"] = machine->make_file((machine->root() / "mt5/terminal64.exe").string());
        starter->started.clear();
        const TimePoint before = clock->now();

        const json reply = client().post("/connect", connect_body("alpha-pass")).json();

        EXPECT_EQ(reply["connected"], false);
        EXPECT_EQ(labels(reply), kEveryAttempt);
        for (const auto& attempt : reply["attempts"]) {
            EXPECT_EQ(attempt[1], false);
            EXPECT_EQ(attempt[2][0], mt5::RES_E_INTERNAL_FAIL_TIMEOUT);
        }
        EXPECT_EQ(reply["account"], nullptr);
        EXPECT_EQ(clock->now() - before, program_found ? 24s : 16s);
        EXPECT_EQ(starter->started.size(), program_found ? 1u : 0u);
        EXPECT_EQ(reply["resolved_path"], program_found ? json(machine->env["MT5_TERMINAL_PATH"]) : json(nullptr));
    }
}

TEST_F(WebTest, AWrongPasswordWalksEveryAttemptAndKeepsNothing)
{
    engine().AVAILABLE_SYMBOLS.set({"EURUSD"});
    gate.hold();
    ASSERT_EQ(client().post("/start", json{{"symbols", {"EURUSD"}}}).json()["started"], true);
    ASSERT_TRUE(gate.wait_arrivals(1));

    const json reply = client().post("/connect", connect_body("wrong-pass")).json();

    EXPECT_EQ(reply["connected"], false);
    EXPECT_EQ(reply["error"], json({mt5::RES_E_AUTH_FAILED, "Terminal: Authorization failed"}));
    EXPECT_EQ(reply["account"], nullptr);
    EXPECT_EQ(labels(reply), kEveryAttempt);
    for (const auto& attempt : reply["attempts"]) {
        EXPECT_EQ(attempt[1], false);
        EXPECT_EQ(attempt[2], json({mt5::RES_E_AUTH_FAILED, "Terminal: Authorization failed"}));
    }
    const json state_now = client().get("/state").json();
    EXPECT_EQ(state_now["connected"], false);
    EXPECT_EQ(state_now["account"], nullptr);
    EXPECT_EQ(state_now["running"], false) << "the bot stops with the account it traded on";
    end_runner();
    EXPECT_EQ(engine().web_main_login.get(), 0);
    EXPECT_EQ(engine().web_main_password.get(), "");
    EXPECT_EQ(engine().AVAILABLE_SYMBOLS.get(), std::vector<std::string>{"EURUSD"});
    const auto feed = engine().recent_logs.lines();
    EXPECT_TRUE(std::any_of(feed.begin(), feed.end(), [](const std::string& line) {
        return line.find("MT5 connect attempts: [('initialize(path, creds)', False, (-6, ") != std::string::npos;
    }));
}

TEST_F(WebTest, ThePasswordIsInNoReplyFeedLineOrLogFile)
{
    std::string replies;
    for (const char* password : {"wrong-pass", "alpha-pass"}) replies += client().post("/connect", connect_body(password)).body;
    replies += client().get("/state").body + client().get("/logs").body + client().get("/mt5/paths").body;
    client().post("/start", json{{"symbols", {"EURUSD"}}});
    gate.wait_arrivals(1);
    replies += client().get("/state").body;
    end_runner();

    for (const char* password : {"wrong-pass", "alpha-pass"}) {
        SCOPED_TRACE(password);
        EXPECT_EQ(replies.find(password), std::string::npos);
        EXPECT_EQ(log_file_text().find(password), std::string::npos);
        for (const auto& line : engine().recent_logs.lines()) EXPECT_EQ(line.find(password), std::string::npos);
    }
    EXPECT_EQ(engine().web_main_password.get(), "alpha-pass");  // kept in memory for the bot host
}

TEST_F(WebTest, PathsAndLaunchUseTheDiscoveredTerminal)
{
    const json none = client().get("/mt5/paths").json();
    EXPECT_EQ(none, json::parse(R"({"resolved": null, "candidates": []})"));
    EXPECT_EQ(client().post("/launch-terminal").json(), json::parse(R"({"launched": false, "error": "path_not_found"})"));

    const std::string program = machine->make_file("C:\\Program Files\\MetaTrader 5\\terminal64.exe");
    const std::string folder = (machine->root() / "own terminal").string();
    const std::string own = machine->make_file(folder + "/terminal.exe");
    const json paths = client().get("/mt5/paths?user_path=" + percent_encoded(folder)).json();
    EXPECT_EQ(paths["resolved"], own);
    EXPECT_EQ(paths["candidates"], json::array({program}));

    EXPECT_EQ(client().post("/launch-terminal").json(), (json{{"launched", true}, {"path", program}}));
    EXPECT_EQ(starter->opened, std::vector<std::string>{program});
    EXPECT_TRUE(starter->started.empty());

    // The desktop cannot open it: the file is started as a program; that fails too: its text.
    starter->opener_fails = "no handler";
    EXPECT_EQ(client().post("/launch-terminal").json(), (json{{"launched", true}, {"path", program}}));
    EXPECT_EQ(starter->started, std::vector<std::string>{program});
    starter->start_fails = "Exec format error";
    EXPECT_EQ(client().post("/launch-terminal").json(), (json{{"launched", false}, {"error", "Exec format error"}}));

    EXPECT_EQ(client().get("/mt5/diagnostics").json(), json::parse(R"({"process_64bit": true})"));
}

TEST_F(WebTest, ConnectRefusesABodyWithoutItsRequiredFields)
{
    const auto reply = client().post("/connect", json{{"login", 2001}});
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(engine().web_main_login.get(), 1001);  // the login before stays
}

// How many positions each account of the terminal holds, read by logging
// the terminal into each in turn.
std::map<std::int64_t, std::size_t> positions_by_account(mt5::Terminal& terminal)
{
    std::map<std::int64_t, std::size_t> held;
    for (const auto& account : engine_test_accounts().accounts) {
        EXPECT_TRUE(terminal.initialize("", mt5::Credentials{account.login, account.password, account.server}));
        held[account.login] = terminal.positions_get().value_or(std::vector<mt5::TradePosition>{}).size();
    }
    return held;
}

// The account the user logged into is the only one anything trades on: after
// a refused login (the terminal falls back to the account it used last), a
// logout, or a switch of the terminal to another account behind the bot's
// back, every route that trades refuses and no account gains a position.
TEST_F(WebTest, NothingTradesOnAnAccountTheUserIsNotLoggedInto)
{
    const std::string logged_out = "No account is logged in: connect first";
    const struct {
        const char* why;
        std::function<void()> arrange;
        std::string message;
    } cases[] = {
        {"a refused login to another account",
         [&] {
             const json refused = {{"login", 2001}, {"server", "Test-EU"}, {"password", "nope"}, {"terminal_path", ""}};
             EXPECT_EQ(client().post("/connect", refused).json()["connected"], false);
         },
         logged_out},
        {"a logout", [&] { client().post("/logout"); }, logged_out},
        {"the terminal moved to another account",
         [&] { terminal->initialize("", mt5::Credentials{2001, "euro-pass", "Test-EU"}); },
         "The terminal is on account 2001, not on 1001 that you logged into: connect again"},
    };
    const std::pair<const char*, json> trading[] = {
        {"/order", {{"symbol", "EURUSD"}, {"side", "buy"}, {"lot", 0.01}}},
        {"/start", {{"symbols", {"EURUSD"}}, {"initial_scan_seconds", -1}}},
        {"/close-selected", {{"tickets", {1}}}},
        {"/close-profitable", nullptr},
        {"/close-losing", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(mt5::initialize(1001, "Test-Demo", "alpha-pass"));
        web::remember_login({1001, "Test-Demo", "alpha-pass"});
        c.arrange();
        for (const auto& [path, body] : trading) {
            SCOPED_TRACE(path);
            const auto reply = body.is_null() ? client().post(path) : client().post(path, body);
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.json(), (json{{"error", "not_logged_in"}, {"message", c.message}}));
        }
        EXPECT_EQ(client().get("/state").json()["running"], false);
        EXPECT_EQ(positions_by_account(*terminal), (std::map<std::int64_t, std::size_t>{{1001, 0}, {2001, 0}}));
    }

    // A login that succeeds trades again, on that account.
    const json euro = {{"login", 2001}, {"server", "Test-EU"}, {"password", "euro-pass"}, {"terminal_path", ""}};
    ASSERT_EQ(client().post("/connect", euro).json()["connected"], true);
    EXPECT_EQ(client().post("/order", trading[0].second).json()["retcode"], mt5::TRADE_RETCODE_DONE);
    EXPECT_EQ(positions_by_account(*terminal), (std::map<std::int64_t, std::size_t>{{1001, 0}, {2001, 1}}));
}

}  // namespace terminal_routes_test
}  // namespace velmora::testing
