/*
 * Builds the simulated terminal's fixed instrument table once and hands out the same list
 * afterwards. The two helpers fill in what currency pairs and the other instruments have in
 * common, and make_instruments then adjusts single entries by name for currency, visibility, trade
 * mode, execution and sessions. Those adjustments match exact names, so renaming an entry in the
 * table silently drops its exceptions.
 */
#include "sim/instruments.h"

namespace velmora::sim {
namespace {

using namespace mt5;

constexpr int fok_ioc = SYMBOL_FILLING_FOK | SYMBOL_FILLING_IOC;

InstrumentSpec fx(std::string name, std::string base, std::string quote, int digits, double ref, double weekly_vol,
                  int spread)
{
    InstrumentSpec s;
    // The description must be put together before base and quote are moved into the spec below.
    s.description = base + " vs " + quote;
    s.name = std::move(name);
    s.currency_base = std::move(base);
    s.currency_profit = std::move(quote);
    s.digits = digits;
    // Covers the two digit counts used for pairs: 3 gives 0.001 and 5 gives 0.00001. Any other
    // count would also get 0.00001.
    s.point = digits == 3 ? 0.001 : 0.00001;
    s.contract_size = 100000;
    s.volume_min = 0.01;
    s.volume_step = 0.01;
    s.volume_max = 100;
    s.filling_mode = fok_ioc;
    s.stops_level = 10;
    s.freeze_level = 5;
    s.max_leverage = 500;
    s.reference_price = ref;
    s.weekly_volatility = weekly_vol;
    s.typical_spread = spread;
    return s;
}

InstrumentSpec cfd(std::string name, std::string description, std::string quote, int digits, double contract,
                   double volume_min, double volume_max, int filling, int stops_level, double max_leverage, double ref,
                   double weekly_vol, int spread)
{
    InstrumentSpec s;
    s.name = std::move(name);
    s.description = std::move(description);
    // Takes the first three letters, so XAUUSD gives XAU. An index name has no currency there
    // (US30 would give US3), which is why make_instruments overwrites it.
    s.currency_base = s.name.substr(0, 3);
    s.currency_profit = std::move(quote);
    s.digits = digits;
    s.point = 1.0;
    // One division per digit: two digits take 1 to 0.1 and then 0.01.
    for (int i = 0; i < digits; ++i) s.point /= 10;
    s.contract_size = contract;
    s.volume_min = volume_min;
    // The smallest volume doubles as the step, so an index with a minimum of 0.1 trades in steps
    // of 0.1.
    s.volume_step = volume_min;
    s.volume_max = volume_max;
    s.filling_mode = filling;
    s.stops_level = stops_level;
    s.freeze_level = 0;
    s.max_leverage = max_leverage;
    s.reference_price = ref;
    s.weekly_volatility = weekly_vol;
    s.typical_spread = spread;
    return s;
}

std::vector<InstrumentSpec> make_instruments()
{
    std::vector<InstrumentSpec> list = {
        fx("EURUSD", "EUR", "USD", 5, 1.0850, 0.011, 8),
        fx("GBPUSD", "GBP", "USD", 5, 1.2700, 0.013, 12),
        fx("USDJPY", "USD", "JPY", 3, 150.00, 0.013, 10),
        fx("AUDUSD", "AUD", "USD", 5, 0.6600, 0.014, 10),
        fx("USDCHF", "USD", "CHF", 5, 0.8800, 0.012, 12),
        fx("USDCAD", "USD", "CAD", 5, 1.3600, 0.010, 14),
        fx("EURJPY", "EUR", "JPY", 3, 162.00, 0.014, 18),
        cfd("XAUUSD", "Gold vs US Dollar", "USD", 2, 100, 0.01, 50, SYMBOL_FILLING_FOK, 20, 100, 2350, 0.022, 25),
        cfd("XAGUSD", "Silver vs US Dollar", "USD", 3, 5000, 0.01, 50, SYMBOL_FILLING_FOK, 20, 100, 28.0, 0.035, 30),
        cfd("BTCUSD", "Bitcoin vs US Dollar", "USD", 2, 1, 0.01, 20, SYMBOL_FILLING_IOC, 0, 5, 65000, 0.080, 1500),
        cfd("ETHUSD", "Ethereum vs US Dollar", "USD", 2, 1, 0.01, 50, SYMBOL_FILLING_IOC, 0, 5, 3200, 0.090, 150),
        cfd("US30", "Wall Street 30 Index", "USD", 1, 1, 0.1, 50, fok_ioc, 30, 50, 39000, 0.020, 20),
        cfd("US500", "US 500 Index", "USD", 2, 1, 0.1, 50, fok_ioc, 50, 50, 5300, 0.020, 50),
        cfd("GER40", "Germany 40 Index", "EUR", 1, 1, 0.1, 50, fok_ioc, 20, 50, 18500, 0.022, 15),
        fx("USDSEK", "USD", "SEK", 5, 10.500, 0.015, 60),
        fx("USDTRY", "USD", "TRY", 5, 32.000, 0.020, 300),
    };
    for (auto& s : list) {
        if (s.name == "US30" || s.name == "US500" || s.name == "GER40") s.currency_base = s.currency_profit;
        if (s.name == "USDSEK") s.visible = false;
        if (s.name == "USDTRY") s.trade_mode = SYMBOL_TRADE_MODE_DISABLED;
        // Instant execution allows only fill-or-kill under fillings_allowed, so the metals' rows
        // above must keep SYMBOL_FILLING_FOK as long as this line stands.
        if (s.name == "XAUUSD" || s.name == "XAGUSD") s.execution_mode = SYMBOL_TRADE_EXECUTION_INSTANT;
        if (s.name == "US30" || s.name == "US500") {
            s.sessions = TradingSessions(us_index_week());
        } else if (s.name == "GER40") {
            s.sessions = TradingSessions(european_index_week());
        } else if (s.name != "BTCUSD" && s.name != "ETHUSD") {
            // BTCUSD and ETHUSD reach no branch and keep the default-constructed sessions.
            s.sessions = TradingSessions(forex_week());
        }
    }
    return list;
}

}  // namespace

const std::vector<InstrumentSpec>& default_instruments()
{
    // A function-local static is initialised once, on the first call, even when threads race for
    // it; the returned reference stays valid until the program ends.
    static const std::vector<InstrumentSpec> list = make_instruments();
    return list;
}

}  // namespace velmora::sim
