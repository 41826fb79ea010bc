// The main account's balance and equity through a replay: a sample at every
// interval of simulated time and one just after every deal.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "app/replay_summary.h"

namespace velmora {

class EquityCurve {
public:
    explicit EquityCurve(std::int64_t login) : login_(login) {}

    // From the simulated terminal's deal observer, under its lock: deals of
    // other accounts are left out.
    void on_deal(std::int64_t login, std::int64_t time, double balance, double equity);
    // A sample taken at an interval, once the moment's work is done; the first
    // is the start, taken before the bot's first deal.
    void add(const EquitySample& sample);

    // Every sample by time, the start first; at one second the deals' come
    // first, in the order they were booked, as the interval's sample is taken
    // after them.
    std::vector<EquitySample> samples() const;

private:
    const std::int64_t login_;
    mutable std::mutex mutex_;
    std::vector<EquitySample> at_deals_;
    std::vector<EquitySample> at_intervals_;
};

}  // namespace velmora
