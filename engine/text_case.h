// ASCII case changes for symbol names, directions and strategy texts.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace velmora {

inline std::string upper_text(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

inline std::string lower_text(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace velmora
