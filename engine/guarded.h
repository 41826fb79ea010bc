// A value that several threads read and write whole, behind a small lock.
#pragma once

#include <mutex>
#include <utility>

namespace velmora {

template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    T get() const
    {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value)
    {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    // Runs `f` on the value under the lock; for read-modify-write steps.
    template <typename F>
    auto with(F&& f)
    {
        std::lock_guard lock(mutex_);
        return f(value_);
    }

    template <typename F>
    auto with(F&& f) const
    {
        std::lock_guard lock(mutex_);
        return f(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace velmora
