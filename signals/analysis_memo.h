// Remembered answers of pure analyses. The candle cache hands the scan the
// same series object for minutes, cycle after cycle, so indicators, levels
// and trends computed from it come out the same each time; a memo answers
// those repeats from what it computed before.
//
// A series is known by its identity: cached series are shared and never
// change, and a memo entry holds a reference to each series of its key, so
// no other series can take that address while the entry lives; so is any
// other shared, unchanging object (a model, a list of strategies). Parameters
// are known by value. Only analyses whose answer depends on nothing but their
// inputs may be memoised: no clock, no settings, no log lines.
#pragma once

#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/candles.h"
#include "engine/engine.h"

namespace velmora {

class MemoKey {
public:
    MemoKey& add(const SeriesPtr& series) { return add_object(series); }
    // An object that never changes while shared, known by its identity.
    MemoKey& add_object(std::shared_ptr<const void> object)
    {
        const void* address = object.get();
        add_raw(&address, sizeof address);
        held_.push_back(std::move(object));
        return *this;
    }
    MemoKey& add(double value)
    {
        add_raw(&value, sizeof value);
        return *this;
    }
    MemoKey& add(std::string_view text)
    {
        const std::size_t n = text.size();
        add_raw(&n, sizeof n);
        add_raw(text.data(), n);
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    void add_raw(const void* data, std::size_t size) { bytes_.append(static_cast<const char*>(data), size); }

    std::string bytes_;
    std::vector<std::shared_ptr<const void>> held_;  // kept alive by the entry, so their addresses stay theirs
};

// The answers for the most recently used keys, found by a hashed lookup;
// safe to share between threads.
template <class Result>
class AnalysisMemo {
public:
    using result_type = Result;
    explicit AnalysisMemo(std::size_t capacity = MEMO_MIN_CAPACITY) : capacity_(capacity) {}

    // `capacity`, when given, is how many answers to keep from now on.
    template <class Compute>
    Result get(const MemoKey& key, Compute&& compute, std::size_t capacity = 0)
    {
        {
            std::lock_guard lock(mutex_);
            if (const auto hit = index_.find(key.bytes()); hit != index_.end()) {
                entries_.splice(entries_.begin(), entries_, hit->second);
                return hit->second->result;
            }
        }
        Result result = compute();
        std::lock_guard lock(mutex_);
        if (capacity > 0) capacity_ = capacity;
        if (const auto raced = index_.find(key.bytes()); raced != index_.end()) return raced->second->result;
        entries_.push_front(Entry{key, result});
        index_.emplace(std::string_view(entries_.front().key.bytes()), entries_.begin());
        while (entries_.size() > capacity_) {
            index_.erase(std::string_view(entries_.back().key.bytes()));
            entries_.pop_back();
        }
        return result;
    }

private:
    struct Entry {
        MemoKey key;
        Result result;
    };
    std::size_t capacity_;
    std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    // Keyed by views of the entries' own key bytes, which stay put while the entry lives.
    std::unordered_map<std::string_view, typename std::list<Entry>::iterator> index_;
};

// The answer of `compute` for `key` from the current engine's memo of type
// Memo (one per analysis: struct Memo : AnalysisMemo<Result> {}), so that a
// fresh engine remembers nothing; without an engine, computed afresh.
template <class Memo, class Compute>
typename Memo::result_type remember(const MemoKey& key, Compute&& compute)
{
    if (!engine_installed()) return compute();
    Engine& e = engine();
    return e.memos.get<Memo>().get(key, std::forward<Compute>(compute), e.memo_capacity);
}

}  // namespace velmora
