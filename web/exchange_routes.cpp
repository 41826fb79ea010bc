// The exchange's control routes under /binance/: connecting, the balance, the
// book, quotes and the event list, trading by hand, the auto-trading loop,
// the exit settings per symbol, closing holdings and the trade history.
// Request bodies are free JSON objects whose named keys are read and the rest
// ignored. Every reply is status 200 (a body that is no JSON object is
// refused with 422); an unexpected failure answers {ok: false, error}.
// Nothing answered here carries the API key or secret.
#include <exception>
#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/event_feed.h"
#include "engine/text_case.h"
#include "exchange/answer_numbers.h"
#include "exchange/connection.h"
#include "exchange/exchange_state.h"
#include "exchange/loop_control.h"
#include "exchange/order_quantity.h"
#include "exchange/position_book.h"
#include "exchange/spot_orders.h"
#include "web/api_routes.h"
#include "web/body_fields.h"
#include "web/json_reply.h"
#include "web/model_reader.h"
#include "web/url_coding.h"

namespace velmora::web {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using exchange::ExchangeState;
using exchange::exchange_state;

constexpr double DEFAULT_QTY = exchange::DEFAULT_WEB_QTY;
constexpr const char* DEFAULT_SYMBOLS = "BTCUSDT,ETHUSDT";
constexpr std::size_t LOG_LINES_SHOWN = 200;

HttpResponse failure(const std::exception& error)
{
    return json_reply(ordered_json{{"ok", false}, {"error", error.what()}});
}

// The connected spot client; throws when there is none.
std::shared_ptr<exchange::SpotClient> connected_client(ExchangeState& state)
{
    auto client = state.binance_client.get();
    if (!client) throw std::runtime_error("Spot client not connected");
    return client;
}

// The free USDT of the spot account; 0 when it holds no USDT entry.
double free_usdt(exchange::SpotClient& client)
{
    const json account = client.account();
    for (const json& balance : account.at("balances")) {
        if (!balance.is_object() || balance.value("asset", json()) != "USDT") continue;
        const auto free = exchange::decimal_of(balance.value("free", json()));
        if (!free) throw std::runtime_error("the USDT balance has no readable free amount");
        return *free;
    }
    return 0.0;
}

ordered_json book_json(const std::map<std::string, exchange::Holding>& book)
{
    ordered_json out = ordered_json::object();
    for (const auto& [symbol, held] : book) out[symbol] = {{"qty", held.qty}, {"avg", held.avg}};
    return out;
}

ordered_json exits_json(const exchange::ExitSettings& exits)
{
    return {{"tp_pct", exits.tp_pct}, {"sl_pct", exits.sl_pct}, {"use_oco", exits.use_oco}};
}

// A quantity of 0 or none asks for the default; any other is held to the
// exchange side's one rule, which refuses a negative quantity.
double order_qty(const json& body)
{
    const double qty = body_number(body, "qty", 0);
    return exchange::checked_quantity(qty == 0 ? DEFAULT_QTY : qty);
}

// An exit percentage: never negative, and above 0 when the OCO exits are on,
// for an exit of 0 would send the next buy out with none.
double exit_percent(const json& body, const char* key, bool use_oco)
{
    const double pct = body_number(body, key, 0);
    if (pct < 0 || (use_oco && pct == 0)) throw std::invalid_argument(std::string(key) + ": value must be above 0");
    return pct;
}

std::string query_value(const HttpRequest& request, const char* name, const std::string& fallback)
{
    const auto fields = parse_query(request.query);
    const auto it = fields.find(name);
    return it == fields.end() ? fallback : it->second;
}

// Runs `answer` on the request's JSON object body: 422 when it is none, the
// failure reply when `answer` throws.
template <typename F>
HttpResponse with_body(const HttpRequest& request, F answer)
{
    json body;
    HttpResponse refusal;
    if (!parse_object_body(request, body, refusal)) return refusal;
    try {
        return answer(body);
    } catch (const std::exception& error) {
        return failure(error);
    }
}

// A market trade's answer: on failure, the reason the exchange log was just
// given for it (the exchange's own text where it sent one).
HttpResponse trade_reply(const std::string& symbol, bool done)
{
    if (done) return json_reply(ordered_json{{"ok", true}});
    const auto lines = exchange_state().logs();
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (const auto icon = line->find(ICON_ERROR); icon != std::string::npos && line->find(symbol) != std::string::npos) {
            const auto text = line->find_first_not_of(' ', icon + std::string_view(ICON_ERROR).size());
            return json_reply(ordered_json{{"ok", false}, {"error", line->substr(std::min(text, line->size()))}});
        }
    return json_reply(ordered_json{{"ok", false}, {"error", "the exchange took no order"}});
}

template <typename F>
HttpResponse guarded(F answer)
{
    try {
        return answer();
    } catch (const std::exception& error) {
        return failure(error);
    }
}

// Closes each holding of the book with a readable price that `wanted` picks
// against its average; a holding whose average is unknown (0) is left alone.
// Counts every close tried, whatever its answer.
HttpResponse close_holdings(bool (*wanted)(double price, double avg))
{
    return guarded([&] {
        ExchangeState& state = exchange_state();
        int closed = 0;
        if (const auto client = state.binance_client.get())
            for (const auto& [symbol, held] : state.binance_positions.get()) {
                if (!(held.qty > 0 && held.avg > 0)) continue;
                double price = 0;
                try {
                    price = client->ticker_price(symbol);
                } catch (const std::exception&) {
                    continue;
                }
                if (!wanted(price, held.avg)) continue;
                exchange::binance_close_all(symbol);
                ++closed;
            }
        return json_reply(ordered_json{{"ok", true}, {"closed", closed}});
    });
}

}  // namespace

// POST /binance/connect {api_key, api_secret, use_testnet = true, use_futures
// = false} → {ok: true, usdt, testnet, futures}, or {ok: false}. There is no
// futures client: a futures request connects the spot side and says futures false.
HttpResponse binance_connect_route(WebContext&, const HttpRequest& request)
{
    return with_body(request, [](const json& body) {
        const std::string key = body_text(body, "api_key", "");
        const std::string secret = body_text(body, "api_secret", "");
        const bool testnet = body_flag(body, "use_testnet", true);
        const bool futures = body_flag(body, "use_futures", false);
        if (!exchange::connect_binance(key, secret, testnet, futures)) return json_reply(ordered_json{{"ok", false}});
        ExchangeState& state = exchange_state();
        const double usdt = free_usdt(*connected_client(state));
        return json_reply(ordered_json{{"ok", true},
                                       {"usdt", usdt},
                                       {"testnet", state.binance_use_testnet.load()},
                                       {"futures", state.binance_use_futures.load()}});
    });
}

// GET /binance/status → {connected: true, usdt, positions, testnet, futures},
// read afresh; any failure gives {connected: false, testnet, futures}.
HttpResponse binance_status_route(WebContext&, const HttpRequest&)
{
    bool testnet = true;
    bool futures = false;
    try {
        ExchangeState& state = exchange_state();
        testnet = state.binance_use_testnet;
        futures = state.binance_use_futures;
        const double usdt = free_usdt(*connected_client(state));
        return json_reply(ordered_json{{"connected", true},
                                       {"usdt", usdt},
                                       {"positions", book_json(state.binance_positions.get())},
                                       {"testnet", testnet},
                                       {"futures", futures}});
    } catch (const std::exception&) {
        return json_reply(ordered_json{{"connected", false}, {"testnet", testnet}, {"futures", futures}});
    }
}

// GET /binance/positions → {ok: true, positions}: the book rebuilt from the
// account's own trades when connected, else as it stands.
HttpResponse binance_positions_route(WebContext&, const HttpRequest&)
{
    return guarded([] {
        exchange::rebuild_binance_positions();
        return json_reply(ordered_json{{"ok", true}, {"positions", book_json(exchange_state().binance_positions.get())}});
    });
}

// GET /binance/quotes?symbols=BTCUSDT,ETHUSDT → {ok: true, quotes: {symbol:
// price}}, 0.0 for a price that cannot be read; {ok: false} when not connected.
HttpResponse binance_quotes_route(WebContext&, const HttpRequest& request)
{
    return guarded([&] {
        const auto symbols = exchange::split_symbol_text(query_value(request, "symbols", DEFAULT_SYMBOLS));
        const auto client = exchange_state().binance_client.get();
        if (!client) return json_reply(ordered_json{{"ok", false}});
        ordered_json quotes = ordered_json::object();
        for (const std::string& symbol : symbols) {
            double price = 0.0;
            try {
                price = client->ticker_price(symbol);
            } catch (const std::exception&) {
                price = 0.0;
            }
            quotes[symbol] = price;
        }
        return json_reply(ordered_json{{"ok", true}, {"quotes", quotes}});
    });
}

// POST /binance/buy and /binance/sell {symbol = "BTCUSDT", qty = 0.001} →
// {ok}: true when the exchange answered the order.
HttpResponse binance_buy_route(WebContext&, const HttpRequest& request)
{
    return with_body(request, [](const json& body) {
        const std::string symbol = upper_text(body_text(body, "symbol", "BTCUSDT"));
        return trade_reply(symbol, exchange::binance_buy(symbol, order_qty(body)).has_value());
    });
}

HttpResponse binance_sell_route(WebContext&, const HttpRequest& request)
{
    return with_body(request, [](const json& body) {
        const std::string symbol = upper_text(body_text(body, "symbol", "BTCUSDT"));
        return trade_reply(symbol, exchange::binance_sell(symbol, order_qty(body)).has_value());
    });
}

// GET /binance/open-orders → {ok, lists: [{orderListId, symbol, listOrderStatus,
// orders: [orderId…]}]}: the account's open OCO lists.
HttpResponse binance_open_orders_route(WebContext&, const HttpRequest&)
{
    return guarded([] {
        const json lists = connected_client(exchange_state())->open_order_lists();
        ordered_json out = ordered_json::array();
        if (lists.is_array())
            for (const json& list : lists) {
                if (!list.is_object()) continue;
                ordered_json orders = ordered_json::array();
                for (const json& order : list.value("orders", json::array()))
                    if (order.is_object() && order.contains("orderId")) orders.push_back(ordered_json(order["orderId"]));
                out.push_back(ordered_json{{"orderListId", list.value("orderListId", json())},
                               {"symbol", list.value("symbol", json())},
                               {"listOrderStatus", list.value("listOrderStatus", json())},
                               {"orders", std::move(orders)}});
            }
        return json_reply(ordered_json{{"ok", true}, {"lists", std::move(out)}});
    });
}

// POST /binance/cancel-order-list {symbol, orderListId} → {ok}; or {ok: false,
// error: the exchange's own text}.
HttpResponse binance_cancel_order_list_route(WebContext&, const HttpRequest& request)
{
    return with_body(request, [](const json& body) {
        const std::string symbol = upper_text(body_text(body, "symbol", ""));
        const json id = body.value("orderListId", json());
        if (symbol.empty() || !id.is_number_integer())
            throw std::invalid_argument("symbol and orderListId (an integer) are required");
        connected_client(exchange_state())->cancel_order_list(symbol, id.get<std::int64_t>());
        exchange_state().log(fmt::format("{} {}: order list {} cancelled by hand", ICON_INFO, symbol, id.get<std::int64_t>()));
        return json_reply(ordered_json{{"ok", true}});
    });
}

// POST /binance/start {symbols = "BTCUSDT,ETHUSDT", qty = 0.001} → {ok: true}.
// An empty symbols text keeps the symbols swept before.
HttpResponse binance_start_route(WebContext&, const HttpRequest& request)
{
    return with_body(request, [](const json& body) {
        exchange::binance_start(exchange::split_symbol_text(body_text(body, "symbols", DEFAULT_SYMBOLS)),
                                order_qty(body));
        return json_reply(ordered_json{{"ok", true}});
    });
}

// POST /binance/stop → {ok: true}; the loop ends after its sweep under way.
HttpResponse binance_stop_route(WebContext&, const HttpRequest&)
{
    return guarded([] {
        exchange::binance_stop();
        return json_reply(ordered_json{{"ok", true}});
    });
}

// GET /binance/logs → {ok: true, logs}: the last 200 lines, oldest first.
HttpResponse binance_logs_route(WebContext&, const HttpRequest&)
{
    return guarded([] { return json_reply(ordered_json{{"ok", true}, {"logs", exchange_state().logs(LOG_LINES_SHOWN)}}); });
}

// GET /binance/scan-status → {ok: true, running, progress, detail: {symbol: detail}}.
HttpResponse binance_scan_status_route(WebContext&, const HttpRequest&)
{
    return guarded([] {
        const auto status = exchange::binance_scan_status();
        ordered_json detail = ordered_json::object();
        for (const auto& [symbol, d] : status.detail) detail[symbol] = exchange::scan_detail_json(d);
        return json_reply(ordered_json{
            {"ok", true}, {"running", status.running}, {"progress", status.progress}, {"detail", detail}});
    });
}

// POST /binance/settings/save {symbol, tp_pct = 0, sl_pct = 0, use_oco =
// false} → {ok: true}, replacing the symbol's exits; {ok: false, error:
// "symbol_required"} without a symbol, {ok: false, error: "{key}: …"} for an
// exit that is negative, 0 with use_oco on, or a stop of 100 % or more.
HttpResponse binance_settings_save_route(WebContext&, const HttpRequest& request)
{
    return with_body(request, [](const json& body) {
        const std::string symbol = upper_text(body_text(body, "symbol", ""));
        if (symbol.empty()) return json_reply(ordered_json{{"ok", false}, {"error", "symbol_required"}});
        const bool use_oco = body_flag(body, "use_oco", false);
        const exchange::ExitSettings exits{exit_percent(body, "tp_pct", use_oco), exit_percent(body, "sl_pct", use_oco),
                                           use_oco};
        if (exits.sl_pct >= 100) throw std::invalid_argument("sl_pct: value must be below 100");
        exchange_state().binance_settings.with([&](auto& settings) { settings[symbol] = exits; });
        return json_reply(ordered_json{{"ok", true}});
    });
}

// GET /binance/settings/get?symbol= → {ok: true, symbol, settings: {tp_pct,
// sl_pct, use_oco}}; {0, 0, false} for a symbol without exits.
HttpResponse binance_settings_get_route(WebContext&, const HttpRequest& request)
{
    return guarded([&] {
        const std::string symbol = upper_text(query_value(request, "symbol", ""));
        const auto exits = exchange_state().binance_settings.with([&](const auto& settings) {
            const auto it = settings.find(symbol);
            return it == settings.end() ? exchange::ExitSettings{} : it->second;
        });
        return json_reply(ordered_json{{"ok", true}, {"symbol", symbol}, {"settings", exits_json(exits)}});
    });
}

// POST /binance/close-selected {symbols: [names]} → {ok: true, closed}: the
// holdings whose close went through (or that were flat already).
HttpResponse binance_close_selected_route(WebContext&, const HttpRequest& request)
{
    return with_body(request, [](const json& body) {
        int closed = 0;
        for (const std::string& symbol : body_texts(body, "symbols"))
            closed += exchange::binance_close_all(upper_text(symbol)) ? 1 : 0;
        return json_reply(ordered_json{{"ok", true}, {"closed", closed}});
    });
}

// POST /binance/close-profitable and /binance/close-losing → {ok: true,
// closed}: the holdings priced above (below) their average.
HttpResponse binance_close_profitable_route(WebContext&, const HttpRequest&)
{
    return close_holdings([](double price, double avg) { return price > avg; });
}

HttpResponse binance_close_losing_route(WebContext&, const HttpRequest&)
{
    return close_holdings([](double price, double avg) { return price < avg; });
}

// GET /binance/history → {ok: true, history: [{time, symbol, side, qty,
// price, pnl}]}, newest first.
HttpResponse binance_history_route(WebContext&, const HttpRequest&)
{
    return guarded([] {
        ordered_json history = ordered_json::array();
        for (const auto& e : exchange::binance_history())
            history.push_back({{"time", e.time},
                               {"symbol", e.symbol},
                               {"side", e.side},
                               {"qty", e.qty},
                               {"price", e.price},
                               {"pnl", e.pnl}});
        return json_reply(ordered_json{{"ok", true}, {"history", history}});
    });
}

}  // namespace velmora::web
