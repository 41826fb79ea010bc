#include "app/settings_overrides.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velmora {
namespace {

std::vector<std::string> parts_of(std::string_view key)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key.find('.', start);
        parts.emplace_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool is_part(const std::string& part)
{
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

bool is_settings_key(std::string_view key)
{
    const auto parts = parts_of(key);
    return parts.size() >= 2 && std::all_of(parts.begin(), parts.end(), is_part);
}

nlohmann::json settings_from_overrides(const std::vector<std::string>& pairs)
{
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& pair : pairs) {
        const auto eq = pair.find('=');
        const std::string key = pair.substr(0, eq);
        if (eq == std::string::npos || !is_settings_key(key))
            throw std::invalid_argument("--set: expected SECTION.KEY=VALUE, got " + pair);
        nlohmann::json value = nlohmann::json::parse(pair.substr(eq + 1), nullptr, false);
        if (value.is_discarded())
            throw std::invalid_argument("--set: the value of " + key +
                                        " is not JSON (a number, true, false or \"text\")");
        nlohmann::json* at = &doc;
        for (const auto& part : parts_of(key)) {
            if (!at->is_object() && !at->is_null())
                throw std::invalid_argument("--set: " + key + " reaches into a value that is not a section");
            at = &(*at)[part];
        }
        *at = std::move(value);
    }
    return doc;
}

}  // namespace velmora
