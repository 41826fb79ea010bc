// Numbers as the program's own lines print them: as a person reads them, with
// no float noise ("0.6666666666666666") and no Python spellings ("None").
#pragma once

#include <span>
#include <string>

namespace velmora {

// A price to the symbol's digits: "1.08420"; never "-0.00000".
std::string price_text(double price, int digits);
// A confidence, score, strength or threshold to two decimals: "0.67".
std::string ratio_text(double x);
// A quantity, lot, volume or setting as typed: at most 8 decimals, trailing
// zeros dropped: "0.3", "0.001", "2".
std::string amount_text(double x);
// `x` to at most `decimals` decimals, trailing zeros dropped: "2", "1.5", "0.33".
std::string short_text(double x, int decimals);
// "[1.08420, 1.09000]"
std::string price_list_text(std::span<const double> prices, int digits);

// The shortest digits that read back as the same double, positional for
// decimal exponents −4 … 15 (with ".0" when integral), otherwise scientific:
// how the settings file writes its numbers, and the one constant a line quotes
// in that form ("2.0").
std::string event_float_text(double x);

}  // namespace velmora
