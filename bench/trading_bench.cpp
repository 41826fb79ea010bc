// Cost of the order routines on the simulated terminal: one market order
// through every check (the pre-send analysis on warm caches, the terminal
// checks, the stop, the send) and one protective-stop pass. The background
// task after each order and the closing of the position are left out of the
// timing.
#include <benchmark/benchmark.h>

#include "bench/bench_engine.h"
#include "engine/instrument_utils.h"
#include "trading/closing_deal.h"
#include "trading/order_placement.h"
#include "trading/protective_stop.h"

namespace velmora {
namespace {

void close_all(sim::SimTerminal& terminal)
{
    for (const auto& p : terminal.positions_get().value_or(std::vector<mt5::TradePosition>{}))
        terminal.order_send(closing_deal_request(p, p.volume, std::nullopt, get_filling_type(p.symbol), "Bench close"));
}

void BM_SendOrder(benchmark::State& state, const std::string& symbol)
{
    bench::BenchEngine& e = bench::bench_engine();
    send_order(symbol, Side::Buy, 0.01, std::nullopt, "Bench 1");  // fills the candle cache
    for (auto _ : state) {
        benchmark::DoNotOptimize(send_order(symbol, Side::Buy, 0.01, std::nullopt, "Bench 1"));
        state.PauseTiming();
        e.state->tasks.wait_until_idle();
        close_all(*e.terminal);
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_SendOrder, EURUSD, std::string("EURUSD"));
BENCHMARK_CAPTURE(BM_SendOrder, XAUUSD, std::string("XAUUSD"));

void BM_ProtectiveStop(benchmark::State& state)
{
    bench::BenchEngine& e = bench::bench_engine();
    send_order("EURUSD", Side::Buy, 0.01, std::nullopt, "Bench 1");
    e.state->tasks.wait_until_idle();
    for (auto _ : state) apply_equity_protective_sl("EURUSD", Side::Buy, 0.01);
    close_all(*e.terminal);
}
BENCHMARK(BM_ProtectiveStop);

}  // namespace
}  // namespace velmora
