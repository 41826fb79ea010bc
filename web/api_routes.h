// The handlers of the terminal, bot-control, trading, settings, market and
// exchange routes. Each answers status 200 JSON with failures as values (the chart an
// image), except a request its model refuses (422). They run on the server's
// worker threads, next to the runner.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bot/runner_thread.h"
#include "web/demo_account.h"
#include "web/http_message.h"
#include "web/logs_reply.h"
#include "web/program_starter.h"
#include "web/terminal_machine.h"

namespace velmora::web {


// What the routes share besides the engine: the one runner thread, the
// folder that holds bot_config.json and the stages /start runs the bot with.
struct WebContext {
    RunnerThread& bot;
    std::filesystem::path program_folder;
    RunnerStages runner_stages;
    std::shared_ptr<LogsReply> logs = std::make_shared<LogsReply>();
    // Where discovery looks for the terminal, and how it is started.
    std::shared_ptr<const TerminalMachine> machine = local_machine();
    std::shared_ptr<ProgramStarter> starter = local_program_starter();
    // In simulation: the demo accounts; otherwise none.
    std::vector<DemoAccount> demo_accounts;
};

// Finding, starting and logging into the terminal.
HttpResponse mt5_paths_route(WebContext& web, const HttpRequest& request);
HttpResponse mt5_diagnostics_route(WebContext& web, const HttpRequest& request);
HttpResponse connect_route(WebContext& web, const HttpRequest& request);
HttpResponse launch_terminal_route(WebContext& web, const HttpRequest& request);
HttpResponse demo_accounts_route(WebContext& web, const HttpRequest& request);
HttpResponse connect_demo_route(WebContext& web, const HttpRequest& request);

// Charts and quotes.
HttpResponse chart_range_route(WebContext& web, const HttpRequest& request);
HttpResponse chart_png_route(WebContext& web, const HttpRequest& request);
HttpResponse quotes_route(WebContext& web, const HttpRequest& request);
HttpResponse candles_route(WebContext& web, const HttpRequest& request);

// Starting, stopping and watching the bot.
HttpResponse start_route(WebContext& web, const HttpRequest& request);
HttpResponse stop_route(WebContext& web, const HttpRequest& request);
HttpResponse state_route(WebContext& web, const HttpRequest& request);
HttpResponse logs_route(WebContext& web, const HttpRequest& request);
HttpResponse trade_logs_route(WebContext& web, const HttpRequest& request);
HttpResponse lasting_warnings_route(WebContext& web, const HttpRequest& request);
HttpResponse symbols_route(WebContext& web, const HttpRequest& request);
HttpResponse refresh_symbols_route(WebContext& web, const HttpRequest& request);
HttpResponse save_config_route(WebContext& web, const HttpRequest& request);
HttpResponse logout_route(WebContext& web, const HttpRequest& request);

// Trading by hand.
HttpResponse positions_route(WebContext& web, const HttpRequest& request);
HttpResponse details_route(WebContext& web, const HttpRequest& request);
HttpResponse order_route(WebContext& web, const HttpRequest& request);
HttpResponse modify_route(WebContext& web, const HttpRequest& request);
HttpResponse close_selected_route(WebContext& web, const HttpRequest& request);
HttpResponse close_profitable_route(WebContext& web, const HttpRequest& request);
HttpResponse close_losing_route(WebContext& web, const HttpRequest& request);
HttpResponse history_route(WebContext& web, const HttpRequest& request);

// The advanced-settings document.
HttpResponse advanced_get_route(WebContext& web, const HttpRequest& request);
HttpResponse advanced_post_route(WebContext& web, const HttpRequest& request);
HttpResponse per_symbol_get_route(WebContext& web, const HttpRequest& request);
HttpResponse per_symbol_post_route(WebContext& web, const HttpRequest& request);
HttpResponse per_symbol_delete_route(WebContext& web, const HttpRequest& request);

// The exchange: connection, balance, book and quotes, trading by hand, the
// auto-trading loop, exit settings, closes, history and its event list.
HttpResponse binance_connect_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_status_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_positions_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_quotes_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_buy_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_sell_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_start_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_stop_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_logs_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_scan_status_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_settings_save_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_settings_get_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_close_selected_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_close_profitable_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_close_losing_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_history_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_open_orders_route(WebContext& web, const HttpRequest& request);
HttpResponse binance_cancel_order_list_route(WebContext& web, const HttpRequest& request);

}  // namespace velmora::web
