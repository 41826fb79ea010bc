// The one rule for the quantity of an order a user asks for: a finite number
// above 0. The exchange's filters lift a smaller one to the symbol's minimum
// order, so a negative or zero quantity would buy or sell what nobody asked
// for. The web routes, the console's buttons and its loop start, and every
// market order itself check it here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::exchange {

// Nothing when `qty` may be sent; else why not: "qty: value is negative",
// "qty: value is zero" or "qty: value is not a number".
std::optional<std::string> quantity_refusal(double qty);

// `qty` when it may be sent; else throws std::invalid_argument with the refusal.
double checked_quantity(double qty);

// A quantity typed as decimal text ("0.002"): `when_empty` for an empty text,
// else the number when it may be sent; else throws std::invalid_argument with
// the refusal.
double typed_quantity(std::string_view text, double when_empty);

}  // namespace velmora::exchange
