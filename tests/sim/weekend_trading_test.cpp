// Trading across a weekend: closed symbols refuse requests and keep their
// last quote, crypto trades on, and a stop the weekend's move jumped over is
// filled at the price the market reopens at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/sim/sim_fixture.h"

namespace velmora::sim::testing {
namespace weekend_trading_test {

using namespace mt5;

constexpr std::int64_t kWeek = 604800;
constexpr std::int64_t kFridayClose = 1772834400;  // Friday 2026-03-06 22:00:00 UTC
constexpr std::int64_t kSaturdayNoon = 1772884800;
constexpr std::int64_t kSundayOpen = 1773007200;  // Sunday 2026-03-08 22:00:00 UTC

class WeekendTrading : public SimTerminalTest {
protected:
    // Sets the clock to an absolute time, so a test can jump over the weekend in one step.
    void at(std::int64_t t) { clock->set(from_epoch_seconds(t)); }

    // Sends no target, which the terminal reads as removing it; the positions here have none to
    // lose.
    TradeRequest modify(Ticket ticket, double sl)
    {
        TradeRequest r;
        r.action = TRADE_ACTION_SLTP;
        r.symbol = "EURUSD";
        r.position = ticket;
        r.sl = sl;
        return r;
    }
};

TEST_F(WeekendTrading, ClosedSymbolsRefuseEveryRequestWhileCryptoTradesOn)
{
    // The position must be opened while the market still trades, because the closing and stop
    // requests below need a real ticket.
    at(kFridayClose - 3600);
    const auto opened = send(deal("EURUSD", ORDER_TYPE_BUY, 0.10));
    ASSERT_EQ(opened.retcode, TRADE_RETCODE_DONE);
    const Tick friday = *symbol_info_tick("EURUSD");

    at(kSaturdayNoon);
    const Tick saturday = *symbol_info_tick("EURUSD");
    EXPECT_EQ(saturday.time, kFridayClose - 1) << "the last quote of the week, not a new one";
    EXPECT_EQ(saturday.time_msc, saturday.time * 1000);

    auto close = deal("EURUSD", ORDER_TYPE_SELL, 0.10);
    close.position = opened.order;
    struct Case {
        const char* why;
        TradeRequest request;
    };
    // Covers the three kinds of request on EURUSD, then new deals on two other symbols that are
    // closed at the weekend.
    const Case refused[] = {
        {"a new deal", deal("EURUSD", ORDER_TYPE_SELL, 0.10)},
        {"a close", close},
        {"a stop change", modify(opened.order, saturday.bid - 0.0050)},
        {"gold", deal("XAUUSD", ORDER_TYPE_BUY, 0.10)},
        {"an index", deal("US30", ORDER_TYPE_BUY, 1.0)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        const auto result = send(c.request);
        EXPECT_EQ(result.retcode, TRADE_RETCODE_MARKET_CLOSED);
        EXPECT_EQ(result.comment, "Market closed");
    }
    // One position is left, so neither the refused sell nor the refused close had an effect.
    ASSERT_EQ(positions_get()->size(), 1u);
    EXPECT_EQ(positions_get()->front().price_current, saturday.bid) << "valued at the last quote";
    EXPECT_GE(saturday.time, friday.time);

    auto bitcoin = deal("BTCUSD", ORDER_TYPE_BUY, 0.10);
    // Filling modes differ between symbols, so the one BTCUSD accepts is set here; gold, for
    // example, refuses it.
    bitcoin.type_filling = ORDER_FILLING_IOC;
    EXPECT_EQ(send(bitcoin).retcode, TRADE_RETCODE_DONE);
    EXPECT_EQ(symbol_info_tick("BTCUSD")->time, kSaturdayNoon);

    at(kSundayOpen + 30);
    // The very request refused on Saturday succeeds 30 seconds after the open, so the refusal did
    // not affect the position.
    EXPECT_EQ(send(close).retcode, TRADE_RETCODE_DONE);
}

// A buy's stop between Friday's last prices and a lower Monday open: it waits
// through the weekend and is then filled at the opening price, below the stop.
TEST_F(WeekendTrading, StopJumpedByTheWeekendIsFilledAtTheOpeningGap)
{
    const double point = 0.00001;
    std::int64_t close = 0, open = 0;
    double sl = 0;
    // Looks through up to 40 weekends and ends at the first that suits, as a nonzero stop ends the
    // loop.
    for (int week = 0; week < 40 && sl == 0; ++week) {
        close = kFridayClose + week * kWeek;
        open = kSundayOpen + week * kWeek;
        double friday_low = market->quote("EURUSD", close - 30)->bid - 20 * point;  // clear of the stops level
        // Takes the lowest bid of the last 30 seconds, so the stop cannot be hit between the
        // purchase and the close.
        for (std::int64_t t = close - 30; t < close; ++t) friday_low = std::min(friday_low, market->quote("EURUSD", t)->bid);
        const double monday = market->quote("EURUSD", open)->bid;
        // The stop goes halfway into the gap, so it is at least about 20 points from either side.
        // With 1.10000 on Friday and 1.09940 at the open, the gap is 60 points and the stop
        // 1.09970.
        if (friday_low - monday > 40 * point) sl = std::round((friday_low + monday) / 2 / point) * point;
    }
    ASSERT_GT(sl, 0) << "no weekend of this market gaps down far enough";

    // Buys at the first of the seconds examined above, so the whole time until the close is
    // covered by the low.
    at(close - 30);
    auto request = deal("EURUSD", ORDER_TYPE_BUY, 0.10);
    request.sl = sl;
    const auto opened = send(request);
    ASSERT_EQ(opened.retcode, TRADE_RETCODE_DONE);

    // A minute before the open the position must still be there, although the clock has passed the
    // whole weekend.
    at(open - 60);
    ASSERT_EQ(positions_get()->size(), 1u) << "the stop waits for the market to open";

    at(open + 90);
    EXPECT_TRUE(positions_get()->empty());
    // Starts at the second of the purchase, so the range holds the opening deal and the exit, in
    // that order.
    const auto deals = *history_deals_get(close - 30, open + 90);
    ASSERT_EQ(deals.size(), 2u);
    const TradeDeal& exit = deals.back();
    EXPECT_EQ(exit.entry, DEAL_ENTRY_OUT);
    EXPECT_EQ(exit.reason, DEAL_REASON_SL);
    // The clock jumped to 90 seconds after the open, yet the exit is dated to the first open
    // second and priced at its bid.
    EXPECT_EQ(exit.time, open);
    EXPECT_EQ(exit.price, market->quote("EURUSD", open)->bid);
    // The stop was placed about 20 points or more above the opening bid, so a fill at the stop
    // price would fail here.
    EXPECT_LT(exit.price, sl - 10 * point);
    EXPECT_EQ(exit.comment.rfind("[sl ", 0), 0u) << exit.comment;
}

}  // namespace weekend_trading_test
}  // namespace velmora::sim::testing
