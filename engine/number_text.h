// Numbers as the event lines print them inside maps and lists.
#pragma once

#include <span>
#include <string>

namespace velmora {

// The shortest digits that read back as the same double, positional for
// decimal exponents −4 … 15 (with ".0" when integral), otherwise scientific.
std::string event_float_text(double x);
// "[1.0842, 1.09]"
std::string event_list_text(std::span<const double> values);

}  // namespace velmora
