/*
 * Checks how symbols are classified, how pips, prices and filling modes are derived from symbol
 * data, how dollar amounts are converted to the account currency, and which symbols are listed.
 * The functions under test take no terminal and ask the one attached last through
 * mt5::attach_terminal. Tests steer them by logging into another account, attaching a terminal
 * with extra instruments, or wrapping one in QuoteOverrideTerminal. Where a return value cannot
 * tell two outcomes apart, the log file is read as well.
 */
#include "engine/instrument_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/forwarding_terminal.h"

namespace velmora {
namespace instrument_utils_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Passes every call to the simulated terminal, except that one symbol's tick
// can be fixed and account_info can be made to throw.
class QuoteOverrideTerminal final : public testing::ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;

    std::string fixed_symbol;
    // Copied on each request, so a test can change bid or ask between two conversions without
    // attaching again.
    mt5::Tick fixed_tick;
    bool account_throws = false;

    std::optional<mt5::Tick> symbol_info_tick(const std::string& s) override
    {
        // Wrapping the tick in an optional gives both branches the same type; the wrapped terminal
        // may still answer with no tick.
        return s == fixed_symbol ? std::optional(fixed_tick) : inner_->symbol_info_tick(s);
    }
    std::optional<mt5::AccountInfo> account_info() override
    {
        // A failure by exception, as opposed to an empty answer, so callers need a catch and not
        // just a check.
        if (account_throws) throw std::runtime_error("terminal gone");
        return inner_->account_info();
    }
};

// The base fixture's terminal stays alive beside `custom`; after use_terminal the mt5 calls go to
// `custom`, and changes to `terminal` no longer affect them.
class InstrumentTest : public testing::EngineTest {
protected:
    // Attaches a simulated terminal on the same clock whose market has the
    // default instruments plus `extra`, logged into one account in `currency`.
    void use_terminal(std::vector<sim::InstrumentSpec> extra, const std::string& currency)
    {
        auto instruments = sim::default_instruments();
        instruments.insert(instruments.end(), extra.begin(), extra.end());
        sim::SimSettings settings;
        settings.terminal_path = sim::DEFAULT_TERMINAL_PATH;
        settings.accounts = {{3001, "pass", "Test-X", currency + " one", currency, 10000, 100}};
        // Has to match the single account above, because initialize() is called without
        // credentials.
        settings.default_login = 3001;
        custom = std::make_shared<sim::SimTerminal>(clock, std::make_shared<sim::Market>(instruments, 5), settings);
        mt5::attach_terminal(custom);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(mt5::initialize());
    }

    static sim::InstrumentSpec extra_symbol(std::string name, int filling, bool visible = true)
    {
        // Starts from a complete default instrument, so price data and digits are usable and only
        // the name, filling mask and visibility differ.
        sim::InstrumentSpec s = sim::default_instruments().front();
        s.name = std::move(name);
        s.filling_mode = filling;
        s.visible = visible;
        return s;
    }

    std::shared_ptr<sim::SimTerminal> custom;
};

TEST(ClassifyInstrument, FirstMatchingGroupDecides)
{
    struct Case {
        const char* symbol;
        const char* want;
    };
    // The order of the groups shows in mixed names: DAXOIL is an index although USOIL is a
    // commodity, and BTCGOLD is crypto. Names that match no group, such as US100 and GER40, fall
    // through to forex.
    const Case cases[] = {
        {"XAUUSD", "commodity"}, {"XAGUSD", "commodity"}, {"USOIL", "commodity"}, {"BTCUSD", "crypto"},
        {"ethusd", "crypto"},    {"US30", "index"},       {"NAS100", "index"},    {"EURUSD", "forex"},
        {"US100", "forex"},      {"GER40", "forex"},      {"BTCGOLD", "crypto"},  {"DAXOIL", "index"},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_instrument(c.symbol), c.want) << c.symbol;
}

TEST_F(InstrumentTest, PipSizeByClassAndQuote)
{
    struct Case {
        const char* why;
        const char* symbol;
        double want;
    };
    // Only the five-digit pair has a pip of ten points (0.00001 * 10); the other known symbols use
    // their point. Without symbol data the name decides: 0.01 with JPY in it, otherwise 0.0001,
    // even for a commodity. A known three-digit JPY pair thus gets 0.001, but an unknown one 0.01.
    const Case cases[] = {
        {"five-digit pair: the fourth decimal", "EURUSD", 0.0001},
        {"three-digit JPY pair: its point", "USDJPY", 0.001},
        {"JPY cross: its point", "EURJPY", 0.001},
        {"gold: its point", "XAUUSD", 0.01},
        {"index: its point", "US30", 0.1},
        {"crypto: its point", "BTCUSD", 0.01},
        {"unknown pair", "NOSUCH", 0.0001},
        {"unknown JPY pair", "ABCJPY", 0.01},
        {"unknown commodity", "NOSUCHOIL", 0.0001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_DOUBLE_EQ(get_pip_size(c.symbol), c.want);
    }
}

// Ties are judged on the decimal digits as written, not on the stored binary value, and go to the
// even digit: 1.234565 becomes 1.23456, and 1.234575 becomes 1.23458. Multiplying by 10^5 and
// rounding is not enough: for 1.080075 the product falls just below 108007.5 and would give
// 1.08007 instead of 1.08008.
TEST_F(InstrumentTest, RoundPriceTreatsDecimalTiesAsTies)
{
    struct Case {
        const char* why;
        const char* symbol;
        double price;
        double want;
    };
    // Several of these doubles lie just below or above their decimal tie; the
    // tie still goes to the even digit.
    const Case cases[] = {
        {"tie, even digit kept (stored below the tie)", "EURUSD", 1.234565, 1.23456},
        {"tie, odd digit rounds up (stored below the tie)", "EURUSD", 1.234575, 1.23458},
        {"tie, even digit kept (stored above the tie)", "EURUSD", 1.234585, 1.23458},
        {"tie that scaling by 10^5 would round down", "EURUSD", 1.080075, 1.08008},
        {"tie that scaling by 10^5 would round up", "EURUSD", 1.080105, 1.0801},
        {"above the tie", "EURUSD", 1.2345651, 1.23457},
        {"below the tie", "EURUSD", 1.2345649, 1.23456},
        {"negative tie", "EURUSD", -1.234575, -1.23458},
        {"carry into the units", "EURUSD", 9.999995, 10.0},
        {"fewer decimals than digits: unchanged", "EURUSD", 1.23, 1.23},
        {"three digits", "USDJPY", 150.1245, 150.124},
        {"two digits, stored below the tie", "XAUUSD", 2.675, 2.68},
        {"two digits, exact binary tie", "XAUUSD", 2350.125, 2350.12},
        {"one digit", "US30", 39000.35, 39000.4},
        {"unknown symbol: five places", "NOSUCH", 1.2345678, 1.23457},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Compared exactly: the result has to be the very double that the decimal literal gives,
        // with no error left from scaling.
        EXPECT_EQ(round_price(c.symbol, c.price), c.want);
    }
    // NaN has to come through unharmed; it equals nothing, itself included, hence isnan.
    EXPECT_TRUE(std::isnan(round_price("EURUSD", std::nan(""))));
}

TEST_F(InstrumentTest, FillingFollowsTheSymbolsMask)
{
    use_terminal({extra_symbol("RETONLY", mt5::SYMBOL_FILLING_RETURN), extra_symbol("NOFILL", 0)}, "USD");
    struct Case {
        const char* symbol;
        mt5::OrderFilling want;
        const char* line;
    };
    // RETONLY and NOFILL carry masks made for this test. NOFILL and NOSUCH both end at IOC, like a
    // normal choice, so only the log line tells a missing mask, a missing symbol and a real
    // selection apart.
    const Case cases[] = {
        {"EURUSD", mt5::ORDER_FILLING_IOC, "INFO | Selected ORDER_FILLING_IOC for EURUSD"},
        {"XAUUSD", mt5::ORDER_FILLING_FOK, "INFO | Selected ORDER_FILLING_FOK for XAUUSD"},
        {"BTCUSD", mt5::ORDER_FILLING_IOC, "INFO | Selected ORDER_FILLING_IOC for BTCUSD"},
        {"US30", mt5::ORDER_FILLING_IOC, "INFO | Selected ORDER_FILLING_IOC for US30"},
        {"RETONLY", mt5::ORDER_FILLING_RETURN, "INFO | Selected ORDER_FILLING_RETURN for RETONLY"},
        {"NOFILL", mt5::ORDER_FILLING_IOC,
         "WARNING | No supported filling type for NOFILL, defaulting to ORDER_FILLING_IOC"},
        {"NOSUCH", mt5::ORDER_FILLING_IOC, "ERROR | Symbol info not found for NOSUCH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(get_filling_type(c.symbol), c.want);
        // The file keeps growing over the cases, but each expected line names its own symbol, so
        // an earlier case cannot satisfy a later one.
        EXPECT_THAT(log_file_text(), HasSubstr(c.line));
    }
}

TEST_F(InstrumentTest, UsdAmountIntoTheAccountCurrency)
{
    EXPECT_EQ(convert_usd_to_account(200), 200) << "USD account";

    ASSERT_TRUE(mt5::login(2001, "euro-pass", "Test-EU"));
    // Read just before the conversion with the clock standing still, so both should see the same
    // quote.
    const auto eurusd = *mt5::symbol_info_tick("EURUSD");
    EXPECT_DOUBLE_EQ(convert_usd_to_account(200), 200 / eurusd.ask) << "EUR per dollar is 1 / EURUSD ask";

    terminal->set_no_tick("EURUSD", true);
    EXPECT_EQ(convert_usd_to_account(200), 200) << "no quote: unchanged";
    terminal->set_no_tick("EURUSD", false);

    // Wraps the terminal already logged into the EUR account, so no new login is needed.
    auto fixed = std::make_shared<QuoteOverrideTerminal>(terminal);
    mt5::attach_terminal(fixed);
    fixed->fixed_symbol = "EURUSD";
    fixed->fixed_tick.bid = 1.2498;
    // 200 / 1.25 is exactly 160, while the bid of 1.2498 would give about 160.03, so using the
    // wrong side of the quote shows.
    fixed->fixed_tick.ask = 1.25;
    EXPECT_DOUBLE_EQ(convert_usd_to_account(200), 160);
    // Dividing by this ask would give infinity, so the amount has to come back as it was.
    fixed->fixed_tick.ask = 0;
    EXPECT_EQ(convert_usd_to_account(200), 200) << "ask of 0: unchanged";
    fixed->account_throws = true;
    EXPECT_EQ(convert_usd_to_account(200), 200) << "terminal error: unchanged";

    mt5::attach_terminal(nullptr);
    EXPECT_EQ(convert_usd_to_account(200), 200) << "no account record: taken as USD";
}

TEST_F(InstrumentTest, ConversionSymbolSearchOrder)
{
    struct Case {
        const char* why;
        std::string currency;
        std::vector<sim::InstrumentSpec> extra;
        const char* symbol;  // the conversion symbol expected; empty: none
        bool times_bid;
    };
    // USDJPY is quoted per dollar, so the amount is multiplied by the bid. For EUR, the invisible
    // USDEUR is passed over and the suffixed USDEURm is taken, ahead of EURUSD from the default
    // instruments. SEK has no usable pair, so the amount stays 250.
    const Case cases[] = {
        {"USD first: times bid", "JPY", {}, "USDJPY", true},
        {"USD first beats the inverse pair",
         "EUR",
         {extra_symbol("USDEUR", 0, false), extra_symbol("USDEURm", 0)},
         "USDEURm",
         true},
        {"only invisible candidates", "SEK", {}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets a fresh terminal, so extra symbols from one case cannot be found in the
        // next.
        use_terminal(c.extra, c.currency);
        double want = 250;
        // An empty name means no conversion is expected, and `want` keeps the amount asked.
        if (*c.symbol) {
            const auto tick = *mt5::symbol_info_tick(c.symbol);
            want = c.times_bid ? 250 * tick.bid : 250 / tick.ask;
        }
        EXPECT_DOUBLE_EQ(convert_usd_to_account(250), want);
    }
    // A USD-first quote with a bid of 0 would turn any amount into 0.
    use_terminal({}, "JPY");
    auto zero_bid = std::make_shared<QuoteOverrideTerminal>(custom);
    zero_bid->fixed_symbol = "USDJPY";
    // Only the ask is set; the bid keeps its default, which is the 0 being tested.
    zero_bid->fixed_tick.ask = 150;
    mt5::attach_terminal(zero_bid);
    EXPECT_EQ(convert_usd_to_account(250), 250) << "bid of 0: unchanged";

    use_terminal({}, "UGX");
    // UGX does not scale with the amount: 50 dollars give 700000, and another amount would give
    // the same.
    EXPECT_EQ(convert_usd_to_account(50), 700000.0) << "a preset amount, whatever was asked";
}

TEST_F(InstrumentTest, AvailableSymbolsAreTheVisibleOnesInTerminalOrder)
{
    // ElementsAre checks order and count, so a hidden symbol in the list or a sorted result would
    // fail.
    EXPECT_THAT(get_available_symbols(),
                ElementsAre("EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "USDCHF", "USDCAD", "EURJPY", "XAUUSD", "XAGUSD",
                            "BTCUSD", "ETHUSD", "US30", "US500", "GER40", "USDTRY"));

    terminal->inject(sim::Fault::NoAnswer);
    // A failed request also returns an empty list, so callers cannot tell it from a terminal with
    // no visible symbols; only the log line differs.
    EXPECT_TRUE(get_available_symbols().empty());
    EXPECT_THAT(log_file_text(), HasSubstr("ERROR | Failed to fetch symbols from MT5"));
}

}  // namespace instrument_utils_test
}  // namespace velmora
