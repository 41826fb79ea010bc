#include "signals/inline_models.h"

#include <map>
#include <mutex>

#include "engine/engine.h"
#include "engine/log_file.h"
#include "signals/boosted_model.h"

namespace velmora {
namespace {

// The models read or trained so far, by their file: the engine's, so that a
// fresh engine (a test, a run) starts without any. The runner and the exchange
// loop both read and fill them.
struct LoadedModels {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const InlineModel>> by_file;
};

bool names_a_file(const std::string& symbol)
{
    return !symbol.empty() && symbol.front() != '.' && symbol.find_first_of("/\\") == std::string::npos &&
           symbol.find('\0') == std::string::npos;
}

void log_model_failure(const std::string& message)
{
    if (engine_installed()) log_error(message);
}

std::shared_ptr<const InlineModel> remembered(LoadedModels& models, const std::string& key)
{
    const std::lock_guard lock(models.mutex);
    const auto it = models.by_file.find(key);
    return it == models.by_file.end() ? nullptr : it->second;
}

}  // namespace

std::optional<std::filesystem::path> model_file(const std::string& symbol)
{
    if (!engine_installed() || !names_a_file(symbol)) return std::nullopt;
    return engine().base_dir / "models" / (symbol + "_gb.json");
}

std::shared_ptr<const InlineModel> load_inline_model(const std::string& symbol)
{
    const auto file = model_file(symbol);
    if (!file) return nullptr;
    const std::string key = file->string();
    try {
        Engine& e = engine();
        auto& models = e.memos.get<LoadedModels>();
        if (auto model = remembered(models, key)) return model;
        const TimePoint now = e.clock->now();
        if (e.missing_models.still_missing(key, now)) return nullptr;
        if (!std::filesystem::exists(*file)) {
            e.missing_models.note_missing(key, now);
            return nullptr;
        }
        std::shared_ptr<const InlineModel> model = BoostedModel::load(*file);
        const std::lock_guard lock(models.mutex);
        models.by_file[key] = model;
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
    const auto file = model_file(symbol);
    if (!file) return;
    const std::string key = file->string();
    Engine& e = engine();
    e.missing_models.forget(key);
    auto& models = e.memos.get<LoadedModels>();
    const std::lock_guard lock(models.mutex);
    if (model)
        models.by_file[key] = std::move(model);
    else
        models.by_file.erase(key);
}

}  // namespace velmora
