// The figures of a replay worked from a small hand-made list of trades and
// curve, and its rows worked from a hand-made deal history: the expected
// values come from working the definitions by hand.
#include "app/replay_summary.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/replay_drawdown.h"
#include "app/replay_trades.h"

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
    t.exit = "TP";
    return t;
}

// A curve that starts flat at `balance`, as a replay's does.
std::vector<EquitySample> start_at(double balance) { return {{DAY0, balance, balance}}; }

// Balance 1000 → 1100 (peak) → 1050 → 970 → 990 → 1050 over three days; day
// returns 50/1000, −60/1050 and 60/990.
const std::vector<ReplayTrade> kTrades = {
    trade(DAY0 + 10 * HOUR, "A", 100),          trade(DAY0 + 12 * HOUR, "B", -50),
    trade(DAY0 + 24 * HOUR + 9 * HOUR, "A", -80), trade(DAY0 + 24 * HOUR + 15 * HOUR, "A", 20),
    trade(DAY0 + 48 * HOUR + 1 * HOUR, "B", 60),
};

TEST(ReplaySummary, FiguresOfAHandMadeTradeList)
{
    const ReplaySummary s = summarize(kTrades, start_at(1000), DAY0, DAY0 + 72 * HOUR);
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

    // The peak of 1100 came at the first close; the balance never got back to it.
    EXPECT_EQ(s.balance_drawdown.start, DAY0 + 10 * HOUR);
    EXPECT_EQ(s.balance_drawdown.bottom, DAY0 + 33 * HOUR);
    EXPECT_FALSE(s.balance_drawdown.end);
    EXPECT_EQ(s.balance_drawdown.duration_seconds, 62 * HOUR);
    EXPECT_DOUBLE_EQ(*s.average_win, 60);
    EXPECT_DOUBLE_EQ(*s.average_loss, -65);
    EXPECT_NEAR(s.expectancy, 10, 1e-12);  // 0.6 × 60 + 0.4 × −65
    EXPECT_DOUBLE_EQ(*s.best_trade, 100);
    EXPECT_DOUBLE_EQ(*s.worst_trade, -80);
    EXPECT_EQ(s.longest_winning_streak, 2);  // the last two
    EXPECT_EQ(s.longest_losing_streak, 2);
    EXPECT_DOUBLE_EQ(s.best_day, 60);
    EXPECT_EQ(s.best_day_date, DAY0 + 48 * HOUR);
    EXPECT_DOUBLE_EQ(s.worst_day, -60);
    EXPECT_EQ(s.worst_day_date, DAY0 + 24 * HOUR);
    ASSERT_TRUE(s.sortino_daily);
    EXPECT_NEAR(*s.sortino_daily, 0.5401724109463546, 1e-12);  // mean over the root mean square of the losing day
    ASSERT_EQ(s.months.size(), 1u);
    EXPECT_DOUBLE_EQ(s.months.at("2026-12").return_percent, 5);
    EXPECT_EQ(s.exits.at("TP").trades, 5);
}

// A position still open at the end is a trade closed at the last quote: it
// counts in the trade figures and the return, not in the balance.
TEST(ReplaySummary, PositionsOpenAtTheEndCountAsTradesButNotInTheBalance)
{
    const std::int64_t end = DAY0 + 24 * HOUR;
    ReplayTrade closed = trade(DAY0 + 2 * HOUR, "A", -30);
    closed.open_time = DAY0 + HOUR;
    ReplayTrade open = trade(end, "B", 80);
    open.open_time = DAY0 + 6 * HOUR;
    open.exit = END_OF_REPLAY;
    const std::vector<EquitySample> curve = {
        {DAY0, 1000, 1000}, {DAY0 + HOUR, 1000, 995}, {DAY0 + 2 * HOUR, 970, 970},
        {DAY0 + 12 * HOUR, 970, 940}, {DAY0 + 20 * HOUR, 970, 1010}, {end, 970, 1050}};
    const ReplaySummary s = summarize({closed, open}, curve, DAY0, end);
    EXPECT_EQ(s.all.trades, 2);
    EXPECT_EQ(s.closed_trades, 1);
    ASSERT_EQ(s.open_positions.size(), 1u);
    EXPECT_DOUBLE_EQ(s.floating_profit, 80);
    EXPECT_DOUBLE_EQ(s.final_balance, 970);
    EXPECT_DOUBLE_EQ(s.final_equity, 1050);
    EXPECT_DOUBLE_EQ(s.return_percent, 5);
    EXPECT_DOUBLE_EQ(s.max_drawdown, 30);  // 1000 down to 970, the open trade left out
    EXPECT_DOUBLE_EQ(s.equity_drawdown.amount, 60);  // 1000 down to 940
    EXPECT_EQ(s.equity_drawdown.end, DAY0 + 20 * HOUR);
    EXPECT_DOUBLE_EQ(*s.calmar, 5 / 6.0);
    EXPECT_DOUBLE_EQ(s.exposure, 19.0 / 24);  // one hour, then the last eighteen
    EXPECT_EQ(s.days, 1) << "a trade valued at the very end belongs to the last day";
}

TEST(ReplayDrawdown, DeepestFallWithItsDates)
{
    struct Case {
        const char* why;
        std::vector<CurvePoint> curve;
        double amount;
        std::optional<std::int64_t> start, bottom, end;
        std::int64_t duration;
    };
    const Case cases[] = {
        {"never below its peak", {{0, 10}, {5, 12}, {9, 12}}, 0, {}, {}, {}, 0},
        {"made good again", {{0, 10}, {2, 12}, {4, 9}, {6, 11}, {8, 12}}, 3, 2, 4, 8, 6},
        {"the last time at the peak starts it", {{0, 12}, {2, 12}, {4, 11}, {6, 13}}, 1, 2, 4, 6, 4},
        {"of two as deep, the first", {{0, 10}, {1, 8}, {2, 10}, {3, 8}}, 2, 0, 1, 2, 2},
        {"still below at the end", {{0, 10}, {3, 12}, {5, 6}, {7, 8}}, 6, 3, 5, {}, 97},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Drawdown d = deepest_drawdown(c.curve, 100);
        EXPECT_DOUBLE_EQ(d.amount, c.amount);
        EXPECT_EQ(d.start, c.start);
        EXPECT_EQ(d.bottom, c.bottom);
        EXPECT_EQ(d.end, c.end);
        EXPECT_EQ(d.duration_seconds, c.duration);
    }
    EXPECT_DOUBLE_EQ(deepest_drawdown({{0, 10}, {3, 12}, {5, 6}}, 100).percent, 50);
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
        const ReplaySummary s = summarize(c.trades, start_at(1000), DAY0, DAY0 + c.days * 24 * HOUR);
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
    t.exit = "SL";
    t.direction_changed = true;
    t.spread_cost = 0.12;
    t.position = 7;
    std::ostringstream out;
    write_trades_csv(out, {t});
    EXPECT_EQ(out.str(),
              "open_time,close_time,symbol,side,volume,open_price,close_price,stop,target,profit,strategy,"
              "exit,direction_changed,swap,commission,spread_cost,position\n"
              "2026-12-15 00:00:00,2026-12-15 01:00:00,EURUSD,BUY,0.01,0,0,0,0,1.50,\"Break, \"\"Retest\"\" BUY\","
              "SL,1,0.00,0.00,0.12,7\n");
}

mt5::TradeDeal deal(mt5::Ticket ticket, std::int64_t time, mt5::DealType type, mt5::DealEntry entry,
                    mt5::Ticket position, double volume, double price, mt5::DealReason reason, double profit)
{
    mt5::TradeDeal d;
    d.ticket = ticket;
    d.time = time;
    d.type = type;
    d.entry = entry;
    d.position_id = position;
    d.volume = volume;
    d.price = price;
    d.reason = reason;
    d.profit = profit;
    d.symbol = "EURUSD";
    return d;
}

// Each close names why it closed; the side admission turned, the opening
// commission and the spread at both ends follow the position into every row.
TEST(ReplayTrades, RowsFromTheDealHistoryAndThePositionsLeftOpen)
{
    using namespace mt5;
    std::vector<TradeDeal> deals = {
        deal(1, DAY0, DEAL_TYPE_BUY, DEAL_ENTRY_IN, 11, 0.2, 1.1000, DEAL_REASON_EXPERT, 0),
        deal(2, DAY0 + 60, DEAL_TYPE_SELL, DEAL_ENTRY_IN, 12, 0.1, 1.1002, DEAL_REASON_EXPERT, 0),
        deal(3, DAY0 + 600, DEAL_TYPE_SELL, DEAL_ENTRY_OUT, 11, 0.1, 1.1010, DEAL_REASON_EXPERT, 10),
        deal(4, DAY0 + 900, DEAL_TYPE_BUY, DEAL_ENTRY_OUT, 12, 0.1, 1.1012, DEAL_REASON_SL, -10),
        deal(5, DAY0 + 1200, DEAL_TYPE_SELL, DEAL_ENTRY_OUT, 11, 0.1, 1.1020, DEAL_REASON_CLIENT, 20),
        deal(6, DAY0 + 1500, DEAL_TYPE_BUY, DEAL_ENTRY_IN, 13, 0.3, 1.1015, DEAL_REASON_EXPERT, 0),
    };
    deals[0].comment = "Breakout BUY 1";
    deals[0].commission = -1.0;
    deals[1].comment = "Trend BUY 1";
    deals[5].comment = "Trend SELL 1";
    TradePosition left;
    left.ticket = left.identifier = 13;
    left.time = DAY0 + 1500;
    left.type = POSITION_TYPE_BUY;
    left.volume = 0.3;
    left.price_open = 1.1015;
    left.price_current = 1.1005;
    left.sl = 1.0990;
    left.profit = -30;
    left.swap = -0.5;
    left.symbol = "EURUSD";

    const StopsRecorder stops(1);
    const TradeSources sources{stops, {2}, [](const std::string&, std::int64_t t) { return t < DAY0 + 1000 ? 2.0 : 4.0; }};
    const auto rows = replay_trades(deals, {left}, DAY0 + 3600, sources);
    ASSERT_EQ(rows.size(), 4u);
    struct Row {
        const char* exit;
        const char* side;
        bool turned;
        double commission;
        double profit;
        double spread_cost;
    };
    const Row expected[] = {
        {"manager", "BUY", false, -0.5, 9.5, 0.2},  // half the opening's volume and commission
        {"SL", "SELL", true, 0, -10, 0.2},
        {"manual", "BUY", false, -0.5, 19.5, 0.3},
        {END_OF_REPLAY, "BUY", false, 0, -30.5, 1.2},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].exit, expected[i].exit);
        EXPECT_EQ(rows[i].side, expected[i].side);
        EXPECT_EQ(rows[i].direction_changed, expected[i].turned);
        EXPECT_DOUBLE_EQ(rows[i].commission, expected[i].commission);
        EXPECT_DOUBLE_EQ(rows[i].profit, expected[i].profit);
        EXPECT_DOUBLE_EQ(rows[i].spread_cost, expected[i].spread_cost);
    }
    EXPECT_EQ(rows[1].strategy, "Trend BUY");
    const ReplayTrade& end = rows[3];
    EXPECT_EQ(end.close_time, DAY0 + 3600);
    EXPECT_DOUBLE_EQ(end.close_price, 1.1005);
    EXPECT_DOUBLE_EQ(end.stop, 1.0990);
    EXPECT_EQ(end.position, 13u);

    std::ostringstream open;
    write_open_positions_csv(open, rows);
    EXPECT_EQ(open.str(),
              "position,open_time,symbol,side,volume,open_price,price,stop,target,swap,profit,strategy,"
              "direction_changed\n"
              "13,2026-12-15 00:25:00,EURUSD,BUY,0.30,1.1015,1.1005,1.099,0,-0.50,-30.50,Trend SELL,0\n");
}

}  // namespace replay_summary_test
}  // namespace velmora
