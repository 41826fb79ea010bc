// Money amounts as the journal's event lines print them.
#pragma once

#include <string>

namespace velmora {

// Two decimals with a comma between groups of three digits:
// 1234567.891 → "1,234,567.89", −1234.5 → "-1,234.50".
std::string grouped_amount(double amount);

}  // namespace velmora
