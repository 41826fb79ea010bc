#include "engine/instrument_utils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <string_view>

#include "engine/engine.h"
#include "engine/log_file.h"
#include "engine/text_case.h"
#include "engine/text_search.h"
#include "engine/mt5.h"

namespace velmora {
namespace {

constexpr double DEFAULT_PIP = 0.0001;
constexpr double JPY_FALLBACK_PIP = 0.01;
constexpr int DEFAULT_DIGITS = 5;

// The symbol's record, or nothing when there is none or the call fails.
std::optional<mt5::SymbolInfo> symbol_record(const std::string& symbol, const MarketData& market)
{
    try {
        return market.symbol_info(symbol);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Rounds the decimal text of a non-negative number (digits and at most one
// '.') to `digits` decimals, half to even, and returns the rounded text.
std::string round_decimal_text(std::string_view text, int digits)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || text.size() - dot - 1 <= static_cast<std::size_t>(digits))
        return std::string(text);
    std::string kept(text.substr(0, dot));
    kept += text.substr(dot + 1, digits);  // all kept digits, without the point
    const std::string_view dropped = text.substr(dot + 1 + digits);
    const bool above_half =
        dropped[0] > '5' || (dropped[0] == '5' && dropped.find_first_not_of('0', 1) != std::string_view::npos);
    const bool tie = dropped[0] == '5' && !above_half;
    const bool odd = (kept.back() - '0') % 2 == 1;
    if (above_half || (tie && odd)) {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i - 1];
    }
    if (digits > 0) kept.insert(kept.end() - digits, '.');
    return kept;
}

}  // namespace

namespace {

std::string classify_by_name(const std::string& symbol)
{
    const std::string s = upper_text(symbol);
    if (contains_any(s, {"BTC", "ETH", "XRP", "LTC", "ADA", "DOGE"})) return "crypto";
    if (contains_any(s, {"US30", "DJI", "DJ30", "USTEC", "NAS", "NDX", "US500", "SPX", "GER30", "DAX", "DE30", "JP225",
                         "UK100", "FTSE", "HK50", "FR40", "ES35"}))
        return "index";
    if (contains_any(s, {"XAU", "GOLD", "XAG", "SILVER", "XBR", "BRN", "WTI", "OIL", "CL", "NG", "COPPER"}))
        return "commodity";
    return "forex";
}

}  // namespace

std::string classify_instrument(const std::string& symbol)
{
    // Asked for the same few names many times a cycle; the answer depends on
    // the name alone, and the engine remembers it.
    struct KnownInstrumentClasses {
        std::mutex mutex;
        std::map<std::string, std::string, std::less<>> known;
    };
    if (!engine_installed()) return classify_by_name(symbol);
    auto& classes = engine().memos.get<KnownInstrumentClasses>();
    std::lock_guard lock(classes.mutex);
    auto it = classes.known.find(symbol);
    if (it == classes.known.end()) {
        if (classes.known.size() >= 1024) classes.known.clear();
        it = classes.known.emplace(symbol, classify_by_name(symbol)).first;
    }
    return it->second;
}

double get_pip_size(const std::string& symbol, const MarketData& market)
{
    std::string kind = "forex";
    try {
        kind = classify_instrument(symbol);
    } catch (const std::exception&) {
        // An unknown class is treated as a currency pair.
    }
    if (kind == "forex") {
        // A JPY pair is quoted to two or three places, so its pip is its point;
        // every other pair's pip is the fourth decimal whatever its digits.
        if (upper_text(symbol).find("JPY") == std::string::npos) return DEFAULT_PIP;
        const auto info = symbol_record(symbol, market);
        return info && info->point > 0 ? info->point : JPY_FALLBACK_PIP;
    }
    const auto info = symbol_record(symbol, market);
    return info ? info->point : DEFAULT_PIP;
}

double to_pips(double distance, double pip_size)
{
    if (!(pip_size > 0)) return 0;
    return std::round(distance / pip_size * 1e6) / 1e6;
}

// A double rarely holds a decimal tie exactly (1.234565 is stored a little
// above or below it), so the price is taken as the shortest decimal that reads
// back as the same double - the number as the terminal prints it - and that
// decimal is rounded half to even. So 1.234565 → 1.23456 and 2.675 → 2.68 at
// 2 places, whichever side of the tie their binary values fall.
int price_digits(const std::string& symbol, const MarketData& market)
{
    const auto info = symbol_record(symbol, market);
    return std::max(0, info ? info->digits : DEFAULT_DIGITS);
}

double round_price(const std::string& symbol, double price, const MarketData& market)
{
    const int digits = price_digits(symbol, market);
    if (!std::isfinite(price)) return price;

    std::array<char, 512> buffer{};  // room for the longest fixed-notation double
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(price), std::chars_format::fixed);
    if (written.ec != std::errc{}) return price;
    const std::string rounded =
        round_decimal_text(std::string_view(buffer.data(), written.ptr - buffer.data()), digits);

    double magnitude = 0;
    const auto read = std::from_chars(rounded.data(), rounded.data() + rounded.size(), magnitude);
    if (read.ec != std::errc{}) return price;
    return std::signbit(price) ? -magnitude : magnitude;
}

mt5::OrderFilling get_filling_type(const std::string& symbol, const MarketData& market)
{
    const auto info = symbol_record(symbol, market);
    if (!info) {
        log_error("Symbol info not found for " + symbol);
        return mt5::ORDER_FILLING_IOC;
    }
    // IOC first: it fills what it can, where FOK would reject a partial fill.
    if (info->filling_mode & mt5::SYMBOL_FILLING_IOC) {
        log_info("Selected ORDER_FILLING_IOC for " + symbol);
        return mt5::ORDER_FILLING_IOC;
    }
    if (info->filling_mode & mt5::SYMBOL_FILLING_FOK) {
        log_info("Selected ORDER_FILLING_FOK for " + symbol);
        return mt5::ORDER_FILLING_FOK;
    }
    if (info->filling_mode & mt5::SYMBOL_FILLING_RETURN) {
        log_info("Selected ORDER_FILLING_RETURN for " + symbol);
        return mt5::ORDER_FILLING_RETURN;
    }
    log_warning("No supported filling type for " + symbol + ", defaulting to ORDER_FILLING_IOC");
    return mt5::ORDER_FILLING_IOC;
}

double convert_usd_to_account(double amount_usd, const MarketData& market)
{
    try {
        const auto account = mt5::account_info();
        const std::string currency = account ? account->currency : "USD";
        if (currency == "USD") return amount_usd;
        // A preset amount for this account currency, not an exchange rate.
        if (currency == "UGX") return 700000.0;

        std::optional<std::string> conversion;
        for (const std::string& name :
             {"USD" + currency, "USD" + currency + "m", currency + "USD", currency + "USDm"}) {
            const auto info = market.symbol_info(name);
            if (info && info->visible) {
                conversion = name;
                break;
            }
        }
        if (!conversion) return amount_usd;
        const auto tick = market.tick(*conversion);
        if (!tick) return amount_usd;
        // USD first: the quote is account currency per dollar; otherwise dollars
        // per unit. A price of 0 is no price: the amount stays as it was.
        if (conversion->starts_with("USD")) return tick->bid > 0 ? amount_usd * tick->bid : amount_usd;
        return tick->ask > 0 ? amount_usd / tick->ask : amount_usd;
    } catch (const std::exception&) {
        return amount_usd;
    }
}

std::vector<std::string> get_available_symbols()
{
    std::optional<std::vector<mt5::SymbolInfo>> all;
    try {
        all = mt5::symbols_get();
    } catch (const std::exception&) {
        // A failed call counts as no answer, which the line below reports.
    }
    if (!all) {
        log_error("Failed to fetch symbols from MT5");
        return {};
    }
    std::vector<std::string> names;
    for (const auto& info : *all)
        if (info.visible) names.push_back(info.name);
    return names;
}

}  // namespace velmora
