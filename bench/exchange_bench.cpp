// The exchange client's own costs per request: the signature of a typical
// order query (with the client's keyed signer, and keyed afresh) and the
// decimal text of a quantity.
#include <benchmark/benchmark.h>

#include "exchange/decimal_text.h"
#include "exchange/request_signature.h"

namespace velmora::bench {
namespace {

void SignOrderQuery(benchmark::State& state)
{
    const std::string secret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";
    const std::string query =
        "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.00100&recvWindow=5000&timestamp=1772618400000";
    const exchange::RequestSigner signer(secret);
    for (auto _ : state) benchmark::DoNotOptimize(signer.sign(query));
}
BENCHMARK(SignOrderQuery);

// Keying included, as a one-off signature pays it.
void SignOnce(benchmark::State& state)
{
    const std::string secret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";
    for (auto _ : state) benchmark::DoNotOptimize(exchange::hmac_sha256_hex(secret, "symbol=BTCUSDT"));
}
BENCHMARK(SignOnce);

void QuantityText(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(exchange::decimal_text(0.00123, exchange::step_decimals(0.00001)));
}
BENCHMARK(QuantityText);

}  // namespace
}  // namespace velmora::bench
