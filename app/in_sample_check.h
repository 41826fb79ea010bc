// Whether a test trades on bars its learned models were trained on: the
// backtest and the replay check the models they use against the span they
// test, and say so in one line before their result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// For the symbols' model files in the engine's program folder: a warning
// line when any model learned from bars inside [from, to), and a note line
// when any model file does not say which bars it learned from (a file
// trained before the span was kept: silence would pass for an
// out-of-sample test). Nothing when no symbol has a model.
std::vector<std::string> in_sample_lines(const std::vector<std::string>& symbols, std::int64_t from, std::int64_t to);

}  // namespace velmora
