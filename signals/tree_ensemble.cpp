#include "signals/tree_ensemble.h"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "execution/json_input.h"

namespace velmora {
namespace {

const nlohmann::json& member(const nlohmann::json& j, const char* key)
{
    if (!j.is_object() || !j.contains(key)) throw std::runtime_error(std::string("the model has no \"") + key + "\"");
    return j.at(key);
}

// The library writes its scalar parameters as strings ("5E-1").
float number_text(const nlohmann::json& j)
{
    return j.is_string() ? std::stof(j.get<std::string>()) : j.get<float>();
}

bool flag(const nlohmann::json& j)
{
    return j.is_boolean() ? j.get<bool>() : j.get<int>() != 0;
}

// The logistic function as the library computes it in single precision.
float sigmoid(float x)
{
    constexpr float kEps = 1e-16f;
    return 1.0f / (std::exp(-x) + 1.0f + kEps);
}

}  // namespace

TreeEnsemble TreeEnsemble::from_model_json(const std::string& json)
{
    const nlohmann::json doc = parse_json(json);
    const nlohmann::json& learner = member(doc, "learner");
    const std::string objective = member(member(learner, "objective"), "name").get<std::string>();
    if (objective != "binary:logistic") throw std::runtime_error("the model's objective is " + objective);
    const nlohmann::json& booster = member(learner, "gradient_booster");
    if (member(booster, "name").get<std::string>() != "gbtree") throw std::runtime_error("the model is not a tree model");
    const float base_score = number_text(member(member(learner, "learner_model_param"), "base_score"));
    if (!(base_score > 0 && base_score < 1)) throw std::runtime_error("the model's base score is not a probability");

    TreeEnsemble out;
    out.base_margin_ = -std::log(1.0f / base_score - 1.0f);
    for (const nlohmann::json& tree : member(member(booster, "model"), "trees")) {
        const auto& left = member(tree, "left_children");
        const auto& right = member(tree, "right_children");
        const auto& feature = member(tree, "split_indices");
        const auto& value = member(tree, "split_conditions");
        const auto& default_left = member(tree, "default_left");
        const std::size_t n = left.size();
        if (n == 0 || right.size() != n || feature.size() != n || value.size() != n || default_left.size() != n)
            throw std::runtime_error("a tree's node arrays differ in length");
        const int offset = static_cast<int>(out.nodes_.size());
        out.roots_.push_back(offset);
        for (std::size_t i = 0; i < n; ++i) {
            Node node;
            node.value = value[i].get<float>();
            const int l = left[i].get<int>();
            if (l != -1) {
                const int r = right[i].get<int>();
                node.feature = feature[i].get<int>();
                // Children come after their parent, which also rules out cycles.
                if (l <= static_cast<int>(i) || r <= static_cast<int>(i) || l >= static_cast<int>(n) ||
                    r >= static_cast<int>(n) || node.feature < 0 || node.feature >= static_cast<int>(FEATURE_COUNT))
                    throw std::runtime_error("a tree node points outside its tree");
                node.left = offset + l;
                node.right = offset + r;
                node.default_left = flag(default_left[i]);
            }
            out.nodes_.push_back(node);
        }
    }
    if (out.roots_.empty()) throw std::runtime_error("the model has no trees");
    return out;
}

double TreeEnsemble::probability(const FeatureVector& x) const
{
    float in[FEATURE_COUNT];
    for (std::size_t i = 0; i < FEATURE_COUNT; ++i) in[i] = static_cast<float>(x[i]);
    float margin = base_margin_;
    for (int i : roots_) {
        while (nodes_[i].left != -1) {
            const Node& n = nodes_[i];
            const float v = in[n.feature];
            i = std::isnan(v) ? (n.default_left ? n.left : n.right) : (v < n.value ? n.left : n.right);
        }
        margin += nodes_[i].value;
    }
    return sigmoid(margin);
}

}  // namespace velmora
