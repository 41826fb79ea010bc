#include "console/console_config.h"

#include <stdexcept>

#include "console/credential_store.h"
#include "engine/config_file_text.h"

namespace velmora::console {

void merge_advanced_settings(nlohmann::json& doc, const nlohmann::json& stored)
{
    merge_settings_sections(doc, stored, DESKTOP_SECTIONS);
}

nlohmann::ordered_json copy_accounts_entry(const std::vector<CopyAccount>& accounts)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& a : accounts) list.push_back({{"login", a.login}, {"server", a.server}});
    return list;
}

void store_copy_passwords(CredentialStore& store, const std::vector<CopyAccount>& accounts)
{
    for (const auto& a : accounts) store.store(a.login, a.server, a.password);
}

std::vector<CopyAccount> read_copy_accounts(const nlohmann::json& list, CredentialStore* store)
{
    if (!list.is_array()) throw std::invalid_argument("copy_accounts is not a list");
    std::vector<CopyAccount> accounts;
    for (const auto& entry : list) {
        if (!entry.is_object() || !entry.contains("login") || !entry["login"].is_number_integer() ||
            !entry.contains("server") || !entry["server"].is_string())
            throw std::invalid_argument("a copy account needs an integer login and a server");
        CopyAccount a;
        a.login = entry["login"].get<std::int64_t>();
        a.server = entry["server"].get<std::string>();
        std::optional<std::string> password = store ? store->lookup(a.login, a.server) : std::nullopt;
        if (!password && entry.contains("password") && entry["password"].is_string())
            password = entry["password"].get<std::string>();
        a.password = password.value_or("");
        accounts.push_back(std::move(a));
    }
    return accounts;
}

}  // namespace velmora::console
