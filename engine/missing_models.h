// Symbols found without a model file, so that a scan does not look for the
// file every time: looked for again once a minute, or at once when the model
// folder has changed since.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "execution/clock.h"

namespace velmora {

inline constexpr Duration MISSING_MODEL_RECHECK = std::chrono::minutes(1);

class MissingModels {
public:
    // True while `key` was found missing less than a minute before `now` and
    // the folder's time is still `folder_time`.
    bool still_missing(const std::string& key, TimePoint now, std::filesystem::file_time_type folder_time) const;
    void note_missing(const std::string& key, TimePoint now, std::filesystem::file_time_type folder_time);
    void forget(const std::string& key);

private:
    struct Miss {
        TimePoint at;
        std::filesystem::file_time_type folder_time;
    };
    mutable std::mutex mutex_;  // the runner and the exchange loop both look models up
    std::map<std::string, Miss> misses_;
};

}  // namespace velmora
