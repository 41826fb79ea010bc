// Quantities and prices as the exchange accepts them: plain decimal text with
// as many decimals as the symbol's step has, never exponent notation
// ("1e-05" is refused).
#pragma once

#include <string>

namespace velmora::exchange {

// The decimals of a step such as 0.00001 (5), 0.01 (2), 1 or 10 (0); at most 12.
int step_decimals(double step);

// `value` rounded to exactly `decimals` decimals ("0.00100"); a value that is
// not finite gives "0", and a negative zero loses its sign.
std::string decimal_text(double value, int decimals);

}  // namespace velmora::exchange
