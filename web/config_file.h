// bot_config.json as the web dashboard saves it: one JSON object on one line,
// keys symbols, lot_size, chart_symbol, advanced_settings in that order, with
// non-ASCII characters escaped. The desktop console reads the same file.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/config_file_text.h"

namespace velmora::web {

using velmora::CONFIG_FILE;
using velmora::config_text;

// The file's object built from a /save-config body: each name of `symbols`
// with true, `lot` as text (empty when missing, null, 0 or empty), `chart` as
// text and `advanced_settings` unchanged (an empty object when missing).
// Throws std::invalid_argument when `symbols` is not a list of names.
nlohmann::ordered_json web_config(const nlohmann::ordered_json& body);

// Replaces bot_config.json in `folder` whole; throws with the failure's text,
// leaving the old file as it was.
void save_web_config(const std::filesystem::path& folder, const nlohmann::ordered_json& body);

}  // namespace velmora::web
