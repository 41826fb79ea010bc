// The figures of a replay worked from a small hand-made list of closed trades:
// the expected values come from working the definitions by hand.
#include "app/replay_summary.h"

#include <gtest/gtest.h>

#include <sstream>

namespace velmora {
namespace replay_summary_test {

constexpr std::int64_t DAY0 = 1797292800;  // 2026-12-15 00:00:00 UTC
constexpr std::int64_t HOUR = 3600;

ReplayTrade trade(std::int64_t close_time, const std::string& strategy, double profit)
{
    ReplayTrade t;
    t.close_time = close_time;
    t.strategy = strategy;
    t.profit = profit;
    return t;
}

// Balance 1000 → 1100 (peak) → 1050 → 970 → 990 → 1050 over three days; day
// returns 50/1000, −60/1050 and 60/990.
const std::vector<ReplayTrade> kTrades = {
    trade(DAY0 + 10 * HOUR, "A", 100),          trade(DAY0 + 12 * HOUR, "B", -50),
    trade(DAY0 + 24 * HOUR + 9 * HOUR, "A", -80), trade(DAY0 + 24 * HOUR + 15 * HOUR, "A", 20),
    trade(DAY0 + 48 * HOUR + 1 * HOUR, "B", 60),
};

TEST(ReplaySummary, FiguresOfAHandMadeTradeList)
{
    const ReplaySummary s = summarize(kTrades, 1000, DAY0, DAY0 + 72 * HOUR);
    EXPECT_EQ(s.all.trades, 5);
    EXPECT_DOUBLE_EQ(s.all.win_rate, 0.6);
    ASSERT_TRUE(s.all.profit_factor);
    EXPECT_DOUBLE_EQ(*s.all.profit_factor, 180.0 / 130.0);
    EXPECT_DOUBLE_EQ(s.all.total_profit, 50);
    EXPECT_DOUBLE_EQ(s.all.average_profit, 10);
    EXPECT_DOUBLE_EQ(s.max_drawdown, 130);  // the peak of 1100 down to 970
    EXPECT_DOUBLE_EQ(s.max_drawdown_percent, 130.0 / 1100 * 100);
    EXPECT_EQ(s.days, 3);
    ASSERT_TRUE(s.sharpe_daily);
    EXPECT_NEAR(*s.sharpe_daily, 0.27359407773984296, 1e-12);  // mean / sample deviation, not annualised

    ASSERT_EQ(s.strategies.size(), 2u);
    const TradeFigures& a = s.strategies.at("A");
    EXPECT_EQ(a.trades, 3);
    EXPECT_DOUBLE_EQ(a.win_rate, 2.0 / 3);
    EXPECT_DOUBLE_EQ(*a.profit_factor, 1.5);
    EXPECT_DOUBLE_EQ(a.total_profit, 40);
    const TradeFigures& b = s.strategies.at("B");
    EXPECT_DOUBLE_EQ(*b.profit_factor, 1.2);
    EXPECT_DOUBLE_EQ(b.average_profit, 5);
}

TEST(ReplaySummary, FiguresWithoutAMeaningAreLeftOut)
{
    struct Case {
        const char* why;
        std::vector<ReplayTrade> trades;
        std::int64_t days;
        bool profit_factor;
        bool sharpe;
    };
    const Case cases[] = {
        {"no trades: no profit factor, flat returns have no Sharpe", {}, 3, false, false},
        {"wins only: no loss to divide by", {trade(DAY0 + HOUR, "A", 5), trade(DAY0 + 25 * HOUR, "A", 7)}, 2, false, true},
        {"one day: no sample deviation", {trade(DAY0 + HOUR, "A", 5), trade(DAY0 + 2 * HOUR, "A", -3)}, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ReplaySummary s = summarize(c.trades, 1000, DAY0, DAY0 + c.days * 24 * HOUR);
        EXPECT_EQ(s.all.profit_factor.has_value(), c.profit_factor);
        EXPECT_EQ(s.sharpe_daily.has_value(), c.sharpe);
        const std::string json = summary_json(s);  // a missing figure is written as null
        EXPECT_EQ(json.find("\"profit_factor\": null") != std::string::npos, !c.profit_factor);
        EXPECT_EQ(json.find("\"sharpe_daily\": null") != std::string::npos, !c.sharpe);
    }
}

TEST(ReplayTrades, CsvQuotesTextThatWouldBreakARow)
{
    ReplayTrade t = trade(DAY0 + HOUR, "Break, \"Retest\" BUY", 1.5);
    t.open_time = DAY0;
    t.symbol = "EURUSD";
    t.side = "BUY";
    t.volume = 0.01;
    std::ostringstream out;
    write_trades_csv(out, {t});
    EXPECT_EQ(out.str(),
              "open_time,close_time,symbol,side,volume,open_price,close_price,stop,target,profit,strategy\n"
              "2026-12-15 00:00:00,2026-12-15 01:00:00,EURUSD,BUY,0.01,0,0,0,0,1.50,\"Break, \"\"Retest\"\" BUY\"\n");
}

}  // namespace replay_summary_test
}  // namespace velmora
