// The exchange side's own trading loop: sweep after sweep over the swept
// symbols (`binance_symbols`), each symbol's M1, M5 and M15 bars read for
// levels and break-and-retest setups, the strategy table run on M5, a
// direction picked, and at most one market order of the loop's quantity per
// symbol and sweep, held back by the symbol's cooldown. Everything it does is
// told in the exchange's event list and summed up per symbol in
// `binance_scan_detail`; `binance_scan_progress` follows the sweep.
#pragma once

#include "signals/strategy_table.h"

namespace velmora::exchange {

// One sweep over a snapshot of the swept symbols. A symbol whose turn fails
// in an unforeseen way gets a line in the event list and the sweep goes on.
// The table is the process's own; tests hand one of their own.
void binance_sweep(const StrategyTable& table = pullback_strategies());

// What the loop's thread does while it runs: one sweep, then the scan pause
// on the engine's clock.
void binance_loop_turn(const StrategyTable& table = pullback_strategies());

}  // namespace velmora::exchange
