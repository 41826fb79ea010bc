// The chart pane: the last M15 bars of one symbol as candlesticks with the
// analysis drawn over them (trendline, gap band, levels, Bollinger bands, two
// averages), the open positions' entry and target lines and the mid price.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QtCharts/QChartView>

#include "engine/records.h"
#include "execution/terminal_types.h"

namespace velmora::console {

// What one drawing shows; gathered from the terminal by the window.
struct ChartFrame {
    std::string symbol;
    CandleSeries bars;                            // oldest first
    std::vector<mt5::TradePosition> positions;    // of this symbol
    std::optional<double> mid;                    // rounded to the symbol's step
    bool in_profit = false;                       // frame on the start colour, else the stop colour
    std::string title;                            // "{sym} @ {now_local}"
};

class PriceChart final : public QChartView {
public:
    explicit PriceChart(QWidget* parent = nullptr);

    // Replaces the whole drawing; `frame.bars` must not be empty.
    void draw(const ChartFrame& frame);
    const std::string& symbol() const { return symbol_; }

private:
    std::string symbol_;
};

// Least-squares line through the last `count` lows, as (first x, its value,
// last x, its value); nothing with fewer bars.
struct LineSegment {
    double x0, y0, x1, y1;
};
std::optional<LineSegment> low_trendline(const CandleSeries& bars, std::size_t count = 20);

}  // namespace velmora::console
