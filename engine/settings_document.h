// A JSON settings document shared between the front end that edits it and the
// engine threads that read it at every use.
#pragma once

#include <functional>
#include <mutex>

#include <nlohmann/json.hpp>

namespace velmora {

class SettingsDocument {
public:
    explicit SettingsDocument(nlohmann::json initial = nlohmann::json::object()) : doc_(std::move(initial)) {}

    nlohmann::json snapshot() const
    {
        std::lock_guard lock(mutex_);
        return doc_;
    }

    void update(const std::function<void(nlohmann::json&)>& change)
    {
        std::lock_guard lock(mutex_);
        change(doc_);
    }

private:
    mutable std::mutex mutex_;
    nlohmann::json doc_;
};

}  // namespace velmora
