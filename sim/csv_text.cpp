/*
 * Cleans the raw fields of bar files and words the errors about them, with fail_at as the common
 * exit by exception.
 */
#include "sim/csv_text.h"

#include <stdexcept>

#include <fmt/format.h>

namespace velmora::sim {

void fail_at(const std::string& path, int line, const std::string& what)
{
    throw std::runtime_error(fmt::format("{}:{}: {}", path, line, what));
}

std::string_view trim_field(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    // Quotes come off last, so blanks inside them stay: "\" 1.5\"" keeps its space and then fails
    // parse_whole.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

std::string shown_field(std::string_view field)
{
    std::string out;
    for (const char ch : field.substr(0, 40)) {
        const auto c = static_cast<unsigned char>(ch);
        // Works byte by byte: a tab shows as \x09.
        if (c >= 0x20 && c < 0x7f)
            out += ch;
        else
            out += fmt::format("\\x{:02x}", c);
    }
    if (field.size() > 40) out += "...";
    return out;
}

}  // namespace velmora::sim
