#include "trading/position_manager.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/number_text.h"
#include "engine/tunables.h"
#include "engine/mt5.h"
#include "tests/trading/book_terminal.h"
#include "tests/trading/trading_fixture.h"
#include "engine/settings_document.h"

namespace velmora {
namespace position_manager_test {

using namespace std::chrono_literals;
using Requests = std::vector<std::string>;
using testing::BookTerminal;

constexpr mt5::PositionType buy = mt5::POSITION_TYPE_BUY;
constexpr mt5::PositionType sell = mt5::POSITION_TYPE_SELL;

// Bars ending at the test clock's start, oldest first.
std::vector<mt5::Rate> bars(int count, std::int64_t seconds, const std::function<mt5::Rate(int)>& bar)
{
    std::vector<mt5::Rate> out;
    for (int i = 0; i < count; ++i) {
        mt5::Rate r = bar(i);
        r.time = testing::ENGINE_T0 - (count - i) * seconds;
        out.push_back(r);
    }
    return out;
}

// Bodiless bars one `range` tall: their ATR is the range, and they push
// neither way.
std::vector<mt5::Rate> flat_bars(int count, std::int64_t seconds, double range)
{
    return bars(count, seconds, [&](int) { return mt5::Rate{0, 1.1, 1.1 + range / 2, 1.1 - range / 2, 1.1}; });
}

// A steady fall of wickless 10-pip bodies: full-strength price action.
std::vector<mt5::Rate> falling_bars(int count, std::int64_t seconds)
{
    return bars(count, seconds, [&](int i) {
        const double open = 1.1 + 0.001 * (count - i);
        return mt5::Rate{0, open, open, open - 0.001, open - 0.001};
    });
}

// Flat bars whose last one closes below the lows before it: a break of
// structure downward with hardly any strength behind it.
std::vector<mt5::Rate> broken_bars(int count, std::int64_t seconds)
{
    std::vector<mt5::Rate> out = flat_bars(count, seconds, 0.0010);
    out.back().high = out.back().open = 1.1;
    out.back().low = out.back().close = 1.0994;
    return out;
}

std::string summary(const mt5::TradeRequest& r)
{
    if (r.action == mt5::TRADE_ACTION_SLTP) return fmt::format("sl {:.5f}", r.sl.value_or(0));
    return fmt::format("close {}", event_float_text(r.volume.value_or(0)));
}

// The equity is the simulated account's 10,000 USD, with 2 % of it at risk.
// EURUSD: pip 0.0001 and contract 100,000, so 0.4 lot risks 50 pips (0.0050);
// its M5 bars have an ATR of 0.0010.
class PositionManagerTest : public testing::TradingTest {
protected:
    PositionManagerTest() { fresh_book(); }

    // An empty book with flat EURUSD bars, recorded and attached.
    void fresh_book()
    {
        book = std::make_shared<BookTerminal>(terminal);
        recorder = std::make_shared<testing::RecordingTerminal>(book);
        mt5::attach_terminal(recorder);
        use_bars(flat_bars(20, 300, 0.0010), flat_bars(60, 60, 0.0010));
    }

    void use_bars(std::vector<mt5::Rate> m5, std::vector<mt5::Rate> m1)
    {
        clock->advance(300s);  // a fresh window of the candle memo
        book->chosen[{"EURUSD", mt5::TIMEFRAME_M5}] = std::move(m5);
        book->chosen[{"EURUSD", mt5::TIMEFRAME_M1}] = std::move(m1);
    }

    void set_stop_percent(double percent)
    {
        host->advanced_settings->update([&](nlohmann::json& d) { d["stops"]["percent"] = percent; });
    }

    void hold(mt5::Ticket ticket, const std::string& symbol, mt5::PositionType type, double volume, double open,
              double sl, std::int64_t magic = MAGIC_NUMBER, double profit = 0)
    {
        mt5::TradePosition p;
        p.ticket = p.identifier = ticket;
        p.symbol = symbol;
        p.type = type;
        p.volume = volume;
        p.price_open = p.price_current = open;
        p.sl = sl;
        p.magic = magic;
        p.profit = profit;
        book->hold(p);
    }

    void quote(const std::string& symbol, double bid, double ask)
    {
        mt5::Tick t;
        t.time = testing::ENGINE_T0;
        t.bid = bid;
        t.ask = ask;
        book->quote(symbol, t);
    }
    void quote_bid(double bid) { quote("EURUSD", bid, bid + 0.00002); }

    // One pass and the trade requests it sent.
    Requests pass()
    {
        const std::size_t before = recorder->sent().size();
        manage_open_positions();
        const auto sent = recorder->sent();
        Requests out;
        for (std::size_t i = before; i < sent.size(); ++i) out.push_back(summary(sent[i].request));
        return out;
    }

    std::shared_ptr<BookTerminal> book;
};

TEST_F(PositionManagerTest, ABuyGetsBreakEvenPartialsAndATrailingStopAtItsPrices)
{
    hold(9001, "EURUSD", buy, 0.4, 1.10000, 1.09500);
    struct Step {
        const char* why;
        double bid;
        Requests sent;
    };
    const Step steps[] = {
        {"7.9 pips: short of the break-even trigger, max(8 pips, half an ATR)", 1.10079, {}},
        {"8 pips: stop to the open price plus 3 pips", 1.10080, {"sl 1.10030"}},
        {"break-even is placed once", 1.10499, {}},
        {"1 R: a quarter of the initial 0.4 lot", 1.10500, {"close 0.1"}},
        {"short of 1.5 R: no trailing yet", 1.10749, {}},
        {"1.5 R: the stop one ATR behind the bid", 1.10750, {"sl 1.10650"}},
        {"same price: the stop is already there", 1.10750, {}},
        {"the stop follows the bid", 1.10999, {"sl 1.10899"}},
        {"2 R on the initial risk: again a quarter of the initial volume", 1.11000, {"close 0.1", "sl 1.10900"}},
        {"price falls back: the stop never moves back", 1.10950, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        quote_bid(step.bid);
        EXPECT_EQ(pass(), step.sent);
    }

    const auto p = book->booked(9001);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->volume, 0.2, 1e-9);
    EXPECT_NEAR(p->sl, 1.10900, 1e-9);
    EXPECT_EQ(feed_count("✅ EURUSD: Breakeven set at 1.10030 for ticket 9001"), 1u);
    EXPECT_EQ(feed_count("✅ EURUSD: Partial TP (25% @ 1.00R) executed for ticket 9001"), 1u);
    EXPECT_EQ(feed_count("✅ EURUSD: Partial TP (25% @ 2.00R) executed for ticket 9001"), 1u);
    EXPECT_EQ(feed_count("ℹ️ EURUSD: Trailing SL moved to 1.10650 for ticket 9001"), 1u);
    EXPECT_EQ(feed_count("ℹ️ EURUSD: Trailing SL moved to 1.10900 for ticket 9001"), 1u);
}

TEST_F(PositionManagerTest, ProtectiveStopReplacesAMissingOrUselessStopOnAnyPosition)
{
    struct Case {
        const char* why;
        const char* symbol;
        double open;
        mt5::PositionType type;
        std::int64_t magic;
        double sl;
        double stop_percent;
        Requests sent;
    };
    const Case cases[] = {
        {"no stop: one initial risk below the open price", "EURUSD", 1.1, buy, MAGIC_NUMBER, 0, 2.0, {"sl 1.09500"}},
        {"a stop at the open price counts as none", "EURUSD", 1.1, buy, MAGIC_NUMBER, 1.10000, 2.0, {"sl 1.09500"}},
        {"a stop 0.4 pip from the open counts as none", "EURUSD", 1.1, buy, MAGIC_NUMBER, 1.09996, 2.0, {"sl 1.09500"}},
        {"a stop a pip away is kept", "EURUSD", 1.1, buy, MAGIC_NUMBER, 1.09990, 2.0, {}},
        {"opened by hand: managed the same", "EURUSD", 1.1, buy, 0, 0, 2.0, {"sl 1.09500"}},
        {"another program's sell: the stop above", "EURUSD", 1.1, sell, 777, 0, 2.0, {"sl 1.10500"}},
        {"no cash risk: the larger of 10 pips and 1.5 ATR", "EURUSD", 1.1, buy, MAGIC_NUMBER, 0, 0.0, {"sl 1.09850"}},
        {"widened to the broker's 20-point minimum", "XAUUSD", 2350, buy, MAGIC_NUMBER, 0, 0.01, {"sl 2349.80000"}},
    };
    mt5::Ticket ticket = 9100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fresh_book();
        set_stop_percent(c.stop_percent);
        hold(++ticket, c.symbol, c.type, 0.4, c.open, c.sl, c.magic);
        quote(c.symbol, c.open, c.open);  // no move either way

        EXPECT_EQ(pass(), c.sent);
        if (!c.sent.empty()) {
            EXPECT_EQ(feed_count(fmt::format("ℹ️ {}: Protective SL set at {} for ticket {}", c.symbol,
                                             c.sent.front().substr(3), ticket)),
                      1u);
        }
    }
}

TEST_F(PositionManagerTest, PartialLevelsFollowTheSymbol)
{
    struct Case {
        const char* why;
        const char* symbol;
        double volume;
        double open;
        double short_of_level;
        double at_level;
        const char* closed;
        const char* line;
    };
    // XAUUSD: pip 0.01, contract 100, so 1 lot risks 2.00; its first level
    // is 1.2 R and a fifth of the volume, where the default is 1 R and a quarter.
    const Case cases[] = {
        {"default levels", "EURUSD", 0.4, 1.10000, 1.10499, 1.10500, "close 0.1", "(25% @ 1.00R)"},
        {"high-volatility levels", "XAUUSD", 1.0, 2350.00, 2352.39, 2352.40, "close 0.2", "(20% @ 1.20R)"},
    };
    mt5::Ticket ticket = 9200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fresh_book();
        hold(++ticket, c.symbol, buy, c.volume, c.open, c.open - 0.5 * (c.at_level - c.open));
        const auto closes = [&](double bid) {
            quote(c.symbol, bid, bid);
            Requests sent = pass();
            std::erase_if(sent, [](const std::string& s) { return !s.starts_with("close"); });
            return sent;
        };
        EXPECT_EQ(closes(c.short_of_level), Requests{});
        EXPECT_EQ(closes(c.at_level), Requests{c.closed});
        EXPECT_EQ(feed_count(fmt::format("✅ {}: Partial TP {} executed for ticket {}", c.symbol, c.line, ticket)), 1u);
    }
}

TEST_F(PositionManagerTest, MinimumVolumeSkipsBothPartialLevelsAndMarksThemDone)
{
    set_stop_percent(0.05);  // 5 USD: 0.01 lot risks 50 pips
    hold(9301, "EURUSD", buy, 0.01, 1.10000, 1.09500);
    quote_bid(1.11000);  // 2 R

    for (int i = 0; i < 2; ++i) {
        const Requests sent = pass();
        EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const auto& s) { return s.starts_with("close"); }));
    }
    EXPECT_EQ(log_count("Skipping partial level 0 for EURUSD: remaining volume at min 0.01"), 1u);
    EXPECT_EQ(log_count("Skipping partial level 1 for EURUSD: remaining volume at min 0.01"), 1u);
    EXPECT_NEAR(book->booked(9301)->volume, 0.01, 1e-9);
}

TEST_F(PositionManagerTest, ForcedExitNeedsTheAdverseMoveTheLossAndOppositePressure)
{
    struct Case {
        const char* why;
        mt5::PositionType type;
        double price;  // bid for the buy, ask for the sell
        double profit;
        std::vector<mt5::Rate> (*bars)(int count, std::int64_t seconds);  // nothing: flat bars
        bool refuse_close;
        Requests sent;
    };
    // 0.8 R is 40 pips; 2 % of equity is 200 USD.
    const Case cases[] = {
        {"buy 0.8 R down, 200 USD lost, strong selling", buy, 1.09600, -200, falling_bars, false, {"close 0.4"}},
        {"sell 0.8 R up, 200 USD lost, strong buying", sell, 1.10400, -200, falling_bars, false, {"close 0.4"}},
        {"a downward break of structure is enough", buy, 1.09600, -200, broken_bars, false, {"close 0.4"}},
        {"short of 0.8 R", buy, 1.09601, -200, falling_bars, false, {}},
        {"less lost than 2 % of equity", buy, 1.09600, -199.99, falling_bars, false, {}},
        {"no opposite pressure", buy, 1.09600, -200, nullptr, false, {}},
        {"refused close: on to the missing stop", buy, 1.09600, -200, falling_bars, true, {"close 0.4", "sl 1.09500"}},
    };
    mt5::Ticket ticket = 9400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        state->reentry_locks.set({});
        fresh_book();
        if (c.bars) use_bars(c.bars(20, 300), c.bars(60, 60));
        book->refuse_next(mt5::TRADE_ACTION_DEAL, c.refuse_close ? 1 : 0);
        const bool bought = c.type == buy;
        const double sl = c.refuse_close ? 0 : bought ? 1.09000 : 1.11000;
        hold(++ticket, "EURUSD", c.type, 0.4, 1.10000, sl, MAGIC_NUMBER, c.profit);
        quote("EURUSD", c.price, c.price);
        const std::string cooldown_line =
            fmt::format("ℹ️ EURUSD: Re-entry cooldown set ({} 1m)", bought ? "BUY" : "SELL");
        const std::size_t cooldown_lines = feed_count(cooldown_line);

        EXPECT_EQ(pass(), c.sent);
        const bool closed = !book->booked(ticket);
        const auto locks = state->reentry_locks.get();
        EXPECT_EQ(locks.contains("EURUSD"), closed);
        EXPECT_EQ(feed_count(cooldown_line), cooldown_lines + (closed ? 1 : 0));
        if (!closed) continue;
        const ReentryLock& lock = locks.at("EURUSD");
        EXPECT_EQ(lock.direction, bought ? Side::Buy : Side::Sell);
        EXPECT_EQ(lock.until, clock->now() + 1min);
        EXPECT_DOUBLE_EQ(lock.exit_price, c.price);
        EXPECT_NEAR(lock.risk, 0.0050, 1e-12);
        EXPECT_EQ(
            feed_count(fmt::format(
                "⚠️ EURUSD: Forced exit on strong opposite LIQ/PA + adverse move (>=0.80R) for ticket {}", ticket)),
            1u);
    }
}

TEST_F(PositionManagerTest, RefusedChangesAreTriedAgainNextPass)
{
    struct Case {
        const char* why;
        double sl;
        double bid;
        mt5::TradeAction refused;
        Requests first;    // the last of them is refused, and sent again on the next pass
        const char* line;  // posted once the change is made
    };
    const auto sltp = mt5::TRADE_ACTION_SLTP;
    const auto deal = mt5::TRADE_ACTION_DEAL;
    // From 1.1004 on the stop is past break-even already, so no break-even is sent.
    const Case cases[] = {
        {"protective stop", 0, 1.1, sltp, {"sl 1.09500"}, "ℹ️ EURUSD: Protective SL set at 1.09500"},
        {"break-even", 1.095, 1.1008, sltp, {"sl 1.10030"}, "✅ EURUSD: Breakeven set at 1.10030"},
        {"partial close", 1.1004, 1.105, deal, {"close 0.1"}, "✅ EURUSD: Partial TP (25% @ 1.00R) executed"},
        {"trailing", 1.1004, 1.1075, sltp, {"close 0.1", "sl 1.10650"}, "ℹ️ EURUSD: Trailing SL moved to 1.10650"},
    };
    mt5::Ticket ticket = 9500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fresh_book();
        hold(++ticket, "EURUSD", buy, 0.4, 1.10000, c.sl);
        quote_bid(c.bid);
        book->refuse_next(c.refused);
        const std::string line = fmt::format("{} for ticket {}", c.line, ticket);

        EXPECT_EQ(pass(), c.first);
        EXPECT_EQ(feed_count(line), 0u);
        EXPECT_EQ(pass(), Requests{c.first.back()});
        EXPECT_EQ(feed_count(line), 1u);
        EXPECT_EQ(pass(), Requests{});
    }
}

TEST_F(PositionManagerTest, APositionWithoutAQuoteIsSkipped)
{
    hold(9601, "EURUSD", buy, 0.4, 1.10000, 0);
    hold(9602, "GBPUSD", buy, 0.4, 1.27000, 0);
    book->quote("EURUSD", std::nullopt);
    quote("GBPUSD", 1.27000, 1.27000);

    EXPECT_EQ(pass(), Requests{"sl 1.26500"});
    quote_bid(1.10000);
    EXPECT_EQ(pass(), Requests{"sl 1.09500"});
}

TEST_F(PositionManagerTest, AFailureEndsThePassAndTheRestWaitForTheNext)
{
    hold(9701, "EURUSD", buy, 0.4, 1.10000, 0);
    hold(9702, "GBPUSD", buy, 0.4, 1.27000, 0);
    quote_bid(1.10000);
    quote("GBPUSD", 1.27000, 1.27000);
    book->throw_on_next_quote_of("EURUSD");

    EXPECT_EQ(pass(), Requests{});
    EXPECT_EQ(log_count("| ERROR | manage_open_positions failed: quote feed down"), 1u);
    EXPECT_EQ(pass(), (Requests{"sl 1.09500", "sl 1.26500"}));
}

TEST_F(PositionManagerTest, ASecondCallerSkipsItsPassWhileOneRuns)
{
    hold(9801, "EURUSD", buy, 0.4, 1.10000, 1.09500);
    quote_bid(1.10080);
    std::promise<void> listing;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int listings = 0;
    book->on_listing([&] {
        if (++listings == 1) {
            listing.set_value();
            released.wait();
        }
    });

    std::thread first([] { manage_open_positions(); });
    listing.get_future().wait();
    // The second caller must come back on its own while the first pass is
    // held inside the terminal; the bound only keeps a faulty build from hanging.
    auto second = std::async(std::launch::async, [] { manage_open_positions(); });
    const bool returned = second.wait_for(30s) == std::future_status::ready;
    release.set_value();
    first.join();
    second.get();

    EXPECT_TRUE(returned);
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(pass(), Requests{});
    EXPECT_EQ(feed_count("✅ EURUSD: Breakeven set at 1.10030 for ticket 9801"), 1u);
}

TEST_F(PositionManagerTest, ConcurrentCallersSendEachChangeOnce)
{
    hold(9901, "EURUSD", buy, 0.4, 1.10000, 0);
    quote_bid(1.10500);
    const auto caller = [] {
        for (int i = 0; i < 20; ++i) manage_open_positions();
    };
    std::thread a(caller);
    std::thread b(caller);
    a.join();
    b.join();

    Requests sent;
    for (const auto& r : recorder->sent()) sent.push_back(summary(r.request));
    EXPECT_EQ(sent, (Requests{"sl 1.09500", "sl 1.10030", "close 0.1"}));
}

}  // namespace position_manager_test
}  // namespace velmora
