// The learned-model strategy: the symbol's classifier votes on the next move.
#include "signals/detectors.h"
#include "signals/inline_models.h"
#include "signals/model_features.h"

namespace velmora {

std::optional<Signal> detect_ml_signal(const SeriesView& s, const std::string& symbol, const DetectorInputs&)
{
    // Without a model there is nothing to ask, so no features are worked out;
    // a series too short for a feature row asks for no model either.
    if (s.size() < MIN_FEATURE_BARS) return std::nullopt;
    const auto model = load_inline_model(symbol);
    if (!model) return std::nullopt;
    const std::optional<FeatureVector> features = last_feature_row(s);
    if (!features) return std::nullopt;
    const std::optional<double> p = predict_inline(symbol, *features, model);
    if (!p) return std::nullopt;
    const double c = s.close[s.last()];
    // An even chance is no opinion.
    if (*p > 0.5) return make_signal("ML BUY", c, *p);
    if (*p < 0.5) return make_signal("ML SELL", c, 1 - *p);
    return std::nullopt;
}

}  // namespace velmora
