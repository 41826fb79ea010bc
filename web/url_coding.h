// Percent-decoding of paths and query strings.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::web {

// Decodes "%XX" escapes (and "+" as a space when `plus_is_space`); nothing
// when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space = false);

// "a=1&b=x%20y" → {a: "1", b: "x y"}; the first of repeated names wins, and
// pairs that do not decode are dropped.
std::map<std::string, std::string> parse_query(std::string_view query);

}  // namespace velmora::web
