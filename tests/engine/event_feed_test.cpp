#include "engine/event_feed.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/bot_host.h"
#include "engine_fixture.h"

namespace velmora {
namespace event_feed_test {

using std::chrono::milliseconds;
using testing::ENGINE_T0;

class EventFeedTest : public testing::EngineTest {
protected:
    // ENGINE_T0 is 13:00:00 in the engine's zone.
    void at(double seconds_after_t0)
    {
        clock->set(from_epoch_seconds(ENGINE_T0) + milliseconds(std::llround(seconds_after_t0 * 1000)));
    }
    std::vector<std::string> lines() const { return state->recent_logs.lines(); }
};

TEST_F(EventFeedTest, LineIsLocalClockTimeBarMessage)
{
    at(5 * 3600 + 7 * 60 + 9.9);  // a fraction of a second is cut, not rounded
    log_message("✅ Order filled");
    EXPECT_EQ(lines(), std::vector<std::string>{"18:07:09 | ✅ Order filled"});
}

TEST_F(EventFeedTest, SilencedCategoriesNeverAppear)
{
    for (const char* category : {"aoi", "mtf_block", "countertrend_block", "spread_gate", "confidence_gate",
                                 "time_liquidity", "multi_trades_penalty", "volatility_warn"}) {
        SCOPED_TRACE(category);
        EXPECT_TRUE(LOG_QUIET.at(category));
        log_message("with symbol", nullptr, category, "EURUSD");
        log_message("without symbol", nullptr, category);
    }
    EXPECT_EQ(LOG_QUIET.size(), 8u);
    EXPECT_TRUE(lines().empty());
}

struct RateStep {
    const char* why;
    double at;
    std::optional<std::string> category;
    std::optional<std::string> symbol;
    bool appears;
};

TEST_F(EventFeedTest, RateLimitsEachCategoryAndSymbolPairForTenSeconds)
{
    const RateStep steps[] = {
        {"first line of the pair", 0, "portfolio_gate", "EURUSD", true},
        {"same pair 3 s later", 3, "portfolio_gate", "EURUSD", false},
        {"category without symbol is only subject to silencing", 3, "portfolio_gate", std::nullopt, true},
        {"no category is never filtered", 3, std::nullopt, "EURUSD", true},
        {"other symbol, same category", 5, "portfolio_gate", "GBPUSD", true},
        {"other category, same symbol", 5, "countertrend_warn", "EURUSD", true},
        {"still inside the first line's window", 9.5, "portfolio_gate", "EURUSD", false},
        {"11 s after the first; the dropped line did not restart the window", 11, "portfolio_gate", "EURUSD", true},
        {"GBPUSD window from 5 s is over", 15.5, "portfolio_gate", "GBPUSD", true},
        {"window now counts from 11 s", 20, "portfolio_gate", "EURUSD", false},
    };
    for (const RateStep& step : steps) {
        SCOPED_TRACE(step.why);
        at(step.at);
        const std::size_t before = lines().size();
        log_message(step.why, nullptr, step.category, step.symbol);
        const auto after = lines();
        ASSERT_EQ(after.size(), before + (step.appears ? 1 : 0));
        if (step.appears) {
            EXPECT_EQ(after.back().substr(11), step.why);
        }
    }
}

TEST_F(EventFeedTest, TagDependsOnTheWordsNotTheIcon)
{
    const std::pair<const char*, const char*> cases[] = {
        {"❌ Bot loop error: x", "error"},
        {"❌ MT5 init failed, attempt 1/3", "info"},
        {"⚠️ WARNING: spread is wide", "warning"},
        {"ℹ️ a warning in lower case", "warning"},
        {"Error and Warning together", "error"},
        {"✅ Order filled", "info"},
    };
    for (const auto& [message, tag] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(event_tag(message), tag);
        log_message(message);
        EXPECT_EQ(lines().back(), "13:00:00 | " + std::string(message));
    }
    EXPECT_EQ(lines().size(), std::size(cases));
}

TEST_F(EventFeedTest, RingKeepsTheNewest500)
{
    for (int i = 1; i <= 501; ++i) log_message("line " + std::to_string(i));
    const auto kept = lines();
    ASSERT_EQ(kept.size(), RECENT_LOGS_CAPACITY);
    EXPECT_EQ(kept.front(), "13:00:00 | line 2");
    EXPECT_EQ(kept.back(), "13:00:00 | line 501");
}

TEST(EventFeed, TradeLinesOutlastTheRing)
{
    EventFeed feed;
    for (int i = 1; i <= 250; ++i) feed.append(std::string(ICON_TRADE) + " fill " + std::to_string(i));
    for (int i = 1; i <= 600; ++i) feed.append("scan " + std::to_string(i));
    EXPECT_EQ(feed.lines().front(), "scan 101");
    const auto trades = feed.trade_lines();
    ASSERT_EQ(trades.size(), RECENT_TRADES_CAPACITY);
    EXPECT_EQ(trades.front(), std::string(ICON_TRADE) + " fill 51");
    EXPECT_EQ(trades.back(), std::string(ICON_TRADE) + " fill 250");
}

TEST(EventFeed, LinesSinceSkipsWhatLeftTheRing)
{
    EventFeed feed;
    EXPECT_EQ(feed.lines_since(0), std::make_pair(std::vector<std::string>{}, std::uint64_t{0}));
    for (int i = 1; i <= 3; ++i) feed.append("line " + std::to_string(i));
    EXPECT_EQ(feed.lines_since(0).first, (std::vector<std::string>{"line 1", "line 2", "line 3"}));
    EXPECT_EQ(feed.lines_since(2), std::make_pair(std::vector<std::string>{"line 3"}, std::uint64_t{3}));
    EXPECT_TRUE(feed.lines_since(3).first.empty());
    EXPECT_TRUE(feed.lines_since(7).first.empty());
    EXPECT_TRUE(feed.lines_since(std::numeric_limits<std::uint64_t>::max()).first.empty());

    for (int i = 4; i <= 502; ++i) feed.append("line " + std::to_string(i));
    const auto [all, newest] = feed.lines_since(0);
    EXPECT_EQ(newest, 502u);
    ASSERT_EQ(all.size(), RECENT_LOGS_CAPACITY);
    EXPECT_EQ(all.front(), "line 3");
    EXPECT_EQ(feed.lines_since(501).first, std::vector<std::string>{"line 502"});
}

TEST(EventFeed, ListenerRunsOutsideTheLockAndCannotLoseTheLine)
{
    EventFeed feed;
    std::vector<std::pair<std::string, std::size_t>> seen;
    // Reading the feed from the listener would deadlock if it ran under the ring's lock.
    feed.set_listener([&](const std::string& line) { seen.emplace_back(line, feed.lines().size()); });
    feed.append("a");
    feed.append("b");
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::size_t>>{{"a", 1}, {"b", 2}}));

    feed.set_listener([](const std::string&) { throw std::runtime_error("subscriber failed"); });
    EXPECT_NO_THROW(feed.append("c"));
    EXPECT_EQ(feed.lines().back(), "c");
}

TEST_F(EventFeedTest, ConcurrentAppendsAndReadsKeepEveryLineWhole)
{
    constexpr int writers = 4;
    constexpr int per_writer = 300;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            for (const std::string& line : state->recent_logs.lines()) ASSERT_EQ(line.rfind("13:00:00 | w", 0), 0u);
            state->recent_logs.lines_since(700);
        }
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([w] {
            for (int i = 0; i < per_writer; ++i) log_message(fmt::format("w{} {:04d}", w, i));
        });
    for (auto& t : threads) t.join();
    done = true;
    reader.join();

    const auto [kept, newest] = state->recent_logs.lines_since(0);
    EXPECT_EQ(newest, std::uint64_t{writers * per_writer});
    ASSERT_EQ(kept.size(), RECENT_LOGS_CAPACITY);
    // Each writer's lines stay in its own order.
    std::map<char, std::string> last;
    for (const std::string& line : kept) {
        const char writer = line[12];
        EXPECT_LT(last[writer], line);
        last[writer] = line;
    }
}

}  // namespace event_feed_test
}  // namespace velmora
