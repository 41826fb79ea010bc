// Cost of the dashboard's market routes on the simulated terminal, through
// the application's handler (no sockets): one /chart.png image (bars from a
// warm candle cache, so this is drawing and PNG encoding) and one /quotes
// answer for all 16 symbols (a live tick and a cached bar read each).
#include <benchmark/benchmark.h>

#include "bench/bench_engine.h"
#include "web/api_app.h"

namespace velmora {
namespace {

web::ApiApp& bench_app()
{
    bench::bench_engine();
    static web::ApiApp app([] {
        web::ApiSettings s;
        s.program_folder = bench::bench_engine().folder;
        s.assets_folder = bench::bench_engine().folder / "assets";
        return s;
    }());
    app.set_port(8000);
    return app;
}

// A request the guard lets through: addressed to this server.
web::HttpRequest local_get(const std::string& target)
{
    return web::make_request("GET", target, "", {{"host", "127.0.0.1:8000"}});
}

void BM_ChartPng(benchmark::State& state)
{
    const web::ApiApp& app = bench_app();
    const auto request = local_get("/chart.png?symbol=EURUSD&color=red");
    const auto first = app.handle(request);
    if (first.content_type != "image/png" || first.body.empty()) state.SkipWithError("no image");
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto reply = app.handle(request);
        bytes = reply.body.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ChartPng)->Unit(benchmark::kMillisecond);

void BM_Quotes16(benchmark::State& state)
{
    const web::ApiApp& app = bench_app();
    std::vector<std::string> names;
    for (const auto& symbol : bench::bench_engine().terminal->symbols_get().value_or(std::vector<mt5::SymbolInfo>{}))
        names.push_back(symbol.name);
    engine().AVAILABLE_SYMBOLS.set(names);
    state.counters["symbols"] = static_cast<double>(names.size());
    const auto request = local_get("/quotes");
    if (app.handle(request).body.find("\"signal\"") == std::string::npos)  // also fills the candle cache
        state.SkipWithError("no quotes");
    for (auto _ : state) benchmark::DoNotOptimize(app.handle(request));
}
BENCHMARK(BM_Quotes16)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora
