#include "web/request_models.h"

#include <fmt/format.h>

#include "engine/risk_settings.h"
#include "engine/symbol_settings.h"
#include "engine/text_case.h"

namespace velmora::web {
namespace {

// A burst size that read as an integer must also be one the burst takes.
std::int64_t burst_size(ModelReader& reader, const std::string& name, std::int64_t fallback)
{
    const std::size_t failures = reader.errors().size();
    const std::int64_t size = reader.integer(name, fallback);
    if (reader.errors().size() == failures && !valid_burst_size(static_cast<double>(size)))
        reader.refuse(name, fmt::format("value is not an integer from {} to {}", MIN_ORDERS_PER_BURST,
                                        MAX_ORDERS_PER_BURST));
    return size;
}

// An optional number that must also pass `problem`'s range check.
std::optional<double> checked_number(ModelReader& reader, const std::string& name,
                                     std::string (*problem)(double))
{
    if (!reader.has(name)) return std::nullopt;
    const std::size_t failures = reader.errors().size();
    const double value = reader.number(name, 0.0);
    if (reader.errors().size() != failures) return std::nullopt;
    if (const std::string why = problem(value); !why.empty()) {
        reader.refuse(name, "value " + why);
        return std::nullopt;
    }
    return value;
}

}  // namespace

StartRequest StartRequest::read(ModelReader& reader)
{
    StartRequest r;
    r.symbols = reader.texts("symbols", std::vector<std::string>{});
    r.lot = reader.number("lot", r.lot);
    r.drawdown_limit = reader.integer("drawdown_limit", r.drawdown_limit);
    r.trades_per_order = burst_size(reader, "trades_per_order", r.trades_per_order);
    r.initial_scan_seconds = reader.integer("initial_scan_seconds", r.initial_scan_seconds);
    r.risk_percent = checked_number(reader, "risk_percent", risk_percent_problem);
    r.stop_atr = checked_number(reader, "stop_atr", stop_atr_problem);
    if (reader.has("stop_atr_timeframe")) {
        const std::size_t failures = reader.errors().size();
        const std::string name = reader.text("stop_atr_timeframe", "");
        if (reader.errors().size() == failures) {
            if (const std::string why = stop_atr_timeframe_problem(name); why.empty())
                r.stop_atr_timeframe = name;
            else
                reader.refuse("stop_atr_timeframe", "value " + why);
        }
    }
    return r;
}

ConnectRequest ConnectRequest::read(ModelReader& reader)
{
    ConnectRequest r;
    r.login = reader.integer("login");
    r.server = reader.text("server");
    r.password = reader.text("password");
    r.terminal_path = reader.text("terminal_path", "");
    return r;
}

OrderRequest OrderRequest::read(ModelReader& reader)
{
    OrderRequest r;
    r.symbol = reader.text("symbol");
    const std::size_t failures = reader.errors().size();
    r.side = reader.text("side");
    // Any other word would be sent as a sell: an order in a direction nobody asked for.
    const bool side_read = reader.errors().size() == failures;
    if (side_read && lower_text(r.side) != "buy" && lower_text(r.side) != "sell")
        reader.refuse("side", "value is not buy or sell");
    r.lot = reader.number("lot");
    r.tp = reader.number("tp", r.tp);
    r.sl = reader.number("sl", r.sl);
    if (r.sl < 0) reader.refuse("sl", "value is below 0");
    r.comment = reader.text("comment", r.comment);
    return r;
}

ModifyRequest ModifyRequest::read(ModelReader& reader)
{
    ModifyRequest r;
    r.ticket = reader.integer("ticket");
    r.sl = reader.number("sl");
    r.tp = reader.number("tp");
    // A price below 0 is no level at all; the terminal would read it as one.
    if (r.sl < 0) reader.refuse("sl", "value is below 0");
    if (r.tp < 0) reader.refuse("tp", "value is below 0");
    return r;
}

CloseSelectedRequest CloseSelectedRequest::read(ModelReader& reader)
{
    return {reader.integers("tickets")};
}

PerSymbolQuery PerSymbolQuery::read(ModelReader& reader)
{
    PerSymbolQuery r;
    r.symbol = reader.text("symbol");
    r.orders_burst = burst_size(reader, "orders_burst", r.orders_burst);
    r.sl_mode = reader.text("sl_mode", r.sl_mode);
    r.sl_value = reader.number("sl_value", r.sl_value);
    r.tp_mode = reader.text("tp_mode", r.tp_mode);
    r.tp_value = reader.number("tp_value", r.tp_value);
    r.tp_diff_pct = reader.number("tp_diff_pct", r.tp_diff_pct);
    r.tp_price_scale = reader.text("tp_price_scale", r.tp_price_scale);
    return r;
}

}  // namespace velmora::web
