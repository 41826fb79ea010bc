// The gates of entry admission one by one, and the decisions inside them on
// values already measured, so each rule can be checked on its own.
#pragma once

#include <optional>
#include <string>

#include "engine/bot_host.h"
#include "engine/records.h"
#include "bot/scan/scan_context.h"
#include "engine/text_case.h"
#include "execution/terminal_types.h"
#include "signals/confluence.h"
#include "signals/entry_gates.h"
#include "signals/liquidity_pa.h"
#include "signals/series_view.h"

namespace velmora {

// The entry as it moves along the chain: the direction may be reconciled, the
// best signal's confidence lowered, the tick and the confluence score filled in.
struct Candidate {
    ScanContext& ctx;
    BotHost& host;
    Signal& best;
    Side direction;
    std::optional<mt5::Tick> tick;
    double confluence_score = 0;

    const std::string& symbol() const { return ctx.symbol; }
    std::string DIRECTION() const;  // the direction upper-cased, as messages print it
    bool countertrend() const { return direction != ctx.dominant_trend; }
};

// A missing series reads as an empty one.
inline SeriesView view_of(const SeriesPtr& series)
{
    return SeriesView(series);
}

// The liquidity/price-action score of M1 and M5 for `direction`.
double direction_score(const LiquidityPaScore& scores, Side direction);
LiquidityPaScore liquidity_pa_of(const ScanContext& ctx);
bool stacked_momentum(const ScanContext& ctx, Side direction);

// --- Structure gates: short averages, breaks of structure, the last M1 bars,
// retest. Each decision returns true to let the entry on and writes its line.
bool ema_alignment_gate(const Candidate& c, bool aligned, double score, bool stacked);
bool bos_gate(const Candidate& c, bool bos_in_direction);
bool opposite_structure_gate(const Candidate& c, bool opposite_break, double opposite_score, bool stacked);
bool m1_candle_gate(const Candidate& c, bool contradicts, bool high_vol_class, bool stacked);
bool retest_gate(const Candidate& c);
// All four in order; an error anywhere in them lets the entry through.
bool pass_structure_gates(Candidate& c);

// --- Confluence: lowers the best signal's confidence on an override and
// records the score on the candidate.
bool confluence_verdict(Candidate& c, const ConfluenceResult& confluence, bool stacked, double score);
// Computes the confluence; an error records a line and skips the entry.
bool pass_confluence_gate(Candidate& c);

// --- Immediate profit.
// The upper-cased symbol is a listed high-volatility symbol, or its class
// names crypto, indices, commodities or metals.
bool high_volatility_symbol(const std::string& symbol);
bool immediate_profit_verdict(const Candidate& c, const GateVerdict& verdict, bool stacked, double score);
// Runs the gate on the candidate's tick; an error records a line and skips the entry.
bool pass_immediate_profit_gate(Candidate& c);

// --- Portfolio alignment.
// "up" or "down" for the US dollar implied by trading `symbol` in `direction`,
// nothing for a name without "USD" at its start or end.
std::optional<std::string> implied_dollar_direction(const std::string& symbol, Side direction);
// Compares the proposal with the profitable open positions of the account;
// `score` is the proposal's liquidity/price-action score.
bool portfolio_alignment_verdict(const Candidate& c, double score);
// An error records a line and lets the entry pass.
bool pass_portfolio_gate(Candidate& c);

}  // namespace velmora
