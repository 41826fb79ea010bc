// The market view: the chart image, the price range with position levels and
// the quotes, on bars and positions of the test's choosing.
#include <cairo.h>

#include <cstring>

#include "tests/trading/book_terminal.h"
#include "tests/web/web_fixture.h"
#include "web/css_colour.h"

namespace velmora::testing {
namespace market_routes_test {

using nlohmann::json;

// `n` bars of `tf` ending at the engine's start, the close moving by `step`
// each bar from `first`; high and low a little either side.
std::vector<mt5::Rate> bars(int n, mt5::Timeframe tf, double first, double step)
{
    std::vector<mt5::Rate> out;
    const std::int64_t seconds = static_cast<std::int64_t>(tf) * 60;
    for (int i = 0; i < n; ++i) {
        mt5::Rate r;
        // Oldest first, and the newest bar opens one bar length before the start. Three M15 bars,
        // 900 seconds each, open 2700, 1800 and 900 seconds before ENGINE_T0.
        r.time = ENGINE_T0 - (n - i) * seconds;
        r.close = first + i * step;
        // Each bar opens at the close before it. The first bar therefore opens one step away from
        // `first`, which the expected minimum in the range test has to include.
        r.open = r.close - step;
        r.high = std::max(r.open, r.close) + 0.0005;
        r.low = std::min(r.open, r.close) - 0.0005;
        out.push_back(r);
    }
    return out;
}

// A long position of 0.1 lots. A stop or target of 0 stands for a level that is not set.
mt5::TradePosition position(mt5::Ticket ticket, const std::string& symbol, double open, double sl, double tp)
{
    mt5::TradePosition p;
    p.ticket = p.identifier = ticket;
    p.symbol = symbol;
    p.type = mt5::POSITION_TYPE_BUY;
    p.volume = 0.1;
    p.price_open = open;
    p.sl = sl;
    p.tp = tp;
    return p;
}

class MarketTest : public WebTest {
protected:
    // The base fixture has made `terminal` and the member below has wrapped it by the time this
    // body runs, so the routes read from the book from the first request on.
    MarketTest() { mt5::attach_terminal(book); }
    std::shared_ptr<BookTerminal> book = std::make_shared<BookTerminal>(terminal);
};

// The PNG read back: its size and how many pixels have exactly `rgb`.
struct Decoded {
    int width = 0;
    int height = 0;
    // The top left pixel, used to check the background colour.
    std::uint32_t corner = 0;
    int count = 0;
};

// Cairo decodes from memory through the callback below. If the image cannot be read, the result
// keeps its zeros, and the caller's checks on width and height fail.
Decoded decode(const std::string& png, std::uint32_t rgb)
{
    struct Reader {
        const std::string& bytes;
        std::size_t at = 0;
    } reader{png};
    // Cairo takes a plain C function pointer, so the lambda captures nothing and finds its
    // position in the bytes through `closure`.
    const auto read = [](void* closure, unsigned char* data, unsigned int length) {
        auto& r = *static_cast<Reader*>(closure);
        // `at` never passes the size, so the subtraction cannot wrap. A truncated image ends as a
        // read error instead of a read past the end of the string.
        if (r.bytes.size() - r.at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r.bytes.data() + r.at, length);
        r.at += length;
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read, &reader);
    Decoded out;
    // Cairo hands back a surface object even on failure, never a null pointer, so its status has
    // to be asked, and the destroy below is right in both cases.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        out.width = cairo_image_surface_get_width(surface);
        out.height = cairo_image_surface_get_height(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const auto pixel = [&](int x, int y) {
            std::uint32_t value;
            // Rows are `stride` bytes apart, which may be more than width * 4. Copying the four
            // bytes avoids reading them through a pointer of another type, and the mask drops the
            // top byte so that the value compares with 0xRRGGBB.
            std::memcpy(&value, data + y * stride + x * 4, 4);
            return value & 0xFFFFFF;
        };
        out.corner = pixel(0, 0);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) out.count += pixel(x, y) == rgb;
    }
    cairo_surface_destroy(surface);
    return out;
}

TEST_F(MarketTest, ChartIsAn800By300PngWithTheLineInTheRequestedColour)
{
    // 120 bars are just enough for a chart; the next test shows that 119 give none.
    book->chosen[{"EURUSD", mt5::TIMEFRAME_M15}] = bars(120, mt5::TIMEFRAME_M15, 1.08, 0.0002);
    // %23 is an encoded '#'. The cases cover short and long hex, names in mixed case, and the
    // default 0x00bcd4 for a colour that is absent or empty.
    const struct {
        const char* query;
        std::uint32_t rgb;
    } cases[] = {
        {"&color=red", 0xff0000},     {"&color=%2300f", 0x0000ff}, {"&color=%23FF8000", 0xff8000},
        {"&color=DarkOrange", 0xff8c00}, {"", 0x00bcd4},           {"&color=", 0x00bcd4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto reply = client().get(std::string("/chart.png?symbol=EURUSD") + c.query);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.content_type, "image/png");
        ASSERT_GE(reply.body.size(), 8u);
        EXPECT_EQ(reply.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        const Decoded image = decode(reply.body, c.rgb);
        EXPECT_EQ(image.width, 800);
        EXPECT_EQ(image.height, 300);
        EXPECT_EQ(image.corner, 0x34495eu);
        // Only exact matches count, so pixels blended at the line's edge are left out; hence a
        // bound well below the 800 columns.
        EXPECT_GT(image.count, 100);  // a line across the plot, not a stray pixel
    }
}

TEST_F(MarketTest, NothingToDrawGivesAnEmptyPngBody)
{
    // EURUSD has enough bars, so its requests below can fail only on the colour. GBPUSD is one bar
    // short and NOSUCH has none, both with the default colour.
    book->chosen[{"EURUSD", mt5::TIMEFRAME_M15}] = bars(120, mt5::TIMEFRAME_M15, 1.08, 0.0002);
    book->chosen[{"GBPUSD", mt5::TIMEFRAME_M15}] = bars(119, mt5::TIMEFRAME_M15, 1.27, 0.0002);
    for (const char* target : {"/chart.png?symbol=EURUSD&color=notacolour", "/chart.png?symbol=EURUSD&color=%2312345",
                               "/chart.png?symbol=EURUSD&color=%23ggg", "/chart.png?symbol=EURUSD&color=rgb(1,2,3)",
                               "/chart.png?symbol=GBPUSD", "/chart.png?symbol=NOSUCH"}) {
        SCOPED_TRACE(target);
        const auto reply = client().get(target);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.content_type, "image/png");
        EXPECT_EQ(reply.body, "");
    }
    // A missing symbol is a faulty request and gets 422, unlike a chart that cannot be drawn,
    // which gets 200 and no bytes.
    EXPECT_EQ(client().get("/chart.png").status, 422);
}

TEST(CssColour, ReadsHexFormsAndNames)
{
    using web::Rgba;
    // In the short form each digit is doubled: f80 becomes ff, 88, 00. Exact comparison works
    // because both sides divide the same whole number by 255.
    EXPECT_EQ(web::parse_css_colour("#f80"), (Rgba{1, 0x88 / 255.0, 0, 1}));
    EXPECT_EQ(web::parse_css_colour("#FF8800"), (Rgba{1, 0x88 / 255.0, 0, 1}));
    // A fourth pair is the alpha: 0x80 / 255 is about 0.5. Without it alpha is 1.
    EXPECT_EQ(web::parse_css_colour("#ff880080"), (Rgba{1, 0x88 / 255.0, 0, 0x80 / 255.0}));
    EXPECT_EQ(web::parse_css_colour("RebeccaPurple"), (Rgba{0x66 / 255.0, 0x33 / 255.0, 0x99 / 255.0, 1}));
    for (const char* name : {"aliceblue", "yellowgreen", "grey", "gray", "lightgoldenrodyellow"})
        EXPECT_TRUE(web::parse_css_colour(name)) << name;
    // Only three, six or eight hex digits pass; four, as in #ff88, are refused too. Blanks are not
    // trimmed, and hex without '#' is not a colour.
    for (const char* text : {"", "#", "#ff", "#ff88", "#ff8800f", "#ff880080a", "#xyz", "ff8800", "bluish", " red"})
        EXPECT_FALSE(web::parse_css_colour(text)) << '"' << text << '"';
}

TEST_F(MarketTest, ChartRangeGivesTheBarsRangeAndEveryLevelOfTheSymbolsPositions)
{
    // The three series start at different prices, so the minimum in a reply tells which timeframe
    // was read.
    book->chosen[{"EURUSD", mt5::TIMEFRAME_M15}] = bars(200, mt5::TIMEFRAME_M15, 1.08, 0.0001);
    book->chosen[{"EURUSD", mt5::TIMEFRAME_M5}] = bars(200, mt5::TIMEFRAME_M5, 1.10, 0.0001);
    book->chosen[{"EURUSD", mt5::TIMEFRAME_M1}] = bars(200, mt5::TIMEFRAME_M1, 1.20, -0.0001);
    book->hold(position(11, "EURUSD", 1.085, 1.05, 1.12));  // the stop far below the bars
    book->hold(position(12, "GBPUSD", 1.27, 1.26, 1.28));
    book->hold(position(13, "EURUSD", 1.09, 0, 0));

    const json range = client().get("/chart-range?symbol=EURUSD").json();
    // The first bar opens at 1.0799 and its low is 1.0794, a value reached only if all 200 bars
    // are read.
    EXPECT_NEAR(range["min"].get<double>(), 1.08 - 0.0001 - 0.0005, 1e-9);
    // The last close is 1.0999, so the high is 1.1004. The stop at 1.05 and the target at 1.12 lie
    // outside and must not widen the range.
    EXPECT_NEAR(range["max"].get<double>(), 1.08 + 199 * 0.0001 + 0.0005, 1e-9);
    // Levels come position by position as exec, sl, tp. Ticket 13 has zeros for stop and target
    // and gives only its open price; ticket 12 belongs to another symbol.
    EXPECT_EQ(range["lines"], json::parse(R"([
        {"type": "exec", "ticket": 11, "price": 1.085}, {"type": "sl", "ticket": 11, "price": 1.05},
        {"type": "tp", "ticket": 11, "price": 1.12}, {"type": "exec", "ticket": 13, "price": 1.09}])"));

    const struct {
        const char* timeframe;
        // No H1 bars are set, yet h1 is answered from the M1 series: its last close is 1.20 -
        // 0.0199 = 1.1801, and the low is 0.0005 below that.
        double min;
    } frames[] = {{"m15", 1.08 - 0.0006}, {"m5", 1.10 - 0.0006}, {"h1", 1.20 - 199 * 0.0001 - 0.0005}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.timeframe);
        const json reply = client().get(std::string("/chart-range?symbol=EURUSD&timeframe=") + f.timeframe).json();
        EXPECT_NEAR(reply["min"].get<double>(), f.min, 1e-9);
    }
    // 201 is one more than the terminal holds: too few bars are refused, not answered with a
    // shorter range.
    EXPECT_EQ(client().get("/chart-range?symbol=EURUSD&bars=201").json(), json::parse(R"({"error": "no_data"})"));
    EXPECT_EQ(client().get("/chart-range?symbol=EURUSD&bars=0").json(), json::parse(R"({"error": "no_data"})"));
    EXPECT_EQ(client().get("/chart-range?symbol=EURUSD&bars=lots").status, 422);
}

TEST_F(MarketTest, CandlesListTheBarsOldestFirst)
{
    const auto m15 = bars(3, mt5::TIMEFRAME_M15, 1.08, 0.0002);
    book->chosen[{"EURUSD", mt5::TIMEFRAME_M15}] = m15;
    book->chosen[{"EURUSD", mt5::TIMEFRAME_H1}] = bars(5, mt5::TIMEFRAME_H1, 1.10, 0.0001);

    const json reply = client().get("/candles?symbol=EURUSD&bars=3").json();
    ASSERT_EQ(reply["bars"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A bar is a bare array, so the order time, open, high, low, close is part of the
        // contract. The comparison is exact, so prices must come through the JSON text unchanged.
        EXPECT_EQ(reply["bars"][i], json::array({m15[i].time, m15[i].open, m15[i].high, m15[i].low, m15[i].close}));
    }
    EXPECT_EQ(client().get("/candles?symbol=EURUSD&timeframe=h1&bars=5").json()["bars"].size(), 5u);

    // Here an unknown timeframe is an error of its own, whereas /chart-range answered h1 from
    // other bars.
    const struct {
        const char* query;
        const char* error;
    } refusals[] = {
        {"symbol=EURUSD&timeframe=M7", "unknown_timeframe"},
        {"symbol=EURUSD&bars=0", "no_data"},
        {"symbol=EURUSD&bars=4", "no_data"},  // more than the terminal holds
        {"symbol=NOPE", "no_data"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.query);
        EXPECT_EQ(client().get(std::string("/candles?") + r.query).json(), json({{"error", r.error}}));
    }
    EXPECT_EQ(client().get("/candles?symbol=EURUSD&bars=lots").status, 422);
    EXPECT_EQ(client().get("/candles").status, 422);
}

TEST_F(MarketTest, QuotesFollowTheSymbolListWithTheLastM5Move)
{
    book->chosen[{"EURUSD", mt5::TIMEFRAME_M5}] = bars(3, mt5::TIMEFRAME_M5, 1.08, 0.0002);
    book->chosen[{"GBPUSD", mt5::TIMEFRAME_M5}] = bars(3, mt5::TIMEFRAME_M5, 1.27, -0.0002);
    auto flat = bars(3, mt5::TIMEFRAME_M5, 150.0, 0.01);
    // The closes become 150.00, 150.01, 150.01: the earlier rise must not count, only the last
    // move.
    flat[2].close = flat[1].close;
    book->chosen[{"USDJPY", mt5::TIMEFRAME_M5}] = flat;
    book->chosen[{"XAUUSD", mt5::TIMEFRAME_M5}] = bars(2, mt5::TIMEFRAME_M5, 2000, 1);
    mt5::Tick tick;
    tick.bid = 1.0801;
    tick.ask = 1.0803;
    book->quote("EURUSD", tick);
    // No tick at all for USDJPY, which must appear as null prices. GBPUSD is given no quote here,
    // so its price is the terminal's own and the test asks only for a number.
    book->quote("USDJPY", std::nullopt);
    engine().AVAILABLE_SYMBOLS.set({"EURUSD", "GBPUSD", "USDJPY", "XAUUSD"});

    const json quotes = client().get("/quotes").json();
    ASSERT_EQ(quotes.size(), 4u);
    EXPECT_EQ(quotes[0], json::parse(R"({"symbol": "EURUSD", "bid": 1.0801, "ask": 1.0803, "signal": "up"})"));
    EXPECT_EQ(quotes[1]["signal"], "down");
    EXPECT_TRUE(quotes[1]["bid"].is_number());
    EXPECT_EQ(quotes[2], json::parse(R"({"symbol": "USDJPY", "bid": null, "ask": null, "signal": "neutral"})"));
    EXPECT_EQ(quotes[3]["signal"], "neutral");  // fewer than three bars

    // An empty symbol list gives an empty array, not null or an error.
    engine().AVAILABLE_SYMBOLS.set({});
    EXPECT_EQ(client().get("/quotes").json(), json::array());
}

}  // namespace market_routes_test
}  // namespace velmora::testing
