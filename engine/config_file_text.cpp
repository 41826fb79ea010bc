#include "engine/config_file_text.h"

namespace velmora {

std::string config_text(const nlohmann::ordered_json& config)
{
    return config.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

void merge_settings_sections(nlohmann::json& doc, const nlohmann::json& stored, std::span<const char* const> sections)
{
    if (!stored.is_object()) return;
    for (const char* section : sections) {
        const auto from = stored.find(section);
        if (from == stored.end() || !from->is_object()) continue;
        nlohmann::json& into = doc[section];
        if (!into.is_object()) into = nlohmann::json::object();
        for (const auto& [key, value] : from->items()) into[key] = value;
    }
}

}  // namespace velmora
