#include "signals/trend_averages.h"

#include "engine/tunables.h"
#include "signals/moving_averages.h"

namespace velmora {

TrendAverages trend_averages(const SeriesView& s)
{
    return {ema_adjusted(s.close, H1_EMA_FAST), ema_adjusted(s.close, H1_EMA_SLOW),
            ema_adjusted(s.close, EMA_200_PERIOD)};
}

}  // namespace velmora
