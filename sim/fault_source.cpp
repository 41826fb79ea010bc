#include "sim/fault_source.h"

#include <stdexcept>

#include <fmt/format.h>

#include "sim/rng.h"

namespace velmora::sim {

std::string_view chaos_fault_name(ChaosFault fault)
{
    switch (fault) {
    case ChaosFault::Disconnect: return "disconnect";
    case ChaosFault::NoAnswer: return "no_answer";
    case ChaosFault::Requote: return "requote";
    case ChaosFault::InvalidStops: return "invalid_stops";
    case ChaosFault::MarketClosed: return "market_closed";
    case ChaosFault::NoTick: return "no_tick";
    }
    return "unknown";
}

FaultSource::FaultSource(double rate, std::uint64_t seed) : rate_(rate), seed_(mix64(seed))
{
    if (!(rate >= 0 && rate <= 1))
        throw std::invalid_argument(fmt::format("rate {} is not a share of calls between 0 and 1", rate));
}

std::optional<ChaosFault> FaultSource::draw(const FaultCall& call, std::span<const ChaosFault> fitting)
{
    if (fitting.empty() || stopped_) return std::nullopt;
    std::uint64_t key = mix64(seed_ ^ mix64(static_cast<std::uint64_t>(call.moment)));
    key = mix64(key ^ hash_name(call.operation));
    key = mix64(key ^ hash_name(call.symbol));
    Rng rng(mix64(key ^ call.sequence));
    if (!(rng.uniform() < rate_)) return std::nullopt;
    const ChaosFault fault = fitting[static_cast<std::size_t>(rng.below(static_cast<std::int64_t>(fitting.size())))];
    std::lock_guard lock(mutex_);
    ++counts_[static_cast<std::size_t>(fault)];
    return fault;
}

void FaultSource::stop() { stopped_ = true; }

int FaultSource::count(ChaosFault fault) const
{
    std::lock_guard lock(mutex_);
    return counts_[static_cast<std::size_t>(fault)];
}

std::string FaultSource::summary() const
{
    std::string text;
    for (std::size_t i = 0; i < CHAOS_FAULT_KINDS; ++i) {
        const auto fault = static_cast<ChaosFault>(i);
        text += fmt::format("{}{}={}", text.empty() ? "" : " ", chaos_fault_name(fault), count(fault));
    }
    return text;
}

}  // namespace velmora::sim
