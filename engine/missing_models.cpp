#include "engine/missing_models.h"

namespace velmora {

bool MissingModels::still_missing(const std::string& key, TimePoint now,
                                  std::filesystem::file_time_type folder_time) const
{
    std::lock_guard lock(mutex_);
    const auto miss = misses_.find(key);
    return miss != misses_.end() && miss->second.folder_time == folder_time &&
           now - miss->second.at < MISSING_MODEL_RECHECK;
}

void MissingModels::note_missing(const std::string& key, TimePoint now, std::filesystem::file_time_type folder_time)
{
    std::lock_guard lock(mutex_);
    misses_[key] = {now, folder_time};
}

void MissingModels::forget(const std::string& key)
{
    std::lock_guard lock(mutex_);
    misses_.erase(key);
}

}  // namespace velmora
