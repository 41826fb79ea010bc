// The candidates a scan hands selection: its collected signal, confirmed
// against H1 or kept at a lower confidence, and the sniper entries that
// confirm.
#pragma once

#include <vector>

#include "engine/records.h"
#include "bot/scan/emitter.h"
#include "bot/scan/scan_context.h"

namespace velmora {

// The signal takes the area-of-interest penalty (at most down to 0.75) and
// the H1 confirmation: confirmed at 0.8 or more it gains 0.05 (to at most
// 0.95); unconfirmed it goes on at 0.85 of what the confirmation left. The
// snipers take the same penalty and count only when confirmed.
std::vector<Signal> confirmed_candidates(const Emitter& emit, const ScanContext& ctx, Signal signal);

}  // namespace velmora
