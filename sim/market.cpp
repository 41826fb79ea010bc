/*
 * Answers price queries by passing them to one SymbolMarket per instrument, which works in whole
 * ticks, and converting the results to decimal prices. The constructor gives every instrument a
 * generated weekly series, and replay_csv can later swap in a market built from a file. Each query
 * finds the instrument, holds the one shared mutex while its SymbolMarket works, and converts
 * after releasing it. An instrument's position in instruments_ is also its index in
 * impl_->symbols, so the two vectors must stay in step.
 */
#include "sim/market.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "sim/bar_levels.h"
#include "sim/csv_bars.h"
#include "sim/rng.h"
#include "sim/symbol_market.h"

namespace velmora::sim {
namespace {

// Prices are kept in whole ticks of 10^-digits, so that a bar and its children
// agree exactly; dividing by a power of ten gives the nearest double to the
// decimal price.
double tick_scale(const InstrumentSpec& spec)
{
    return std::pow(10.0, spec.digits);
}

std::int64_t point_ticks(const InstrumentSpec& spec)
{
    // Rounding absorbs floating-point error in the product: five digits and a point of 0.00001
    // give 1 tick, while a point of 0.0001 would give 10. The floor of 1 keeps a spread from
    // vanishing when a point is finer than a tick.
    return std::max<std::int64_t>(1, std::llround(spec.point * tick_scale(spec)));
}

std::vector<TickBar> to_ticks(const CsvBars& csv, const InstrumentSpec& spec, const std::string& path)
{
    const double scale = tick_scale(spec);
    std::vector<TickBar> rows;
    rows.reserve(csv.bars.size());
    for (const CsvBar& b : csv.bars) {
        auto ticks = [&](double price) {
            const double t = std::round(price * scale);
            // Refuses prices that round to less than one tick, zero and negatives included. The
            // upper bound lies below 2^53, up to which a double holds every whole number exactly.
            if (t < 1 || t > 1e15)
                throw std::runtime_error(fmt::format("{}:{}: price {} does not fit {} at {} digits", path, b.line,
                                                     price, spec.name, spec.digits));
            return static_cast<std::int64_t>(t);
        };
        // Rounding keeps the order of prices, so low ≤ open, close ≤ high still holds.
        TickBar row{b.time,         ticks(b.open), ticks(b.high), ticks(b.low),
                    ticks(b.close), b.tick_volume, b.real_volume, b.spread.value_or(spec.typical_spread)};
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

struct Market::Impl {
    // One per instrument, at the instrument's index.
    struct Symbol {
        std::unique_ptr<SymbolMarket> market;
        double scale = 1;              // ticks per unit of price
        std::int64_t point_ticks = 1;  // ticks per point, for the ask
        double price(std::int64_t ticks) const { return static_cast<double>(ticks) / scale; }
    };

    std::uint64_t seed = 0;
    // Needed even by the const queries, because answering them can change the caches.
    std::mutex mutex;  // guards the markets and their caches
    std::vector<Symbol> symbols;
};

Market::Market(std::vector<InstrumentSpec> instruments, std::uint64_t seed)
    : instruments_(std::move(instruments)), impl_(std::make_unique<Impl>())
{
    impl_->seed = seed;
    for (const InstrumentSpec& spec : instruments_) {
        // The name's hash goes in beside the shared seed, so that symbols with one seed do not all
        // follow the same path.
        WeeklyProcess weekly(spec, tick_scale(spec), seed, hash_name(spec.name));
        impl_->symbols.push_back({std::make_unique<SymbolMarket>(spec, seed, TopSeries::generated(std::move(weekly))),
                                  tick_scale(spec), point_ticks(spec)});
    }
}

Market::~Market() = default;

std::uint64_t Market::seed() const { return impl_->seed; }

// Returns a pointer into instruments_, or null for an unknown name. Callers subtract
// instruments_.data() from it to get the symbol's index, so it must never point to a copy.
const InstrumentSpec* Market::instrument(const std::string& symbol) const
{
    for (const InstrumentSpec& spec : instruments_)
        if (spec.name == symbol) return &spec;
    return nullptr;
}

void Market::replay_csv(const std::string& symbol, const std::string& path)
{
    const InstrumentSpec* spec = instrument(symbol);
    if (!spec) throw std::runtime_error(fmt::format("{}: unknown symbol '{}'", path, symbol));
    const CsvBars csv = read_csv_bars(path);
    // The file is read and the new market built before the lock is taken, so a bad file throws
    // with the old market still in place and other queries are not held up by the parsing.
    auto replayed =
        std::make_unique<SymbolMarket>(*spec, impl_->seed, TopSeries::replayed(csv.level, to_ticks(csv, *spec, path)));
    std::lock_guard lock(impl_->mutex);
    // Only the market pointer is replaced. Scale and point ticks depend on the specification alone
    // and remain right, which is also why the queries may read them without the lock.
    impl_->symbols[static_cast<std::size_t>(spec - instruments_.data())].market = std::move(replayed);
}

std::optional<std::pair<std::int64_t, std::int64_t>> Market::replay_span(const std::string& symbol) const
{
    const InstrumentSpec* spec = instrument(symbol);
    if (!spec) return std::nullopt;
    std::lock_guard lock(impl_->mutex);
    return impl_->symbols[static_cast<std::size_t>(spec - instruments_.data())].market->replay_span();
}

std::optional<Quote> Market::quote(const std::string& symbol, std::int64_t t) const
{
    const InstrumentSpec* spec = instrument(symbol);
    if (!spec) return std::nullopt;
    const Impl::Symbol& s = impl_->symbols[static_cast<std::size_t>(spec - instruments_.data())];
    std::optional<QuoteTicks> q;
    {
        std::lock_guard lock(impl_->mutex);
        // The market pointer is followed only under the lock, as a replay may swap it and destroy
        // the old market.
        q = s.market->quote(t);
    }
    if (!q) return std::nullopt;
    // The spread is in points and the bid in ticks, hence the factor. For EURUSD, a bid of 108500
    // ticks and a spread of 8 points at 1 tick each give an ask of 108508, or 1.08508.
    return Quote{q->time, s.price(q->bid), s.price(q->bid + q->spread * s.point_ticks), q->spread};
}

std::optional<MinuteRange> Market::minute_range(const std::string& symbol, std::int64_t minute_start) const
{
    const InstrumentSpec* spec = instrument(symbol);
    if (!spec) return std::nullopt;
    const Impl::Symbol& s = impl_->symbols[static_cast<std::size_t>(spec - instruments_.data())];
    std::optional<MinuteTicks> m;
    {
        std::lock_guard lock(impl_->mutex);
        m = s.market->minute(minute_start);
    }
    if (!m) return std::nullopt;
    return MinuteRange{s.price(m->bid_high), s.price(m->bid_low), m->max_spread};
}

std::optional<std::vector<mt5::Rate>> Market::rates(const std::string& symbol, mt5::Timeframe tf, std::int64_t now,
                                                    int start_pos, int count) const
{
    const InstrumentSpec* spec = instrument(symbol);
    const auto level = level_of(tf);
    // A timeframe without a level, a negative start or a count below one gives nothing, just like
    // an unknown symbol; a valid request that finds no bars gives an empty list instead.
    if (!spec || !level || start_pos < 0 || count <= 0) return std::nullopt;
    const Impl::Symbol& s = impl_->symbols[static_cast<std::size_t>(spec - instruments_.data())];
    std::vector<TickBar> bars;
    {
        std::lock_guard lock(impl_->mutex);
        // The bars land in a local vector, so the conversion below can run without the lock.
        bars = s.market->rates(*level, now, start_pos, count);
    }
    std::vector<mt5::Rate> out;
    out.reserve(bars.size());
    for (const TickBar& b : bars) {
        out.push_back(mt5::Rate{b.time, s.price(b.open), s.price(b.high), s.price(b.low), s.price(b.close),
                                b.tick_volume, b.spread, b.real_volume});
    }
    return out;
}

}  // namespace velmora::sim
