// Which bars a learned model was trained on, kept in its model file, so that
// a test over the same bars can say its result is in sample.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "signals/series_view.h"

namespace velmora {

// From the opening of the first bar a model learned from to the close of the
// last one whose close it learned (epoch seconds).
struct TrainingSpan {
    std::int64_t from = 0;
    std::int64_t until = 0;
    // Whether the model learned from any bar of [start, end).
    bool overlaps(std::int64_t start, std::int64_t end) const { return until > start && from < end; }
};

// The length of one bar of the series: the smallest gap between two
// consecutive bar times (a weekend or a session break is longer); 0 with
// fewer than two bars.
std::int64_t bar_seconds(const SeriesView& s);

// The bars of the series that had closed by `until` (epoch seconds): those
// that opened at least one bar length before it.
SeriesView bars_closed_by(const SeriesView& s, std::int64_t until);

// The span a model file says it was trained on; nothing for a file that does
// not say (trained before the span was kept) or cannot be read.
std::optional<TrainingSpan> read_training_span(const std::filesystem::path& model_file);

// The names under which the span is kept among the model's attributes.
inline constexpr const char* TRAINED_FROM_ATTRIBUTE = "trained_from";
inline constexpr const char* TRAINED_UNTIL_ATTRIBUTE = "trained_until";

}  // namespace velmora
