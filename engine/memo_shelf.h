// The engine's memos and caches of analysis: one object of each type, made at
// its first use and gone with the engine, so that no analysis remembers
// anything from one engine to the next. The shelf knows the objects only by
// their type; the analyses above the engine define them.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace velmora {

// How many answers each memo keeps: at least this many, and more with many
// symbols, since every symbol's timeframes have keys of their own.
inline constexpr std::size_t MEMO_MIN_CAPACITY = 64;
inline constexpr std::size_t MEMO_KEYS_PER_SYMBOL = 16;

class MemoShelf {
public:
    // The shelf's one T; safe to call from any thread.
    template <class T>
    T& get()
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<void>& slot = slots_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace velmora
