#include "engine/candles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/forwarding_terminal.h"

namespace velmora {
namespace candles_test {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Passes every call to the simulated terminal, counting bar requests; one
// symbol can be cut to its newest few bars (or to no answer) and one can make
// the request throw, as a terminal with short history or a broken pipe would.
class CountingTerminal final : public testing::ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;

    std::atomic<int> rate_calls{0};
    std::string short_symbol;
    std::optional<std::size_t> short_bars;  // nothing: the short symbol gets no answer
    std::string throwing_symbol;

    std::optional<std::vector<mt5::Rate>> copy_rates_from_pos(const std::string& symbol, mt5::Timeframe tf,
                                                              int start_pos, int count) override
    {
        ++rate_calls;
        if (symbol == throwing_symbol) throw std::runtime_error("pipe broken");
        auto rates = inner_->copy_rates_from_pos(symbol, tf, start_pos, count);
        if (symbol != short_symbol || !rates) return rates;
        if (!short_bars) return std::nullopt;
        if (rates->size() > *short_bars) rates->erase(rates->begin(), rates->end() - *short_bars);
        return rates;
    }
};

class CandleTest : public testing::EngineTest {
protected:
    CandleTest() { mt5::attach_terminal(counting); }

    int occurrences(const std::string& text) const
    {
        const std::string log = log_file_text();
        int n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    std::shared_ptr<CountingTerminal> counting = std::make_shared<CountingTerminal>(terminal);
};

TEST_F(CandleTest, OneFetchPerBucketSharedByEveryCaller)
{
    const SeriesPtr first = get_candles("EURUSD", TIMEFRAME_M1, 100);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->size(), 100u);
    const auto rates = *terminal->copy_rates_from_pos("EURUSD", mt5::TIMEFRAME_M1, 0, 100);
    EXPECT_EQ(first->time, CandleSeries::from_rates(rates).time);
    EXPECT_EQ(first->close, CandleSeries::from_rates(rates).close);
    EXPECT_EQ(first->time.back(), testing::ENGINE_T0) << "the forming bar comes last";

    clock->advance(299s);  // 10:04:59, still the bucket that began at 10:00:00
    EXPECT_EQ(get_candles("EURUSD", TIMEFRAME_M1, 100), first);
    EXPECT_EQ(get_candles("EURUSD", TIMEFRAME_M1), first) << "100 bars is the default";
    EXPECT_EQ(counting->rate_calls, 1);

    clock->advance(1s);  // 10:05:00 starts a new bucket
    const SeriesPtr next = get_candles("EURUSD", TIMEFRAME_M1, 100);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, first);
    EXPECT_EQ(next->time.back(), testing::ENGINE_T0 + 300);
    EXPECT_EQ(counting->rate_calls, 2);
}

TEST_F(CandleTest, SymbolTimeframeAndCountEachMakeTheirOwnEntry)
{
    struct Request {
        const char* symbol;
        mt5::Timeframe tf;
        int count;
    };
    const Request requests[] = {
        {"EURUSD", mt5::TIMEFRAME_M1, 100},
        {"EURUSD", mt5::TIMEFRAME_M1, 60},
        {"EURUSD", mt5::TIMEFRAME_M5, 100},
        {"GBPUSD", mt5::TIMEFRAME_M1, 100},
    };
    std::map<const Request*, SeriesPtr> seen;
    for (const auto& r : requests) {
        seen[&r] = get_candles(r.symbol, r.tf, r.count);
        ASSERT_NE(seen[&r], nullptr);
        EXPECT_EQ(seen[&r]->size(), static_cast<std::size_t>(r.count));
    }
    EXPECT_EQ(counting->rate_calls, 4);
    for (const auto& r : requests) EXPECT_EQ(get_candles(r.symbol, r.tf, r.count), seen[&r]);
    EXPECT_EQ(counting->rate_calls, 4);
    EXPECT_EQ(state->candle_cache.size(), 4u);
}

TEST_F(CandleTest, ShortHistoryIsMissingAndWarnedOnEveryRequest)
{
    counting->short_symbol = "EURUSD";
    counting->short_bars = 80;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get_candles("EURUSD", TIMEFRAME_M1, 100), nullptr);
    EXPECT_EQ(counting->rate_calls, 1);
    EXPECT_EQ(occurrences("WARNING | Insufficient data for EURUSD on 1: 80\n"), 3);

    const SeriesPtr all = get_candles("EURUSD", TIMEFRAME_M1, 80);
    ASSERT_NE(all, nullptr) << "asking for no more than there is succeeds";
    EXPECT_EQ(all->size(), 80u);

    clock->advance(300s);
    EXPECT_EQ(get_candles("EURUSD", TIMEFRAME_M1, 100), nullptr);
    EXPECT_EQ(counting->rate_calls, 3) << "one call per key and bucket";
    EXPECT_EQ(occurrences("Insufficient data for EURUSD on 1: 80"), 4);
}

TEST_F(CandleTest, MissingAndEmptyAnswersAreReportedAndRemembered)
{
    struct Case {
        const char* why;
        std::string symbol;
        mt5::Timeframe tf;
        std::optional<std::size_t> bars_kept;
        std::string warning;
    };
    const Case cases[] = {
        {"unknown symbol", "NOSUCH", mt5::TIMEFRAME_M5, std::nullopt, "Insufficient data for NOSUCH on 5: no data"},
        {"no answer", "GBPUSD", mt5::TIMEFRAME_H1, std::nullopt, "Insufficient data for GBPUSD on 16385: no data"},
        {"empty answer", "USDJPY", mt5::TIMEFRAME_H4, 0, "Insufficient data for USDJPY on 16388: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        counting->short_symbol = c.symbol;
        counting->short_bars = c.bars_kept;
        const int calls = counting->rate_calls;
        EXPECT_EQ(get_candles(c.symbol, c.tf, 50), nullptr);
        counting->short_symbol.clear();  // the terminal would answer now, but the bucket keeps the failure
        EXPECT_EQ(get_candles(c.symbol, c.tf, 50), nullptr);
        EXPECT_EQ(counting->rate_calls, calls + 1);
        EXPECT_EQ(occurrences(c.warning + "\n"), 2);
    }
    clock->advance(300s);
    EXPECT_NE(get_candles("GBPUSD", TIMEFRAME_H1, 50), nullptr) << "the next bucket asks again";
}

TEST_F(CandleTest, TerminalExceptionIsLoggedAndRetriedOnTheNextRequest)
{
    counting->throwing_symbol = "EURUSD";
    EXPECT_EQ(get_candles("EURUSD", TIMEFRAME_M1, 100), nullptr);
    EXPECT_THAT(log_file_text(), HasSubstr("ERROR | Failed to fetch candles for EURUSD: pipe broken"));

    counting->throwing_symbol.clear();
    EXPECT_NE(get_candles("EURUSD", TIMEFRAME_M1, 100), nullptr) << "an error is not kept as an answer";
    EXPECT_EQ(counting->rate_calls, 2);
}

TEST_F(CandleTest, EntriesLiveInTheEnginesCache)
{
    const SeriesPtr series = get_candles("XAUUSD", TIMEFRAME_M15, 30);
    const CandleCache::Key key{"XAUUSD", mt5::TIMEFRAME_M15, 30, testing::ENGINE_T0 / CACHE_TIMEOUT};
    EXPECT_EQ(state->candle_cache.find(key), std::optional<SeriesPtr>(series));
}

CandleCache::Key key_for(int count)
{
    return {"EURUSD", mt5::TIMEFRAME_M1, count, 0};
}

TEST(CandleCache, DropsTheLeastRecentlyUsedKeyWhenFull)
{
    CandleCache cache;
    std::vector<SeriesPtr> series;
    for (int i = 0; i < static_cast<int>(CANDLE_CACHE_MAX_KEYS); ++i) {
        series.push_back(std::make_shared<const CandleSeries>());
        cache.store(key_for(i), series.back());
    }
    ASSERT_EQ(cache.size(), CANDLE_CACHE_MAX_KEYS);
    ASSERT_TRUE(cache.find(key_for(0)).has_value());  // the oldest key, touched: now the newest

    cache.store(key_for(-1), nullptr);  // a failed fetch takes a place like any other
    EXPECT_EQ(cache.size(), CANDLE_CACHE_MAX_KEYS);
    EXPECT_EQ(cache.find(key_for(0)), std::optional<SeriesPtr>(series[0]));
    EXPECT_FALSE(cache.find(key_for(1)).has_value()) << "the least recently used key goes";
    EXPECT_EQ(cache.find(key_for(-1)), std::optional<SeriesPtr>(nullptr));

    cache.store(key_for(2), nullptr);  // a second answer for a held key replaces it in place
    EXPECT_EQ(cache.size(), CANDLE_CACHE_MAX_KEYS);
    EXPECT_EQ(cache.find(key_for(2)), std::optional<SeriesPtr>(nullptr));
    EXPECT_TRUE(cache.find(key_for(3)).has_value());
}

TEST_F(CandleTest, ConcurrentCallersAlwaysGetAWholeSeries)
{
    const std::string symbols[] = {"EURUSD", "GBPUSD", "XAUUSD", "US30"};
    const mt5::Timeframe timeframes[] = {mt5::TIMEFRAME_M1, mt5::TIMEFRAME_M5};
    constexpr int threads = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // One thread moves the clock so that buckets turn over mid-run.
                if (t == 0 && i % 10 == 9) clock->advance(300s);
                const int count = 50 + 10 * (i % 3);
                for (const auto& symbol : symbols)
                    for (const auto tf : timeframes) {
                        const SeriesPtr s = get_candles(symbol, tf, count);
                        if (!s || s->size() != static_cast<std::size_t>(count) || s->high.size() != s->size())
                            ++failures;
                    }
            }
        });
    }
    for (auto& thread : pool) thread.join();
    EXPECT_EQ(failures, 0);

    const int calls = counting->rate_calls;
    for (const auto& symbol : symbols)
        for (const auto tf : timeframes) EXPECT_NE(get_candles(symbol, tf, 50), nullptr);
    EXPECT_EQ(counting->rate_calls, calls) << "every key of the last bucket is held";
}

}  // namespace candles_test
}  // namespace velmora
