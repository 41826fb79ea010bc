// A terminal decorator that records every trade request, with whether the
// sending thread held mt5_lock, and can turn chosen requests away.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/forwarding_terminal.h"

namespace velmora::testing {

inline std::string describe(const mt5::TradeRequest& r) { return mt5::to_json(r).dump(); }

struct SentRequest {
    mt5::TradeRequest request;
    bool under_mt5_lock;
};

class RecordingTerminal : public ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;

    std::optional<mt5::OrderResult> order_send(const mt5::TradeRequest& r) override
    {
        const bool locked = engine().mt5_lock.held_by_this_thread();
        std::function<std::optional<mt5::OrderResult>(const mt5::TradeRequest&)> answer;
        {
            std::lock_guard lock(mutex_);
            sent_.push_back({r, locked});
            answer = answer_;
            if (drop_next_) {
                drop_next_ = false;
                return std::nullopt;
            }
        }
        if (answer) {
            if (auto result = answer(r)) return result;
        }
        return ForwardingTerminal::order_send(r);
    }

    bool initialize(const std::string& path, const std::optional<mt5::Credentials>& c) override
    {
        note_switch();
        return ForwardingTerminal::initialize(path, c);
    }

    void shutdown() override
    {
        note_switch();
        ForwardingTerminal::shutdown();
    }

    // Connection calls (initialize, shutdown) made without holding mt5_lock.
    int unlocked_switches() const
    {
        std::lock_guard lock(mutex_);
        return unlocked_switches_;
    }

    // `answer` may answer a request itself (for a rejection); nothing passes
    // the request on to the terminal.
    void answer_with(std::function<std::optional<mt5::OrderResult>(const mt5::TradeRequest&)> answer)
    {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

    // The next request gets no answer at all.
    void drop_next()
    {
        std::lock_guard lock(mutex_);
        drop_next_ = true;
    }

    std::vector<SentRequest> sent() const
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    void note_switch()
    {
        const bool locked = engine().mt5_lock.held_by_this_thread();
        std::lock_guard lock(mutex_);
        if (!locked) ++unlocked_switches_;
    }

    mutable std::mutex mutex_;
    int unlocked_switches_ = 0;
    std::vector<SentRequest> sent_;
    std::function<std::optional<mt5::OrderResult>(const mt5::TradeRequest&)> answer_;
    bool drop_next_ = false;
};

}  // namespace velmora::testing
