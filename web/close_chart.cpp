/*
 * Turns bar times and price series into PNG bytes using an in-memory image. The series are checked
 * and their common range found first; from that come the tick steps, the label widths and the plot
 * area, and these fix the two mappings from time and price to pixels that the drawing steps share.
 * Drawing then runs from back to front, and the finished pixels go to the PNG encoder. Bad data, a
 * missing library or a drawing error all give an empty string.
 */
#include "web/close_chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "web/cairo_library.h"
#include "web/png_encoder.h"

namespace velmora::web {
namespace {

// Sizes in pixels at 100 dots per inch: a point is 100/72 of a pixel.
constexpr double PX_PER_POINT = 100.0 / 72.0;
constexpr double LINE_WIDTH = 1.5 * PX_PER_POINT;
constexpr double TITLE_SIZE = 10 * PX_PER_POINT;
constexpr double LABEL_SIZE = 8 * PX_PER_POINT;
constexpr double TICK_LENGTH = 3.5 * PX_PER_POINT;
constexpr double MARGIN_SHARE = 0.05;  // room around the data inside the plot area

// Colour channels are written as bytes and divided by 255, since cairo takes 0 to 1.
constexpr Rgba BACKGROUND{0x34 / 255.0, 0x49 / 255.0, 0x5e / 255.0, 1};
constexpr Rgba FOREGROUND{0xec / 255.0, 0xf0 / 255.0, 0xf1 / 255.0, 1};
constexpr Rgba GRID{0xb0 / 255.0, 0xb0 / 255.0, 0xb0 / 255.0, 0.2};  // grid lines at 20 % opacity

using Surface = std::unique_ptr<cairo_surface_t, decltype(CairoLibrary::surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(CairoLibrary::destroy)>;

// Only called once draw_close_chart has found the library.
const CairoLibrary& cairo() { return *cairo_library(); }

void set_colour(cairo_t* cr, const Rgba& c) { cairo().set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

// The span is a divisor when values are mapped to pixels, so a range used for an axis must not be
// flat; padded sees to that.
struct Range {
    double low = 0;
    double high = 1;
    double span() const { return high - low; }
};

// The data range widened by the margin on each side; a flat series gets a
// small span of its own so it is drawn across the middle.
Range padded(double low, double high)
{
    // A flat series at 2000 gets 1998 to 2002, and one at 0 gets -1 to 1. A chart with a single
    // bar takes this path for its time axis as well.
    if (!(high > low)) {
        const double half = low != 0 ? std::abs(low) * 0.001 : 1;
        return {low - half, high + half};
    }
    // Prices from 1.00 to 1.20 become 0.99 to 1.21.
    const double pad = (high - low) * MARGIN_SHARE;
    return {low - pad, high + pad};
}

// A step of 1, 2, 2.5 or 5 times a power of ten giving at most `most` ticks.
double nice_step(double span, int most)
{
    // For a span of 0.22 and at most 6, raw is about 0.037 and power 0.01; 0.01, 0.02 and 0.025
    // are too small, so the step is 0.05.
    const double raw = span / most;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

std::vector<double> ticks_in(const Range& range, double step)
{
    std::vector<double> ticks;
    // Starts at the first multiple of the step inside the range: 0.99 to 1.21 by 0.05 gives 1.00,
    // 1.05 and so on to 1.20. The cap of 50 also ends the loop when the step is too small to
    // change v at its magnitude.
    for (double v = std::ceil(range.low / step) * step; v <= range.high && ticks.size() < 50; v += step)
        ticks.push_back(v);
    return ticks;
}

// Date tick steps in seconds, from a quarter hour to four weeks.
constexpr std::int64_t TIME_STEPS[] = {900,   1800,   3600,   7200,   10800,  21600,
                                       43200, 86400, 172800, 604800, 1209600, 2419200};

std::int64_t time_step(double span, int most)
{
    // The steps ascend, so the first that fits is the finest. A padded day of 95040 seconds with
    // at most 7 skips three hours (8.8 steps) and takes six (4.4). Spans too long for the table
    // get four weeks.
    for (const auto step : TIME_STEPS)
        if (span / static_cast<double>(step) <= most) return step;
    return TIME_STEPS[std::size(TIME_STEPS) - 1];
}

std::string time_label(std::int64_t seconds, std::int64_t step)
{
    const std::time_t t = seconds;
    std::tm parts{};
    // Formatting as UTC keeps the server's time zone out of the labels.
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, step < 86400 ? "%m-%d %H:%M" : "%Y-%m-%d", &parts);
    return text;
}

// The fewest decimals that write every multiple of the step exactly (2.5 → 1).
int price_decimals(double step)
{
    for (int d = 0; d < 8; ++d) {
        const double scaled = step * std::pow(10.0, d);
        // The tolerance is relative to absorb binary rounding: a step of 0.05 fails at 0.05 and
        // 0.5, then passes at 5, giving 2 decimals.
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled) return d;
    }
    return 8;
}

double text_width(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t extents;
    cairo().text_extents(cr, text.c_str(), &extents);
    // The advance depends on the font and size set on the context, so the size must be set before
    // measuring.
    return extents.x_advance;
}

}  // namespace

std::string draw_close_chart(const std::string& title, std::span<const std::int64_t> times,
                             std::span<const double> closes, const Rgba& colour)
{
    // The name stays empty because a single line gets no legend.
    return draw_line_chart(title, times, {ChartLine{closes, colour, ""}});
}

std::string draw_line_chart(const std::string& title, std::span<const std::int64_t> times,
                            const std::vector<ChartLine>& lines)
{
    std::size_t n = times.size();
    // The shortest series sets the number of points, so the indexing below stays in bounds and
    // surplus values are ignored.
    for (const auto& line : lines) n = std::min(n, line.values.size());
    if (n == 0 || lines.empty()) return {};
    double low = lines[0].values[0], high = low;
    for (const auto& line : lines) {
        const auto values = line.values.first(n);
        // One NaN or infinity rejects the whole chart, as it would spoil the minimum, the maximum
        // and the scale built on them.
        if (!std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); })) return {};
        const auto [low_it, high_it] = std::minmax_element(values.begin(), values.end());
        low = std::min(low, *low_it);
        high = std::max(high, *high_it);
    }
    // Tested before any call through cairo(), which dereferences the pointer unchecked.
    if (!cairo_library()) return {};

    Surface surface(cairo().image_surface_create(CAIRO_FORMAT_RGB24, CHART_WIDTH, CHART_HEIGHT),
                    cairo().surface_destroy);
    Context context(cairo().create(surface.get()), cairo().destroy);
    cairo_t* cr = context.get();
    // Cairo reports a failed surface through the context's status rather than a null pointer, so
    // this one test covers both creations.
    if (cairo().status(cr) != CAIRO_STATUS_SUCCESS) return {};

    set_colour(cr, BACKGROUND);
    cairo().paint(cr);
    cairo().select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    const Range prices = padded(low, high);
    const Range span_times = padded(static_cast<double>(times[0]), static_cast<double>(times[n - 1]));
    const double price_step = nice_step(prices.span(), 6);
    const auto price_ticks = ticks_in(prices, price_step);
    const int decimals = price_decimals(price_step);

    // The plot area: room on the left for the widest price label, below for
    // the dates and above for the title, as a tightened layout leaves.
    cairo().set_font_size(cr, LABEL_SIZE);
    double label_width = 0;
    for (const double v : price_ticks) label_width = std::max(label_width, text_width(cr, fmt::format("{:.{}f}", v, decimals)));
    const double left = std::ceil(label_width + TICK_LENGTH + 8);
    const double right = CHART_WIDTH - 12.0;
    const double top = std::ceil(TITLE_SIZE + 12);
    const double bottom = CHART_HEIGHT - std::ceil(LABEL_SIZE + TICK_LENGTH + 10);
    const auto x_of = [&](double t) { return left + (t - span_times.low) / span_times.span() * (right - left); };
    // Cairo's y grows downwards, so prices are subtracted from the bottom: with a plot from 26 to
    // 274, price 1.10 in 0.99 to 1.21 lands at 150.
    const auto y_of = [&](double p) { return bottom - (p - prices.low) / prices.span() * (bottom - top); };

    const std::int64_t step = time_step(span_times.span(), 7);
    std::vector<std::int64_t> time_ticks;
    // Ticks are multiples of the step since the epoch, so steps of a day or more fall on midnight
    // UTC.
    for (auto t = static_cast<std::int64_t>(std::ceil(span_times.low / step)) * step; t <= span_times.high; t += step)
        time_ticks.push_back(t);

    // Grid, then frame, ticks and labels, then the line on top.
    cairo().set_line_width(cr, 0.8 * PX_PER_POINT);
    set_colour(cr, GRID);
    for (const auto t : time_ticks) {
        // The half pixel centres a thin line on one pixel column instead of spreading it over two.
        cairo().move_to(cr, std::round(x_of(static_cast<double>(t))) + 0.5, top);
        cairo().line_to(cr, std::round(x_of(static_cast<double>(t))) + 0.5, bottom);
    }
    for (const double v : price_ticks) {
        cairo().move_to(cr, left, std::round(y_of(v)) + 0.5);
        cairo().line_to(cr, right, std::round(y_of(v)) + 0.5);
    }
    // Stroke paints the whole collected path in the current colour and width and then clears it,
    // so the grid must be stroked before the frame's settings are made.
    cairo().stroke(cr);

    set_colour(cr, FOREGROUND);
    cairo().set_line_width(cr, 1);
    cairo().rectangle(cr, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
    for (const auto t : time_ticks) {
        const double x = std::round(x_of(static_cast<double>(t))) + 0.5;
        cairo().move_to(cr, x, bottom);
        cairo().line_to(cr, x, bottom + TICK_LENGTH);
    }
    for (const double v : price_ticks) {
        const double y = std::round(y_of(v)) + 0.5;
        cairo().move_to(cr, left - TICK_LENGTH, y);
        cairo().line_to(cr, left, y);
    }
    cairo().stroke(cr);
    for (const auto t : time_ticks) {
        const std::string label = time_label(t, step);
        cairo().move_to(cr, x_of(static_cast<double>(t)) - text_width(cr, label) / 2, bottom + TICK_LENGTH + LABEL_SIZE + 2);
        cairo().show_text(cr, label.c_str());
    }
    for (const double v : price_ticks) {
        const std::string label = fmt::format("{:.{}f}", v, decimals);
        // Right-aligned against the tick; the baseline sits a third of the font size lower so that
        // the digits centre on it.
        cairo().move_to(cr, left - TICK_LENGTH - 3 - text_width(cr, label), y_of(v) + LABEL_SIZE / 3);
        cairo().show_text(cr, label.c_str());
    }
    cairo().set_font_size(cr, TITLE_SIZE);
    cairo().move_to(cr, (left + right) / 2 - text_width(cr, title) / 2, top - 6);
    cairo().show_text(cr, title.c_str());

    // The clip keeps thick strokes inside the plot area, and restore lifts it again.
    cairo().save(cr);
    cairo().rectangle(cr, left, top, right - left, bottom - top);
    cairo().clip(cr);
    cairo().set_line_width(cr, LINE_WIDTH);
    cairo().set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const auto& line : lines) {
        set_colour(cr, line.colour);
        // Clip and stroke both leave an empty path, where the first line_to acts as a move, so
        // each line starts afresh and is not joined to the one before.
        for (std::size_t i = 0; i < n; ++i)
            cairo().line_to(cr, x_of(static_cast<double>(times[i])), y_of(line.values[i]));
        cairo().stroke(cr);
    }
    cairo().restore(cr);
    if (lines.size() > 1) {
        cairo().set_font_size(cr, LABEL_SIZE);
        double y = top + LABEL_SIZE + 6;
        for (const auto& line : lines) {
            set_colour(cr, line.colour);
            cairo().move_to(cr, left + 8, y);
            cairo().show_text(cr, line.name.c_str());
            y += LABEL_SIZE + 4;
        }
    }

    // Pending drawing must reach the pixel buffer before it is read directly.
    cairo().surface_flush(surface.get());
    // A cairo error sticks to its context, so one check here covers the drawing calls above.
    if (cairo().status(cr) != CAIRO_STATUS_SUCCESS) return {};
    return encode_png_rgb(cairo().image_surface_get_data(surface.get()), CHART_WIDTH, CHART_HEIGHT,
                          cairo().image_surface_get_stride(surface.get()));
}

}  // namespace velmora::web
