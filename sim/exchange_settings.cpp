#include "sim/exchange_settings.h"

#include <fmt/format.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "execution/file_replace.h"
#include "execution/json_input.h"
#include "sim/random_text.h"

namespace velmora::sim {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// 64 letters and digits, as the exchange's own keys and secrets are.
std::string random_token()
{
    return random_text("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 64);
}

[[noreturn]] void settings_fault(const std::string& origin, const std::string& what)
{
    throw std::runtime_error(fmt::format("{}: {}", origin, what));
}

std::string text_field(const ordered_json& object, const char* key, const std::string& origin, const std::string& where)
{
    if (!object.contains(key) || !object[key].is_string() || object[key].get<std::string>().empty())
        settings_fault(origin, fmt::format("{} needs a non-empty text \"{}\"", where, key));
    return object[key].get<std::string>();
}

}  // namespace

ExchangeSettings default_exchange_settings()
{
    ExchangeSettings s;
    s.accounts.push_back({"Paper spot", random_token(), random_token(), {{"USDT", 10000.0}}});
    return s;
}

ExchangeSettings parse_exchange_settings(const std::string& text, const std::string& origin)
{
    ordered_json root;
    try {
        root = parse_ordered_json(text);
    } catch (const nlohmann::json::parse_error& e) {
        settings_fault(origin, json_failure(e));
    }
    if (!root.is_object()) settings_fault(origin, "must hold a JSON object");
    if (!root.contains("accounts") || !root["accounts"].is_array() || root["accounts"].empty())
        settings_fault(origin, "needs a non-empty \"accounts\" list");
    ExchangeSettings s;
    std::set<std::string> keys;
    for (std::size_t i = 0; i < root["accounts"].size(); ++i) {
        const auto& a = root["accounts"][i];
        const std::string where = fmt::format("account {}", i + 1);
        if (!a.is_object()) settings_fault(origin, where + " is not an object");
        ExchangeAccount account;
        account.name = a.value("name", std::string());
        account.api_key = text_field(a, "api_key", origin, where);
        account.secret = text_field(a, "secret", origin, where);
        if (a.contains("balances")) {
            if (!a["balances"].is_object()) settings_fault(origin, where + " has \"balances\" that are not an object");
            for (const auto& [asset, amount] : a["balances"].items()) {
                if (!amount.is_number() || amount.get<double>() < 0)
                    settings_fault(origin, fmt::format("{} has a balance of {} that is not a number of zero or more",
                                                       where, asset));
                account.balances[asset] = amount.get<double>();
            }
        }
        if (!keys.insert(account.api_key).second)
            settings_fault(origin, where + " repeats the API key of another account");
        s.accounts.push_back(std::move(account));
    }
    return s;
}

std::string format_exchange_settings(const ExchangeSettings& s)
{
    ordered_json root;
    root["accounts"] = ordered_json::array();
    for (const auto& a : s.accounts) {
        ordered_json balances = ordered_json::object();
        for (const auto& [asset, amount] : a.balances) balances[asset] = amount;
        root["accounts"].push_back(
            {{"name", a.name}, {"api_key", a.api_key}, {"secret", a.secret}, {"balances", balances}});
    }
    return root.dump(2) + "\n";
}

ExchangeSettings load_or_create_exchange_settings(const fs::path& file)
{
    if (!fs::exists(file)) {
        if (file.has_parent_path()) fs::create_directories(file.parent_path());
        replace_file(file, format_exchange_settings(default_exchange_settings()));
    }
    std::ifstream in(file);
    if (!in) settings_fault(file.string(), "cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    return parse_exchange_settings(text.str(), file.string());
}

}  // namespace velmora::sim
