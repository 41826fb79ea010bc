// Public market data a trading client reads besides the price: the rolling
// 24-hour ticker, the best bid and ask, and a small order book around them.
// The market has no order book of its own, so the book's levels are drawn one
// tick apart from the quote, each holding a little more than the one before;
// market orders still fill whole at the quote.
#include <algorithm>
#include <cmath>
#include <variant>

#include <nlohmann/json.hpp>

#include "sim/exchange_routes.h"

namespace velmora::sim::exchange_routes {
namespace {

using nlohmann::ordered_json;

constexpr int MINUTES_PER_DAY = 24 * 60;
constexpr int BOOK_LEVELS = 5;
constexpr double LEVEL_NOTIONAL = 10'000;  // quote amount of the first level; level i holds i + 1 times it
constexpr long long DEFAULT_DEPTH = 100;
constexpr long long MOST_DEPTH = 5000;

struct BookLevel {
    double price = 0;
    double qty = 0;
};

// Level `i` (0: the quote itself) on the bid side or the ask side.
BookLevel book_level(const ExchangeSymbol& s, const Quote& q, bool bid, int i)
{
    const double price = bid ? q.bid - i * s.tick_size : q.ask + i * s.tick_size;
    const double wanted = (i + 1) * LEVEL_NOTIONAL / price;
    return {price, std::max(s.min_qty, std::floor(wanted / s.step_size + 1e-9) * s.step_size)};
}

// The symbols asked for: one (`symbol`), a JSON list (`symbols`) or all; or
// the reply refusing the request.
struct Selection {
    std::vector<const ExchangeSymbol*> symbols;
    bool single = false;  // answered as one object rather than a list
};

std::variant<Selection, ExchangeReply> select_symbols(const ExchangeLedger& ledger, const QueryParameters& params)
{
    const auto one = parameter(params, "symbol");
    const auto some = parameter(params, "symbols");
    if (one && some) return failure_reply({400, -1128, "Combination of optional parameters invalid."});
    Selection out;
    if (one) {
        const ExchangeSymbol* s = ledger.symbol(*one);
        if (!s) return failure_reply({400, -1121, "Invalid symbol."});
        out.symbols.push_back(s);
        out.single = true;
    } else if (some) {
        const auto names = nlohmann::json::parse(*some, nullptr, false);
        if (!names.is_array() || names.empty()) return illegal("symbols", "a JSON list of symbols");
        for (const auto& name : names) {
            const ExchangeSymbol* s = name.is_string() ? ledger.symbol(name.get<std::string>()) : nullptr;
            if (!s) return failure_reply({400, -1121, "Invalid symbol."});
            out.symbols.push_back(s);
        }
    } else {
        for (const auto& s : ledger.symbols()) out.symbols.push_back(&s);
    }
    return out;
}

// Each selected symbol's entry: one object or a list; a symbol whose market
// is closed is left out of a list and refuses a single request.
template <typename Entry>
ExchangeReply answer_selected(const ExchangeLedger& ledger, const QueryParameters& params, Entry entry)
{
    auto selected = select_symbols(ledger, params);
    if (auto* refused = std::get_if<ExchangeReply>(&selected)) return *refused;
    const Selection& selection = std::get<Selection>(selected);
    ordered_json all = ordered_json::array();
    for (const ExchangeSymbol* s : selection.symbols) {
        const auto q = ledger.quote(s->name());
        std::optional<ordered_json> one = q ? entry(*s, *q) : std::nullopt;
        if (selection.single) return one ? json_reply(*one) : failure_reply({400, -2010, "Market is closed."});
        if (one) all.push_back(std::move(*one));
    }
    return json_reply(all);
}

}  // namespace

// The last price is the bid, as for the price ticker; the window is the
// market's last 1,440 minutes up to now, its trades the market's ticks.
ExchangeReply ticker_24hr(const ExchangeLedger& ledger, const QueryParameters& params)
{
    const std::int64_t now_s = epoch_seconds(ledger.now());
    return answer_selected(ledger, params, [&](const ExchangeSymbol& s, const Quote& q) -> std::optional<ordered_json> {
        const auto bars = ledger.market().rates(s.name(), mt5::TIMEFRAME_M1, now_s, 0, MINUTES_PER_DAY);
        if (!bars || bars->empty()) return std::nullopt;
        double high = q.bid;
        double low = q.bid;
        double volume = 0;
        double quote_volume = 0;
        for (const mt5::Rate& bar : *bars) {
            high = std::max(high, bar.high);
            low = std::min(low, bar.low);
            volume += static_cast<double>(bar.tick_volume);
            quote_volume += static_cast<double>(bar.tick_volume) * bar.close;
        }
        const double open = bars->front().open;
        const BookLevel bid = book_level(s, q, true, 0);
        const BookLevel ask = book_level(s, q, false, 0);
        return ordered_json{{"symbol", s.name()},
                            {"priceChange", amount_text(q.bid - open)},
                            {"priceChangePercent", fixed_text(open > 0 ? 100 * (q.bid - open) / open : 0, 3)},
                            {"weightedAvgPrice", amount_text(volume > 0 ? quote_volume / volume : q.bid)},
                            {"prevClosePrice", amount_text(open)},
                            {"lastPrice", amount_text(q.bid)},
                            {"lastQty", amount_text(s.min_qty)},
                            {"bidPrice", amount_text(bid.price)},
                            {"bidQty", amount_text(bid.qty)},
                            {"askPrice", amount_text(ask.price)},
                            {"askQty", amount_text(ask.qty)},
                            {"openPrice", amount_text(open)},
                            {"highPrice", amount_text(high)},
                            {"lowPrice", amount_text(low)},
                            {"volume", amount_text(volume)},
                            {"quoteVolume", amount_text(quote_volume)},
                            {"openTime", bars->front().time * 1000},
                            {"closeTime", epoch_milliseconds(ledger.now())},
                            {"firstId", -1},
                            {"lastId", -1},
                            {"count", static_cast<std::int64_t>(volume)}};
    });
}

ExchangeReply book_ticker(const ExchangeLedger& ledger, const QueryParameters& params)
{
    return answer_selected(ledger, params, [](const ExchangeSymbol& s, const Quote& q) -> std::optional<ordered_json> {
        const BookLevel bid = book_level(s, q, true, 0);
        const BookLevel ask = book_level(s, q, false, 0);
        return ordered_json{{"symbol", s.name()},
                            {"bidPrice", amount_text(bid.price)},
                            {"bidQty", amount_text(bid.qty)},
                            {"askPrice", amount_text(ask.price)},
                            {"askQty", amount_text(ask.qty)}};
    });
}

ExchangeReply depth(const ExchangeLedger& ledger, const QueryParameters& params)
{
    const auto symbol = parameter(params, "symbol");
    if (!symbol || symbol->empty()) return missing("symbol");
    const ExchangeSymbol* s = ledger.symbol(*symbol);
    if (!s) return failure_reply({400, -1121, "Invalid symbol."});
    long long limit = DEFAULT_DEPTH;
    if (const auto text = parameter(params, "limit")) {
        const auto value = integer_parameter(*text);
        if (!value || *value < 1 || *value > MOST_DEPTH) return illegal("limit", "1 to 5000");
        limit = *value;
    }
    const auto q = ledger.quote(s->name());
    if (!q) return failure_reply({400, -2010, "Market is closed."});
    ordered_json bids = ordered_json::array();
    ordered_json asks = ordered_json::array();
    const int levels = static_cast<int>(std::min<long long>(limit, BOOK_LEVELS));
    for (int i = 0; i < levels; ++i) {
        const BookLevel bid = book_level(*s, *q, true, i);
        const BookLevel ask = book_level(*s, *q, false, i);
        if (bid.price > 0) bids.push_back({amount_text(bid.price), amount_text(bid.qty)});
        asks.push_back({amount_text(ask.price), amount_text(ask.qty)});
    }
    return json_reply({{"lastUpdateId", q->time}, {"bids", bids}, {"asks", asks}});
}

}  // namespace velmora::sim::exchange_routes
