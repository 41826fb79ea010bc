#include "app/equity_curve.h"

#include <algorithm>
#include <iterator>

namespace velmora {

void EquityCurve::on_deal(std::int64_t login, std::int64_t time, double balance, double equity)
{
    if (login != login_) return;
    std::lock_guard lock(mutex_);
    at_deals_.push_back({time, balance, equity});
}

void EquityCurve::add(const EquitySample& sample)
{
    std::lock_guard lock(mutex_);
    at_intervals_.push_back(sample);
}

std::vector<EquitySample> EquityCurve::samples() const
{
    const auto earlier = [](const EquitySample& a, const EquitySample& b) { return a.time < b.time; };
    std::lock_guard lock(mutex_);
    std::vector<EquitySample> deals = at_deals_;
    std::stable_sort(deals.begin(), deals.end(), earlier);
    std::vector<EquitySample> all;
    if (at_intervals_.empty()) return deals;
    all.reserve(deals.size() + at_intervals_.size());
    all.push_back(at_intervals_.front());
    std::merge(deals.begin(), deals.end(), at_intervals_.begin() + 1, at_intervals_.end(), std::back_inserter(all),
               earlier);
    return all;
}

}  // namespace velmora
