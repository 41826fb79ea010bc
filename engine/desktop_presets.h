// The desktop console's per-symbol presets: each fills the burst size, the
// take-profit and the stop of every available symbol of its group.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

struct DesktopPreset {
    std::string_view name;
    std::string_view sl_mode;
    double sl_value;
    std::string_view tp_mode;
    double tp_value;
    double tp_diff_percent;
    std::string_view tp_scale;
    int orders;
};

inline constexpr std::array<DesktopPreset, 5> DESKTOP_PRESETS = {{
    {"Crypto (BTC*)", "atr", 2.0, "percent", 1.0, 1.0, "linear", 2},
    {"Crypto High Volatility", "atr", 3.0, "percent", 1.0, 2.0, "linear", 2},
    {"Metal (XAU*)", "atr", 1.5, "percent", 1.0, 0.5, "linear", 2},
    {"FX Generic", "pips", 50.0, "r", 1.5, 0.0, "linear", 2},
    {"Scalp FX", "pips", 20.0, "r", 1.0, 0.0, "linear", 2},
}};

// The crypto presets take names containing "BTC", the metal preset names
// starting with "XAU", the others names starting with neither (upper-cased).
bool in_preset_group(const DesktopPreset& preset, const std::string& symbol);

// Writes orders_per_symbol, tp_per_symbol and sl_per_symbol entries for the
// symbols of the preset's group; returns the symbols it wrote.
std::vector<std::string> apply_desktop_preset(nlohmann::json& doc, const DesktopPreset& preset,
                                              const std::vector<std::string>& symbols);

}  // namespace velmora
