// The runner's per-symbol stage: analysis, then admission.
#pragma once

#include "bot/runner.h"

namespace velmora {

// Analyses the symbol, runs the admission gates and the order burst; true
// only when the burst got past its account and open-trades limits, so that
// the runner reports "Idle" only for a symbol whose orders went out.
bool scan_symbol(const SymbolTurn& turn);

// The runner's stages with the saved state, the deal journal and the
// per-symbol scan filled in.
RunnerStages scan_runner_stages();

}  // namespace velmora
