// The realised profit of /state: the three LOCAL_TZ ranges and the closing
// deals counted in each.
#include "web/realised_profit.h"

#include <mutex>

#include "tests/engine/forwarding_terminal.h"
#include "tests/web/web_fixture.h"

namespace velmora::testing {
namespace realised_profit_test {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(ProfitRanges, LocalDaysAndMonth)
{
    struct Case {
        const char* why;
        std::int64_t now, today, yesterday, month;
    };
    constexpr std::int64_t H = 3600, D = 24 * H;
    const Case cases[] = {
        // 13:00 on Wednesday 4 March in a zone three hours ahead of UTC.
        {"midday", ENGINE_T0, ENGINE_T0 - 13 * H, ENGINE_T0 - 13 * H - D, ENGINE_T0 - 13 * H - 3 * D},
        // 00:30 on 1 April local time is still 31 March in UTC.
        {"just after a local month starts", ENGINE_T0 + 27 * D + 11 * H + 1800, ENGINE_T0 + 27 * D + 11 * H,
         ENGINE_T0 + 26 * D + 11 * H, ENGINE_T0 + 27 * D + 11 * H},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto r = web::profit_ranges(from_epoch_seconds(c.now));
        EXPECT_EQ(epoch_seconds(r.today_start), c.today);
        EXPECT_EQ(epoch_seconds(r.yesterday_start), c.yesterday);
        EXPECT_EQ(epoch_seconds(r.month_start), c.month);
        EXPECT_EQ(epoch_seconds(r.now), c.now);
    }
}

// Chosen deals for the range queries; everything else from the simulated terminal.
class DealsTerminal final : public ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;
    using ForwardingTerminal::history_deals_get;

    std::optional<std::vector<mt5::TradeDeal>> history_deals_get(std::int64_t from, std::int64_t to) override
    {
        std::vector<mt5::TradeDeal> in_range;
        for (const auto& d : deals)
            if (from <= d.time && d.time <= to) in_range.push_back(d);
        return in_range;
    }

    std::vector<mt5::TradeDeal> deals;
};

mt5::TradeDeal deal(std::int64_t time, mt5::DealEntry entry, double profit)
{
    mt5::TradeDeal d;
    d.time = time;
    d.entry = entry;
    d.profit = profit;
    d.symbol = "EURUSD";
    return d;
}

TEST_F(WebTest, PnlCountsTheClosingDealsOfEachRange)
{
    auto deals = std::make_shared<DealsTerminal>(terminal);
    constexpr std::int64_t H = 3600;
    deals->deals = {
        deal(ENGINE_T0 - 1 * H, mt5::DEAL_ENTRY_OUT, 10.0),
        deal(ENGINE_T0 - 2 * H, mt5::DEAL_ENTRY_IN, 4.0),       // opening deals never count
        deal(ENGINE_T0 - 3 * H, mt5::DEAL_ENTRY_OUT_BY, 7.0),   // nor closes by an opposite position
        deal(ENGINE_T0 - 20 * H, mt5::DEAL_ENTRY_OUT, -3.0),    // 17:00 yesterday, local time
        deal(ENGINE_T0 - 70 * H, mt5::DEAL_ENTRY_OUT, 5.0),     // 1 March, this month
        deal(ENGINE_T0 - 100 * H, mt5::DEAL_ENTRY_OUT, 100.0),  // 28 February
    };
    mt5::attach_terminal(deals);
    EXPECT_EQ(client().get("/state").json()["pnl"], (json{{"today", 10.0}, {"yesterday", -3.0}, {"month", 12.0}}));
}

}  // namespace realised_profit_test
}  // namespace velmora::testing
