// Starting, stopping and watching the bot: /start, /stop, /logs, /symbols,
// /refresh-symbols, /save-config and /logout.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "bot/runner_thread.h"
#include "engine/engine.h"
#include "engine/risk_settings.h"
#include "engine/settings_document.h"
#include "execution/json_input.h"
#include "engine/mt5.h"
#include "web/account_login.h"
#include "web/api_routes.h"
#include "web/logs_reply.h"
#include "web/available_symbols.h"
#include "web/config_file.h"
#include "web/json_reply.h"
#include "web/request_models.h"
#include "web/web_app_stub.h"

namespace velmora::web {
namespace {

using nlohmann::ordered_json;

int clamp_to_int(std::int64_t value)
{
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The initial scan's length: the request's when not 0, else two seconds per
// selected symbol and at least five.
int initial_scan_seconds(std::int64_t requested, std::size_t symbol_count)
{
    if (requested != 0) return clamp_to_int(requested);
    return std::max(5, 2 * static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(symbol_count, 1 << 20))));
}

}  // namespace

// POST /start, StartRequest → {started, symbols}; while a runner thread is
// still alive nothing changes: {started: false, error: "already_running", symbols}.
HttpResponse start_route(WebContext& web, const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_body(request);
    const StartRequest request_start = StartRequest::read(reader);
    if (!reader.ok()) return reader.refusal();

    Engine& e = engine();
    StartParameters start;
    start.symbols = request_start.symbols.empty() ? e.AVAILABLE_SYMBOLS.get() : request_start.symbols;
    start.drawdown_limit = static_cast<double>(request_start.drawdown_limit);
    start.trades_per_order = clamp_to_int(request_start.trades_per_order);
    // A bot with nothing to scan would scan an empty list for ever, its status stuck at the start.
    if (start.symbols.empty())
        return json_reply(ordered_json{{"started", false},
                                       {"error", "No symbol to scan: none was chosen and the terminal shows none"},
                                       {"symbols", ordered_json::array()}});
    start.initial_scan_seconds = initial_scan_seconds(request_start.initial_scan_seconds, start.symbols.size());
    auto host = std::make_shared<WebAppStub>(LotValue{request_start.lot});
    RunnerHooks hooks;
    hooks.error_label = "Web bot thread error";
    // Only once the start is under way, so a refused start changes no setting.
    hooks.before = [document = host->advanced_settings, request_start] {
        if (document)
            document->update([&](nlohmann::json& doc) {
                set_risk_sizing(doc, request_start.risk_percent, request_start.stop_atr,
                                request_start.stop_atr_timeframe);
            });
        return true;
    };
    // What the page shows of a bot that has ended: no scan under way.
    hooks.after = [] {
        engine().web_status_text.set("Stopped");
        engine().current_scanning_symbol.set("");
    };
    if (!web.bot.start(host, start, web.runner_stages, hooks))
        return json_reply(
            ordered_json{{"started", false}, {"error", "already_running"}, {"symbols", e.selected_symbols.get()}});
    return json_reply(ordered_json{{"started", true}, {"symbols", start.symbols}});
}

// POST /stop → {stopped: true}; the runner ends after the cycle it is in.
HttpResponse stop_route(WebContext&, const HttpRequest&)
{
    engine().running = false;
    return json_reply(ordered_json{{"stopped", true}});
}

// GET /logs → the event feed's lines, oldest first; [] when they cannot be read.
HttpResponse logs_route(WebContext& web, const HttpRequest&)
{
    try {
        return text_response(200, "application/json", web.logs->body(engine().recent_logs));
    } catch (const std::exception&) {
        return json_reply(ordered_json::array());
    }
}

// GET /logs/trades → the feed's trade lines, oldest first, kept after the
// ring has let them go.
HttpResponse trade_logs_route(WebContext&, const HttpRequest&)
{
    return json_reply(ordered_json(engine().recent_logs.trade_lines()));
}

// GET /logs/warnings → the feed's lasting warnings (far stops), oldest first,
// kept after the ring has let them go.
HttpResponse lasting_warnings_route(WebContext&, const HttpRequest&)
{
    return json_reply(ordered_json(engine().recent_logs.lasting_warnings()));
}

// GET /symbols → AVAILABLE_SYMBOLS, filled from the terminal first when empty.
HttpResponse symbols_route(WebContext&, const HttpRequest&)
{
    if (engine().AVAILABLE_SYMBOLS.get().empty()) fill_available_symbols();
    return json_reply(ordered_json(engine().AVAILABLE_SYMBOLS.get()));
}

// POST /refresh-symbols → AVAILABLE_SYMBOLS refilled; [] when that fails.
HttpResponse refresh_symbols_route(WebContext&, const HttpRequest&)
{
    if (!fill_available_symbols()) return json_reply(ordered_json::array());
    return json_reply(ordered_json(engine().AVAILABLE_SYMBOLS.get()));
}

// POST /save-config, a JSON object → {ok: true}, or {ok: false, error}.
HttpResponse save_config_route(WebContext& web, const HttpRequest& request)
{
    nlohmann::json object;
    HttpResponse refusal;
    if (!parse_object_body(request, object, refusal)) return refusal;
    try {
        // Parsed again keeping its key order, so advanced_settings is stored as sent.
        save_web_config(web.program_folder, parse_ordered_json(request.body));
        return json_reply(ordered_json{{"ok", true}});
    } catch (const std::exception& error) {
        return json_reply(ordered_json{{"ok", false}, {"error", error.what()}});
    }
}

// POST /logout → {ok: true}: the bot stops, the terminal connection closes
// and nothing trades again until the next login.
HttpResponse logout_route(WebContext&, const HttpRequest&)
{
    forget_login();
    return json_reply(ordered_json{{"ok", true}});
}

}  // namespace velmora::web
