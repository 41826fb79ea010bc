// The loopback exchange's accounts: API key, secret and starting balances, in
// a settings file of the program folder. Created on first use with one
// account whose key and secret are drawn at random and kept only in this file
// (readable by its owner only); a user copies them into the bot's settings.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmora::sim {

struct ExchangeAccount {
    std::string name;
    std::string api_key;
    std::string secret;
    std::map<std::string, double> balances;  // asset → starting free amount
};

struct ExchangeSettings {
    std::vector<ExchangeAccount> accounts;
};

inline constexpr const char* EXCHANGE_SETTINGS_FILE = "exchange_sim.json";

// One paper account holding 10,000 USDT, with a fresh random key and secret.
ExchangeSettings default_exchange_settings();

// Reads the file; when it does not exist, writes default_exchange_settings()
// there first (owner-only permissions, through a temporary file renamed into
// place). Throws std::runtime_error with one line naming the file on bad content.
ExchangeSettings load_or_create_exchange_settings(const std::filesystem::path& file);

ExchangeSettings parse_exchange_settings(const std::string& text, const std::string& origin);
std::string format_exchange_settings(const ExchangeSettings& settings);

}  // namespace velmora::sim
