// Trading by hand through the routes: manual orders, the three closes and
// the deal history, on the simulated terminal or a book of chosen positions.
#include <cmath>

#include "tests/engine/forwarding_terminal.h"
#include "tests/trading/book_terminal.h"
#include "tests/trading/recording_terminal.h"
#include "tests/web/web_fixture.h"

namespace velmora::testing {
namespace trading_routes_test {

using namespace std::chrono_literals;
using nlohmann::json;

mt5::TradePosition booked(mt5::Ticket ticket, double profit)
{
    mt5::TradePosition p;
    p.ticket = p.identifier = ticket;
    p.symbol = "EURUSD";
    p.type = mt5::POSITION_TYPE_BUY;
    p.volume = 0.1;
    p.price_open = 1.08;
    p.profit = profit;
    p.time = ENGINE_T0 - 600;
    return p;
}

class BookedWebTest : public WebTest {
protected:
    BookedWebTest()
    {
        mt5::attach_terminal(book);
        for (const auto& [ticket, profit] : {std::pair{101, 5.0}, {102, 0.0}, {103, -2.0}})
            book->hold(booked(ticket, profit));
    }

    std::vector<std::int64_t> open_tickets() const
    {
        std::vector<std::int64_t> tickets;
        for (const auto& p : client().get("/positions").json()) tickets.push_back(p["ticket"]);
        return tickets;
    }

    std::shared_ptr<BookTerminal> book = std::make_shared<BookTerminal>(terminal);
};

TEST_F(WebTest, ManualOrderThenCloseSelected)
{
    auto recorder = std::make_shared<RecordingTerminal>(terminal);
    mt5::attach_terminal(recorder);
    const auto sent = client().post("/order", json{{"symbol", "EURUSD"}, {"side", "Buy"}, {"lot", 0.01}}).json();
    EXPECT_EQ(sent["retcode"], mt5::TRADE_RETCODE_DONE);
    EXPECT_TRUE(sent["deal"].is_number_integer());
    EXPECT_EQ(sent["error"], json({mt5::RES_S_OK, "Success"}));

    const auto requests = recorder->sent();
    ASSERT_FALSE(requests.empty());
    const mt5::TradeRequest& order = requests.front().request;
    EXPECT_EQ(order.type, mt5::ORDER_TYPE_BUY);
    EXPECT_EQ(order.comment, "WebAPI");
    EXPECT_FALSE(order.tp.has_value());  // a tp of 0 asks for none
    const auto open = *terminal->positions_get();
    ASSERT_EQ(open.size(), 1u);
    const auto listed = client().get("/positions").json();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["ticket"], open[0].ticket);
    EXPECT_DOUBLE_EQ(listed[0]["volume"].get<double>(), 0.01);

    const auto ticket = static_cast<std::int64_t>(open[0].ticket);
    EXPECT_EQ(client().post("/close-selected", json{{"tickets", {ticket, 999999}}}).json(),
              (json{{"results", {{{"ticket", ticket}, {"closed", true}}, {{"ticket", 999999}, {"closed", false}}}}}));
    EXPECT_EQ(client().get("/positions").json(), json::array());
    EXPECT_EQ(client().post("/close-selected", json{{"tickets", json::array()}}).json(),
              (json{{"results", json::array()}}));
}

// A position's stop and target moved through /modify: the terminal's answer
// comes back as it is, a stop on the wrong side of the price included.
TEST_F(WebTest, ModifyMovesStopAndTargetOrSaysWhyNot)
{
    ASSERT_EQ(client().post("/order", json{{"symbol", "EURUSD"}, {"side", "buy"}, {"lot", 0.01}}).json()["retcode"],
              mt5::TRADE_RETCODE_DONE);
    engine().tasks.wait_until_idle();  // the protective stop has set its levels before the cases move them
    const mt5::TradePosition opened = terminal->positions_get()->front();
    const auto ticket = static_cast<std::int64_t>(opened.ticket);
    const double below = std::round((opened.price_open - 0.005) * 1e5) / 1e5;
    const double above = std::round((opened.price_open + 0.005) * 1e5) / 1e5;
    struct Case {
        const char* what;
        json body;
        json reply;
        double sl_after;
        double tp_after;
    };
    const Case cases[] = {
        {"both levels move", {{"ticket", ticket}, {"sl", below}, {"tp", above}},
         {{"modified", true}, {"retcode", mt5::TRADE_RETCODE_DONE}, {"comment", "Request executed"}}, below, above},
        {"a stop above a buy's price is refused", {{"ticket", ticket}, {"sl", above}, {"tp", above}},
         {{"modified", false}, {"retcode", mt5::TRADE_RETCODE_INVALID_STOPS}, {"comment", "Invalid stops"}}, below,
         above},
        {"0 removes the target", {{"ticket", ticket}, {"sl", below}, {"tp", 0}},
         {{"modified", true}, {"retcode", mt5::TRADE_RETCODE_DONE}, {"comment", "Request executed"}}, below, 0.0},
        {"an unknown ticket sends nothing", {{"ticket", 999999}, {"sl", below}, {"tp", 0}},
         {{"modified", false}, {"retcode", 0}, {"comment", "Position 999999 not found"}}, below, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client().post("/modify", c.body).json(), c.reply) << c.what;
        const mt5::TradePosition now = terminal->positions_get()->front();
        EXPECT_DOUBLE_EQ(now.sl, c.sl_after) << c.what;
        EXPECT_DOUBLE_EQ(now.tp, c.tp_after) << c.what;
    }
    for (const json& refused : {json{{"ticket", ticket}, {"sl", -1}, {"tp", 0}}, json{{"ticket", ticket}, {"sl", 1.0}},
                                json{{"ticket", "x"}, {"sl", 1.0}, {"tp", 0}}})
        EXPECT_EQ(client().post("/modify", refused).status, 422) << refused.dump();
}

// The order form's own stop goes out with the order and stays: no protective
// stop replaces it, and a stop on the wrong side is the broker's refusal, never
// an order sent without it.
TEST_F(WebTest, AnOrderWithTheUsersStopKeepsItOrIsRefused)
{
    const double ask = terminal->symbol_info_tick("EURUSD")->ask;
    const double below = std::round((ask - 0.004) * 1e5) / 1e5;
    const double above = std::round((ask + 0.004) * 1e5) / 1e5;
    const json refused = client().post("/order", json{{"symbol", "EURUSD"}, {"side", "buy"}, {"lot", 0.01}, {"sl", above}}).json();
    EXPECT_EQ(refused["retcode"], mt5::TRADE_RETCODE_INVALID_STOPS);
    EXPECT_EQ(refused["error"], (json{-1, "Invalid stops"}));
    EXPECT_TRUE(terminal->positions_get()->empty()) << "nothing goes out without the stop asked for";
    EXPECT_EQ(client().post("/order", json{{"symbol", "EURUSD"}, {"side", "buy"}, {"lot", 0.01}, {"sl", -1}}).status, 422);

    ASSERT_EQ(client().post("/order", json{{"symbol", "EURUSD"}, {"side", "buy"}, {"lot", 0.01}, {"sl", below}})
                  .json()["retcode"],
              mt5::TRADE_RETCODE_DONE);
    engine().tasks.wait_until_idle();
    const auto positions = terminal->positions_get();
    ASSERT_EQ(positions->size(), 1u);
    EXPECT_DOUBLE_EQ(positions->front().sl, below);
}

TEST_F(WebTest, DetailsGiveCommentsCurrentPricesAndDigits)
{
    ASSERT_EQ(client().post("/order", json{{"symbol", "USDJPY"}, {"side", "sell"}, {"lot", 0.01}, {"comment", "Breakout"}})
                  .json()["retcode"],
              mt5::TRADE_RETCODE_DONE);
    const mt5::TradePosition opened = terminal->positions_get()->front();
    const json details = client().get("/details").json();
    EXPECT_EQ(details["positions"], (json{{{"ticket", opened.ticket}, {"comment", "Breakout"},
                                           {"price_current", opened.price_current}}}));
    EXPECT_EQ(details["digits"]["USDJPY"], 3);
}

TEST_F(WebTest, AnOrderSendOrderRefusesAnswersNulls)
{
    const auto sent = client().post("/order", json{{"symbol", "NOSUCH"}, {"side", "sell"}, {"lot", 0.01}}).json();
    EXPECT_EQ(sent["retcode"], nullptr);
    EXPECT_EQ(sent["deal"], nullptr);
    EXPECT_EQ(sent["error"], json({mt5::RES_E_NOT_FOUND, "Terminal: Not found"}));
    EXPECT_TRUE(terminal->positions_get()->empty());
}

TEST_F(WebTest, AnOrderTheTerminalRefusesNamesTheRefusal)
{
    terminal->set_market_closed("EURUSD", true);
    const auto sent = client().post("/order", json{{"symbol", "EURUSD"}, {"side", "buy"}, {"lot", 0.01}}).json();
    EXPECT_EQ(sent["retcode"], mt5::TRADE_RETCODE_MARKET_CLOSED);
    EXPECT_EQ(sent["error"], json({mt5::RES_E_FAIL, "Market closed"}));
    EXPECT_TRUE(terminal->positions_get()->empty());
}

TEST_F(BookedWebTest, CloseProfitableAndLosingPickByProfit)
{
    EXPECT_EQ(client().post("/close-profitable").json(),
              (json{{"closed", 1}, {"results", {{{"ticket", 101}, {"closed", true}}}}}));
    EXPECT_EQ(open_tickets(), (std::vector<std::int64_t>{102, 103}));
    EXPECT_EQ(client().post("/close-losing").json(),
              (json{{"closed", 1}, {"results", {{{"ticket", 103}, {"closed", true}}}}}));
    EXPECT_EQ(open_tickets(), (std::vector<std::int64_t>{102}));  // at exactly 0: in neither
}

TEST_F(BookedWebTest, APositionThatWillNotCloseIsTriedThreeTimes)
{
    book->refuse_next(mt5::TRADE_ACTION_DEAL, 3);
    const auto start = clock->now();
    EXPECT_EQ(client().post("/close-profitable").json(),
              (json{{"closed", 0}, {"results", {{{"ticket", 101}, {"closed", false}}}}}));
    EXPECT_EQ(clock->now() - start, 600ms);  // 0.2 s after each of the three tries
    EXPECT_EQ(open_tickets(), (std::vector<std::int64_t>{101, 102, 103}));

    book->refuse_next(mt5::TRADE_ACTION_DEAL, 2);  // the third try closes it
    EXPECT_EQ(client().post("/close-losing").json(),
              (json{{"closed", 1}, {"results", {{{"ticket", 103}, {"closed", true}}}}}));
}

// A terminal that is logged in but lists no positions at all, not even none.
class NoPositionListTerminal final : public ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;
    std::optional<std::vector<mt5::TradePosition>> positions_get() override { return std::nullopt; }
};

TEST_F(WebTest, ClosesWithoutAPositionList)
{
    mt5::attach_terminal(std::make_shared<NoPositionListTerminal>(terminal));
    const json no_positions{{"closed", 0}, {"results", json::array()}, {"error", "no_positions"}};
    EXPECT_EQ(client().post("/close-profitable").json(), no_positions);
    EXPECT_EQ(client().post("/close-losing").json(), no_positions);
}

TEST_F(WebTest, WithoutATerminal)
{
    mt5::attach_terminal(nullptr);
    const json refused{{"error", "not_logged_in"}, {"message", "The terminal reports no account: connect again"}};
    EXPECT_EQ(client().post("/close-profitable").json(), refused);
    EXPECT_EQ(client().post("/close-losing").json(), refused);
    EXPECT_EQ(client().get("/positions").json(), json::array());
    EXPECT_EQ(client().get("/history").json(), json::array());
    const auto state_now = client().get("/state").json();
    EXPECT_EQ(state_now["account"], nullptr);
    EXPECT_EQ(state_now["connected"], false);
    EXPECT_EQ(state_now["positions"], json::array());
    EXPECT_EQ(state_now["pnl"], (json{{"today", 0.0}, {"yesterday", 0.0}, {"month", 0.0}}));
}

// A closing deal shows the side of the position it closed; other deals their own.
TEST_F(WebTest, HistoryListsDealsWithTheSideTheyStandFor)
{
    for (const char* side : {"buy", "sell"}) {
        ASSERT_EQ(client().post("/order", json{{"symbol", "EURUSD"}, {"side", side}, {"lot", 0.01}}).json()["retcode"],
                  mt5::TRADE_RETCODE_DONE);
    }
    json tickets = json::array();
    for (const auto& p : client().get("/positions").json()) tickets.push_back(p["ticket"]);
    client().post("/close-selected", json{{"tickets", tickets}});

    const auto reply = client().get("/history?days=1");
    const auto deals = reply.ordered();
    std::vector<std::string> sides;
    for (const auto& d : deals) {
        if (d["symbol"] != "EURUSD") continue;
        std::vector<std::string> keys;
        for (const auto& item : d.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"ticket", "symbol", "type", "side", "volume", "price", "profit",
                                                  "time", "entry", "comment"}));
        sides.push_back(d["side"].get<std::string>() + (d["entry"] == mt5::DEAL_ENTRY_OUT ? " out" : " in"));
    }
    // Opened buy, opened sell, closed the buy (a sell deal), closed the sell (a buy deal).
    EXPECT_EQ(sides, (std::vector<std::string>{"BUY in", "SELL in", "BUY out", "SELL out"}));
}

}  // namespace trading_routes_test
}  // namespace velmora::testing
