#include "web/available_symbols.h"

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/mt5.h"

namespace velmora::web {

bool fill_available_symbols()
{
    std::vector<std::string> names;
    if (const auto symbols = mt5::symbols_get())
        for (const auto& symbol : *symbols)
            if (symbol.visible) names.push_back(symbol.name);
    const bool filled = !names.empty();
    engine().AVAILABLE_SYMBOLS.set(std::move(names));
    if (!filled) log_error("Failed to fetch symbols from MT5");
    return filled;
}

}  // namespace velmora::web
