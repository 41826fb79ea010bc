// Holds every bar request the loopback exchange gets until opened, so that the
// auto-trading loop waits in mid-sweep while a test looks or acts; opened for
// good when the holder goes, however the test ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "tests/exchange/loopback_peer.h"

namespace velmora::testing {

class HeldBars {
public:
    explicit HeldBars(LoopbackPeer& peer) : gate_(std::make_shared<Gate>())
    {
        peer.on_request([gate = gate_](const std::string& path, const std::string&) {
            if (path == "/api/v3/klines") gate->pass();
        });
    }
    ~HeldBars() { open(); }
    HeldBars(const HeldBars&) = delete;
    HeldBars& operator=(const HeldBars&) = delete;

    // True once a bar request waits, within ten seconds.
    bool wait_for_first()
    {
        std::unique_lock lock(gate_->mutex);
        return gate_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate_->waiting >= 1; });
    }
    void open()
    {
        std::lock_guard lock(gate_->mutex);
        gate_->closed = false;
        gate_->changed.notify_all();
    }

private:
    struct Gate {
        void pass()
        {
            std::unique_lock lock(mutex);
            ++waiting;
            changed.notify_all();
            changed.wait(lock, [&] { return !closed; });
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = true;
        int waiting = 0;
    };
    std::shared_ptr<Gate> gate_;
};

}  // namespace velmora::testing
