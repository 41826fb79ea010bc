#include "engine/settings_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <nlohmann/json.hpp>

#include "engine/desktop_presets.h"
#include "engine/risk_settings.h"
#include "engine/symbol_settings.h"

namespace velmora {
namespace settings_document_test {

using nlohmann::json;

TEST(SettingsDocument, DefaultsAndReaderDefaults)
{
    const json web = web_default_settings();
    EXPECT_EQ(web["entries"]["num_orders_max"], 1);
    EXPECT_EQ(web["limits"]["close_if_tp_pre_entry"], true);
    EXPECT_TRUE(web["per_symbol"].is_object() && web["per_symbol"].empty());
    EXPECT_FALSE(web.contains("orders_per_symbol"));
    EXPECT_FALSE(web["limits"].contains("min_symbol_price"));

    const json desktop = desktop_default_settings();
    EXPECT_TRUE(desktop["entries"]["num_orders_max"].is_null());
    EXPECT_EQ(desktop["limits"]["max_allocated_equity_percent"], 50);
    EXPECT_EQ(desktop["stops"]["basis"], "average_entry");
    for (const char* section : {"general", "entries", "stops", "limits"})
        EXPECT_EQ(desktop[section]["source"], "personal");
    for (const char* map : {"orders_per_symbol", "tp_per_symbol", "sl_per_symbol"}) EXPECT_TRUE(desktop[map].empty());
    EXPECT_FALSE(desktop.contains("per_symbol"));

    // Both defaults and an empty document read the same values.
    for (const json& doc : {web, desktop, json::object(), json()}) {
        const AdvancedLimits l = read_limits(doc);
        EXPECT_EQ(l.direction_filter, "both");
        EXPECT_EQ(l.first_entry_grace_percent, 0.0);
        EXPECT_EQ(l.trailing_percent, 0.0);
        EXPECT_EQ(l.stop_percent, 2.0);
        EXPECT_EQ(l.cooldown_per_symbol_seconds, 60);
        EXPECT_EQ(l.max_open_trades, 10);
        EXPECT_EQ(l.min_symbol_price, 0.0);
        EXPECT_EQ(l.min_symbol_volume, 0);
        EXPECT_EQ(l.max_allocated_equity_percent, 50.0);
    }
}

TEST(SettingsDocument, ReadsSetValuesAndIgnoresWrongTypes)
{
    const json doc = {{"general", {{"direction_filter", "short"}}},
                      {"stops", {{"percent", 1.25}}},
                      {"limits", {{"max_open_trades", "ten"}, {"cooldown_per_symbol_seconds", 90.0}}},
                      {"entries", "not a section"}};
    const AdvancedLimits l = read_limits(doc);
    EXPECT_EQ(l.direction_filter, "short");
    EXPECT_EQ(l.stop_percent, 1.25);
    EXPECT_EQ(l.max_open_trades, 10);
    EXPECT_EQ(l.cooldown_per_symbol_seconds, 90);
    EXPECT_EQ(l.trailing_percent, 0.0);
}

TEST(SymbolSettings, OrdersPerBurst)
{
    const json doc = {{"orders_per_symbol", {{"EURUSD", 3}, {"GBPUSD", 0}}},
                      {"per_symbol", {{"EURUSD", {{"orders_burst", 5}}}, {"XAUUSD", {{"orders_burst", 4}}}}}};
    EXPECT_EQ(effective_orders(doc, "EURUSD", 2).orders, 3);  // the desktop map wins over the preset record
    EXPECT_EQ(effective_orders(doc, "XAUUSD", 2).orders, 4);
    EXPECT_EQ(effective_orders(doc, "USDJPY", 2).orders, 2);
    const BurstSize zero = effective_orders(doc, "GBPUSD", 2);
    EXPECT_EQ(zero.orders, 1);  // at least one
    EXPECT_TRUE(zero.clamped());
    EXPECT_EQ(zero.source, "orders_per_symbol");
    EXPECT_EQ(effective_orders(json::object(), "USDJPY", 0).orders, 1);
    EXPECT_EQ(effective_orders(json::object(), "USDJPY", 51).orders, 50);
    EXPECT_FALSE(effective_orders(json{{"orders_per_symbol", {{"S", 2.5}}}}, "S", 1).clamped());  // cut to 2

    for (const double size : {1.0, 50.0}) EXPECT_TRUE(valid_burst_size(size)) << size;
    for (const double size : {0.0, 51.0, 2.5, -1.0, std::nan("")}) EXPECT_FALSE(valid_burst_size(size)) << size;
}

TEST(SymbolSettings, StopResolution)
{
    struct Case {
        const char* what;
        json doc;
        const char* mode;
        double value;
    };
    const Case cases[] = {
        {"desktop entry", {{"sl_per_symbol", {{"S", {{"mode", "pips"}, {"value", 20}}}}}}, "pips", 20},
        {"empty entry falls to the preset, mode lower-cased",
         {{"sl_per_symbol", {{"S", json::object()}}}, {"per_symbol", {{"S", {{"sl_mode", "ATR"}, {"sl_value", 1.5}}}}}},
         "atr",
         1.5},
        {"preset without mode is percent of stops.percent",
         {{"stops", {{"percent", 3.0}}}, {"per_symbol", {{"S", {{"orders_burst", 2}}}}}},
         "percent",
         3.0},
        {"unknown mode is the engine's own",
         {{"sl_per_symbol", {{"S", {{"mode", "weird"}, {"value", 7}}}}}},
         "auto",
         7},
        {"entry without value takes stops.percent", {{"sl_per_symbol", {{"S", {{"mode", "atr"}}}}}}, "atr", 2.0},
        {"nothing for the symbol", web_default_settings(), "auto", 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EffectiveStop stop = effective_stop(c.doc, "S");
        EXPECT_EQ(stop.mode, c.mode);
        EXPECT_EQ(stop.value, c.value);
    }
}

TEST(SymbolSettings, TakeProfitResolution)
{
    struct Case {
        const char* what;
        json doc;
        EffectiveTakeProfit want;
    };
    const json preset = {{"tp_mode", "R"}, {"tp_value", 2.5}, {"tp_diff_pct", 10.0}, {"tp_price_scale", "log"}};
    const Case cases[] = {
        {"preset mode R is r", {{"per_symbol", {{"S", preset}}}}, {"r", 2.5, 10.0, "log"}},
        {"preset mode points is percent",
         {{"per_symbol", {{"S", {{"tp_mode", "points"}}}}}},
         {"percent", 1.0, 0.0, "linear"}},
        {"preset without mode is percent",
         {{"per_symbol", {{"S", {{"tp_value", 0.5}}}}}},
         {"percent", 0.5, 0.0, "linear"}},
        {"desktop entry, spread from the preset",
         {{"tp_per_symbol", {{"S", {{"mode", "pips"}, {"value", 30}}}}}, {"per_symbol", {{"S", preset}}}},
         {"pips", 30, 10.0, "log"}},
        {"desktop entry with its own spread",
         {{"tp_per_symbol",
           {{"S", {{"mode", "percent"}, {"value", 1}, {"price_diff_percent", 1}, {"price_scale", "linear"}}}}},
          {"per_symbol", {{"S", preset}}}},
         {"percent", 1, 1, "linear"}},
        {"unknown desktop mode acts as r", {{"tp_per_symbol", {{"S", {{"mode", "x"}}}}}}, {"r", 1.0, 0.0, "linear"}},
        {"nothing for the symbol", desktop_default_settings(), {"r", 1.0, 0.0, "linear"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EffectiveTakeProfit tp = effective_take_profit(c.doc, "S");
        EXPECT_EQ(tp.mode, c.want.mode);
        EXPECT_EQ(tp.value, c.want.value);
        EXPECT_EQ(tp.price_diff_percent, c.want.price_diff_percent);
        EXPECT_EQ(tp.price_scale, c.want.price_scale);
    }
    // The protective stop reads the desktop map alone.
    const json only_preset = {{"per_symbol", {{"S", preset}}}};
    EXPECT_EQ(take_profit_from_tp_map(only_preset, "S").mode, "r");
    EXPECT_EQ(take_profit_from_tp_map(only_preset, "S").value, 1.0);
}

TEST(SymbolSettings, TakeProfitSpreadAcrossABurst)
{
    EXPECT_DOUBLE_EQ(take_profit_multiplier(0, 3, 10, "linear"), 1.0);
    EXPECT_DOUBLE_EQ(take_profit_multiplier(1, 3, 10, "linear"), 1.05);
    EXPECT_DOUBLE_EQ(take_profit_multiplier(2, 3, 10, "linear"), 1.10);
    EXPECT_DOUBLE_EQ(take_profit_multiplier(0, 3, 10, "log"), 1.0);
    EXPECT_NEAR(take_profit_multiplier(1, 3, 10, "log"), 1.0630930, 1e-7);  // 1 + 0.1 × ln 2 / ln 3
    EXPECT_DOUBLE_EQ(take_profit_multiplier(2, 3, 10, "log"), 1.10);
    EXPECT_EQ(take_profit_multiplier(0, 1, 10, "linear"), 1.0);
    EXPECT_EQ(take_profit_multiplier(2, 3, 0, "log"), 1.0);
}

TEST(DesktopPresets, FillTheirGroupOnly)
{
    const std::vector<std::string> symbols = {"BTCUSD", "ETHBTC", "XAUUSD", "xauusd.m", "EURUSD", "US30"};
    struct Case {
        const char* preset;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"Crypto (BTC*)", {"BTCUSD", "ETHBTC"}},    {"Crypto High Volatility", {"BTCUSD", "ETHBTC"}},
        {"Metal (XAU*)", {"XAUUSD", "xauusd.m"}},   {"FX Generic", {"ETHBTC", "EURUSD", "US30"}},
        {"Scalp FX", {"ETHBTC", "EURUSD", "US30"}},
    };
    for (const Case& c : cases) {
        const auto preset = std::find_if(DESKTOP_PRESETS.begin(), DESKTOP_PRESETS.end(),
                                         [&](const DesktopPreset& p) { return p.name == c.preset; });
        ASSERT_NE(preset, DESKTOP_PRESETS.end()) << c.preset;
        json doc = desktop_default_settings();
        EXPECT_EQ(apply_desktop_preset(doc, *preset, symbols), c.written) << c.preset;
        EXPECT_EQ(doc["orders_per_symbol"].size(), c.written.size());
    }

    json doc = desktop_default_settings();
    apply_desktop_preset(doc, DESKTOP_PRESETS[2], {"XAUUSD"});
    EXPECT_EQ(doc["orders_per_symbol"]["XAUUSD"], 2);
    EXPECT_EQ(doc["sl_per_symbol"]["XAUUSD"], json({{"mode", "atr"}, {"value", 1.5}}));
    EXPECT_EQ(doc["tp_per_symbol"]["XAUUSD"],
              json({{"mode", "percent"}, {"value", 1.0}, {"price_diff_percent", 0.5}, {"price_scale", "linear"}}));
    apply_desktop_preset(doc, DESKTOP_PRESETS[3], {"EURUSD"});
    EXPECT_EQ(effective_take_profit(doc, "EURUSD").mode, "r");
    EXPECT_EQ(effective_take_profit(doc, "EURUSD").value, 1.5);
    EXPECT_EQ(effective_stop(doc, "EURUSD").mode, "pips");
    EXPECT_EQ(effective_stop(doc, "EURUSD").value, 50.0);
}

TEST(SettingsDocument, ReadersSeeEachChangeWhole)
{
    SettingsDocument doc(web_default_settings());
    doc.update([](json& d) { d["limits"]["max_open_trades"] = d["limits"]["cooldown_per_symbol_seconds"] = -1; });
    std::thread writer([&doc] {
        for (int i = 0; i < 500; ++i)
            doc.update([i](json& d) {
                d["limits"]["max_open_trades"] = i;
                d["limits"]["cooldown_per_symbol_seconds"] = i;
            });
    });
    int torn = 0;
    for (int i = 0; i < 500; ++i) {
        const AdvancedLimits l = read_limits(doc);
        torn += l.max_open_trades != l.cooldown_per_symbol_seconds;
        torn += !doc.section("limits").is_object();
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(read_limits(doc).max_open_trades, 499);
    EXPECT_TRUE(doc.section("missing").is_null());
}

TEST(SettingsDocument, RiskLotModeIsReadOnlyWithARiskPercent)
{
    struct Case {
        json stops;
        std::optional<double> risk_percent;
        double stop_atr;
        mt5::Timeframe timeframe;
        const char* problem;
    };
    const Case cases[] = {
        {json::object(), std::nullopt, 1.5, mt5::TIMEFRAME_M15, ""},
        {{{"risk_percent", nullptr}, {"stop_atr", -1}}, std::nullopt, 1.5, mt5::TIMEFRAME_M15, ""},  // fixed lot: the rest unread
        {{{"risk_percent", 1}}, 1.0, 1.5, mt5::TIMEFRAME_M15, ""},
        {{{"risk_percent", 10}, {"stop_atr", 2.5}, {"stop_atr_timeframe", "H1"}}, 10.0, 2.5, mt5::TIMEFRAME_H1, ""},
        {{{"risk_percent", 0}}, std::nullopt, 1.5, mt5::TIMEFRAME_M15,
         "stops.risk_percent must be above 0 and at most 10 (got 0)"},
        {{{"risk_percent", 10.5}}, std::nullopt, 1.5, mt5::TIMEFRAME_M15,
         "stops.risk_percent must be above 0 and at most 10 (got 10.5)"},
        {{{"risk_percent", 1}, {"stop_atr", 25}}, std::nullopt, 1.5, mt5::TIMEFRAME_M15,
         "stops.stop_atr must be above 0 and at most 20 (got 25)"},
        {{{"risk_percent", 1}, {"stop_atr_timeframe", 15}}, std::nullopt, 1.5, mt5::TIMEFRAME_M15,
         "stops.stop_atr_timeframe must be a timeframe name, not 15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stops.dump());
        const RiskSizing s = read_risk_sizing({{"stops", c.stops}});
        EXPECT_EQ(s.risk_percent, c.risk_percent);
        EXPECT_EQ(s.stop_atr, c.stop_atr);
        EXPECT_EQ(s.stop_atr_timeframe, c.timeframe);
        EXPECT_EQ(s.problem, c.problem);
    }
    // Both default documents keep the fixed lot.
    for (const json& doc : {web_default_settings(), desktop_default_settings(), json()})
        EXPECT_FALSE(read_risk_sizing(doc).risk_percent);

    json doc = web_default_settings();
    set_risk_sizing(doc, 1.0, std::nullopt, std::string("H4"));
    EXPECT_EQ(doc["stops"], json({{"percent", 2.0}, {"risk_percent", 1.0}, {"stop_atr_timeframe", "H4"}}));
}

}  // namespace settings_document_test
}  // namespace velmora
