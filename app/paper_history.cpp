#include "app/paper_history.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <fmt/format.h>

#include "app/folder_lock.h"
#include "app/paper_terminal.h"
#include "app/start_time.h"
#include "sim/instruments.h"

namespace velmora {

namespace {

// Reading further back than this many bars to reach an early `closed_by` is
// refused rather than held in memory: a year of M1 bars.
constexpr std::int64_t MAX_HISTORY_BARS = 400000;

}  // namespace

std::optional<CandleSeries> paper_history(const std::filesystem::path& folder, const std::string& symbol,
                                          mt5::Timeframe timeframe, int count, std::ostream& notes,
                                          std::optional<std::int64_t> closed_by)
{
    const auto& instruments = sim::default_instruments();
    if (std::none_of(instruments.begin(), instruments.end(), [&](const auto& spec) { return spec.name == symbol; }))
        throw std::invalid_argument("unknown symbol " + symbol);
    if (count <= 0) return std::nullopt;
    const FolderLock lock(folder);
    const PaperTerminal paper = open_paper_terminal(folder, 1, 1.0, std::chrono::system_clock::now(), notes);
    // The terminal answers once it is up; its default account is enough to read bars.
    if (!paper.terminal->initialize("", std::nullopt)) {
        const auto error = paper.terminal->last_error();
        throw std::runtime_error("the simulated terminal did not start: " + error.text);
    }
    if (!closed_by) {
        const auto rates = paper.terminal->copy_rates_from_pos(symbol, timeframe, 0, count);
        if (!rates || rates->empty()) return std::nullopt;
        return CandleSeries::from_rates(*rates);
    }
    // The bars since `closed_by` are read too and dropped: at most one per bar
    // length of the time between (fewer where the market was closed).
    const std::int64_t length = mt5::timeframe_seconds(timeframe);
    const std::int64_t since = std::max<std::int64_t>(0, epoch_seconds(paper.clock->now()) - *closed_by);
    const std::int64_t wanted = count + since / length + 2;
    if (wanted > MAX_HISTORY_BARS)
        throw std::invalid_argument(fmt::format("the bars closed by {} UTC lie more than {} bars back", utc_text(*closed_by),
                                                MAX_HISTORY_BARS));
    auto rates = paper.terminal->copy_rates_from_pos(symbol, timeframe, 0, static_cast<int>(wanted));
    if (!rates) return std::nullopt;
    std::erase_if(*rates, [&](const mt5::Rate& bar) { return bar.time + length > *closed_by; });
    if (rates->size() > static_cast<std::size_t>(count)) rates->erase(rates->begin(), rates->end() - count);
    if (rates->empty()) return std::nullopt;
    return CandleSeries::from_rates(*rates);
}

mt5::Timeframe timeframe_argument(const std::string& name)
{
    if (const auto tf = mt5::timeframe_from_name(name)) return *tf;
    std::string names;
    for (mt5::Timeframe tf : mt5::ALL_TIMEFRAMES) names += (names.empty() ? "" : ", ") + mt5::timeframe_name(tf);
    throw std::invalid_argument("unknown timeframe " + name + "; one of: " + names);
}

}  // namespace velmora
