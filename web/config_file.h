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

// The sections of the web document a saved file brings back.
inline constexpr const char* WEB_SECTIONS[] = {"general",           "entries",       "stops",         "limits",
                                               "per_symbol",        "orders_per_symbol", "tp_per_symbol",
                                               "sl_per_symbol"};

// At the launcher's start: the `advanced_settings` of bot_config.json in
// `folder`, when the file is there, merged into the web document section by
// section, with a line in the feed saying so. A file that cannot be read is
// left as it is and the feed says why.
void load_web_settings(const std::filesystem::path& folder);

}  // namespace velmora::web
