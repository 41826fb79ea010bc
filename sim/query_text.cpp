/*
 * Splits query strings into decoded pairs, reads numbers strictly from text and writes them with a
 * fixed count of decimals. Malformed input gives an empty optional, so a caller can tell it from a
 * valid zero. The number readers check the whole text before they convert it, so the conversion
 * needs no error handling of its own.
 */
#include "sim/query_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velmora::sim {
namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both hex digits must lie inside the text: for "%4", i + 2 equals the size of 2 and the
        // escape is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_digit(text[i + 1]);
        const int low = hex_digit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<QueryParameters> parse_query(std::string_view query)
{
    QueryParameters params;
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        // The last pair has no '&' after it, so end + 1 would exceed what remove_prefix may take.
        query.remove_prefix(std::min(end + 1, query.size()));
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        // Splitting comes before decoding, so an escaped '&' or '=' stays inside its name or
        // value. Without a '=' the whole pair is the name and the value is empty.
        auto name = percent_decode(pair.substr(0, eq));
        auto value = percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        params.emplace_back(std::move(*name), std::move(*value));
    }
    return params;
}

std::optional<std::string> parameter(const QueryParameters& params, std::string_view name)
{
    for (const auto& [key, value] : params)
        if (key == name) return value;
    return std::nullopt;
}

std::optional<double> decimal_parameter(std::string_view text)
{
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (!all_digits(whole) || whole.size() > 20) return std::nullopt;
    if (dot != std::string_view::npos && (!all_digits(fraction) || fraction.size() > 20)) return std::nullopt;
    // strtod needs a terminated string, which a view does not promise; the copy provides it.
    return std::strtod(std::string(text).c_str(), nullptr);
}

std::optional<long long> integer_parameter(std::string_view text)
{
    long long value = 0;
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    // 18 digits fit in a long long, so from_chars cannot overflow.
    if (!all_digits(digits) || digits.size() > 18) return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string fixed_text(double value, int decimals)
{
    if (!std::isfinite(value)) return "0";
    std::string text = fmt::format("{:.{}f}", value, decimals);
    // Drops the sign of a value that rounds to zero: -0.001 at 2 decimals becomes "0.00".
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

int decimals_of(double step)
{
    // Tries each power of ten until the product is whole; the tolerance absorbs binary rounding.
    // 0.25 gives 0.25, 2.5, then 25, so 2.
    for (int d = 0; d <= 12; ++d)
        if (std::abs(step * std::pow(10.0, d) - std::round(step * std::pow(10.0, d))) < 1e-9) return d;
    return 12;
}

}  // namespace velmora::sim
