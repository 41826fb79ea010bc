// Cost of the learned model on the scan's path: the feature rows of 100 bars
// and one prediction (target: 5 µs per prediction).
#include <benchmark/benchmark.h>

#include "bench/bench_engine.h"
#include "bench/bench_series.h"
#include "signals/boosted_model.h"
#include "signals/inline_models.h"
#include "signals/model_features.h"
#include "signals/model_training.h"

namespace velmora {
namespace {

void BM_Features100Bars(benchmark::State& state)
{
    const CandleSeries bars = bench::random_walk(100);
    const SeriesView view(bars);
    for (auto _ : state) benchmark::DoNotOptimize(compute_features(view));
}
BENCHMARK(BM_Features100Bars);

// A model trained on 1,000 bars, answering for the last row of 100.
struct TrainedModel {
    std::shared_ptr<BoostedModel> model;
    FeatureVector row;

    TrainedModel()
    {
        const TrainingSet data = make_training_set(bench::random_walk(1000));
        model = BoostedModel::train(data.x, data.y);
        row = compute_features(bench::random_walk(100)).values.back();
    }
};

void BM_PredictOneRow(benchmark::State& state)
{
    const TrainedModel trained;
    for (auto _ : state) benchmark::DoNotOptimize(trained.model->probability_up(trained.row));
}
BENCHMARK(BM_PredictOneRow);

// What ML Signal pays per scan: the model from the memory map, then its answer.
void BM_PredictInlineFromMemory(benchmark::State& state)
{
    bench::bench_engine();  // the models in memory are the engine's
    const TrainedModel trained;
    store_inline_model("BENCH", trained.model);
    for (auto _ : state) benchmark::DoNotOptimize(predict_inline("BENCH", trained.row));
    store_inline_model("BENCH", nullptr);
}
BENCHMARK(BM_PredictInlineFromMemory);

void BM_FeaturesAndPrediction100Bars(benchmark::State& state)
{
    const TrainedModel trained;
    const CandleSeries bars = bench::random_walk(100);
    const SeriesView view(bars);
    for (auto _ : state) benchmark::DoNotOptimize(trained.model->probability_up(compute_features(view).values.back()));
}
BENCHMARK(BM_FeaturesAndPrediction100Bars);

}  // namespace
}  // namespace velmora
