#include "bot/journal/saved_state.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/local_time.h"
#include "execution/file_replace.h"
#include "execution/json_input.h"

namespace velmora {
namespace {

using nlohmann::json;

// Times past this are not ones the program writes (and would not fit a time point).
constexpr double LATEST_SECONDS = 1e11;

std::filesystem::path state_file()
{
    return engine().base_dir / STATE_FILE_NAME;
}

// ------------------------------------------------------------------ writing

json state_document()
{
    Engine& e = engine();
    json doc = json::object();
    {
        std::lock_guard lock(e.daily_trade_lock);
        doc["daily_trade_count"] = e.daily_trade_count;
    }
    doc["last_deal_time"] = e.last_deal_time.load();
    doc["logged_deals"] = e.logged_deals.get();
    const PerformanceMetrics m = e.performance_metrics.get();
    doc["performance_metrics"] = {{"total_trades", m.total_trades},
                                  {"win_rate", m.win_rate},
                                  {"avg_profit", m.avg_profit},
                                  {"total_profit", m.total_profit}};
    json strategies = json::object();
    for (const auto& [name, s] : e.strategy_performance.get())
        strategies[name] = {{"trades", s.trades}, {"total_profit", s.total_profit}};
    doc["strategy_performance"] = std::move(strategies);
    return doc;
}

// ------------------------------------------------------------------ reading

struct SavedState {
    std::optional<DailyTradeCount> daily_trade_count;
    std::optional<double> last_deal_time;
    std::optional<std::set<mt5::Ticket>> logged_deals;
    std::optional<PerformanceMetrics> performance_metrics;
    std::optional<std::map<std::string, StrategyStats>> strategy_performance;
};

void require(bool ok, const std::string& what)
{
    if (!ok) throw std::runtime_error(what);
}

int read_count(const json& v, const std::string& what)
{
    require(v.is_number_integer() && v.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                v.get<std::int64_t>() <= std::numeric_limits<int>::max(),
            what + " is not a whole number");
    return v.get<int>();
}

double read_amount(const json& v, const std::string& what)
{
    require(v.is_number(), what + " is not a number");
    return v.get<double>();
}

const json& field(const json& record, const char* name, const std::string& what)
{
    const auto it = record.find(name);
    require(it != record.end(), fmt::format("{} has no {}", what, name));
    return *it;
}

DailyTradeCount read_day_counts(const json& v)
{
    require(v.is_object(), "daily_trade_count is not a map");
    DailyTradeCount days;
    for (const auto& [day, symbols] : v.items()) {
        require(symbols.is_object(), "daily_trade_count of " + day + " is not a map");
        auto& counts = days[day];
        for (const auto& [symbol, n] : symbols.items())
            counts[symbol] = read_count(n, "daily_trade_count of " + day + " " + symbol);
    }
    return days;
}

std::set<mt5::Ticket> read_tickets(const json& v)
{
    require(v.is_array(), "logged_deals is not a list");
    std::set<mt5::Ticket> tickets;
    for (const auto& t : v) {
        require(t.is_number_unsigned(), "logged_deals holds something other than a deal ticket");
        tickets.insert(t.get<mt5::Ticket>());
    }
    return tickets;
}

PerformanceMetrics read_metrics(const json& v)
{
    const std::string what = "performance_metrics";
    require(v.is_object(), what + " is not a record");
    PerformanceMetrics m;
    m.total_trades = read_count(field(v, "total_trades", what), what + " total_trades");
    m.win_rate = read_amount(field(v, "win_rate", what), what + " win_rate");
    m.avg_profit = read_amount(field(v, "avg_profit", what), what + " avg_profit");
    m.total_profit = read_amount(field(v, "total_profit", what), what + " total_profit");
    return m;
}

std::map<std::string, StrategyStats> read_strategies(const json& v)
{
    require(v.is_object(), "strategy_performance is not a map");
    std::map<std::string, StrategyStats> strategies;
    for (const auto& [name, s] : v.items()) {
        const std::string what = "strategy_performance of " + name;
        require(s.is_object(), what + " is not a record");
        strategies[name] = {read_count(field(s, "trades", what), what + " trades"),
                            read_amount(field(s, "total_profit", what), what + " total_profit")};
    }
    return strategies;
}

// The whole document checked before any value is used: a file that is not
// one this program wrote throws.
SavedState read_document(const std::string& text)
{
    const json doc = parse_json(text);
    require(doc.is_object(), "the saved state is not a map");
    SavedState s;
    for (const auto& [key, v] : doc.items()) {
        if (key == "daily_trade_count") {
            s.daily_trade_count = read_day_counts(v);
        } else if (key == "last_deal_time") {
            const double t = read_amount(v, key);
            require(std::isfinite(t) && t >= 0 && t < LATEST_SECONDS, "last_deal_time is not a time");
            s.last_deal_time = t;
        } else if (key == "logged_deals") {
            s.logged_deals = read_tickets(v);
        } else if (key == "performance_metrics") {
            s.performance_metrics = read_metrics(v);
        } else if (key == "strategy_performance") {
            s.strategy_performance = read_strategies(v);
        } else {
            throw std::runtime_error("unknown key " + key);
        }
    }
    return s;
}

std::string file_text(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("cannot read " + file.string());
    return text;
}

// A file that cannot be read is moved aside for its owner to look at, before
// the next save writes a new one in its place. When it cannot be moved, the
// state is not saved in this run rather than written over it.
void keep_unreadable(const std::filesystem::path& file)
{
    Engine& e = engine();
    const std::string named = file.string() + ".unreadable-" + format_machine_local(e.clock->now(), "%Y%m%d-%H%M%S");
    std::filesystem::path kept = named;
    std::error_code error;
    for (int n = 2; std::filesystem::exists(kept, error); ++n) kept = named + "-" + std::to_string(n);
    std::filesystem::rename(file, kept, error);
    std::string line;
    if (error) {
        e.keeps_state = false;
        line = fmt::format("{} could not be read nor moved aside ({}); the state is not saved while the program runs",
                           file.filename().string(), error.message());
    } else {
        line = fmt::format("{} could not be read; it is kept as {} and a new one is started", file.filename().string(),
                           kept.filename().string());
    }
    log_warning(line);
    log_message(fmt::format("{} {}", ICON_WARNING, line));
}

}  // namespace

void save_state()
{
    try {
        if (!engine().keeps_state) return;
        // Text the terminal sent (strategy keys come from deal comments) may
        // not be valid UTF-8; it is stored with replacement characters rather
        // than failing every save.
        const std::string bytes = state_document().dump(-1, ' ', false, json::error_handler_t::replace);
        std::lock_guard lock(engine().state_save_lock);
        replace_file(state_file(), bytes);
    } catch (const std::exception& error) {
        log_error(fmt::format("Failed to save state: {}", error.what()));
    }
}

void load_state()
{
    const std::filesystem::path file = state_file();
    std::error_code unknown;
    if (!std::filesystem::exists(file, unknown)) {
        if (unknown) log_error(fmt::format("Failed to load state: {}", unknown.message()));
        return;
    }
    SavedState s;
    try {
        s = read_document(file_text(file));
    } catch (const std::exception& error) {
        log_error(fmt::format("Failed to load state: {}", error.what()));
        keep_unreadable(file);
        return;
    }
    Engine& e = engine();
    {
        std::lock_guard lock(e.daily_trade_lock);
        e.daily_trade_count = std::move(s.daily_trade_count).value_or(DailyTradeCount{});
    }
    e.last_deal_time = s.last_deal_time.value_or(now_seconds());
    e.logged_deals.set(std::move(s.logged_deals).value_or(std::set<mt5::Ticket>{}));
    if (s.performance_metrics) e.performance_metrics.set(*s.performance_metrics);
    e.strategy_performance.set(std::move(s.strategy_performance).value_or(std::map<std::string, StrategyStats>{}));
}

}  // namespace velmora
