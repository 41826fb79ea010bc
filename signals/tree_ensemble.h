// A boosted-tree binary classifier read out of the library's JSON model and
// evaluated in place: a few hundred node visits per row, with no per-call
// set-up, so one prediction costs well under a microsecond. It follows the
// library's own arithmetic (single precision, the margin summed from the base
// score tree by tree, then the logistic function).
#pragma once

#include <string>
#include <vector>

#include "signals/model_features.h"

namespace velmora {

class TreeEnsemble {
public:
    // From a "binary:logistic" tree model in the library's JSON model format;
    // anything else throws std::runtime_error saying what is wrong.
    static TreeEnsemble from_model_json(const std::string& json);

    // The probability of class 1.
    double probability(const FeatureVector& x) const;

private:
    struct Node {
        int left = -1;  // -1: a leaf
        int right = -1;
        int feature = 0;
        bool default_left = true;  // where a missing value goes
        float value = 0;           // the split threshold, or a leaf's value
    };
    std::vector<Node> nodes_;  // every tree's nodes, children indices made global
    std::vector<int> roots_;
    float base_margin_ = 0;
};

}  // namespace velmora
