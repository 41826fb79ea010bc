#include "signals/analysis_memo.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

SeriesPtr series_of(std::vector<double> closes)
{
    auto s = std::make_shared<CandleSeries>();
    s->close = std::move(closes);
    return s;
}

// Counts how often the analysis really ran.
struct CountingAnalysis {
    int runs = 0;
    double operator()(const SeriesPtr& s)
    {
        ++runs;
        return s->close.back();
    }
};

TEST(AnalysisMemoTest, AnswersRepeatsOfTheSameSeriesAndParametersOnce)
{
    AnalysisMemo<double> memo;
    CountingAnalysis analysis;
    const SeriesPtr a = series_of({1, 2, 3});
    const SeriesPtr same_bars_other_object = series_of({1, 2, 3});
    const auto ask = [&](const SeriesPtr& s, int period) {
        return memo.get(MemoKey().add(s).add(period), [&] { return analysis(s) + period; });
    };

    EXPECT_EQ(ask(a, 14), 17);
    EXPECT_EQ(ask(a, 14), 17);
    EXPECT_EQ(analysis.runs, 1);
    EXPECT_EQ(ask(a, 20), 23);  // another parameter is another key
    EXPECT_EQ(ask(same_bars_other_object, 14), 17);  // identity, not content, names a series
    EXPECT_EQ(analysis.runs, 3);
}

TEST(AnalysisMemoTest, AnEntryKeepsItsSeriesAliveSoNoOtherCanTakeItsAddress)
{
    AnalysisMemo<double> memo(1);
    CountingAnalysis analysis;
    std::weak_ptr<const CandleSeries> watched;
    {
        const SeriesPtr first = series_of({5});
        watched = first;
        memo.get(MemoKey().add(first), [&] { return analysis(first); });
    }
    EXPECT_FALSE(watched.expired());  // held by the entry
    const SeriesPtr second = series_of({7});
    EXPECT_EQ(memo.get(MemoKey().add(second), [&] { return analysis(second); }), 7);
    EXPECT_TRUE(watched.expired());  // evicted with its entry, capacity 1
    EXPECT_EQ(analysis.runs, 2);
}

TEST(AnalysisMemoTest, AFailedAnalysisIsNotRemembered)
{
    AnalysisMemo<double> memo;
    const SeriesPtr s = series_of({1});
    int runs = 0;
    const auto failing = [&]() -> double {
        ++runs;
        throw std::runtime_error("short series");
    };
    EXPECT_THROW(memo.get(MemoKey().add(s), failing), std::runtime_error);
    EXPECT_THROW(memo.get(MemoKey().add(s), failing), std::runtime_error);
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace velmora
