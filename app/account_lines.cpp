/*
 * Turns position and deal records into single lines of text. position_details starts from
 * position_line, so the short and the full form of a position agree in their opening fields.
 * Numeric codes pass through label, which swaps them for fixed words and answers "?" for a code
 * that has none.
 */
#include "app/account_lines.h"

#include <fmt/format.h>

#include "app/start_time.h"
#include "execution/side.h"

namespace velmora {
namespace {

// Both kinds of value are numbered from 0 without gaps.
template <std::size_t N>
const char* label(int value, const char* const (&labels)[N])
{
    // N is deduced from the list at the call, so adding a word there widens the accepted range by
    // itself. With four words, 3 gives the last one, while 4 and -1 give "?". The pointer returned
    // is to a string literal, which outlives the temporary array.
    return value >= 0 && static_cast<std::size_t>(value) < N ? labels[value] : "?";
}

const char* deal_type_label(mt5::DealType type)
{
    return label(type, {"BUY", "SELL", "BALANCE", "CREDIT"});
}

const char* deal_entry_label(mt5::DealEntry entry)
{
    return label(entry, {"IN", "OUT", "INOUT", "OUT_BY"});
}

const char* deal_reason_label(mt5::DealReason reason)
{
    return label(reason, {"CLIENT", "MOBILE", "WEB", "EXPERT", "SL", "TP", "SO", "ROLLOVER", "VMARGIN", "SPLIT"});
}

const char* position_reason_label(mt5::PositionReason reason)
{
    return label(reason, {"CLIENT", "MOBILE", "WEB", "EXPERT"});
}

}  // namespace

std::string position_line(const mt5::TradePosition& p)
{
    return fmt::format("{} {} {} {:.2f} at {} sl={} tp={}", p.ticket, p.symbol, side_label(side_of(p.type)), p.volume,
                       p.price_open, p.sl, p.tp);
}

std::string position_details(const mt5::TradePosition& p)
{
    return fmt::format("{} opened {} ({} ms) id={} magic={} reason={} swap={} comment=\"{}\"", position_line(p),
                       utc_text(p.time), p.time_msc, p.identifier, p.magic, position_reason_label(p.reason), p.swap,
                       p.comment);
}

std::string deal_details(const mt5::TradeDeal& d)
{
    // Volume and money amounts are rounded to two decimals; the bare {} leaves the price
    // unrounded.
    return fmt::format(
        "{} {} ({} ms) {} {} {} {:.2f} at {} profit={:.2f} commission={:.2f} swap={:.2f} order={} position={} "
        "magic={} reason={} comment=\"{}\"",
        d.ticket, utc_text(d.time), d.time_msc, deal_type_label(d.type), deal_entry_label(d.entry), d.symbol, d.volume,
        d.price, d.profit, d.commission, d.swap, d.order, d.position_id, d.magic, deal_reason_label(d.reason),
        d.comment);
}

}  // namespace velmora
