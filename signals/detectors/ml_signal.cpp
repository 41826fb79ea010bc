// The learned-model strategy: the symbol's classifier votes on the next move.
#include "signals/detectors.h"
#include "signals/inline_models.h"

namespace velmora {

std::optional<Signal> detect_ml_signal(const SeriesView& s, const std::string& symbol, const DetectorInputs&)
{
    if (s.empty()) return std::nullopt;
    const auto model = load_inline_model(symbol);
    if (!model) return std::nullopt;
    const std::optional<double> p = model->probability_up(s);
    if (!p) return std::nullopt;
    const double c = s.close[s.last()];
    // An even chance is no opinion.
    if (*p > 0.5) return make_signal("ML BUY", c, *p);
    if (*p < 0.5) return make_signal("ML SELL", c, 1 - *p);
    return std::nullopt;
}

}  // namespace velmora
