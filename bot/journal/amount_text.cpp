#include "bot/journal/amount_text.h"

#include <fmt/format.h>

#include <cctype>

namespace velmora {

std::string grouped_amount(double amount)
{
    // Rounded first, so that a carry (999.999 → 1000.00) is grouped too.
    const std::string plain = fmt::format("{:.2f}", amount);
    const std::size_t digits_from = plain.find_first_of("0123456789");
    const std::size_t point = plain.find('.');
    if (digits_from == std::string::npos || point == std::string::npos) return plain;  // nan, inf

    std::string out = plain.substr(0, digits_from);
    const std::size_t whole = point - digits_from;
    for (std::size_t i = 0; i < whole; ++i) {
        if (i > 0 && (whole - i) % 3 == 0) out += ',';
        out += plain[digits_from + i];
    }
    return out + plain.substr(point);
}

}  // namespace velmora
