#include "bot/scan/arbitrage_probe.h"

#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/trading/trading_fixture.h"

namespace velmora {
namespace arbitrage_probe_test {

TEST(CurrencyPair, DropsTheBrokerSuffixAndSplitsTheName)
{
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(currency_pair("EURUSDm"), P("EUR", "USD"));
    EXPECT_EQ(currency_pair("USDJPYmm"), P("USD", "JPY"));
    EXPECT_EQ(currency_pair("US30"), P("US3", "0"));
    EXPECT_EQ(currency_pair("m"), P("", ""));
}

// Chosen asks (bids a point below) for the names it knows; no tick for any
// other name, and a count of the quotes asked for.
class ChosenQuotes : public testing::RecordingTerminal {
public:
    ChosenQuotes(std::shared_ptr<mt5::Terminal> inner, std::map<std::string, double> asks)
        : RecordingTerminal(std::move(inner)), asks_(std::move(asks))
    {
    }

    std::optional<mt5::Tick> symbol_info_tick(const std::string& symbol) override
    {
        ++quotes_asked;
        const auto it = asks_.find(symbol);
        if (it == asks_.end()) return std::nullopt;
        mt5::Tick t;
        t.ask = it->second;
        t.bid = it->second * 0.9999;
        return t;
    }

    std::atomic<int> quotes_asked{0};

private:
    std::map<std::string, double> asks_;
};

class ArbitrageProbeTest : public testing::TradingTest {
protected:
    std::shared_ptr<ChosenQuotes> quotes(std::map<std::string, double> asks)
    {
        auto q = std::make_shared<ChosenQuotes>(terminal, std::move(asks));
        mt5::attach_terminal(q);
        return q;
    }
};

TEST_F(ArbitrageProbeTest, AProfitableTriangleIsReportedAndSoldOnEveryLeg)
{
    quotes({{"EURUSD", 1.10}, {"USDJPY", 150.0}, {"JPYEUR", 0.0062}});
    const auto triangle = find_triangular_arbitrage({"EURUSD", "USDJPY", "JPYEUR"});
    ASSERT_TRUE(triangle);
    EXPECT_EQ(triangle->path, (std::vector<std::string>{"EURUSD", "USDJPY", "JPYEUR", "EURUSD"}));
    EXPECT_NEAR(triangle->profit, 0.023, 1e-12);

    arbitrage_probe({"EURUSD", "USDJPY", "JPYEUR"});
    EXPECT_EQ(feed_count("💱 Arbitrage detected: ['EURUSD', 'USDJPY', 'JPYEUR', 'EURUSD'] profit 0.02300"), 1u);
    EXPECT_EQ(feed_count("ℹ️ Executed arb: ['EURUSD', 'USDJPY', 'JPYEUR', 'EURUSD'] profit 0.02300"), 1u);
    for (const char* leg : {"EURUSD", "USDJPY", "JPYEUR"})
        EXPECT_EQ(log_count(fmt::format("Attempting to send sell order for {}, lot=0.01, tp=none\n", leg)), 1u)
            << leg;
}

TEST_F(ArbitrageProbeTest, NoTriangleNoTrade)
{
    struct Case {
        std::vector<std::string> symbols;
        std::map<std::string, double> asks;
        int quotes_asked;
    };
    const std::vector<Case> cases = {
        // Two legs make no triangle: no quote is even asked for.
        {{"EURUSD", "USDJPY"}, {{"EURUSD", 1.10}, {"USDJPY", 150.0}}, 0},
        // Suffixed names are looked up without the suffix, which this terminal lacks.
        {{"EURUSDm", "USDJPYm", "JPYEURm"}, {{"EURUSDm", 1.10}, {"USDJPYm", 150.0}, {"JPYEURm", 0.0062}}, -1},
        // Prices that lose on the round trip.
        {{"EURUSD", "USDJPY", "JPYEUR"}, {{"EURUSD", 1.10}, {"USDJPY", 150.0}, {"JPYEUR", 0.0060}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbols.front());
        const auto q = quotes(c.asks);
        EXPECT_FALSE(find_triangular_arbitrage(c.symbols));
        arbitrage_probe(c.symbols);
        if (c.quotes_asked >= 0) {
            EXPECT_EQ(q->quotes_asked, c.quotes_asked);
        }
    }
    EXPECT_TRUE(recorder->sent().empty());
    EXPECT_TRUE(state->recent_logs.lines().empty());
}

TEST_F(ArbitrageProbeTest, TheInversePairServesWhenTheDirectOneIsMissing)
{
    quotes({{"USDEUR", 0.9}, {"EURJPY", 160.0}});
    EXPECT_NEAR(*conversion_rate("USD", "EUR"), 0.9, 1e-12);
    EXPECT_NEAR(*conversion_rate("JPY", "EUR"), 1 / (160.0 * 0.9999), 1e-15);
    EXPECT_FALSE(conversion_rate("GBP", "CHF"));
}

}  // namespace arbitrage_probe_test
}  // namespace velmora
