// bot_config.json, the user's saved choices: its name in the program folder
// and the text both of its writers (the web route and the desktop console) give it.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>

namespace velmora {

inline constexpr const char* CONFIG_FILE = "bot_config.json";

// One line, keys in the object's order, non-ASCII characters escaped.
std::string config_text(const nlohmann::ordered_json& config);

// The file's `advanced_settings` merged shallowly into a document: for each
// top-level object of `stored` that names one of `sections`, its keys replace
// those of the document's section one by one; other keys are ignored. A
// section that is not an object, or a per-symbol entry of the wrong kind, is
// skipped with a warning in the log file.
void merge_settings_sections(nlohmann::json& doc, const nlohmann::json& stored,
                             std::span<const char* const> sections);

}  // namespace velmora
