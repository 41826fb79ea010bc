// The learned models behind the ML Signal strategy, one per symbol, kept in
// memory once loaded or trained.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "signals/series_view.h"

namespace velmora {

// A per-symbol binary classifier of the next move.
class InlineModel {
public:
    virtual ~InlineModel() = default;
    // The probability of an up move for the newest complete feature row of
    // the series; missing when no row is complete.
    virtual std::optional<double> probability_up(const SeriesView& s) const = 0;
};

// The symbol's model, or null when it has none.
std::shared_ptr<const InlineModel> load_inline_model(const std::string& symbol);
// Puts a model into the memory map (null removes the symbol's entry).
void store_inline_model(const std::string& symbol, std::shared_ptr<const InlineModel> model);

}  // namespace velmora
