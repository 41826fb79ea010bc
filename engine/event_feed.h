// The event feed: short time-stamped lines the user watches, kept in a ring of
// the last 500, with silenced and rate-limited categories.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "execution/clock.h"

namespace velmora {

class BotHost;

inline constexpr const char* ICON_INFO = "ℹ️";
inline constexpr const char* ICON_WARNING = "⚠️";
inline constexpr const char* ICON_ERROR = "❌";
inline constexpr const char* ICON_TRADE = "💱";
inline constexpr const char* ICON_SUCCESS = "✅";

inline constexpr std::size_t RECENT_LOGS_CAPACITY = 500;
inline constexpr std::size_t RECENT_TRADES_CAPACITY = 200;
inline constexpr std::size_t LASTING_WARNINGS_CAPACITY = 100;
inline constexpr double LOG_RATE_LIMIT_SECONDS = 10;

// Categories that are silenced completely.
extern const std::map<std::string, bool> LOG_QUIET;

// "error" when the upper-cased message contains "ERROR", else "warning" when
// it contains "WARNING", else "info".
std::string event_tag(const std::string& message);

// The ring of recent lines; safe for concurrent appends and reads.
class EventFeed {
public:
    using Listener = std::function<void(const std::string& line)>;

    // A lasting line is also kept among the lasting warnings.
    void append(std::string line, bool lasting = false);
    std::vector<std::string> lines() const;  // oldest first
    // The trade lines (those with the trade icon), oldest first: they stay
    // after the scan's lines have pushed them out of the ring.
    std::vector<std::string> trade_lines() const;
    // The warnings about a position that the user must see even when the
    // scan's lines have pushed them out of the ring (a far stop), oldest first.
    std::vector<std::string> lasting_warnings() const;
    // Lines appended after line number `id` (lines are numbered from 1), and
    // the number of the newest line; lines that left the ring are skipped.
    std::pair<std::vector<std::string>, std::uint64_t> lines_since(std::uint64_t id) const;
    // How many lines were ever appended: the number of the newest line.
    std::uint64_t appended() const;
    // Called with every appended line, on the appending thread, outside the ring's lock.
    void set_listener(Listener listener);

    // The (category, symbol) rate limit: true when a line may pass at `now_seconds`,
    // remembering the time when it does.
    bool admit(const std::string& category, const std::string& symbol, double now_seconds);

    // "HH:MM:SS | message" at `at` in LOCAL_TZ; the stamp is worked out once a second.
    std::string stamped(TimePoint at, const std::string& message);

private:
    mutable std::mutex mutex_;  // the ring, the count and the listener
    std::deque<std::string> ring_;
    std::deque<std::string> trades_;
    std::deque<std::string> lasting_;
    std::uint64_t appended_ = 0;
    std::shared_ptr<const Listener> listener_;  // shared so a call can outlive a replacement
    std::mutex cache_mutex_;
    std::map<std::pair<std::string, std::string>, double> last_log_cache_;
    std::mutex stamp_mutex_;
    std::int64_t stamp_second_ = 0;
    std::string stamp_;  // of stamp_second_, empty before the first line
};

// Records one event line: filtered by category and (category, symbol), then
// "HH:MM:SS | message" in LOCAL_TZ goes to the feed, where every front end
// reads it. `host`, the front end the line is for, is not read.
void log_message(const std::string& message, BotHost* host = nullptr,
                 const std::optional<std::string>& category = std::nullopt,
                 const std::optional<std::string>& symbol = std::nullopt);

// The same for a warning that is also kept among the lasting warnings.
void log_lasting_warning(const std::string& message, BotHost* host = nullptr);

}  // namespace velmora
