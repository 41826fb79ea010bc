#include "sim/sim_settings.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "execution/file_replace.h"
#include "execution/json_input.h"
#include "sim/random_text.h"

namespace velmora::sim {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Letters and digits that cannot be mistaken for each other when read aloud.
std::string random_password()
{
    return random_text("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789", 12);
}

[[noreturn]] void fail(const std::string& origin, const std::string& what)
{
    throw std::runtime_error(fmt::format("{}: {}", origin, what));
}

template <typename T>
T field(const ordered_json& object, const char* key, const std::string& origin, const std::string& where)
{
    if (!object.contains(key)) fail(origin, fmt::format("{} has no \"{}\"", where, key));
    try {
        return object.at(key).get<T>();
    } catch (const nlohmann::json::exception&) {
        fail(origin, fmt::format("{} has a \"{}\" of the wrong type", where, key));
    }
}

constexpr const char* kDayNames[7] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

// A day's sessions as one text: "00:00-21:00,22:00-24:00"; empty when closed.
std::string format_day(const std::vector<SessionSpan>& spans)
{
    std::string text;
    for (const SessionSpan& span : spans) text += (text.empty() ? "" : ",") + format_span(span);
    return text;
}

TradingSessions parse_sessions(const ordered_json& week, const std::string& origin, const std::string& where)
{
    if (!week.is_object()) fail(origin, where + " is not an object of days");
    for (const auto& [key, value] : week.items()) {
        if (std::find(std::begin(kDayNames), std::end(kDayNames), key) == std::end(kDayNames))
            fail(origin, fmt::format("{} has \"{}\", which is not a day of the week", where, key));
    }
    WeekSchedule days;
    for (int day = 0; day < 7; ++day) {
        const std::string text = week.value(kDayNames[day], std::string());
        if (week.contains(kDayNames[day]) && !week[kDayNames[day]].is_string())
            fail(origin, fmt::format("{} has a \"{}\" that is not a text", where, kDayNames[day]));
        std::size_t begin = 0;
        while (begin < text.size()) {
            const std::size_t end = std::min(text.find(',', begin), text.size());
            const auto span = parse_span(text.substr(begin, end - begin));
            if (!span)
                fail(origin, fmt::format("{} has a \"{}\" session \"{}\" that is not HH:MM-HH:MM within the day",
                                         where, kDayNames[day], text.substr(begin, end - begin)));
            days[day].push_back(*span);
            begin = end + 1;
        }
    }
    try {
        return TradingSessions(days);
    } catch (const std::invalid_argument&) {
        fail(origin, where + " leaves no minute of the week open");
    }
}

const InstrumentSpec* default_instrument(const std::string& name)
{
    for (const InstrumentSpec& spec : default_instruments())
        if (spec.name == name) return &spec;
    return nullptr;
}

}  // namespace

std::vector<InstrumentSpec> instruments_for(const SimSettings& settings)
{
    std::vector<InstrumentSpec> list = default_instruments();
    for (InstrumentSpec& spec : list)
        if (const auto it = settings.sessions.find(spec.name); it != settings.sessions.end()) spec.sessions = it->second;
    return list;
}

SimSettings default_sim_settings()
{
    SimSettings s;
    s.terminal_path = DEFAULT_TERMINAL_PATH;
    s.accounts = {
        {5010001, random_password(), "VelmoraSim-Demo", "Demo USD", "USD", 10000, 100},
        {5010002, random_password(), "VelmoraSim-Demo", "Demo USD (copy)", "USD", 5000, 500},
        {5020001, random_password(), "VelmoraSim-EU", "Demo EUR", "EUR", 10000, 100},
        {5010003, random_password(), "VelmoraSim-Demo", "Demo USD (netting)", "USD", 10000, 100,
         mt5::ACCOUNT_MARGIN_MODE_RETAIL_NETTING},
    };
    s.default_login = s.accounts.front().login;
    for (const InstrumentSpec& spec : default_instruments()) s.sessions.emplace(spec.name, spec.sessions);
    return s;
}

SimSettings parse_sim_settings(const std::string& text, const std::string& origin)
{
    ordered_json root;
    try {
        root = parse_ordered_json(text);
    } catch (const nlohmann::json::parse_error& e) {
        fail(origin, json_failure(e));
    }
    if (!root.is_object()) fail(origin, "must hold a JSON object");
    SimSettings s;
    s.terminal_path = root.value("terminal_path", std::string(DEFAULT_TERMINAL_PATH));
    if (!root.contains("accounts") || !root["accounts"].is_array() || root["accounts"].empty())
        fail(origin, "needs a non-empty \"accounts\" list");
    std::set<std::int64_t> logins;
    for (std::size_t i = 0; i < root["accounts"].size(); ++i) {
        const auto& a = root["accounts"][i];
        const std::string where = fmt::format("account {}", i + 1);
        if (!a.is_object()) fail(origin, where + " is not an object");
        AccountSettings account;
        account.login = field<std::int64_t>(a, "login", origin, where);
        account.password = field<std::string>(a, "password", origin, where);
        account.server = field<std::string>(a, "server", origin, where);
        account.name = a.value("name", std::string());
        account.currency = a.value("currency", std::string("USD"));
        account.balance = a.value("balance", 10000.0);
        account.leverage = a.value("leverage", 100);
        const std::string mode = a.value("margin_mode", std::string("hedging"));
        if (mode != "hedging" && mode != "netting") fail(origin, where + " has a \"margin_mode\" other than \"hedging\" or \"netting\"");
        account.margin_mode =
            mode == "netting" ? mt5::ACCOUNT_MARGIN_MODE_RETAIL_NETTING : mt5::ACCOUNT_MARGIN_MODE_RETAIL_HEDGING;
        if (account.login <= 0) fail(origin, where + " has a login that is not a positive number");
        if (account.password.empty()) fail(origin, where + " has an empty password");
        if (account.currency.size() != 3) fail(origin, where + " has a currency that is not a three-letter code");
        if (account.balance < 0) fail(origin, where + " has a negative balance");
        if (account.leverage < 1) fail(origin, where + " has a leverage below 1");
        if (!logins.insert(account.login).second) fail(origin, fmt::format("login {} appears twice", account.login));
        s.accounts.push_back(std::move(account));
    }
    s.default_login = root.value("default_login", s.accounts.front().login);
    if (!logins.count(s.default_login)) fail(origin, "\"default_login\" names no account");
    if (root.contains("sessions")) {
        if (!root["sessions"].is_object()) fail(origin, "\"sessions\" must be an object of symbols");
        for (const auto& [symbol, week] : root["sessions"].items()) {
            if (!default_instrument(symbol)) fail(origin, fmt::format("\"sessions\" names an unknown symbol \"{}\"", symbol));
            s.sessions.insert_or_assign(symbol, parse_sessions(week, origin, fmt::format("the sessions of {}", symbol)));
        }
    }
    return s;
}

std::string format_sim_settings(const SimSettings& s)
{
    ordered_json root;
    root["terminal_path"] = s.terminal_path;
    root["default_login"] = s.default_login;
    root["accounts"] = ordered_json::array();
    for (const auto& a : s.accounts) {
        root["accounts"].push_back({{"login", a.login},
                                    {"password", a.password},
                                    {"server", a.server},
                                    {"name", a.name},
                                    {"currency", a.currency},
                                    {"balance", a.balance},
                                    {"leverage", a.leverage},
                                    {"margin_mode", a.margin_mode == mt5::ACCOUNT_MARGIN_MODE_RETAIL_NETTING ? "netting"
                                                                                                         : "hedging"}});
    }
    if (!s.sessions.empty()) {
        root["sessions"] = ordered_json::object();
        // In the order of the market watch rather than by name.
        for (const InstrumentSpec& spec : default_instruments()) {
            const auto it = s.sessions.find(spec.name);
            if (it == s.sessions.end()) continue;
            ordered_json week = ordered_json::object();
            for (int day = 0; day < 7; ++day) week[kDayNames[day]] = format_day(it->second.days()[day]);
            root["sessions"][spec.name] = std::move(week);
        }
    }
    return root.dump(2) + "\n";
}

SimSettings load_or_create_sim_settings(const fs::path& file)
{
    if (!fs::exists(file)) {
        if (file.has_parent_path()) fs::create_directories(file.parent_path());
        replace_file(file, format_sim_settings(default_sim_settings()));
    }
    std::ifstream in(file);
    if (!in) fail(file.string(), "cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    return parse_sim_settings(text.str(), file.string());
}

}  // namespace velmora::sim
