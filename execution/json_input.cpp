#include "execution/json_input.h"

#include <nlohmann/json.hpp>
#include <string>

namespace velmora {
namespace {

const std::string TOO_DEEP = "nested deeper than " + std::to_string(JSON_DEPTH_LIMIT) + " levels";

template <class Json>
Json parse_bounded(std::string_view text)
{
    if (const auto at = json_too_deep_at(text)) throw nlohmann::json::parse_error::create(101, *at + 1, TOO_DEEP, nullptr);
    return Json::parse(text);
}

}  // namespace

std::optional<std::size_t> json_too_deep_at(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;  // the escaped character, a quote included
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::nullopt;
}

nlohmann::json parse_json(std::string_view text) { return parse_bounded<nlohmann::json>(text); }

nlohmann::ordered_json parse_ordered_json(std::string_view text) { return parse_bounded<nlohmann::ordered_json>(text); }

nlohmann::json parse_json_or_discarded(std::string_view text, int limit)
{
    if (json_too_deep_at(text, limit)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

std::string json_failure(const std::exception& error)
{
    const auto* parse_error = dynamic_cast<const nlohmann::json::parse_error*>(&error);
    const bool too_deep = std::string_view(error.what()).ends_with(TOO_DEEP);
    std::string text = too_deep ? TOO_DEEP : "not valid JSON";
    return parse_error ? text + " (byte " + std::to_string(parse_error->byte) + ")" : text;
}

}  // namespace velmora
