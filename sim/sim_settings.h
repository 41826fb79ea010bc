// The simulated terminal's settings file: the terminal's path, the accounts
// its broker holds and the symbols' trading sessions. Created on first use
// with three demo accounts whose passwords are drawn at random and kept only
// in this file, and with every symbol's default sessions written out for the
// user to change. A file without sessions keeps the defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sim/instruments.h"

namespace velmora::sim {

struct AccountSettings {
    std::int64_t login = 0;
    std::string password;
    std::string server;
    std::string name;
    std::string currency = "USD";
    double balance = 10000;  // the initial deposit
    int leverage = 100;
    // Hedging keeps every order's position apart; netting holds one per symbol.
    mt5::AccountMarginMode margin_mode = mt5::ACCOUNT_MARGIN_MODE_RETAIL_HEDGING;
};

struct SimSettings {
    std::string terminal_path;
    std::int64_t default_login = 0;  // the account initialize() without credentials logs into
    std::vector<AccountSettings> accounts;
    // Trading sessions by symbol, in place of the instrument's own.
    std::map<std::string, TradingSessions> sessions;
};

inline constexpr const char* SIM_SETTINGS_FILE = "sim_terminal.json";
inline constexpr const char* DEFAULT_TERMINAL_PATH = "C:\\Program Files\\MetaTrader 5\\terminal64.exe";

// The demo accounts, with fresh random passwords: three hedging, one netting.
SimSettings default_sim_settings();

// Reads the file; when it does not exist, writes default_sim_settings() there
// first (owner-only permissions, written to a temporary file and renamed).
// Throws std::runtime_error with a one-line message naming the file on bad content.
SimSettings load_or_create_sim_settings(const std::filesystem::path& file);

// The default instruments with the sessions the settings give them.
std::vector<InstrumentSpec> instruments_for(const SimSettings& settings);

SimSettings parse_sim_settings(const std::string& text, const std::string& origin);
std::string format_sim_settings(const SimSettings& settings);

}  // namespace velmora::sim
