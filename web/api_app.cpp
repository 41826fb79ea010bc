#include "web/api_app.h"

#include "bot/scan/scan_stage.h"
#include "engine/engine.h"
#include "engine/settings_document.h"
#include "web/account_login.h"
#include "web/api_routes.h"
#include "web/config_file.h"
#include "web/page_routes.h"
#include "web/static_files.h"

namespace velmora::web {

namespace fs = std::filesystem;

fs::path find_assets_folder(const fs::path& program_folder) { return find_shipped_folder(program_folder, "assets"); }

ApiApp::ApiApp(ApiSettings settings)
    : settings_(std::move(settings)),
      guard_(settings_.guard),
      bot_(std::make_unique<RunnerThread>()),
      context_(std::make_unique<WebContext>(WebContext{
          *bot_, settings_.program_folder, settings_.runner_stages.value_or(scan_runner_stages())}))
{
    if (settings_.machine) context_->machine = settings_.machine;
    if (settings_.starter) context_->starter = settings_.starter;
    context_->demo_accounts = settings_.demo_accounts;
    if (engine_installed()) {
        engine().web_advanced_settings->update([](nlohmann::json& doc) {
            if (doc.empty()) doc = web_default_settings();
        });
        // The settings saved by an earlier run come back.
        load_web_settings(settings_.program_folder);
    }
    // The statistics of the last run show before the first start.
    if (engine_installed() && context_->runner_stages.load_state) context_->runner_stages.load_state();
    add_routes();
}

ApiApp::~ApiApp() { stop_bot(); }

void ApiApp::stop_bot()
{
    if (engine_installed()) engine().running = false;
    bot_->join();
}

HttpResponse ApiApp::handle(const HttpRequest& request) const
{
    if (auto refused = guard_.check(request)) return *refused;
    HttpResponse reply = router_.dispatch(request);
    guard_.decorate(request, reply);
    return reply;
}

void ApiApp::add_routes()
{
    // Binds a handler to the shared context.
    // Slow routes: terminal sequences that can take seconds, and the exchange's calls.
    constexpr RouteKind SLOW{.slow = true};
    constexpr RouteKind LIST{.lists = true};
    auto on = [this](HttpResponse (*handler)(WebContext&, const HttpRequest&)) {
        return [handler, context = context_.get()](const HttpRequest& request, const std::string&) {
            return handler(*context, request);
        };
    };
    // The same for a route that trades or changes positions: it acts only on
    // the account the user logged into.
    auto on_account = [this](HttpResponse (*handler)(WebContext&, const HttpRequest&)) {
        return [handler, context = context_.get()](const HttpRequest& request, const std::string&) {
            if (auto refused = not_logged_in_refusal()) return *refused;
            return handler(*context, request);
        };
    };
    router_.add({"GET"}, "/", [](const HttpRequest& request, const std::string&) {
        return root_redirect_route(request);
    });
    std::error_code unknown;
    const bool chart_library = fs::is_regular_file(settings_.assets_folder / CHART_LIBRARY_ASSET, unknown);
    auto page = [folder = settings_.templates_folder, chart_library](const HttpRequest& request, const std::string&) {
        return bot_page_route(folder, request, chart_library);
    };
    router_.add({"GET"}, "/bot", page);
    router_.add({"GET"}, "/bot/", page);
    router_.add({"GET"}, "/bot/{path:path}", page);
    router_.add({"GET"}, "/assets/{path:path}",
                [folder = settings_.assets_folder](const HttpRequest& request, const std::string& tail) {
                    return serve_asset(folder, tail, request);
                });
    router_.add({"GET"}, "/mt5/paths", on(mt5_paths_route));
    router_.add({"GET"}, "/mt5/diagnostics", on(mt5_diagnostics_route));
    router_.add({"POST"}, "/connect", on(connect_route), SLOW);
    router_.add({"GET"}, "/demo-accounts", on(demo_accounts_route), LIST);
    router_.add({"POST"}, "/connect-demo", on(connect_demo_route), SLOW);
    router_.add({"POST"}, "/launch-terminal", on(launch_terminal_route), SLOW);
    router_.add({"POST"}, "/order", on_account(order_route), SLOW);
    router_.add({"POST"}, "/modify", on_account(modify_route), SLOW);
    router_.add({"GET"}, "/positions", on(positions_route), LIST);
    router_.add({"GET"}, "/details", on(details_route));
    router_.add({"GET"}, "/symbols", on(symbols_route), LIST);
    router_.add({"POST"}, "/refresh-symbols", on(refresh_symbols_route), LIST);
    router_.add({"POST"}, "/start", on_account(start_route));
    router_.add({"POST"}, "/stop", on(stop_route));
    router_.add({"POST"}, "/close-selected", on_account(close_selected_route), SLOW);
    router_.add({"POST"}, "/close-profitable", on_account(close_profitable_route), SLOW);
    router_.add({"POST"}, "/close-losing", on_account(close_losing_route), SLOW);
    router_.add({"GET"}, "/history", on(history_route), LIST);
    router_.add({"GET"}, "/advanced", on(advanced_get_route));
    router_.add({"POST"}, "/advanced", on(advanced_post_route));
    router_.add({"GET"}, "/advanced/per_symbol", on(per_symbol_get_route));
    router_.add({"POST"}, "/advanced/per_symbol", on(per_symbol_post_route));
    router_.add({"DELETE"}, "/advanced/per_symbol", on(per_symbol_delete_route));
    router_.add({"GET"}, "/state", on(state_route));
    router_.add({"GET"}, "/chart-range", on(chart_range_route));
    router_.add({"GET"}, "/logs", on(logs_route), LIST);
    router_.add({"GET"}, "/logs/trades", on(trade_logs_route), LIST);
    router_.add({"GET"}, "/logs/warnings", on(lasting_warnings_route), LIST);
    router_.add({"GET"}, "/chart.png", on(chart_png_route));
    router_.add({"POST"}, "/save-config", on(save_config_route));
    router_.add({"POST"}, "/logout", on(logout_route), SLOW);
    router_.add({"GET"}, "/quotes", on(quotes_route), LIST);
    router_.add({"GET"}, "/candles", on(candles_route));
    router_.add({"POST"}, "/binance/connect", on(binance_connect_route), SLOW);
    router_.add({"POST"}, "/binance/buy", on(binance_buy_route), SLOW);
    router_.add({"POST"}, "/binance/sell", on(binance_sell_route), SLOW);
    router_.add({"POST"}, "/binance/start", on(binance_start_route), SLOW);
    router_.add({"POST"}, "/binance/stop", on(binance_stop_route), SLOW);
    router_.add({"POST"}, "/binance/settings/save", on(binance_settings_save_route));
    router_.add({"POST"}, "/binance/close-selected", on(binance_close_selected_route), SLOW);
    router_.add({"POST"}, "/binance/close-profitable", on(binance_close_profitable_route), SLOW);
    router_.add({"POST"}, "/binance/close-losing", on(binance_close_losing_route), SLOW);
    router_.add({"GET"}, "/binance/status", on(binance_status_route), SLOW);
    router_.add({"GET"}, "/binance/positions", on(binance_positions_route), SLOW);
    router_.add({"GET"}, "/binance/quotes", on(binance_quotes_route), SLOW);
    router_.add({"GET"}, "/binance/logs", on(binance_logs_route));
    router_.add({"GET"}, "/binance/scan-status", on(binance_scan_status_route));
    router_.add({"GET"}, "/binance/settings/get", on(binance_settings_get_route));
    router_.add({"GET"}, "/binance/history", on(binance_history_route));
    router_.add({"GET"}, "/binance/open-orders", on(binance_open_orders_route), SLOW);
    router_.add({"POST"}, "/binance/cancel-order-list", on(binance_cancel_order_list_route), SLOW);
}

}  // namespace velmora::web
