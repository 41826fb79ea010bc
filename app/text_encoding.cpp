#include "app/text_encoding.h"

#include <cstdint>

namespace velmora {
namespace {

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::optional<std::string> from_utf16(std::string_view units, bool big_endian)
{
    if (units.size() % 2 != 0) return std::nullopt;
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<std::uint8_t>(units[i]);
        const auto b = static_cast<std::uint8_t>(units[i + 1]);
        return big_endian ? static_cast<char16_t>(a << 8 | b) : static_cast<char16_t>(b << 8 | a);
    };
    std::string out;
    out.reserve(units.size() / 2);
    for (std::size_t i = 0; i < units.size(); i += 2) {
        const char16_t u = unit(i);
        if (u == 0) return std::nullopt;
        if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
        if (u < 0xD800 || u > 0xDBFF) {
            append_utf8(out, u);
            continue;
        }
        i += 2;
        if (i >= units.size()) return std::nullopt;
        const char16_t low = unit(i);
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
    }
    return out;
}

}  // namespace

std::optional<std::string> utf8_text(std::string_view bytes)
{
    using namespace std::string_view_literals;
    // The UTF-32 little-endian mark begins like the UTF-16 one, so it is checked first.
    if (bytes.starts_with("\xFF\xFE\0\0"sv) || bytes.starts_with("\0\0\xFE\xFF"sv)) return std::nullopt;
    if (bytes.starts_with("\xFF\xFE"sv)) return from_utf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF"sv)) return from_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(bytes);
}

}  // namespace velmora
