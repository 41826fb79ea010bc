// A sweep's grid, the replay options of each pass, the settings document they
// give, and the ranked table: small hand-made grids and summaries.
#include <gtest/gtest.h>

#include "app/settings_overrides.h"
#include "app/sweep_grid.h"
#include "app/sweep_table.h"

namespace velmora {
namespace sweep_test {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(SweepGrid, PassesAreNestedLoopsInTheFilesOrder)
{
    const Grid grid = parse_grid(R"({"lot": [0.01, 0.1], "limits.max_open_trades": [5, 10, 15]})");
    ASSERT_EQ(pass_count(grid), 6u);
    EXPECT_EQ(pass_values(grid, 0), (std::vector<json>{0.01, 5}));
    EXPECT_EQ(pass_values(grid, 2), (std::vector<json>{0.01, 15}));
    EXPECT_EQ(pass_values(grid, 3), (std::vector<json>{0.1, 5}));
    EXPECT_EQ(pass_values(grid, 5), (std::vector<json>{0.1, 15}));
}

TEST(SweepGrid, EachNameBecomesItsReplayOption)
{
    const Grid grid = parse_grid(R"({"lot": [0.1], "risk_percent": [1.5], "trades_per_order": [3],
        "auto_manage": [true, false], "general.direction_filter": ["buy"]})");
    EXPECT_EQ(pass_arguments(grid, pass_values(grid, 0)),
              (std::vector<std::string>{"--lot", "0.1", "--risk-percent", "1.5", "--trades-per-order", "3",
                                        "--auto-manage", "--set", "general.direction_filter=\"buy\""}));
    // Off is the replay's default: no option at all.
    EXPECT_EQ(pass_arguments(grid, pass_values(grid, 1)),
              (std::vector<std::string>{"--lot", "0.1", "--risk-percent", "1.5", "--trades-per-order", "3", "--set",
                                        "general.direction_filter=\"buy\""}));
}

TEST(SettingsOverrides, DottedKeysBuildTheDocument)
{
    EXPECT_EQ(settings_from_overrides({"limits.max_open_trades=5", "limits.cooldown_per_symbol_seconds=0",
                                       "sl_per_symbol.EURUSD=1.5", "general.direction_filter=\"sell\"",
                                       "limits.max_open_trades=7"}),
              json::parse(R"({"limits": {"max_open_trades": 7, "cooldown_per_symbol_seconds": 0},
                              "sl_per_symbol": {"EURUSD": 1.5}, "general": {"direction_filter": "sell"}})"));
    struct Refused {
        const char* why;
        std::vector<std::string> pairs;
    };
    const Refused refused[] = {
        {"no value", {"limits.max_open_trades"}},
        {"a section alone", {"limits=5"}},
        {"an empty part", {"limits..max=5"}},
        {"a character outside the key's", {"limits.max open=5"}},
        {"not JSON", {"limits.max_open_trades=five"}},
        {"through a value", {"limits.max_open_trades=5", "limits.max_open_trades.x=1"}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_THROW(settings_from_overrides(r.pairs), std::invalid_argument);
    }
}

SweepRow row(std::size_t pass, std::vector<ordered_json> summaries)
{
    return {pass, {json(pass)}, std::move(summaries)};
}

TEST(SweepTable, RankedByOneFigureWithTheMissingLast)
{
    const Grid grid = parse_grid(R"({"trades_per_order": [1, 2, 3, 4]})");
    const auto summary = [](json profit) { return ordered_json{{"trades", 1}, {"total_profit", profit}}; };
    std::vector<SweepRow> rows = {row(1, {summary(nullptr)}), row(2, {summary(5.0)}), row(3, {summary(-2.0)}),
                                  row(4, {summary(5.0)})};
    const SweepTable best_first = make_sweep_table(grid, false, rows, "total_profit", false);
    EXPECT_EQ(sweep_csv(best_first),
              "rank,pass,trades_per_order,trades,total_profit\n"
              "1,2,2,1,5.0\n2,4,4,1,5.0\n3,3,3,1,-2.0\n4,1,1,1,\n");
    const SweepTable lowest_first = make_sweep_table(grid, false, rows, "total_profit", true);
    EXPECT_EQ(lowest_first.rows.front().pass, 3u);
    EXPECT_EQ(lowest_first.rows.back().pass, 1u);
    EXPECT_THROW(make_sweep_table(grid, false, rows, "net_profit", false), std::invalid_argument);
}

TEST(SweepTable, SplitShowsEachFigureInAndOutOfSampleAndQuotesTexts)
{
    const Grid grid = parse_grid(R"({"general.direction_filter": ["a,\"b\""]})");
    // A figure that only some summaries have still gets its columns; objects are not figures.
    const std::vector<SweepRow> rows = {{1,
                                         {"a,\"b\""},
                                         {ordered_json{{"trades", 3}, {"strategies", ordered_json::object()}},
                                          ordered_json{{"trades", 1}, {"final_equity", 990.5}}}}};
    EXPECT_EQ(sweep_csv(make_sweep_table(grid, true, rows, "trades", false)),
              "rank,pass,general.direction_filter,in.trades,out.trades,in.final_equity,out.final_equity\n"
              "1,1,\"a,\"\"b\"\"\",3,1,,990.5\n");
}

}  // namespace sweep_test
}  // namespace velmora
