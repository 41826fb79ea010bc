// Symbols found without a model file, so that a scan does not look for the
// file every time: looked for again once a minute, or as soon as the model
// folder has changed since (its time is read at most once a second).
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "execution/clock.h"

namespace velmora {

inline constexpr Duration MISSING_MODEL_RECHECK = std::chrono::minutes(1);
inline constexpr Duration MODEL_FOLDER_RECHECK = std::chrono::seconds(1);

class MissingModels {
public:
    explicit MissingModels(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // True while `key` was found missing less than a minute before `now` and
    // the folder has not changed since.
    bool still_missing(const std::string& key, TimePoint now);
    void note_missing(const std::string& key, TimePoint now);
    void forget(const std::string& key);

private:
    std::filesystem::file_time_type folder_time(TimePoint now);  // with mutex_ held

    struct Miss {
        TimePoint at;
        std::filesystem::file_time_type folder_time;
    };
    const std::filesystem::path folder_;
    std::mutex mutex_;  // the runner and the exchange loop both look models up
    std::map<std::string, Miss> misses_;
    std::filesystem::file_time_type folder_time_{};
    TimePoint folder_read_at_{};
    bool folder_read_ = false;
};

}  // namespace velmora
