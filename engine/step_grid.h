// Rounding onto a grid of steps (lot steps, price ticks). A value already on
// the grid keeps its value even when binary floating point puts it a hair
// below: 1.08 / 0.00001 comes out as 107999.99999999999, which must not drop
// a whole step.
#pragma once

#include <cmath>

namespace velmora {

// How many steps `value` holds, snapped to a whole number when within a
// rounding error of one.
inline double steps_in(double value, double step)
{
    const double steps = value / step;
    const double nearest = std::round(steps);
    return std::fabs(steps - nearest) < 1e-7 ? nearest : steps;
}

// The largest grid value not above `value`; `value` itself when `step` is not positive.
inline double floor_to_step(double value, double step)
{
    return step > 0 ? std::floor(steps_in(value, step)) * step : value;
}

// The smallest grid value not below `value`; `value` itself when `step` is not positive.
inline double ceil_to_step(double value, double step)
{
    return step > 0 ? std::ceil(steps_in(value, step)) * step : value;
}

}  // namespace velmora
