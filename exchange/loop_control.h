// Starting, stopping and watching the auto-trading loop: what the exchange's
// control routes call. There is one loop thread at most; a start while it
// runs (or while a stopped loop finishes its sweep) only changes the symbols
// and the quantity, which the loop takes up at its next sweep.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange_state.h"

namespace velmora::exchange {

// "btcusdt, ,ETHusdt" → {"BTCUSDT", "ETHUSDT"}: split on commas, trimmed,
// upper-cased, empty items dropped.
std::vector<std::string> split_symbol_text(std::string_view text);

// A non-empty `symbols` replaces the swept symbols; `qty` becomes the
// quantity per order (0 reads as 0.001); the progress and the details are
// reset and the cooldowns of the swept symbols removed; four lines tell it
// in the event list. The loop's thread is started unless one is alive.
void binance_start(const std::vector<std::string>& symbols, double qty);

// Clears the loop's flag: it ends after the sweep under way.
void binance_stop();

struct BinanceScanStatus {
    bool running = false;
    int progress = 0;
    std::map<std::string, ScanDetail> detail;
};
BinanceScanStatus binance_scan_status();

}  // namespace velmora::exchange
