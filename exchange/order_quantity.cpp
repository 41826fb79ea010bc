#include "exchange/order_quantity.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "exchange/answer_numbers.h"

namespace velmora::exchange {

std::optional<std::string> quantity_refusal(double qty)
{
    if (!std::isfinite(qty)) return "qty: value is not a number";
    if (qty < 0) return "qty: value is negative";
    if (qty == 0) return "qty: value is zero";
    return std::nullopt;
}

double checked_quantity(double qty)
{
    if (const auto why = quantity_refusal(qty)) throw std::invalid_argument(*why);
    return qty;
}

double typed_quantity(std::string_view text, double when_empty)
{
    if (text.empty()) return when_empty;
    return checked_quantity(
        decimal_of(nlohmann::json(std::string(text))).value_or(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace velmora::exchange
