// Bars through a memo: every (symbol, timeframe, count) is fetched from the
// terminal at most once per five-minute bucket of the clock, and all callers
// in that bucket share the same immutable series.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "engine/records.h"

namespace velmora {

inline constexpr std::int64_t CACHE_TIMEOUT = 300;
inline constexpr std::size_t CANDLE_CACHE_MAX_KEYS = 1000;

using SeriesPtr = std::shared_ptr<const CandleSeries>;

// Least-recently-used memo of fetched series; a failed fetch (null) is kept too.
class CandleCache {
public:
    using Key = std::tuple<std::string, int, int, std::int64_t>;  // symbol, timeframe, count, bucket

    // The memoised value, or nothing when the key is not held; marks it used.
    std::optional<SeriesPtr> find(const Key& key);
    void store(const Key& key, SeriesPtr series);  // drops the least recently used key when full
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::list<std::pair<Key, SeriesPtr>> entries_;  // most recently used first
    std::map<Key, std::list<std::pair<Key, SeriesPtr>>::iterator> index_;
};

// The `count` most recent bars (the forming bar last), or null when the
// terminal has fewer or none; never throws.
SeriesPtr get_candles(const std::string& symbol, mt5::Timeframe timeframe, int count = 100);

}  // namespace velmora
