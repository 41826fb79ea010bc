#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

#include "signals/boosted_model.h"
#include "signals/detectors.h"
#include "signals/inline_models.h"
#include "signals/model_features.h"
#include "signals/model_span.h"
#include "signals/model_training.h"
#include "tests/engine/engine_fixture.h"
#include "tests/signals/indicator_test_support.h"
#include "tests/signals/model_series.h"

namespace velmora {
namespace inline_model_test {

using namespace velmora::testing;

TEST(ModelFeatures, FirstCompleteRowIsBar33)
{
    const CandleSeries s = wavy_bars(40);
    EXPECT_TRUE(compute_features(SeriesView(s).prefix(30)).empty());
    EXPECT_TRUE(compute_features(SeriesView(s).prefix(33)).empty());
    const FeatureRows rows = compute_features(s);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows.row.front(), 33u);
    const FeatureVector& f = rows.values.front();
    const auto& c = s.close;
    EXPECT_DOUBLE_EQ(f[4], c[33] / c[28] - 1);  // momentum over five bars
    EXPECT_DOUBLE_EQ(f[6], c[32] / c[31] - 1);  // the previous bar's return
    // The row of a bar computed on the whole series is the row on its prefix.
    const FeatureRows prefix = compute_features(SeriesView(s).prefix(36));
    EXPECT_EQ(prefix.values.back(), rows.values[2]);
}

TEST(ModelFeatures, RowsWithAMissingPriceAreDropped)
{
    CandleSeries s = wavy_bars(40);
    s.high[38] = MISSING;
    const FeatureRows rows = compute_features(s);
    EXPECT_EQ(std::count(rows.row.begin(), rows.row.end(), 38u), 0);
    EXPECT_EQ(rows.row.back(), 39u);
    // The last complete row alone is the last of all rows, also when the last bar is incomplete.
    EXPECT_EQ(last_feature_row(s), rows.values.back());
    s.close[39] = MISSING;
    EXPECT_EQ(last_feature_row(s), compute_features(s).values.back());
    EXPECT_EQ(compute_features(s).row.back(), 37u);
    EXPECT_FALSE(last_feature_row(SeriesView(s).prefix(33)));
}

TEST(ModelTraining, LabelIsTheNextBarClosingHigher)
{
    const CandleSeries s = wavy_bars(40);
    const TrainingSet t = make_training_set(s);
    ASSERT_EQ(t.x.size(), 6u);  // bars 33..38; bar 39 has no next bar
    for (std::size_t k = 0; k < t.y.size(); ++k)
        EXPECT_EQ(t.y[k], s.close[34 + k] > s.close[33 + k] ? 1.0f : 0.0f) << k;
}

TEST(ModelTraining, CrossValidationFindsAPatternAndNoneInARandomWalk)
{
    const CvScores learnable = cross_validate(make_training_set(persistent_walk(700, 0.9, 7)));
    EXPECT_GT(learnable.mean, 0.6);
    const CvScores random = cross_validate(make_training_set(persistent_walk(700, 0.5, 7)));
    EXPECT_NEAR(random.mean, 0.5, 0.1);
    EXPECT_EQ(cv_line("EURUSD", {0.756, 0.0449}), "Model for EURUSD CV scores: 0.76 ± 0.04");
}

TEST(BoostedModel, ItsTreesAnswerAsTheLibraryDoes)
{
    TrainingSet data = make_training_set(persistent_walk(400, 0.9, 3));
    std::vector<FeatureVector> rows = data.x;
    // Missing values follow each split's default branch.
    for (std::size_t f = 0; f < FEATURE_COUNT; ++f) {
        rows.push_back(data.x[f]);
        rows.back()[f] = MISSING;
    }
    const auto model = BoostedModel::train(data.x, data.y);
    const std::vector<float> library = model->library_probabilities_up(rows);
    ASSERT_EQ(library.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(model->probability_up(rows[i]), library[i], 1e-6) << i;
}

class ModelStoreTest : public EngineTest {
protected:
    std::filesystem::path file(const std::string& symbol) const { return folder / "models" / (symbol + "_gb.json"); }
};

TEST_F(ModelStoreTest, TrainedModelIsSavedAndLoadsBackToTheSameProbability)
{
    const CandleSeries s = persistent_walk(400, 0.9, 3);
    const auto scores = train_inline_model("GBPUSD", make_training_set(s));
    ASSERT_TRUE(scores);
    EXPECT_EQ(log_count(cv_line("GBPUSD", *scores)), 1u);
    ASSERT_TRUE(std::filesystem::exists(file("GBPUSD")));

    const FeatureVector row = compute_features(s).values.back();
    const auto trained = load_inline_model("GBPUSD");
    ASSERT_TRUE(trained);
    const double before = trained->probability_up(row);
    store_inline_model("GBPUSD", nullptr);  // forget it: the next load reads the file
    const auto loaded = load_inline_model("GBPUSD");
    ASSERT_TRUE(loaded);
    EXPECT_NE(loaded, trained);
    const double after = loaded->probability_up(row);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << before << " vs " << after;
    EXPECT_EQ(predict_inline("GBPUSD", row), after);
    EXPECT_TRUE(detect_ml_signal(s, "GBPUSD", {}));
}

TEST_F(ModelStoreTest, NoFileMeansNoSignalAndNoLine)
{
    const CandleSeries s = persistent_walk(80, 0.9, 3);
    EXPECT_FALSE(detect_ml_signal(s, "USDCHF", {}));
    EXPECT_FALSE(predict_inline("USDCHF", compute_features(s).values.back()));
    EXPECT_EQ(log_count("USDCHF"), 0u);
    // A model trained later is found at once.
    ASSERT_TRUE(train_inline_model("USDCHF", make_training_set(persistent_walk(300, 0.9, 5))));
    store_inline_model("USDCHF", nullptr);
    EXPECT_TRUE(detect_ml_signal(s, "USDCHF", {}));
}

TEST_F(ModelStoreTest, AMissingFileIsLookedForAgainAfterAMinuteOrWhenTheFolderChanges)
{
    const CandleSeries s = persistent_walk(80, 0.9, 3);
    ASSERT_TRUE(train_inline_model("NZDUSD", make_training_set(persistent_walk(300, 0.9, 5))));
    const auto models = folder / "models";
    for (const bool folder_changes : {false, true}) {
        SCOPED_TRACE(folder_changes ? "the folder changes" : "the folder stays");
        const std::string symbol = folder_changes ? "EURJPY" : "USDCAD";
        EXPECT_FALSE(detect_ml_signal(s, symbol, {}));
        const auto folder_time = std::filesystem::last_write_time(models);
        std::filesystem::copy_file(file("NZDUSD"), file(symbol));
        // Another process's copy that leaves the folder's time as it was goes
        // unseen for a minute; the folder's time is read once a second.
        if (!folder_changes) std::filesystem::last_write_time(models, folder_time);
        clock->advance(std::chrono::seconds(1));
        EXPECT_EQ(detect_ml_signal(s, symbol, {}).has_value(), folder_changes);
        clock->advance(std::chrono::seconds(58));
        EXPECT_EQ(detect_ml_signal(s, symbol, {}).has_value(), folder_changes);
        clock->advance(std::chrono::seconds(1));
        EXPECT_TRUE(detect_ml_signal(s, symbol, {}));
    }
}

TEST_F(ModelStoreTest, CorruptFileLogsOnEveryScanAndGivesNoSignal)
{
    const CandleSeries s = persistent_walk(80, 0.9, 3);
    for (const char* text : {"not a model", R"({"learner": 1})"}) {
        SCOPED_TRACE(text);
        std::ofstream(file("AUDUSD")) << text;
        const std::size_t before = log_count("Failed to load model for AUDUSD: ");
        EXPECT_FALSE(detect_ml_signal(s, "AUDUSD", {}));
        EXPECT_FALSE(detect_ml_signal(s, "AUDUSD", {}));
        EXPECT_EQ(log_count("Failed to load model for AUDUSD: "), before + 2);
    }
    // Too short for a feature row: no prediction is asked for, so no line.
    const std::size_t before = log_count("Failed to load model for AUDUSD: ");
    EXPECT_FALSE(detect_ml_signal(SeriesView(s).prefix(30), "AUDUSD", {}));
    EXPECT_EQ(log_count("Failed to load model for AUDUSD: "), before);
}

TEST_F(ModelStoreTest, FailedTrainingStoresNothing)
{
    struct Case {
        const char* why;
        std::string symbol;
        int bars;
    };
    const Case cases[] = {
        {"too few rows for five folds", "NZDUSD", 38},
        {"a symbol that would name a path outside the folder", "../NZDUSD", 300},
        {"a symbol with a separator", "a/NZDUSD", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(train_inline_model(c.symbol, make_training_set(persistent_walk(c.bars, 0.9, 1))));
        EXPECT_EQ(log_count("Failed to train model for " + c.symbol + ": "), 1u);
        EXPECT_FALSE(load_inline_model(c.symbol));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder / "models"));
    EXPECT_FALSE(std::filesystem::exists(folder / "NZDUSD_gb.json"));
}

TEST(ModelSpan, TheBarsClosedByATimeAndTheSpanTheirLabelsRead)
{
    const CandleSeries s = persistent_walk(100, 0.9, 3);
    const std::int64_t t0 = s.time.front();
    EXPECT_EQ(bar_seconds(s), 900);
    struct Case {
        std::int64_t until;
        std::size_t bars;  // closed by then
    };
    for (const Case c : {Case{t0 + 900 * 50, 50}, Case{t0 + 900 * 50 + 899, 50}, Case{t0 + 899, 0},
                         Case{t0 + 900 * 100, 100}}) {
        SCOPED_TRACE(c.until - t0);
        const SeriesView closed = bars_closed_by(s, c.until);
        EXPECT_EQ(closed.size(), c.bars);
        if (closed.size() < 40) continue;  // too few for a feature row
        const TrainingSpan span = make_training_set(closed).span;
        EXPECT_EQ(span.from, t0);
        EXPECT_EQ(span.until, t0 + 900 * static_cast<std::int64_t>(c.bars));  // the last bar's close
        EXPECT_LE(span.until, c.until);
        EXPECT_FALSE(span.overlaps(c.until, c.until + 3600));
        EXPECT_TRUE(span.overlaps(span.until - 1, c.until + 3600));
    }

    // A weekend is a longer gap, not the bar length.
    CandleSeries gaps = s;
    gaps.time = {0, 900, 180000, 180900};
    gaps.open.resize(4), gaps.high.resize(4), gaps.low.resize(4), gaps.close.resize(4);
    EXPECT_EQ(bar_seconds(gaps), 900);
}

// The span goes into the model file among the library's own attributes, so
// the file stays the library's format; a file without it (trained before it
// was kept) still loads and says nothing of its span.
TEST_F(ModelStoreTest, TheModelFileKeepsItsTrainingSpan)
{
    const CandleSeries s = persistent_walk(400, 0.9, 3);
    const TrainingSet data = make_training_set(bars_closed_by(s, s.time[300]));
    ASSERT_TRUE(train_inline_model("EURUSD", data));
    const auto span = read_training_span(file("EURUSD"));
    ASSERT_TRUE(span);
    EXPECT_EQ(span->from, s.time.front());
    EXPECT_EQ(span->until, s.time[300]);

    nlohmann::json doc = nlohmann::json::parse(std::ifstream(file("EURUSD")));
    doc["learner"]["attributes"] = nlohmann::json::object();
    std::ofstream(file("EURUSD")) << doc.dump();
    EXPECT_FALSE(read_training_span(file("EURUSD")));
    store_inline_model("EURUSD", nullptr);
    EXPECT_TRUE(load_inline_model("EURUSD"));
    EXPECT_FALSE(read_training_span(folder / "models" / "NONE_gb.json"));
}

}  // namespace inline_model_test
}  // namespace velmora
