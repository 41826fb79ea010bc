// What the runner and the order routines need from the front end that started
// them: the lot, the auto-manage switch, copy accounts, the main account, the
// advanced settings, and a place to show status (event lines go to the feed,
// where each front end reads them).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "execution/terminal_types.h"

namespace velmora {

class SettingsDocument;

struct CopyAccount {
    std::int64_t login = 0;
    std::string server;
    std::string password;
};

// The user's lot: a number, or text that should parse as a decimal number.
using LotValue = std::variant<double, std::string>;

class BotHost {
public:
    virtual ~BotHost() = default;

    virtual LotValue lot_entry() const = 0;
    // The auto-manage switch; nothing when the host has none (counts as off).
    virtual std::optional<bool> auto_manage() const { return std::nullopt; }
    // Called once per cycle from the runner's thread; a windowed host hands the
    // display work to its own UI thread.
    virtual void update_account_info() = 0;
    virtual void set_status(const std::string& text) = 0;
    // Told on the bot's thread of each entry order filled on the main account:
    // its deal, and whether admission turned the side the signal gave.
    virtual void entry_filled(mt5::Ticket /*deal*/, bool /*direction_changed*/) {}

    std::vector<CopyAccount> copy_accounts;
    // Main position ticket → (copy login, copy position ticket) pairs.
    std::map<mt5::Ticket, std::vector<std::pair<std::int64_t, mt5::Ticket>>> copy_tickets_mapping;
    std::int64_t main_login = 0;
    std::string main_server;
    std::string main_password;
    // Read at every use, never cached; null counts as an empty document.
    std::shared_ptr<SettingsDocument> advanced_settings;
};

}  // namespace velmora
