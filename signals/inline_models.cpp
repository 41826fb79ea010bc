#include "signals/inline_models.h"

#include <map>
#include <mutex>

namespace velmora {
namespace {

// The runner and the exchange loop both read and fill the map.
std::mutex models_mutex;
std::map<std::string, std::shared_ptr<const InlineModel>>& models()
{
    static std::map<std::string, std::shared_ptr<const InlineModel>> map;
    return map;
}

}  // namespace

std::shared_ptr<const InlineModel> load_inline_model(const std::string& symbol)
{
    const std::lock_guard lock(models_mutex);
    const auto it = models().find(symbol);
    return it == models().end() ? nullptr : it->second;
}

void store_inline_model(const std::string& symbol, std::shared_ptr<const InlineModel> model)
{
    const std::lock_guard lock(models_mutex);
    if (model)
        models()[symbol] = std::move(model);
    else
        models().erase(symbol);
}

}  // namespace velmora
