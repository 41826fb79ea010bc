// GET /state: one object with everything the dashboard shows of the bot, in a
// fixed key order.
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/settings_document.h"
#include "engine/mt5.h"
#include "web/api_routes.h"
#include "web/json_reply.h"
#include "web/position_objects.h"
#include "web/realised_profit.h"

namespace velmora::web {
namespace {

using nlohmann::ordered_json;

ordered_json performance_object(const PerformanceMetrics& m)
{
    return {{"total_trades", m.total_trades},
            {"win_rate", m.win_rate},
            {"avg_profit", m.avg_profit},
            {"total_profit", m.total_profit}};
}

ordered_json strategy_object(const std::map<std::string, StrategyStats>& strategies)
{
    ordered_json out = ordered_json::object();
    for (const auto& [name, s] : strategies) out[name] = {{"trades", s.trades}, {"total_profit", s.total_profit}};
    return out;
}

// The current host's document; null before the first start.
ordered_json host_settings(const std::shared_ptr<BotHost>& host)
{
    if (!host || !host->advanced_settings) return nullptr;
    return ordered_json(host->advanced_settings->snapshot());
}

}  // namespace

HttpResponse state_route(WebContext&, const HttpRequest&)
{
    Engine& e = engine();
    const auto account = mt5::account_info();
    const RealisedProfit pnl = realised_profit(now());
    ordered_json state;
    state["account"] = account ? mt5::as_field_map(*account) : ordered_json(nullptr);
    state["performance_metrics"] = performance_object(e.performance_metrics.get());
    state["strategy_performance"] = strategy_object(e.strategy_performance.get());
    state["running"] = e.running.load();
    state["selected_symbols"] = e.selected_symbols.get();
    state["positions"] = open_position_objects();
    state["advanced_settings"] = host_settings(e.app.get());
    state["pnl"] = {{"today", pnl.today}, {"yesterday", pnl.yesterday}, {"month", pnl.month}};
    state["scan_progress"] = e.scan_progress_percent.load();
    state["status_text"] = e.web_status_text.get();
    state["scanning_symbol"] = e.current_scanning_symbol.get();
    state["phase"] = e.initial_scan_phase ? "initial_scan" : "execute";
    state["connected"] = account.has_value();
    return json_reply(state);
}

}  // namespace velmora::web
