// JSON that comes from outside (request bodies, files, exchange and relay
// answers), parsed with a bound on its nesting: a value nested thousands of
// levels deep parses fine but overflows the stack of whatever later prints,
// copies or compares it, so nothing deeper than the limit is ever kept.
#pragma once

#include <cstddef>
#include <exception>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Arrays and objects inside one another, the outermost counting as 1.
inline constexpr int JSON_DEPTH_LIMIT = 64;

// The byte offset of the first bracket that opens a level past `limit`, if
// any; brackets inside strings do not count. Says nothing about validity.
std::optional<std::size_t> json_too_deep_at(std::string_view text, int limit = JSON_DEPTH_LIMIT);

// Parse `text`; throw nlohmann::json::parse_error when it is not JSON or is
// nested deeper than the limit ("nested deeper than 64 levels").
nlohmann::json parse_json(std::string_view text);
nlohmann::ordered_json parse_ordered_json(std::string_view text);
// The same, with a discarded value instead of the exception; an envelope
// around a value from outside (a relayed request or reply) takes one more level.
nlohmann::json parse_json_or_discarded(std::string_view text, int limit = JSON_DEPTH_LIMIT);

// A failure of the parsers above in a few words, for a one-line message:
// "not valid JSON (byte 12)" or "nested deeper than 64 levels (byte 65)".
std::string json_failure(const std::exception& error);

}  // namespace velmora
