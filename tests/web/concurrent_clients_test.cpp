// Eight clients at once while the runner trades: every answer arrives, every
// manual order lands, and every trade request still reaches the terminal
// inside the trading lock.
#include <atomic>
#include <future>

#include "tests/engine/forwarding_terminal.h"
#include "tests/web/web_fixture.h"

namespace velmora::testing {
namespace concurrent_clients_test {

using nlohmann::json;

// Counts the trade requests sent without the trading lock held.
class LockCheckingTerminal final : public ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;
    // The lock is checked on the calling thread before the request is passed on, because what
    // counts is whether the sender itself holds it, not whether some thread does.
    std::optional<mt5::OrderResult> order_send(const mt5::TradeRequest& request) override
    {
        ++sent;
        if (!engine().mt5_lock.held_by_this_thread()) ++unlocked;
        return ForwardingTerminal::order_send(request);
    }
    // Atomic because the requests come from the runner and from the threads that serve the
    // clients.
    std::atomic<int> sent{0};
    std::atomic<int> unlocked{0};
};

TEST_F(WebTest, EightClientsWhileTheRunnerTrades)
{
    // Wraps the fixture's terminal and is attached before the start, so the runner's orders are
    // counted along with the manual ones.
    auto checking = std::make_shared<LockCheckingTerminal>(terminal);
    mt5::attach_terminal(checking);
    ASSERT_EQ(client().post("/start", json{{"symbols", {"GBPUSD", "USDJPY"}}, {"initial_scan_seconds", -1}}).status,
              200);

    constexpr int CLIENTS = 8;
    constexpr int ROUNDS = 10;
    std::vector<std::future<int>> clients;
    for (int c = 0; c < CLIENTS; ++c)
        clients.push_back(std::async(std::launch::async, [this] {
            int filled = 0;
            for (int round = 0; round < ROUNDS; ++round) {
                EXPECT_EQ(client().get("/state").status, 200);
                EXPECT_EQ(client().get("/positions").status, 200);
                // The clients sell EURUSD, which the runner was not given, so their positions can
                // be told from its own afterwards.
                const auto order = client().post("/order", json{{"symbol", "EURUSD"}, {"side", "sell"}, {"lot", 0.01}});
                EXPECT_EQ(order.status, 200);
                if (order.json()["retcode"] == mt5::TRADE_RETCODE_DONE) ++filled;
            }
            return filled;
        }));
    int filled = 0;
    // get() waits for the client to finish, so the runner is ended only after the last manual
    // order.
    for (auto& c : clients) filled += c.get();
    end_runner();

    EXPECT_EQ(filled, CLIENTS * ROUNDS);
    const auto positions = client().get("/positions").json();
    const auto manual = std::count_if(positions.begin(), positions.end(), [](const json& p) {
        return p["symbol"] == "EURUSD" && p["type"] == mt5::POSITION_TYPE_SELL;
    });
    // 8 clients times 10 rounds make 80 sells, each with a position of its own.
    EXPECT_EQ(manual, CLIENTS * ROUNDS);
    EXPECT_TRUE(std::any_of(positions.begin(), positions.end(), [](const json& p) { return p["symbol"] == "GBPUSD"; }))
        << "the runner traded alongside";
    // More than the clients' 80 requests, so the lock check below covers the runner's orders too.
    EXPECT_GT(checking->sent, CLIENTS * ROUNDS);
    EXPECT_EQ(checking->unlocked, 0);
}

}  // namespace concurrent_clients_test
}  // namespace velmora::testing
