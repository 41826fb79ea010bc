#include "web/config_file.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/log_file.h"
#include "engine/settings_document.h"
#include "engine/number_text.h"
#include "execution/file_replace.h"
#include "execution/json_input.h"

namespace velmora::web {
namespace {

using nlohmann::ordered_json;

// A value given as text: strings as they are, numbers in their shortest
// round-trip form ("0.01"); nothing, null, false, 0 and "" are empty.
std::string as_text(const ordered_json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return "";
    const ordered_json& value = *it;
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "";
    if (value.is_number_integer() || value.is_number_unsigned()) return value == 0 ? "" : value.dump();
    if (value.is_number_float()) return value.get<double>() == 0 ? "" : event_float_text(value.get<double>());
    return value.dump();
}

ordered_json symbol_flags(const ordered_json& body)
{
    ordered_json flags = ordered_json::object();
    const auto it = body.find("symbols");
    if (it == body.end() || it->is_null()) return flags;
    if (!it->is_array()) throw std::invalid_argument("symbols must be a list of symbol names");
    for (const auto& name : *it) {
        if (!name.is_string()) throw std::invalid_argument("symbols must be a list of symbol names");
        flags[name.get<std::string>()] = true;
    }
    return flags;
}

}  // namespace

ordered_json web_config(const ordered_json& body)
{
    const auto settings = body.find("advanced_settings");
    ordered_json config = ordered_json::object();
    config["symbols"] = symbol_flags(body);
    config["lot_size"] = as_text(body, "lot");
    config["chart_symbol"] = as_text(body, "chart");
    config["advanced_settings"] = settings == body.end() ? ordered_json::object() : *settings;
    return config;
}

void save_web_config(const std::filesystem::path& folder, const ordered_json& body)
{
    replace_file(folder / CONFIG_FILE, config_text(web_config(body)));
}

void load_web_settings(const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / CONFIG_FILE;
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return;
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("it cannot be opened");
        const nlohmann::json config = parse_json(std::string(std::istreambuf_iterator<char>(in), {}));
        if (!config.is_object()) throw std::invalid_argument("it does not hold an object");
        const auto stored = config.find("advanced_settings");
        if (stored == config.end()) return;
        if (!stored->is_object()) throw std::invalid_argument("its advanced_settings is not an object");
        engine().web_advanced_settings->update(
            [&](nlohmann::json& doc) { merge_settings_sections(doc, *stored, WEB_SECTIONS); });
        log_message(fmt::format("{} Settings loaded from {}", ICON_INFO, file.string()));
    } catch (const std::exception& error) {
        const std::string line =
            fmt::format("{} could not be read ({}); the default settings are used", file.string(), error.what());
        log_error(line);
        log_message(fmt::format("{} {}", ICON_WARNING, line));
    }
}

}  // namespace velmora::web
