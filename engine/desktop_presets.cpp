#include "engine/desktop_presets.h"

#include <nlohmann/json.hpp>

#include "engine/text_case.h"

namespace velmora {

bool in_preset_group(const DesktopPreset& preset, const std::string& symbol)
{
    const std::string name = upper_text(symbol);
    const bool crypto = name.find("BTC") != std::string::npos;
    const bool btc_first = name.starts_with("BTC");
    const bool metal = name.starts_with("XAU");
    if (preset.name.starts_with("Crypto")) return crypto;
    if (preset.name.starts_with("Metal")) return metal;
    return !btc_first && !metal;
}

std::vector<std::string> apply_desktop_preset(nlohmann::json& doc, const DesktopPreset& preset,
                                              const std::vector<std::string>& symbols)
{
    std::vector<std::string> written;
    for (const std::string& symbol : symbols) {
        if (!in_preset_group(preset, symbol)) continue;
        doc["orders_per_symbol"][symbol] = preset.orders;
        doc["tp_per_symbol"][symbol] = {{"mode", preset.tp_mode},
                                        {"value", preset.tp_value},
                                        {"price_diff_percent", preset.tp_diff_percent},
                                        {"price_scale", preset.tp_scale}};
        doc["sl_per_symbol"][symbol] = {{"mode", preset.sl_mode}, {"value", preset.sl_value}};
        written.push_back(symbol);
    }
    return written;
}

}  // namespace velmora
