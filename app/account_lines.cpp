#include "app/account_lines.h"

#include <fmt/format.h>

#include "app/start_time.h"
#include "execution/side.h"

namespace velmora {
namespace {

const char* deal_type_label(mt5::DealType type)
{
    switch (type) {
        case mt5::DEAL_TYPE_BUY:
            return "BUY";
        case mt5::DEAL_TYPE_SELL:
            return "SELL";
        case mt5::DEAL_TYPE_BALANCE:
            return "BALANCE";
        case mt5::DEAL_TYPE_CREDIT:
            return "CREDIT";
    }
    return "?";
}

const char* deal_entry_label(mt5::DealEntry entry)
{
    switch (entry) {
        case mt5::DEAL_ENTRY_IN:
            return "IN";
        case mt5::DEAL_ENTRY_OUT:
            return "OUT";
        case mt5::DEAL_ENTRY_INOUT:
            return "INOUT";
        case mt5::DEAL_ENTRY_OUT_BY:
            return "OUT_BY";
    }
    return "?";
}

}  // namespace

std::string position_line(const mt5::TradePosition& p)
{
    return fmt::format("{} {} {} {:.2f} at {} sl={} tp={}", p.ticket, p.symbol, side_label(side_of(p.type)), p.volume,
                       p.price_open, p.sl, p.tp);
}

std::string position_details(const mt5::TradePosition& p)
{
    return fmt::format("{} opened {} ({} ms) id={} magic={} swap={} comment=\"{}\"", position_line(p), utc_text(p.time),
                       p.time_msc, p.identifier, p.magic, p.swap, p.comment);
}

std::string deal_details(const mt5::TradeDeal& d)
{
    return fmt::format(
        "{} {} ({} ms) {} {} {} {:.2f} at {} profit={:.2f} commission={:.2f} swap={:.2f} order={} position={} "
        "magic={} comment=\"{}\"",
        d.ticket, utc_text(d.time), d.time_msc, deal_type_label(d.type), deal_entry_label(d.entry), d.symbol, d.volume,
        d.price, d.profit, d.commission, d.swap, d.order, d.position_id, d.magic, d.comment);
}

}  // namespace velmora
