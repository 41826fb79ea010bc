// bot_config.json, the user's saved choices: its name in the program folder
// and the text both of its writers (the web route and the desktop console) give it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace velmora {

inline constexpr const char* CONFIG_FILE = "bot_config.json";

// One line, keys in the object's order, non-ASCII characters escaped.
std::string config_text(const nlohmann::ordered_json& config);

}  // namespace velmora
