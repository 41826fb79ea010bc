/*
 * Builds a detector's Signal, picking the clock anew on each call and moving both strings into the
 * record.
 */
#include "signals/detector.h"

#include "engine/engine.h"

namespace velmora {

Signal make_signal(std::string strategy, double price, double confidence, std::string info)
{
    const TimePoint time = engine_installed() ? now() : SystemClock().now();
    return Signal(time, std::move(strategy), price, std::move(info), confidence);
}

}  // namespace velmora
