// Substring tests on symbol names and strategy texts.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace velmora {

// True when `text` contains any of `parts`, case-sensitively.
inline bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts)
{
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return text.find(part) != std::string_view::npos; });
}

}  // namespace velmora
