// Small text helpers shared by the readers of bar files.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace velmora::sim {

// Throws std::runtime_error("PATH:LINE: what").
[[noreturn]] void fail_at(const std::string& path, int line, const std::string& what);
// Without surrounding blanks, a trailing carriage return and one pair of quotes.
std::string_view trim_field(std::string_view s);
// A field as quoted in a message: cut to 40 bytes and with control and other
// non-printable bytes escaped, so the message stays one harmless line.
std::string shown_field(std::string_view field);

// Reads the whole of `text` as a number; false when anything is left over.
template <class T>
bool parse_whole(std::string_view text, T& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

}  // namespace velmora::sim
