// The advanced-settings document: the user's trading limits and per-symbol
// overrides, shared between the front end that edits it and the engine
// threads that read it at every use.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora {

class SettingsDocument {
public:
    explicit SettingsDocument(nlohmann::json initial = nlohmann::json::object()) : doc_(std::move(initial)) {}

    // A copy of the whole document, or of one section (null when absent).
    nlohmann::json snapshot() const
    {
        std::lock_guard lock(mutex_);
        return doc_;
    }
    nlohmann::json section(const std::string& name) const
    {
        std::lock_guard lock(mutex_);
        const auto it = doc_.is_object() ? doc_.find(name) : doc_.end();
        return it == doc_.end() ? nlohmann::json() : *it;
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

// The document a web-mode host starts with: general, entries, stops, limits
// and the preset records of `per_symbol`.
nlohmann::json web_default_settings();
// The desktop console's: the same four sections with every stored key, and
// the per-symbol maps of orders, take-profits and stops.
nlohmann::json desktop_default_settings();

// The values the engine reads, each with the default a reader uses when the
// key is missing or does not hold a value of its type.
struct AdvancedLimits {
    std::string direction_filter = "both";  // "both", "buy"/"long", "sell"/"short"
    double first_entry_grace_percent = 0.0;
    double trailing_percent = 0.0;
    double stop_percent = 2.0;  // stops.percent
    long cooldown_per_symbol_seconds = 60;
    long max_open_trades = 10;
    double min_symbol_price = 0.0;
    long min_symbol_volume = 0;
    double max_allocated_equity_percent = 50.0;
};

AdvancedLimits read_limits(const nlohmann::json& doc);
inline AdvancedLimits read_limits(const SettingsDocument& doc)
{
    return read_limits(doc.snapshot());
}

}  // namespace velmora
