/*
 * Feeds price bars from CSV files into the simulated market and checks what it then answers. Each
 * test writes a file through the fixture, loads it with replay_csv and compares bars and quotes
 * with the rows. Larger timeframes must be sums of the file's bars, while smaller ones and quotes
 * are generated inside them and must never contradict them. Files that break a rule must be
 * refused with the line at fault, leaving the market as it was.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/market.h"
#include "tests/sim/market_test_support.h"

namespace velmora::sim {
namespace market_replay_test {

using namespace velmora::sim::market_testing;

// Keeps track of the files a test writes and deletes them afterwards, also when an ASSERT has
// ended the test early.
class ReplayTest : public ::testing::Test {
protected:
    // Returns the path for replay_csv. A name used twice in one test overwrites the earlier file.
    std::string write(const std::string& name, const std::string& content)
    {
        const auto path = std::filesystem::path(::testing::TempDir()) / (name + ".csv");
        // Binary mode keeps the line ends exactly as given. The stream is a temporary, so it is
        // closed and its content written out by the end of this statement, before anyone reads the
        // file.
        std::ofstream(path, std::ios::binary) << content;
        paths_.push_back(path);
        return path.string();
    }
    void TearDown() override
    {
        for (const auto& p : paths_) std::filesystem::remove(p);
    }

private:
    std::vector<std::filesystem::path> paths_;
};

// Monday 2024-03-04: five H1 bars, a two-hour gap, then three more.
constexpr std::int64_t kReplayStart = 1709510400;
// Each bar opens at the close of the one before, across the gap too: 04:00 closes at 1.08720 and
// 07:00 opens there. The 02:00 bar has a single price for open, high, low and close.
const char* const kReplayCsv =
    "time,open,high,low,close,tick_volume,spread,real_volume\n"
    "2024-03-04 00:00:00,1.08500,1.08620,1.08410,1.08600,1200,7,0\n"
    "2024-03-04 01:00:00,1.08600,1.08700,1.08550,1.08550,900,6,0\n"
    "2024-03-04 02:00:00,1.08550,1.08550,1.08550,1.08550,10,9,0\n"
    "2024-03-04 03:00:00,1.08550,1.08800,1.08500,1.08790,1500,8,0\n"
    "2024-03-04 04:00:00,1.08790,1.08900,1.08700,1.08720,1100,7,0\n"
    "2024-03-04 07:00:00,1.08720,1.08750,1.08600,1.08650,800,8,0\n"
    "2024-03-04 08:00:00,1.08650,1.08700,1.08300,1.08350,2000,10,0\n"
    "2024-03-04 09:00:00,1.08350,1.08400,1.08200,1.08380,1700,9,0\n";

TEST_F(ReplayTest, FileBarsAreTheTruthAndOtherTimeframesFollowThem)
{
    Market m(default_instruments(), 5);
    m.replay_csv("EURUSD", write("eurusd_h1", kReplayCsv));
    // The span is given by the opening times of the first and the last bar, so it ends at 09:00
    // although the last bar runs until 10:00.
    EXPECT_EQ(m.replay_span("EURUSD"), std::make_pair(kReplayStart, kReplayStart + 9 * 3600));
    EXPECT_FALSE(m.replay_span("GBPUSD").has_value());

    // Asked long after the file has ended, the market still counts back from its last bar and
    // returns no more than the file holds.
    const std::int64_t after = kReplayStart + 30 * 86400;
    const auto h1 = get_rates(m, "EURUSD", mt5::TIMEFRAME_H1, after, 0, 100);
    ASSERT_EQ(h1.size(), 8u);
    EXPECT_EQ(h1[0], (Rate{kReplayStart, 1.085, 1.0862, 1.0841, 1.086, 1200, 7, 0}));
    EXPECT_EQ(h1[5], (Rate{kReplayStart + 7 * 3600, 1.0872, 1.0875, 1.086, 1.0865, 800, 8, 0}));

    // H4 and D1 aggregate the file's bars, partial ones at the edges and around the gap.
    const auto h4 = get_rates(m, "EURUSD", mt5::TIMEFRAME_H4, after, 0, 100);
    ASSERT_EQ(h4.size(), 3u);
    EXPECT_EQ(h4[0], aggregate({h1.begin(), h1.begin() + 4}));
    // The middle H4 bar has only the 04:00 and 07:00 hours to add up, because 05:00 and 06:00 are
    // missing. The last one has 08:00 and 09:00.
    EXPECT_EQ(h4[1], (aggregate({h1.begin() + 4, h1.begin() + 6})));
    EXPECT_EQ(h4[2], (aggregate({h1.begin() + 6, h1.end()})));
    EXPECT_EQ(h4[1].time, kReplayStart + 4 * 3600);
    const auto w1 = get_rates(m, "EURUSD", mt5::TIMEFRAME_W1, after, 0, 100);
    ASSERT_EQ(w1.size(), 1u);
    Rate week = aggregate(h1);
    // The sum carries the time of its first hour, Monday 00:00, whereas a weekly bar is stamped
    // with the start of its week, a Sunday. The H4 bars need no such change since their first
    // hours lie on H4 boundaries.
    week.time = bar_open(mt5::TIMEFRAME_W1, kReplayStart);
    EXPECT_EQ(w1[0], week);

    // M15 bars are generated inside the hours: four to each, aggregating to it.
    const auto m15 = get_rates(m, "EURUSD", mt5::TIMEFRAME_M15, after, 0, 1000);
    // Eight hours of four quarters each; the two missing hours get none.
    ASSERT_EQ(m15.size(), 32u);
    for (std::size_t h = 0; h < h1.size(); ++h) {
        const std::vector<Rate> quarter(m15.begin() + 4 * h, m15.begin() + 4 * h + 4);
        EXPECT_EQ(quarter.front().time, h1[h].time);
        EXPECT_EQ(aggregate(quarter), h1[h]);
    }
}

// Checks quotes at the edges of the file, inside a bar and in the gap, where the rules differ: no
// quote outside the file, but an old one in the gap.
TEST_F(ReplayTest, QuotesExistOnlyInsideTheFilesSpan)
{
    Market m(default_instruments(), 5);
    m.replay_csv("EURUSD", write("eurusd_quotes", kReplayCsv));
    // Asked at the last second of the hour, when the bar is complete and its high and low are
    // final.
    const Rate first_hour = get_rates(m, "EURUSD", mt5::TIMEFRAME_H1, kReplayStart + 3599, 0, 1).at(0);
    // A step of 37 seconds shares no factor with 60, so the samples fall on different seconds of
    // the minute.
    for (std::int64_t t = kReplayStart; t < kReplayStart + 3600; t += 37) {
        const Quote q = m.quote("EURUSD", t).value();
        EXPECT_GE(q.bid, first_hour.low);
        EXPECT_LE(q.bid, first_hour.high);
        // The hour forming at that second must close at the quote of that same second.
        EXPECT_EQ(get_rates(m, "EURUSD", mt5::TIMEFRAME_H1, t, 0, 1).at(0).close, q.bid);
    }
    // The flat hour stays flat down to its quotes.
    EXPECT_EQ(m.quote("EURUSD", kReplayStart + 2 * 3600 + 1234)->bid, 1.0855);

    EXPECT_FALSE(m.quote("EURUSD", kReplayStart - 1).has_value());
    // 10:00 is the first second after the last bar, so the end is exclusive.
    EXPECT_FALSE(m.quote("EURUSD", kReplayStart + 10 * 3600).has_value());
    EXPECT_FALSE(m.minute_range("EURUSD", kReplayStart + 10 * 3600).has_value());
    EXPECT_TRUE(get_rates(m, "EURUSD", mt5::TIMEFRAME_M1, kReplayStart - 1, 0, 10).empty());

    // In the gap the last quote before it stays in force, with its own time.
    const Quote in_gap = m.quote("EURUSD", kReplayStart + 6 * 3600).value();
    // 05:00 begins the gap, so the last quote is from 04:59:59. Its bid is the close of the 04:00
    // bar, 1.0872.
    EXPECT_EQ(in_gap.time, kReplayStart + 5 * 3600 - 1);
    EXPECT_EQ(in_gap.bid, 1.0872);
    EXPECT_FALSE(m.minute_range("EURUSD", kReplayStart + 6 * 3600).has_value());

    // Other symbols keep their generated market.
    EXPECT_TRUE(m.quote("GBPUSD", kReplayStart - 1).has_value());
}

// A round trip: bars taken from a generated market and replayed under the same seed must give back
// that market down to its quotes. It fails if replay fills a bar by other rules than generation
// does.
TEST_F(ReplayTest, ReplayingAMarketsOwnBarsReproducesIt)
{
    // Two days of generated H1 bars, written out whole and read back with the same seed.
    const Market generated(default_instruments(), 21);
    const std::int64_t end = kReplayStart + 2 * 86400;
    const auto hours = get_rates(generated, "XAUUSD", mt5::TIMEFRAME_H1, end - 1, 0, 48);
    ASSERT_EQ(hours.size(), 48u);
    std::string csv = "time,open,high,low,close,tick_volume,spread,real_volume\n";
    for (const Rate& r : hours) {
        // Default formatting writes the shortest text that reads back as the same double, so no
        // price changes on its way through the file. Fixed decimals could round it.
        csv += fmt::format("{},{},{},{},{},{},{},{}\n", r.time, r.open, r.high, r.low, r.close, r.tick_volume, r.spread,
                           r.real_volume);
    }
    // The seed has to match, because the file fixes only the hours and the minutes and quotes
    // inside them are generated.
    Market replayed(default_instruments(), 21);
    replayed.replay_csv("XAUUSD", write("xauusd_own", csv));

    // Inside the span every timeframe up to D1 and every quote is as generated.
    for (Timeframe tf :
         {mt5::TIMEFRAME_M1, mt5::TIMEFRAME_M15, mt5::TIMEFRAME_H1, mt5::TIMEFRAME_H4, mt5::TIMEFRAME_D1}) {
        SCOPED_TRACE(mt5::timeframe_name(tf));
        // As many bars as fit into two days: 2880 for M1, 48 for H1, 2 for D1. W1 is left out
        // because its bar reaches beyond the file.
        const int count = static_cast<int>(2 * 86400 / mt5::timeframe_seconds(tf));
        EXPECT_EQ(get_rates(replayed, "XAUUSD", tf, end - 1, 0, count),
                  get_rates(generated, "XAUUSD", tf, end - 1, 0, count));
        // The forming bars too, before the span ends.
        EXPECT_EQ(get_rates(replayed, "XAUUSD", tf, end - 1000, 0, 2),
                  get_rates(generated, "XAUUSD", tf, end - 1000, 0, 2));
    }
    for (std::int64_t t = kReplayStart; t < end; t += 997) {
        EXPECT_EQ(replayed.quote("XAUUSD", t)->bid, generated.quote("XAUUSD", t)->bid);
        EXPECT_EQ(replayed.quote("XAUUSD", t)->ask, generated.quote("XAUUSD", t)->ask);
    }
}

// Columns are found by name, whatever their order or capitals, and an unknown one is ignored.
// Times may be epoch seconds instead of dates.
TEST_F(ReplayTest, ColumnsInAnyOrderAndEpochTimes)
{
    Market m(default_instruments(), 5);
    m.replay_csv("USDJPY", write("usdjpy_d1",
                                 "Close,extra,Time,Low,High,Open\n"
                                 "150.2,x,1709510400,149.5,150.9,150.0\n"
                                 "149.8,y,1709596800,149.1,150.4,150.2\n"
                                 "151.0,z,1709769600,149.7,151.2,149.8\n"));
    const auto d1 = get_rates(m, "USDJPY", mt5::TIMEFRAME_D1, kReplayStart + 10 * 86400, 0, 10);
    ASSERT_EQ(d1.size(), 3u);
    // Volumes missing from the file read as 0.
    EXPECT_EQ(d1[1], (Rate{1709596800, 150.2, 150.4, 149.1, 149.8, 0, 10, 0}));  // typical spread when absent
    // The file has Monday, Tuesday and Thursday, so three days of 24 hours; the missing Wednesday
    // adds none.
    EXPECT_EQ(get_rates(m, "USDJPY", mt5::TIMEFRAME_H1, kReplayStart + 10 * 86400, 0, 1000).size(), 72u);
}

// Each case breaks one rule and expects the message to begin with path and line, which is what a
// user needs to mend the file.
TEST_F(ReplayTest, BadFilesNameTheFileAndLine)
{
    struct Case {
        const char* why;
        std::string content;
        int line;
        std::string says;
    };
    const std::string header = "time,open,high,low,close\n";
    const std::string row1 = "2024-03-04 00:00:00,1.1,1.2,1.0,1.1\n";
    const std::string row2 = "2024-03-04 01:00:00,1.1,1.2,1.0,1.1\n";
    const Case cases[] = {
        {"missing column", "time,open,high,low\n" + row1 + row2, 1, "missing column 'close'"},
        {"empty file", "", 1, "header"},
        {"unparsable number", header + row1 + "2024-03-04 01:00:00,1.1,abc,1.0,1.1\n", 3, "high 'abc'"},
        {"high below low", header + "2024-03-04 00:00:00,1.1,1.0,1.2,1.1\n" + row2, 2, "below low"},
        {"close outside the bar", header + row1 + "2024-03-04 01:00:00,1.1,1.2,1.0,1.3\n", 3, "close"},
        {"time out of order", header + row2 + row1, 3, "does not come after"},
        {"unparsable time", header + row1 + "2024-03-04 25:00:00,1.1,1.2,1.0,1.1\n", 3, "time"},
        {"missing field", header + row1 + "2024-03-04 01:00:00,1.1,1.2,1.0\n", 3, "expected 5 fields"},
        {"gap that is no timeframe", header + row1 + "2024-03-04 02:00:00,1.1,1.2,1.0,1.1\n", 3, "no timeframe"},
        {"bar off its boundary", header + row1 + row2 + "2024-03-04 02:30:00,1.1,1.2,1.0,1.1\n", 4, "boundary"},
        {"one bar only", header + row1, 2, "two bars"},
        {"negative price", header + row1 + "2024-03-04 01:00:00,-1.1,1.2,-2,1.1\n", 3, "positive"},
    };
    // One market takes all the bad files in turn, so a refusal that left something behind would
    // disturb the cases after it.
    Market m(default_instruments(), 5);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = write("bad" + std::to_string(n++), c.content);
        try {
            m.replay_csv("EURUSD", path);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_THAT(message, ::testing::StartsWith(path + ":" + std::to_string(c.line) + ": "));
            EXPECT_THAT(message, ::testing::HasSubstr(c.says));
            // A single line, so the message stays whole in a log.
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
    // A rejected file leaves the generated market in place.
    EXPECT_FALSE(m.replay_span("EURUSD").has_value());
    // The suffix makes a path at which no file was written, which must throw as well.
    EXPECT_THROW(m.replay_csv("EURUSD", write("missing_dir", "") + ".absent"), std::runtime_error);
    // The file is valid here; the symbol is what the market does not know.
    EXPECT_THROW(m.replay_csv("NOSUCH", write("good", header + row1 + row2)), std::runtime_error);
}

}  // namespace market_replay_test
}  // namespace velmora::sim
