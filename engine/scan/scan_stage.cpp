#include "engine/scan/scan_stage.h"

#include "engine/scan/admission.h"
#include "engine/scan/pipeline.h"

namespace velmora {

bool scan_symbol(const SymbolTurn& turn)
{
    std::optional<ScanContext> ctx = analyse_symbol(turn.symbol, turn.host, turn.today);
    if (!ctx) return false;
    // An admitted entry is where the order burst takes over.
    return admit_entry(*ctx, turn.host).has_value();
}

RunnerStages scan_runner_stages()
{
    RunnerStages stages = default_runner_stages();
    stages.scan_symbol = scan_symbol;
    return stages;
}

}  // namespace velmora
