#include "signals/analysis_memo.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "execution/clock.h"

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

TEST(AnalysisMemoTest, KeepsTheMostRecentlyUsedAnswersUpToItsCapacity)
{
    AnalysisMemo<double> memo(2);
    CountingAnalysis analysis;
    const SeriesPtr a = series_of({1}), b = series_of({2}), c = series_of({3});
    const auto ask = [&](const SeriesPtr& s, std::size_t capacity = 0) {
        return memo.get(MemoKey().add(s), [&] { return analysis(s); }, capacity);
    };
    ask(a);
    ask(b);
    ask(a);  // a is the most recent now
    ask(c);  // b goes
    EXPECT_EQ(analysis.runs, 3);
    ask(a);
    ask(c);
    EXPECT_EQ(analysis.runs, 3);
    EXPECT_EQ(ask(b, 16), 2);  // asked again, and room for more from now on
    EXPECT_EQ(analysis.runs, 4);
    ask(a);
    ask(c);
    ask(b);
    EXPECT_EQ(analysis.runs, 4);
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

// The memos belong to the engine: a fresh one, as each test and each run
// makes, remembers nothing of the engine before it.
TEST(AnalysisMemoTest, EachEngineHasItsOwnMemos)
{
    struct Remembered : AnalysisMemo<double> {};
    CountingAnalysis analysis;
    const SeriesPtr s = series_of({4});
    const auto ask = [&] { return remember<Remembered>(MemoKey().add(s), [&] { return analysis(s); }); };
    const auto folder = std::filesystem::temp_directory_path() / ("velmora-memos-" + std::to_string(::getpid()));
    for (int run = 1; run <= 2; ++run) {
        Engine state(std::make_shared<ManualClock>(from_epoch_seconds(0)), folder);
        ScopedEngine scope(state);
        EXPECT_EQ(ask(), 4);
        EXPECT_EQ(ask(), 4);
        EXPECT_EQ(analysis.runs, run);
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(ask(), 4);  // without an engine, computed each time
    EXPECT_EQ(analysis.runs, 3);
}

}  // namespace
}  // namespace velmora
