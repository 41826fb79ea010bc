#include "engine/deal_history.h"

#include <ctime>
#include <exception>
#include <optional>

#include "engine/engine.h"
#include "engine/mt5.h"

namespace velmora {
namespace {

// A time as the machine's wall clock shows it, read back as if it were UTC:
// what a terminal gets from a time stamp that carries no zone.
std::int64_t machine_wall_seconds(std::int64_t epoch)
{
    const std::time_t t = epoch;
    std::tm local{};
    if (!localtime_r(&t, &local)) return epoch;
    return epoch + local.tm_gmtoff;
}

std::optional<std::vector<mt5::TradeDeal>> ask(std::int64_t from, std::int64_t to)
{
    try {
        auto deals = mt5::history_deals_get(from, to);
        if (deals && !deals->empty()) return deals;
    } catch (const std::exception&) {
        // A failed ask counts as an empty answer; the next form of the range is tried.
    }
    return std::nullopt;
}

}  // namespace

std::vector<mt5::TradeDeal> fetch_deals_range(TimePoint start, TimePoint end)
{
    const std::int64_t from = epoch_seconds(start);
    const std::int64_t to = epoch_seconds(end);
    if (auto deals = ask(from, to)) return *deals;
    if (auto deals = ask(machine_wall_seconds(from), machine_wall_seconds(to))) return *deals;
    // UTC wall times without a zone are the epoch seconds once more.
    if (auto deals = ask(from, to)) return *deals;
    try {
        if (auto deals = mt5::history_deals_get(0, epoch_seconds(now()))) return *deals;
    } catch (const std::exception&) {
        // No history at all: the pass journals nothing and tries again next time.
    }
    return {};
}

bool is_closing(const mt5::TradeDeal& deal)
{
    return deal.entry == mt5::DEAL_ENTRY_OUT || deal.entry == mt5::DEAL_ENTRY_OUT_BY;
}

}  // namespace velmora
