// The account's routes: market orders, OCO sell lists placed and cancelled,
// balances and own trades. Parameters are checked here for presence and
// form; the ledger checks the symbol's filters and the balance.
#include <cstring>

#include <nlohmann/json.hpp>

#include "sim/exchange_routes.h"

namespace velmora::sim::exchange_routes {
namespace {

using nlohmann::ordered_json;

constexpr const char* DECIMAL_RANGE = "^([0-9]{1,20})(\\.[0-9]{1,20})?$";
constexpr long long DEFAULT_TRADES = 500;
constexpr long long MOST_TRADES = 1000;

// A required decimal parameter, or the reply refusing it.
std::variant<double, ExchangeReply> required_decimal(const QueryParameters& params, const std::string& name)
{
    const auto text = parameter(params, name);
    if (!text || text->empty()) return missing(name);
    const auto value = decimal_parameter(*text);
    if (!value) return illegal(name, DECIMAL_RANGE);
    return *value;
}

constexpr const char* LIST_ID_PREFIX = "velmora-list-";

std::string order_id_text(std::int64_t id)
{
    return "velmora-" + std::to_string(id);
}

std::string list_id_text(std::int64_t id)
{
    return LIST_ID_PREFIX + std::to_string(id);
}

// A list as the exchange answers its placing (legs NEW) or its cancelling
// (legs CANCELED, each naming the id it had).
ordered_json list_json(const OcoList& l, std::int64_t time_ms, bool cancelled)
{
    auto report = [&](std::int64_t id, const char* type, double price, std::optional<double> stop) {
        ordered_json r = {{"symbol", l.symbol}};
        if (cancelled) r["origClientOrderId"] = order_id_text(id);
        r.update(ordered_json{{"orderId", id},
                              {"orderListId", l.list_id},
                              {"clientOrderId", order_id_text(id)},
                              {"transactTime", time_ms},
                              {"price", amount_text(price)},
                              {"origQty", amount_text(l.qty)},
                              {"executedQty", amount_text(0)},
                              {"cummulativeQuoteQty", amount_text(0)},
                              {"status", cancelled ? "CANCELED" : "NEW"},
                              {"timeInForce", "GTC"},
                              {"type", type},
                              {"side", "SELL"}});
        if (stop) r["stopPrice"] = amount_text(*stop);
        return r;
    };
    return {{"orderListId", l.list_id},
            {"contingencyType", "OCO"},
            {"listStatusType", cancelled ? "ALL_DONE" : "EXEC_STARTED"},
            {"listOrderStatus", cancelled ? "ALL_DONE" : "EXECUTING"},
            {"listClientOrderId", list_id_text(l.list_id)},
            {"transactionTime", time_ms},
            {"symbol", l.symbol},
            {"orders",
             {{{"symbol", l.symbol}, {"orderId", l.below_order_id}, {"clientOrderId", order_id_text(l.below_order_id)}},
              {{"symbol", l.symbol}, {"orderId", l.above_order_id}, {"clientOrderId", order_id_text(l.above_order_id)}}}},
            {"orderReports",
             {report(l.below_order_id, "STOP_LOSS_LIMIT", l.below_price, l.below_stop),
              report(l.above_order_id, "LIMIT_MAKER", l.above_price, std::nullopt)}}};
}

ordered_json fill_of(const SpotTrade& t, const std::string& commission_asset)
{
    return {{"price", amount_text(t.price)},
            {"qty", amount_text(t.qty)},
            {"commission", amount_text(0)},
            {"commissionAsset", commission_asset},
            {"tradeId", t.id}};
}

}  // namespace

ExchangeReply new_order(ExchangeLedger& ledger, const std::string& api_key, const QueryParameters& params)
{
    const auto symbol = parameter(params, "symbol");
    if (!symbol || symbol->empty()) return missing("symbol");
    const auto side = parameter(params, "side");
    if (!side || side->empty()) return missing("side");
    const auto type = parameter(params, "type");
    if (!type || type->empty()) return missing("type");
    if (*side != "BUY" && *side != "SELL") return failure_reply({400, -1117, "Invalid side."});
    // Market orders are the only kind the loopback exchange takes on their own.
    if (*type != "MARKET") return failure_reply({400, -1116, "Invalid orderType."});

    MarketOrderRequest request{api_key, *symbol, *side == "BUY", std::nullopt, std::nullopt};
    const bool by_quantity = parameter(params, "quantity").has_value();
    const bool by_quote = parameter(params, "quoteOrderQty").has_value();
    if (by_quantity && by_quote)
        return failure_reply({400, -1106, "Parameter 'quoteOrderQty' sent when not required."});
    if (!by_quantity && !by_quote)
        return failure_reply(
            {400, -1102, "Param 'quantity' or 'quoteOrderQty' must be sent, but both were empty/null!"});
    auto amount = required_decimal(params, by_quantity ? "quantity" : "quoteOrderQty");
    if (auto* refused = std::get_if<ExchangeReply>(&amount)) return *refused;
    (by_quantity ? request.quantity : request.quote_quantity) = std::get<double>(amount);

    auto outcome = ledger.market_order(request);
    if (auto* failure = std::get_if<ExchangeFailure>(&outcome)) return failure_reply(*failure);
    const SpotTrade& t = std::get<SpotTrade>(outcome);
    const ExchangeSymbol& s = *ledger.symbol(t.symbol);
    return json_reply({{"symbol", t.symbol},
                       {"orderId", t.order_id},
                       {"orderListId", -1},
                       {"clientOrderId", order_id_text(t.order_id)},
                       {"transactTime", t.time_ms},
                       {"price", amount_text(0)},
                       {"origQty", amount_text(t.qty)},
                       {"executedQty", amount_text(t.qty)},
                       {"cummulativeQuoteQty", amount_text(t.quote_qty)},
                       {"status", "FILLED"},
                       {"timeInForce", "GTC"},
                       {"type", "MARKET"},
                       {"side", *side},
                       {"workingTime", t.time_ms},
                       {"fills", ordered_json::array({fill_of(t, t.is_buyer ? s.base : s.quote)})},
                       {"selfTradePreventionMode", "EXPIRE_MAKER"}});
}

ExchangeReply new_oco_list(ExchangeLedger& ledger, const std::string& api_key, const QueryParameters& params)
{
    for (const char* name : {"symbol", "side", "aboveType", "belowType"}) {
        const auto value = parameter(params, name);
        if (!value || value->empty()) return missing(name);
    }
    // A sell whose upper leg takes the profit and whose lower leg stops the loss.
    if (parameter(params, "side") != "SELL" || parameter(params, "aboveType") != "LIMIT_MAKER" ||
        parameter(params, "belowType") != "STOP_LOSS_LIMIT" ||
        parameter(params, "belowTimeInForce").value_or("GTC") != "GTC")
        return failure_reply({400, -1014, "Unsupported order combination."});
    OcoSellRequest request{api_key, *parameter(params, "symbol"), 0, 0, 0, 0};
    const std::pair<const char*, double*> numbers[] = {{"quantity", &request.quantity},
                                                       {"abovePrice", &request.above_price},
                                                       {"belowStopPrice", &request.below_stop},
                                                       {"belowPrice", &request.below_price}};
    for (const auto& [name, target] : numbers) {
        auto value = required_decimal(params, name);
        if (auto* refused = std::get_if<ExchangeReply>(&value)) return *refused;
        *target = std::get<double>(value);
    }
    auto outcome = ledger.oco_sell(request);
    if (auto* failure = std::get_if<ExchangeFailure>(&outcome)) return failure_reply(*failure);
    const OcoList& l = std::get<OcoList>(outcome);
    return json_reply(list_json(l, l.placed_ms, false));
}

ExchangeReply cancel_oco_list(ExchangeLedger& ledger, const std::string& api_key, const QueryParameters& params)
{
    const auto symbol = parameter(params, "symbol");
    if (!symbol || symbol->empty()) return missing("symbol");
    const auto by_id = parameter(params, "orderListId");
    const auto by_client_id = parameter(params, "listClientOrderId");
    std::optional<long long> list_id;
    if (by_id && !by_id->empty()) {
        list_id = integer_parameter(*by_id);
        if (!list_id) return illegal("orderListId", "^[0-9]{1,18}$");
    } else if (by_client_id && !by_client_id->empty()) {
        // The ids this exchange gives its lists; any other is no list of ours.
        const std::string_view text = *by_client_id;
        list_id = text.starts_with(LIST_ID_PREFIX) ? integer_parameter(text.substr(std::strlen(LIST_ID_PREFIX)))
                                                   : std::nullopt;
        if (!list_id) return failure_reply({400, -2011, "Unknown order sent."});
    } else {
        return failure_reply(
            {400, -1102, "Param 'orderListId' or 'listClientOrderId' must be sent, but both were empty/null!"});
    }
    auto outcome = ledger.cancel_list(api_key, *symbol, *list_id);
    if (auto* failure = std::get_if<ExchangeFailure>(&outcome)) return failure_reply(*failure);
    return json_reply(list_json(std::get<OcoList>(outcome), epoch_milliseconds(ledger.now()), true));
}

ExchangeReply account(ExchangeLedger& ledger, const std::string& api_key, std::int64_t server_ms)
{
    ordered_json balances = ordered_json::array();
    for (const auto& [asset, b] : ledger.balances(api_key))
        balances.push_back({{"asset", asset}, {"free", amount_text(b.free)}, {"locked", amount_text(b.locked)}});
    return json_reply({{"makerCommission", 0},
                       {"takerCommission", 0},
                       {"buyerCommission", 0},
                       {"sellerCommission", 0},
                       {"canTrade", true},
                       {"canWithdraw", false},
                       {"canDeposit", false},
                       {"brokered", false},
                       {"requireSelfTradePrevention", false},
                       {"preventSor", false},
                       {"updateTime", server_ms},
                       {"accountType", "SPOT"},
                       {"balances", balances},
                       {"permissions", {"SPOT"}}});
}

ExchangeReply my_trades(ExchangeLedger& ledger, const std::string& api_key, const QueryParameters& params)
{
    const auto symbol = parameter(params, "symbol");
    if (!symbol || symbol->empty()) return missing("symbol");
    const ExchangeSymbol* s = ledger.symbol(*symbol);
    if (!s) return failure_reply({400, -1121, "Invalid symbol."});
    long long limit = DEFAULT_TRADES;
    if (const auto text = parameter(params, "limit")) {
        const auto value = integer_parameter(*text);
        if (!value) return illegal("limit", "^[0-9]{1,18}$");
        limit = std::clamp<long long>(*value, 1, MOST_TRADES);
    }
    std::optional<std::int64_t> from_id;
    if (const auto text = parameter(params, "fromId")) {
        from_id = integer_parameter(*text);
        if (!from_id) return illegal("fromId", "^[0-9]{1,18}$");
    }
    ordered_json trades = ordered_json::array();
    for (const SpotTrade& t : ledger.trades(api_key, *symbol, static_cast<std::size_t>(limit), from_id))
        trades.push_back({{"symbol", t.symbol},
                          {"id", t.id},
                          {"orderId", t.order_id},
                          {"orderListId", t.order_list_id},
                          {"price", amount_text(t.price)},
                          {"qty", amount_text(t.qty)},
                          {"quoteQty", amount_text(t.quote_qty)},
                          {"commission", amount_text(0)},
                          {"commissionAsset", t.is_buyer ? s->base : s->quote},
                          {"time", t.time_ms},
                          {"isBuyer", t.is_buyer},
                          {"isMaker", t.is_maker},
                          {"isBestMatch", true}});
    return json_reply(trades);
}

ExchangeReply open_order_lists(ExchangeLedger& ledger, const std::string& api_key)
{
    ordered_json lists = ordered_json::array();
    for (const OcoList& l : ledger.open_lists(api_key))
        lists.push_back({{"orderListId", l.list_id},
                         {"contingencyType", "OCO"},
                         {"listStatusType", "EXEC_STARTED"},
                         {"listOrderStatus", "EXECUTING"},
                         {"transactionTime", l.placed_ms},
                         {"symbol", l.symbol},
                         {"orders",
                          {{{"symbol", l.symbol}, {"orderId", l.below_order_id}},
                           {{"symbol", l.symbol}, {"orderId", l.above_order_id}}}}});
    return json_reply(lists);
}

}  // namespace velmora::sim::exchange_routes
