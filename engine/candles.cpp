#include "engine/candles.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>

#include "engine/engine.h"
#include "engine/log_file.h"
#include "engine/mt5.h"

namespace velmora {

std::optional<SeriesPtr> CandleCache::find(const Key& key)
{
    std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->second;
}

void CandleCache::store(const Key& key, SeriesPtr series)
{
    std::lock_guard lock(mutex_);
    // Two threads that missed the same key both store; the later answer wins.
    if (const auto it = index_.find(key); it != index_.end()) {
        it->second->second = std::move(series);
        entries_.splice(entries_.begin(), entries_, it->second);
        return;
    }
    entries_.emplace_front(key, std::move(series));
    index_.emplace(key, entries_.begin());
    if (entries_.size() > CANDLE_CACHE_MAX_KEYS) {
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

std::size_t CandleCache::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

namespace {

// Fixed windows of the wall clock: the bucket changes at every multiple of
// CACHE_TIMEOUT seconds since the epoch, not CACHE_TIMEOUT after a fetch.
std::int64_t current_bucket()
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now().time_since_epoch()).count();
    const std::int64_t bucket = seconds / CACHE_TIMEOUT;
    return (seconds % CACHE_TIMEOUT < 0) ? bucket - 1 : bucket;
}

// What the terminal answered, whole: null when it gave nothing. A short answer
// is kept as it came so that every later request in the bucket can report its
// row count without asking the terminal again.
SeriesPtr fetch(const std::string& symbol, mt5::Timeframe timeframe, int count)
{
    const auto rates = mt5::copy_rates_from_pos(symbol, timeframe, 0, count);
    if (!rates) return nullptr;
    return std::make_shared<const CandleSeries>(CandleSeries::from_rates(*rates));
}

}  // namespace

SeriesPtr get_candles(const std::string& symbol, mt5::Timeframe timeframe, int count)
{
    try {
        const CandleCache::Key key{symbol, static_cast<int>(timeframe), count, current_bucket()};
        CandleCache& cache = engine().candle_cache;
        SeriesPtr series;
        if (auto held = cache.find(key)) {
            series = std::move(*held);
        } else {
            series = fetch(symbol, timeframe, count);
            cache.store(key, series);
        }
        if (!series || series->empty() || series->size() < static_cast<std::size_t>(count)) {
            const std::string rows = series ? std::to_string(series->size()) : "no data";
            log_warning(fmt::format("Insufficient data for {} on {}: {}", symbol, static_cast<int>(timeframe), rows));
            return nullptr;
        }
        return series;
    } catch (const std::exception& e) {
        // Not memoised: a terminal that threw may answer on the next request.
        try {
            log_error(fmt::format("Failed to fetch candles for {}: {}", symbol, e.what()));
        } catch (...) {
            // The log file is unwritable: nothing else can take the line.
        }
        return nullptr;
    } catch (...) {
        try {
            log_error(fmt::format("Failed to fetch candles for {}: unknown error", symbol));
        } catch (...) {
            // The log file is unwritable: nothing else can take the line.
        }
        return nullptr;
    }
}

}  // namespace velmora
