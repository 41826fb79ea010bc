// A plain, non-reentrant mutex that knows which thread holds it. Taking it
// again on the holding thread would deadlock; it throws instead, and trading
// code can check that it runs inside the lock.
#pragma once

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velmora {

class CheckedMutex {
public:
    void lock()
    {
        if (held_by_this_thread()) throw std::logic_error("lock taken again by the thread that holds it");
        mutex_.lock();
        owner_.store(std::this_thread::get_id());
    }

    bool try_lock()
    {
        if (held_by_this_thread() || !mutex_.try_lock()) return false;
        owner_.store(std::this_thread::get_id());
        return true;
    }

    void unlock()
    {
        owner_.store(std::thread::id{});
        mutex_.unlock();
    }

    bool held_by_this_thread() const { return owner_.load() == std::this_thread::get_id(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

}  // namespace velmora
