// The parts of bot_config.json that the desktop console writes and reads and
// that need no widget: the copy accounts without their passwords, and the
// shallow merge of a stored advanced-settings object into the console's document.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/bot_host.h"

namespace velmora::console {

class CredentialStore;

// The sections of the console's document a stored object may update.
inline constexpr const char* DESKTOP_SECTIONS[] = {"general",           "entries",       "stops",        "limits",
                                                   "orders_per_symbol", "tp_per_symbol", "sl_per_symbol"};

// For each top-level object of `stored` that names one of the console's
// sections, its keys replace those of the section one by one; others are
// ignored. A malformed section or per-symbol entry is left out with a line in
// the log file, as if the file did not hold it.
void merge_advanced_settings(nlohmann::json& doc, const nlohmann::json& stored);

// The file's list: login and server of each account, never the password.
nlohmann::ordered_json copy_accounts_entry(const std::vector<CopyAccount>& accounts);

// Puts every account's password into `store`. Throws with the store's reason
// at the first one it cannot keep.
void store_copy_passwords(CredentialStore& store, const std::vector<CopyAccount>& accounts);

// The accounts of a stored list, each with the password the store keeps for
// its login and server, or else the entry's own `password` (older files).
// Throws std::invalid_argument for an entry that is not an account.
std::vector<CopyAccount> read_copy_accounts(const nlohmann::json& list, CredentialStore* store);

}  // namespace velmora::console
