// One field of a CSV row, quoted when its text holds a comma, a quote or a
// line break, so that such a text (a strategy's name, a swept value) cannot
// split the row.
#pragma once

#include <string>

namespace velmora {

std::string csv_field(const std::string& text);

}  // namespace velmora
