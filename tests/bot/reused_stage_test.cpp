#include "bot/scan/reused_stage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/quiet_host.h"

namespace velmora {
namespace reused_stage_test {

using namespace std::chrono_literals;
using testing::QuietHost;

class ReusedStageTest : public testing::EngineTest {
protected:
    // Runs the stage for `key` (its result would be `value`); the texts of the
    // lines the feed got, without their time stamps.
    std::vector<std::string> scan(const MemoKey& key, int value, bool fail = false)
    {
        const std::size_t before = engine().recent_logs.lines().size();
        struct Memo : StageMemo<int> {};
        result = reuse_stage<Memo>(key, Emitter{symbol, host}, [&](const Emitter& emit) {
            ++runs;
            emit("🔍 found " + std::to_string(value));
            emit("⚠️ warned", "test_warning");  // rate-limited by symbol
            if (fail) throw std::runtime_error("the stage failed");
            return value;
        });
        const std::vector<std::string> lines = engine().recent_logs.lines();
        std::vector<std::string> texts;
        for (auto it = lines.begin() + static_cast<std::ptrdiff_t>(before); it != lines.end(); ++it)
            texts.push_back(it->substr(it->find(" | ") + 3));
        return texts;
    }

    const std::string symbol = "EURUSD";
    QuietHost host;
    int runs = 0;
    int result = 0;
};

TEST_F(ReusedStageTest, TheSameInputsEmitTheLinesAgainAndAChangedOneRunsTheStage)
{
    const SeriesPtr bars = std::make_shared<const CandleSeries>();
    const SeriesPtr same_bars_again = std::make_shared<const CandleSeries>(*bars);  // a new fetch, a new object
    const std::vector<std::string> first = scan(MemoKey().add(bars).add(1.1), 1);
    EXPECT_EQ(first, (std::vector<std::string>{"🔍 found 1", "⚠️ warned"}));

    struct Case {
        const char* what;
        MemoKey key;
        int runs;    // after the scan
        int result;  // the kept one while the inputs stand
    };
    const Case cases[] = {
        {"the same bars and tick", MemoKey().add(bars).add(1.1), 1, 1},
        {"a new tick", MemoKey().add(bars).add(1.2), 2, 2},
        {"new bars", MemoKey().add(same_bars_again).add(1.2), 3, 3},
        {"the new bars again", MemoKey().add(same_bars_again).add(1.2), 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock->advance(10s);  // past the rate limit, so that each line is due again
        const std::vector<std::string> lines = scan(c.key, c.runs);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(lines, (std::vector<std::string>{"🔍 found " + std::to_string(c.result), "⚠️ warned"}));
    }
}

TEST_F(ReusedStageTest, KeptLinesPassTheRateLimitAgainAndAFailedStageKeepsNothing)
{
    const MemoKey key = MemoKey().add("EURUSD");
    scan(key, 1);
    EXPECT_EQ(scan(key, 1), std::vector<std::string>{"🔍 found 1"});  // the warning waits out its ten seconds
    EXPECT_EQ(runs, 1);

    const MemoKey failing = MemoKey().add("GBPUSD");
    EXPECT_THROW(scan(failing, 2, true), std::runtime_error);
    EXPECT_THROW(scan(failing, 2, true), std::runtime_error);
    EXPECT_EQ(runs, 3);
}

}  // namespace reused_stage_test
}  // namespace velmora
