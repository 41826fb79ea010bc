// The parts of the engine's state that layers above the engine define (the
// exchange side's state): one object of each type, made at its first use and
// gone with the engine. The engine knows them only by their type.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeindex>
#include <vector>

namespace velmora {

class ContextParts {
public:
    ContextParts() = default;
    // Destroys the parts, newest first. A part's destructor may wait for a
    // thread of its own that still asks for the part, so each stays findable
    // until its destructor has returned; no part is made any more meanwhile.
    ~ContextParts()
    {
        std::unique_lock lock(mutex_);
        closing_ = true;
        while (!parts_.empty()) {
            const Part last = parts_.back();
            lock.unlock();
            last.destroy(last.object);
            lock.lock();
            parts_.pop_back();
        }
    }
    ContextParts(const ContextParts&) = delete;
    ContextParts& operator=(const ContextParts&) = delete;

    // The one T; safe to call from any thread. Throws std::logic_error for a
    // T not yet made once the parts are going.
    template <class T>
    T& get()
    {
        std::lock_guard lock(mutex_);
        for (const Part& part : parts_)
            if (part.type == std::type_index(typeid(T))) return *static_cast<T*>(part.object);
        if (closing_) throw std::logic_error("the engine is closing");
        auto made = std::make_unique<T>();
        parts_.push_back({std::type_index(typeid(T)), made.get(), [](void* p) { delete static_cast<T*>(p); }});
        return *made.release();
    }

private:
    struct Part {
        std::type_index type;
        void* object;
        void (*destroy)(void*);
    };

    std::mutex mutex_;
    std::vector<Part> parts_;
    bool closing_ = false;
};

}  // namespace velmora
