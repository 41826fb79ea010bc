#include "engine/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace velmora {
namespace {

constexpr int AMOUNT_DECIMALS = 8;

std::string fixed_text(double x, int decimals)
{
    if (!std::isfinite(x)) return std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf");
    std::string text = fmt::format("{:.{}f}", x, std::clamp(decimals, 0, 15));
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);  // no "-0.00"
    return text;
}

}  // namespace

std::string price_text(double price, int digits) { return fixed_text(price, digits); }

std::string ratio_text(double x) { return fixed_text(x, 2); }

std::string amount_text(double x) { return short_text(x, AMOUNT_DECIMALS); }

std::string short_text(double x, int decimals)
{
    std::string text = fixed_text(x, decimals);
    if (!std::isfinite(x) || text.find('.') == std::string::npos) return text;
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string price_list_text(std::span<const double> prices, int digits)
{
    std::string out = "[";
    for (std::size_t i = 0; i < prices.size(); ++i) out += (i ? ", " : "") + price_text(prices[i], digits);
    return out + "]";
}

std::string event_float_text(double x)
{
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::scientific);
    std::string_view sci(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));  // "-1.25e-05"
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e))
        if (c != '.') digits += c;
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole)
                out += digits + std::string(whole - digits.size(), '0') + ".0";
            else
                out += digits.substr(0, whole) + "." + digits.substr(whole);
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

}  // namespace velmora
