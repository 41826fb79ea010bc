// The learned models behind the ML Signal strategy, one per symbol: kept in
// the engine's memory once loaded or trained, and on disk as
// models/{SYMBOL}_gb.json in the engine's program folder.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "signals/model_features.h"

namespace velmora {

// A per-symbol binary classifier of the next move.
class InlineModel {
public:
    virtual ~InlineModel() = default;
    // The probability of a rise (class 1) for one feature row; throws on failure.
    virtual double probability_up(const FeatureVector& features) const = 0;
};

// The file a symbol's model is kept in, or nothing when there is no engine
// (and so no program folder) or the symbol cannot name a file: a symbol with
// a path separator or a leading dot could reach outside the model folder.
std::optional<std::filesystem::path> model_file(const std::string& symbol);

// The symbol's model: the one in memory, else the one in its file, which then
// stays in memory. Null when there is none. A file that cannot be read writes
// "Failed to load model for {symbol}: {e}" to the log file, on every call; a
// missing file logs nothing and is looked for again a minute later, or at the
// next call once the model folder has changed.
std::shared_ptr<const InlineModel> load_inline_model(const std::string& symbol);

// The model's probability of a rise for one feature row, or missing when the
// symbol has no model (`model` is the symbol's, when already looked up). A failure writes "Prediction failed for {symbol}: {e}"
// to the log file and gives missing. Never throws.
std::optional<double> predict_inline(const std::string& symbol, const FeatureVector& features,
                                     std::shared_ptr<const InlineModel> model = nullptr);

// Puts a model into the engine's memory (null removes the symbol's entry, so
// the next load reads its file again). Each engine has its own entries; with
// no engine, or a symbol that cannot name a file, nothing is kept.
void store_inline_model(const std::string& symbol, std::shared_ptr<const InlineModel> model);

}  // namespace velmora
