// The triangular arbitrage probe at the top of each scan cycle: a currency
// triangle among the selected symbols whose chained prices turn one unit of a
// currency into more than one gets three small market sells.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

inline constexpr double ARBITRAGE_LOT = 0.01;

// Base and quote currency of a symbol name: trailing lower-case "m"s (a
// broker suffix) dropped, then the first three letters and the next three.
std::pair<std::string, std::string> currency_pair(const std::string& symbol);

// Units of `to` that one unit of `from` buys: the ask of the pair named
// from+to, else 1 ÷ the bid of to+from; nothing without a usable quote.
std::optional<double> conversion_rate(const std::string& from, const std::string& to);

struct ArbitrageTriangle {
    std::vector<std::string> path;  // first, second, third and first leg again
    double profit;                  // per unit of the first currency
};

// The first profitable triangle among `symbols`, in their order; never throws.
std::optional<ArbitrageTriangle> find_triangular_arbitrage(const std::vector<std::string>& symbols);

// Looks for a triangle and, when one pays, reports it and sells 0.01 lots on
// each of its legs. Never throws: it runs outside the cycle's error handler.
void arbitrage_probe(const std::vector<std::string>& symbols);

}  // namespace velmora
