// Trading by hand: /positions, /order, /modify, /close-selected,
// /close-profitable, /close-losing and /history.
#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bot/journal/recent_deals.h"
#include "engine/engine.h"
#include "engine/text_case.h"
#include "engine/mt5.h"
#include "trading/order_placement.h"
#include "trading/position_actions.h"
#include "web/api_routes.h"
#include "web/json_reply.h"
#include "web/position_objects.h"
#include "web/request_models.h"

namespace velmora::web {
namespace {

using nlohmann::ordered_json;

inline constexpr int CLOSE_TRIES = 3;
inline constexpr double CLOSE_RETRY_PAUSE = 0.2;  // seconds, after every failed try
inline constexpr std::int64_t MAX_HISTORY_DAYS = 36500;

ordered_json close_result(std::int64_t ticket, bool closed)
{
    return {{"ticket", ticket}, {"closed", closed}};
}

bool try_close(mt5::Ticket ticket)
{
    try {
        return close_position_by_ticket(ticket);
    } catch (const std::exception&) {
        return false;
    }
}

// Closes every open position whose profit `wanted` picks, each tried up to
// three times: {closed, results}, or {closed: 0, results: [], error}.
HttpResponse close_where(bool (*wanted)(double profit))
{
    try {
        const auto positions = mt5::positions_get();
        if (!positions)
            return json_reply(
                ordered_json{{"closed", 0}, {"results", ordered_json::array()}, {"error", "no_positions"}});
        ordered_json results = ordered_json::array();
        int closed = 0;
        for (const auto& p : *positions) {
            if (!wanted(p.profit)) continue;
            bool done = false;
            for (int attempt = 0; attempt < CLOSE_TRIES && !done; ++attempt) {
                done = close_position_by_ticket(p.ticket);
                if (!done) sleep_seconds(CLOSE_RETRY_PAUSE);
            }
            closed += done;
            results.push_back(close_result(static_cast<std::int64_t>(p.ticket), done));
        }
        return json_reply(ordered_json{{"closed", closed}, {"results", results}});
    } catch (const std::exception& error) {
        return json_reply(ordered_json{{"closed", 0}, {"results", ordered_json::array()}, {"error", error.what()}});
    }
}

// The side of the trade a deal shows: a closing deal shows the side of the
// position it closed, any other deal its own.
const char* deal_side(const mt5::TradeDeal& d)
{
    const bool buy = d.type == mt5::DEAL_TYPE_BUY;
    if (d.entry == mt5::DEAL_ENTRY_OUT) return buy ? "SELL" : "BUY";
    return buy ? "BUY" : "SELL";
}

ordered_json deal_object(const mt5::TradeDeal& d)
{
    return {{"ticket", d.ticket},   {"symbol", d.symbol}, {"type", static_cast<int>(d.type)},
            {"side", deal_side(d)}, {"volume", d.volume}, {"price", d.price},
            {"profit", d.profit},   {"time", d.time},     {"entry", static_cast<int>(d.entry)},
            {"comment", d.comment}};
}

}  // namespace

// GET /positions → the open positions as position objects.
HttpResponse positions_route(WebContext&, const HttpRequest&)
{
    return json_reply(open_position_objects());
}

// GET /details → {digits: {symbol: n} for every available symbol and open
// position, positions: [{ticket, comment, price_current}]}: what the page shows
// beside the position objects.
HttpResponse details_route(WebContext&, const HttpRequest&)
{
    ordered_json digits = ordered_json::object();
    ordered_json positions = ordered_json::array();
    const auto note_digits = [&digits](const std::string& symbol) {
        if (symbol.empty() || digits.contains(symbol)) return;
        if (const auto info = mt5::symbol_info(symbol)) digits[symbol] = info->digits;
    };
    try {
        if (const auto open = mt5::positions_get())
            for (const auto& p : *open) {
                positions.push_back({{"ticket", p.ticket}, {"comment", p.comment}, {"price_current", p.price_current}});
                note_digits(p.symbol);
            }
        for (const auto& symbol : engine().AVAILABLE_SYMBOLS.get()) note_digits(symbol);
    } catch (const std::exception&) {
        // What was read so far is still worth showing.
    }
    return json_reply(ordered_json{{"digits", std::move(digits)}, {"positions", std::move(positions)}});
}

// POST /order, OrderRequest → {retcode, deal, error: [code, text]}; retcode
// and deal are null when nothing was sent or the terminal answered nothing.
HttpResponse order_route(WebContext&, const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_body(request);
    const OrderRequest order = OrderRequest::read(reader);
    if (!reader.ok()) return reader.refusal();

    const Side side = lower_text(order.side) == "buy" ? Side::Buy : Side::Sell;
    const std::optional<double> tp = order.tp == 0.0 ? std::nullopt : std::optional(order.tp);
    const std::optional<double> sl = order.sl == 0.0 ? std::nullopt : std::optional(order.sl);
    const auto result = send_order(order.symbol, side, order.lot, tp, order.comment, sl);
    const mt5::LastError error = mt5::last_error();
    ordered_json reply;
    reply["retcode"] = result ? ordered_json(result->retcode) : ordered_json(nullptr);
    reply["deal"] = result ? ordered_json(result->deal) : ordered_json(nullptr);
    reply["error"] = {error.code, error.text};
    return json_reply(reply);
}

// POST /modify, ModifyRequest → {modified, retcode, comment}: the terminal's
// answer to the new stop and target of an open position (retcode 0 when
// nothing was sent).
HttpResponse modify_route(WebContext&, const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_body(request);
    const ModifyRequest change = ModifyRequest::read(reader);
    if (!reader.ok()) return reader.refusal();

    const auto refused = [](std::string text) {
        return json_reply(ordered_json{{"modified", false}, {"retcode", 0}, {"comment", std::move(text)}});
    };
    std::optional<std::vector<mt5::TradePosition>> found;
    if (change.ticket > 0) found = mt5::positions_get(static_cast<mt5::Ticket>(change.ticket));
    if (!found || found->empty()) return refused(fmt::format("Position {} not found", change.ticket));
    const mt5::TradePosition& p = found->front();
    const ModifyOutcome outcome = modify_position_levels(p.ticket, p.symbol, p.type, change.sl, change.tp);
    return json_reply(ordered_json{{"modified", outcome.done}, {"retcode", outcome.retcode}, {"comment", outcome.comment}});
}

// POST /close-selected, CloseSelectedRequest → {results}, one close result
// per requested ticket in order; no retries.
HttpResponse close_selected_route(WebContext&, const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_body(request);
    const CloseSelectedRequest selected = CloseSelectedRequest::read(reader);
    if (!reader.ok()) return reader.refusal();

    ordered_json results = ordered_json::array();
    for (const std::int64_t ticket : selected.tickets)
        results.push_back(close_result(ticket, ticket > 0 && try_close(static_cast<mt5::Ticket>(ticket))));
    return json_reply(ordered_json{{"results", results}});
}

// POST /close-profitable → {closed, results}: every position above 0.
HttpResponse close_profitable_route(WebContext&, const HttpRequest&)
{
    return close_where([](double profit) { return profit > 0; });
}

// POST /close-losing → {closed, results}: every position below 0.
HttpResponse close_losing_route(WebContext&, const HttpRequest&)
{
    return close_where([](double profit) { return profit < 0; });
}

// GET /history?days=7 → the recent deals as deal objects, oldest first.
HttpResponse history_route(WebContext&, const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_query(request);
    const std::int64_t days = reader.integer("days", 7);
    if (!reader.ok()) return reader.refusal();

    // A century either way: beyond it the window's time stamps would overflow.
    const int window = static_cast<int>(std::clamp<std::int64_t>(days, -MAX_HISTORY_DAYS, MAX_HISTORY_DAYS));
    ordered_json deals = ordered_json::array();
    for (const auto& d : get_recent_deals(window)) deals.push_back(deal_object(d));
    return json_reply(deals);
}

}  // namespace velmora::web
