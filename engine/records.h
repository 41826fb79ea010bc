// The records every engine part shares: bar tables and trade signals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "execution/clock.h"
#include "execution/side.h"
#include "execution/terminal_types.h"

namespace velmora {

// Bars of one symbol and timeframe, oldest first; the last row is the bar that
// was still forming when the series was fetched. Cached series are shared and
// never changed: derived columns belong in the caller's own overlay.
struct CandleSeries {
    std::vector<std::int64_t> time;  // bar open, seconds since the epoch, UTC
    std::vector<double> open;
    std::vector<double> high;
    std::vector<double> low;
    std::vector<double> close;
    std::vector<std::int64_t> tick_volume;
    std::vector<std::int64_t> spread;  // points
    std::vector<std::int64_t> real_volume;

    std::size_t size() const { return close.size(); }
    bool empty() const { return close.empty(); }
    static CandleSeries from_rates(const std::vector<mt5::Rate>& rates);
};

// Outside the Signal constructor a strategy text has two sides only: a buy
// when its upper-cased form contains "BUY", otherwise a sell.
Side direction_of_strategy(const std::string& strategy);

// One candidate trade found by a detector. A plain mutable record: later steps
// change its confidence (and on overrides its strategy and direction) in place.
class Signal {
public:
    // Without a given direction it is inferred from the strategy text: "BUY"
    // in it → a buy, else "SELL" → a sell, else none.
    Signal(TimePoint time, std::string strategy, double price, std::string info = "", double confidence = 0.5,
           std::optional<Side> direction = std::nullopt);

    TimePoint time;  // when the detector created it, never a bar time
    std::string strategy;
    double price;
    std::string info;
    double confidence;
    std::optional<Side> direction;
};

// The timeframes the engine exposes under their own names.
inline constexpr mt5::Timeframe TIMEFRAME_M1 = mt5::TIMEFRAME_M1;
inline constexpr mt5::Timeframe TIMEFRAME_M5 = mt5::TIMEFRAME_M5;
inline constexpr mt5::Timeframe TIMEFRAME_M15 = mt5::TIMEFRAME_M15;
inline constexpr mt5::Timeframe TIMEFRAME_H1 = mt5::TIMEFRAME_H1;
inline constexpr mt5::Timeframe TIMEFRAME_H4 = mt5::TIMEFRAME_H4;

}  // namespace velmora
