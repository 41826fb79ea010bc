// The dashboard's market view: /chart.png, /chart-range and /quotes. Bars
// come through the candle cache; ticks and positions are read live.
#include <nlohmann/json.hpp>

#include "engine/candles.h"
#include "engine/engine.h"
#include "engine/text_case.h"
#include "engine/mt5.h"
#include "web/api_routes.h"
#include "web/close_chart.h"
#include "web/json_reply.h"
#include "web/model_reader.h"

namespace velmora::web {
namespace {

using nlohmann::ordered_json;

constexpr int CHART_BARS = 120;
constexpr std::int64_t MAX_CANDLES = 5000;  // a day of M1 bars and more; enough for any view
constexpr const char* DEFAULT_LINE_COLOUR = "#00bcd4";

HttpResponse png_reply(std::string bytes) { return text_response(200, "image/png", std::move(bytes)); }

// "M15" and "M5" in any letter case; anything else means M1.
mt5::Timeframe range_timeframe(const std::string& text)
{
    const std::string upper = upper_text(text);
    if (upper == "M15") return mt5::TIMEFRAME_M15;
    if (upper == "M5") return mt5::TIMEFRAME_M5;
    return mt5::TIMEFRAME_M1;
}

ordered_json chart_line(const char* type, mt5::Ticket ticket, double price)
{
    return {{"type", type}, {"ticket", static_cast<std::int64_t>(ticket)}, {"price", price}};
}

ordered_json price_or_null(const std::optional<mt5::Tick>& tick, double mt5::Tick::*price)
{
    return tick ? ordered_json((*tick).*price) : ordered_json(nullptr);
}

// "up" when the last M5 close is above the one before, "down" when below.
const char* direction_hint(const std::string& symbol)
{
    const auto bars = get_candles(symbol, mt5::TIMEFRAME_M5, 3);
    if (!bars || bars->size() < 2) return "neutral";
    const double a = bars->close[bars->size() - 2];
    const double b = bars->close.back();
    return b > a ? "up" : b < a ? "down" : "neutral";
}

}  // namespace

// GET /chart.png?symbol=&color= → image/png of the last 120 M15 closes; an
// empty image/png body when there are fewer bars, the colour names none or
// drawing fails.
HttpResponse chart_png_route(WebContext&, const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_query(request);
    const std::string symbol = reader.text("symbol");
    std::string colour_text = reader.text("color", DEFAULT_LINE_COLOUR);
    if (!reader.ok()) return reader.refusal();
    if (colour_text.empty()) colour_text = DEFAULT_LINE_COLOUR;
    try {
        const auto colour = parse_css_colour(colour_text);
        const auto bars = get_candles(symbol, mt5::TIMEFRAME_M15, CHART_BARS);
        if (!colour || !bars || bars->empty()) return png_reply({});
        return png_reply(draw_close_chart(symbol + " - M15 Close", bars->time, bars->close, *colour));
    } catch (const std::exception&) {
        return png_reply({});
    }
}

// GET /chart-range?symbol=&timeframe=M15&bars=200 → {min, max, lines}, the
// lines the entry, stop-loss and target of each open position of the symbol;
// or {error}.
HttpResponse chart_range_route(WebContext&, const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_query(request);
    const std::string symbol = reader.text("symbol");
    const std::string timeframe = reader.text("timeframe", "M15");
    const std::int64_t count = reader.integer("bars", 200);
    if (!reader.ok()) return reader.refusal();
    try {
        // A count the terminal cannot hold has no data, as a longer history than it keeps has none.
        const auto bars = count > 0 && count <= 1'000'000 ? get_candles(symbol, range_timeframe(timeframe), static_cast<int>(count))
                                                          : nullptr;
        if (!bars || bars->empty()) return json_reply(ordered_json{{"error", "no_data"}});
        ordered_json lines = ordered_json::array();
        if (const auto positions = mt5::positions_get())
            for (const auto& p : *positions) {
                if (p.symbol != symbol) continue;
                lines.push_back(chart_line("exec", p.ticket, p.price_open));
                if (p.sl > 0) lines.push_back(chart_line("sl", p.ticket, p.sl));
                if (p.tp > 0) lines.push_back(chart_line("tp", p.ticket, p.tp));
            }
        return json_reply(ordered_json{{"min", *std::min_element(bars->low.begin(), bars->low.end())},
                                       {"max", *std::max_element(bars->high.begin(), bars->high.end())},
                                       {"lines", std::move(lines)}});
    } catch (const std::exception& error) {
        return json_reply(ordered_json{{"error", error.what()}});
    }
}

// GET /candles?symbol=&timeframe=M15&bars=120 → {bars: [[time, open, high,
// low, close], …]} oldest first, times in epoch seconds; or {error}: "no_data",
// or "unknown_timeframe" for a name that is not one of the seven timeframes.
HttpResponse candles_route(WebContext&, const HttpRequest& request)
{
    ModelReader reader = ModelReader::from_query(request);
    const std::string symbol = reader.text("symbol");
    const std::string timeframe = reader.text("timeframe", "M15");
    const std::int64_t count = reader.integer("bars", CHART_BARS);
    if (!reader.ok()) return reader.refusal();
    try {
        const auto tf = mt5::timeframe_from_name(upper_text(timeframe));
        if (!tf) return json_reply(ordered_json{{"error", "unknown_timeframe"}});
        const auto bars = count > 0 && count <= MAX_CANDLES ? get_candles(symbol, *tf, static_cast<int>(count)) : nullptr;
        if (!bars || bars->empty()) return json_reply(ordered_json{{"error", "no_data"}});
        ordered_json rows = ordered_json::array();
        for (std::size_t i = 0; i < bars->size(); ++i)
            rows.push_back({bars->time[i], bars->open[i], bars->high[i], bars->low[i], bars->close[i]});
        return json_reply(ordered_json{{"bars", std::move(rows)}});
    } catch (const std::exception& error) {
        return json_reply(ordered_json{{"error", error.what()}});
    }
}

// GET /quotes → [{symbol, bid, ask, signal}] for every available symbol, in
// order; or {error}.
HttpResponse quotes_route(WebContext&, const HttpRequest&)
{
    try {
        ordered_json quotes = ordered_json::array();
        for (const auto& symbol : engine().AVAILABLE_SYMBOLS.get()) {
            std::optional<mt5::Tick> tick;
            try {
                tick = mt5::symbol_info_tick(symbol);
            } catch (const std::exception&) {
            }
            const char* signal = "neutral";
            try {
                signal = direction_hint(symbol);
            } catch (const std::exception&) {
            }
            quotes.push_back({{"symbol", symbol},
                              {"bid", price_or_null(tick, &mt5::Tick::bid)},
                              {"ask", price_or_null(tick, &mt5::Tick::ask)},
                              {"signal", signal}});
        }
        return json_reply(quotes);
    } catch (const std::exception& error) {
        return json_reply(ordered_json{{"error", error.what()}});
    }
}

}  // namespace velmora::web
