#include "engine/event_feed.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/local_time.h"

namespace velmora {

const std::map<std::string, bool> LOG_QUIET = {
    {"aoi", true},
    {"mtf_block", true},
    {"countertrend_block", true},
    {"spread_gate", true},
    {"confidence_gate", true},
    {"time_liquidity", true},
    {"multi_trades_penalty", true},
    {"volatility_warn", true},
};

std::string event_tag(const std::string& message)
{
    std::string upper = message;
    // Byte-wise ASCII: the two words are ASCII, and multi-byte icons pass through untouched.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    if (upper.find("ERROR") != std::string::npos) return "error";
    if (upper.find("WARNING") != std::string::npos) return "warning";
    return "info";
}

void EventFeed::append(std::string line, bool lasting)
{
    std::shared_ptr<const Listener> listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
        if (line.find(ICON_TRADE) != std::string::npos) {
            trades_.push_back(line);
            if (trades_.size() > RECENT_TRADES_CAPACITY) trades_.pop_front();
        }
        if (lasting) {
            lasting_.push_back(line);
            if (lasting_.size() > LASTING_WARNINGS_CAPACITY) lasting_.pop_front();
        }
        // Without a listener the line itself moves into the ring.
        if (listener && *listener)
            ring_.push_back(line);
        else
            ring_.push_back(std::move(line));
        if (ring_.size() > RECENT_LOGS_CAPACITY) ring_.pop_front();
        ++appended_;
    }
    if (!listener || !*listener) return;
    try {
        (*listener)(line);
    } catch (...) {
        // A failing subscriber must not cost the caller its event.
    }
}

std::vector<std::string> EventFeed::lines() const
{
    std::lock_guard lock(mutex_);
    return {ring_.begin(), ring_.end()};
}

std::vector<std::string> EventFeed::trade_lines() const
{
    std::lock_guard lock(mutex_);
    return {trades_.begin(), trades_.end()};
}

std::vector<std::string> EventFeed::lasting_warnings() const
{
    std::lock_guard lock(mutex_);
    return {lasting_.begin(), lasting_.end()};
}

std::uint64_t EventFeed::appended() const
{
    std::lock_guard lock(mutex_);
    return appended_;
}

std::pair<std::vector<std::string>, std::uint64_t> EventFeed::lines_since(std::uint64_t id) const
{
    std::lock_guard lock(mutex_);
    if (id >= appended_) return {{}, appended_};
    const std::uint64_t oldest = appended_ - ring_.size() + 1;  // number of ring_.front()
    const std::uint64_t first = std::max(id + 1, oldest);
    return {{ring_.begin() + static_cast<std::ptrdiff_t>(first - oldest), ring_.end()}, appended_};
}

void EventFeed::set_listener(Listener listener)
{
    auto shared = std::make_shared<const Listener>(std::move(listener));
    std::lock_guard lock(mutex_);
    listener_ = std::move(shared);
}

bool EventFeed::admit(const std::string& category, const std::string& symbol, double now_seconds)
{
    std::lock_guard lock(cache_mutex_);
    auto [it, fresh] = last_log_cache_.try_emplace({category, symbol}, now_seconds);
    if (fresh) return true;
    if (now_seconds - it->second < LOG_RATE_LIMIT_SECONDS) return false;
    it->second = now_seconds;
    return true;
}

std::string EventFeed::stamped(TimePoint at, const std::string& message)
{
    const std::int64_t second = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
    std::string line;
    {
        std::lock_guard lock(stamp_mutex_);
        if (stamp_.empty() || second != stamp_second_) {
            stamp_ = format_local(at, "%H:%M:%S");
            stamp_second_ = second;
        }
        line.reserve(stamp_.size() + 3 + message.size());
        line = stamp_;
    }
    line += " | ";
    line += message;
    return line;
}

namespace {

// The stamped line into the feed (and the lasting warnings).
void record(Engine& e, TimePoint at, const std::string& message, bool lasting)
{
    try {
        e.recent_logs.append(e.recent_logs.stamped(at, message), lasting);
    } catch (...) {
        // Out of memory for one line: the event is lost, the caller goes on.
    }
}

}  // namespace

void log_message(const std::string& message, BotHost* /*host*/, const std::optional<std::string>& category,
                 const std::optional<std::string>& symbol)
{
    Engine& e = engine();
    const TimePoint at = e.clock->now();
    if (category) {
        const auto quiet = LOG_QUIET.find(*category);
        if (quiet != LOG_QUIET.end() && quiet->second) return;
        const double seconds = std::chrono::duration<double>(at.time_since_epoch()).count();
        if (symbol && !e.recent_logs.admit(*category, *symbol, seconds)) return;
    }
    record(e, at, message, false);
}

void log_lasting_warning(const std::string& message, BotHost* /*host*/)
{
    Engine& e = engine();
    record(e, e.clock->now(), message, true);
}

}  // namespace velmora
