// The dashboard's small line chart of closing prices, drawn off-screen and
// encoded as PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "web/css_colour.h"

namespace velmora::web {

inline constexpr int CHART_WIDTH = 800;  // 8 by 3 inches at 100 dots per inch
inline constexpr int CHART_HEIGHT = 300;

// PNG bytes of the closes over their bar times (epoch seconds, shown as
// given) under `title`, the line in `colour`; empty when there is nothing to
// draw or drawing fails. `times` and `closes` have one value per bar.
std::string draw_close_chart(const std::string& title, std::span<const std::int64_t> times,
                             std::span<const double> closes, const Rgba& colour);

// One line of a chart with several: its values (one per time), its colour and
// the name the legend gives it.
struct ChartLine {
    std::span<const double> values;
    Rgba colour;
    std::string name;
};

// As draw_close_chart, with every line on one price scale and, when there is
// more than one, a legend naming them in the top left corner.
std::string draw_line_chart(const std::string& title, std::span<const std::int64_t> times,
                            const std::vector<ChartLine>& lines);

}  // namespace velmora::web
