// A symbol_info_tick round trip through the terminal gateway: the bot's
// GatewayTerminal over TLS to a running gateway, one call after another on
// the one kept connection. bench/gateway_bench.sh starts the gateway (with the
// platform package's stand-in) and names it in VELMORA_BENCH_GATEWAY,
// VELMORA_BENCH_TOKEN_FILE and VELMORA_BENCH_CA.
#include <cstdlib>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "gateway/gateway_terminal.h"

namespace {

std::string required(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set; run bench/gateway_bench.sh");
    return value;
}

void BM_SymbolInfoTickRoundTrip(benchmark::State& state)
{
    velmora::GatewaySettings settings;
    settings.address = velmora::parse_gateway_url(required("VELMORA_BENCH_GATEWAY")).value();
    settings.token = velmora::read_gateway_token(required("VELMORA_BENCH_TOKEN_FILE"));
    settings.ca_file = required("VELMORA_BENCH_CA");
    velmora::GatewayTerminal terminal(settings);
    if (!terminal.initialize("", std::nullopt)) {
        state.SkipWithError(terminal.last_error().text.c_str());
        return;
    }
    for (auto _ : state) {
        auto tick = terminal.symbol_info_tick("EURUSD");
        if (!tick) {
            state.SkipWithError(terminal.last_error().text.c_str());
            return;
        }
        benchmark::DoNotOptimize(tick);
    }
}
BENCHMARK(BM_SymbolInfoTickRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
