#include "engine/records.h"

#include "engine/text_case.h"

#include <algorithm>
#include <cctype>

namespace velmora {
namespace {

}  // namespace

CandleSeries CandleSeries::from_rates(const std::vector<mt5::Rate>& rates)
{
    CandleSeries s;
    const std::size_t n = rates.size();
    for (auto* column : {&s.open, &s.high, &s.low, &s.close}) column->reserve(n);
    for (auto* column : {&s.time, &s.tick_volume, &s.spread, &s.real_volume}) column->reserve(n);
    for (const auto& r : rates) {
        s.time.push_back(r.time);
        s.open.push_back(r.open);
        s.high.push_back(r.high);
        s.low.push_back(r.low);
        s.close.push_back(r.close);
        s.tick_volume.push_back(r.tick_volume);
        s.spread.push_back(r.spread);
        s.real_volume.push_back(r.real_volume);
    }
    return s;
}

Side direction_of_strategy(const std::string& strategy)
{
    return side_if(upper_text(strategy).find("BUY") != std::string::npos);
}

Signal::Signal(TimePoint time, std::string strategy, double price, std::string info, double confidence,
               std::optional<Side> direction)
    : time(time),
      strategy(std::move(strategy)),
      price(price),
      info(std::move(info)),
      confidence(confidence),
      direction(direction)
{
    if (direction) return;
    const std::string text = upper_text(this->strategy);
    if (text.find("BUY") != std::string::npos)
        this->direction = Side::Buy;
    else if (text.find("SELL") != std::string::npos)
        this->direction = Side::Sell;
}

}  // namespace velmora
