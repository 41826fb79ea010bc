#include "exchange/decimal_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace velmora::exchange {

constexpr int MOST_DECIMALS = 12;

int step_decimals(double step)
{
    if (!(step > 0) || !std::isfinite(step)) return 0;
    for (int decimals = 0; decimals < MOST_DECIMALS; ++decimals) {
        const double scaled = step * std::pow(10.0, decimals);
        if (std::abs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, scaled)) return decimals;
    }
    return MOST_DECIMALS;
}

std::string decimal_text(double value, int decimals)
{
    if (!std::isfinite(value)) return "0";
    const int d = std::clamp(decimals, 0, MOST_DECIMALS);
    std::string text = fmt::format("{:.{}f}", value, d);
    if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') text.erase(0, 1);  // no "-0.00"
    return text;
}

}  // namespace velmora::exchange
