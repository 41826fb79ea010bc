#include "console/price_chart.h"

#include <algorithm>
#include <cmath>

#include <QtCharts/QAreaSeries>
#include <QtCharts/QCandlestickSeries>
#include <QtCharts/QCandlestickSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <fmt/format.h>

#include "console/console_style.h"
#include "console/slot_guard.h"
#include "engine/local_time.h"
#include "engine/tunables.h"
#include "signals/bands.h"
#include "signals/dynamic_sr.h"
#include "signals/moving_averages.h"

namespace velmora::console {
namespace {

QColor with_alpha(QColor c, double opacity)
{
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

struct Plot {
    QChart* chart;
    QValueAxis* y;
    QCategoryAxis* x;

    QLineSeries* line(const QString& name, const QColor& colour, Qt::PenStyle style = Qt::SolidLine, qreal width = 1.5)
    {
        auto* s = new QLineSeries;
        s->setName(name);
        s->setPen(QPen(colour, width, style));
        chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
        return s;
    }

    void level(const QString& name, const QColor& colour, double value, double x0, double x1,
               Qt::PenStyle style = Qt::SolidLine)
    {
        auto* s = line(name, colour, style);
        s->append(x0, value);
        s->append(x1, value);
    }

    // A column of values; missing ones break nothing, they are left out.
    void curve(const QString& name, const QColor& colour, const std::vector<double>& values)
    {
        auto* s = line(name, colour);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!std::isnan(values[i])) s->append(static_cast<double>(i), values[i]);
    }
};

}  // namespace

std::optional<LineSegment> low_trendline(const CandleSeries& bars, std::size_t count)
{
    const std::size_t n = bars.low.size();
    if (count < 2 || n < count) return std::nullopt;
    const std::size_t first = n - count;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = first; i < n; ++i) {
        const double x = static_cast<double>(i);
        sx += x;
        sy += bars.low[i];
        sxx += x * x;
        sxy += x * bars.low[i];
    }
    const double k = static_cast<double>(count);
    const double slope = (k * sxy - sx * sy) / (k * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / k;
    const double x0 = static_cast<double>(first);
    const double x1 = static_cast<double>(n - 1);
    return LineSegment{x0, slope * x0 + intercept, x1, slope * x1 + intercept};
}

PriceChart::PriceChart(QWidget* parent) : QChartView(parent)
{
    setObjectName("priceChart");
    setRenderHint(QPainter::Antialiasing);
    chart()->setBackgroundBrush(QColor(STOP_COLOUR));
    chart()->setPlotAreaBackgroundBrush(QColor(CHART_BG));
    chart()->setPlotAreaBackgroundVisible(true);
}

void PriceChart::draw(const ChartFrame& f)
{
    const CandleSeries& b = f.bars;
    const std::size_t n = b.close.size();
    if (n == 0) return;
    symbol_ = f.symbol;

    auto* chart = new QChart;
    const QColor text(TEXT_COLOUR);
    // Legend and tick labels in 8 point: twenty time labels fit the window's width.
    QFont small_font(FONT_FAMILY);
    small_font.setPointSize(8);
    chart->setBackgroundBrush(QColor(f.in_profit ? START_COLOUR : STOP_COLOUR));
    chart->setPlotAreaBackgroundBrush(QColor(CHART_BG));
    chart->setPlotAreaBackgroundVisible(true);
    chart->setTitle(QString::fromStdString(f.title));
    chart->setTitleBrush(text);

    auto* x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    x->setRange(-1, static_cast<double>(n));
    x->setLabelsBrush(text);
    x->setLabelsFont(small_font);
    x->setLinePenColor(text);
    for (std::size_t i = 0; i < n; i += 5) {
        QString label = QString::fromStdString(format_local(from_epoch_seconds(b.time[i]), "%H:%M"));
        // The axis keeps one label per text; a day later the same hour repeats.
        while (x->categoriesLabels().contains(label)) label += QChar(0x200B);
        x->append(label, static_cast<double>(i));
    }
    auto* y = new QValueAxis;
    const double lo = *std::min_element(b.low.begin(), b.low.end());
    const double hi = *std::max_element(b.high.begin(), b.high.end());
    const double pad = std::max((hi - lo) * 0.05, std::abs(hi) * 1e-4);
    y->setRange(lo - pad, hi + pad);
    y->setLabelsBrush(text);
    y->setLabelsFont(small_font);
    y->setLinePenColor(text);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    Plot plot{chart, y, x};
    const double left = 0;
    const double right = static_cast<double>(n - 1);

    if (const auto t = low_trendline(b)) {
        auto* s = plot.line("Trendline", Qt::cyan, Qt::DashLine);
        s->append(t->x0, t->y0);
        s->append(t->x1, t->y1);
    }
    // A gap left by the bar between: the last low above the high two bars back.
    if (n >= 3 && b.low[n - 1] > b.high[n - 3]) {
        auto* upper = new QLineSeries;
        auto* lower = new QLineSeries;
        for (double at : {static_cast<double>(n - 3), right}) {
            upper->append(at, b.low[n - 1]);
            lower->append(at, b.high[n - 3]);
        }
        auto* band = new QAreaSeries(upper, lower);
        upper->setParent(band);  // the band's edges go with it
        lower->setParent(band);
        band->setName("FVG");
        band->setBrush(with_alpha(QColor(255, 165, 0), 0.3));
        band->setPen(Qt::NoPen);
        chart->addSeries(band);
        band->attachAxis(x);
        band->attachAxis(y);
    }
    const SupportResistance levels = detect_dynamic_sr(b);
    for (double s : levels.supports)
        plot.level(QString::fromStdString(fmt::format("S: {:.2f}", s)), with_alpha(Qt::green, 0.5), s, left, right);
    for (double r : levels.resistances)
        plot.level(QString::fromStdString(fmt::format("R: {:.2f}", r)), with_alpha(Qt::red, 0.5), r, left, right);
    const BollingerBands bands = compute_bollinger(b);
    plot.curve("BB Middle", Qt::white, bands.middle);
    plot.curve("BB Upper", Qt::yellow, bands.upper);
    plot.curve("BB Lower", Qt::yellow, bands.lower);
    plot.curve("EMA Fast", Qt::cyan, ema_adjusted(b.close, H1_EMA_FAST));
    plot.curve("EMA Slow", Qt::magenta, ema_adjusted(b.close, H1_EMA_SLOW));

    auto* candles = new QCandlestickSeries;
    candles->setName("Price");
    candles->setIncreasingColor(QColor(Qt::blue));
    candles->setDecreasingColor(QColor(Qt::red));
    candles->setBodyWidth(0.8);
    for (std::size_t i = 0; i < n; ++i)
        candles->append(new QCandlestickSet(b.open[i], b.high[i], b.low[i], b.close[i], static_cast<double>(i)));
    chart->addSeries(candles);
    // Candlesticks take a value axis, not a category one: a hidden one over the
    // same bar numbers keeps them under the time labels.
    auto* bar_axis = new QValueAxis;
    bar_axis->setRange(x->min(), x->max());
    bar_axis->setVisible(false);
    chart->addAxis(bar_axis, Qt::AlignBottom);
    candles->attachAxis(bar_axis);
    candles->attachAxis(y);

    for (const auto& p : f.positions) {
        const bool buy = p.type == mt5::POSITION_TYPE_BUY;
        plot.level(buy ? "Entry BUY" : "Entry SELL", buy ? QColor(Qt::blue) : QColor(Qt::red), p.price_open, left,
                   right);
        if (p.tp != 0) plot.level("TP", Qt::green, p.tp, left, right, Qt::DashLine);
    }
    if (f.mid) plot.level(QString::fromStdString(fmt::format("{:.5f}", *f.mid)), Qt::white, *f.mid, left, right);

    // The legend at the upper left of the plot: rows of names over a
    // see-through box, as wide as half the plot, kept there when it moves.
    QLegend* legend = chart->legend();
    legend->setFont(small_font);
    legend->setLabelColor(text);
    legend->setAlignment(Qt::AlignTop);
    legend->detachFromChart();
    legend->setBackgroundVisible(true);
    legend->setBrush(with_alpha(QColor(CHART_BG), 0.6));
    legend->setPen(Qt::NoPen);
    const QFontMetricsF metrics(small_font);
    const qreal row = metrics.height() * 1.6;
    std::vector<qreal> entries;  // each marker with its name and the gap after it
    for (const auto* marker : legend->markers()) entries.push_back(metrics.horizontalAdvance(marker->label()) + row * 2);
    on(chart, &QChart::plotAreaChanged, legend, [legend, entries, row](const QRectF& plot) {
        const qreal width = std::max(plot.width() / 2, row * 8);
        int rows = 1;
        qreal used = 0;
        for (const qreal entry : entries) {
            if (used > 0 && used + entry > width) {
                ++rows;
                used = 0;
            }
            used += entry;
        }
        legend->setGeometry(QRectF(plot.topLeft() + QPointF(4, 4), QSizeF(width, rows * row + row / 2)));
        legend->update();
    });

    QChart* old = this->chart();
    setChart(chart);
    delete old;
}

}  // namespace velmora::console
