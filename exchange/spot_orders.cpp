#include "exchange/spot_orders.h"

#include <exception>

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/local_time.h"
#include "engine/number_text.h"
#include "engine/sounds.h"
#include "exchange/answer_numbers.h"
#include "exchange/connection.h"
#include "exchange/decimal_text.h"
#include "exchange/exchange_state.h"
#include "exchange/order_quantity.h"

namespace velmora::exchange {
namespace {

using json = nlohmann::json;

// Text of a quantity or price with the decimals of the symbol's step or tick.
std::string step_text(const std::string& symbol, double value, const char* filter, const char* field)
{
    const double step = filter_value(binance_get_filters(symbol), filter, field, 0);
    return decimal_text(value, step > 0 ? step_decimals(step) : 8);
}

std::string quantity_text(const std::string& symbol, double qty) { return step_text(symbol, qty, "LOT_SIZE", "stepSize"); }

std::string price_text(const std::string& symbol, double price)
{
    return step_text(symbol, price, "PRICE_FILTER", "tickSize");
}

// The price of the first fill; the ticker's when there is none; 0 when that fails too.
double fill_price(SpotClient& client, const std::string& symbol, const json& order)
{
    double price = 0;
    if (order.is_object() && order.contains("fills") && order["fills"].is_array() && !order["fills"].empty() &&
        order["fills"][0].is_object())
        price = decimal_of(order["fills"][0].value("price", json(0))).value_or(0);
    if (price > 0) return price;
    try {
        return client.ticker_price(symbol);
    } catch (const std::exception&) {
        return 0;
    }
}

// The OCO sell after a buy, when the symbol's exit settings ask for it.
void place_exits(ExchangeState& state, SpotClient& client, const std::string& symbol, double price, double q)
{
    const ExitSettings exits = state.binance_settings.with([&](const auto& settings) {
        const auto it = settings.find(symbol);
        return it == settings.end() ? ExitSettings{} : it->second;
    });
    if (!exits.use_oco) return;
    if (!(price > 0 && q > 0 && exits.tp_pct > 0 && exits.sl_pct > 0)) {
        state.log(fmt::format("OCO error {}: no exits placed (tp_pct={} sl_pct={} price={})", symbol,
                              amount_text(exits.tp_pct), amount_text(exits.sl_pct), price_text(symbol, price)));
        return;
    }
    const double target = round_binance_price(symbol, price * (1 + exits.tp_pct / 100));
    const double stop = round_binance_price(symbol, price * (1 - exits.sl_pct / 100));
    try {
        client.oco_sell(symbol, quantity_text(symbol, q), price_text(symbol, target), price_text(symbol, stop));
        state.log(fmt::format("OCO SELL placed {} tp={} sl={} qty={}", symbol, price_text(symbol, target),
                              price_text(symbol, stop), amount_text(q)));
    } catch (const std::exception& e) {
        state.log(fmt::format("OCO error {}: {}", symbol, e.what()));
    }
}

// Cancels the symbol's open OCO lists, whose legs lock the quantity a sale
// needs. A list that cannot be cancelled is logged and the sale tried anyway.
void cancel_exits(ExchangeState& state, SpotClient& client, const std::string& symbol)
{
    int cancelled = 0;
    try {
        for (const json& list : client.open_order_lists()) {
            if (!list.is_object() || list.value("symbol", json()) != symbol) continue;
            try {
                client.cancel_order_list(symbol, list.at("orderListId").get<std::int64_t>());
                ++cancelled;
            } catch (const std::exception& e) {
                state.log(fmt::format("OCO cancel error {}: {}", symbol, e.what()));
            }
        }
    } catch (const std::exception& e) {
        state.log(fmt::format("OCO cancel error {}: {}", symbol, e.what()));
    }
    if (cancelled > 0) state.log(fmt::format("OCO cancelled {} lists={}", symbol, cancelled));
}

void record_trade(ExchangeState& state, TradeEntry entry)
{
    state.binance_trade_history.with([&](std::vector<TradeEntry>& history) {
        history.push_back(std::move(entry));
        if (history.size() > TRADE_HISTORY_ENTRIES)
            history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(TRADE_HISTORY_ENTRIES));
    });
}

std::optional<json> market_trade(const std::string& symbol, double qty, const std::string& side)
{
    ExchangeState& state = exchange_state();
    try {
        if (const auto why = quantity_refusal(qty)) {
            state.log(fmt::format("{} {} aborted {}: {}", ICON_ERROR, side, symbol, *why));
            return std::nullopt;
        }
        const auto client = state.binance_client.get();
        if (!client) {
            state.log(fmt::format("{} {} aborted {}: Spot client not connected", ICON_ERROR, side, symbol));
            return std::nullopt;
        }
        const double q = adjust_binance_qty(symbol, qty);
        if (!(q > 0)) {
            state.log(fmt::format("{} {} aborted {}: qty invalid after filters", ICON_ERROR, side, symbol));
            return std::nullopt;
        }
        state.log(fmt::format("{} {}: Adjusted {} qty={}", ICON_INFO, symbol, side, amount_text(q)));
        const bool buy = side == "BUY";
        if (!buy) cancel_exits(state, *client, symbol);
        json order;
        try {
            order = client->market_order(symbol, side, quantity_text(symbol, q));
        } catch (const std::exception& e) {
            state.log(fmt::format("{} {} error {} qty={}: {}", ICON_ERROR, side, symbol, amount_text(q), e.what()));
            return std::nullopt;
        }
        state.own_trade_lists.forget(symbol);  // the kept trade list lacks this order now
        if (buy) play_notification(EXEC_SOUND());
        const double price = fill_price(*client, symbol, order);
        double pnl = 0;
        state.binance_positions.with([&](auto& book) {
            Holding& held = book[symbol];
            if (buy) {
                const double total = held.qty + q;
                if (total > 0 && price > 0) held.avg = (held.avg * held.qty + price * q) / total;
                held.qty = total;
            } else {
                if (price > 0 && held.avg > 0) pnl = (price - held.avg) * q;
                held.qty = std::max(0.0, held.qty - q);
            }
        });
        if (!buy) play_notification(pnl >= 0 ? CLOSE_PROFITABLE_SOUND() : CLOSE_LOSING_SOUND());
        if (buy) place_exits(state, *client, symbol, price, q);
        record_trade(state, TradeEntry{format_local(now(), "%Y-%m-%dT%H:%M:%S"), symbol, side, buy ? qty : q, price,
                                       pnl});
        return order;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<json> binance_buy(const std::string& symbol, double qty) { return market_trade(symbol, qty, "BUY"); }

std::optional<json> binance_sell(const std::string& symbol, double qty) { return market_trade(symbol, qty, "SELL"); }

bool binance_close_all(const std::string& symbol)
{
    ExchangeState& state = exchange_state();
    try {
        const double held = state.binance_positions.with([&](const auto& book) {
            const auto it = book.find(symbol);
            return it == book.end() ? 0.0 : it->second.qty;
        });
        if (held == 0) return true;
        const auto client = state.binance_client.get();
        if (!client) return false;
        cancel_exits(state, *client, symbol);
        client->market_order(symbol, "SELL", quantity_text(symbol, adjust_binance_qty(symbol, held)));
        state.own_trade_lists.forget(symbol);
        state.binance_positions.with([&](auto& book) { book[symbol] = Holding{}; });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace velmora::exchange
