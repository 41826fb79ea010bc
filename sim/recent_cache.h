// A bounded cache of generated values that keeps what was used lately.
//
// Entries live in a young and an old generation. When the young one is full it
// becomes the old one and the previous old one is dropped; a hit in the old
// generation moves the entry back to the young one. So memory stays within two
// generations however long a run goes, at O(1) per lookup, and anything
// dropped is regenerated identically on its next use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace velmora::sim {

template <class T>
class RecentCache {
public:
    using Ptr = std::shared_ptr<const T>;

    explicit RecentCache(std::size_t generation_size = 512) : limit_(generation_size) { young_.reserve(limit_); }

    // The cached value, or null.
    Ptr find(std::int64_t key)
    {
        if (auto it = young_.find(key); it != young_.end()) return it->second;
        auto it = old_.find(key);
        if (it == old_.end()) return nullptr;
        Ptr value = std::move(it->second);
        old_.erase(it);
        insert(key, value);
        return value;
    }

    void insert(std::int64_t key, Ptr value)
    {
        if (young_.size() >= limit_) {
            old_ = std::move(young_);
            young_ = {};
            young_.reserve(limit_);
        }
        young_.insert_or_assign(key, std::move(value));
    }

    std::size_t size() const { return young_.size() + old_.size(); }

private:
    std::size_t limit_;
    std::unordered_map<std::int64_t, Ptr> young_;
    std::unordered_map<std::int64_t, Ptr> old_;
};

}  // namespace velmora::sim
