// Training a symbol's learned model: labelled feature rows, a time-series
// cross-validation score, and the fitted model stored in memory and on disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "signals/model_features.h"
#include "signals/model_span.h"
#include "signals/series_view.h"

namespace velmora {

struct TrainingSet {
    std::vector<FeatureVector> x;
    std::vector<float> y;  // 1: a rise, 0: not
    TrainingSpan span;     // the bars the rows and their labels read
};

// The complete feature rows of the series, each labelled 1 when the next bar
// closes higher than this one and 0 otherwise; the last bar, having no next
// bar, is left out. The span runs from the series' first bar to the close of
// the last bar a label reads.
TrainingSet make_training_set(const SeriesView& s);

struct CvScores {
    double mean = 0;  // of the five folds' accuracies
    double std = 0;   // their population standard deviation
};

// Accuracy over five expanding-window folds: the rows are cut into six equal
// blocks (the remainder going to the first), and fold k trains on every row
// before block k + 1 and is scored on that block. Throws std::runtime_error
// when there are fewer than six rows.
CvScores cross_validate(const TrainingSet& data);

// "Model for {symbol} CV scores: {mean:.2f} ± {std:.2f}"
std::string cv_line(const std::string& symbol, const CvScores& scores);

// Scores the classifier, writes the CV line to the log file, fits it on every
// row, writes the symbol's model file (with the training span among its
// attributes) (replacing any earlier one) and puts it
// into the memory map. Any failure writes "Failed to train model for
// {symbol}: {e}" to the log file (and that line to `failure` when given),
// stores nothing and gives missing. Never throws.
std::optional<CvScores> train_inline_model(const std::string& symbol, const TrainingSet& data,
                                           std::string* failure = nullptr);

}  // namespace velmora
