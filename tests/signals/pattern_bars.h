// Hand-made chart shapes shared by the pattern tests and the scan tests.
#pragma once

#include <vector>

#include "tests/signals/indicator_test_support.h"

namespace velmora::testing {

// A quiet bar: the background every hand-made shape stands on.
inline constexpr HlcBar kBase{104, 96, 100};

// After a shape, a strictly rising run of bars: it makes no pivot of its own
// and closes well above 91.
inline void append_rising(std::vector<HlcBar>& bars, int count)
{
    for (int k = 0; k < count; ++k) bars.push_back({100 + 0.5 * k, 92 + 0.5 * k, 96 + 0.5 * k});
}

// Head and shoulders, features `gap` rows apart: left shoulder 110 at gap,
// neckline lows 90 and 92 at 2·gap and 4·gap (neckline 91), head 120 at
// 3·gap, right shoulder 110 at 5·gap, one close at 88 three bars later, then
// `tail` rising bars.
inline std::vector<HlcBar> head_and_shoulders_bars(int gap, int tail)
{
    std::vector<HlcBar> b(static_cast<std::size_t>(5 * gap + 4), kBase);
    const auto at = [&](int k) -> HlcBar& { return b[static_cast<std::size_t>(k)]; };
    at(gap) = {110, 100, 105};
    at(2 * gap) = {103, 90, 95};
    at(3 * gap) = {120, 105, 110};
    at(4 * gap) = {103, 92, 95};
    at(5 * gap) = {110, 100, 105};
    at(5 * gap + 3) = {95, 85, 88};
    append_rising(b, tail);
    return b;
}

}  // namespace velmora::testing
