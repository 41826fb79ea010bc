// The runner's per-symbol stage: analysis, then admission.
#pragma once

#include "bot/runner.h"

namespace velmora {

// Analyses the symbol and runs the admission gates; true when the symbol
// passed them all and reached the order burst.
bool scan_symbol(const SymbolTurn& turn);

// The runner's stages with the saved state, the deal journal and the
// per-symbol scan filled in.
RunnerStages scan_runner_stages();

}  // namespace velmora
