// Keys of a free JSON object body, read the way the exchange's routes read
// them: a key that is missing or null takes its default, and a value of
// another kind throws std::invalid_argument naming the key (never the value,
// which may be a secret), for the route to answer as its error.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora::web {

std::string body_text(const nlohmann::json& body, const char* key, const std::string& fallback);
// A JSON number or a decimal text ("0.002"); finite.
double body_number(const nlohmann::json& body, const char* key, double fallback);
bool body_flag(const nlohmann::json& body, const char* key, bool fallback);
// A list of texts; empty when missing.
std::vector<std::string> body_texts(const nlohmann::json& body, const char* key);

}  // namespace velmora::web
