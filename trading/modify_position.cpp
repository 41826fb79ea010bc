#include <exception>

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/instrument_utils.h"
#include "engine/log_file.h"
#include "engine/number_text.h"
#include "engine/tunables.h"
#include "engine/mt5.h"
#include "execution/side.h"
#include "trading/position_actions.h"

namespace velmora {
namespace {

// "none" for a level the call leaves to the position.
std::string level_text(std::optional<double> price, int digits) { return price ? price_text(*price, digits) : "none"; }

// The terminal reads a stop or target left out of the request as "remove";
// a call that moves only one of them keeps the position's other one.
void keep_the_other_level(mt5::Ticket ticket, std::optional<double>& sl, std::optional<double>& tp)
{
    if (sl && tp) return;
    const auto found = mt5::positions_get(ticket);
    if (!found || found->empty()) return;
    const mt5::TradePosition& p = found->front();
    if (!sl && p.sl != 0) sl = p.sl;
    if (!tp && p.tp != 0) tp = p.tp;
}

}  // namespace

ModifyOutcome modify_position_levels(mt5::Ticket ticket, const std::string& symbol, mt5::PositionType pos_type,
                                     std::optional<double> new_sl, std::optional<double> new_tp, bool use_opposite)
{
    if (!new_sl && !new_tp) return {false, 0, "No stop or target given"};
    try {
        std::lock_guard lock(engine().mt5_lock);
        const auto tick = mt5::symbol_info_tick(symbol);
        if (!tick) {
            const std::string text = fmt::format("No tick data for {} when modifying SL/TP", symbol);
            log_error(text);
            return {false, 0, text};
        }
        const Side side = use_opposite ? opposite(side_of(pos_type)) : side_of(pos_type);
        const mt5::OrderType type = order_type(side);

        mt5::TradeRequest request;
        request.action = mt5::TRADE_ACTION_SLTP;
        request.symbol = symbol;
        request.type = type;
        request.position = ticket;
        request.price = entry_price(side, *tick);
        request.sl = new_sl;
        request.tp = new_tp;
        keep_the_other_level(ticket, request.sl, request.tp);
        request.magic = MAGIC_NUMBER;
        request.comment = "Modify SL/TP";
        request.type_time = mt5::ORDER_TIME_GTC;
        request.type_filling = get_filling_type(symbol);

        const auto result = mt5::order_send(request);
        // A position that already carries these values has what was asked
        // for: the protective stop runs twice per order with equal results.
        const bool done = result && (result->retcode == mt5::TRADE_RETCODE_DONE ||
                                     result->retcode == mt5::TRADE_RETCODE_NO_CHANGES);
        const std::string comment = result ? result->comment : "No response";
        if (!done) {
            log_warning(fmt::format("SL/TP modify failed for {} ticket {}: {}", symbol, ticket, comment));
            return {false, result ? result->retcode : 0, comment};
        }
        const int digits = price_digits(symbol);
        log_info(fmt::format("SL/TP modified for {} ticket {}: SL={}, TP={}", symbol, ticket, level_text(new_sl, digits),
                             level_text(new_tp, digits)));
        return {true, result->retcode, comment};
    } catch (const std::exception& e) {
        log_error(fmt::format("SL/TP modify error for {} ticket {}: {}", symbol, ticket, e.what()));
        return {false, 0, e.what()};
    }
}

bool modify_position_sl_tp(mt5::Ticket ticket, const std::string& symbol, mt5::PositionType pos_type,
                           std::optional<double> new_sl, std::optional<double> new_tp, bool use_opposite)
{
    return modify_position_levels(ticket, symbol, pos_type, new_sl, new_tp, use_opposite).done;
}

}  // namespace velmora
