#include "signals/model_training.h"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/engine.h"
#include "execution/file_replace.h"
#include "engine/log_file.h"
#include "signals/boosted_model.h"
#include "signals/inline_models.h"

namespace velmora {
namespace {

constexpr std::size_t kFolds = 5;

double accuracy(const BoostedModel& model, std::span<const FeatureVector> x, std::span<const float> y)
{
    std::size_t right = 0;
    for (std::size_t i = 0; i < x.size(); ++i) right += ((model.probability_up(x[i]) > 0.5 ? 1.0f : 0.0f) == y[i]);
    return static_cast<double>(right) / static_cast<double>(x.size());
}

void log_line(LogLevel level, const std::string& message)
{
    if (!engine_installed()) return;
    if (level == LogLevel::Info)
        log_info(message);
    else
        log_error(message);
}

}  // namespace

TrainingSet make_training_set(const SeriesView& s)
{
    const FeatureRows rows = compute_features(s);
    TrainingSet out;
    std::size_t last_label = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::size_t i = rows.row[k];
        if (i + 1 >= s.size() || !std::isfinite(s.close[i + 1])) continue;
        out.x.push_back(rows.values[k]);
        out.y.push_back(s.close[i + 1] > s.close[i] ? 1.0f : 0.0f);
        last_label = i + 1;
    }
    if (!out.x.empty() && last_label < s.time.size()) out.span = {s.time.front(), s.time[last_label] + bar_seconds(s)};
    return out;
}

CvScores cross_validate(const TrainingSet& data)
{
    const std::size_t n = data.x.size();
    if (n < kFolds + 1)
        throw std::runtime_error(fmt::format("{} rows are too few for {} cross-validation folds", n, kFolds));
    const std::size_t block = n / (kFolds + 1);
    const std::span<const FeatureVector> x(data.x);
    const std::span<const float> y(data.y);
    std::vector<double> scores;
    for (std::size_t k = 0; k < kFolds; ++k) {
        const std::size_t test_start = n - (kFolds - k) * block;
        const auto model = BoostedModel::train(x.first(test_start), y.first(test_start));
        scores.push_back(accuracy(*model, x.subspan(test_start, block), y.subspan(test_start, block)));
    }
    CvScores out;
    for (double s : scores) out.mean += s / kFolds;
    double var = 0;
    for (double s : scores) var += (s - out.mean) * (s - out.mean) / kFolds;
    out.std = std::sqrt(var);
    return out;
}

std::string cv_line(const std::string& symbol, const CvScores& scores)
{
    return fmt::format("Model for {} CV scores: {:.2f} ± {:.2f}", symbol, scores.mean, scores.std);
}

std::optional<CvScores> train_inline_model(const std::string& symbol, const TrainingSet& data, std::string* failure)
{
    try {
        const CvScores scores = cross_validate(data);
        log_line(LogLevel::Info, cv_line(symbol, scores));
        const auto model = BoostedModel::train(data.x, data.y);
        if (data.span.until > data.span.from) {
            model->set_attribute(TRAINED_FROM_ATTRIBUTE, std::to_string(data.span.from));
            model->set_attribute(TRAINED_UNTIL_ATTRIBUTE, std::to_string(data.span.until));
        }
        const auto file = model_file(symbol);
        if (engine_installed() && !file) throw std::runtime_error("the symbol cannot name a model file");
        if (file) replace_file(*file, model->to_json());
        store_inline_model(symbol, model);
        return scores;
    } catch (const std::exception& e) {
        const std::string line = "Failed to train model for " + symbol + ": " + e.what();
        log_line(LogLevel::Error, line);
        if (failure) *failure = line;
        return std::nullopt;
    }
}

}  // namespace velmora
