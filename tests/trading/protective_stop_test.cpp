#include "trading/protective_stop.h"
#include "trading/far_stop_warning.h"
#include "trading/missing_stops.h"
#include "engine/instrument_utils.h"
#include "trading/closing_deal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/tunables.h"
#include "engine/mt5.h"
#include "sim/instruments.h"
#include "sim/sim_terminal.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/forwarding_terminal.h"
#include "tests/engine/quiet_host.h"
#include "engine/settings_document.h"

namespace velmora {
namespace protective_stop_test {

using namespace std::chrono_literals;
using nlohmann::json;

// The simulated terminal with a few scripted answers: flat M15 bars of a
// chosen range for some symbols (so their ATR is that range), hidden or
// failing position reads, and stop/target requests that are recorded with
// the quote they met and can be refused a given number of times.
class ScriptedTerminal final : public testing::ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;

    enum class PositionReads { Real, Empty, NoAnswer, Throw };
    struct Modification {
        mt5::TradeRequest request;
        mt5::Tick tick;
    };

    std::map<std::string, double> m15_range;
    PositionReads position_reads = PositionReads::Real;
    int symbol_position_reads = 0;
    int refuse_modifications = 0;
    std::vector<Modification> modifications;

    std::optional<std::vector<mt5::Rate>> copy_rates_from_pos(const std::string& symbol, mt5::Timeframe tf,
                                                              int start_pos, int count) override
    {
        const auto range = m15_range.find(symbol);
        if (tf != mt5::TIMEFRAME_M15 || range == m15_range.end())
            return inner_->copy_rates_from_pos(symbol, tf, start_pos, count);
        std::vector<mt5::Rate> bars(count);
        for (int i = 0; i < count; ++i) {
            bars[i].time = i * 900;
            bars[i].open = bars[i].close = 100;
            bars[i].high = 100 + range->second / 2;
            bars[i].low = 100 - range->second / 2;
        }
        return bars;
    }

    std::optional<std::vector<mt5::TradePosition>> positions_get(const std::string& symbol) override
    {
        ++symbol_position_reads;
        switch (position_reads) {
            case PositionReads::Real:
                return inner_->positions_get(symbol);
            case PositionReads::Empty:
                return std::vector<mt5::TradePosition>{};
            case PositionReads::NoAnswer:
                return std::nullopt;
            case PositionReads::Throw:
                throw std::runtime_error("pipe broken");
        }
        return std::nullopt;
    }

    std::optional<mt5::OrderResult> order_send(const mt5::TradeRequest& r) override
    {
        if (r.action != mt5::TRADE_ACTION_SLTP) return inner_->order_send(r);
        modifications.push_back({r, inner_->symbol_info_tick(r.symbol.value_or("")).value_or(mt5::Tick{})});
        if (refuse_modifications == 0) return inner_->order_send(r);
        --refuse_modifications;
        mt5::OrderResult refused;
        refused.retcode = mt5::TRADE_RETCODE_INVALID_STOPS;
        refused.comment = "Invalid stops";
        return refused;
    }
};

// EURUSD's broker minimum is raised to 50 points (5 pips) so that small stops
// visibly widen to it.
std::vector<sim::InstrumentSpec> instruments_with_wide_eurusd_stops()
{
    auto specs = sim::default_instruments();
    for (auto& spec : specs)
        if (spec.name == "EURUSD") spec.stops_level = 50;
    return specs;
}

class ProtectiveStopTest : public testing::EngineTest {
protected:
    ProtectiveStopTest()
    {
        mt5::attach_terminal(scripted);
        EXPECT_TRUE(mt5::initialize());
        host->advanced_settings = std::make_shared<SettingsDocument>();
        state->app.set(host);
    }

    mt5::TradePosition open(const std::string& symbol, mt5::OrderType type, double volume)
    {
        mt5::TradeRequest r;
        r.action = mt5::TRADE_ACTION_DEAL;
        r.symbol = symbol;
        r.volume = volume;
        r.type = type;
        r.magic = MAGIC_NUMBER;
        const auto result = mt5::order_send(r);
        EXPECT_TRUE(result && result->retcode == mt5::TRADE_RETCODE_DONE) << symbol;
        return result ? position(result->order) : mt5::TradePosition{};
    }

    void close(const mt5::TradePosition& p)
    {
        const auto result =
            mt5::order_send(closing_deal_request(p, p.volume, std::nullopt, get_filling_type(p.symbol), "Closed by test"));
        EXPECT_TRUE(result && result->retcode == mt5::TRADE_RETCODE_DONE);
    }

    static mt5::TradePosition position(mt5::Ticket ticket)
    {
        const auto found = mt5::positions_get(ticket);
        return found && !found->empty() ? found->front() : mt5::TradePosition{};
    }

    bool posted(const std::string& text) const
    {
        const auto lines = state->recent_logs.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    std::shared_ptr<sim::Market> wide_stops_market =
        std::make_shared<sim::Market>(instruments_with_wide_eurusd_stops(), 11);
    std::shared_ptr<ScriptedTerminal> scripted = std::make_shared<ScriptedTerminal>(
        std::make_shared<sim::SimTerminal>(clock, wide_stops_market, testing::engine_test_accounts()));
    std::shared_ptr<testing::QuietHost> host = std::make_shared<testing::QuietHost>();
};

// Distances worked by hand from: equity 10,000 (less the spread of the open
// position, hence the small relative tolerance); EURUSD pip 0.0001, contract
// 100,000, a 0.00001 tick worth 1 USD per lot, broker minimum 0.0005; XAUUSD
// pip 0.01, contract 100, a 0.01 tick worth 1 USD per lot, minimum 0.20.
// The values are read from the request sent. A stop that the broker's minimum
// governs is measured from the current exit price (the bid of a buy), which
// the broker checks it against: at the minimum from the open price it would
// lie inside it by the spread and be refused.
struct SizingCase {
    const char* why;
    const char* symbol;
    mt5::OrderType side;
    double volume;
    const char* settings;
    double m15_atr;
    double stop_distance;
    double target_distance;
    bool stop_is_a_floor;  // the stop must not come closer than stop_distance
    const char* line;      // part of an event line the call posts, or ""
    bool from_market;      // stop_distance counts from the exit price, not the open price
};

const SizingCase kSizingCases[] = {
    {"pips without a value: the stop percent as pips, widened to the broker minimum", "EURUSD", mt5::ORDER_TYPE_BUY,
     0.10, R"({"sl_per_symbol": {"EURUSD": {"mode": "pips"}}, "stops": {"percent": 2.0}})", 0.0003, 0.0005, 0.0005,
     true, "", true},
    {"atr multiple; the mode is read in any case", "EURUSD", mt5::ORDER_TYPE_BUY, 0.10,
     R"({"sl_per_symbol": {"EURUSD": {"mode": "ATR", "value": 3}}})", 0.0003, 0.0009, 0.0009, false, "", false},
    {"percent of equity: 100 USD at 0.1 lot", "EURUSD", mt5::ORDER_TYPE_BUY, 0.10,
     R"({"sl_per_symbol": {"EURUSD": {"mode": "percent", "value": 1.0}},
         "tp_per_symbol": {"EURUSD": {"mode": "pips", "value": 150}}})",
     0.0003, 0.01, 0.015, false, "EURUSD: Async SL Percent 1% (Equity ", false},
    {"target in percent of equity: 50 USD at 0.1 lot", "EURUSD", mt5::ORDER_TYPE_BUY, 0.10,
     R"({"sl_per_symbol": {"EURUSD": {"mode": "pips", "value": 20}},
         "tp_per_symbol": {"EURUSD": {"mode": "percent", "value": 0.5}}})",
     0.0003, 0.002, 0.005, false, "EURUSD: Async TP Percent 0.5% (Equity ", false},
    {"no settings: 2 % cash risk over the contract", "EURUSD", mt5::ORDER_TYPE_BUY, 0.10, "{}", 0.0003, 0.02, 0.02,
     false, "", false},
    {"sell: the stop above, the target below", "EURUSD", mt5::ORDER_TYPE_SELL, 0.10, "{}", 0.0003, 0.02, 0.02, false,
     "", false},
    {"web preset record when the desktop map has no entry", "EURUSD", mt5::ORDER_TYPE_BUY, 0.10,
     R"({"per_symbol": {"EURUSD": {"sl_mode": "PIPS", "sl_value": 30}}})", 0.0003, 0.003, 0.003, false, "", false},
    {"a zero stop setting: the larger of 10 pips and 1.5 ATR", "EURUSD", mt5::ORDER_TYPE_BUY, 0.10,
     R"({"sl_per_symbol": {"EURUSD": {"mode": "pips", "value": 0}}})", 0.0008, 0.0012, 0.0012, false, "", false},
    {"target r 2: twice the risk before the broker floor", "EURUSD", mt5::ORDER_TYPE_BUY, 0.10,
     R"({"sl_per_symbol": {"EURUSD": {"mode": "pips", "value": 4}},
         "tp_per_symbol": {"EURUSD": {"mode": "r", "value": 2}}})",
     0.0003, 0.0005, 0.0008, true, "", true},
    {"target mode is compared as stored: 'PIPS' counts as R multiples", "EURUSD", mt5::ORDER_TYPE_BUY, 0.10,
     R"({"sl_per_symbol": {"EURUSD": {"mode": "pips", "value": 10}},
         "tp_per_symbol": {"EURUSD": {"mode": "PIPS", "value": 3}}})",
     0.0003, 0.001, 0.003, false, "", false},
    {"target floor: one ATR when the target setting is smaller", "EURUSD", mt5::ORDER_TYPE_BUY, 0.10,
     R"({"sl_per_symbol": {"EURUSD": {"mode": "pips", "value": 10}},
         "tp_per_symbol": {"EURUSD": {"mode": "pips", "value": 1}}})",
     0.0008, 0.001, 0.0008, false, "", false},
    {"XAUUSD pips: floored to 1.5 ATR", "XAUUSD", mt5::ORDER_TYPE_BUY, 0.01,
     R"({"sl_per_symbol": {"XAUUSD": {"mode": "pips", "value": 10}}})", 2.0, 3.0, 2.0, true, "", false},
    {"XAUUSD atr: floored to 1.5 ATR", "XAUUSD", mt5::ORDER_TYPE_BUY, 0.01,
     R"({"sl_per_symbol": {"XAUUSD": {"mode": "atr", "value": 0.5}}})", 2.0, 3.0, 2.0, true, "", false},
    {"XAUUSD percent: floored to 1.5 ATR", "XAUUSD", mt5::ORDER_TYPE_SELL, 0.01,
     R"({"sl_per_symbol": {"XAUUSD": {"mode": "percent", "value": 0.01}}})", 2.0, 3.0, 2.0, true,
     "XAUUSD: Async SL Percent 0.01% (Equity ", false},
    {"XAUUSD cash risk: floored to 1.5 ATR", "XAUUSD", mt5::ORDER_TYPE_BUY, 0.01, R"({"stops": {"percent": 0.01}})",
     2.0, 3.0, 2.0, true, "", false},
    {"XAUUSD: the target is measured from the risk before the ATR floor", "XAUUSD", mt5::ORDER_TYPE_BUY, 0.01,
     R"({"sl_per_symbol": {"XAUUSD": {"mode": "pips", "value": 120}},
         "tp_per_symbol": {"XAUUSD": {"mode": "r", "value": 2}}})",
     1.0, 1.5, 2.4, true, "", false},
};

TEST_F(ProtectiveStopTest, SizesStopAndTargetFromTheSettings)
{
    for (const auto& c : kSizingCases) {
        SCOPED_TRACE(c.why);
        clock->advance(300s);  // a fresh bar window, so each case's ATR is fetched anew
        host->advanced_settings = std::make_shared<SettingsDocument>(json::parse(c.settings));
        scripted->m15_range = {{c.symbol, c.m15_atr}};
        scripted->modifications.clear();
        const auto p = open(c.symbol, c.side, c.volume);

        apply_equity_protective_sl(c.symbol, side_of(c.side), c.volume);

        ASSERT_FALSE(scripted->modifications.empty());
        const mt5::TradeRequest& sent = scripted->modifications.front().request;
        const mt5::Tick& market = scripted->modifications.front().tick;
        EXPECT_EQ(sent.position, p.ticket);
        const double sign = c.side == mt5::ORDER_TYPE_BUY ? 1 : -1;
        const double tick = std::string(c.symbol) == "XAUUSD" ? 0.01 : 0.00001;
        const double stop_from = !c.from_market ? p.price_open : sign > 0 ? market.bid : market.ask;
        const double stop_distance = sign * (stop_from - sent.sl.value_or(0));
        const double target_distance = sign * (sent.tp.value_or(0) - p.price_open);
        EXPECT_NEAR(stop_distance, c.stop_distance, c.stop_distance * 1e-3 + 2 * tick);
        EXPECT_NEAR(target_distance, c.target_distance, c.target_distance * 1e-3 + 2 * tick);
        if (c.stop_is_a_floor) {
            EXPECT_GE(stop_distance, c.stop_distance - 1e-9);
        }
        if (c.from_market) {
            EXPECT_NEAR(position(p.ticket).sl, *sent.sl, 1e-9);  // the broker took it
        }
        if (*c.line) {
            EXPECT_TRUE(posted(c.line)) << c.line;
        }
        close(p);
    }
}

TEST_F(ProtectiveStopTest, TakesTheNewestPositionOfTheCalledSideElseAnyNewest)
{
    // Only a sell shows up: a buy call protects it on the sell's side.
    const auto lone_sell = open("EURUSD", mt5::ORDER_TYPE_SELL, 0.10);
    clock->advance(1s);
    apply_equity_protective_sl("EURUSD", Side::Buy, 0.10);
    const auto sell = position(lone_sell.ticket);
    EXPECT_NEAR(sell.sl - sell.price_open, 0.02, 5e-5);
    EXPECT_NEAR(sell.price_open - sell.tp, 0.02, 5e-5);

    // An older buy is preferred to a newer sell.
    const auto buy = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
    clock->advance(1s);
    const auto newer_sell = open("EURUSD", mt5::ORDER_TYPE_SELL, 0.10);
    clock->advance(1s);
    apply_equity_protective_sl("EURUSD", Side::Buy, 0.10);
    EXPECT_GT(position(buy.ticket).sl, 0);
    EXPECT_EQ(position(newer_sell.ticket).sl, 0);
    EXPECT_EQ(position(newer_sell.ticket).tp, 0);
}

TEST_F(ProtectiveStopTest, RetriesARefusedModificationFromThePositionsOwnSide)
{
    struct Case {
        const char* why;
        int refusals;
        bool protected_at_end;
    };
    const Case cases[] = {
        {"second request succeeds", 1, true},
        {"both refused", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        clock->advance(60s);
        const auto opened = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
        scripted->modifications.clear();
        scripted->refuse_modifications = c.refusals;

        apply_equity_protective_sl("EURUSD", Side::Buy, 0.10);

        ASSERT_EQ(scripted->modifications.size(), 2u);
        const auto& first = scripted->modifications[0];
        const auto& second = scripted->modifications[1];
        EXPECT_EQ(first.request.type, mt5::ORDER_TYPE_SELL);
        EXPECT_EQ(first.request.price, first.tick.bid);
        EXPECT_EQ(second.request.type, mt5::ORDER_TYPE_BUY);
        EXPECT_EQ(second.request.price, second.tick.ask);
        EXPECT_EQ(second.request.sl, first.request.sl);
        EXPECT_EQ(second.request.tp, first.request.tp);

        const auto p = position(opened.ticket);
        if (c.protected_at_end) {
            EXPECT_DOUBLE_EQ(p.sl, *second.request.sl);  // the terminal keeps it rounded to its digits
            EXPECT_TRUE(posted(fmt::format("{} EURUSD: Protective SL set and TP attached at {:.5f} for ticket {}",
                                           ICON_INFO, *second.request.tp, p.ticket)));
        } else {
            EXPECT_EQ(p.sl, 0);
            EXPECT_EQ(p.tp, 0);
            EXPECT_TRUE(posted(fmt::format("{} EURUSD: SL/TP modify failed for ticket {}", ICON_WARNING, p.ticket)));
        }
        close(p);
    }
}

TEST_F(ProtectiveStopTest, EndsQuietlyWhenNoPositionShowsUp)
{
    struct Case {
        const char* why;
        ScriptedTerminal::PositionReads reads;
        int expected_reads;
    };
    const Case cases[] = {
        {"ten empty answers", ScriptedTerminal::PositionReads::Empty, 10},
        {"ten missing answers", ScriptedTerminal::PositionReads::NoAnswer, 10},
        {"the terminal throws", ScriptedTerminal::PositionReads::Throw, 1},
    };
    open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        scripted->position_reads = c.reads;
        scripted->symbol_position_reads = 0;

        EXPECT_NO_THROW(apply_equity_protective_sl("EURUSD", Side::Buy, 0.10));

        EXPECT_EQ(scripted->symbol_position_reads, c.expected_reads);
        EXPECT_TRUE(scripted->modifications.empty());
        EXPECT_TRUE(state->recent_logs.lines().empty());
    }
}

TEST_F(ProtectiveStopTest, BackgroundTaskWithoutHostProtectsThePositionSilently)
{
    state->app.set(nullptr);
    const auto opened = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);

    _apply_equity_protective_sl_async(std::string("EURUSD"), Side::Buy, 0.10);
    state->tasks.wait_until_idle();

    const auto p = position(opened.ticket);
    EXPECT_NEAR(p.price_open - p.sl, 0.02, 5e-5);
    EXPECT_NEAR(p.tp - p.price_open, 0.02, 5e-5);
    EXPECT_FALSE(posted("Protective SL"));
}

TEST_F(ProtectiveStopTest, APositionWhoseStopThePriceHasPassedIsClosedAtTheMarket)
{
    const auto opened = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
    // As if it had opened 500 pips higher: its 2 % stop (200 pips under the
    // open price) lies above today's bid.
    mt5::TradePosition seen = opened;
    seen.price_open += 0.05;

    const ProtectionResult result = protect_position(seen);

    EXPECT_EQ(result.outcome, ProtectionOutcome::ClosedAtMarket);
    EXPECT_TRUE(scripted->modifications.empty());
    EXPECT_EQ(position(opened.ticket).ticket, 0);  // gone
    EXPECT_EQ(result.line.rfind(fmt::format("{} EURUSD: Price already past the stop-loss ", ICON_WARNING), 0), 0u);
    EXPECT_NE(result.line.find(fmt::format(" of ticket {}; closed at the market", opened.ticket)), std::string::npos);
}

TEST_F(ProtectiveStopTest, EveryCycleRetriesOurPositionsWithoutAStopAndToldOnceAMinute)
{
    const auto ours = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.10);
    mt5::TradeRequest foreign;
    foreign.action = mt5::TRADE_ACTION_DEAL;
    foreign.symbol = "EURUSD";
    foreign.volume = 0.10;
    foreign.type = mt5::ORDER_TYPE_SELL;
    foreign.magic = 777;  // opened by hand or by another program: not ours to touch
    const auto other = mt5::order_send(foreign);
    ASSERT_TRUE(other && other->retcode == mt5::TRADE_RETCODE_DONE);
    const std::string failed = fmt::format("{} EURUSD: SL/TP modify failed for ticket {}", ICON_WARNING, ours.ticket);
    const auto failures_told = [&] {
        const auto lines = state->recent_logs.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(failed) != std::string::npos; });
    };

    MissingStopGuard guard;
    scripted->refuse_modifications = 2;  // both requests of the first cycle
    guard.pass();
    EXPECT_EQ(position(ours.ticket).sl, 0);
    EXPECT_EQ(failures_told(), 1);

    clock->advance(30s);
    scripted->refuse_modifications = 2;
    guard.pass();  // refused again within the minute: not told again
    EXPECT_EQ(failures_told(), 1);
    clock->advance(30s);
    scripted->refuse_modifications = 2;
    guard.pass();
    EXPECT_EQ(failures_told(), 2);

    scripted->modifications.clear();
    guard.pass();  // the broker takes it now
    const auto protected_position = position(ours.ticket);
    EXPECT_GT(protected_position.sl, 0);
    EXPECT_GT(protected_position.tp, 0);
    EXPECT_TRUE(posted(fmt::format("{} EURUSD: Protective SL set and TP attached at {:.5f} for ticket {}", ICON_INFO,
                                   protected_position.tp, ours.ticket)));
    EXPECT_EQ(position(other->order).sl, 0);
    for (const auto& m : scripted->modifications) EXPECT_EQ(m.request.position, ours.ticket);

    scripted->modifications.clear();
    guard.pass();  // nothing left to do
    EXPECT_TRUE(scripted->modifications.empty());
}

TEST(FarStopLine, TellsAStopBeyondFiveD1AtrsWithWhatToChange)
{
    struct Case {
        const char* symbol;
        double distance, d1_atr, pip, percent, volume;
        const char* line;  // "" for none
    };
    const Case cases[] = {
        {"GBPUSD", 0.2, 0.008, 0.0001, 2.0, 0.01,
         "⚠️ GBPUSD: stop 2,000 pips away (2 % of equity at 0.01 lot): raise the lot or set a per-symbol stop"},
        {"BTCUSD", 20000, 1500, 1, 1.995, 0.01,
         "⚠️ BTCUSD: stop 20,000 pips away (2 % of equity at 0.01 lot): raise the lot or set a per-symbol stop"},
        {"XAUUSD", 1234567 * 0.01, 0.5, 0.01, 0.25, 0.1,
         "⚠️ XAUUSD: stop 1,234,567 pips away (0.25 % of equity at 0.1 lot): raise the lot or set a per-symbol stop"},
        {"EURUSD", 0.04, 0.008, 0.0001, 2.0, 0.01, ""},  // five ATRs exactly: not further
        {"EURUSD", 0.2, 0.0, 0.0001, 2.0, 0.01, ""},     // no ATR, no judgement
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(far_stop_line(c.symbol, c.distance, c.d1_atr, c.pip, c.percent, c.volume).value_or(""), c.line);
    }
}

// With the defaults (a fixed 0.01 lot, the stop at 2 % of equity) EURUSD's
// stop lies 2,000 pips away, far beyond five D1 ATRs: told once for each
// position however often it is protected; a per-symbol stop is not told.
TEST_F(ProtectiveStopTest, AFarStopIsToldOncePerPosition)
{
    host->advanced_settings = std::make_shared<SettingsDocument>(web_default_settings());
    host->advanced_settings->update(
        [](json& doc) { doc["per_symbol"]["GBPUSD"] = {{"sl_mode", "pips"}, {"sl_value", 20}}; });
    const std::string line =
        "⚠️ EURUSD: stop 2,000 pips away (2 % of equity at 0.01 lot): raise the lot or set a per-symbol stop";
    const auto told = [&] {
        const auto lines = state->recent_logs.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.substr(l.find(" | ") + 3) == line; });
    };
    const mt5::TradePosition first = open("EURUSD", mt5::ORDER_TYPE_BUY, 0.01);
    apply_equity_protective_sl("EURUSD", Side::Buy, 0.01);
    apply_equity_protective_sl("EURUSD", Side::Buy, 0.01);
    EXPECT_EQ(protect_position(position(first.ticket)).outcome, ProtectionOutcome::Set);
    EXPECT_EQ(told(), 1);
    // Kept for the dashboard after the scan's lines have pushed it out of the ring.
    const auto kept = state->recent_logs.lasting_warnings();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].substr(kept[0].find(" | ") + 3), line);

    open("EURUSD", mt5::ORDER_TYPE_BUY, 0.01);
    apply_equity_protective_sl("EURUSD", Side::Buy, 0.01);
    EXPECT_EQ(told(), 2);

    open("GBPUSD", mt5::ORDER_TYPE_BUY, 0.01);
    apply_equity_protective_sl("GBPUSD", Side::Buy, 0.01);
    EXPECT_FALSE(posted("GBPUSD: stop "));
}

}  // namespace protective_stop_test
}  // namespace velmora
