#include "signals/inline_models.h"

#include <map>
#include <mutex>

#include "engine/engine.h"
#include "engine/log_file.h"
#include "signals/boosted_model.h"

namespace velmora {
namespace {

// The runner and the exchange loop both read and fill the map.
std::mutex models_mutex;
// Never destroyed: the models live for the life of the process, and freeing
// them at exit could run after the learning library's own globals are gone.
std::map<std::string, std::shared_ptr<const InlineModel>>& models()
{
    static auto* map = new std::map<std::string, std::shared_ptr<const InlineModel>>;
    return *map;
}

// The map's key: the model's file, so that two engines on two folders never
// share an entry; the bare symbol without an engine.
std::string key_of(const std::string& symbol)
{
    const auto file = model_file(symbol);
    return file ? file->string() : "\n" + symbol;
}

bool names_a_file(const std::string& symbol)
{
    return !symbol.empty() && symbol.front() != '.' && symbol.find_first_of("/\\") == std::string::npos &&
           symbol.find('\0') == std::string::npos;
}

void log_model_failure(const std::string& message)
{
    if (engine_installed()) log_error(message);
}

std::shared_ptr<const InlineModel> remembered(const std::string& key)
{
    const std::lock_guard lock(models_mutex);
    const auto it = models().find(key);
    return it == models().end() ? nullptr : it->second;
}

}  // namespace

std::optional<std::filesystem::path> model_file(const std::string& symbol)
{
    if (!engine_installed() || !names_a_file(symbol)) return std::nullopt;
    return engine().base_dir / "models" / (symbol + "_gb.json");
}

std::shared_ptr<const InlineModel> load_inline_model(const std::string& symbol)
{
    const std::string key = key_of(symbol);
    if (auto model = remembered(key)) return model;
    const auto file = model_file(symbol);
    if (!file) return nullptr;
    try {
        Engine& e = engine();
        const TimePoint now = e.clock->now();
        if (e.missing_models.still_missing(key, now)) return nullptr;
        if (!std::filesystem::exists(*file)) {
            e.missing_models.note_missing(key, now);
            return nullptr;
        }
        std::shared_ptr<const InlineModel> model = BoostedModel::load(*file);
        const std::lock_guard lock(models_mutex);
        models()[key] = model;
        return model;
    } catch (const std::exception& e) {
        log_model_failure("Failed to load model for " + symbol + ": " + e.what());
        return nullptr;
    }
}

std::optional<double> predict_inline(const std::string& symbol, const FeatureVector& features,
                                     std::shared_ptr<const InlineModel> model)
{
    try {
        if (!model) model = load_inline_model(symbol);
        if (!model) return std::nullopt;
        return model->probability_up(features);
    } catch (const std::exception& e) {
        log_model_failure("Prediction failed for " + symbol + ": " + e.what());
        return std::nullopt;
    }
}

void store_inline_model(const std::string& symbol, std::shared_ptr<const InlineModel> model)
{
    const std::string key = key_of(symbol);
    if (engine_installed()) engine().missing_models.forget(key);
    const std::lock_guard lock(models_mutex);
    if (model)
        models()[key] = std::move(model);
    else
        models().erase(key);
}

}  // namespace velmora
