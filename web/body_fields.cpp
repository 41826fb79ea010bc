#include "web/body_fields.h"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "exchange/answer_numbers.h"

namespace velmora::web {
namespace {

using nlohmann::json;

// The key's value, or nothing when it is missing or null.
const json* present(const json& body, const char* key)
{
    const auto it = body.find(key);
    return it == body.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void refuse(const std::string& key, const char* what)
{
    throw std::invalid_argument(key + ": value is not " + what);
}

}  // namespace

std::string body_text(const json& body, const char* key, const std::string& fallback)
{
    const json* value = present(body, key);
    if (!value) return fallback;
    if (!value->is_string()) refuse(key, "a text");
    return value->get<std::string>();
}

double body_number(const json& body, const char* key, double fallback)
{
    const json* value = present(body, key);
    if (!value) return fallback;
    const auto number = value->is_boolean() ? std::nullopt : exchange::decimal_of(*value);
    if (!number || !std::isfinite(*number)) refuse(key, "a number");
    return *number;
}

bool body_flag(const json& body, const char* key, bool fallback)
{
    const json* value = present(body, key);
    if (!value) return fallback;
    if (!value->is_boolean()) refuse(key, "true or false");
    return value->get<bool>();
}

std::vector<std::string> body_texts(const json& body, const char* key)
{
    const json* value = present(body, key);
    if (!value) return {};
    if (!value->is_array()) refuse(key, "a list of texts");
    std::vector<std::string> out;
    for (const json& item : *value) {
        if (!item.is_string()) refuse(key, "a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace velmora::web
