// Colours as a page writes them: #rgb, #rrggbb, #rrggbbaa or one of the
// CSS colour names (any letter case).
#pragma once

#include <optional>
#include <string_view>

namespace velmora::web {

struct Rgba {
    double red = 0;  // each 0..1
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const Rgba&) const = default;
};

// The colour, or nothing when `text` names none.
std::optional<Rgba> parse_css_colour(std::string_view text);

}  // namespace velmora::web
