// The gradient-boosted tree classifier behind the learned model: trained on
// feature rows with a 0/1 label, kept in the library's own JSON model format.
// The library's headers stay in the .cpp.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "signals/inline_models.h"
#include "signals/tree_ensemble.h"

namespace velmora {

// 100 trees of depth 3, learning rate 0.1, every row for every tree, seed 42,
// log-loss on the logistic objective.
struct BoostingParams {
    int trees = 100;
    double learning_rate = 0.1;
    int max_depth = 3;
    double subsample = 1.0;
    int seed = 42;
};

class BoostedModel final : public InlineModel {
public:
    // Every member throws std::runtime_error with the library's message on failure.
    static std::shared_ptr<BoostedModel> train(std::span<const FeatureVector> x, std::span<const float> y,
                                               const BoostingParams& params = {});
    static std::shared_ptr<BoostedModel> load(const std::filesystem::path& file);

    ~BoostedModel() override;
    BoostedModel(const BoostedModel&) = delete;
    BoostedModel& operator=(const BoostedModel&) = delete;

    // The model as the library's JSON model document.
    std::string to_json() const;
    // A text kept with the trees in that document (the library's model attributes).
    void set_attribute(const std::string& key, const std::string& value);
    // From the trees read out of that document: the scan's fast path.
    double probability_up(const FeatureVector& features) const override;
    // The library's own prediction for each row, as the trees' check.
    std::vector<float> library_probabilities_up(std::span<const FeatureVector> rows) const;

private:
    explicit BoostedModel(void* handle);
    void compile();

    void* handle_;  // the library's booster
    TreeEnsemble trees_;
    // The library hands back its answers in buffers of the booster's own, so callers take turns.
    mutable std::mutex mutex_;
};

}  // namespace velmora
