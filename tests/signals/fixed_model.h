// A learned model for tests: a fixed answer, given to one symbol for the life
// of a guard.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "signals/inline_models.h"

namespace velmora::testing {

// A model answering a fixed probability, or failing when it has none; it
// counts how often it was asked.
class FixedModel final : public InlineModel {
public:
    explicit FixedModel(std::optional<double> p) : p_(p) {}
    double probability_up(const FeatureVector&) const override
    {
        ++asked;
        if (!p_) throw std::runtime_error("no answer");
        return *p_;
    }

    mutable std::atomic<int> asked{0};

private:
    std::optional<double> p_;
};

// Gives a symbol a model for the life of the guard and removes it afterwards,
// so no other test sees it.
class ModelForSymbol {
public:
    ModelForSymbol(std::string symbol, std::optional<double> p)
        : symbol_(std::move(symbol)), model_(std::make_shared<FixedModel>(p))
    {
        store_inline_model(symbol_, model_);
    }
    ~ModelForSymbol() { store_inline_model(symbol_, nullptr); }
    ModelForSymbol(const ModelForSymbol&) = delete;
    ModelForSymbol& operator=(const ModelForSymbol&) = delete;

    int asked() const { return model_->asked; }

private:
    std::string symbol_;
    std::shared_ptr<const FixedModel> model_;
};

}  // namespace velmora::testing
