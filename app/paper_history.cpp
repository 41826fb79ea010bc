#include "app/paper_history.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "app/folder_lock.h"
#include "app/paper_terminal.h"
#include "sim/instruments.h"

namespace velmora {

std::optional<CandleSeries> paper_history(const std::filesystem::path& folder, const std::string& symbol,
                                          mt5::Timeframe timeframe, int count, std::ostream& notes)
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
    const auto rates = paper.terminal->copy_rates_from_pos(symbol, timeframe, 0, count);
    if (!rates || rates->empty()) return std::nullopt;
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
