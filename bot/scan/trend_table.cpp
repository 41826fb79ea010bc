#include "bot/scan/trend_table.h"

#include <algorithm>

#include "engine/number_text.h"

namespace velmora {

TimeframeTrend timeframe_trend(const SeriesView& s)
{
    if (s.size() < 10) return {};
    const TrendAverages a = trend_averages(s);
    const std::size_t last = s.last();
    int buy = 0;
    int sell = 0;
    const auto vote = [&](bool says_buy) { (says_buy ? buy : sell) += 1; };
    vote(a.EMA_FAST[last] > a.EMA_SLOW[last]);
    vote(s.close[last] > s.close[last - 4]);
    vote(a.EMA_FAST[last] - a.EMA_FAST[last - 2] > 0);
    // Extremes: a last bar at the top (bottom) of the last ten bars votes;
    // one in between abstains.
    const auto highs = s.high.last(10);
    const auto lows = s.low.last(10);
    if (s.high[last] >= 0.999 * *std::max_element(highs.begin(), highs.end()))
        vote(true);
    else if (s.low[last] <= 1.001 * *std::min_element(lows.begin(), lows.end()))
        vote(false);
    const double counted = buy + sell;
    if (buy > sell) return {side_text(Side::Buy), buy / counted};
    if (sell > buy) return {side_text(Side::Sell), sell / counted};
    return {"neutral", 0.5};
}

H1TrendVotes h1_trend_votes(const SeriesView& h1, const TrendAverages& a)
{
    const std::size_t last = h1.last();
    const auto side = side_if;
    H1TrendVotes v;
    v.ema = side(a.EMA_FAST[last] > a.EMA_SLOW[last]);
    v.price = side(last >= 4 && h1.close[last] > h1.close[last - 4]);
    v.momentum = side(h1.close[last] > h1.open[last]);
    v.ema200 = side(h1.close[last] > a.EMA_200[last]);
    const int buys = (v.ema == Side::Buy) + (v.price == Side::Buy) + (v.momentum == Side::Buy);
    v.trend = side_if(buys >= 2);
    return v;
}

DominantTrend dominant_trend(const std::map<std::string, std::optional<std::string>>& trends, Side fallback)
{
    std::vector<Side> clear;  // "neutral" names no side
    for (const char* tf : {"W1", "D1", "H4"}) {
        const auto it = trends.find(tf);
        if (it == trends.end() || !it->second) continue;
        if (const auto side = parse_side(*it->second)) clear.push_back(*side);
    }
    if (clear.size() < 2) return {fallback, true, 1.0};
    const auto buys = std::count(clear.begin(), clear.end(), Side::Buy);
    const auto sells = static_cast<std::ptrdiff_t>(clear.size()) - buys;
    // A tie (one each) goes to the longer timeframe's trend.
    const Side trend = buys > sells ? Side::Buy : sells > buys ? Side::Sell : clear.front();
    const auto count = trend == Side::Buy ? buys : sells;
    return {trend, false, static_cast<double>(count) / static_cast<double>(clear.size())};
}

std::string trends_text(const std::map<std::string, std::optional<std::string>>& trends)
{
    std::string out;
    for (const char* tf : TREND_TIMEFRAMES) {
        const auto it = trends.find(tf);
        const std::string value = it != trends.end() && it->second ? *it->second : "none";
        out += (out.empty() ? "" : ", ") + std::string(tf) + ": " + value;
    }
    return out;
}

std::string strengths_text(const std::map<std::string, double>& strengths)
{
    std::string out;
    for (const char* tf : TREND_TIMEFRAMES) {
        const auto it = strengths.find(tf);
        out += (out.empty() ? "" : ", ") + std::string(tf) + ": " +
               ratio_text(it == strengths.end() ? 0.0 : it->second);
    }
    return out;
}

}  // namespace velmora
