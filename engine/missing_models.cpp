#include "engine/missing_models.h"

namespace velmora {

std::filesystem::file_time_type MissingModels::folder_time(TimePoint now)
{
    if (!folder_read_ || now - folder_read_at_ >= MODEL_FOLDER_RECHECK || now < folder_read_at_) {
        std::error_code no_folder;  // then the time is the minimum, until the folder appears
        folder_time_ = std::filesystem::last_write_time(folder_, no_folder);
        folder_read_at_ = now;
        folder_read_ = true;
    }
    return folder_time_;
}

bool MissingModels::still_missing(const std::string& key, TimePoint now)
{
    std::lock_guard lock(mutex_);
    const auto miss = misses_.find(key);
    return miss != misses_.end() && now - miss->second.at < MISSING_MODEL_RECHECK &&
           miss->second.folder_time == folder_time(now);
}

void MissingModels::note_missing(const std::string& key, TimePoint now)
{
    std::lock_guard lock(mutex_);
    misses_[key] = {now, folder_time(now)};
}

void MissingModels::forget(const std::string& key)
{
    std::lock_guard lock(mutex_);
    misses_.erase(key);
}

}  // namespace velmora
