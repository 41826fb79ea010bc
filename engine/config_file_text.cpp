#include "engine/config_file_text.h"

#include <fmt/format.h>

#include "engine/log_file.h"

namespace velmora {

std::string config_text(const nlohmann::ordered_json& config)
{
    return config.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// Why a stored value cannot stand in `section`, or nothing when it can: a
// per-symbol map holds a number of orders or an object of mode and value.
const char* malformed(const std::string& section, const nlohmann::json& value)
{
    if (section == "orders_per_symbol" && !value.is_number()) return "not a number";
    if ((section == "tp_per_symbol" || section == "sl_per_symbol") && !value.is_object()) return "not an object";
    return nullptr;
}

}  // namespace

void merge_settings_sections(nlohmann::json& doc, const nlohmann::json& stored, std::span<const char* const> sections)
{
    if (!stored.is_object()) return;
    for (const char* section : sections) {
        const auto from = stored.find(section);
        if (from == stored.end()) continue;
        if (!from->is_object()) {
            log_warning(fmt::format("{}: advanced_settings.{} ignored: not an object", CONFIG_FILE, section));
            continue;
        }
        nlohmann::json& into = doc[section];
        if (!into.is_object()) into = nlohmann::json::object();
        for (const auto& [key, value] : from->items()) {
            if (const char* why = malformed(section, value))
                log_warning(fmt::format("{}: advanced_settings.{}.{} ignored: {}", CONFIG_FILE, section, key, why));
            else into[key] = value;
        }
    }
}

}  // namespace velmora
